// libFuzzer target: any bytes loaded as a scene file into a fresh database.
// Whatever they hold, the load ends with a result code, never past the
// input, and leaves no object under the placeholder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/objects/PObject.h"

namespace {

void prepareEngine()
{
    static bool prepared = false;
    Zaviz::prepareFuzzEngine(&prepared, nullptr);
}

} // namespace

// The entry, also called by the tests over their damaged files.
int PBinaryParserFuzzOne(const uint8_t* data, size_t size);

int PBinaryParserFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    prepareEngine();
    Zaviz::PFuzzDatabase fuzzed("fuzzed");
    if (!fuzzed.get())
        return 0;
    fuzzed.load(data, size);
    if (Zaviz::holdsStrayPlaceholder(fuzzed.get(), data, size, false))
        std::abort();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    // Every other input is loaded in small parts on two threads, so that
    // damaged runs of objects also meet the load made apart.
    Zaviz::PParallelLoad::configure((size & 1) ? 2 : 0, 0, 64);
    return PBinaryParserFuzzOne(data, size);
}
#endif
