// The render-engine services over the engine's own textures: a target is an
// engine texture with the render-target flag, no local copy, no mip maps,
// sampled with the table's filter and clamped at its edges. The database is
// made and released through the framework loader when there is one, else
// by the engine alone (the base's way).
#pragma once

#include "app/render/CRenderEngineServices.h"

class CRenderEngineServicesZaviz : public CRenderEngineServices {
public:
    Zaviz::PDatabase* LoadOrCreateDatabase(const char* name) override;
    Zaviz::PResult ReleaseDatabase(Zaviz::PDatabase* database) override;
    Zaviz::PResult SetupRenderTargetTexture(Zaviz::PTexture* texture, uint32_t width, uint32_t height,
                                            int32_t texelFormat, int32_t filter) override;
    void SetMsaaType(Zaviz::PTexture* texture, uint8_t type) override;
};
