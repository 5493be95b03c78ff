// libFuzzer target: utf8ToUtf16 over arbitrary bytes never reads past the
// terminator nor writes past the output's end.
#include "engine/core/io/PPathName.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The entry, also called by the tests over their seed texts.
int PPathNameFuzzOne(const uint8_t* data, size_t size);

int PPathNameFuzzOne(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the output size, the rest is the text.
    const size_t outputSize = data[0] % 16;
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    std::vector<uint16_t> output(outputSize + 1);
    uint16_t* start = output.data();
    const int32_t count = Zaviz::utf8ToUtf16(text.data(), start, start + outputSize);
    if (static_cast<size_t>(std::abs(count)) > outputSize)
        std::abort();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PPathNameFuzzOne(data, size);
}
#endif
