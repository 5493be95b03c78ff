// A texture: texels in one of the engine's formats with their mip levels
// (six faces for a cube map), the sampling settings, and the device records
// render interfaces make of it.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

class PTexture : public PRenderInterfaceBound {
public:
    PTexture(PDatabase* database, const char* name);
    // Releases the device records first.
    ~PTexture() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    using PRenderInterfaceBound::releaseBoundData;

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    uint32_t getDepth() const { return m_depth; }
    // Sizes of a mip level: halved per level, never below 1.
    uint32_t getLevelWidth(uint32_t level) const;
    uint32_t getLevelHeight(uint32_t level) const;
    uint32_t getLevelDepth(uint32_t level) const;

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 1;
};

} // namespace Zaviz
