#include "engine/core/database/PAddressOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Zaviz;

namespace {

// Names as a destruction meets them, given as block numbers in one buffer:
// falling through refills handed out from the top down, rising through
// others, jumping between them, and the many-stretch case that is sorted.
struct Case {
    const char* label;
    std::vector<int> blocks;
};

std::vector<int> falling(int from, int count)
{
    std::vector<int> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(from - i);
    return blocks;
}

std::vector<int> rising(int from, int count)
{
    std::vector<int> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(from + i);
    return blocks;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> blocks;
    for (const std::vector<int>& part : parts)
        blocks.insert(blocks.end(), part.begin(), part.end());
    return blocks;
}

std::vector<int> sawTeeth(int teeth)
{
    std::vector<int> blocks;
    for (int tooth = 0; tooth < teeth; ++tooth) {
        const std::vector<int> part = tooth % 2 ? rising(tooth * 50, 5) : falling(2000 - tooth * 40, 5);
        blocks.insert(blocks.end(), part.begin(), part.end());
    }
    return blocks;
}

// Each case comes out in address order holding the same names, whatever its
// stretches, the spare room only as long as the names.
TEST(PAddressOrderTest, NamesComeOutInAddressOrder)
{
    const Case cases[] = {
        {"none", {}},
        {"one", {7}},
        {"falling", falling(500, 300)},
        {"rising", rising(20, 300)},
        {"falling, a rising tail", joined({falling(900, 280), rising(1000, 20)})},
        {"a rising tail below", joined({falling(900, 280), rising(10, 20)})},
        {"refills jumping up", joined({falling(300, 100), falling(2000, 100), falling(1200, 100)})},
        {"the same name twice", joined({falling(50, 10), {45}, rising(60, 4), {45}})},
        {"equal neighbours", {5, 5, 4, 4, 9, 9, 1}},
        {"sixteen stretches", sawTeeth(16)},
        {"many stretches", sawTeeth(41)},
    };
    static char buffer[4096];
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        std::vector<const char*> names;
        for (const int block : test.blocks)
            names.push_back(buffer + block);
        std::vector<const char*> expected = names;
        std::sort(expected.begin(), expected.end());
        std::vector<const char*> spare(names.size());
        putInAddressOrder(names.data(), names.data() + names.size(), spare.data());
        EXPECT_EQ(names, expected);
    }
}

// Two runs in address order merge into one, either holding names of the
// other's range.
TEST(PAddressOrderTest, RunsInAddressOrderMergeInPlace)
{
    static char buffer[256];
    const struct {
        const char* label;
        std::vector<int> first;
        std::vector<int> second;
    } cases[] = {
        {"interleaved", {0, 2, 4, 6, 8}, {1, 3, 5, 7, 9, 11}},
        {"second below", {100, 101, 102}, {1, 2}},
        {"second above", {1, 2}, {100, 101, 102}},
        {"first empty", {}, {3, 4}},
        {"second empty", {3, 4}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::vector<const char*> names;
        for (const int block : test.first)
            names.push_back(buffer + block);
        for (const int block : test.second)
            names.push_back(buffer + block);
        std::vector<const char*> expected = names;
        std::sort(expected.begin(), expected.end());
        std::vector<const char*> spare(test.first.size());
        const char** middle = names.data() + test.first.size();
        mergeInAddressOrder(names.data(), middle, names.data() + names.size(), spare.data());
        EXPECT_EQ(names, expected);
    }
}

} // namespace
