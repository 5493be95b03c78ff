/*
 * Runs the debug text drawing against a font renderer that records its calls, so batches, colours
 * and fades can be checked without drawing anything. The fixture creates FWDebugText before a test
 * and releases it after, with a known area and a clock at 0. The tests draw through static calls,
 * then compare the recorded lists, or the cursor and sizes read back, with values worked out by
 * hand.
 */
#include "app/debug/FWDebugText.h"
#include "app/debug/FWDebugFontRenderer.h"
#include "engine/core/math/Vector4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingFontRenderer : public FWDebugFontRenderer {
public:
    void Initialise() override {}
    void Release() override {}
    void SetColour(float red, float green, float blue, float alpha) override
    {
        colours.push_back({red, green, blue, alpha});
    }
    void DrawBatch(const Vector4* positions, const float*, const Vector4*, int32_t vertexCount) override
    {
        // An empty batch is recorded too, but its positions are not read, as there may be none.
        batches.push_back(vertexCount);
        if (vertexCount > 0)
            firstX.push_back(positions[0].x);
    }
    void End() override { ++ends; }
    std::vector<std::vector<float>> colours;
    std::vector<int32_t> batches;
    std::vector<float> firstX;
    int ends = 0;
};

struct DebugTextFixture : ::testing::Test {
    void SetUp() override
    {
        FWDebugText::Create();
        // The static calls share one state, so area, lines and clock are set again for each test.
        FWDebugText::SetArea(1280, 720);
        FWDebugText::ResetLines();
        FWDebugText::AgeLines(0.0);
    }
    void TearDown() override { FWDebugText::Release(); }
    RecordingFontRenderer renderer;
};

} // namespace

TEST_F(DebugTextFixture, LongTextIsDrawnInBatchesOf256Characters)
{
    const std::string text(300, 'x');
    FWDebugText::SetArea(100000, 720); // no wrapping
    FWDebugText::DrawText(text.data(), static_cast<int32_t>(text.size()));
    // Six vertices a glyph: 300 characters fill one batch of 256 (1536 vertices) and leave 44
    // (264), with a single End after both.
    EXPECT_EQ(renderer.batches, (std::vector<int32_t>{256 * 6, 44 * 6}));
    EXPECT_EQ(renderer.ends, 1);
}

TEST_F(DebugTextFixture, PaletteBytesChangeTheColourAndDrawNothing)
{
    const char text[] = "\x81";
    FWDebugText::DrawText(text, 1);
    // The first colour is set before the text is read; byte 0x81 then adds palette entry 1 as the
    // second.
    ASSERT_EQ(renderer.colours.size(), 2u);
    float expected[4];
    FWDebugText::GetPaletteColour(1, expected);
    EXPECT_EQ(renderer.colours[1], std::vector<float>(expected, expected + 4));
    EXPECT_EQ(renderer.batches, std::vector<int32_t>{0});
    float x = -1;
    float y = -1;
    FWDebugText::GetCursor(x, y);
    EXPECT_EQ(x, 0.0f);
}

TEST_F(DebugTextFixture, CursorMovesForNewlinesTabsAndWraps)
{
    FWDebugText::SetCursor(0, 0);
    FWDebugText::DrawText("ab\n\tc", 5);
    float x = 0;
    float y = 0;
    FWDebugText::GetCursor(x, y);
    EXPECT_EQ(x, 44.0f); // tab 36 then one glyph 8
    EXPECT_EQ(y, 10.0f);
    // A 200-pixel area leaves 120 pixels between the margins: the 14th
    // glyph's advance reaches it and wraps.
    FWDebugText::SetArea(200, 100);
    FWDebugText::SetCursor(0, 0);
    FWDebugText::DrawText("aaaaaaaaaaaaaa", 14);
    FWDebugText::GetCursor(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 10.0f);
}

TEST_F(DebugTextFixture, GlyphsMapTheMarginsToTheAreaCorners)
{
    FWDebugText::SetCursor(0, 0);
    FWDebugText::DrawText("A", 1);
    ASSERT_EQ(renderer.firstX.size(), 1u);
    // Cursor 0 sits 40 pixels in; across a half width of 640 that gives -0.9375, where -1 is the
    // area's left edge.
    EXPECT_FLOAT_EQ(renderer.firstX[0], (40.0f - 640.0f) / 640.0f);
}

TEST_F(DebugTextFixture, MeasureCountsRowsAndWidth)
{
    int32_t width = 0;
    int32_t height = 0;
    FWDebugText::Measure("abc\nde\tf", width, height, 1280);
    // The wider row counts: "de", a tab and "f" make 63, more than "abc". Two rows of 10 make the
    // height.
    EXPECT_EQ(width, 9 + 9 + 36 + 9);
    EXPECT_EQ(height, 20);
}

TEST_F(DebugTextFixture, RingLinesFadeAndDrawNewestFirst)
{
    // AgeLines takes the time itself, not a step: at 14 the lines added at 10 and 12 are 4 and 2
    // seconds old, so their alphas are 0.2 and 0.6.
    FWDebugText::AgeLines(10.0);
    FWDebugText::AddLine("older %d", 1);
    FWDebugText::AgeLines(12.0);
    FWDebugText::AddLine("newer");
    FWDebugText::AgeLines(14.0);
    FWDebugText::DrawLines();
    ASSERT_EQ(renderer.batches.size(), 2u);
    ASSERT_GE(renderer.colours.size(), 2u);
    EXPECT_FLOAT_EQ(renderer.colours[0][3], 1.0f - 2.0f / 5.0f); // the newer line first
    EXPECT_FLOAT_EQ(renderer.colours[1][3], 1.0f - 4.0f / 5.0f);
    renderer.batches.clear();
    FWDebugText::AgeLines(15.5); // the older line is past five seconds
    FWDebugText::DrawLines();
    EXPECT_EQ(renderer.batches.size(), 1u);
}
