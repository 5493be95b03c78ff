// Fonts and the glyph rasteriser, measured and drawn with DejaVu Sans. The
// tests assert relations between measurements rather than pixel counts that
// depend on the FreeType version.
#include "engine/render/text/PFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "RenderFixtures.h"
#include "TextFixtures.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/render/text/PCellSystemFont.h"
#include "engine/render/text/PFontRasterizer.h"
#include "engine/render/text/PUtilityText.h"
#include "tests/engine/core/threads/Watchdog.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Lays out strings with PFont and checks what two calls leave behind: measure records sizes in the
// font's context and clears the glyph buffer, and rasterize records the sizes and also draws into
// that buffer. The buffer is shared, so pictures that must be compared later are first copied out
// with bufferCopy. Most sizes are judged against another measurement of the same font, such as a
// text with and without tracking. The glyph cache switch, the fallback typeface name and the
// started text utility outlive a single test, so a test that changes one puts it back before it
// ends.
bool isPowerOfTwo(int32_t value)
{
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is 0 only when a
    // single bit was set: 64 & 63 is 0, but 96 & 95 is 64. Zero would pass that test too, which is
    // why the sign is checked first.
    return value > 0 && (value & (value - 1)) == 0;
}

// Takes a snapshot of the whole buffer, one byte per pixel and row after row, because the next
// measure or rasterize writes over the same memory. The rasteriser must be running, as the pointer
// is used without a check.
std::vector<uint8_t> bufferCopy()
{
    const uint8_t* buffer = getFontRasterizerBuffer();
    return std::vector<uint8_t>(buffer, buffer + PUtilityText::kBufferWidth * PUtilityText::kBufferHeight);
}

} // namespace

