// The render-engine services over the engine's own textures: a target is an
// engine texture with the render-target flag, no local copy, no mip maps,
// sampled with the table's filter and clamped at its edges. The database
// part is the base's (the engine alone).
#pragma once

#include "app/render/CRenderEngineServices.h"

class CRenderEngineServicesZaviz : public CRenderEngineServices {
public:
    Zaviz::PResult SetupRenderTargetTexture(Zaviz::PTexture* texture, uint32_t width, uint32_t height,
                                            int32_t texelFormat, int32_t filter) override;
    void SetMsaaType(Zaviz::PTexture* texture, uint8_t type) override;
};
