/*
 * Checks the debug font picture, the utility hook and the stored debug text screen size. CellOf
 * turns a character code into an inclusive box of texels and InkIn counts the non-zero texels in
 * such a box, so cell positions, blank cells and total ink are all tested through the same two
 * helpers. CountingUtility counts its start and stop calls, which lets the last test show that
 * useUtility reports success without running either one.
 */
#include "engine/render/PApplicationRenderHooks.h"

#include "engine/core/attributes/PUtility.h"

#include <gtest/gtest.h>

using namespace Zaviz;

namespace {

struct Box {
    uint32_t left, top, right, bottom; // inclusive
};

// The ink of the image inside a box of texels.
uint32_t InkIn(const Box& box)
{
    const uint8_t* image = getDebugFontImage();
    uint32_t ink = 0;
    // Both ends of the box count, and nothing clips it, so it has to lie inside the picture.
    for (uint32_t y = box.top; y <= box.bottom; ++y)
        for (uint32_t x = box.left; x <= box.right; ++x)
            ink += image[y * kDebugFontImageSize + x] != 0;
    return ink;
}

// Holds for codes 32 to 255: the picture begins at code 32, so two rows of sixteen are taken off,
// and a smaller code would wrap the unsigned row. Code 65 is column 1, row 4 - 2 = 2, which gives
// left 8 and top 9 * 2 + 1 = 19.
Box CellOf(uint32_t code)
{
    const uint32_t left = 8 * (code % 16);
    const uint32_t top = 9 * (code / 16 - 2) + 1;
    return Box{left, top, left + 7, top + 8};
}

class CountingUtility : public PUtility {
public:
    CountingUtility() : PUtility("Counting", 5) {}
    PResult initialise() override
    {
        ++calls;
        return P_OK;
    }
    PResult shutdown() override
    {
        ++calls;
        return P_OK;
    }
    int calls = 0;
};

} // namespace

TEST(DebugFontImage, CellsLieWhereTheTextureCoordinatesPointAndHoldThePrintableGlyphs)
{
    // Cells named by their first and last texel.
    const struct {
        uint32_t code;
        Box cell;
    } examples[] = {
        {65, {8, 19, 15, 27}},
        {255, {120, 118, 127, 126}},
        {33, {8, 1, 15, 9}},
        {32, {0, 1, 7, 9}},
    };
    for (const auto& example : examples) {
        const Box cell = CellOf(example.code);
        EXPECT_EQ(cell.left, example.cell.left) << example.code;
        EXPECT_EQ(cell.top, example.cell.top) << example.code;
        EXPECT_EQ(cell.right, example.cell.right) << example.code;
        EXPECT_EQ(cell.bottom, example.cell.bottom) << example.code;
    }
    EXPECT_GT(InkIn(CellOf(65)), 0u) << "'A'";

    uint32_t inkInCells = 0;
    for (uint32_t code = 32; code < 256; ++code) {
        // The space and codes 127 to 160 must have blank cells.
        const bool printable = (code >= 33 && code <= 126) || code >= 161;
        const uint32_t ink = InkIn(CellOf(code));
        inkInCells += ink;
        if (printable)
            EXPECT_GT(ink, 0u) << "code " << code << " has a glyph";
        else
            EXPECT_EQ(ink, 0u) << "code " << code << " is empty";
    }
    // Rows 0 and 127 lie outside every cell and are empty; all ink is in cells.
    EXPECT_EQ(InkIn(Box{0, 0, 127, 0}), 0u);
    EXPECT_EQ(InkIn(Box{0, 127, 127, 127}), 0u);
    EXPECT_EQ(InkIn(Box{0, 0, 127, 127}), inkInCells);
}

TEST(DebugFontImage, TexelsAreEmptyOrInkAtOneAddress)
{
    const uint8_t* image = getDebugFontImage();
    EXPECT_EQ(getDebugFontImage(), image);
    for (uint32_t i = 0; i < kDebugFontImageSize * kDebugFontImageSize; ++i)
        ASSERT_TRUE(image[i] == 0 || image[i] == 255) << "texel " << i;
    // Glyphs differ: 'I' and 'l' are not the same picture.
    const Box capitalI = CellOf('I');
    const Box smallL = CellOf('l');
    bool differ = false;
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            differ |= image[(capitalI.top + y) * 128 + capitalI.left + x] !=
                      image[(smallL.top + y) * 128 + smallL.left + x];
    EXPECT_TRUE(differ);
}

TEST(ApplicationRenderHooks, UseUtilityTouchesNothingAndTheScreenSizeIsKept)
{
    CountingUtility utility;
    PUtility* listBefore = PUtility::getUtilityList();
    EXPECT_EQ(useUtility(&utility), P_OK);
    EXPECT_EQ(useUtility(nullptr), P_OK);
    EXPECT_EQ(utility.calls, 0);
    EXPECT_EQ(PUtility::getUtilityList(), listBefore) << "not registered";
    // With the list head unchanged as well, the utility was not linked in at the front.
    EXPECT_EQ(utility.getNext(), nullptr);

    setDebugTextScreenSize(1280, 720);
    EXPECT_EQ(getDebugTextScreenWidth(), 1280);
    EXPECT_EQ(getDebugTextScreenHeight(), 720);
}