// Each call to decodeUtf8Char returns one code and moves the cursor past the bytes it used. At the
// terminator it returns 0 and leaves the cursor where it is, so 0 serves as the end mark.
TEST(FontText, Utf8DecodingTable)
{
    struct Case {
        const char* label;
        const char* text;
        std::vector<uint32_t> codes;
    };
    // The codes follow from the payload bits. E2 82 AC gives 2, 2 and 0x2C, and (2 << 12) + (2 <<
    // 6) + 0x2C is 0x20AC. Cut after two bytes, only the bits read so far count: (2 << 6) + 2 is
    // 0x82. A lone 0xFF has a single payload bit and yields 1.
    const Case cases[] = {
        {"ascii", "Az", {'A', 'z'}},
        {"two bytes", "\xC3\xA9!", {0xE9, '!'}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"five bytes", "\xF8\x88\x80\x80\x80", {0x200000}},
        {"lone continuation bytes decode to themselves", "\x80\xBF", {0x80, 0xBF}},
        {"0xFE leads six bytes", "\xFE\x80\x80\x80\x80\x81x", {1, 'x'}},
        {"0xFF leads six bytes", "\xFF\x81\x80\x80\x80\x80", {0x41000000}},
        {"truncated three-byte sequence", "\xE2\x82", {0x82}},
        {"lead byte alone at the end", "a\xFF", {'a', 1}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const char* cursor = c.text;
        std::vector<uint32_t> codes;
        // A code of 0 ends the loop, so no row may encode a zero character: whatever followed it
        // would go unread.
        while (uint32_t code = decodeUtf8Char(&cursor)) {
            codes.push_back(code);
            // A fatal assertion, since a cursor that has jumped the terminator would let the loop
            // read on through foreign memory.
            ASSERT_LE(cursor, c.text + std::strlen(c.text)) << "never past the terminator";
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(cursor, c.text + std::strlen(c.text));
        EXPECT_EQ(decodeUtf8Char(&cursor), 0u) << "stays on the terminator";
        EXPECT_EQ(cursor, c.text + std::strlen(c.text));
    }
}

TEST(FontText, SizesArePowersOfTwoJustLargeEnough)
{
    ScopedDatabase database("FontSizes");
    PFont* font = makeSansFont(database.get(), 24);
    ASSERT_TRUE(font && font->isLoaded());
    // Growing strings cross several power-of-two steps of the width.
    std::string text;
    // The added letter is 'A' + length % 26, so the string starts with B, reaches Z at length 25
    // and A at 26. Every letter takes part, and the width grows by uneven steps.
    for (int length = 1; length <= 90; ++length) {
        text += char('A' + length % 26);
        SCOPED_TRACE(text);
        ASSERT_EQ(font->measure(text.c_str()), P_OK);
        ASSERT_TRUE(isPowerOfTwo(font->getWidth()));
        ASSERT_TRUE(isPowerOfTwo(font->getHeight()));
        const int32_t width = textWidth(font);
        const int32_t height = textHeight(font);
        ASSERT_GE(font->getWidth(), width);
        // Half the size must be too small. For a text 100 pixels wide, 128 passes because 64 <
        // 100, while 256 fails because 128 is not below 100. A text of exactly 128 pixels must get
        // 128, not 256.
        ASSERT_LT(font->getWidth() / 2, width) << "the smallest power of two that holds it";
        ASSERT_GE(font->getHeight(), height);
        ASSERT_LT(font->getHeight() / 2, height);
    }
    EXPECT_EQ(font->getContext()->lineCount, 1);
    EXPECT_GT(font->getContext()->ascent, 0.0f);
    // Both values are fractions of the same texture height, so they can be compared without
    // turning them into pixels.
    EXPECT_GT(font->getContext()->lineAdvance, font->getContext()->ascent);
}

TEST(FontText, LineFeedsAddOneLineStepEach)
{
    ScopedDatabase database("FontLines");
    PFont* font = makeSansFont(database.get(), 20);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->measure("a"), P_OK);
    const int32_t oneLine = textHeight(font);
    const int32_t oneWidth = textWidth(font);
    EXPECT_EQ(font->getContext()->lineCount, 1);
    ASSERT_EQ(font->measure("a\nb"), P_OK);
    // lineAdvance is a fraction of the texture height, so it has to be multiplied by the height
    // from the same measuring; a step of 24 pixels in a height of 64 is held as 0.375. Rounding
    // takes away the float error and gives whole pixels.
    const int32_t lineStep = int32_t(std::lround(font->getContext()->lineAdvance * float(font->getHeight())));
    EXPECT_EQ(font->getContext()->lineCount, 2);
    EXPECT_EQ(textHeight(font), oneLine + lineStep);
    ASSERT_EQ(font->measure("a\n\nb"), P_OK);
    EXPECT_EQ(font->getContext()->lineCount, 3);
    // The step was kept in pixels, so it still holds if the third line pushes the texture height
    // to the next power of two. The empty middle line counts like any other.
    EXPECT_EQ(textHeight(font), oneLine + 2 * lineStep);

    // The pen starts again after a line feed: tracking does not reach
    // across it, and the widest line gives the width.
    font->setTracking(64 * 10);
    // Each line holds a single character and so has no gap to widen. If the ten pixels of tracking
    // were added at the line feed or after the last character, the width would exceed that of a
    // lone "a".
    ASSERT_EQ(font->measure("a\na"), P_OK);
    EXPECT_EQ(textWidth(font), oneWidth);
}

TEST(FontText, TrackingAddsOnlyBetweenCharacters)
{
    ScopedDatabase database("FontTracking");
    PFont* font = makeSansFont(database.get(), 18);
    ASSERT_TRUE(font);
    struct Case {
        const char* text;
        // Number of neighbouring pairs in the text, which is one less than its characters.
        int32_t gaps;
    };
    const Case cases[] = {{"i", 0}, {"ab", 1}, {"abc", 2}, {"WAVE", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The previous case left its tracking at three pixels, so it is reset before the plain
        // width is taken.
        font->setTracking(0);
        ASSERT_EQ(font->measure(c.text), P_OK);
        const int32_t plain = textWidth(font);
        for (int32_t pixels : {1, 3}) {
            // Tracking is given in 1/64 pixel. Whole pixels are used here so that rounding cannot
            // blur the sum: "abc" at 3 pixels must come out exactly 2 * 3 = 6 pixels wider than
            // plain.
            font->setTracking(64 * pixels);
            ASSERT_EQ(font->measure(c.text), P_OK);
            EXPECT_EQ(textWidth(font), plain + pixels * c.gaps);
        }
    }
}

TEST(FontText, KeptGlyphsDrawTheSamePicturesAsGlyphsLoadedEachTime)
{
    // Kerning pairs, line feeds, accents, a character the face lacks, a
    // character past the first 256, tracking, and sizes left and come back
    // to: pictures and measurements with the glyph cache, cold and then
    // warm, are those of glyphs loaded from the face every time.
    ScopedDatabase database("FontCache");
    PFont* font = makeSansFont(database.get(), 24);
    ASSERT_TRUE(font);
    const char* const texts[] = {
        "AVATAR Wave To LT Yo",           "Hg\nyAW fi", "na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC 42",
        "\xF0\x9F\x82\xA1 lacks a glyph", "",           "a"};
    // Everything one text leaves behind. The context and pixels are held by value because the font
    // and the buffer are reused for the next text.
    struct Result {
        PResult measured;
        PResult drawn;
        PFontContext context;
        std::vector<uint8_t> pixels;
    };
    // Runs 4 sizes, 6 texts and 2 trackings in a fixed order, giving 48 results. The order must
    // not depend on the cache setting, since the runs are later compared index by index.
    auto runAll = [&] {
        std::vector<Result> results;
        for (int32_t pixels : {24, 11, 30, 24}) {
            EXPECT_EQ(font->setSize(pixels), P_OK);
            for (const char* text : texts) {
                for (int32_t tracking : {0, 64 * 3}) {
                    font->setTracking(tracking);
                    Result result;
                    result.measured = font->measure(text);
                    result.drawn = font->rasterize(text);
                    // Copied after the drawing, so the recorded sizes are those rasterize left,
                    // while the outcome of measure is kept separately.
                    result.context = *font->getContext();
                    result.pixels = bufferCopy();
                    results.push_back(std::move(result));
                }
            }
        }
        return results;
    };
    // The reference run has the cache off. It is switched on again before the compared runs and
    // stays on for the tests that follow.
    setFontGlyphCacheEnabled(false);
    const std::vector<Result> loaded = runAll();
    setFontGlyphCacheEnabled(true);
    for (const char* round : {"cold", "warm"}) {
        SCOPED_TRACE(round);
        const std::vector<Result> kept = runAll();
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(kept.size(), loaded.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            SCOPED_TRACE(i);
            const PFontContext& a = kept[i].context;
            const PFontContext& b = loaded[i].context;
            EXPECT_EQ(kept[i].measured, loaded[i].measured);
            EXPECT_EQ(kept[i].drawn, loaded[i].drawn);
            EXPECT_EQ(kept[i].drawn, P_OK);
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_EQ(a.usedWidth, b.usedWidth);
            EXPECT_EQ(a.usedHeight, b.usedHeight);
            // Exact equality is meant even for these floats: both ways of getting the glyphs must
            // lead to the same arithmetic, so no tolerance is allowed.
            EXPECT_EQ(a.ascent, b.ascent);
            EXPECT_EQ(a.lineAdvance, b.lineAdvance);
            EXPECT_EQ(a.lineCount, b.lineCount);
            EXPECT_TRUE(kept[i].pixels == loaded[i].pixels) << "the pictures differ";
        }
    }
}

TEST(FontText, CoverageBlendsAsTheDivisionByTwoHundredAndFiftyFiveForEveryPair)
{
    // All 65536 pairs are tried, so a faster formula in blendFontCoverage can be swapped in
    // without risk of a missed rounding case. For c = 128 and t = 100 the sum is 32640 + 12700 =
    // 45340, and dividing by 255 truncates to 177. With c = 0 the result is t, with c = 255 it is
    // 255.
    for (uint32_t c = 0; c < 256; ++c)
        for (uint32_t t = 0; t < 256; ++t)
            ASSERT_EQ(blendFontCoverage(c, t), (c * 255 + (255 - c) * t) / 255) << c << " over " << t;
}

TEST(FontText, ADrawingAfterItsMeasuringIsTheDrawingOfTheTextAlone)
{
    // The drawing takes the layout of the measuring just before it when
    // nothing changed between them; whatever changed in between, the
    // picture and sizes are those of the text drawn after another's
    // measuring.
    ScopedDatabase database("FontLaidOut");
    PFont* font = makeSansFont(database.get(), 24);
    ASSERT_TRUE(font);
    struct Drawn {
        PResult result;
        PFontContext context;
        std::vector<uint8_t> pixels;
    };
    // Draws without measuring first, so that whatever was measured last is still what rasterize
    // finds. Adding a measure call here would defeat the test.
    auto drawn = [&](const char* text) {
        Drawn d;
        d.result = font->rasterize(text);
        d.context = *font->getContext();
        d.pixels = bufferCopy();
        return d;
    };
    // A step put between measuring and drawing. The lambdas capture nothing, which lets them
    // convert to plain function pointers, and so they receive the font as an argument.
    struct Between {
        const char* name;
        void (*change)(PFont*);
    };
    // The third entry ends at the same size it began with, so comparing sizes alone would not show
    // that something happened in between.
    const Between betweens[] = {
        {"nothing", [](PFont*) {}},
        {"tracking", [](PFont* f) { f->setTracking(64 * 2); }},
        {"size left and come back to", [](PFont* f) { f->setSize(11), f->setSize(24); }},
        {"another size", [](PFont* f) { f->setSize(30); }},
        {"the glyph cache off", [](PFont*) { setFontGlyphCacheEnabled(false); }},
    };
    const char* const texts[] = {"AVATAR Wave To", "Hg\nyAW fi", "\xF0\x9F\x82\xA1 lacks a glyph", "", "T"};
    for (const Between& between : betweens) {
        SCOPED_TRACE(between.name);
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            // Undoes the size and tracking left by the previous round, so that each text is
            // measured from the same state.
            font->setSize(24);
            font->setTracking(0);
            ASSERT_EQ(font->measure(text), P_OK);
            between.change(font);
            const Drawn afterItsOwn = drawn(text);
            // Puts another text's layout in place of the first. Size, tracking and cache setting
            // stay as the change left them, so both drawings run under equal conditions and differ
            // only in what was measured before.
            ASSERT_EQ(font->measure("something else"), P_OK);
            const Drawn afterAnother = drawn(text);
            // Only after both drawings: switching the cache on between them would compare two
            // different settings.
            setFontGlyphCacheEnabled(true);
            EXPECT_EQ(afterItsOwn.result, afterAnother.result);
            EXPECT_EQ(afterItsOwn.context.width, afterAnother.context.width);
            EXPECT_EQ(afterItsOwn.context.height, afterAnother.context.height);
            EXPECT_EQ(afterItsOwn.context.usedWidth, afterAnother.context.usedWidth);
            EXPECT_EQ(afterItsOwn.context.usedHeight, afterAnother.context.usedHeight);
            EXPECT_EQ(afterItsOwn.context.lineCount, afterAnother.context.lineCount);
            EXPECT_TRUE(afterItsOwn.pixels == afterAnother.pixels) << "the pictures differ";
        }
    }
}

TEST(FontText, EmptyTextMeasuresZeroWideWithoutNotANumber)
{
    ScopedDatabase database("FontEmpty");
    PFont* font = makeSansFont(database.get(), 16);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->rasterize(""), P_OK);
    // The one case where the width is no power of two: it is 0. The height still is one, as an
    // empty text keeps the height of a line.
    EXPECT_EQ(font->getWidth(), 0);
    EXPECT_EQ(font->getUsedWidth(), 0.0f);
    // With a width of 0, a share worked out by dividing by it would be 0/0, which is not a number
    // and would spread through later arithmetic.
    EXPECT_FALSE(std::isnan(font->getUsedWidth()));
    EXPECT_TRUE(isPowerOfTwo(font->getHeight()));
    EXPECT_GT(font->getUsedHeight(), 0.0f);
}

