/*
 * Keeps a camera's lens settings and the matrices derived from them. Setters and load pass new
 * values through isUsable before storing them, then rebuild the projection, so a refused value
 * leaves the old projection in force. The view and view-projection matrices are not touched by
 * that: updateViewProjection must run after a lens change or a move, and after the world matrix is
 * current, before getDepth gives matching results.
 */
#include "engine/render/scene/PCameraNode.h"

#include <cmath>

#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t cameraAttribute(const char* name)
{
    return PRenderFile::attribute(PCameraNode::classDescriptor(), name);
}

// Maps the box to -1..1 on each axis for a camera looking down -z: z = -n becomes -1 and z = -f
// becomes 1. With l = 0 and r = 4 the x scale is 0.5 and the offset -1, so 0 lands on -1 and 4 on
// 1. Opposite sides must differ, or a division by zero follows.
Matrix4 orthographic(float l, float r, float b, float t, float n, float f)
{
    Matrix4 m;
    m.col[0] = Vector4::constructXYZW(2.0f / (r - l), 0, 0, 0);
    m.col[1] = Vector4::constructXYZW(0, 2.0f / (t - b), 0, 0);
    m.col[2] = Vector4::constructXYZW(0, 0, 2.0f / (n - f), 0);
    m.col[3] = Vector4::constructXYZW(-(r + l) / (r - l), -(t + b) / (t - b), (n + f) / (n - f), 1);
    return m;
}

} // namespace

PCameraNode::PCameraNode(PDatabase* database, const char* name) : PNode(database, name)
{
    // The setters return early when a value is unchanged, so the matrix has to be built once here
    // from the initial settings.
    rebuildProjection();
}

PCameraNode::~PCameraNode() = default;

PClassDescriptor* PCameraNode::classDescriptor()
{
    return PElementSchema::find("CAMERANODE");
}

const PClassDescriptor* PCameraNode::getType() const
{
    return classDescriptor();
}

bool PCameraNode::isUsable(bool perspective, float fov, float nearPlane, float farPlane, float aspect,
                           float left, float right, float bottom, float top)
{
    // Needed ahead of the comparisons below, because NaN equals nothing: a NaN near plane would
    // pass the test against the far plane and spoil the whole matrix.
    for (float value : {fov, nearPlane, farPlane, aspect, left, right, bottom, top}) {
        if (!std::isfinite(value))
            return false;
    }
    // Only equal planes are refused, since n - f is a divisor; a near plane beyond the far one is
    // accepted.
    if (nearPlane == farPlane || !(aspect > 0.0f))
        return false;
    if (perspective)
        return fov > 0.0f && fov < 180.0f;
    return left != right && top != bottom;
}

bool PCameraNode::isUsableWith(float fov, float nearPlane, float farPlane, float aspect) const
{
    return isUsable(isPerspective(), fov, nearPlane, farPlane, aspect, m_left, m_right, m_bottom, m_top);
}

void PCameraNode::rebuildProjection()
{
    const float n = m_nearPlane;
    const float f = m_farPlane;
    if (isPerspective()) {
        const float fovy = m_fov * 0.017453292f;
        // This is the cotangent of half the vertical field of view, written as a tangent of the
        // complement. At 90 degrees c is 1, and with aspect 2 the x scale becomes 0.5, so the view
        // is twice as wide as it is high.
        const float c = std::tan(3.1415927f * 0.5f - fovy * 0.5f);
        m_projection.col[0] = Vector4::constructXYZW(c / m_aspect, 0, 0, 0);
        m_projection.col[1] = Vector4::constructXYZW(0, c, 0, 0);
        m_projection.col[2] = Vector4::constructXYZW(0, 0, (n + f) / (n - f), -1);
        m_projection.col[3] = Vector4::constructXYZW(0, 0, 2 * n * f / (n - f), 0);
        return;
    }
    // The vertical extent is divided by the aspect around its centre.
    const float middle = (m_top + m_bottom) * 0.5f;
    // With bottom 0, top 4 and aspect 2 the middle is 2, so t is 3 and b is 1. The stored extents
    // stay undivided, which keeps repeated rebuilds from shrinking them further.
    const float t = (m_top - middle) / m_aspect + middle;
    const float b = (m_bottom - middle) / m_aspect + middle;
    m_projection = orthographic(m_left, m_right, b, t, n, f);
}

