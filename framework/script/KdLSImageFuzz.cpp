// Feeds arbitrary bytes to the pack loader: every image must be loaded or
// refused whole, with no out-of-bounds access, and unloaded cleanly.
#include <cstddef>
#include <cstdint>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSVirtualMachine.h"

// The entry, also called by the tests over their seed packs.
int KdLSImageFuzzOne(const uint8_t* data, size_t size);

int KdLSImageFuzzOne(const uint8_t* data, size_t size)
{
    static KdLSVirtualMachine vm(16, 64, 64, 64, 64, false);
    if (vm.LoadFromMemory(data, size)) {
        KdLSDefinitionTable& definitions = vm.GetDefinitions();
        for (int32_t i = 0; i < definitions.GetCount(); ++i) {
            int32_t count = 0;
            for (int32_t kind = 0; kind < 3; ++kind)
                definitions.GetAt(i)->GetMembers(kind, count);
        }
    }
    vm.Unload();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdLSImageFuzzOne(data, size);
}
#endif
