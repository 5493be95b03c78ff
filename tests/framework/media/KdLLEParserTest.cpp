// Level-design templates: walks filter by kind in user-data order and may
// nest, attributes are found by name ignoring case, typed getters answer
// only for their type, and damaged template scenes read without a fault.
#include "framework/media/KdLLEParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "framework/media/KdResource.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;

// Reads one saved template scene from memory. It must answer 0 for whole, cut and damaged bytes
// alike, as the last test expects.
int KdLLEParserFuzzOne(const uint8_t* data, size_t size);

namespace {

// One attribute for AddList to write. The type decides which field is used: strings take the text,
// the other types take the number.
struct Value {
    const char* name;
    int32_t type;
    const char* text = nullptr;
    float number = 0.0f;
};

Value Text(const char* name, const char* text)
{
    // kStatic has no case of its own in AddList and so reaches the default branch, which stores a
    // string.
    return Value{name, PUserAttribute::kStatic, text};
}

Value Number(const char* name, int32_t type, float number)
{
    return Value{name, type, nullptr, number};
}

// Creates a list in the database and fills it in the order of the values, so an attribute's index
// is its place in the initialiser; the tests depend on this when they ask for attribute 4. With a
// root the list also becomes the next user-data entry there, so the order of the calls is the
// order of the walks. Answers null if the list could not be created.
PUserAttributeList* AddList(PDatabase* database, PNode* root, const char* name,
                            const std::vector<Value>& values)
{
    PUserAttributeList* list = createAndAddObject<PUserAttributeList>(database, name);
    EXPECT_NE(list, nullptr);
    if (!list)
        return nullptr;
    // The attributes have to exist before the loop can ask for them by index.
    EXPECT_EQ(list->resize(uint32_t(values.size())), P_OK);
    for (uint32_t i = 0; i < values.size(); ++i) {
        PUserAttribute* attribute = list->getAttribute(i);
        // The name of an attribute lives in its semantic, which is looked up first and created
        // only if it is new; lists using the same name share it.
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(values[i].name));
        switch (values[i].type) {
        case PUserAttribute::kBool:
            attribute->setBool(values[i].number != 0.0f);
            break;
        case PUserAttribute::kInt:
            attribute->setInt(int32_t(values[i].number));
            break;
        case PUserAttribute::kFloat:
            attribute->setFloat(values[i].number);
            break;
        case PUserAttribute::kVector: {
            // Only the first component comes from the value; the last is 4 for each vector, which
            // the getter test checks.
            const float vector[4] = {values[i].number, 2.0f, 3.0f, 4.0f};
            attribute->setVector(vector);
            break;
        }
        default:
            EXPECT_EQ(attribute->setString(values[i].text), P_OK);
        }
    }
    if (root) {
        EXPECT_EQ(root->addUserData(list, nullptr), P_OK);
    }
    return list;
}

// A scene root with, in user-data order: a "TextNode" template, a list
// without a template, a "Text" template with every type of parameter, a
// camera that is no list, a "Camera" template naming a missing object, and
// a "TextNode" template naming the camera.
void FillTemplates(PDatabase* database)
{
    PRootNode* root = createAndAddObject<PRootNode>(database, "root");
    ASSERT_NE(root, nullptr);
    // The camera is a child of the root and later one of its user-data entries too. It bears no
    // template itself; two tests use that.
    PNode* camera = createChild<PNode>(root, "camera");
    ASSERT_NE(camera, nullptr);
    AddList(database, root, "title", {Text("Template", "TextNode"), Text("ObjectName", "root")});
    AddList(database, root, "plain", {Text("Colour", "red")});
    // The indices matter to the getter test: Template, ObjectName and TemplateClass are 0 to 2,
    // Count is 4, COLLADANodeName is 8 and Last is 9.
    AddList(database, root, "text",
            {Text("Template", "Text"), Text("ObjectName", "root"), Text("TemplateClass", "Label"),
             Number("Visible", PUserAttribute::kBool, 1), Number("Count", PUserAttribute::kInt, 7),
             Number("Size", PUserAttribute::kFloat, 0.5f), Number("Offset", PUserAttribute::kVector, 1),
             Text("Caption", "A caption longer than sixty-three characters, kept outside the value itself"),
             Text("COLLADANodeName", "Text01"), Text("Last", "x")});
    // An entry that is not an attribute list stands in the middle of the templates, so a walk has
    // to step over it and still reach the ones behind it.
    EXPECT_EQ(root->addUserData(camera, nullptr), P_OK);
    // No object is called "nowhere", so the template itself is visited but its object is null.
    AddList(database, root, "lost", {Text("Template", "Camera"), Text("ObjectName", "nowhere")});
    AddList(database, root, "cameraText", {Text("Template", "TextNode"), Text("ObjectName", "camera")});
}

