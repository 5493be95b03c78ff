// User attributes: values and their types, lists in scene files and clones,
// and the semantic registry.
#include "engine/core/attributes/PUserAttributeList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "../file/SceneFileFixtures.h"
#include "../links/LinkFixtures.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/file/PParser.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PUserAttributeTest : public LinkTest {
protected:
    void TearDown() override
    {
        // The base class is torn down before the semantics are released, because attributes refer
        // to semantics by pointer and should not outlive them.
        LinkTest::TearDown();
        PUserAttributeSemantic::releaseAll();
    }

    // The cast is unchecked and relies on makeObject creating an object of the class whose
    // descriptor is passed.
    PUserAttributeList* makeList(PDatabase* database, const char* name)
    {
        return static_cast<PUserAttributeList*>(
            makeObject(database, PUserAttributeList::classDescriptor(), name));
    }

    // One attribute of every type, the texts at the static/dynamic border.
    PDatabase* makeScene(const char* name)
    {
        PDatabase* database = makeDatabase(name);
        PUserAttributeList* list = makeList(database, "attributes");
        // Records 0 to 6 are given values below. Record 7 is left untouched on purpose, so that an
        // attribute of unknown type also goes through saving, loading and cloning.
        EXPECT_EQ(list->resize(8), 0);
        const float vector[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        // Multiples of 0.5 are exact in a float, so the tests can compare them with plain
        // equality; the last element is 15 * 0.5 = 7.5.
        float matrix[16];
        for (int i = 0; i < 16; ++i)
            matrix[i] = float(i) * 0.5f;
        list->getAttribute(0)->setBool(true);
        list->getAttribute(1)->setInt(-42);
        list->getAttribute(2)->setFloat(2.5f);
        // A text of 63 characters is the longest that stays static, and one of 64 is the shortest
        // that becomes dynamic.
        EXPECT_EQ(list->getAttribute(3)->setString(std::string(63, 's').c_str()), 0);
        EXPECT_EQ(list->getAttribute(4)->setString(std::string(64, 'd').c_str()), 0);
        list->getAttribute(5)->setVector(vector);
        EXPECT_EQ(list->getAttribute(6)->setMatrix(matrix), 0);
        list->getAttribute(1)->setSemantic(PUserAttributeSemantic::findOrCreate("COLLADANodeName"));
        return database;
    }

    // Depends on the name "attributes" that makeScene gives its list. Loaded and cloned databases
    // can be searched the same way as long as the name is kept.
    static PUserAttributeList* listOf(PDatabase* database)
    {
        return PUserAttributeList::asUserAttributeList(database->findObject("attributes"));
    }

    static std::string text(const PUserAttribute* attribute)
    {
        const char* value = nullptr;
        return attribute->getStringValue(&value) == 0 ? value : "<none>";
    }
};

} // namespace

TEST_F(PUserAttributeTest, TextsChooseTheirTypeAndValuesTheirs)
{
    PUserAttribute attribute;
    EXPECT_EQ(attribute.getType(), PUserAttribute::kUnknown);
    struct Case {
        size_t length;
        int32_t type;
    };
    // One attribute is reused for all lengths, so the order matters: it goes from static to
    // dynamic, on to longer dynamic texts, and back to static with 5 characters. Each step must
    // replace the previous text completely.
    for (const Case& c : {Case{0, 4}, Case{63, 4}, Case{64, 5}, Case{300, 5}, Case{2000, 5}, Case{5, 4}}) {
        const std::string value(c.length, 'x');
        EXPECT_EQ(attribute.setString(value.c_str()), 0);
        EXPECT_EQ(attribute.getType(), c.type) << c.length;
        EXPECT_EQ(text(&attribute), value) << c.length;
    }
    attribute.setInt(3);
    EXPECT_EQ(attribute.getType(), PUserAttribute::kInt);
    const char* none = nullptr;
    // After setInt the earlier text can no longer be read: the call returns an error code and
    // doesn't hand out the old string.
    EXPECT_EQ(attribute.getStringValue(&none), 7);
    EXPECT_EQ(attribute.setString(nullptr), 1);
    EXPECT_EQ(attribute.setMatrix(nullptr), 1);
    EXPECT_EQ(lookupValueByName(PUserAttribute::typeTable(), "colour"), 8);
    EXPECT_EQ(lookupValueByName(PUserAttribute::typeTable(), "dynamic"), 5);
}

