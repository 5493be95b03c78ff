/*
 * Tests table packs from both ends: WritePack builds an engine database with one binary object per
 * table, saves it to memory and writes the bytes into the data root, and the tests open that file
 * through CTablePack or through the managers that read packs. The engine is started before each
 * test and stopped after it. Two counts, the engine's databases and the dictionary manager's
 * tables, show whether opening, closing and unloading leave anything behind.
 */
#include "app/managers/CTablePack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/objects/PBinaryObject.h"
#include "framework/core/KdDictionary.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/framework/core/BootArguments.h"

namespace {

using qorvtest::TableText;

// A started engine over a data root; packs are scene databases written by
// the engine, one binary object per table.
class CTablePackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Zaviz::initialise(), 0); }
    void TearDown() override { Zaviz::terminate(); }

    // "Dictionary/<folder>/<file>" holding the tables, each named "<name>.txt".
    void WritePack(const std::string& folder, const std::string& file,
                   const std::map<std::string, std::string>& tables)
    {
        // Starts at -1, so a 0 afterwards must have been written by createDatabase. The ASSERT
        // macros return from the function they stand in, so this helper has to be void, and a
        // failure ends the helper but not the test.
        Zaviz::PResult result = -1;
        uint32_t id = Zaviz::PDatabase::createDatabase(file.c_str(), nullptr, &result);
        ASSERT_EQ(result, 0);
        Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
        ASSERT_NE(database, nullptr);
        for (const auto& table : tables) {
            // The .txt belongs to the object's name alone: the pack gives the table as Fact and
            // knows no Fact.txt.
            Zaviz::PBinaryObject* object =
                database->createBinaryObject((table.first + ".txt").c_str(), &result);
            ASSERT_NE(object, nullptr) << table.first;
            // Without source bytes this sets up storage of the given size, which the memcpy then
            // fills. The cast is needed because getData returns a const pointer.
            ASSERT_EQ(object->setData(uint32_t(table.second.size()), nullptr, true), 0);
            std::memcpy(const_cast<uint8_t*>(object->getData()), table.second.data(), table.second.size());
        }
        Zaviz::PMemoryStream stream;
        ASSERT_EQ(database->save(&stream, true), 0);
        ASSERT_TRUE(stream.close());
        m_root.WriteFile(
            "Dictionary/" + folder + "/" + file,
            std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize()));
        database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(id);
    }

    qorvtest::DataRoot m_root;
};

TEST_F(CTablePackTest, APackGivesItsTablesByNameAndForgetsTheDatabase)
{
    WritePack(
        "Feature", "Tables.ZAVZ",
        {{"Fact", TableText({{"Id"}, {"FactA"}, {"FactB"}})}, {"Phone", TableText({{"Id"}, {"Home"}})}});
    // Taken after WritePack has destroyed its own database. Open loads another one to read the
    // tables, and must have dropped it by the time it returns.
    uint32_t databases = Zaviz::PDatabase::getDatabaseCount();
    CTablePack pack;
    ASSERT_TRUE(pack.Open("Feature", "Tables.ZAVZ"));
    EXPECT_EQ(Zaviz::PDatabase::getDatabaseCount(), databases) << "the tables are copies";
    ASSERT_NE(pack.Find("Fact"), nullptr);
    EXPECT_EQ(pack.Find("Fact")->GetRowCount(), 2);
    EXPECT_STREQ(pack.Find("Phone")->GetCell(0, 0), "Home");
    EXPECT_EQ(pack.Find("Fact.txt"), nullptr);
    EXPECT_EQ(pack.GetTables()->GetCount(), 2u);
    uint32_t loaded = KdDictionaryManager::GetInstance()->GetCount();
    pack.Close();
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_EQ(KdDictionaryManager::GetInstance()->GetCount(), loaded - 2);

    // A pack opened twice reads it again.
    ASSERT_TRUE(pack.Open("Feature", "Tables.ZAVZ"));
    // The second Open releases the tables of the first, so the count is loaded again and not
    // loaded + 2.
    ASSERT_TRUE(pack.Open("Feature", "Tables.ZAVZ"));
    EXPECT_EQ(KdDictionaryManager::GetInstance()->GetCount(), loaded);
}

