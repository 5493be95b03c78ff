// The joint matrices of skinned meshes as a named shader parameter source:
// a uniform array named "ZavizCgSkinningLocalMatrices" or
// "ZavizCgSkinningWorldMatrices" receives, per render instance, joint
// matrix x inverse bind matrix for each joint, at most 65 of them.
#pragma once

#include <cstdint>

#include "engine/render/shader/PShaderParameterSource.h"

struct Matrix4;

namespace Zaviz {

class PCoreD3DCgBinding;
class PCoreD3DRenderInterface;

// The joints of the skinned node a render instance draws: per joint its
// local and world matrix and its inverse bind matrix.
struct PCgSkin {
    uint32_t jointCount = 0;
    const Matrix4* localMatrices = nullptr;
    const Matrix4* worldMatrices = nullptr;
    const Matrix4* inverseBindMatrices = nullptr;
};

// What a parameter upload hands the source (the context argument of the
// source's operations).
struct PCoreD3DParameterUpload {
    PCoreD3DRenderInterface* renderInterface = nullptr;
    PCoreD3DCgBinding* binding = nullptr;
    // The render instance's skin; null when its node is not skinned.
    const PCgSkin* skin = nullptr;
    uint32_t parameterIndex = 0;
    int32_t passIndex = -1;
};

class PCgSkinParameterSource : public PShaderParameterSource {
public:
    static constexpr uint32_t kMaxMatrices = 65;

    explicit PCgSkinParameterSource(bool local) : m_local(local ? 1 : 0) {}

    // The per-render-instance upload; context is a PCoreD3DParameterUpload.
    PResult prepareValue(void* context, void* value) override;
    // Nothing is uploaded per shader instance.
    PResult produceValue(void*, void*) override { return P_OK; }

    // Sends joint i's matrix x inverse bind matrix i as element i of the
    // parameter: 0 (also without skin), or the binding's failure.
    PResult uploadForRenderInstance(const PCoreD3DParameterUpload& upload) const;
    bool isLocal() const { return m_local != 0; }

private:
    uint32_t m_local;
};

} // namespace Zaviz
