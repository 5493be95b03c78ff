// Text layout over the text instances of a render node, measured with a
// fixed advance per character: pages and their queries, line placement by
// vertical alignment, the Western and Japanese wraps, the line table's
// bound, and texts that are shown as written.
#include "framework/media/KdTextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/text/PFontRasterizer.h"
#include "engine/render/text/PTextKadris.h"
#include "framework/core/KdLanguageManager.h"
#include "tests/framework/media/MediaDataRoot.h"

using Zaviz::PTextKadris;

namespace {

// Ten units per UTF-8 character.
float FixedAdvance(const char* text, uint32_t byteCount, int32_t)
{
    // A byte of the form 10xxxxxx continues a character and adds nothing, so a two-byte character
    // measures 10, not 20. The loop ends at byteCount or at a terminator, whichever comes first:
    // "abc def" measures 70.
    float width = 0.0f;
    for (uint32_t i = 0; i < byteCount && text[i]; ++i) {
        if ((uint8_t(text[i]) & 0xC0) != 0x80)
            width += 10.0f;
    }
    return width;
}

// Each test gets a render node with four text instances and lays text out on it through Make. The
// layout can hold more lines than there are instances, so tests of wrapping read the layout's line
// table, and tests of placement and visibility read the instances.
class KdTextLayoutTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        Zaviz::PResult result = -1;
        m_id = Zaviz::PDatabase::createDatabase("layout", "", &result);
        ASSERT_EQ(result, 0);
        m_database = Zaviz::PDatabase::lookupDatabase(m_id);
        m_database->setLoaded();
        m_node = Zaviz::createAndAddObject<Zaviz::PRenderNode>(m_database, "TextField");
        ASSERT_NE(m_node, nullptr);
        for (int i = 0; i < 4; ++i) {
            auto* line =
                Zaviz::createAndAddObject<PTextKadris>(m_database, ("line" + std::to_string(i)).c_str());
            ASSERT_NE(line, nullptr);
            ASSERT_EQ(m_node->addRenderInstance(line), 0);
        }
        // The lines are the node's instances in the node's order.
        for (auto* at = m_node->getFirstRenderInstance(); at; at = at->getNextInstance())
            m_lineInstances.push_back(Zaviz::asTextKadris(at));
    }
    void TearDown() override
    {
        // The language mode is a global that the Japanese test sets to 1. Without this reset it
        // would carry over into the next test and change how its text wraps.
        KdLanguageMode = 0;
        MediaDataRoot::TearDown();
    }
    // Replaces the layout of an earlier call, so a pointer returned before is dead after the next
    // Make. The font is null, which is why the fixed measure has to be set before any SetText.
    KdTextLayout* Make(uint32_t lineCount, float width, int32_t alignV = KdTextLayout::kTop)
    {
        KdTextLayout::Parameters parameters;
        parameters.fontSize = 30;
        parameters.fontResolution = 30;
        parameters.width = width;
        parameters.height = 100.0f;
        parameters.lineCount = lineCount;
        parameters.lineSpaceOffset = 2;
        parameters.alignV = alignV;
        m_layout.reset(new KdTextLayout(m_node, parameters, nullptr));
        m_layout->SetMeasure(&FixedAdvance);
        return m_layout.get();
    }
    // Every line of the laid-out text, joined by "|".
    std::string Lines() const
    {
        std::string joined;
        // Goes through the whole line table and not just the shown page, so the result doesn't
        // depend on the line count given to Make. The separator goes before each line but the
        // first.
        for (uint32_t i = 0; i < m_layout->GetTotalLines(); ++i)
            joined += (i ? "|" : "") + std::string(m_layout->GetLine(i));
        return joined;
    }

    uint32_t m_id = 0;
    Zaviz::PDatabase* m_database = nullptr;
    Zaviz::PRenderNode* m_node = nullptr;
    std::vector<PTextKadris*> m_lineInstances;
    std::unique_ptr<KdTextLayout> m_layout;
};

} // namespace

