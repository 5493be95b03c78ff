// An index source whose indices are provided at run time (by modifier
// networks): it never makes device records and keeps no local copy of its
// own; its draws use indices in memory or in the dynamic streaming buffers.
#pragma once

#include "engine/render/data/PRenderIndexSource.h"

namespace Zaviz {

class PDynamicIndexSource : public PRenderIndexSource {
public:
    PDynamicIndexSource(PDatabase* database, const char* name) : PRenderIndexSource(database, name) {}

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PRenderInterfaceBoundData* createBoundData(PRenderInterface*) override { return nullptr; }
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface*, PRenderInterfaceBoundData*,
                                               uint32_t) override
    {
        return nullptr;
    }
    void releaseBoundData(PRenderInterface*, PRenderInterfaceBoundData*) override {}
    using PRenderInterfaceBound::releaseBoundData;
    PResult createLocalData() override { return P_OK; }
    void releaseLocalData() override {}

    // Stores format, count and primitive without allocating; the device
    // records are marked changed.
    PResult allocateIndices(const PDataTypeInfo* format, uint32_t count, uint32_t primitive) override;
};

} // namespace Zaviz
