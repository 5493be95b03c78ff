// The stripifier keeps every drawn triangle of its list, once, with its
// winding, whatever the mesh (grids, random soups with repeats and
// non-manifold edges), and joins its strips as the settings say.
#include "platform/tristrip/TriStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Triangles = std::vector<uint64_t>;

// A triangle rotated so that its smallest index leads, the winding kept.
uint64_t key(uint32_t a, uint32_t b, uint32_t c)
{
    // Turns the corners until none is smaller than the first, at most twice: (5, 9, 2) becomes (9,
    // 2, 5), then (2, 5, 9). Swapping two corners instead would reverse the winding. The
    // comparisons are strict, so equal corners cannot keep the loop running.
    while (a > b || a > c) {
        const uint32_t first = a;
        a = b;
        b = c;
        c = first;
    }
    // Each corner has 16 bits of its own, so two keys are equal only for the same triangle with
    // the same winding. Indices must stay below 65536.
    return (uint64_t(a) << 32) | (uint64_t(b) << 16) | c;
}

// The expected side of the comparisons: the keys of the triangles with three different corners,
// sorted. Repeats are kept, so a triangle listed twice must also be drawn twice.
Triangles listTriangles(const std::vector<uint16_t>& list)
{
    Triangles triangles;
    // Adding to i rather than subtracting from the size keeps an empty list from wrapping around.
    for (size_t i = 0; i + 2 < list.size(); i += 3) {
        if (list[i] != list[i + 1] && list[i + 1] != list[i + 2] && list[i] != list[i + 2])
            triangles.push_back(key(list[i], list[i + 1], list[i + 2]));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The triangles a strip draws; a restart value starts a new strip.
Triangles stripTriangles(const uint16_t* strip, uint32_t count, bool restart, uint16_t restartValue)
{
    Triangles triangles;
    size_t start = 0;
    // The extra step at i == count closes the last strip, which has no restart value after it.
    for (size_t i = 0; i <= count; ++i) {
        if (i < count && !(restart && strip[i] == restartValue))
            continue;
        for (size_t k = start + 2; k < i; ++k) {
            const uint32_t a = strip[k - 2], b = strip[k - 1], c = strip[k];
            // A degenerate triangle draws nothing but still advances k, so it counts towards the
            // parity that decides the winding of those after it.
            if (a == b || b == c || a == c)
                continue;
            // Every second triangle of a strip is wound the other way, counted from the strip's
            // own start. The strip 0 1 2 3 gives (0, 1, 2) and then (2, 1, 3), not (1, 2, 3).
            triangles.push_back((k - start) % 2 == 0 ? key(a, b, c) : key(b, a, c));
        }
        start = i + 1;
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// A grid of cells split into two triangles each, counter-clockwise, in a
// shuffled order and with shuffled corners.
std::vector<uint16_t> shuffledGrid(uint32_t side, std::mt19937& random)
{
    std::vector<std::array<uint16_t, 3>> triangles;
    for (uint32_t y = 0; y + 1 < side; ++y) {
        for (uint32_t x = 0; x + 1 < side; ++x) {
            // The side counts vertices, not cells. With side 3, the cell at x = 1, y = 0 has a = 1
            // and gives (1, 2, 4) and (2, 5, 4). Vertex numbers must fit 16 bits, so side can be
            // at most 256.
            const uint16_t a = uint16_t(y * side + x);
            triangles.push_back({a, uint16_t(a + 1), uint16_t(a + side)});
            triangles.push_back({uint16_t(a + 1), uint16_t(a + side + 1), uint16_t(a + side)});
        }
    }
    std::shuffle(triangles.begin(), triangles.end(), random);
    std::vector<uint16_t> list;
    for (auto& t : triangles) {
        // Rotating by 0, 1 or 2 changes the leading corner but not the winding.
        std::rotate(t.begin(), t.begin() + random() % 3, t.end());
        list.insert(list.end(), t.begin(), t.end());
    }
    return list;
}

struct Result {
    std::vector<std::vector<uint16_t>> groups;
};

// Runs the stripifier with the current settings and copies its groups into vectors, so the tests
// have nothing to free. It expects success; refused lists are tested by calling generateStrips
// directly.
Result strip(const std::vector<uint16_t>& list)
{
    tristrip::PrimitiveGroup* groups = nullptr;
    uint16_t count = 0;
    EXPECT_TRUE(tristrip::generateStrips(list.data(), uint32_t(list.size()), &groups, &count, true));
    Result result;
    for (uint16_t g = 0; g < count; ++g) {
        EXPECT_EQ(groups[g].type, tristrip::PrimitiveType::kStrip);
        result.groups.emplace_back(groups[g].indices, groups[g].indices + groups[g].indexCount);
    }
    // The groups' indices were copied above, as they must not be used after this.
    tristrip::freeGroups(groups, count);
    return result;
}

// The settings are global to the library and outlast a test, so each test starts by putting them
// back. Otherwise the restart value and the cache size of 1 left by the joining test would reach
// later ones.
class TriStrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        tristrip::setStitchStrips(true);
        tristrip::setCacheSize(24);
        tristrip::setRestart(false, 0xFFFF);
    }
};

TEST_F(TriStrip, EveryTriangleOnceWithItsWindingOverRandomMeshes)
{
    // The fixed seed makes the generator give the same numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint16_t> list;
        if (round % 3 == 0) {
            // Sides run from 2, a single cell of two triangles, to 13.
            list = shuffledGrid(2 + random() % 12, random);
        } else {
            // A soup over few vertices: repeated triangles, both windings,
            // degenerate ones and edges shared by many triangles.
            const uint32_t vertices = 3 + random() % 10;
            const uint32_t triangles = 1 + random() % 60;
            for (uint32_t t = 0; t < 3 * triangles; ++t)
                list.push_back(uint16_t(random() % vertices));
        }
        const Result result = strip(list);
        // No group at all is allowed, since a small soup may hold only degenerate triangles.
        ASSERT_LE(result.groups.size(), 1u) << "stitched into one strip";
        const Triangles drawn =
            result.groups.empty()
                ? Triangles()
                : stripTriangles(result.groups[0].data(), uint32_t(result.groups[0].size()), false, 0);
        EXPECT_EQ(drawn, listTriangles(list)) << "round " << round;
    }
}

TEST_F(TriStrip, AGridBecomesAFewLongStrips)
{
    std::mt19937 random(7);
    const std::vector<uint16_t> list = shuffledGrid(33, random);
    const Result result = strip(list);
    ASSERT_EQ(result.groups.size(), 1u);
    // 2048 triangles: rows of strips cost little more than an index each.
    EXPECT_LT(result.groups[0].size(), list.size() / 3 * 13 / 10);
}

TEST_F(TriStrip, SettingsDecideHowStripsAreJoined)
{
    std::mt19937 random(99);
    // Two separate grids: at least two strips.
    std::vector<uint16_t> list = shuffledGrid(4, random);
    // The first grid uses vertices 0-15, so adding 100 keeps the second one, 100-108, from sharing
    // any.
    for (uint16_t index : shuffledGrid(3, random))
        list.push_back(uint16_t(index + 100));

    tristrip::setStitchStrips(false);
    EXPECT_FALSE(tristrip::getStitchStrips());
    Result separate = strip(list);
    ASSERT_GE(separate.groups.size(), 2u);
    Triangles all;
    for (const auto& group : separate.groups) {
        // Each group is decoded by itself because its winding parity starts afresh.
        const Triangles some = stripTriangles(group.data(), uint32_t(group.size()), false, 0);
        all.insert(all.end(), some.begin(), some.end());
    }
    // The groups are sorted one by one, but their concatenation is not.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, listTriangles(list));

    tristrip::setStitchStrips(true);
    // 0xFFFF is no vertex of either grid, so it can only mean a restart in the joined strip.
    tristrip::setRestart(true, 0xFFFF);
    EXPECT_TRUE(tristrip::getRestart());
    EXPECT_EQ(tristrip::getRestartValue(), 0xFFFF);
    Result restarted = strip(list);
    ASSERT_EQ(restarted.groups.size(), 1u);
    const auto& joined = restarted.groups[0];
    EXPECT_NE(std::find(joined.begin(), joined.end(), 0xFFFF), joined.end());
    EXPECT_EQ(stripTriangles(joined.data(), uint32_t(joined.size()), true, 0xFFFF), listTriangles(list));

    // A size of 0 is raised to 1.
    tristrip::setCacheSize(0);
    EXPECT_EQ(tristrip::getCacheSize(), 1u);
}

TEST_F(TriStrip, BadListsAreRefused)
{
    const uint16_t list[] = {0, 1, 2, 3};
    // The non-null pointer and the count of 7 show that a refusal resets both outputs; the pointer
    // is never followed.
    tristrip::PrimitiveGroup* groups = reinterpret_cast<tristrip::PrimitiveGroup*>(1);
    uint16_t count = 7;
    EXPECT_FALSE(tristrip::generateStrips(list, 4, &groups, &count, false)) << "no multiple of 3";
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(tristrip::generateStrips(nullptr, 3, &groups, &count, false));
    // Only degenerate triangles: nothing to draw, no groups.
    const uint16_t flat[] = {1, 1, 2, 3, 4, 3};
    EXPECT_TRUE(tristrip::generateStrips(flat, 6, &groups, &count, true));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(groups, nullptr);
}

} // namespace
