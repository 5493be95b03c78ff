#include "engine/render/data/PTexture.h"

#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderInterface.h"

namespace Zaviz {

namespace {

uint32_t halved(uint32_t size, uint32_t level)
{
    if (level >= 32)
        return 1;
    const uint32_t value = size >> level;
    return value ? value : 1;
}

} // namespace

PTexture::PTexture(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name) {}

PTexture::~PTexture()
{
    releaseAllBoundData(&PRenderInterface::releaseTexture);
}

PClassDescriptor* PTexture::classDescriptor()
{
    return PElementSchema::find("TEXTURE");
}

const PClassDescriptor* PTexture::getType() const
{
    return classDescriptor();
}

PRenderInterfaceBoundData* PTexture::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createTextureData(this);
}

PRenderInterfaceBoundData* PTexture::updateBoundData(PRenderInterface* renderInterface,
                                                     PRenderInterfaceBoundData* data, uint32_t dirty)
{
    return renderInterface->uploadTexture(this, data, dirty);
}

void PTexture::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseTexture(data);
}

uint32_t PTexture::getLevelWidth(uint32_t level) const
{
    return halved(m_width, level);
}

uint32_t PTexture::getLevelHeight(uint32_t level) const
{
    return halved(m_height, level);
}

uint32_t PTexture::getLevelDepth(uint32_t level) const
{
    return halved(m_depth, level);
}

} // namespace Zaviz
