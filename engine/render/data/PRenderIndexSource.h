// A list of vertex indices with its primitive and index range, and the index buffers render interfaces make of it.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

class PRenderIndexSource : public PRenderInterfaceBound {
public:
    PRenderIndexSource(PDatabase* database, const char* name);
    // Releases the device records first.
    ~PRenderIndexSource() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    using PRenderInterfaceBound::releaseBoundData;
};

} // namespace Zaviz
