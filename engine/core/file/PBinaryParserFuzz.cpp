// libFuzzer target: any bytes loaded as a scene file into a fresh database.
// Whatever they hold, the load ends with a result code, never past the
// input, and leaves no object under the placeholder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PCloneLinkRequest.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/objects/PUserDataListElement.h"
#include "engine/core/scene/PRootNode.h"

namespace {

class Quiet : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The engine's own scene classes, registered once per process when nobody
// did it before (the tests register theirs first).
void prepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (!Zaviz::PStringHeap::isActive())
        Zaviz::PStringHeap::initialise(10240);
    if (Zaviz::PClassDescriptor::getClassOrderCount() == 0) {
        Zaviz::PObject::registerClasses();
        Zaviz::PDatabase::registerClasses();
        Zaviz::PSceneFileElements::registerClasses();
        Zaviz::PBinaryObject::registerClasses();
        Zaviz::PRootNode::registerClasses();
        Zaviz::PClassDescriptor::assignPrimes();
        Zaviz::PClassDescriptor::orderClasses();
        Zaviz::PClassDescriptor::buildAttributeIndex();
        Zaviz::PLinkRequestBase::createPool();
        Zaviz::PCloneLinkRequestBase::createPool();
        Zaviz::PUserDataListElement::createPool();
        Zaviz::PLinkResolver::initialise();
    }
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
    return PBinaryParserFuzzOne(data, size);
}
#endif