TEST_F(PUserAttributeTest, ListsSurviveSavingLoadingAndCloning)
{
    PDatabase* source = makeScene("source");
    const std::string bytes = saveToBytes(source);
    ASSERT_FALSE(bytes.empty());
    PDatabase* loaded = makeDatabase("loaded");
    ASSERT_EQ(loadFromBytes(loaded, bytes), 0);
    // Saving the loaded database again must give identical bytes. This also covers stored details
    // that the field checks below don't look at.
    EXPECT_EQ(saveToBytes(loaded), bytes);

    // Starting from -1 means that the 0 expected below can only have been written by clone.
    PResult result = -1;
    PUserAttributeList* cloned =
        PUserAttributeList::asUserAttributeList(listOf(source)->clone(makeDatabase("cloned"), &result));
    ASSERT_EQ(result, 0);
    ASSERT_NE(cloned, nullptr);

    for (PUserAttributeList* list : {listOf(loaded), cloned}) {
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 8u);
        EXPECT_TRUE(list->getAttribute(0)->getBool());
        EXPECT_EQ(list->getAttribute(1)->getInt(), -42);
        EXPECT_STREQ(list->getAttribute(1)->getSemantic()->getName(), "COLLADANodeName");
        // find doesn't create anything, so the semantic must already be registered. The list then
        // has to lead from it back to the very attribute that carries it.
        EXPECT_EQ(list->findAttribute(PUserAttributeSemantic::find("COLLADANodeName")),
                  list->getAttribute(1));
        EXPECT_EQ(list->getAttribute(2)->getFloat(), 2.5f);
        EXPECT_EQ(list->getAttribute(3)->getType(), PUserAttribute::kStatic);
        EXPECT_EQ(text(list->getAttribute(3)), std::string(63, 's'));
        EXPECT_EQ(list->getAttribute(4)->getType(), PUserAttribute::kDynamic);
        EXPECT_EQ(text(list->getAttribute(4)), std::string(64, 'd'));
        EXPECT_EQ(list->getAttribute(5)->getVector()[3], 4.0f);
        EXPECT_EQ(list->getAttribute(6)->getType(), PUserAttribute::kMatrix);
        EXPECT_EQ(list->getAttribute(6)->getMatrix()[15], 7.5f);
        EXPECT_EQ(list->getAttribute(7)->getType(), PUserAttribute::kUnknown);
    }
    const char* original = nullptr;
    const char* copy = nullptr;
    listOf(source)->getAttribute(4)->getStringValue(&original);
    cloned->getAttribute(4)->getStringValue(&copy);
    EXPECT_NE(original, copy) << "the clone owns its own text";
}