void PCameraNode::getSubRectProjection(Matrix4* out, float x0, float y0, float x1, float y1) const
{
    if (!out)
        return;
    const float w = x1 - x0;
    const float h = y1 - y0;
    // An empty rectangle would divide by zero below, so it gets the full projection instead.
    if (w == 0.0f || h == 0.0f) {
        *out = m_projection;
        return;
    }
    const float n = m_nearPlane;
    const float f = m_farPlane;
    if (isPerspective()) {
        const float c = 1.0f / std::tan((m_fov * 3.1415927f * 0.5f) / 180.0f);
        out->col[0] = Vector4::constructXYZW(2 * c / (m_aspect * w), 0, 0, 0);
        out->col[1] = Vector4::constructXYZW(0, 2 * c / h, 0, 0);
        // The rectangle is given in the -1..1 range of the full view, where -1 to 1 has width 2
        // and reproduces the normal matrix. For x0 = 0 and x1 = 1 the x scale doubles and this
        // term is 1, which after the division by w = -z shifts by -1: the old 0 lands on -1 and
        // the old 1 stays at 1.
        out->col[2] = Vector4::constructXYZW((x0 + x1) / w, (y0 + y1) / h, (f + n) / (n - f), -1);
        out->col[3] = Vector4::constructXYZW(0, 0, 2 * f * n / (n - f), 0);
        return;
    }
    *out = orthographic(m_left, m_right, m_bottom, m_top, n, f);
    out->col[0].x = 2 * out->col[0].x / w;
    out->col[1].y = 2 * out->col[1].y / h;
    out->col[3].x += (x0 + x1) / (x0 - x1);
    out->col[3].y += (y0 + y1) / (y0 - y1);
}

PResult PCameraNode::setPerspective(bool perspective)
{
    if (perspective == isPerspective())
        return P_OK;
    // Tested for the mode being entered, as its settings may have been stored while the other mode
    // did not need them.
    if (!isUsable(perspective, m_fov, m_nearPlane, m_farPlane, m_aspect, m_left, m_right, m_bottom, m_top))
        return P_INVALID_ARGUMENT;
    m_isPerspective = perspective ? 1 : 0;
    rebuildProjection();
    return P_OK;
}

PResult PCameraNode::setFOV(float degrees)
{
    if (degrees == m_fov)
        return P_OK;
    // An orthographic camera stores the angle without this test. An angle of 200 is kept there,
    // and setPerspective(true) then refuses until it is changed.
    if (isPerspective() && !isUsableWith(degrees, m_nearPlane, m_farPlane, m_aspect))
        return P_INVALID_ARGUMENT;
    m_fov = degrees;
    rebuildProjection();
    return P_OK;
}

PResult PCameraNode::setNearPlane(float distance)
{
    if (distance == m_nearPlane)
        return P_OK;
    // The new distance is tested against the current far plane, so moving both planes can depend
    // on order: going from 1 and 10 to 10 and 100, the far plane has to be set first, because near
    // 10 would equal far 10.
    if (!isUsableWith(m_fov, distance, m_farPlane, m_aspect))
        return P_INVALID_ARGUMENT;
    m_nearPlane = distance;
    rebuildProjection();
    return P_OK;
}

PResult PCameraNode::setFarPlane(float distance)
{
    if (distance == m_farPlane)
        return P_OK;
    if (!isUsableWith(m_fov, m_nearPlane, distance, m_aspect))
        return P_INVALID_ARGUMENT;
    m_farPlane = distance;
    rebuildProjection();
    return P_OK;
}

PResult PCameraNode::setAspect(float aspect)
{
    if (aspect == m_aspect)
        return P_OK;
    if (!isUsableWith(m_fov, m_nearPlane, m_farPlane, aspect))
        return P_INVALID_ARGUMENT;
    m_aspect = aspect;
    rebuildProjection();
    return P_OK;
}

PResult PCameraNode::setOrthographicExtents(float left, float right, float bottom, float top)
{
    // The 45 merely satisfies the finite check, so the stored angle has no say. Extents may be set
    // on a perspective camera too and wait there until the mode changes.
    if (!isUsable(false, 45.0f, m_nearPlane, m_farPlane, m_aspect, left, right, bottom, top))
        return P_INVALID_ARGUMENT;
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    rebuildProjection();
    return P_OK;
}

void PCameraNode::getOrthographicExtents(float* left, float* right, float* bottom, float* top) const
{
    if (left)
        *left = m_left;
    if (right)
        *right = m_right;
    if (bottom)
        *bottom = m_bottom;
    if (top)
        *top = m_top;
}

