/*
 * Checks loading tables of tab-separated keys and texts by folder and name, by path, as a whole
 * folder or from memory, and looking values up by dictionary name and key. The fixture writes the
 * tables under a temporary root, starts a file manager that searches "Common" below it, and then
 * creates the dictionary manager, which finds its files through the first. Teardown runs in the
 * reverse order.
 */
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "platform/os/FileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KdDictionaryManagerTest : public ::testing::Test {
protected:
    KdDictionaryManagerTest()
    {
        m_root.Write("Common/Dictionary/UI/Menu.txt", "Key\tText\r\nTitle\tMain menu\r\nCount\t12\r\n");
        // "Standard" is not in the search lists, so a title of "Shadowed" would mean that the
        // wrong folder was read.
        m_root.Write("Standard/Dictionary/UI/Menu.txt", "Key\tText\r\nTitle\tShadowed\r\n");
        m_root.Write("Common/Dictionary/Items/Tools.txt", "Key\tText\r\nLamp\tUV lamp\r\n");
        // This table ends without a line break, so its last text has to end where the data ends.
        m_root.Write("Common/Dictionary/Items/Clues.txt", "Key\tText\r\nGlove\tA glove");
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        m_files->SetSearchLists("", "Common", "");
        m_dictionaries = KdCreateSingleton<KdDictionaryManager>();
    }
    ~KdDictionaryManagerTest() override
    {
        // m_root is destroyed after this body, so the folder is still there while the managers
        // shut down. The data root is cleared so that it does not go on naming a temporary folder.
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }

    qorvtest::TempDir m_root;
    KdFileManagerZaviz* m_files;
    KdDictionaryManager* m_dictionaries;
};

} // namespace

TEST_F(KdDictionaryManagerTest, LoadsByFolderAndNameAndLooksUpKeys)
{
    KdDictionary* menu = m_dictionaries->Load("UI", "Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsLoaded());
    EXPECT_STREQ(menu->GetName(), "Menu");
    EXPECT_EQ(m_dictionaries->Find("Menu"), menu);

    const char* text = nullptr;
    EXPECT_TRUE(m_dictionaries->LookupString("Menu", "Title", text));
    EXPECT_STREQ(text, "Main menu");
    int32_t count = 0;
    EXPECT_TRUE(m_dictionaries->LookupInt("Menu", "Count", count));
    EXPECT_EQ(count, 12);
    // Rows are counted from 0 below the heading line: Title is row 0 and Count is row 1.
    EXPECT_EQ(m_dictionaries->FindRow("Menu", "Count", 0), 1);

    // The same name twice gives two dictionaries; lookups find the first.
    KdDictionary* second = m_dictionaries->Load("UI", "Menu");
    EXPECT_NE(second, menu);
    EXPECT_EQ(m_dictionaries->GetCount(), 2u);
    EXPECT_EQ(m_dictionaries->Find("Menu"), menu);
    // Removing the first of two dictionaries with the same name uncovers the second.
    m_dictionaries->Unload(menu);
    EXPECT_EQ(m_dictionaries->Find("Menu"), second);
    m_dictionaries->UnloadByName("Menu");
    EXPECT_EQ(m_dictionaries->GetCount(), 0u);
    // Null and a name no longer loaded are both accepted and do nothing.
    m_dictionaries->Unload(nullptr);
    m_dictionaries->UnloadByName("Menu");
}

TEST_F(KdDictionaryManagerTest, MissingFilesAndDictionariesAnswerTheKey)
{
    KdDictionary* missing = m_dictionaries->Load("UI", "Nowhere");
    ASSERT_NE(missing, nullptr) << "a missing file still gives a dictionary";
    EXPECT_FALSE(missing->IsLoaded());
    EXPECT_EQ(missing->GetRowCount(), 0);

    const char* key = "Title";
    const char* text = nullptr;
    EXPECT_FALSE(m_dictionaries->LookupString("Nowhere", key, text));
    // This compares pointers, not text: on a miss the caller gets back the very key it passed, so
    // the result lasts no longer than that key.
    EXPECT_EQ(text, key);
    EXPECT_FALSE(m_dictionaries->LookupString("NotLoaded", key, text));
    EXPECT_EQ(text, key);
    int32_t number = 5;
    EXPECT_FALSE(m_dictionaries->LookupInt("NotLoaded", key, number));
    double value = 2.0;
    EXPECT_FALSE(m_dictionaries->LookupFloat("NotLoaded", key, value));
    // Numeric lookups differ from text ones here: a miss leaves the output unchanged.
    EXPECT_EQ(number, 5);
    EXPECT_DOUBLE_EQ(value, 2.0);
    EXPECT_EQ(m_dictionaries->FindRow("NotLoaded", key, 0), -1);
}

TEST_F(KdDictionaryManagerTest, LoadsAFolderInListingOrder)
{
    KdDictionaryManager::DictionaryList* list = m_dictionaries->LoadFolder("Items");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (KdDictionary* dictionary : *list)
        names.push_back(dictionary->GetName());
    // Clues comes before Tools although it was written later, so the order is that of the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Clues", "Tools"}));
    const char* text = nullptr;
    EXPECT_TRUE(m_dictionaries->LookupString("Clues", "Glove", text));
    EXPECT_STREQ(text, "A glove");
    // The list goes back to the manager, which unloads the dictionaries in it; it is not used
    // afterwards.
    m_dictionaries->UnloadFolder(list);
    EXPECT_EQ(m_dictionaries->GetCount(), 0u);
}

TEST_F(KdDictionaryManagerTest, LoadsFromAPathAndFromMemory)
{
    KdDictionary* tools = m_dictionaries->LoadFile(m_root.File("Common/Dictionary/Items/Tools.txt").c_str());
    // The name is the file name without folder and extension.
    EXPECT_STREQ(tools->GetName(), "Tools");
    EXPECT_TRUE(tools->IsLoaded());

    char table[] = "Key\tText\r\nHello\tBonjour\r\n";
    // The size leaves out the terminating zero of the array, so parsing has to stop at the given
    // length. The dictionary is handed to the manager, and the test does not delete it.
    KdDictionary* memory = m_dictionaries->Add(new KdDictionary(table, sizeof(table) - 1, "Greetings.txt"));
    EXPECT_STREQ(memory->GetName(), "Greetings");
    const char* text = nullptr;
    EXPECT_TRUE(m_dictionaries->LookupString("Greetings", "Hello", text));
    EXPECT_STREQ(text, "Bonjour");
}
