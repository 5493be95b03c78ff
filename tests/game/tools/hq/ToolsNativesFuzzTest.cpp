// The tool player's and the conclusion book's natives fuzz entry over its
// seeds (tests/data/fuzz/ToolsNativesFuzz, also replayed on their own by
// `make test`) and over a program that makes a conclusion and calls every
// native with every kind of argument between frames.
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
    EXPECT_GE(seeds, 8);
    // Step 18 makes a conclusion of two themes of three questions; 19 runs frames.
    std::vector<uint8_t> program = {18, 2, 0, 0, 3, 3};
    for (uint8_t argument = 0; argument < 0xFF; argument += 3) {
        for (uint8_t native = 0; native < 18; ++native)
            program.insert(program.end(), {native, argument});
        program.insert(program.end(), {19, uint8_t(argument & 0x3F)});
    }
    EXPECT_EQ(ToolsNativesFuzzOne(program.data(), program.size()), 0);
}
