// Scene inspection while developing: a printed node hierarchy, wire drawings
// of cameras, lights, portals, bounding boxes, joints, normals and render
// instances through the render interface's debug drawing, and a flattening
// of needless transform nodes. Nothing in the game starts them.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

class PCameraNode;
class PClassDescriptor;
class PObject;
class PRenderInterface;

namespace Extra {

// Prints, two blanks per depth level, "<element>: <name> (Parent: <parent
// name or ROOT>)" through the engine's print.
void printNodeHierarchy(PNode* node, uint32_t depth);

class PTraversalDebug : public PTraversal {
public:
    enum Visit : uint32_t {
        // printNodeHierarchy at the walk's depth; only the visible render
        // nodes, at depth 0.
        kPrintHierarchy,
        kPrintVisibleRenderNodes,
        // Every camera but the traversal's: its frustum, white.
        kDrawCameras,
        // Three lines through each light along its axes, `length` to both
        // sides, in the light's colour.
        kDrawLights,
        // Each portal's screen rectangle, light blue, see-through.
        kDrawPortals,
        // Each visible render node's bounding box: red, yellow when the
        // filter accepts the node.
        kDrawBoxes,
        // A line from each joint to each child joint, white.
        kDrawJoints,
        // Each visible render node's normals, `length` long, red at the
        // position and green at the tip.
        kDrawNormals,
        // Each render stream instance's positions, drawn with its indices:
        // all of a node the filter takes, else the instances it takes or
        // whose sources, shader instance, group or a texture it takes.
        kDrawRenderInstances,
        // Children of exactly the chosen class give their children to the
        // visited node (in front of its own, their local matrices taking
        // the child's in) and go; childless plain nodes go too.
        kFlatten,
    };
    // Whether the drawing visits take the object (a node, instance, source,
    // shader instance, shader group or texture of a shader parameter).
    using Filter = bool (*)(PObject* object, void* user);

    explicit PTraversalDebug(Visit visit) : m_visit(visit) {}

    // The interface drawn on and the camera whose view-projection places
    // the lines (both needed by the drawing visits).
    void setTarget(PRenderInterface* renderInterface, PCameraNode* camera)
    {
        m_renderInterface = renderInterface;
        m_camera = camera;
    }
    void setLength(float length) { m_length = length; }
    void setFilter(Filter filter, void* user)
    {
        m_filter = filter;
        m_filterUser = user;
    }
    // The part of the screen portals are drawn in (-1..1 each way).
    void setScreenRect(float x0, float y0, float x1, float y1);
    void setFlattenClass(const PClassDescriptor* descriptor) { m_flattenClass = descriptor; }

    int32_t visitBeforeChildren(PNode* node, PTraversalContext* context) override;

private:
    bool accepts(PObject* object) const { return !m_filter || m_filter(object, m_filterUser); }
    // The camera's view-projection times the matrix.
    Matrix4 place(const Matrix4& world) const;
    void drawCamera(PNode* node);
    void drawLight(PNode* node);
    void drawPortal(PNode* node);
    void drawBox(PNode* node);
    void drawJoints(PNode* node);
    void drawNormals(PNode* node);
    void drawRenderInstances(PNode* node);
    void flatten(PNode* node);

    Visit m_visit;
    PRenderInterface* m_renderInterface = nullptr;
    PCameraNode* m_camera = nullptr;
    float m_length = 1.0f;
    Filter m_filter = nullptr;
    void* m_filterUser = nullptr;
    float m_screenRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    const PClassDescriptor* m_flattenClass = nullptr;
};

} // namespace Extra
} // namespace Zaviz