TEST_F(PUserAttributeTest, DamagedRecordsFailTheLoad)
{
    const std::string good = saveToBytes(makeScene("damaged"));
    struct Case {
        const char* label;
        // These are strings and not plain character pointers because the first case contains zero
        // bytes. It passes the length 9 explicitly, four bytes in front and five letters, since a
        // constructor without a length would stop at the first zero.
        std::string from;
        std::string to;
    };
    // Renaming in the type table makes the attribute unknown to the reader;
    // renaming a value changes what the record says.
    const Case cases[] = {
        {"unknown type word", std::string("\0\0\0\5float", 9), std::string("\0\0\0\5colou", 9)},
        {"no count", "count", "cOunt"},
        {"no ivalue", "ivalue", "ivalu3"},
        {"no svalue", "svalue", "svalu3"},
        {"no row3", "row3", "rowX"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // Only the first match is altered. The assertion keeps a case from passing or failing for
        // the wrong reason if the saved form no longer contains the searched text.
        const size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.label;
        // Every replacement is as long as the text it replaces, so the rest of the data stays at
        // its position and the load fails because of the changed word, not because of shifted
        // bytes.
        bytes.replace(at, c.to.size(), c.to);
        EXPECT_EQ(loadFromBytes(makeDatabase(c.label), bytes), 6) << c.label;
    }
}

TEST_F(PUserAttributeTest, ResizeKeepsTheFirstRecordsAndFreesTheRest)
{
    PUserAttributeList* list = makeList(makeDatabase("resize"), "list");
    ASSERT_EQ(list->resize(3), 0);
    // Lengths of 100 to 102 are above the static limit, so each record holds a dynamic text that
    // resizing has to keep or give up. The letters a, b and c tell the records apart.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(list->getAttribute(i)->setString(std::string(100 + i, char('a' + i)).c_str()), 0);
    ASSERT_EQ(list->resize(1), 0);
    EXPECT_EQ(list->getCount(), 1u);
    EXPECT_EQ(text(list->getAttribute(0)), std::string(100, 'a'));
    // An index at or past the count returns null, so callers can detect the end without reading
    // beyond the array.
    EXPECT_EQ(list->getAttribute(1), nullptr);
    ASSERT_EQ(list->resize(2), 0);
    // Growing again gives a fresh record of unknown type; the text of b characters that stood at
    // this index before the list shrank must not reappear.
    EXPECT_EQ(list->getAttribute(1)->getType(), PUserAttribute::kUnknown);
    ASSERT_EQ(list->resize(0), 0);
    EXPECT_EQ(list->getAttribute(0), nullptr);
}

TEST_F(PUserAttributeTest, SemanticsAreFoundOnceByName)
{
    ASSERT_EQ(PUserAttributeSemantic::registerBuiltinSemantics(), 0);
    PUserAttributeSemantic* builtin = PUserAttributeSemantic::find("TextTexturePointer");
    EXPECT_EQ(builtin, PUserAttributeSemantic::textTexturePointer());
    // The built-in semantic isn't owned by the registry, in contrast to one made by findOrCreate.
    // This difference decides which of them survive releaseAll at the end of the test.
    EXPECT_FALSE(builtin->isOwned());

    PUserAttributeSemantic second("TextTexturePointer");
    // Registering a second object under a name in use is refused, and the first one stays in
    // place. Pointers already held by attributes therefore keep matching what find returns.
    EXPECT_EQ(second.registerSemantic(), 18);
    EXPECT_EQ(PUserAttributeSemantic::find("TextTexturePointer"), builtin);
    PUserAttributeSemantic unnamed(nullptr);
    EXPECT_EQ(unnamed.registerSemantic(), 17);

    PUserAttributeSemantic* made = PUserAttributeSemantic::findOrCreate("Template");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isOwned());
    EXPECT_EQ(PUserAttributeSemantic::findOrCreate("Template"), made);
    EXPECT_EQ(PUserAttributeSemantic::find("template"), nullptr) << "names compare exactly";
    EXPECT_EQ(PUserAttributeSemantic::find(nullptr), nullptr);
    EXPECT_EQ(PUserAttributeSemantic::findOrCreate(nullptr), nullptr);
    EXPECT_EQ(PUserAttributeSemantic::findOrCreate("TextTexturePointer"), builtin);

    PUserAttributeSemantic::releaseAll();
    // The pointer made must not be used after releaseAll, so the check goes by name. "Template" is
    // gone, while the built-in semantic is still found at the same address.
    EXPECT_EQ(PUserAttributeSemantic::find("Template"), nullptr);
    EXPECT_EQ(PUserAttributeSemantic::find("TextTexturePointer"), builtin);
}

TEST_F(PUserAttributeTest, TwoLoadingThreadsMakeOneSemanticPerName)
{
    constexpr int kNames = 50;
    // Each thread writes to its own row, so the array needs no lock. The registry is what the two
    // threads share.
    PUserAttributeSemantic* seen[2][kNames] = {};
    auto work = [&seen](int thread) {
        // Both threads go through the same names in the same order, which makes it likely that
        // they ask for a missing name at about the same time.
        for (int i = 0; i < kNames; ++i)
            seen[thread][i] = PUserAttributeSemantic::findOrCreate(("shared" + std::to_string(i)).c_str());
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    // Both joins have to come before the comparison: they guarantee that the writes of the threads
    // are visible here. The assertions also stay on the main thread this way.
    first.join();
    second.join();
    for (int i = 0; i < kNames; ++i) {
        // Null is ruled out first, because two failed calls would otherwise compare as equal and
        // pass.
        ASSERT_NE(seen[0][i], nullptr);
        EXPECT_EQ(seen[0][i], seen[1][i]) << i;
    }
}
