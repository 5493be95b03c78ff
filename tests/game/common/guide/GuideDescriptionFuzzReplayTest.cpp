// The guide description fuzz target over its seeds and a few inputs that
// reach its edges: it aborts on any hint outside the tables, any group past
// eight slots or layout past six groups, and anything left in the pools.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/guide/CGuidePools.h"
#include "tests/support/TempDir.h"

int GuideDescriptionFuzzOne(const uint8_t* data, size_t size);

TEST(GuideDescriptionFuzz, SeedsAndEdgesLeaveNothingInUse)
{
    std::vector<std::string> inputs = {"",
                                       std::string("\0", 1),
                                       std::string(1, '\x09'),
                                       std::string(300, '\x00'),
                                       std::string(300, '\xff'),
                                       std::string(70000, '\x01')};
    for (const auto& entry :
         std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/GuideDescriptionFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    EXPECT_GE(inputs.size(), 13u);
    for (const std::string& input : inputs) {
        // A block of exactly the input's size, so that a read past it is caught.
        std::vector<uint8_t> bytes(input.begin(), input.end());
        EXPECT_EQ(GuideDescriptionFuzzOne(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
        EXPECT_FALSE(CGuidePools::AreCreated());
    }
}