void PCameraNode::updateViewProjection()
{
    m_view = affineInverse(getWorldMatrix());
    // The view is applied to a point first and the projection second, so the operands cannot be
    // swapped.
    m_viewProjection = Matrix4::multiply(m_projection, m_view);
}

float PCameraNode::getDepth(const Vector3& point) const
{
    const Vector4 clip =
        m_viewProjection.multiplyVector4(Vector4::constructXYZW(point.x, point.y, point.z, 1.0f));
    // Orthographic projection leaves w at 1, so only perspective needs the division. Either way
    // the near plane gives -1 and the far plane 1.
    return isPerspective() ? clip.z / clip.w : clip.z;
}

PResult PCameraNode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t perspective = 0;
    float nearPlane = 0;
    float farPlane = 0;
    if (!parser->readAttribute(cameraAttribute("isPerspective"), &perspective) ||
        !parser->readAttribute(cameraAttribute("nearPlane"), &nearPlane) ||
        !parser->readAttribute(cameraAttribute("farPlane"), &farPlane))
        return P_CORRUPT_DATA;
    // Values are gathered in locals so that a missing or unusable one returns before any field
    // changes. Settings the file's mode does not supply keep their current values.
    float fov = m_fov;
    float aspect = m_aspect;
    float left = m_left;
    float right = m_right;
    float bottom = m_bottom;
    float top = m_top;
    if (perspective != 0) {
        if (!parser->readAttribute(cameraAttribute("FOV"), &fov) ||
            !parser->readAttribute(cameraAttribute("aspect"), &aspect))
            return P_CORRUPT_DATA;
    } else {
        if (!parser->readAttribute(cameraAttribute("top"), &top) ||
            !parser->readAttribute(cameraAttribute("bottom"), &bottom) ||
            !parser->readAttribute(cameraAttribute("left"), &left) ||
            !parser->readAttribute(cameraAttribute("right"), &right))
            return P_CORRUPT_DATA;
        // Optional here: when it is absent, the current aspect stays and still divides the
        // vertical extent.
        parser->readAttribute(cameraAttribute("aspect"), &aspect);
    }
    // Values that leave no projection are refused like missing ones.
    if (!isUsable(perspective != 0, fov, nearPlane, farPlane, aspect, left, right, bottom, top))
        return P_CORRUPT_DATA;
    m_isPerspective = perspective != 0 ? 1 : 0;
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;
    m_fov = fov;
    m_aspect = aspect;
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    const PResult result = PNode::load(parser);
    if (result != P_OK)
        return result;
    rebuildProjection();
    return P_OK;
}

PResult PCameraNode::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t perspective = isPerspective() ? 1 : 0;
    auto writeFloat = [parser](const char* name, float value) {
        return parser->writeAttribute(cameraAttribute(name), P_ATTRIBUTE_FLOAT, &value);
    };
    PResult result = parser->writeAttribute(cameraAttribute("isPerspective"), P_ATTRIBUTE_INT, &perspective);
    if (result == P_OK)
        result = writeFloat("nearPlane", m_nearPlane);
    if (result == P_OK)
        result = writeFloat("farPlane", m_farPlane);
    // Only the current mode's settings are written, matching the set that load demands for that
    // mode. After a failed write the remaining ones are skipped and the first error is returned.
    if (isPerspective()) {
        if (result == P_OK)
            result = writeFloat("FOV", m_fov);
        if (result == P_OK)
            result = writeFloat("aspect", m_aspect);
    } else {
        if (result == P_OK)
            result = writeFloat("top", m_top);
        if (result == P_OK)
            result = writeFloat("bottom", m_bottom);
        if (result == P_OK)
            result = writeFloat("left", m_left);
        if (result == P_OK)
            result = writeFloat("right", m_right);
    }
    if (result == P_OK)
        result = PNode::save(parser);
    return result;
}

PResult PCameraNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The cast below is valid only for a camera, so the type is checked before any camera field is
    // written.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PCameraNode* copy = static_cast<PCameraNode*>(clone);
    // Settings copied whole: each was usable here, so together they are.
    copy->m_isPerspective = m_isPerspective;
    copy->m_nearPlane = m_nearPlane;
    copy->m_farPlane = m_farPlane;
    copy->m_fov = m_fov;
    copy->m_aspect = m_aspect;
    copy->m_left = m_left;
    copy->m_right = m_right;
    copy->m_bottom = m_bottom;
    copy->m_top = m_top;
    // Only the projection is derived here; the copy needs its own updateViewProjection before its
    // depths can be used.
    copy->rebuildProjection();
    return P_OK;
}

} // namespace Zaviz