TEST(FontText, RasterisedGlyphsLieInsideTheMeasuredBox)
{
    ScopedDatabase database("FontDraw");
    PFont* font = makeSansFont(database.get(), 32);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->rasterize("Hg"), P_OK);
    const int32_t width = textWidth(font);
    const int32_t height = textHeight(font);
    const uint8_t* buffer = font->getBuffer();
    ASSERT_EQ(buffer, getFontRasterizerBuffer());
    // Nonzero pixels are sorted by whether they lie in the measured box. The scan covers the whole
    // buffer, not just the texture's part, so stray ink far from the text is found as well.
    uint32_t inside = 0;
    uint32_t full = 0;
    uint32_t outside = 0;
    for (uint32_t y = 0; y < PUtilityText::kBufferHeight; ++y) {
        for (uint32_t x = 0; x < PUtilityText::kBufferWidth; ++x) {
            const uint8_t value = buffer[y * PUtilityText::kBufferWidth + x];
            if (!value)
                continue;
            (int32_t(x) < width && int32_t(y) < height ? inside : outside) += 1;
            // Adds 1 for a pixel of coverage 255, since the comparison converts to 0 or 1. Such a
            // pixel is also counted as inside or outside.
            full += value == 255;
        }
    }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(full, 20u) << "stems are fully covered";
    EXPECT_EQ(outside, 0u);

    // The descender of "g" reaches below the baseline row, "H" does not.
    const int32_t baseline = int32_t(std::lround(font->getContext()->ascent * float(font->getHeight()))) + 1;
    bool belowBaseline = false;
    // Starts two rows further down, so that soft edges at the baseline do not pass for a
    // descender. Only the right half is searched, where the "g" stands, and the outer loop stops
    // after the first row with ink.
    for (int32_t y = baseline + 2; y < height && !belowBaseline; ++y)
        for (int32_t x = width / 2; x < width; ++x)
            belowBaseline |= buffer[y * PUtilityText::kBufferWidth + x] != 0;
    EXPECT_TRUE(belowBaseline);

    // Measuring clears the buffer.
    ASSERT_EQ(font->measure("Hg"), P_OK);
    // Every byte is checked, including those beyond the measured box, so ink from the earlier
    // drawing cannot survive anywhere.
    const std::vector<uint8_t> cleared = bufferCopy();
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), std::ptrdiff_t(cleared.size()));
}

