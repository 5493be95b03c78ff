// The profiler's bars drawn through the engine's render interface: the
// canvas the framework profiler asks for, filled by the application.
#pragma once

#include "framework/core/KdProfiler.h"

namespace Zaviz {
class PRenderInterface;
}

class CProfilerCanvas : public KdProfilerCanvas {
public:
    explicit CProfilerCanvas(Zaviz::PRenderInterface& renderInterface) : m_renderInterface(renderInterface) {}

    void ClearDepth() override;
    void SetBlending(bool enable) override;
    void DrawColouredQuads(const Vector4* positions, const Vector4* colours, uint32_t vertexCount,
                           const Matrix4& placement) override;

private:
    Zaviz::PRenderInterface& m_renderInterface;
};