// Swallows the engine's messages while the damage test loads thousands of broken scenes.
class QuietEngine : public PPrintfCallback {
public:
    void print(const char*) override {}
};

// Gives each test a started engine, an empty database wrapped in a resource, and a parser. Tests
// fill the database themselves, mostly through FillTemplates.
class KdLLEParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PRenderEngine::addHooks();
        // The engine is shared by the whole process and may already be running, in which case it
        // is used as it stands.
        if (!isInitialised()) {
            ASSERT_EQ(Zaviz::initialise(), P_OK);
        }
        // Starting from an error makes the check below fail unless createDatabase really reports
        // success.
        PResult result = P_SYSTEM_ERROR;
        m_id = PDatabase::createDatabase("Templates", nullptr, &result);
        ASSERT_EQ(result, P_OK);
        m_database = PDatabase::lookupDatabase(m_id);
        m_database->setLoaded();
        m_resource.SetDatabase(m_database);
        m_parser = new KdLLEParser();
    }
    void TearDown() override
    {
        // The damage test sets the pointer to null after its own delete, so deleting here does no
        // harm in that case.
        delete m_parser;
        // TearDown also runs after SetUp stopped at a failed assertion, and then there may be no
        // database yet.
        if (m_database) {
            // The application's hold is given up before the database is destroyed.
            m_database->setApplicationHold(false);
            PDatabase::destroyDatabase(m_id);
        }
        PDatabase::releaseAllApplicationHolds();
        // Each call destroys at most one database, and destroying one may leave another without
        // references; the loop goes on until none is left, before the engine ends.
        while (PDatabase::destroyOneUnreferenced()) {
        }
        Zaviz::terminate();
    }

    // Runs one whole walk and gives the names of the lists in the order visited. It also checks
    // the end state for each filter: no current list, and a further Next() still answers false.
    std::vector<std::string> Walk(const char* filter, bool exact)
    {
        std::vector<std::string> visited;
        // Begin starts afresh, so the same parser can serve one case after another.
        m_parser->Begin(&m_resource, filter, exact);
        while (m_parser->Next())
            visited.push_back(m_parser->GetCurrent()->getName());
        EXPECT_EQ(m_parser->GetCurrent(), nullptr);
        EXPECT_FALSE(m_parser->Next()) << "the end stays the end";
        return visited;
    }

    // Fixed creation details, so that the bytes do not change from run to
    // run.
    std::string Save()
    {
        m_database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
        PMemoryStream stream;
        EXPECT_EQ(m_database->save(&stream, true), P_OK);
        stream.close();
        // The size is passed along because the saved bytes may contain zeros, which would
        // otherwise end the string early.
        return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
    }

    uint32_t m_id = 0;
    PDatabase* m_database = nullptr;
    KdResource m_resource;
    KdLLEParser* m_parser = nullptr;
};

} // namespace