TEST(FontText, TextLargerThanTheBufferFailsAndKeepsThePreviousResult)
{
    ScopedDatabase database("FontTooLarge");
    PFont* font = makeSansFont(database.get(), 40);
    ASSERT_TRUE(font);
    // A successful drawing comes first, to give the failing calls something to preserve.
    ASSERT_EQ(font->rasterize("keep"), P_OK);
    const int32_t width = font->getWidth();
    const int32_t height = font->getHeight();
    const float usedWidth = font->getUsedWidth();
    const std::vector<uint8_t> before = bufferCopy();

    // Each text breaks one limit: 120 wide letters at size 40 need far more than 2048 columns on
    // one line, while four one-letter lines are narrow but need more than 128 rows.
    const std::string wide(120, 'W');
    const std::string tall = "a\nb\nc\nd";
    for (const std::string& text : {wide, tall}) {
        SCOPED_TRACE(text);
        // Captured so that the message can be examined. The capture must be closed before the
        // checks, or their own failure output would be swallowed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(font->rasterize(text.c_str()), P_SYSTEM_ERROR);
        EXPECT_EQ(font->measure(text.c_str()), P_SYSTEM_ERROR);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Font buffer is too small: "), std::string::npos) << printed;
        // The limits stand here as literal text, so a change to the buffer's dimensions has to be
        // made in this string too.
        EXPECT_NE(printed.find("must be 2048x128 or less, text:" + text), std::string::npos) << printed;
        EXPECT_EQ(font->getWidth(), width);
        EXPECT_EQ(font->getHeight(), height);
        // Both texts are compared with the same first snapshot, so the second failure also has to
        // leave "keep" untouched.
        EXPECT_EQ(font->getUsedWidth(), usedWidth);
        EXPECT_TRUE(bufferCopy() == before) << "the buffer keeps the last string";
    }
}