TEST_F(CTablePackTest, MissingPacksAndUnsafeNamesOpenNothing)
{
    CTablePack pack;
    EXPECT_FALSE(pack.Open("Feature", "Nowhere.ZAVZ"));
    EXPECT_TRUE(qorvtest::Logged(m_root.Log(), "no pack \"Nowhere.ZAVZ\""));
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_EQ(pack.Find("Fact"), nullptr);
    EXPECT_FALSE(pack.Open("Feature", "../Feature.ZAVZ"));
    EXPECT_FALSE(pack.Open("Feature", ""));

    // A cut binary scene file is refused whole.
    WritePack("Feature", "Whole.ZAVZ", {{"Fact", TableText({{"Id"}, {"FactA"}})}});
    std::string bytes = qorvtest::TempDir::Read(m_root.Path() + "/Common/Dictionary/Feature/Whole.ZAVZ");
    ASSERT_GT(bytes.size(), 24u);
    // The first half of a good file: its beginning is intact and its end is missing. No table may
    // come out of it, not even one that could still be read.
    m_root.WriteFile("Dictionary/Feature/Cut.ZAVZ", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(pack.Open("Feature", "Cut.ZAVZ"));
    EXPECT_TRUE(qorvtest::Logged(m_root.Log(), "cannot be read"));
    EXPECT_EQ(pack.Find("Fact"), nullptr);
}

TEST_F(CTablePackTest, PackedAssetsFeedTheManagers)
{
    WritePack("Feature", "InfoManagerPack.ZAVZ",
              {{"Fact", TableText({{"Id", "Counted"}, {"FactA", "1"}, {"FactB", "0"}})},
               {"Phone", TableText({{"Id", "Number", "Busy"}, {"Home", "1", "1"}})}});
    WritePack("UI", "InfoManagerTranslationPack.ZAVZ",
              {{"TFact", TableText({{"Id", "Text"}, {"FactA", "A"}})}});
    WritePack("Feature", "MiniGamePack.ZAVZ",
              {{"MiniGame", TableText({{"Id", "Max"}, {"Lock", "10"}})},
               {"MiniGame_Note", TableText({{"Missed", "Note"}, {"0", "Top"}})}});
    WritePack("Dialog", "Pack.ZAVZ", {{"A", TableText({{"UID", "Text"}, {"A_1_01", "Hi."}})}});
    // Loose tables that the packs stand in for.
    m_root.WriteTable("Feature", "Fact", TableText({{"Id"}, {"Loose"}}));

    // Must stand before the LoadTables calls, since this argument sends them to the packs.
    BootArguments boot({"AssetPacked=1"});
    CInfoManager* info = KdCreateSingleton<CInfoManager>();
    info->LoadTables();
    EXPECT_EQ(info->GetRowCount(CInfoManager::kFact), 2);
    EXPECT_EQ(info->GetCount(CInfoManager::kFact, true), 1);
    EXPECT_TRUE(info->GetPhoneBusy("Home"));
    EXPECT_EQ(info->GetRowCount(CInfoManager::kObject), 0) << "a table the pack lacks has no rows";
    // Translation tables carry a T before the name, so TFact serves Fact. The pack has no such
    // table for people, which gives null.
    ASSERT_NE(info->GetTranslationTable(CInfoManager::kFact), nullptr);
    EXPECT_EQ(info->GetTranslationTable(CInfoManager::kPeople), nullptr);
    info->SetEnabled(CInfoManager::kFact, 0, true);
    EXPECT_TRUE(info->IsEnabled(CInfoManager::kFact, 0));

    CMiniGameManager* games = KdCreateSingleton<CMiniGameManager>();
    games->LoadTables();
    EXPECT_EQ(games->FindRow("Lock"), 0);
    // With a single row, any share missed ends at Top, either by its threshold or as the last row.
    EXPECT_STREQ(games->GetNote(0), "Top");

    CDialogManager* dialogs = KdCreateSingleton<CDialogManager>();
    dialogs->LoadTables(true);
    DialogLineRef line;
    ASSERT_TRUE(dialogs->FindFirstLine("A_1", line));
    EXPECT_STREQ(dialogs->GetLineText(line), "Hi.");

    // Unloading gives back every table of the packs.
    uint32_t loaded = KdDictionaryManager::GetInstance()->GetCount();
    // Fact, Phone, TFact, MiniGame, MiniGame_Note and A make six; the loose Fact would have been a
    // seventh.
    EXPECT_EQ(loaded, 6u);
    info->UnloadTables();
    games->UnloadTables();
    dialogs->UnloadTables();
    EXPECT_EQ(KdDictionaryManager::GetInstance()->GetCount(), 0u);
    KdDestroySingleton<CDialogManager>();
    KdDestroySingleton<CMiniGameManager>();
    KdDestroySingleton<CInfoManager>();
}

} // namespace
