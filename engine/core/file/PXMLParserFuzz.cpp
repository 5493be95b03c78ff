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
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/core/objects/PObject.h"

namespace {

void prepareXmlEngine()
{
    static bool prepared = false;
    Zaviz::prepareFuzzEngine(&prepared, nullptr);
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

    Zaviz::PFuzzDatabase fuzzed("fuzzedXml");
    if (!fuzzed.get())
        return 0;
    fuzzed.load(text.data(), text.size());
    if (Zaviz::holdsStrayPlaceholder(fuzzed.get(), data, size, true))
        std::abort();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    return PXMLParserFuzzOne(data, size);
}
#endif
