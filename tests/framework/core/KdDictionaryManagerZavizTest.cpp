/*
 * Checks dictionaries made from binary objects in an engine database instead of from files. The
 * fixture starts the engine and creates one database, AddTable puts text into it as named objects,
 * and the tests load a single object or the whole database and look up values. The dictionary
 * managers are locals of the tests, so they are gone before TearDown destroys the database and
 * stops the engine.
 */
#include "framework/core/KdDictionaryManagerZaviz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PBinaryObject.h"
#include "framework/core/KdDictionary.h"

namespace {

// A started engine with one database of text tables kept as binary objects.
class KdDictionaryManagerZavizTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Zaviz::initialise(), 0);
        // Starting from -1 means that a call which never sets the result cannot pass the check for
        // 0.
        Zaviz::PResult result = -1;
        m_id = Zaviz::PDatabase::createDatabase("DictionaryPackage", nullptr, &result);
        ASSERT_EQ(result, 0);
        m_database = Zaviz::PDatabase::lookupDatabase(m_id);
        ASSERT_NE(m_database, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the database may be missing
        // here. The hold is released through the pointer before the database is destroyed by its
        // id.
        if (m_database) {
            m_database->setApplicationHold(false);
            Zaviz::PDatabase::destroyDatabase(m_id);
        }
        Zaviz::terminate();
    }
    // Returns null when the object could not be created, which the callers assert against.
    Zaviz::PBinaryObject* AddTable(const char* name, const std::string& text)
    {
        Zaviz::PResult result = -1;
        Zaviz::PBinaryObject* object = m_database->createBinaryObject(name, &result);
        EXPECT_EQ(result, 0) << name;
        if (!object)
            return nullptr;
        // With a null source the call sets up storage of the given size, and the text is copied in
        // afterwards. getData returns a const pointer, hence the cast. No terminating zero is
        // added.
        EXPECT_EQ(object->setData(static_cast<uint32_t>(text.size()), nullptr, true), 0);
        std::memcpy(const_cast<uint8_t*>(object->getData()), text.data(), text.size());
        return object;
    }

    uint32_t m_id = 0;
    Zaviz::PDatabase* m_database = nullptr;
};

} // namespace

TEST_F(KdDictionaryManagerZavizTest, AnObjectGivesADictionaryOfItsOwnBytes)
{
    // The last line has no line break and the object no final zero, so "Back" must be cut off by
    // the object's size.
    const std::string text = "Key\tText\r\nTitle\tThe title\r\nBack\tBack";
    Zaviz::PBinaryObject* object = AddTable("Menu.txt", text);
    ASSERT_NE(object, nullptr);

    KdDictionaryManagerZaviz dictionaries;
    KdDictionary* menu = dictionaries.LoadFromObject(object);
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->GetName(), "Menu");
    EXPECT_EQ(dictionaries.Find("Menu"), menu);
    const char* value = nullptr;
    EXPECT_TRUE(dictionaries.LookupString("Menu", "Back", value));
    EXPECT_STREQ(value, "Back");
    EXPECT_TRUE(dictionaries.LookupString("Menu", "Title", value));
    EXPECT_STREQ(value, "The title");
    // The object's bytes are left as they were: the table parsed a copy.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->getData()), object->getSize()), text);
    // A null object gives no dictionary and adds nothing, so the count stays at 1.
    EXPECT_EQ(dictionaries.LoadFromObject(nullptr), nullptr);
    EXPECT_EQ(dictionaries.GetCount(), 1u);
}

TEST_F(KdDictionaryManagerZavizTest, ADatabaseGivesOneDictionaryPerObject)
{
    // One name has an extension and one does not; "Menu.txt" is looked up as "Menu", "Credits" as
    // it is.
    ASSERT_NE(AddTable("Menu.txt", "Key\tText\r\nTitle\tMenu title\r\n"), nullptr);
    ASSERT_NE(AddTable("Credits", "Key\tText\r\nTitle\tCredits title\r\n"), nullptr);

    KdDictionaryManagerZaviz dictionaries;
    KdDictionaryManager::DictionaryList* list = dictionaries.LoadDatabase(m_id);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(dictionaries.GetCount(), 2u);
    const char* value = nullptr;
    EXPECT_TRUE(dictionaries.LookupString("Menu", "Title", value));
    EXPECT_STREQ(value, "Menu title");
    EXPECT_TRUE(dictionaries.LookupString("Credits", "Title", value));
    EXPECT_STREQ(value, "Credits title");
    dictionaries.UnloadFolder(list);
    EXPECT_EQ(dictionaries.GetCount(), 0u);

    // A database that is not there gives an empty list.
    KdDictionaryManager::DictionaryList* none = dictionaries.LoadDatabase(m_id + 1000);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCount(), 0u);
    dictionaries.UnloadFolder(none);
}
