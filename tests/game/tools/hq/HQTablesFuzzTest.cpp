// The HQ tables fuzz entry over its seeds (tests/data/fuzz/HQTablesFuzz,
// also replayed on their own by `make test`) and over inputs that fill every
// table to its largest with each kind of text in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/TempDir.h"

int HQTablesFuzzOne(const uint8_t* data, size_t size);

TEST(HQTablesFuzz, TheSeedsAndFullTablesOfEveryTextRunToTheirEnd)
{
    const std::filesystem::path folder = qorvtest::DataPath("fuzz/HQTablesFuzz");
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(HQTablesFuzzOne(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 4);
    // 40 entries, 20 people and 40 paths, every byte after the counts the same.
    for (uint8_t fill = 0; fill < 16; ++fill) {
        std::vector<uint8_t> input = {40};
        input.insert(input.end(), 200, uint8_t(fill | 0x0F));
        input[81] = 20;
        std::vector<uint8_t> paths(400, fill);
        paths[0] = 40;
        input.insert(input.end(), paths.begin(), paths.end());
        EXPECT_EQ(HQTablesFuzzOne(input.data(), input.size()), 0);
    }
}
