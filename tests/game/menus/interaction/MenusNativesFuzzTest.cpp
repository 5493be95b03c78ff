// The menus' natives fuzz entry over its seeds (tests/data/fuzz/
// MenusNativesFuzz, also replayed on their own by `make test`) and over
// inputs that reach its guards: every native on every object, the pop-up's
// answers past its end, and a run of frames that starts and stops the menus.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

int MenusNativesFuzzOne(const uint8_t* data, size_t size);

TEST(MenusNativesFuzz, TheSeedsAndEveryNativeOnEveryObjectRunToTheirEnd)
{
    const std::filesystem::path folder = qorvtest::DataPath("fuzz/MenusNativesFuzz");
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(MenusNativesFuzzOne(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
    // Each native in turn on each of the eleven objects, its arguments from
    // a counting byte, with frames between.
    std::vector<uint8_t> program;
    for (uint8_t target = 0; target < 11; ++target) {
        for (uint8_t native = 0; native < 110; ++native) {
            program.insert(program.end(), {native, target, uint8_t(native * 7), uint8_t(native * 13), 4, 9});
            if (native % 8 == 0)
                program.insert(program.end(), {127, uint8_t(native)});
        }
    }
    EXPECT_EQ(MenusNativesFuzzOne(program.data(), program.size()), 0);
}
