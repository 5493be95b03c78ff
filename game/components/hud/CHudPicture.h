// The picture a HUD element's render node shows: the "texBase" texture of
// the shader instance of its first render instance; and the tints (vector and
// float parameters) of that shader instance.
#pragma once

#include "engine/core/math/Vector4.h"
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

// The parameter is cleared (back to the shader's default) and then set;
// nothing when the node's shader has no parameter of that name.
inline void SetVector(Zaviz::PRenderNode* node, const char* name, const Vector4& value)
{
    Zaviz::PShaderInstance* instance = FirstShader(node);
    const int32_t index = instance ? instance->findParameter(name, 0) : -1;
    if (index < 0)
        return;
    instance->clearParameterAt(uint32_t(index));
    instance->setVectorParameterAt(uint32_t(index), value);
}

inline void SetFloat(Zaviz::PRenderNode* node, const char* name, float value)
{
    Zaviz::PShaderInstance* instance = FirstShader(node);
    const int32_t index = instance ? instance->findParameter(name, 0) : -1;
    if (index < 0)
        return;
    instance->clearParameterAt(uint32_t(index));
    instance->setFloatParameterAt(uint32_t(index), value);
}

// The vector parameter's value; false when the shader has none.
inline bool GetVector(Zaviz::PRenderNode* node, const char* name, Vector4& out)
{
    Zaviz::PShaderInstance* instance = FirstShader(node);
    const int32_t index = instance ? instance->findParameter(name, 0) : -1;
    const Zaviz::PShaderParameterValue* value =
        index >= 0 ? instance->getParameterValue(uint32_t(index)) : nullptr;
    if (!value)
        return false;
    out = Vector4::constructXYZW(value->payload.f[0], value->payload.f[1], value->payload.f[2],
                                 value->payload.f[3]);
    return true;
}

} // namespace HudPicture
