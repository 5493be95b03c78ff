// The item manager over tables written as text: the state lists read as
// whole entries, the defaults of the columns, lookups over groups and
// tables, the scene walk, the section "Item" written and read back (rows of
// mini-game scenes left out), the limits on groups, and the groups loaded
// from the files of a data root.
#include "game/scene/items/CItemManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdSerializer.h"
#include "platform/os/FileSystem.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/TempDir.h"

namespace {

using itemtest::ItemTable;
using itemtest::Logged;

// Runs the item manager on small text tables and checks what its getters answer after each change.
// Tests build their groups first, mostly through AddGroup, then reach rows through the references
// Item returns. Save, Load and SavedNames share m_buffer: Save fills it from the live rows, Load
// puts it back into them, and SavedNames looks at what was written without touching the manager. A
// test may also fill m_buffer by hand before Load, to feed it content that Save would not produce.
class CItemManagerTest : public itemtest::ItemFixture {
protected:
    // Writes the group's section into a fresh buffer; false when refused.
    bool Save(int32_t group)
    {
        // The readers below are given the whole buffer, not the length written, so bytes of an
        // earlier save must not remain behind a shorter one.
        std::fill(m_buffer.begin(), m_buffer.end(), 0);
        KdSerializer serializer(8, 256, 0, 64);
        if (!serializer.BeginWrite(m_buffer.data(), uint32_t(m_buffer.size()), 1, 1024))
            return false;
        // The result is kept rather than returned at once, because the write has to be closed even
        // when the group is refused.
        const bool saved = m_items->SaveGroup(group, serializer);
        // EndWrite stands on the left of && so that it runs whatever SaveGroup answered; swapped,
        // a refused save would leave the write open.
        return serializer.EndWrite() && saved;
    }
    // Returns void because ASSERT_GE needs that. A failed assertion leaves this helper but not the
    // calling test, which goes on with the rows unchanged.
    void Load(int32_t group)
    {
        KdSerializer serializer(8, 256, 0, 64);
        ASSERT_GE(serializer.BeginRead(m_buffer.data(), uint32_t(m_buffer.size())), 0);
        m_items->LoadGroupState(group, serializer);
    }
    // The names of the saved objects, in order.
    std::vector<std::string> SavedNames()
    {
        KdSerializer serializer(8, 256, 0, 64);
        std::vector<std::string> names;
        // ASSERT macros cannot be used in a function that returns a value, so an unreadable buffer
        // gives an empty list and shows up as a mismatch in the caller's comparison.
        if (serializer.BeginRead(m_buffer.data(), uint32_t(m_buffer.size())) < 0)
            return names;
        KdSerializerSection* section = serializer.FindSection("Item");
        // A missing "Item" section leaves the pointer null, and the loop then ends before its
        // first step.
        for (uint32_t index = 0; section && index < section->GetObjectCount(); ++index)
            names.push_back(section->GetObject(index)->GetName());
        return names;
    }

    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(8192);
};

TEST_F(CItemManagerTest, StateListsAreReadAsWholeEntries)
{
    // An entry is a state name, then S (stable) or U (not stable), then an optional one-digit
    // count and an optional N that turns looping off, in either order. "Shake,U,3,N" gives stable
    // false, 3 variants and looping false; without options the entry has 0 variants and loops.
    const struct {
        const char* label;
        const char* list;
        const char* state;
        bool found;
        bool stable;
        int32_t variants;
        bool looping;
    } cases[] = {
        {"stable", "Closed,S,Open,S,Shake,U,3,N", "Open", true, true, 0, true},
        {"variants and no loop", "Closed,S,Open,S,Shake,U,3,N", "Shake", true, false, 3, false},
        {"either order", "Shake,U,N,4,Closed,S", "Shake", true, false, 4, false},
        {"the entry after options", "Shake,U,N,4,Closed,S", "Closed", true, true, 0, true},
        {"not inside another name", "Reopen,S", "Open", false, false, 0, true},
        {"the whole entry after a longer one", "Reopen,U,Open,S", "Open", true, true, 0, true},
        {"not a flag", "Closed,S", "S", false, false, 0, true},
        {"no prefix", "Opening,S", "Open", false, false, 0, true},
        {"a name without its flag", "Closed,S,Open", "Open", true, false, 0, true},
        {"the empty state", "Closed,S,,S", "", false, false, 0, true},
        {"an empty list", "", "Open", false, false, 0, true},
        {"a two-digit count is no count", "Spin,S,12", "Spin", true, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case, so that no value of the previous entry can satisfy the checks.
        ItemStateListEntry entry;
        EXPECT_EQ(CItemManager::FindStateListEntry(c.list, c.state, &entry), c.found);
        // For a state that is not found the last three columns of the case are placeholders and
        // are not compared.
        if (!c.found)
            continue;
        EXPECT_EQ(entry.stable, c.stable);
        EXPECT_EQ(entry.variants, c.variants);
        EXPECT_EQ(entry.looping, c.looping);
    }
}

TEST_F(CItemManagerTest, RowsTakeTheDefaultsOfTheirColumns)
{
    // Clock has a known name in each column that takes one. Rug puts names there that the manager
    // does not know ("Dance", "Elsewhere", "Saw") and "1" as its stability, so each getter has to
    // show its fallback.
    AddGroup(
        "ItemGame",
        {ItemTable({{"Clock", "Hall", "Mechanism", "1", "0", "Closed", "Closed,S,Open,S", "AlwaysAnimated",
                     "View", "Manor,Hall_View", "Hall_View", "Magnify", "Gear"},
                    {"Rug", "Hall", "Dance", "0", "1", "", "", "1", "Elsewhere", "Manor", "", "Saw", ""}})});
    const ItemReference clock = Item("Clock");
    const ItemReference rug = Item("Rug");
    EXPECT_TRUE(m_items->GetVisible(clock));
    EXPECT_FALSE(m_items->GetInteractive(clock));
    // The lock is a state of its own: Clock is not interactive by its column, yet it is not locked
    // either.
    EXPECT_FALSE(m_items->GetInteractiveLock(clock));
    EXPECT_STREQ(m_items->GetInteractionTypeName(clock), "Mechanism");
    EXPECT_STREQ(m_items->GetWantedAnimState(clock), "Closed");
    EXPECT_TRUE(m_items->IsAlwaysAnimated(clock));
    EXPECT_FALSE(m_items->IsAlwaysStable(clock));
    EXPECT_EQ(m_items->GetTargetKind(clock), 1);
    char target[32];
    m_items->GetTarget(clock, 0, target, sizeof target);
    EXPECT_STREQ(target, "Manor");
    // The targets are one comma-separated text picked by index: "Manor,Hall_View" gives "Manor"
    // for 0 and "Hall_View" for 1.
    m_items->GetTarget(clock, 1, target, sizeof target);
    EXPECT_STREQ(target, "Hall_View");
    EXPECT_EQ(m_items->GetSelectorTool(clock), 1);
    EXPECT_STREQ(m_items->GetCursorName(clock), "Gear");

    // Names outside their tables fall back.
    EXPECT_FALSE(m_items->GetVisible(rug));
    EXPECT_TRUE(m_items->GetInteractive(rug));
    EXPECT_STREQ(m_items->GetInteractionTypeName(rug), "None");
    EXPECT_TRUE(m_items->IsAlwaysStable(rug));
    EXPECT_EQ(m_items->GetTargetKind(rug), -1);
    // Rug has a single target, so index 1 is past the end. The array still holds "Hall_View" from
    // the Clock, so the empty text shows that GetTarget clears it.
    m_items->GetTarget(rug, 1, target, sizeof target);
    EXPECT_STREQ(target, "");
    EXPECT_EQ(m_items->GetSelectorTool(rug), 0);

    // An invalid reference reads nothing and changes nothing.
    const ItemReference none;
    m_items->SetVisible(none, true);
    m_items->SetWantedAnimState(none, "Open");
    EXPECT_FALSE(m_items->GetVisible(none));
    EXPECT_STREQ(m_items->GetName(none), "");
    // The count is one past the last valid index, the smallest value that must be refused; the row
    // keeps the type it had.
    EXPECT_FALSE(m_items->SetInteractionType(clock, CItemManager::kInteractionTypeCount));
    EXPECT_STREQ(m_items->GetInteractionTypeName(clock), "Mechanism");

    // A wanted state longer than the row holds is cut and logged.
    m_items->SetWantedAnimState(clock, std::string(80, 'x').c_str());
    EXPECT_EQ(std::strlen(m_items->GetWantedAnimState(clock)), 63u);
    EXPECT_TRUE(Logged(m_log, "CItemManager::SetWantedAnimState"));
}

TEST_F(CItemManagerTest, LookupsGoOverGroupsTablesAndRowsInOrder)
{
    // "Lamp" stands in both groups on purpose. ItemMenu is added first and gets index 0, so its
    // row is the one a lookup by name finds.
    AddGroup("ItemMenu", {ItemTable({{"Lamp", "mnuIBack", "Look", "1", "1"}})});
    AddGroup("ItemGame",
             {ItemTable({{"Lamp", "Hall", "Take", "1", "1"}, {"Key", "Hall", "Take", "1", "1"}}),
              ItemTable({{"Cog", "mgiClock", "Take", "1", "1"}, {"Vase", "Hall", "Look", "1", "1"}})});
    ItemReference lamp;
    ASSERT_TRUE(m_items->FindItem("Lamp", &lamp));
    EXPECT_STREQ(m_items->GetScene(lamp), "mnuIBack");
    EXPECT_FALSE(m_items->FindItem("Ghost", &lamp));
    // The reference still held the Lamp found above; a failed lookup has to invalidate it, not
    // leave the old row in place.
    EXPECT_FALSE(lamp.IsValid());
    EXPECT_EQ(m_items->FindGroup("ItemGame"), 1);
    // "Item" begins both group names, so -1 shows that the whole name is compared.
    EXPECT_EQ(m_items->FindGroup("Item"), -1);

    std::vector<std::string> hall;
    // The scene name is given here and not to NextSceneItem, so this call has to come before the
    // loop.
    m_items->BeginSceneItems("Hall");
    for (ItemReference item; m_items->NextSceneItem(&item);)
        hall.push_back(m_items->GetName(item));
    // This Lamp is the one of ItemGame, since the menu's belongs to another scene. Vase comes from
    // the second table, after the Cog of "mgiClock" has been passed over.
    EXPECT_EQ(hall, (std::vector<std::string>{"Lamp", "Key", "Vase"}));

    // Resetting a scene's items touches only that scene.
    m_items->SetVisible(Item("Key"), false);
    m_items->SetVisible(Item("Cog"), false);
    // Group 1 is ItemGame. Key and Cog are both hidden in it, but Cog's scene is "mgiClock", so it
    // stays hidden.
    m_items->ResetItemState(1, "Hall");
    EXPECT_TRUE(m_items->GetVisible(Item("Key")));
    EXPECT_FALSE(m_items->GetVisible(Item("Cog")));
}

TEST_F(CItemManagerTest, TheSaveKeepsEveryRowButThoseOfMiniGameScenes)
{
    const int32_t group = AddGroup(
        "ItemGame", {ItemTable({{"Clock", "Hall", "Mechanism", "1", "1", "Closed", "Closed,S,Open,S"},
                                {"Cog", "mgiClock", "Take", "1", "1", "Idle"}}),
                     ItemTable({{"Vase", "Hall", "Look", "1", "0"}, {"Gear", "mgiClock", "Take", "0"}})});
    m_items->SetVisible(Item("Clock"), false);
    m_items->SetWantedAnimState(Item("Clock"), "Open");
    m_items->SetInteractiveLock(Item("Vase"), true);
    m_items->SetInteractionType(Item("Vase"), CItemManager::GetInteractionTypeIndex("Take"));
    // Cog is changed as well, so its absence from the save cannot be put down to it still holding
    // its defaults.
    m_items->SetVisible(Item("Cog"), false);
    m_items->SetWantedAnimState(Item("Cog"), "Spin");
    ASSERT_TRUE(Save(group));
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Clock", "Vase"}));

    // Back to the table values first, so that what is read after Load can come from the buffer
    // alone.
    m_items->ResetGroupState(group);
    // Hidden again after the reset: Cog is not in the buffer, so finding it visible later shows
    // that Load itself restores the rows it has no data for.
    m_items->SetVisible(Item("Cog"), false);
    Load(group);
    EXPECT_FALSE(m_items->GetVisible(Item("Clock")));
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Clock")), "Open");
    EXPECT_TRUE(m_items->GetInteractiveLock(Item("Vase")));
    EXPECT_STREQ(m_items->GetInteractionTypeName(Item("Vase")), "Take");
    // Rows of mini-game scenes hold their defaults.
    EXPECT_TRUE(m_items->GetVisible(Item("Cog")));
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Cog")), "Idle");
}

TEST_F(CItemManagerTest, MissingOrStrangeSavedValuesKeepTheDefaults)
{
    const int32_t group = AddGroup("ItemGame", {ItemTable({{"Clock", "Hall", "Mechanism", "1", "1", "Closed"},
                                                           {"Vase", "Hall", "Look", "1"}})});
    // A section with a partial Clock, a Vase whose type is outside the table
    // and whose text is longer than the row holds, and an unknown item.
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    {
        KdSerializer serializer(8, 256, 0, 64);
        ASSERT_TRUE(serializer.BeginWrite(m_buffer.data(), uint32_t(m_buffer.size()), 1, 1024));
        // The 3 matches the three objects added below, as the 0 further down matches an empty
        // section.
        KdSerializerSection* section = serializer.BeginSection("Item", 3);
        section->AddObject("Clock")->WriteBool("Visible", false);
        KdSerializerObject* vase = section->AddObject("Vase");
        vase->WriteInt("InteractionType", 99);
        vase->WriteString("WantedAnimState", std::string(100, 'w').c_str());
        section->AddObject("Ghost")->WriteBool("Visible", false);
        ASSERT_TRUE(serializer.EndWrite());
    }
    // The saved Clock has no WantedAnimState. Finding "Closed" after Load shows that a missing
    // value falls back to the table, not to the live "Broken".
    m_items->SetWantedAnimState(Item("Clock"), "Broken");
    Load(group);
    EXPECT_FALSE(m_items->GetVisible(Item("Clock")));
    EXPECT_TRUE(m_items->GetInteractive(Item("Clock")));
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Clock")), "Closed");
    EXPECT_STREQ(m_items->GetInteractionTypeName(Item("Vase")), "Look");
    EXPECT_EQ(std::strlen(m_items->GetWantedAnimState(Item("Vase"))), 63u);

    // A buffer without the section: every row takes its defaults.
    m_items->SetVisible(Item("Vase"), false);
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    {
        KdSerializer serializer(8, 256, 0, 64);
        ASSERT_TRUE(serializer.BeginWrite(m_buffer.data(), uint32_t(m_buffer.size()), 1, 1024));
        // Another section keeps the buffer readable, so Load passes BeginRead and meets just the
        // missing "Item".
        serializer.BeginSection("Notepad", 0);
        ASSERT_TRUE(serializer.EndWrite());
    }
    Load(group);
    EXPECT_TRUE(m_items->GetVisible(Item("Vase")));
    EXPECT_TRUE(m_items->GetVisible(Item("Clock")));
}

TEST_F(CItemManagerTest, SixteenGroupsAreTheMostAndAnyCanBeUnloaded)
{
    for (int32_t index = 0; index < CItemManager::kMaxGroups; ++index)
        EXPECT_GE(m_items->CreateGroup(("Group" + std::to_string(index)).c_str()), 0);
    // Group0 to Group15 fill every place, so this one is refused for want of room.
    EXPECT_FALSE(m_items->LoadGroup("Group16"));
    EXPECT_TRUE(Logged(m_log, "CItemManager::LoadGroup: \"Group16\" is refused"));
    EXPECT_EQ(m_items->GetGroupCount(), CItemManager::kMaxGroups);

    m_items->UnloadGroup("Group3");
    EXPECT_EQ(m_items->GetGroupCount(), CItemManager::kMaxGroups - 1);
    // Later groups move down one place when a group is unloaded: Group4 goes from index 4 to 3. An
    // index kept from before an unload may therefore name another group.
    EXPECT_EQ(m_items->FindGroup("Group4"), 3);
    EXPECT_EQ(m_items->FindGroup("Group15"), 14);
    m_items->UnloadGroup("Group3");
    EXPECT_TRUE(Logged(m_log, "CItemManager::UnloadGroup: no group \"Group3\""));
    // There is a free place again by now, so the refusal comes from the empty name and not from
    // the limit.
    EXPECT_FALSE(m_items->LoadGroup(""));
}

// The tables of a group are the files of "Dictionary/Feature" whose own
// name holds the group's: a data root whose folders hold it changes nothing.
TEST_F(CItemManagerTest, AGroupLoadsTheFilesWhoseNameHoldsItsName)
{
    qorvtest::TempDir folder;
    // The root folder holds "ItemGame" too. If whole paths were compared, Character.txt and
    // ItemMenu.txt would be taken as tables as well.
    const std::string root = folder.File("ItemGame_Root");
    const std::string feature = "ItemGame_Root/Common/Dictionary/Feature/";
    folder.Write(feature + "Character.txt", "Name\tAttitude\r\nMia\tCalm\r\n");
    folder.Write(feature + "Menu_ItemGame.txt", ItemTable({{"Vase", "Hall", "Look", "1"}}));
    folder.Write(feature + "ItemGame_Hall.txt", ItemTable({{"Clock", "Hall", "Look", "1"}}));
    folder.Write(feature + "ItemMenu.txt", ItemTable({{"Lamp", "mnuIBack", "Look", "1"}}));
    auto* files = KdCreateSingleton<KdFileManagerZaviz>();
    files->Init(root.c_str());
    files->SetSearchLists("", "Common", "");

    ASSERT_TRUE(m_items->LoadGroup("ItemGame"));
    const int32_t group = m_items->FindGroup("ItemGame");
    // An ASSERT, because the two tables are indexed right after it.
    ASSERT_EQ(m_items->GetGroup(group)->tables.size(), 2u);
    // ItemGame_Hall comes first although Menu_ItemGame was written before it.
    EXPECT_STREQ(m_items->GetGroup(group)->tables[0]->dictionary->GetName(), "ItemGame_Hall");
    EXPECT_STREQ(m_items->GetGroup(group)->tables[1]->dictionary->GetName(), "Menu_ItemGame");
    EXPECT_FALSE(m_items->FindItem("Lamp", nullptr));
    m_items->ResetGroupState(group);
    EXPECT_TRUE(m_items->GetVisible(Item("Clock")));

    const uint32_t dictionaries = m_dictionaries->GetCount();
    m_items->UnloadGroup("ItemGame");
    // Unloading the group also removes the dictionaries of its two tables from the dictionary
    // manager. The count is compared with the one taken just before, so other dictionaries do not
    // matter.
    EXPECT_EQ(m_dictionaries->GetCount(), dictionaries - 2);
    EXPECT_FALSE(m_items->FindItem("Clock", nullptr));
    // The file manager and the data root are global and outlast the fixture, so they are put back
    // here for the tests that follow.
    KdDestroySingleton<KdFileManager>();
    qorv::os::setDataRoot("");
}

} // namespace