TEST_F(KdLLEParserTest, WalksFilterTheKindsInUserDataOrder)
{
    FillTemplates(m_database);
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        const char* filter;
        bool exact;
        Names expected;
    };
    // Without the exact flag a filter matches a part of the kind, so "Text" also takes the
    // "TextNode" lists. "plain" and the camera appear in no case, not even without a filter.
    const Case cases[] = {
        {"no filter: every template", nullptr, false, Names{"title", "text", "lost", "cameraText"}},
        {"a part of the kind", "Text", false, Names{"title", "text", "cameraText"}},
        {"the exact kind", "Text", true, Names{"text"}},
        {"the exact longer kind", "TextNode", true, Names{"title", "cameraText"}},
        {"a kind nobody has", "Light", false, Names{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Walk(c.filter, c.exact), c.expected) << c.label;

    KdResource empty;
    m_parser->Begin(&empty, nullptr, false);
    // The walk is simply empty: Begin accepts such a resource, and the first Next() answers false.
    EXPECT_FALSE(m_parser->Next()) << "a resource without a database";
}

TEST_F(KdLLEParserTest, ObjectsAreFoundByTheirNameAndMissingOnesAnswerNull)
{
    FillTemplates(m_database);
    m_parser->Begin(&m_resource, "Camera", true);
    ASSERT_TRUE(m_parser->Next());
    // A missing object does not hide its template: Next() has already answered true for it.
    EXPECT_EQ(m_parser->GetObject(), nullptr) << "\"nowhere\" names no object";
    m_parser->Begin(&m_resource, "TextNode", true);
    ASSERT_TRUE(m_parser->Next());
    EXPECT_EQ(m_parser->GetObject(), m_database->findObject("root"));
    ASSERT_TRUE(m_parser->Next());
    EXPECT_EQ(m_parser->GetObject(), m_database->findObject("camera"));
    // FindTemplate searches the user data of the one object it is given and compares whole kinds,
    // unlike a walk without the exact flag.
    EXPECT_EQ(KdLLEParser::FindTemplate(m_database->findObject("root"), "Camera"),
              m_database->findObject("lost"));
    EXPECT_EQ(KdLLEParser::FindTemplate(m_database->findObject("root"), "Came"), nullptr)
        << "equal kinds only";
    // The camera carries no templates itself. The list of kind "Camera" hangs on the root, and a
    // template that names the camera does not count as its own.
    EXPECT_EQ(KdLLEParser::FindTemplate(m_database->findObject("camera"), "Camera"), nullptr);
}

TEST_F(KdLLEParserTest, GettersAnswerOnlyForTheirType)
{
    FillTemplates(m_database);
    const auto* list = static_cast<PUserAttributeList*>(m_database->findObject("text"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KdLLEParser::FindAttribute(list, "count"), list->getAttribute(4)) << "names ignore case";
    EXPECT_EQ(KdLLEParser::FindAttribute(list, "COUNT"), list->getAttribute(4));
    // Apart from upper and lower case the whole name must match; "Count" is not enough for
    // "Counter".
    EXPECT_EQ(KdLLEParser::FindAttribute(list, "Counter"), nullptr);

    // At most one flag is set per case, since a value is not converted for another getter: the int
    // 7 cannot be read as a float.
    struct Case {
        const char* name;
        bool isInt, isFloat, isBool, isString, isVector;
    };
    const Case cases[] = {
        {"Count", true, false, false, false, false},   {"Size", false, true, false, false, false},
        {"Visible", false, false, true, false, false}, {"Caption", false, false, false, true, false},
        {"Offset", false, false, false, false, true},  {"Missing", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting values differ from the stored ones, so the checks also show that a getter
        // answering false leaves its output alone.
        int32_t integer = -5;
        float number = -5.0f;
        bool flag = false;
        const char* text = "untouched";
        float vector[4] = {-5, -5, -5, -5};
        EXPECT_EQ(KdLLEParser::GetInt(list, c.name, &integer), c.isInt);
        EXPECT_EQ(integer, c.isInt ? 7 : -5);
        EXPECT_EQ(KdLLEParser::GetFloat(list, c.name, &number), c.isFloat);
        // 0.5 has an exact binary form, so comparing for equality is sound here.
        EXPECT_EQ(number, c.isFloat ? 0.5f : -5.0f);
        EXPECT_EQ(KdLLEParser::GetBool(list, c.name, &flag), c.isBool);
        EXPECT_EQ(flag, c.isBool);
        EXPECT_EQ(KdLLEParser::GetString(list, c.name, &text), c.isString);
        EXPECT_STREQ(text, c.isString
                               ? "A caption longer than sixty-three characters, kept outside the value itself"
                               : "untouched");
        EXPECT_EQ(KdLLEParser::GetVector4(list, c.name, vector), c.isVector);
        EXPECT_EQ(vector[3], c.isVector ? 4.0f : -5.0f);
    }

    EXPECT_STREQ(KdLLEParser::GetTemplate(list), "Text");
    EXPECT_STREQ(KdLLEParser::GetObjectName(list), "root");
    EXPECT_STREQ(KdLLEParser::GetTemplateClass(list), "Label");
    // The name is matched without case here too, and a short text takes the place of a long one in
    // the same attribute.
    EXPECT_TRUE(KdLLEParser::SetString(list, "caption", "short"));
    const char* text = nullptr;
    EXPECT_TRUE(KdLLEParser::GetString(list, "Caption", &text));
    EXPECT_STREQ(text, "short");
    // Setting a name that is not in the list fails; no attribute is added for it.
    EXPECT_FALSE(KdLLEParser::SetString(list, "Missing", "short"));
    // Ten attributes: three fixed ones, and the COLLADA name before the last.
    EXPECT_EQ(KdLLEParser::CountParameters(list), 6u);
    // Indices start behind Template and ObjectName, so index n is attribute n + 2: index 0 is
    // TemplateClass, and index 8 would be attribute 10 of a list that ends at 9.
    EXPECT_EQ(KdLLEParser::GetAttributeByIndex(list, 0), list->getAttribute(2));
    EXPECT_EQ(KdLLEParser::GetAttributeByIndex(list, 8), nullptr);
    EXPECT_FALSE(KdLLEParser::HasTemplate(static_cast<PUserAttributeList*>(m_database->findObject("plain"))));
}

TEST_F(KdLLEParserTest, WalksInsideWalksKeepTheirOwnPlace)
{
    FillTemplates(m_database);
    std::vector<std::string> pairs;
    m_parser->Begin(&m_resource, "Text", false);
    while (m_parser->Next()) {
        // The inner walk is an object of its own, begun again for each outer step; if the two
        // shared their place, it would run the outer walk to its end.
        KdLLETemplateWalk inner;
        inner.Begin(&m_resource, nullptr, false);
        while (inner.Next())
            pairs.push_back(std::string(m_parser->GetCurrent()->getName()) + "/" +
                            inner.GetCurrent()->getName());
    }
    // Three outer lists match "Text" and each meets all four templates, which makes 12 pairs.
    // Index 4 is therefore the first pair of the second outer list.
    ASSERT_EQ(pairs.size(), 12u);
    EXPECT_EQ(pairs.front(), "title/title");
    EXPECT_EQ(pairs[4], "text/title");
    EXPECT_EQ(pairs.back(), "cameraText/cameraText");
}

TEST_F(KdLLEParserTest, AListEnteredTwiceIsVisitedOnce)
{
    FillTemplates(m_database);
    PNode* root = KdLLEParser::FirstRootNode(m_database);
    ASSERT_NE(root, nullptr);
    // The root now holds "title" as its first and its last entry. It must be visited at the first
    // place and passed over at the second.
    ASSERT_EQ(root->addUserData(m_database->findObject("title"), nullptr), P_OK);
    const std::vector<std::string> expected = {"title", "text", "lost", "cameraText"};
    EXPECT_EQ(Walk(nullptr, false), expected);
    std::vector<std::string> iterated;
    // The iterator works on one object instead of a resource and has no filter; it must pass over
    // the second entry in the same way.
    KdLLETemplateIterator templates(root);
    while (templates.Next())
        iterated.push_back(templates.GetCurrent()->getName());
    EXPECT_EQ(iterated, expected) << "the iterator over one object's templates";
    EXPECT_FALSE(templates.Next());
}

TEST_F(KdLLEParserTest, DamagedTemplateScenesReadWithoutAFault)
{
    FillTemplates(m_database);
    const std::string good = Save();
    ASSERT_FALSE(good.empty());
    const std::string folder = qorvtest::DataPath("fuzz/KdLLEParserFuzz");
    // Setting this variable writes the seed anew. That is needed after a change to FillTemplates
    // or to the saved format, as the comparison below then fails.
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr) {
        std::filesystem::create_directories(folder);
        // Binary mode keeps the bytes as they are; a text stream on Windows would change line ends
        // within them.
        std::ofstream(folder + "/templates", std::ios::binary)
            .write(good.data(), std::streamsize(good.size()));
    }
    EXPECT_EQ(qorvtest::TempDir::Read(folder + "/templates"), good) << "the fuzz seed is this fixture";
    delete m_parser;
    // TearDown deletes the parser as well, so the pointer must not stay behind.
    m_parser = nullptr;
    // The engine keeps a pointer to this object, so it has to live until resetPrintCallback at the
    // end of the test.
    QuietEngine quiet;
    setPrintCallback(&quiet);
    // Each position gives two damaged scenes: the first "position" bytes alone, from empty up to
    // one byte short, and the full length with that one byte inverted.
    for (size_t position = 0; position < good.size(); ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(KdLLEParserFuzzOne(reinterpret_cast<const uint8_t*>(good.data()), position), 0);
        std::string inverted = good;
        // Inverting all bits changes the byte whatever it was, for example 0x00 to 0xFF, so no
        // round repeats the good scene.
        inverted[position] = char(~inverted[position]);
        EXPECT_EQ(KdLLEParserFuzzOne(reinterpret_cast<const uint8_t*>(inverted.data()), inverted.size()), 0);
    }
    // The undamaged scene goes through last, after all the damaged ones, and must still be read.
    EXPECT_EQ(KdLLEParserFuzzOne(reinterpret_cast<const uint8_t*>(good.data()), good.size()), 0);
    resetPrintCallback();
}
