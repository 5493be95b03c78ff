#include "engine/render/data/PDataBlock.h"

#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderInterface.h"

namespace Zaviz {

PDataBlock::PDataBlock(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name) {}

PDataBlock::~PDataBlock()
{
    releaseAllBoundData(&PRenderInterface::releaseVertexBuffer);
}

PClassDescriptor* PDataBlock::classDescriptor()
{
    return PElementSchema::find("DATABLOCK");
}

const PClassDescriptor* PDataBlock::getType() const
{
    return classDescriptor();
}

PRenderInterfaceBoundData* PDataBlock::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createVertexBufferBinding(this);
}

PRenderInterfaceBoundData* PDataBlock::updateBoundData(PRenderInterface* renderInterface,
                                                     PRenderInterfaceBoundData* data, uint32_t dirty)
{
    return renderInterface->uploadVertexBuffer(this, data, dirty);
}

void PDataBlock::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseVertexBuffer(data);
}

} // namespace Zaviz
