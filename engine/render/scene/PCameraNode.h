// A camera node: a perspective or orthographic projection, and the view and
// view-projection matrices the visible traversals and the render queue use.
// It answers the depth render instances are sorted by and the projection of
// a sub-rectangle of the screen for portals. Settings that would make the
// projection degenerate (no extent, no aspect, near equal to far) are
// refused, so the matrices never hold NaN or infinities.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PCameraNode : public PNode {
public:
    PCameraNode(PDatabase* database, const char* name);
    ~PCameraNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    virtual void rebuildProjection();
    // The projection of a rectangle of normalised device coordinates; the
    // projection itself for a rectangle without width or height.
    virtual void getSubRectProjection(Matrix4* out, float x0, float y0, float x1, float y1) const;

    // Setters store the value and rebuild the projection when it changed
    // (the extents always): 0; 5 for a value that leaves no projection.
    PResult setPerspective(bool perspective);
    PResult setFOV(float degrees);
    PResult setNearPlane(float distance);
    PResult setFarPlane(float distance);
    PResult setAspect(float aspect);
    PResult setOrthographicExtents(float left, float right, float bottom, float top);
    bool isPerspective() const { return m_isPerspective != 0; }
    float getFOV() const { return m_fov; }
    float getNearPlane() const { return m_nearPlane; }
    float getFarPlane() const { return m_farPlane; }
    float getAspect() const { return m_aspect; }
    void getOrthographicExtents(float* left, float* right, float* bottom, float* top) const;

    // view = inverse of the world matrix; viewProjection = projection x view.
    void updateViewProjection();
    // z of viewProjection x (point, 1), divided by w when perspective.
    float getDepth(const Vector3& point) const;

    const Matrix4& getProjection() const { return m_projection; }
    const Matrix4& getView() const { return m_view; }
    const Matrix4& getViewProjection() const { return m_viewProjection; }

private:
    // Whether the settings make a projection with finite entries.
    static bool isUsable(bool perspective, float fov, float nearPlane, float farPlane, float aspect,
                         float left, float right, float bottom, float top);
    bool isUsableWith(float fov, float nearPlane, float farPlane, float aspect) const;

    uint8_t m_isPerspective = 1;
    float m_fov = 45.0f;
    float m_nearPlane = 0.1f;
    float m_farPlane = 10000.0f;
    float m_aspect = 1.0f;
    float m_top = 1.0f;
    float m_bottom = -1.0f;
    float m_left = -1.0f;
    float m_right = 1.0f;
    Matrix4 m_projection = Matrix4::constructIdentity();
    Matrix4 m_view = Matrix4::constructIdentity();
    Matrix4 m_viewProjection = Matrix4::constructIdentity();
};

} // namespace Zaviz
