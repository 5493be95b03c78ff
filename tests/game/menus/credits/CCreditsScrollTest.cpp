// The credits' scrolling apart from any scene: the rows the fields take
// (wrapping after the last row, and with fewer rows than fields), a field
// recycled at the bottom mark in the frame it reaches the top, the rise of
// 60 units a second, and the fade that keeps 1 - 10 dt of the alpha a frame.
#include "game/menus/credits/CCreditsScroll.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class RecordingFiller : public CCreditsScroll::Filler {
public:
    void FillField(int32_t field, int32_t row) override { fills.emplace_back(field, row); }
    std::vector<std::pair<int32_t, int32_t>> Take()
    {
        std::vector<std::pair<int32_t, int32_t>> taken;
        taken.swap(fills);
        return taken;
    }
    std::vector<std::pair<int32_t, int32_t>> fills;
};

using Fills = std::vector<std::pair<int32_t, int32_t>>;

TEST(CCreditsScrollTest, TheFirstFillGivesRowsInOrderAndWrapsTheTable)
{
    struct Case {
        const char* label;
        int32_t fields;
        int32_t rows;
        Fills expected;
    };
    const Case cases[] = {
        {"as many rows as fields", 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"more rows than fields", 2, 5, {{0, 0}, {1, 1}}},
        {"fewer rows than fields wrap", 4, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 0}}},
        {"an empty table fills nothing", 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const float start[4] = {0.0f, -100.0f, -200.0f, -300.0f};
        CCreditsScroll scroll;
        RecordingFiller filler;
        scroll.Start(start, c.fields, 300.0f, -300.0f, c.rows, filler);
        EXPECT_EQ(filler.Take(), c.expected);
    }
    // Three rows for all 32 fields: field i shows row i mod 3.
    float heights[CCreditsScroll::kMaxFields] = {};
    CCreditsScroll scroll;
    RecordingFiller filler;
    scroll.Start(heights, CCreditsScroll::kMaxFields, 300.0f, -300.0f, 3, filler);
    const Fills fills = filler.Take();
    ASSERT_EQ(fills.size(), size_t(CCreditsScroll::kMaxFields));
    for (int32_t field = 0; field < CCreditsScroll::kMaxFields; ++field)
        EXPECT_EQ(fills[size_t(field)], std::make_pair(field, field % 3));
}

TEST(CCreditsScrollTest, AFieldAtTheTopGoesToTheBottomWithTheNextRowInTheSameFrame)
{
    // Three rows, two fields: field 0 starts at the top mark.
    const float start[2] = {300.0f, 0.0f};
    CCreditsScroll scroll;
    RecordingFiller filler;
    scroll.Start(start, 2, 300.0f, -300.0f, 3, filler);
    filler.Take();
    scroll.Step(0.5f, filler);
    EXPECT_EQ(filler.Take(), (Fills{{0, 2}})) << "the row after the last one given";
    EXPECT_FLOAT_EQ(scroll.GetZ(0), -300.0f + 30.0f) << "moved to the bottom, then risen 60 x 0.5";
    EXPECT_FLOAT_EQ(scroll.GetZ(1), 30.0f);
    // Field 1 reaches the top after 4.5 more seconds and is recycled on the
    // frame after, with row 0.
    for (int step = 0; step < 9; ++step)
        scroll.Step(0.5f, filler);
    EXPECT_EQ(filler.Take(), Fills{}) << "not yet at the top";
    scroll.Step(0.5f, filler);
    EXPECT_EQ(filler.Take(), (Fills{{1, 0}})) << "after the last row comes row 0";
}

TEST(CCreditsScrollTest, AnEmptyTableScrollsNothingButItsFadeEnds)
{
    const float start[1] = {0.0f};
    CCreditsScroll scroll;
    RecordingFiller filler;
    scroll.Start(start, 1, 300.0f, -300.0f, 0, filler);
    scroll.Step(1.0f, filler);
    EXPECT_FLOAT_EQ(scroll.GetZ(0), 0.0f);
    scroll.StartFade();
    for (int frame = 0; frame < 120 && !scroll.IsFaded(); ++frame)
        scroll.Step(1.0f / 60.0f, filler);
    EXPECT_TRUE(scroll.IsFaded());
    EXPECT_TRUE(filler.Take().empty());
}

TEST(CCreditsScrollTest, TheFadeIsInvisibleAfterHalfASecondAtSixtyFramesAndThenStopsEverything)
{
    const float start[1] = {0.0f};
    CCreditsScroll scroll;
    RecordingFiller filler;
    scroll.Start(start, 1, 1000.0f, -1000.0f, 1, filler);
    const float dt = 1.0f / 60.0f;
    scroll.Step(dt, filler);
    EXPECT_FLOAT_EQ(scroll.GetAlpha(), 255.0f) << "no fade before it is asked for";
    scroll.StartFade();
    scroll.Step(dt, filler);
    EXPECT_NEAR(scroll.GetAlpha(), 255.0f * 5.0f / 6.0f, 0.01f) << "keeps 1 - 10 dt";
    int frames = 1;
    while (scroll.GetAlpha() >= 1.0f && frames < 600) {
        scroll.Step(dt, filler);
        ++frames;
    }
    EXPECT_LE(frames, 31) << "below one step of alpha within about half a second";
    while (!scroll.IsFaded() && frames < 600) {
        scroll.Step(dt, filler);
        ++frames;
    }
    EXPECT_EQ(scroll.GetAlpha(), 0.0f) << "below 0.01 it becomes 0";
    const float z = scroll.GetZ(0);
    scroll.Step(dt, filler);
    EXPECT_FLOAT_EQ(scroll.GetZ(0), z) << "nothing moves once faded";
}

} // namespace
