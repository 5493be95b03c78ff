// What the render-target table needs from the layers around it: the
// loader's database of its own, and the set-up of a texture as a render
// target with its size, texel format, filter and multisample type. The
// database part defaults to the engine alone (a database made empty and
// marked loaded, destroyed on release); the texture part is the texture
// layer's to fill.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {
class PDatabase;
class PTexture;
} // namespace Zaviz

class CRenderEngineServices {
public:
    virtual ~CRenderEngineServices() = default;

    // The database of that name, loaded or made empty with the loader's
    // default options and no folder; null when it cannot be had.
    virtual Zaviz::PDatabase* LoadOrCreateDatabase(const char* name);
    // Releases the database and what depends on it: the engine's result.
    virtual Zaviz::PResult ReleaseDatabase(Zaviz::PDatabase* database);
    // Render target on, no local copy, no automatic mip maps, a 2D image of
    // that size and format with no mip levels, min and mag filter = filter,
    // wrap mode 2 on both axes. 0 on success.
    virtual Zaviz::PResult SetupRenderTargetTexture(Zaviz::PTexture* texture, uint32_t width, uint32_t height,
                                                    int32_t texelFormat, int32_t filter) = 0;
    // Stores the multisample type (0, 2 or 4) and marks every device binding
    // of the texture dirty with bit 16.
    virtual void SetMsaaType(Zaviz::PTexture* texture, uint8_t type) = 0;

    static void Install(CRenderEngineServices* services) { s_services = services; }
    static CRenderEngineServices* Get() { return s_services; }

private:
    static inline CRenderEngineServices* s_services = nullptr;
};
