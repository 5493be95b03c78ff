/*
 * Prints, draws or restructures a scene one visited node at a time, with m_visit choosing what is
 * done. Printing and flattening need no renderer; the drawing visits need both a render interface
 * and a camera, and have the matrices of node and camera refreshed before they run. Each drawing
 * method gathers points in object, world or screen space and hands them to the render interface
 * with the matrix that carries that space to the screen. Stream data is read through one helper
 * that accepts float positions and normals only, so sources in other formats are passed over.
 */
#include "engine/geometry/extras/PDebugTraversals.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PVisiblePortalNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterValue.h"

namespace Zaviz {
namespace Extra {

namespace {

// Characters in one printed line; indentation may take half at most, so the text keeps at least
// 8192.
constexpr size_t kLineRoom = 16384;

// The twelve edges of a box whose corner i has x from bit 0, y from bit 1
// and z from bit 2.
const uint32_t kBoxEdges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};

// With w at 1 the translation part of a matrix applies to the point.
Vector4 point(const Vector3& v)
{
    return Vector4::constructXYZW(v.x, v.y, v.z, 1.0f);
}

// Columns 0 to 2 of a world matrix are the node's axes, scale included, and column 3 is its
// position.
Vector3 column(const Matrix4& m, int index)
{
    return m.getCol(index).getXYZ();
}

// A null descriptor matches no node, so the caller simply skips it.
bool isA(const PNode* node, const PClassDescriptor* descriptor)
{
    return descriptor && PClassDescriptor::isA(node->getType(), descriptor);
}

// A float3 (or wider float) stream of the source of the render type: its
// element count and view; false when there is none.
struct FloatStream {
    // Already moved on by the stream's offset, so element i starts at i * stride.
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    uint32_t count = 0;
    uint32_t components = 0;
    // The index must be below count. Copying the bytes puts no alignment demand on the stream, and
    // only the first three floats are read, so the fourth of a float4 is ignored.
    Vector3 at(uint32_t i) const
    {
        float v[3];
        std::memcpy(v, data + size_t(i) * stride, sizeof v);
        return Vector3::constructXYZ(v[0], v[1], v[2]);
    }
};

// Takes the first stream with both the render type and an accepted format. Streams of other types
// or formats are passed over, but a match without data or with too small a stride ends the search.
// The result is written only on success, so callers can try another render type with the same
// FloatStream.
bool findFloatStream(PRenderDataSource* source, PRenderDataType* renderType, bool allowFour, FloatStream* out)
{
    if (!renderType)
        return false;
    // Formats are compared by the address of their type info, not by name or component count.
    const PDataTypeInfo* float3 = getDataTypeInfo(getDataTypeIndex("float3"));
    const PDataTypeInfo* float4 = getDataTypeInfo(getDataTypeIndex("float4"));
    for (uint32_t j = 0; j < source->getStreamCount(); ++j) {
        PRenderStream* stream = source->getStream(j);
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* layout =
            block ? block->getStream(uint32_t(stream->getSubStream())) : nullptr;
        if (!layout || layout->renderType != renderType)
            continue;
        if (layout->dataType != float3 && !(allowFour && layout->dataType == float4))
            continue;
        const auto* data = static_cast<const uint8_t*>(block->getData());
        if (!data || layout->stride < layout->dataType->elementSize)
            return false;
        out->data = data + layout->offset;
        out->stride = layout->stride;
        out->count = block->getElementCount();
        out->components = layout->dataType->componentCount;
        return true;
    }
    return false;
}

} // namespace

// Writes a single line for this node and does not descend; the tree shape comes from the depth
// passed in for each visited node. Depth 3 gives six blanks before the type name.
void printNodeHierarchy(PNode* node, uint32_t depth)
{
    if (!node)
        return;
    std::vector<char> line(kLineRoom);
    // From depth 4096 on, the indentation stays at 8192 blanks so that it cannot run over the
    // buffer.
    const uint32_t blanks = depth * 2 < kLineRoom / 2 ? depth * 2 : uint32_t(kLineRoom / 2);
    std::memset(line.data(), ' ', blanks);
    const PClassDescriptor* type = node->getType();
    const PNode* parent = node->getParent();
    // The text goes straight after the blanks and is bounded by the room left, so very long names
    // are cut short instead of overrunning the line.
    std::snprintf(line.data() + blanks, kLineRoom - blanks, "%s: %s (Parent: %s)\n",
                  type && type->elementName ? type->elementName : "", node->getName() ? node->getName() : "",
                  parent ? (parent->getName() ? parent->getName() : "") : "ROOT");
    printString(line.data());
}

// The corners are in the screen's -1 to 1 range and matter only to the portal visit; -1, -1, 1, 1
// leaves portal outlines where they were projected.
void PTraversalDebug::setScreenRect(float x0, float y0, float x1, float y1)
{
    m_screenRect[0] = x0;
    m_screenRect[1] = y0;
    m_screenRect[2] = x1;
    m_screenRect[3] = y1;
}

// Works in two stages: visits that need no renderer finish in the first switch, the rest go on to
// the second. The answer is kContinue on every path, so a node that is skipped or not drawn does
// not stop the traversal.
int32_t PTraversalDebug::visitBeforeChildren(PNode* node, PTraversalContext*)
{
    switch (m_visit) {
    case kPrintHierarchy:
        printNodeHierarchy(node, getDepth());
        return kContinue;
    case kPrintVisibleRenderNodes:
        // Depth 0 makes this a flat list, as the ancestors between the listed nodes may not be
        // printed.
        if (node->isVisibleRenderNode())
            printNodeHierarchy(node, 0);
        return kContinue;
    case kFlatten:
        flatten(node);
        return kContinue;
    default:
        break;
    }
    if (!m_renderInterface || !m_camera)
        return kContinue;
    // The drawing methods read these matrices as they find them, so all three updates must come
    // first.
    node->updateWorldMatrix();
    m_camera->updateWorldMatrix();
    m_camera->updateViewProjection();
    switch (m_visit) {
    case kDrawCameras:
        drawCamera(node);
        break;
    case kDrawLights:
        drawLight(node);
        break;
    case kDrawPortals:
        drawPortal(node);
        break;
    case kDrawBoxes:
        drawBox(node);
        break;
    case kDrawJoints:
        drawJoints(node);
        break;
    case kDrawNormals:
        drawNormals(node);
        break;
    case kDrawRenderInstances:
        drawRenderInstances(node);
        break;
    default:
        break;
    }
    return kContinue;
}

// The world matrix applies first and the viewing camera's view-projection second, taking
// object-space points to clip space.
Matrix4 PTraversalDebug::place(const Matrix4& world) const
{
    return Matrix4::multiply(m_camera->getViewProjection(), world);
}

void PTraversalDebug::drawCamera(PNode* node)
{
    // The viewing camera is left out, because its own volume would only outline the edges of the
    // view.
    if (node == m_camera || !isA(node, PCameraNode::classDescriptor()))
        return;
    auto* camera = static_cast<PCameraNode*>(node);
    camera->updateViewProjection();
    Vector4 corners[8];
    if (camera->isPerspective()) {
        // The clip cube carried back into the world.
        Matrix4 inverse;
        // Inverting projection times view leads from clip space straight back to world space.
        invertMatrix44(&inverse, Matrix4::multiply(camera->getProjection(), camera->getView()));
        for (uint32_t i = 0; i < 8; ++i) {
            const Vector4 clip = Vector4::constructXYZW(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f,
                                                        i & 4 ? 1.0f : -1.0f, 1.0f);
            const Vector4 world = inverse.multiplyVector4(clip);
            // Undoes the perspective divide. With the usual projection a far corner at distance
            // 100 comes back with w 0.01, so it is scaled by 100. A w of zero puts the corner at
            // the origin instead of dividing by it.
            const float scale = world.w != 0.0f ? 1.0f / world.w : 0.0f;
            corners[i] = Vector4::constructXYZW(world.x * scale, world.y * scale, world.z * scale, 1.0f);
        }
    } else {
        float left = 0, right = 0, bottom = 0, top = 0;
        camera->getOrthographicExtents(&left, &right, &bottom, &top);
        const Matrix4& world = camera->getWorldMatrix();
        const Vector3 origin = column(world, 3);
        // Corner bits pick the side as in kBoxEdges: corner 5 has bits 0 and 2 set and so lies at
        // right, bottom and far.
        for (uint32_t i = 0; i < 8; ++i) {
            // The camera looks down its -z axis.
            const float depth = i & 4 ? camera->getFarPlane() : camera->getNearPlane();
            Vector3 corner = Vector3::add(origin, Vector3::scale(column(world, 0), i & 1 ? right : left));
            corner = Vector3::add(corner, Vector3::scale(column(world, 1), i & 2 ? top : bottom));
            corners[i] = point(Vector3::sub(corner, Vector3::scale(column(world, 2), depth)));
        }
    }
    // The corners are in world space by now, so the drawn camera's own matrix must not be applied
    // again.
    const Matrix4 viewProjection = m_camera->getViewProjection();
    m_renderInterface->debugDraw(PPrimitiveType::kLines, corners, Vector4::constructXYZW(1, 1, 1, 1),
                                 kBoxEdges, 24, &viewProjection, 8);
}

// Marks the light with a cross of three lines through its position. Each arm is m_length times the
// length of that world axis, so a scaled node gets a larger cross.
void PTraversalDebug::drawLight(PNode* node)
{
    if (!isA(node, PLightNode::classDescriptor()))
        return;
    const Matrix4& world = node->getWorldMatrix();
    const Vector3 origin = column(world, 3);
    Vector4 ends[6];
    for (int axis = 0; axis < 3; ++axis) {
        const Vector3 reach = Vector3::scale(column(world, axis), m_length);
        // Each axis fills one pair of ends, axis 1 slots 2 and 3; without an index list the six
        // points are drawn pair by pair.
        ends[2 * axis] = point(Vector3::sub(origin, reach));
        ends[2 * axis + 1] = point(Vector3::add(origin, reach));
    }
    Vector4 colour = static_cast<PLightNode*>(node)->getColor();
    // The colour's fourth component is replaced so that it has no say in how opaque the cross is.
    colour.w = 1.0f;
    const Matrix4 viewProjection = m_camera->getViewProjection();
    m_renderInterface->debugDraw(PPrimitiveType::kLines, ends, colour, nullptr, 6, &viewProjection);
}

// Outlines the rectangle that the portal's bounds cover when projected by the viewing camera. The
// corners are already screen positions, so only the screen-rectangle matrix is applied to them.
void PTraversalDebug::drawPortal(PNode* node)
{
    if (!isA(node, PVisiblePortalNode::classDescriptor()))
        return;
    Vector3 minimum, maximum;
    const Matrix4 modelView = Matrix4::multiply(m_camera->getView(), node->getWorldMatrix());
    PVisiblePortalNode::projectPortalBounds(node, m_camera->getProjection(), modelView, &minimum, &maximum);
    const Vector4 corners[4] = {Vector4::constructXYZW(minimum.x, minimum.y, 0, 1),
                                Vector4::constructXYZW(maximum.x, minimum.y, 0, 1),
                                Vector4::constructXYZW(maximum.x, maximum.y, 0, 1),
                                Vector4::constructXYZW(minimum.x, maximum.y, 0, 1)};
    const uint32_t edges[8] = {0, 1, 1, 2, 2, 3, 3, 0};
    // The whole screen's -1..1 laid onto the traversal's screen rectangle.
    Matrix4 screen = Matrix4::constructIdentity();
    // Half the extent scales and the midpoint shifts. A rectangle from -1 to 0 in x gives scale
    // 0.5 and shift -0.5, so -1 stays at -1 and 1 lands on 0.
    screen.setCol0(Vector4::constructXYZW((m_screenRect[2] - m_screenRect[0]) * 0.5f, 0, 0, 0));
    screen.setCol1(Vector4::constructXYZW(0, (m_screenRect[3] - m_screenRect[1]) * 0.5f, 0, 0));
    screen.setCol3(Vector4::constructXYZW((m_screenRect[2] + m_screenRect[0]) * 0.5f,
                                          (m_screenRect[3] + m_screenRect[1]) * 0.5f, 0, 1));
    m_renderInterface->debugDraw(PPrimitiveType::kLines, corners,
                                 Vector4::constructXYZW(0.6f, 0.9f, 1.0f, 0.2f), edges, 8, &screen, 4);
}

void PTraversalDebug::drawBox(PNode* node)
{
    if (!node->isVisibleRenderNode())
        return;
    // The bounds are in the node's own space; the world matrix turns the box with the node, so it
    // need not line up with the world axes.
    const Vector3& low = node->getBoundsMin();
    const Vector3& high = node->getBoundsMax();
    Vector4 corners[8];
    for (uint32_t i = 0; i < 8; ++i)
        corners[i] =
            Vector4::constructXYZW(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z, 1);
    // Yellow marks a node the filter accepts; red marks a rejected one, and every box when no
    // filter is set.
    const Vector4 colour = m_filter && m_filter(node, m_filterUser) ? Vector4::constructXYZW(1, 1, 0, 1)
                                                                    : Vector4::constructXYZW(1, 0, 0, 1);
    const Matrix4 placed = place(node->getWorldMatrix());
    m_renderInterface->debugDraw(PPrimitiveType::kLines, corners, colour, kBoxEdges, 24, &placed, 8);
}

// Draws a line from this joint to each direct child that is also a joint. A joint below some other
// kind of node gets no line from here.
void PTraversalDebug::drawJoints(PNode* node)
{
    if (!isA(node, PJointNode::classDescriptor()))
        return;
    std::vector<Vector4> ends;
    for (PNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        if (!isA(child, PJointNode::classDescriptor()))
            continue;
        // The visit has refreshed only this node's matrix, and the child's position is needed now,
        // before its own visit.
        child->updateWorldMatrix();
        ends.push_back(point(column(node->getWorldMatrix(), 3)));
        ends.push_back(point(column(child->getWorldMatrix(), 3)));
    }
    // A joint without child joints has no line of its own; it shows as the end of its parent's.
    if (ends.empty())
        return;
    const Matrix4 viewProjection = m_camera->getViewProjection();
    m_renderInterface->debugDraw(PPrimitiveType::kLines, ends.data(), Vector4::constructXYZW(1, 1, 1, 1),
                                 nullptr, uint32_t(ends.size()), &viewProjection);
}

// Draws the first source that has float3 positions and normals in equal number, then stops for the
// whole node. Later sources and render instances get no lines.
void PTraversalDebug::drawNormals(PNode* node)
{
    if (!node->isVisibleRenderNode())
        return;
    // Plain types are tried before the skinnable ones. The stored values are drawn as they are,
    // with only the node's world matrix applied. A type that find does not know may be null, which
    // findFloatStream answers with false.
    PRenderDataType* vertexTypes[2] = {PRenderDataType::vertex(), PRenderDataType::find("SkinnableVertex")};
    PRenderDataType* normalTypes[2] = {PRenderDataType::normal(), PRenderDataType::find("SkinnableNormal")};
    for (PRenderInstance* instance = static_cast<PVisibleRenderNode*>(node)->getFirstRenderInstance();
         instance; instance = instance->getNextInstance()) {
        PRenderStreamInstance* streams = asRenderStreamInstance(instance);
        for (uint32_t s = 0; streams && s < streams->getSourceCount(); ++s) {
            PRenderDataSource* source = streams->getSource(s);
            FloatStream positions, normals;
            if (!source ||
                !(findFloatStream(source, vertexTypes[0], false, &positions) ||
                  findFloatStream(source, vertexTypes[1], false, &positions)) ||
                !(findFloatStream(source, normalTypes[0], false, &normals) ||
                  findFloatStream(source, normalTypes[1], false, &normals)) ||
                positions.count != normals.count)
                continue;
            std::vector<Vector4> ends, colours;
            for (uint32_t v = 0; v < positions.count; ++v) {
                const Vector3 at = positions.at(v);
                ends.push_back(point(at));
                // The length is applied in object space, so the node's scale also stretches the
                // lines. Each runs from red at the vertex to green at the tip, which shows the
                // normal's direction.
                ends.push_back(point(Vector3::add(at, Vector3::scale(normals.at(v), m_length))));
                colours.push_back(Vector4::constructXYZW(1, 0, 0, 1));
                colours.push_back(Vector4::constructXYZW(0, 1, 0, 1));
            }
            const Matrix4 placed = place(node->getWorldMatrix());
            if (!ends.empty())
                m_renderInterface->debugDrawColored(PPrimitiveType::kLines, ends.data(), colours.data(),
                                                    nullptr, uint32_t(ends.size()), &placed);
            return;
        }
    }
}

// Draws the sources of every stream instance that is accepted itself or through something it
// belongs to or uses. Accepting the node takes in all its instances; accepting one source or
// texture takes in every source of that instance.
void PTraversalDebug::drawRenderInstances(PNode* node)
{
    if (!node->isVisibleRenderNode() || !node->isEnabled())
        return;
    const bool wholeNode = accepts(node);
    for (PRenderInstance* instance = static_cast<PVisibleRenderNode*>(node)->getFirstRenderInstance();
         instance; instance = instance->getNextInstance()) {
        PRenderStreamInstance* streams = asRenderStreamInstance(instance);
        if (!streams)
            continue;
        // The tests run from the node down to the textures, and each later one is skipped once
        // something has been accepted.
        bool taken = wholeNode || accepts(instance);
        PShaderInstance* shader = instance->getShaderInstance();
        taken =
            taken ||
            (shader && (accepts(shader) || (shader->getShaderGroup() && accepts(shader->getShaderGroup()))));
        for (uint32_t s = 0; !taken && s < streams->getSourceCount(); ++s)
            taken = streams->getSource(s) && accepts(streams->getSource(s));
        for (uint32_t p = 0; !taken && shader && p < shader->getParameterCount(); ++p) {
            const PShaderParameterValue* value = shader->getParameterValue(p);
            // The payload is read as a texture only after the value has said that it holds one.
            taken = value && value->hasTextureTarget() && accepts(value->payload.texture);
        }
        if (!taken)
            continue;
        for (uint32_t s = 0; s < streams->getSourceCount(); ++s) {
            PRenderDataSource* source = streams->getSource(s);
            if (!source)
                continue;
            // Object-space positions go through the node; world and screen
            // positions stand as they are.
            FloatStream positions;
            Matrix4 placed = place(node->getWorldMatrix());
            if (!findFloatStream(source, PRenderDataType::vertex(), true, &positions)) {
                // Without object-space positions the node's matrix must not apply. Identity suits
                // screen positions; it gives way to the view-projection if a world-space stream is
                // found.
                placed = Matrix4::constructIdentity();
                if (!findFloatStream(source, PRenderDataType::find("WorldVertex"), true, &positions)) {
                    if (!findFloatStream(source, PRenderDataType::screenVertex(), true, &positions))
                        continue;
                } else {
                    placed = m_camera->getViewProjection();
                }
            }
            std::vector<Vector4> points(positions.count);
            // A fourth component in the stream is dropped and w set to 1, so no stored w reaches
            // the draw.
            for (uint32_t v = 0; v < positions.count; ++v)
                points[v] = point(positions.at(v));
            if (points.empty())
                continue;
            std::vector<uint32_t> indices;
            uint32_t primitive = source->getPrimitive();
            if (PRenderIndexSource* indexSource = source->getIndexSource()) {
                // The index source's primitive takes precedence over the source's own, as it
                // describes how the indices are to be read.
                primitive = indexSource->getPrimitive();
                for (uint32_t i = 0; i < indexSource->getCount(); ++i) {
                    const uint32_t index = indexSource->getIndex(i);
                    // An index past the positions would draw from outside them.
                    if (index >= points.size()) {
                        // One bad index discards the whole list and with it the source, instead of
                        // drawing a list cut off at some point.
                        indices.clear();
                        break;
                    }
                    indices.push_back(index);
                }
                // An empty list has to be skipped here, because the draw below takes it to mean
                // that there are no indices and would draw all positions in order.
                if (indices.empty())
                    continue;
            }
            // An index list may draw fewer vertices than the positions hold.
            m_renderInterface->debugDraw(primitive, points.data(), Vector4::constructXYZW(1, 1, 1, 0.5f),
                                         indices.empty() ? nullptr : indices.data(),
                                         uint32_t(indices.empty() ? points.size() : indices.size()), &placed,
                                         uint32_t(points.size()));
        }
    }
}

// Replaces each child of exactly m_flattenClass with that child's own children, and deletes
// childless children that are exactly PNode. Derived classes do not match either test. With no
// class set only the second part takes effect.
void PTraversalDebug::flatten(PNode* node)
{
    PNode* lastMoved = nullptr;
    PNode* child = node->getFirstChild();
    while (child) {
        // Read before the child can be deleted, since the sibling link goes with it.
        PNode* next = child->getNextSibling();
        if (m_flattenClass && child->getType() == m_flattenClass) {
            while (PNode* grandchild = child->getFirstChild()) {
                // Folding the removed level into the local transform keeps the grandchild in place
                // relative to node: a shift of 2 in x above a shift of 3 becomes a shift of 5.
                // Both transforms are taken while the two are still linked.
                const Matrix4 local =
                    Matrix4::multiply(child->getLocalTransform(), grandchild->getLocalTransform());
                // Detaching makes the next grandchild the first one, which is what moves the loop
                // along and ends it.
                child->detachChild(grandchild);
                grandchild->setLocalTransform(local);
                if (lastMoved)
                    node->insertChildAfter(lastMoved, grandchild);
                else
                    node->addChild(grandchild);
                // Each moved node goes in after the one moved before it, so siblings keep their
                // order, also across several flattened children.
                lastMoved = grandchild;
            }
            // All its children have been moved by now, so the deletion takes none of them along.
            delete child;
        } else if (!child->getFirstChild() && child->getType() == PNode::classDescriptor()) {
            delete child;
        }
        child = next;
    }
}

} // namespace Extra
} // namespace Zaviz
