// The tools' natives fuzz entry (the tool player, the conclusion book, the
// result screens, the pop-ups, the notepad and the information monitor) over its seeds (tests/data/fuzz/
// ToolsNativesFuzz, also replayed on their own by `make test`) and over a
// program that makes a conclusion and calls every native with every kind of
// argument between frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/TempDir.h"

int ToolsNativesFuzzOne(const uint8_t* data, size_t size);

TEST(ToolsNativesFuzz, TheSeedsAndEveryNativeWithEveryArgumentRunToTheirEnd)
{
    const std::filesystem::path folder = qorvtest::DataPath("fuzz/ToolsNativesFuzz");
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(ToolsNativesFuzzOne(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 11);
    // Step 18 makes a conclusion of two themes of three questions; 19 runs
    // frames; 22 to 35 are the result screens' and the pop-ups' natives.
    std::vector<uint8_t> program = {18, 2, 0, 0, 3, 3};
    for (uint8_t argument = 0; argument < 0xFF; argument += 3) {
        for (uint8_t native = 0; native < 36; ++native) {
            if (native >= 18 && native < 22)
                continue;
            // Three argument bytes: the most any native reads.
            program.insert(program.end(), {native, argument, uint8_t(argument + 1), uint8_t(argument + 2)});
        }
        // From 0xE0: the notepad's twelve natives and the monitor's five.
        for (uint8_t native = 0xE0; native < 0xE0 + 17; ++native)
            program.insert(program.end(), {native, argument, argument});
        program.insert(program.end(), {19, uint8_t(argument & 0x3F)});
        program.insert(program.end(), {19, uint8_t(0x80 | (argument & 0x3F))});
    }
    EXPECT_EQ(ToolsNativesFuzzOne(program.data(), program.size()), 0);
}
