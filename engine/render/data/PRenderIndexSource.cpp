#include "engine/render/data/PRenderIndexSource.h"

#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderInterface.h"

namespace Zaviz {

PRenderIndexSource::PRenderIndexSource(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name) {}

PRenderIndexSource::~PRenderIndexSource()
{
    releaseAllBoundData(&PRenderInterface::releaseIndexBuffer);
}

PClassDescriptor* PRenderIndexSource::classDescriptor()
{
    return PElementSchema::find("RENDERINDEXSOURCE");
}

const PClassDescriptor* PRenderIndexSource::getType() const
{
    return classDescriptor();
}

PRenderInterfaceBoundData* PRenderIndexSource::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createIndexBufferBinding(this);
}

PRenderInterfaceBoundData* PRenderIndexSource::updateBoundData(PRenderInterface* renderInterface,
                                                     PRenderInterfaceBoundData* data, uint32_t dirty)
{
    return renderInterface->uploadIndexBuffer(this, data, dirty);
}

void PRenderIndexSource::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseIndexBuffer(data);
}

} // namespace Zaviz