TEST(FontText, InkOfTheLastGlyphPastTheBuffersRightEdgeIsCutNotWrapped)
{
    // At 32 pixels the ink of "f" reaches one column past its advance. The
    // tracking makes the text exactly as wide as the buffer, so that the
    // last "f" inks the buffer's last column and would ink the one after:
    // that pixel is dropped, never written into the next row. The text
    // begins with a blank, so that column 0 holds no ink of its own.
    ScopedDatabase database("FontEdge");
    PFont* font = makeSansFont(database.get(), 32);
    ASSERT_TRUE(font);
    // A blank, 60 wide letters and the "f" make 62 characters and so 61 gaps.
    const std::string text = " " + std::string(60, 'W') + "f";
    const int32_t edge = int32_t(PUtilityText::kBufferWidth);
    // The least tracking that makes the text as wide as the buffer (61
    // gaps of 1/64 pixel move the end by less than a pixel).
    int32_t low = 0;
    // An upper bound that surely suffices: 64 pixels in each of 61 gaps is 3904 pixels, more than
    // the buffer's 2048 even without the letters.
    int32_t high = 64 * 64;
    testing::internal::CaptureStdout();
    // Binary search for the least tracking that reaches the edge. The width only grows with
    // tracking, so the answer stays between low and high, and at most 13 rounds bring them
    // together.
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        font->setTracking(middle);
        // The result must be tested before the width. A failed measure keeps the previous sizes,
        // so textWidth would then report an earlier trial; a text too wide for the buffer counts
        // as having reached the edge.
        if (font->measure(text.c_str()) != P_OK || textWidth(font) >= edge)
            high = middle;
        else
            low = middle + 1;
    }
    testing::internal::GetCapturedStdout();
    // The last trial need not have been the answer, so the tracking found is set again.
    font->setTracking(low);
    ASSERT_EQ(font->rasterize(text.c_str()), P_OK);
    // One step of tracking moves the end by 61/64 pixel, less than a whole one, so the search
    // cannot jump over the exact width.
    ASSERT_EQ(textWidth(font), edge);
    ASSERT_EQ(font->getWidth(), edge);
    const std::vector<uint8_t> buffer = bufferCopy();
    uint32_t lastColumn = 0;
    uint32_t firstColumn = 0;
    for (uint32_t y = 0; y < PUtilityText::kBufferHeight; ++y) {
        // The byte after a row's last column is column 0 of the next row, so a pixel written one
        // too far would show up in firstColumn. Ink in lastColumn shows that the text really got
        // to the edge.
        lastColumn += buffer[y * PUtilityText::kBufferWidth + PUtilityText::kBufferWidth - 1] != 0;
        firstColumn += buffer[y * PUtilityText::kBufferWidth] != 0;
    }
    EXPECT_GT(lastColumn, 0u) << "the last glyph reaches the edge";
    EXPECT_EQ(firstColumn, 0u) << "no ink past the edge comes back on the next row";
}

