// libFuzzer target: any text loaded as an XML scene file into a fresh
// database. Input that does not open with the declaration gets one in front
// (with the root element), so that the fuzzer spends its time inside the
// document. Whatever the text holds, the load ends with a result code,
// never past the input, and leaves no object under the placeholder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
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
void prepareXmlEngine()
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

// The entry, also called by the tests over their malformed documents.
int PXMLParserFuzzOne(const uint8_t* data, size_t size);

int PXMLParserFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20) || (size > 0 && !data))
        return 0;
    prepareXmlEngine();
    static const char kPrologue[] = "<?xml version=\"1.0\" ?>\n<ZAVZFILE version=\"2.6.0.0\" >\n";
    std::string text;
    if (size < 5 || std::memcmp(data, "<?xml", 5) != 0)
        text = kPrologue;
    text.append(reinterpret_cast<const char*>(data), size);

    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedXml", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result != 0 || !database)
        return 0;
    Zaviz::PMemoryStream stream(text.data(), uint32_t(text.size()));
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
    return PXMLParserFuzzOne(data, size);
}
#endif
