// The credits fuzz entry over its seeds (tests/data/fuzz/CreditsFuzz, also
// replayed on their own by `make test`): good, short, damaged, empty and
// header-only tables, scrolled and faded.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/TempDir.h"

int CreditsFuzzOne(const uint8_t* data, size_t size);

TEST(CreditsFuzz, TheSeedsRunToTheirEnd)
{
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/CreditsFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(CreditsFuzzOne(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}