TEST(FontText, SetSizeNeedsASizeAndFindsTheFallbackTypeFace)
{
    ScopedDatabase database("FontSetSize");
    auto* fresh = make<PFont>(database.get(), "fresh");
    ASSERT_TRUE(fresh);
    // Size 0 means "keep the current size", and a new font has none to keep. The same call
    // succeeds further down, once 24 has been set.
    EXPECT_EQ(fresh->setSize(0), P_SYSTEM_ERROR);
    EXPECT_EQ(fresh->setSize(-5), P_SYSTEM_ERROR);
    EXPECT_FALSE(fresh->isLoaded());
    EXPECT_EQ(fresh->rasterize("x"), P_SYSTEM_ERROR);

    // Without a typeface the fallback comes from the font folder.
    EXPECT_EQ(fresh->setSize(24), P_OK);
    ASSERT_TRUE(fresh->isLoaded());
    ASSERT_TRUE(fresh->getTypeFace());
    // The typeface object found in the font folder lives in a database named after its file, not
    // in the test's own.
    EXPECT_STREQ(fresh->getTypeFace()->getDatabase()->getName(), PUtilityText::getFallbackTypeFace());
    EXPECT_EQ(fresh->getSize(), 24);
    EXPECT_EQ(fresh->measure("fallback"), P_OK);
    EXPECT_GT(textWidth(fresh), 0);
    EXPECT_EQ(fresh->setSize(0), P_OK) << "0 keeps the current size";
    EXPECT_EQ(fresh->getSize(), 24);

    // A fallback that cannot be found leaves a font without typeface unloaded.
    const std::string fallback = PUtilityText::getFallbackTypeFace();
    // The setting is shared by all fonts. The old name was copied into a string, so it can be
    // restored once the failing call is done.
    PUtilityText::setFallbackTypeFace("NoSuchFace.ttf");
    auto* lost = make<PFont>(database.get(), "lost");
    ASSERT_TRUE(lost);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lost->setTypeFace("NoSuchFaceEither.ttf", 12), P_SYSTEM_ERROR);
    testing::internal::GetCapturedStdout();
    PUtilityText::setFallbackTypeFace(fallback.c_str());
    EXPECT_FALSE(lost->isLoaded());
    EXPECT_EQ(lost->getSize(), 0);
    // The requested name stays although nothing was opened, while the size remains 0.
    EXPECT_STREQ(lost->getTypeFaceName(), "NoSuchFaceEither.ttf");

    // Bytes that are no font file: the face does not open.
    auto* junk = make<PBinaryObject>(database.get(), "junk");
    ASSERT_TRUE(junk);
    ASSERT_EQ(junk->setData(64, nullptr, true), P_OK);
    std::memset(const_cast<uint8_t*>(junk->getData()), 0x5A, 64);
    testing::internal::CaptureStdout();
    // A leading # names an object in the database instead of a file. The fallback name is valid
    // again by now, yet the call fails: bytes that do not open are an error, not a reason to take
    // the fallback.
    EXPECT_EQ(lost->setTypeFace("#junk", 12), P_SYSTEM_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 6), "Error\n");
    EXPECT_FALSE(lost->isLoaded());
}

