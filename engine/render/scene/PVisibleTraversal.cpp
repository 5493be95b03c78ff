#include "engine/render/scene/PVisibleTraversal.h"

#include "engine/core/scene/PTraversal.h"
#include "engine/render/scene/PCameraNode.h"

namespace Zaviz {

PVisibleTraversal::PVisibleTraversal(PCameraNode* camera, uint32_t flags)
    : m_stamp(PTraversal::nextTraversalStamp()), m_camera(camera), m_flags(flags)
{
    if (camera) {
        m_viewProjection = camera->getViewProjection();
        m_projection = camera->getProjection();
    }
}

PVisibleTraversal::~PVisibleTraversal() = default;

void PVisibleTraversal::queueRenderList(PRenderInstance*) {}

uint32_t PVisibleTraversal::boundsOutsideView(const Matrix4& viewProjection, const Matrix4& world,
                                              const Vector3& minimum, const Vector3& maximum)
{
    const Matrix4 m = multiplyMatrix4ByAffine(viewProjection, world);
    const Vector4 c0 = m.multiplyVector4(Vector4::constructXYZW(minimum.x, minimum.y, minimum.z, 1.0f));
    auto scaled = [](const Vector4& v, float s) { return Vector4::constructXYZW(v.x * s, v.y * s, v.z * s, v.w * s); };
    auto sum = [](const Vector4& a, const Vector4& b) {
        return Vector4::constructXYZW(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
    };
    const Vector4 ex = scaled(m.col[0], maximum.x - minimum.x);
    const Vector4 ey = scaled(m.col[1], maximum.y - minimum.y);
    const Vector4 ez = scaled(m.col[2], maximum.z - minimum.z);
    const Vector4 c1 = sum(c0, ex);
    const Vector4 c2 = sum(c0, ey);
    const Vector4 c3 = sum(c1, ey);
    const Vector4 corners[8] = {c0, c1, c2, c3, sum(c0, ez), sum(c1, ez), sum(c2, ez), sum(c3, ez)};
    uint32_t outside = 0x3F;
    for (const Vector4& c : corners) {
        uint32_t code = 0;
        code |= c.x > c.w ? 1u : 0u;
        code |= c.y > c.w ? 2u : 0u;
        code |= c.z > c.w ? 4u : 0u;
        code |= c.x < -c.w ? 8u : 0u;
        code |= c.y < -c.w ? 16u : 0u;
        code |= c.z < -c.w ? 32u : 0u;
        outside &= code;
    }
    return outside;
}

} // namespace Zaviz
