#include "game/components/params/CComponentParamIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/managers/CInfoManager.h"
#include "game/scene/characters/CCharacterManager.h"
#include "tests/game/components/ComponentFixture.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentparamintest {

namespace {

using qorvtest::TableText;

class CComponentParamInTest : public qorvtest::ComponentFixture {
protected:
    CComponentParamInTest()
    {
        std::initializer_list<std::vector<std::string>> lines = {
            {"UID", "Block", "Text", "TalkerMoodID", "ListenerMoodID", "CameraProfile", "CharacterID",
             "Delay"},
            {"Demo_Call_0_01", "B", "Hello?", "Calm", "Wary", "Close", "Kelm", "1.5"},
            {"Demo_Call_0_02", "B", "Yes.", "PhoneAngry", "", "Wide", "Kelm", ""},
            {"Demo_Call_0_03", "B", "Who?", "Calm", "", "", "Anna", ""},
        };
        std::string text = TableText(lines);
        // A block of 40 lines.
        for (int i = 0; i < 40; ++i)
            text += "Demo_Long_0_" + std::to_string(100 + i) + "\tB\tLine\t\t\t\tAnna\t\r\n";
        WriteDialogs("Demo", text);
    }
    CComponentParamIn* Take(CComponentParamInKind kind) { return Pools().TakeParamIn(kind); }
};

TEST_F(CComponentParamInTest, ABlockKeepsItsLinesAndTheirCells)
{
    CComponentParamIn* in = Take(CComponentParamInKind::kDialogID);
    ASSERT_NE(in, nullptr);
    in->SetBlock("Demo_Call_0");
    EXPECT_STREQ(in->GetBlockName(), "Demo_Call_0");
    ASSERT_EQ(in->GetLineCount(), 3);
    EXPECT_STREQ(in->GetLineUid(0), "Demo_Call_0_01");
    EXPECT_STREQ(in->GetLineText(1), "Yes.");
    EXPECT_STREQ(in->GetLineCharacterId(2), "Anna");
    EXPECT_STREQ(in->GetLineListenerMood(0), "Wary");
    EXPECT_STREQ(in->GetLineCameraProfile(1), "Wide");
    EXPECT_FLOAT_EQ(in->GetLineDelay(0), 1500.0f);
    EXPECT_FLOAT_EQ(in->GetLineDelay(1), -1.0f);
    // Outside the lines: empty answers.
    EXPECT_STREQ(in->GetLineUid(3), "");
    EXPECT_STREQ(in->GetLineText(-1), "");

    // A block without lines leaves the count at 0.
    in->SetBlock("Demo_Nobody_0");
    EXPECT_EQ(in->GetLineCount(), 0);
    in->SetBlock("NoTable");
    EXPECT_EQ(in->GetLineCount(), 0);
}

TEST_F(CComponentParamInTest, ABlockIsCutToThirtyTwoLinesAndAListToAHundredItems)
{
    CComponentParamIn* in = Take(CComponentParamInKind::kCarousel);
    ASSERT_NE(in, nullptr);
    in->SetBlock("Demo_Long_0");
    EXPECT_EQ(in->GetLineCount(), 32);
    EXPECT_STREQ(in->GetLineUid(31), "Demo_Long_0_131");
    EXPECT_TRUE(Logged("cut to its first 32 lines"));

    for (int i = 0; i < 101; ++i)
        in->AddElement(("Item" + std::to_string(i)).c_str());
    EXPECT_EQ(in->GetElementCount(), 100);
    EXPECT_STREQ(in->GetElement(99), "Item99");
    EXPECT_EQ(in->FindElement("Item100"), -1);
    EXPECT_TRUE(Logged("\"Item100\" is cut"));
    // A 200-character item keeps 127.
    in->ClearElements();
    in->AddElement(std::string(200, 'y').c_str());
    EXPECT_EQ(std::string(in->GetElement(0)), std::string(127, 'y'));
}

TEST_F(CComponentParamInTest, FindElementAnswersTheFirstOfDuplicates)
{
    CComponentParamIn* in = Take(CComponentParamInKind::kArchiveFile);
    ASSERT_NE(in, nullptr);
    for (const char* item : {"Anna", "Boris", "Anna"})
        in->AddElement(item);
    EXPECT_EQ(in->FindElement("Anna"), 0);
    EXPECT_EQ(in->FindElement("Boris"), 1);
    EXPECT_EQ(in->FindElement("anna"), -1);
}

TEST_F(CComponentParamInTest, IsKindOfTellsDialoguesDialogueIdsAndLists)
{
    struct Case {
        CComponentParamInKind kind;
        const char* label;
        bool dialog, dialogID, list;
    };
    const Case cases[] = {
        {CComponentParamInKind::kDialogID, "dialogue id", true, true, false},
        {CComponentParamInKind::kArchiveFile, "archive file", true, false, true},
        {CComponentParamInKind::kCarousel, "carousel", true, false, true},
        {CComponentParamInKind::kProfiler, "profiler", true, false, true},
        {CComponentParamInKind::kDialogPicture, "dialogue picture", true, false, false},
        {CComponentParamInKind::kPhotoDetail, "photo detail", true, false, false},
        {CComponentParamInKind::kStrID, "text id", true, false, false},
    };
    for (const Case& c : cases) {
        CComponentParamIn* in = Take(c.kind);
        ASSERT_NE(in, nullptr) << c.label;
        EXPECT_EQ(in->IsKindOf(CComponentParamIn::kKindDialog), c.dialog) << c.label;
        EXPECT_EQ(in->IsKindOf(CComponentParamIn::kKindDialogID), c.dialogID) << c.label;
        EXPECT_EQ(in->IsKindOf(CComponentParamIn::kKindList), c.list) << c.label;
        EXPECT_FALSE(in->IsKindOf(0)) << c.label;
        // The defaults of a parameter taken from its pool.
        EXPECT_FLOAT_EQ(in->GetDuration(), -1.0f) << c.label;
        EXPECT_EQ(in->GetDialogIndex(), -1) << c.label;
        EXPECT_TRUE(in->IsAutoNext()) << c.label;
    }
}

TEST_F(CComponentParamInTest, KelmOnThePhoneSpeaksWithThePhoneMood)
{
    CComponentParamIn* in = Take(CComponentParamInKind::kDialogID);
    ASSERT_NE(in, nullptr);
    in->SetBlock("Demo_Call_0");
    // Without a character manager, and with Kelm's phone hidden: the table's moods.
    EXPECT_STREQ(in->GetLineTalkerMood(0), "Calm");
    {
        // Kelm, loaded in the fourth row, with his phone as a sub-object.
        chartest::CharacterWorld world;
        chartest::CharacterWorld::WriteCharacter(m_root, {"Kelm", {}, {}, {"PhoneKelm"}, false, false});
        m_root.WriteTable("Feature", "Character",
                          chartest::CharacterTable({{"Anna", "", "", "", "0"},
                                                    {"Bert", "", "", "", "0"},
                                                    {"Carl", "", "", "", "0"},
                                                    {"Kelm", "Stand", "Idle", "Idle(S)", "0"}}));
        CCharacterManager* characters = world.m_characters;
        ASSERT_TRUE(characters->LoadTable());
        EXPECT_STREQ(in->GetLineTalkerMood(0), "Calm") << "Kelm is not loaded";
        ASSERT_TRUE(characters->LoadCharacter("Kelm", nullptr, false));
        EXPECT_EQ(characters->FindCharacter("Kelm"), 3);
        EXPECT_STREQ(in->GetLineTalkerMood(0), "Calm") << "the phone is hidden";
        characters->SetSubObjectVisible(3, "PhoneKelm", true);
        struct Case {
            int32_t line;
            const char* mood;
            const char* label;
        };
        const Case cases[] = {
            {0, "Phone", "Kelm while PhoneKelm is shown"},
            {1, "PhoneAngry", "a mood that names the phone already"},
            {2, "Calm", "another speaker"},
        };
        for (const Case& c : cases)
            EXPECT_STREQ(in->GetLineTalkerMood(c.line), c.mood) << c.label;
    }
}

TEST_F(CComponentParamInTest, AnItemIsAddedOnlyWhenTheInfoManagerHasItEnabled)
{
    m_root.WriteTable("Feature", "Object",
                      TableText({{"Id", "Fingerprint", "Kind", "Counted"}, {"Knife"}, {"Rope"}}));
    CInfoManager* info = KdCreateSingleton<CInfoManager>();
    info->LoadTables();
    const int32_t objects = CInfoManager::FindCategory("Object");
    ASSERT_GE(objects, 0);
    info->SetEnabled(objects, info->FindItem(objects, "Rope"), true);
    CComponentParamIn* in = Take(CComponentParamInKind::kCarousel);
    struct Case {
        const char* category;
        const char* item;
    };
    const Case cases[] = {{"Object", "Knife"}, {"Object", "Rope"}, {"Object", "Nobody"}, {"Nowhere", "Rope"}};
    for (const Case& c : cases)
        in->AddElementIfEnabled(c.category, c.item);
    ASSERT_EQ(in->GetElementCount(), 1);
    EXPECT_STREQ(in->GetElement(0), "Rope");
    EXPECT_TRUE(Logged("\"Nowhere\" is no info category"));
    KdDestroySingleton<CInfoManager>();
}

TEST_F(CComponentParamInTest, TextIdsAndSlotValuesAreBoundedAndClearedWithTheElements)
{
    CComponentParamIn* profiler = Take(CComponentParamInKind::kProfiler);
    ASSERT_NE(profiler, nullptr);
    profiler->SetSlotValues("A", std::string(80, 's').c_str(), "C", "D");
    EXPECT_STREQ(profiler->GetSlotValue(0), "A");
    EXPECT_EQ(std::string(profiler->GetSlotValue(1)), std::string(63, 's'));
    EXPECT_STREQ(profiler->GetSlotValue(4), "");
    profiler->AddElement("Item");
    profiler->ClearElements();
    EXPECT_STREQ(profiler->GetSlotValue(0), "");
    EXPECT_EQ(profiler->GetElementCount(), 0);

    CComponentParamIn* map = Take(CComponentParamInKind::kStrID);
    ASSERT_NE(map, nullptr);
    map->SetId("Harbour");
    EXPECT_STREQ(map->GetId(), "Harbour");
    map->ClearElements();
    EXPECT_STREQ(map->GetId(), "");
    // A dialogue id holds no list: the item is refused with a line.
    CComponentParamIn* dialog = Take(CComponentParamInKind::kDialogID);
    dialog->AddElement("Lost");
    EXPECT_EQ(dialog->GetElementCount(), 0);
    EXPECT_TRUE(Logged("holds no list"));
}

} // namespace

} // namespace ccomponentparamintest
