/*
 * Checks the lookups that turn guide names into table indices, the tables read by anchor, and the
 * making of text ids. It needs no pools, because nothing here builds a group or slot. Names must
 * match exactly, and a miss gives a negative value that must not be used as an index.
 */
#include "game/common/guide/GuideTables.h"

#include <gtest/gtest.h>

#include <string>

#include "game/common/guide/CGuideGroup.h"

TEST(GuideTables, LookupsGiveTheirIndicesAndTheirMissValues)
{
    struct Case {
        const char* label;
        int32_t (*lookup)(const char*);
        const char* name;
        int32_t expected;
    };
    // Gestures have two miss values: -1 for no name at all, -2 for a name that is not in the
    // table. The other lookups give -1 for any miss.
    const Case cases[] = {
        {"empty gesture is none", &FindGuideGesture, "", -1},
        {"null gesture is none", &FindGuideGesture, nullptr, -1},
        {"Rotate", &FindGuideGesture, "Rotate", 13},
        {"Left", &FindGuideGesture, "Left", 0},
        {"unknown gesture", &FindGuideGesture, "Spin", -2},
        {"gesture case matters", &FindGuideGesture, "rotate", -2},
        {"command", &FindGuideCommand, "Cancel", 5},
        {"last command", &FindGuideCommand, "ValidationManipulation", 38},
        {"unknown command", &FindGuideCommand, "Validate", -1},
        {"empty command (the reserved entry)", &FindGuideCommand, "", -1},
        {"slot layout", &FindGuideSlotLayout, "OutVormiRight", 7},
        {"unknown slot layout", &FindGuideSlotLayout, "Out", -1},
        {"anchor", &FindGuideAnchor, "AboveDialogObservationRight", 8},
        {"unknown anchor", &FindGuideAnchor, "Auto(1,1)", -1},
        {"alignment", &FindGuideAlignment, "BottomLeft", 5},
        {"unknown alignment", &FindGuideAlignment, "Middle", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(c.name), c.expected) << c.label;
}

TEST(GuideTables, SlotStyleAndSideMakeASlotLayout)
{
    EXPECT_EQ(GetGuideSlotLayout(1, 1), GuideSlotLayout_OutLeft);
    EXPECT_EQ(GetGuideSlotLayout(2, 0), GuideSlotLayout_ActionRight);
    EXPECT_EQ(GetGuideSlotLayout(0, 1), GuideSlotLayout_NormalLeft);
    // Style 3 is past the last one, so there is no layout to give.
    EXPECT_EQ(GetGuideSlotLayout(3, 0), -1);
}

TEST(GuideTables, AnchorsCarryTheirDefaultsAndSlideOffsets)
{
    // The lookup result is used as an index directly, which only works for names known to be in
    // the table.
    EXPECT_EQ(GuideAnchorDefaultSlotLayouts[FindGuideAnchor("TopLeft")], GuideSlotLayout_ActionLeft);
    EXPECT_EQ(GuideAnchorDefaultSlotLayouts[FindGuideAnchor("BottomLeft")], GuideSlotLayout_OutRight);
    EXPECT_EQ(GuideSlideOffsets[FindGuideAnchor("BottomCenter")].z, 80.0f);
    EXPECT_EQ(GuideSlideOffsets[FindGuideAnchor("BottomRight")].x, -250.0f);
    EXPECT_EQ(GuideSlideOffsets[FindGuideAnchor("Floating")].x, 0.0f);
}

TEST(GuideTables, TextIdsGetTheGuidePrefixUnlessTheyHoldAnUnderscore)
{
    char out[kGuideTextSize];
    CGuideGroupParam::MakeTextId("Validate", out);
    EXPECT_STREQ(out, "HGuide_Validate");
    CGuideGroupParam::MakeTextId("HBook_TabPrev", out);
    EXPECT_STREQ(out, "HBook_TabPrev");
    CGuideGroupParam::MakeTextId(nullptr, out);
    EXPECT_STREQ(out, "HGuide_");
    // A long text is cut to the buffer, never written past it.
    const std::string longText(200, 'x');
    CGuideGroupParam::MakeTextId(longText.c_str(), out);
    // The prefix takes seven characters and the terminator one, which leaves the buffer size less
    // eight for the text.
    EXPECT_EQ(std::string(out), "HGuide_" + std::string(kGuideTextSize - 8, 'x'));
}