TEST(FontText, FontsRoundTripThroughBothEncodingsAndOpenWhenComplete)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // Lives outside the inner block, so the source database is gone before the copy is loaded
        // and no reference can lead back to it.
        std::string bytes;
        {
            ScopedDatabase source("FontSource");
            PFont* font = makeSansFont(source.get(), 22);
            ASSERT_TRUE(font);
            auto* system = make<PCellSystemFont>(source.get(), "system");
            ASSERT_TRUE(system);
            EXPECT_EQ(system->setTypeFace("#sans", 14), P_OK);
            // The call fails, but the type number 3 is kept and saved, as the loaded copy shows
            // below. The typeface set just before stays in use as well.
            EXPECT_EQ(system->setSystemFont(3, 14), P_SYSTEM_ERROR);
            bytes = saveDatabase(source.get(), binary);
        }
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase copy("FontCopy");
        ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK);
        auto* font = static_cast<PFont*>(copy->findObject("font"));
        auto* system = static_cast<PCellSystemFont*>(copy->findObject("system"));
        ASSERT_TRUE(font && system);
        ASSERT_TRUE(system->isA(PCellSystemFont::classDescriptor()));
        EXPECT_STREQ(font->getTypeFaceName(), "#sans");
        // The reference must lead to the copy's own "sans" object, found by name while loading.
        EXPECT_EQ(font->getTypeFace(), copy->findObject("sans"));
        EXPECT_EQ(system->getFontType(), 3);
        // Loading leaves the faces closed; postClone opens them.
        EXPECT_EQ(font->postClone(), P_OK);
        EXPECT_EQ(system->postClone(), P_OK);
        EXPECT_TRUE(font->isLoaded());
        EXPECT_EQ(font->getSize(), 22);
        EXPECT_TRUE(system->isLoaded());
        EXPECT_EQ(system->getSize(), 14);
        EXPECT_EQ(system->measure("ok"), P_OK);
    }
}

TEST(FontText, ClonesOpenTheSameTypeFaceAtTheSameSize)
{
    ScopedDatabase database("FontClone");
    PFont* font = makeSansFont(database.get(), 30);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->measure("Clone"), P_OK);
    const int32_t width = textWidth(font);
    PResult result = P_OK;
    // Called without a handler. The outcome comes back through result, which is printed if no copy
    // was made.
    auto* copy = static_cast<PFont*>(font->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_TRUE(copy) << result;
    EXPECT_TRUE(copy->isLoaded());
    EXPECT_EQ(copy->getSize(), 30);
    EXPECT_EQ(copy->getTypeFace(), font->getTypeFace());
    ASSERT_EQ(copy->measure("Clone"), P_OK);
    // The copy measured the text itself, so equal widths show that it opened the same face at the
    // same size and did not merely inherit numbers.
    EXPECT_EQ(textWidth(copy), width);
}

TEST(FontText, UtilityStopDestroysFontContextsAndAStartBringsTheBufferBack)
{
    ScopedDatabase database("FontStop");
    PFont* font = makeSansFont(database.get(), 12);
    ASSERT_TRUE(font);
    ASSERT_TRUE(PUtilityText::isStarted());
    // Stops the utility under a living font. The font object remains in its database, but its
    // context is destroyed, so later calls on it must fail instead of using freed memory.
    ASSERT_EQ(PUtilityText::instance()->shutdown(), P_OK);
    EXPECT_FALSE(PUtilityText::isStarted());
    EXPECT_FALSE(isFontRasterizerRunning());
    EXPECT_EQ(font->getContext(), nullptr);
    EXPECT_FALSE(font->isLoaded());
    EXPECT_EQ(font->rasterize("gone"), P_SYSTEM_ERROR);
    EXPECT_EQ(font->setSize(12), P_SYSTEM_ERROR);
    PResult result = P_OK;
    EXPECT_EQ(database->createObject(PFont::classDescriptor(), "unbound", &result), nullptr)
        << "the class is unbound while the utility is stopped";

    // Needed for the tests that follow as well, since they rely on a running rasteriser.
    ASSERT_EQ(PUtilityText::instance()->initialise(), P_OK);
    EXPECT_TRUE(PUtilityText::isStarted());
    ASSERT_NE(getFontRasterizerBuffer(), nullptr);
    // A font made after the start works; the stopped one stays unusable and
    // is destroyed with its database without harm.
    auto* second = make<PFont>(database.get(), "second");
    ASSERT_TRUE(second);
    // The typeface object outlasted the stop, so the new font can open it again by name.
    EXPECT_EQ(second->setTypeFace("#sans", 12), P_OK);
    EXPECT_EQ(second->rasterize("back"), P_OK);
}