TEST_F(KdTextLayoutTest, ThreeLinesInATwoLineControlMakeTwoPages)
{
    // The width of 1000 is far above the 50 units of "three", so only the newlines break the text:
    // three lines at two per page need a second page.
    KdTextLayout* layout = Make(2, 1000.0f);
    layout->SetText("one\ntwo\nthree");
    EXPECT_EQ(layout->GetPageCount(), 2u);
    EXPECT_EQ(layout->GetPageIndex(), 0u);
    EXPECT_TRUE(layout->HasMorePages());
    EXPECT_STREQ(m_lineInstances[0]->getText(), "one");
    EXPECT_STREQ(m_lineInstances[1]->getText(), "two");
    EXPECT_TRUE(m_lineInstances[0]->isVisible() && m_lineInstances[1]->isVisible());

    layout->ShowNextPage();
    // Two of the three lines went to page 0, so one is left for this page. The second instance has
    // nothing to show and must not keep "two" from the page before.
    EXPECT_EQ(layout->GetVisibleLines(), 1u);
    EXPECT_STREQ(m_lineInstances[0]->getText(), "three");
    EXPECT_TRUE(m_lineInstances[0]->isVisible());
    EXPECT_STREQ(m_lineInstances[1]->getText(), " ") << "the text instances show an empty text as a blank";
    EXPECT_FALSE(m_lineInstances[1]->isVisible());
    EXPECT_FALSE(layout->HasMorePages());
    EXPECT_EQ(layout->GetPageIndex(), 1u);

    // Newlines are not counted: "one" and "two" make 6, "three" makes 5. Asking for one page past
    // the end gives 0, while the running count stops at the total of 11 however large the index
    // is.
    EXPECT_EQ(layout->CountPageCharacters(0), 6u);
    EXPECT_EQ(layout->CountPageCharacters(1), 5u);
    EXPECT_EQ(layout->CountPageCharacters(2), 0u);
    EXPECT_EQ(layout->CountCharactersThroughPage(0), 6u);
    EXPECT_EQ(layout->CountCharactersThroughPage(1), 11u);
    EXPECT_EQ(layout->CountCharactersThroughPage(7), 11u);

    layout->SetText("\xC3\xA9t\xC3\xA9"); // two-byte characters count once
    EXPECT_EQ(layout->CountPageCharacters(0), 3u);
    // ShowNextPage left the layout on page 1, so the 0 here can only come from SetText.
    EXPECT_EQ(layout->GetPageIndex(), 0u) << "a new text starts at its first page";
}

TEST_F(KdTextLayoutTest, LinesArePlacedByVerticalAlignmentInLinePitches)
{
    struct Case {
        const char* label;
        int32_t alignV;
        float rows[3];
    };
    // Each row lies one pitch below the one before, and the alignment sets where the first one
    // starts. For row i of three that is -i at the top, 1 - i in the middle and 3 - i at the
    // bottom, so Bottom gives 96, 64 and 32 units.
    const Case cases[] = {
        {"Top", KdTextLayout::kTop, {0.0f, -1.0f, -2.0f}},
        {"Middle", KdTextLayout::kMiddle, {1.0f, 0.0f, -1.0f}},
        {"Bottom", KdTextLayout::kBottom, {3.0f, 2.0f, 1.0f}},
    };
    // Font size 30 plus the line space offset of 2, both as Make sets them.
    const float pitch = 30.0f + 2.0f;
    for (const Case& c : cases) {
        KdTextLayout* layout = Make(3, 1000.0f, c.alignV);
        layout->SetText("a\nb\nc");
        for (uint32_t i = 0; i < 3; ++i) {
            // Exact comparison of floats holds here because small whole numbers times 32 have no
            // rounding.
            EXPECT_EQ(layout->GetLineOffset(i), c.rows[i] * pitch) << c.label << " row " << i;
            EXPECT_EQ(m_lineInstances[i]->getPlacement().offsetY, c.rows[i] * pitch)
                << c.label << " row " << i;
            EXPECT_TRUE(m_lineInstances[i]->getPlacement().relativeXY) << c.label;
        }
    }
}

TEST_F(KdTextLayoutTest, WesternWrapBreaksAtTheLastBlankThatFits)
{
    struct Case {
        const char* label;
        const char* text;
        float width;
        const char* lines;
    };
    // At ten units a character "abc def" is 70 and fits in 75, while the full 110 does not, so the
    // break falls at the second blank. The blank or tab at a break belongs to neither line. In the
    // last row the first three bytes measure 20, because \x80 counts as a continuation; adding "
    // abc" makes 60, over the 45 allowed, and "abc \xC3" is 50, also over.
    const Case cases[] = {
        {"three words in a two-word width", "abc def ghi", 75.0f, "abc def|ghi"},
        {"three words in a one-word width", "abc def ghi", 35.0f, "abc|def|ghi"},
        {"no blanks: never broken", "abcdefghijkl", 30.0f, "abcdefghijkl"},
        {"a word wider than the line keeps a line of its own", "ab abcdefgh ab", 50.0f, "ab|abcdefgh|ab"},
        {"a tab is a break", "abc\tdef", 40.0f, "abc|def"},
        {"a newline starts a line", "abc\ndef ghi", 75.0f, "abc|def ghi"},
        {"everything fits", "abc def", 200.0f, "abc def"},
        {"bytes that open no character", "\xFF\xFE\x80 abc \xC3", 45.0f, "\xFF\xFE\x80|abc|\xC3"},
    };
    for (const Case& c : cases) {
        Make(16, c.width)->SetText(c.text);
        EXPECT_EQ(Lines(), c.lines) << c.label;
    }
}

