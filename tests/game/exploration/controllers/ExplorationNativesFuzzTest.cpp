// The controllers' fuzz target over its checked-in seeds (turns, textures
// with 40 targets and path-like names, twenty-odd input references, calls
// out of order, names from the bytes) and over edge inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "game/common/controllers/CController.h"
#include "tests/support/TempDir.h"

int ExplorationNativesFuzzOne(const uint8_t* data, size_t size);

namespace {

TEST(ExplorationNativesFuzz, SeedsAndEdgeInputsRunToTheirEnd)
{
    int seeds = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/ExplorationNativesFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << entry.path();
        EXPECT_EQ(ExplorationNativesFuzzOne(bytes.data(), bytes.size()), 0) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
    const std::vector<std::vector<uint8_t>> edges = {
        {}, std::vector<uint8_t>(300, 0xFF), std::vector<uint8_t>(300, 0x00), std::vector<uint8_t>(64, 27)};
    for (const std::vector<uint8_t>& bytes : edges)
        EXPECT_EQ(ExplorationNativesFuzzOne(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
    ControllerKindTable::Clear();
}

} // namespace