// A font holds its face on bytes of its own: what happens to the typeface
// object after the face is open (its bytes replaced or overwritten, the
// object deleted) does not reach the glyphs the font draws.
TEST(FontTypeFaceLifetime, TheOpenFaceOutlivesItsTypeFaceBytes)
{
    ScopedDatabase database("FontFaceBytes");
    PFont* font = makeSansFont(database.get(), 24);
    ASSERT_TRUE(font && font->isLoaded());
    ASSERT_EQ(font->rasterize("Lifetime"), P_OK);
    const std::vector<uint8_t> drawn = bufferCopy();

    auto* typeFace = static_cast<PBinaryObject*>(database->findObject("sans"));
    ASSERT_TRUE(typeFace);
    // Zeroes the bytes in place. Their address and size do not change, so a face still pointing at
    // them would read zeros.
    std::memset(const_cast<uint8_t*>(typeFace->getData()), 0, typeFace->getSize());
    ASSERT_EQ(font->rasterize("Lifetime"), P_OK);
    EXPECT_EQ(bufferCopy(), drawn) << "the face does not read the typeface's bytes";
    // Goes a step further and replaces the data with a block of 64 bytes, too small to hold the
    // font.
    ASSERT_EQ(typeFace->setData(64, nullptr, true), P_OK);
    ASSERT_EQ(font->rasterize("Lifetime"), P_OK);
    EXPECT_EQ(bufferCopy(), drawn);
}

// The writer puts fonts before the binary objects; a file in the other
// order (the typeface first, here in XML) loads too, and the font opens its
// face when the load completes.
TEST(FontTypeFaceLifetime, AFontAfterItsTypeFaceLoads)
{
    std::string xml;
    {
        ScopedDatabase source("FontOrderSource");
        ASSERT_TRUE(makeSansFont(source.get(), 18));
        xml = saveDatabase(source.get(), false);
    }
    // Move the fonts' library behind the typeface's.
    const size_t begin = xml.find("<LIBRARY type=\"FONT\"");
    ASSERT_NE(begin, std::string::npos);
    // The search starts at begin so that it finds this library's closing tag. The length added
    // includes the line feed, so the cut takes whole lines.
    const size_t end = xml.find("</LIBRARY>", begin) + std::strlen("</LIBRARY>\n");
    const std::string fonts = xml.substr(begin, end - begin);
    xml.erase(begin, end - begin);
    // Looked up only after the erase, which moves everything behind the cut to lower positions.
    const size_t close = xml.find("</ZAVZDATABASE>");
    ASSERT_NE(close, std::string::npos);
    xml.insert(close, fonts);
    ASSERT_LT(xml.find("<BINARYOBJECT"), xml.find("<FONT"));
    // Loaded as the program loads a file: under the database's write
    // lock, the font opening its face when the links are complete.
    std::promise<uint32_t> loaded;
    std::future<uint32_t> done = loaded.get_future();
    // The load runs on a thread of its own and hands the id back through the promise, leaving the
    // test's thread free to wait with waitOrAbort. The stream is given the string's own bytes, so
    // xml must stay unchanged until the join.
    std::thread loader([&] {
        PMemoryStream stream(xml.data(), uint32_t(xml.size()));
        loaded.set_value(PDatabase::loadDatabase("FontOrderCopy", "FontOrderCopy", &stream));
    });
    const uint32_t id = waitOrAbort(done, "loading a font after its typeface");
    // Required even though the value has arrived: destroying a thread object that was not joined
    // ends the program.
    loader.join();
    PDatabase* copy = PDatabase::lookupDatabase(id);
    ASSERT_TRUE(copy);
    auto* font = static_cast<PFont*>(copy->findObject("font"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getTypeFace(), copy->findObject("sans"));
    EXPECT_TRUE(font->isLoaded()) << "opened when the load completed";
    EXPECT_EQ(font->getSize(), 18);
    EXPECT_EQ(font->measure("order"), P_OK);
    // This database was not made by ScopedDatabase, so the test itself lets go of the
    // application's hold and then destroys it.
    copy->setApplicationHold(false);
    PDatabase::destroyDatabase(id);
}
