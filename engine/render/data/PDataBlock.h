// Interleaved vertex data: the stream layout and the bytes of a number of elements, and the vertex buffers render interfaces make of it.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

class PDataBlock : public PRenderInterfaceBound {
public:
    PDataBlock(PDatabase* database, const char* name);
    // Releases the device records first.
    ~PDataBlock() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    using PRenderInterfaceBound::releaseBoundData;
};

} // namespace Zaviz
