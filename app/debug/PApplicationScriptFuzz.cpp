// libFuzzer target: any command file runs to its end (or to its first bad
// command) without reading outside the text. The application has no render
// interface, so no picture is written.
#include "app/application/PApplication.h"
#include "app/debug/PApplicationScript.h"
#include "engine/core/diagnostics/PPrint.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class QuietPrint : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

} // namespace

// The entry, also called by the tests over their seed command files.
int PApplicationScriptFuzzOne(const uint8_t* data, size_t size);

int PApplicationScriptFuzzOne(const uint8_t* data, size_t size)
{
    static QuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    PApplication application;
    PApplicationScriptProxy script(&application, nullptr);
    script.LoadText(std::string(reinterpret_cast<const char*>(data), size));
    // Each step consumes at least one character, so the text bounds the steps.
    for (size_t step = 0; step <= size && script.RunNext(); ++step) {
    }
    Zaviz::resetPrintCallback();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PApplicationScriptFuzzOne(data, size);
}
#endif
