// libFuzzer target: any bytes loaded as a scene file into a fresh database.
// Whatever they hold, the load ends with a result code, never past the
// input, and leaves no object under the placeholder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"

namespace {

class Quiet : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// A fuzzing process starts the engine as the program does; the tests have
// registered their own classes before their first call and keep them.
void prepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (Zaviz::PClassDescriptor::getClassOrderCount() == 0) {
        if (Zaviz::initialise() != 0)
            std::abort();
        return;
    }
    if (!Zaviz::PStringHeap::isActive())
        Zaviz::PStringHeap::initialise(10240);
}

} // namespace

// The entry, also called by the tests over their damaged files.
int PBinaryParserFuzzOne(const uint8_t* data, size_t size);

int PBinaryParserFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    prepareEngine();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzed", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result != 0 || !database)
        return 0;
    Zaviz::PMemoryStream stream(data, uint32_t(size));
    database->load(&stream);
    if (database->findObject(Zaviz::PObject::kObjectBeingLoaded))
        std::abort();
    database->setApplicationHold(false);
    Zaviz::PDatabase::destroyDatabase(id);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Quiet quiet;
    Zaviz::setPrintCallback(&quiet);
    // Every other input is loaded in small parts on two threads, so that
    // damaged runs of objects also meet the load made apart.
    Zaviz::PParallelLoad::configure((size & 1) ? 2 : 0, 0, 64);
    return PBinaryParserFuzzOne(data, size);
}
#endif
