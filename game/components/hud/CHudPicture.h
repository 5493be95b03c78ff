// The picture a HUD element's render node shows: the "texBase" texture of
// the shader instance of its first render instance.
#pragma once

#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterValue.h"

namespace HudPicture {

constexpr const char* kTexBase = "texBase";

inline Zaviz::PShaderInstance* FirstShader(Zaviz::PRenderNode* node)
{
    Zaviz::PRenderInstance* instance = node ? node->getFirstRenderInstance() : nullptr;
    return instance ? instance->getShaderInstance() : nullptr;
}

// Null without a node, an instance, a shader instance or a texture.
inline Zaviz::PTexture* TexBase(const Zaviz::PShaderInstance* instance)
{
    const int32_t index = instance ? instance->findParameter(kTexBase, 0) : -1;
    if (index < 0)
        return nullptr;
    const Zaviz::PShaderParameterValue* value = instance->getParameterValue(uint32_t(index));
    return value && value->hasTextureTarget() ? value->payload.texture : nullptr;
}

inline Zaviz::PTexture* TexBase(Zaviz::PRenderNode* node)
{
    return TexBase(FirstShader(node));
}

// Nothing without a node, an instance or a shader instance; null shows none.
inline void SetTexBase(Zaviz::PShaderInstance* instance, Zaviz::PTexture* texture)
{
    if (instance)
        instance->setTextureParameter(kTexBase, texture, 0, nullptr);
}

inline void SetTexBase(Zaviz::PRenderNode* node, Zaviz::PTexture* texture)
{
    SetTexBase(FirstShader(node), texture);
}

} // namespace HudPicture
