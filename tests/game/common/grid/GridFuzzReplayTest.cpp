// The grid fuzz target over its seeds and a few inputs that reach its edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/grid/CGrid.h"
#include "tests/support/TempDir.h"

int GridFuzzOne(const uint8_t* data, size_t size);

TEST(GridFuzz, SeedsAndEdgesLeaveNothingInUse)
{
    std::vector<std::string> inputs = {"",
                                       "{",
                                       "}",
                                       "'",
                                       std::string("\0", 1),
                                       std::string("{}\0\xff\x7f", 5),
                                       "{''''''},{,,,,,,}",
                                       std::string(70000, '{')};
    for (const auto& entry : std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/GridFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    EXPECT_GE(inputs.size(), 12u);
    for (const std::string& input : inputs) {
        // A block of exactly the input's size, so that a read past it is caught.
        std::vector<uint8_t> bytes(input.begin(), input.end());
        EXPECT_EQ(GridFuzzOne(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
        EXPECT_FALSE(CGridPools::AreCreated());
    }
}
