// The episode's item part: the group "ItemGame" comes and goes with the
// game area, a new game resets it, and its section is written (empty
// without the group, so that the episode file keeps its layout) and read
// back; the other parts are written empty.
#include "game/scene/items/CItemEpisodeServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdSerializer.h"
#include "platform/os/FileSystem.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/TempDir.h"

namespace {

using itemtest::ItemTable;

class CItemEpisodeServicesTest : public itemtest::ItemFixture {
protected:
    CItemEpisodeServicesTest()
    {
        m_folder.Write("root/Common/Dictionary/Feature/ItemGame.txt",
                       ItemTable({{"Clock", "Hall", "Mechanism", "1", "1", "Closed"},
                                  {"Cog", "mgiClock", "Take", "1", "1", "Idle"}}));
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_folder.File("root").c_str());
        m_files->SetSearchLists("", "Common", "");
    }
    ~CItemEpisodeServicesTest() override
    {
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }

    // Writes the three parts into the buffer; false when refused.
    bool SaveParts()
    {
        std::fill(m_buffer.begin(), m_buffer.end(), 0);
        KdSerializer serializer(8, 256, 0, 64);
        if (!serializer.BeginWrite(m_buffer.data(), uint32_t(m_buffer.size()), 3, 1024))
            return false;
        bool saved = true;
        for (CEpisodeServices::Part part :
             {CEpisodeServices::kItems, CEpisodeServices::kNotepad, CEpisodeServices::kInfoMonitor})
            saved = m_services.SavePart(part, serializer) && saved;
        return serializer.EndWrite() && saved;
    }
    // The sections' names and object counts, "Item 1" each.
    std::vector<std::string> Sections()
    {
        KdSerializer serializer(8, 256, 0, 64);
        std::vector<std::string> sections;
        const int32_t count = serializer.BeginRead(m_buffer.data(), uint32_t(m_buffer.size()));
        for (int32_t index = 0; index < count; ++index) {
            KdSerializerSection* section = serializer.GetSection(uint32_t(index));
            sections.push_back(std::string(section->GetName()) + " " +
                               std::to_string(section->GetObjectCount()));
        }
        return sections;
    }

    qorvtest::TempDir m_folder;
    KdFileManagerZaviz* m_files = nullptr;
    CItemEpisodeServices m_services;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(8192);
};

TEST_F(CItemEpisodeServicesTest, TheGameGroupFollowsTheGameAreaAndItsSave)
{
    // Before the game area's load: no group, empty sections.
    ASSERT_TRUE(SaveParts());
    EXPECT_EQ(Sections(), (std::vector<std::string>{"Item 0", "Notepad 0", "InfoMonitor 0"}));

    m_services.OnGameAreaLoad();
    ASSERT_GE(m_items->FindGroup("ItemGame"), 0);
    m_services.ResetPart(CEpisodeServices::kItems);
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Clock")), "Closed");
    m_items->SetWantedAnimState(Item("Clock"), "Open");
    ASSERT_TRUE(SaveParts());
    EXPECT_EQ(Sections(), (std::vector<std::string>{"Item 1", "Notepad 0", "InfoMonitor 0"}));

    m_services.ResetPart(CEpisodeServices::kItems);
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Clock")), "Closed");
    KdSerializer serializer(8, 256, 0, 64);
    ASSERT_GE(serializer.BeginRead(m_buffer.data(), uint32_t(m_buffer.size())), 0);
    m_services.LoadPart(CEpisodeServices::kItems, serializer);
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Clock")), "Open");

    m_services.OnGameAreaUnload();
    EXPECT_EQ(m_items->FindGroup("ItemGame"), -1);
    EXPECT_FALSE(m_items->FindItem("Clock", nullptr));
    EXPECT_STREQ(m_services.GetCurrentWorldId(), "");
}

} // namespace