TEST_F(KdTextLayoutTest, JapaneseWrapKeepsMarksWithTheirNeighbours)
{
    // Has to be set before SetText, which does the wrapping.
    KdLanguageMode = 1;
    // A run of kana with a comma, a full stop and an opening bracket where a
    // width of three characters would put them first or last on a line.
    const char* text = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x80\x81\xE3\x81\x88\xE3\x81\x8A"
                       "\xE3\x80\x8C\xE3\x81\x8B\xE3\x81\x8D\xE3\x80\x82\xE3\x81\x8F";
    // The text has eleven characters and three fit on a line. Plain cuts after every third would
    // open the second line with the fourth character, the comma, and the fourth line with the
    // tenth, the full stop.
    Make(16, 30.0f)->SetText(text);
    // On a single line the checks in the loop would pass without any wrap having happened.
    ASSERT_GT(m_layout->GetTotalLines(), 1u);
    for (uint32_t i = 0; i < m_layout->GetTotalLines(); ++i) {
        const char* line = m_layout->GetLine(i);
        const std::string s(line);
        ASSERT_FALSE(s.empty()) << i;
        const char* cursor = line;
        const uint32_t first = Zaviz::decodeUtf8Char(&cursor);
        EXPECT_NE(first, 0x3001u) << "line " << i;
        EXPECT_NE(first, 0x3002u) << "line " << i;
        // The size test must come first: for a string under three bytes, size() - 3 wraps around
        // to a huge position and compare throws.
        EXPECT_FALSE(s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE3\x80\x8C") == 0) << "line " << i;
    }
    // Nothing is lost or added but the line ends.
    std::string joined;
    // Joined without a separator, unlike Lines(), so that the result can be compared with the
    // source text byte for byte.
    for (uint32_t i = 0; i < m_layout->GetTotalLines(); ++i)
        joined += m_layout->GetLine(i);
    EXPECT_EQ(joined, text);

    // A unit wider than an empty line, a byte that opens no character and a
    // character cut short by the end each take a line, and the wrap ends.
    Make(16, 5.0f)->SetText("\xE3\x81\x82\xE3\x81\x84\xFF\xE3\x81");
    // Every character measures 10 against a width of 5, so none fits even on an empty line. Each
    // must still be placed, or the wrap would stay at the same position forever.
    EXPECT_EQ(Lines(), "\xE3\x81\x82|\xE3\x81\x84|\xFF|\xE3\x81");
}

TEST_F(KdTextLayoutTest, MoreThanSixteenLinesAreCutAtSixteen)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "l" + std::to_string(i) + "\n";
    Make(4, 1000.0f)->SetText(text.c_str());
    // The twenty numbered lines are "l0" to "l19", so the sixteenth and last one kept is "l15".
    // Sixteen lines at four per page give the 4 pages.
    EXPECT_EQ(m_layout->GetTotalLines(), 16u);
    EXPECT_STREQ(m_layout->GetLine(15), "l15");
    EXPECT_EQ(m_layout->GetPageCount(), 4u);
}

TEST_F(KdTextLayoutTest, ALineCountOfZeroCountsAsOne)
{
    // A page of no lines could never take up the text. Raised to one line per page, "a\nb" needs
    // two pages.
    KdTextLayout* layout = Make(0, 1000.0f);
    EXPECT_EQ(layout->GetLineCount(), 1u);
    layout->SetText("a\nb");
    EXPECT_EQ(layout->GetPageCount(), 2u);
}

TEST_F(KdTextLayoutTest, TheTextIsShownAsWrittenWithOnlyDoublePercentsJoined)
{
    // The pair "%%" becomes one sign, while "%s", "%d" and "%n" come through untouched. That would
    // not hold if the text were used as a format string, since those would then ask for arguments.
    Make(2, 1000.0f)->SetText("100%% %s %d %n");
    EXPECT_STREQ(m_lineInstances[0]->getText(), "100% %s %d %n");
    // A null text is laid out like an empty one: one line that is empty, not a table of no lines.
    m_layout->SetText(nullptr);
    EXPECT_EQ(m_layout->GetTotalLines(), 1u);
    EXPECT_STREQ(m_layout->GetLine(0), "");
}
