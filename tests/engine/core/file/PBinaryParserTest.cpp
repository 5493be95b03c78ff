#include "engine/core/file/PBinaryParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../io/PieceStream.h"
#include "../links/LinkFixtures.h"
#include "SceneFileFixtures.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/io/PStreamReadAhead.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PRootNode.h"

using namespace Zaviz;
using namespace qorvtest;

int PBinaryParserFuzzOne(const uint8_t* data, size_t size);

namespace {

const std::vector<std::string> kDataElements = {"TESTSCENEDATA", "BINARYDATA", "TRANSFORM", "BOUNDINGBOX"};

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += digits[uint8_t(bytes[i]) >> 4];
        text += digits[uint8_t(bytes[i]) & 15];
        text += (i % 32 == 31) ? '\n' : ' ';
    }
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

// Replaces the first occurrence of a name in the header by one of the same
// length.
std::string renamed(std::string bytes, const std::string& from, const std::string& to)
{
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        bytes.replace(at, from.size(), to);
    return bytes;
}

// What a parser reads from the stream, element by element: the type, every
// attribute value it holds, the data blocks (with readData's result) and
// why it stopped. At most `elementLimit` elements are read; the parser is
// then destroyed wherever it stands.
// With `wholeStep` given, the input is read whole on a thread of its own
// while it is decoded, each wait taking at most that many bytes more.
std::string traceRead(PStream* stream, PDatabase* database, uint64_t readAheadThreshold,
                      uint32_t elementLimit = UINT32_MAX, uint32_t wholeStep = UINT32_MAX)
{
    static const PDataTypeInfo* const byteType = getDataTypeInfo(getDataTypeIndex("uchar"));
    PBinaryParser parser(stream, database);
    parser.setReadAheadThreshold(readAheadThreshold);
    if (wholeStep != UINT32_MAX) {
        parser.setWholeInputThreshold(0);
        parser.setInputStep(wholeStep);
    }
    std::ostringstream trace;
    trace << "header " << parser.readHeader() << '\n';
    for (uint32_t elements = 0; elements < elementLimit && parser.nextElement(true); ++elements) {
        const PClassDescriptor* type = parser.getCurrentElement();
        trace << type->elementName;
        for (const PClassDescriptor* d = type; d; d = d->parent) {
            for (int32_t r = 0; r < d->attributeCount; ++r) {
                const PClassAttribute& row = d->attributes[r];
                const char* text = nullptr;
                uint8_t value[16];
                if (!row.index || !row.name)
                    continue;
                if (row.type == P_ATTRIBUTE_STRING || row.type == P_ATTRIBUTE_LINK) {
                    if (parser.getStringAttribute(*row.index, &text))
                        trace << ' ' << row.name << "=\"" << text << '"';
                } else if (parser.getAttribute(*row.index, value)) {
                    std::string hex =
                        toHex(std::string(reinterpret_cast<char*>(value), PParser::getValueSize(row.type)));
                    hex.pop_back();
                    trace << ' ' << row.name << '=' << hex;
                }
            }
        }
        if (std::find(kDataElements.begin(), kDataElements.end(), type->elementName) != kDataElements.end()) {
            std::string data(size_t(parser.getElementBytesLeft()), '\0');
            const PResult read = parser.readData(byteType, data.data(), uint32_t(data.size()));
            trace << " data " << data.size() << ' ' << std::hash<std::string>()(data) << " read " << read;
        }
        trace << '\n';
    }
    trace << "end " << parser.getReadResult() << '\n';
    return trace.str();
}

// The first line where two traces part, or "" when they are equal.
std::string firstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream left(expected);
    std::istringstream right(actual);
    std::string a;
    std::string b;
    for (int line = 1;; ++line) {
        const bool more = bool(std::getline(left, a));
        if (more != bool(std::getline(right, b)) || (more && a != b))
            return "line " + std::to_string(line) + ": " + (more ? a : "(end)") + " / " + b;
        if (!more)
            return "";
    }
}

class PBinaryParserTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        setPrintCallback(&m_quiet);
    }
    void TearDown() override
    {
        resetPrintCallback();
        LinkTest::TearDown();
    }

    // The fixture database: one object of each fixture class, every
    // attribute type, a data block, an owned child, fixed creation texts.
    PDatabase* makeScene(const char* name)
    {
        PDatabase* database = makeDatabase(name);
        database->setCreationInfo("tester", "machine", "2024-01-02 03:04:05");
        database->setScale(Vector3::constructXYZ(2.0f, 2.0f, 2.0f));
        TestScene* scene =
            static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "alpha"));
        scene->count = 3;
        scene->label = "a label";
        scene->weight = 1.5f;
        scene->pair[0] = -1.0f;
        scene->pair[1] = 0.25f;
        for (int i = 0; i < 3; ++i)
            scene->point[i] = float(i) + 0.5f;
        for (int i = 0; i < 4; ++i)
            scene->colour[i] = float(i) / 4.0f;
        scene->samples = {1.0f, 2.0f, 3.0f};
        TestScene* child =
            static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "child"));
        child->count = 0;
        child->weight = 7.0f;
        EXPECT_EQ(child->setOwner(scene), 0);
        scene->child = child;
        PResult result = -1;
        PBinaryObject* blob = database->createBinaryObject("blob", &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(blob->setData(5, nullptr, true), 0);
        std::memcpy(const_cast<uint8_t*>(blob->getData()), "\x01\x02\x03\x04\x05", 5);
        PObject* root = makeObject(database, PRootNode::classDescriptor(), "root");
        // A link forward to another class, user data linked and owned.
        EXPECT_EQ(PLinkHandlerLinkResolver::instance()->linkField<PObject>(scene, blob, &scene->target), 0);
        EXPECT_EQ(root->addUserData(blob, nullptr), 0);
        TestScene* note = static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "note"));
        note->label = "owned user data";
        EXPECT_EQ(note->setOwner(root), 0);
        EXPECT_EQ(root->addUserData(note, nullptr), 0);
        return database;
    }

    class Quiet : public PPrintfCallback {
    public:
        void print(const char*) override {}
    } m_quiet;
};

} // namespace

TEST_F(PBinaryParserTest, GoldenFileIsWrittenByteForByte)
{
    const std::string bytes = saveToBytes(makeScene("golden"));
    ASSERT_FALSE(bytes.empty());
    if (std::getenv("QORV_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath()) << toHex(bytes);
    }
    std::ifstream in(goldenPath());
    ASSERT_TRUE(in.good()) << goldenPath();
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(toHex(bytes), text.str());

    // The checked-in file reads back and is written again unchanged after
    // two loads.
    const std::string golden = fromHex(text.str());
    PDatabase* once = makeDatabase("goldenOnce");
    ASSERT_EQ(loadResolved(once, golden), 0);
    PDatabase* twice = makeDatabase("goldenTwice");
    ASSERT_EQ(loadResolved(twice, saveToBytes(once)), 0);
    EXPECT_EQ(saveToBytes(twice), golden);

    // The structure adds up: the size field and every node size.
    const WalkedFile file = walkFile(bytes, kDataElements);
    EXPECT_TRUE(file.sizesExact);
    ASSERT_EQ(file.elements.size(), 1u);
    EXPECT_EQ(file.elements[0].type, "ZAVZDATABASE");
}

TEST_F(PBinaryParserTest, OnlyUsedTypesAndAttributesAreListed)
{
    const std::string bytes = saveToBytes(makeScene("listing"));
    const WalkedFile file = walkFile(bytes, kDataElements);
    ASSERT_TRUE(file.sizesExact);
    const std::vector<std::string> expected = {
        "BINARYDATA",    "BINARYOBJECT", "BOUNDINGBOX", "LIBRARY",  "NODE", "ROOTNODE",    "TESTSCENE",
        "TESTSCENEDATA", "TRANSFORM",    "TYPEINFO",    "USERDATA", "XXX",  "ZAVZDATABASE"};
    EXPECT_EQ(file.typeNames, expected);
    size_t listed = 0;
    for (const auto& names : file.attributeNames)
        listed += names.size();
    EXPECT_EQ(file.attributeSlotCount, listed + 1);
    // "id" is declared by XXX: its record lists it and nothing else.
    EXPECT_EQ(file.attributeNames[11], std::vector<std::string>{"id"});
    EXPECT_EQ(file.attributeNames[4], std::vector<std::string>{"stopTraversal"});
    EXPECT_TRUE(file.attributeNames[5].empty());

    // TYPEINFO counts are exact-class counts; the owned child is written
    // only inside its owner.
    const WalkedElement& root = file.elements[0];
    int typeInfos = 0;
    std::vector<std::string> libraryObjects;
    for (const WalkedElement& element : root.children) {
        if (element.type == "TYPEINFO") {
            ++typeInfos;
            if (element.attributes[0].second.substr(4) == "TESTSCENE") {
                EXPECT_EQ(element.attributes[1].second, std::string("\0\0\0\3", 4));
            }
        }
        if (element.type == "LIBRARY") {
            for (const WalkedElement& object : element.children)
                libraryObjects.push_back(object.type);
        }
    }
    EXPECT_EQ(typeInfos, 3);
    EXPECT_EQ(libraryObjects, (std::vector<std::string>{"ROOTNODE", "TESTSCENE", "BINARYOBJECT"}));
}

TEST_F(PBinaryParserTest, LoadingRestoresEveryValueAndTwoRoundTripsGiveTheSameBytes)
{
    const std::string first = saveToBytes(makeScene("source"));
    PDatabase* once = makeDatabase("once");
    ASSERT_EQ(loadResolved(once, first), 0);
    EXPECT_STREQ(once->getCreator(), "tester");
    EXPECT_STREQ(once->getCreationDate(), "2024-01-02 03:04:05");
    EXPECT_EQ(once->getScale().x, 2.0f);

    TestScene* scene = static_cast<TestScene*>(once->findObject("alpha"));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->count, 3);
    EXPECT_EQ(scene->label, "a label");
    EXPECT_EQ(scene->weight, 1.5f);
    EXPECT_EQ(scene->pair[1], 0.25f);
    EXPECT_EQ(scene->point[2], 2.5f);
    EXPECT_EQ(scene->colour[3], 0.75f);
    EXPECT_EQ(scene->samples, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    ASSERT_NE(scene->child, nullptr);
    EXPECT_EQ(scene->child->getOwner(), scene);
    EXPECT_EQ(scene->child->weight, 7.0f);
    PBinaryObject* blob = static_cast<PBinaryObject*>(once->findObject("blob"));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->getData()), blob->getSize()),
              "\x01\x02\x03\x04\x05");
    ASSERT_FALSE(once->getRootNodes().isEmpty());
    EXPECT_EQ(once->getRootNodes().first()->data, once->findObject("root"));
    EXPECT_EQ(scene->target, blob);
    PObject* root = once->findObject("root");
    EXPECT_EQ(root->getFirstUserData(), blob);
    PObject* note = root->getNextUserData(blob);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->getOwner(), root);
    EXPECT_EQ(static_cast<TestScene*>(note)->label, "owned user data");

    // Objects of one class come back newest first, so one load reverses
    // their order and a second restores it.
    PDatabase* twice = makeDatabase("twice");
    ASSERT_EQ(loadResolved(twice, saveToBytes(once)), 0);
    EXPECT_EQ(saveToBytes(twice), first);
    EXPECT_EQ(saveToBytes(twice), saveToBytes(twice));
}

// Texts of every length up to a few steps of 16 bytes, and long ones, come
// back whole as ids and as string values (each length is copied in its own
// way: bytes, two overlapping words, 16-byte steps).
TEST_F(PBinaryParserTest, TextsOfEveryLengthComeBackWhole)
{
    PDatabase* source = makeDatabase("texts");
    std::vector<std::string> texts;
    for (size_t length = 0; length <= 40; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += char('a' + (i * 7 + length) % 26);
        texts.push_back(text);
    }
    texts.push_back(std::string(100, 'x') + "end");
    texts.push_back(std::string(4000, 'y') + "end");
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string name = "t" + std::to_string(i) + texts[i];
        TestScene* scene =
            static_cast<TestScene*>(makeObject(source, TestScene::classDescriptor(), name.c_str()));
        ASSERT_NE(scene, nullptr);
        scene->label = texts[i];
    }
    PDatabase* loaded = makeDatabase("textsLoaded");
    ASSERT_EQ(loadResolved(loaded, saveToBytes(source)), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string name = "t" + std::to_string(i) + texts[i];
        const TestScene* scene = static_cast<const TestScene*>(loaded->findObject(name.c_str()));
        ASSERT_NE(scene, nullptr) << name;
        EXPECT_EQ(scene->label, texts[i]) << i;
    }
}

TEST_F(PBinaryParserTest, UnknownTypesAndAttributesAreSkippedWithTheirContents)
{
    const std::string bytes = saveToBytes(makeScene("known"));

    PDatabase* withoutType = makeDatabase("withoutType");
    ASSERT_EQ(loadFromBytes(withoutType, renamed(bytes, "TESTSCENE\0", "TESTSCENQ\0")), 0);
    EXPECT_EQ(withoutType->findObject("alpha"), nullptr);
    EXPECT_EQ(withoutType->findObject("child"), nullptr);
    EXPECT_NE(withoutType->findObject("blob"), nullptr);
    EXPECT_NE(withoutType->findObject("root"), nullptr);

    PDatabase* withoutAttribute = makeDatabase("withoutAttribute");
    ASSERT_EQ(loadFromBytes(withoutAttribute, renamed(bytes, "label", "lab3l")), 0);
    TestScene* scene = static_cast<TestScene*>(withoutAttribute->findObject("alpha"));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->label, "");
    EXPECT_EQ(scene->weight, 1.5f);
    EXPECT_EQ(scene->samples.size(), 3u);
}

TEST_F(PBinaryParserTest, LinksToUnsavedObjectsAreOneZeroByte)
{
    PDatabase* database = makeScene("unsaved");
    database->findObject("blob")->setNoSave(true);
    const WalkedFile file = walkFile(saveToBytes(database), kDataElements);
    ASSERT_TRUE(file.sizesExact);
    const WalkedElement* scene = nullptr;
    for (const WalkedElement& element : file.elements[0].children) {
        for (const WalkedElement& object : element.children) {
            if (object.type == "TESTSCENE" && !scene)
                scene = &object;
        }
        EXPECT_NE(element.type, "BINARYOBJECT");
    }
    ASSERT_NE(scene, nullptr);
    bool found = false;
    for (const auto& [name, value] : scene->attributes) {
        if (name == "target") {
            EXPECT_EQ(value, std::string("\0\0\0\1\0", 5));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PBinaryParserTest, StreamsAreSniffedByTheirFirstBytes)
{
    struct Case {
        const char* label;
        std::string bytes;
        PResult expected;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"too short", "ZAVZ", 11},
        {"XML scene after a byte-order mark", bom + "<?xml version=\"1.0\"?><ZAVZFILE></ZAVZFILE>", 0},
        {"XML naming ZAVZ before COLLADA", "<?xml ?><ZAVZFILE a=\"COLLADA\"></ZAVZFILE>", 0},
        {"COLLADA without importer", "<?xml ?><COLLADA><ZAVZ>", 7},
        {"XML naming neither", "<?xml version=\"1.0\"?><other/>", 6},
    };
    for (const Case& c : cases) {
        PDatabase* database = makeDatabase(c.label);
        EXPECT_EQ(loadFromBytes(database, c.bytes), c.expected) << c.label;
        EXPECT_EQ(database->getObjectCount(), 0u) << c.label;
    }

    // Any other stream becomes one binary object named "object".
    PDatabase* raw = makeDatabase("raw");
    const std::string text = "plain bytes, not a scene";
    ASSERT_EQ(loadFromBytes(raw, text), 0);
    PBinaryObject* object = static_cast<PBinaryObject*>(raw->findObject("object"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->getData()), object->getSize()), text);

    // COLLADA goes to the importers in order until one takes it.
    static int calls = 0;
    const PDatabase::ColladaImporter failing = [](PStream*, PDatabase*) -> PResult {
        ++calls;
        return 6;
    };
    const PDatabase::ColladaImporter taking = [](PStream*, PDatabase*) -> PResult {
        ++calls;
        return 0;
    };
    ASSERT_EQ(PDatabase::registerColladaImporter(failing), 0);
    EXPECT_EQ(loadFromBytes(makeDatabase("refused"), "<?xml ?><COLLADA>"), 6);
    ASSERT_EQ(PDatabase::registerColladaImporter(taking), 0);
    EXPECT_EQ(loadFromBytes(makeDatabase("imported"), "<?xml ?><COLLADA>"), 0);
    EXPECT_EQ(calls, 3);
    PDatabase::unregisterColladaImporter(failing);
    PDatabase::unregisterColladaImporter(taking);
}

TEST_F(PBinaryParserTest, LoadDatabaseMarksTheDatabaseLoadedOrLeavesNone)
{
    const std::string bytes = saveToBytes(makeScene("named"));
    PMemoryStream good(bytes.data(), uint32_t(bytes.size()));
    const uint32_t id = PDatabase::loadDatabase("loadedScene", "scenes", &good);
    ASSERT_NE(id, 0u);
    m_databases.push_back(id);
    PDatabase* database = PDatabase::lookupDatabase(id);
    EXPECT_TRUE(database->isLoaded());
    EXPECT_NE(database->findObject("alpha"), nullptr);

    PMemoryStream cut(bytes.data(), uint32_t(bytes.size() - 3));
    EXPECT_EQ(PDatabase::loadDatabase("cutScene", "scenes", &cut), 0u);
    uint32_t missing = 0;
    EXPECT_EQ(PDatabase::findDatabase(&missing, "cutScene", nullptr, false), 19);
}

// Files of several megabytes are read through a window much smaller than
// the file: values and data blocks that straddle its edge, and blocks larger
// than the window, load whole; cuts anywhere fail cleanly.
TEST_F(PBinaryParserTest, FilesLargerThanTheReadWindowLoadWholeAndFailCleanlyWhenCut)
{
    PDatabase* database = makeScene("large");
    const uint32_t sizes[] = {3000000, 20000, 700001, 5, 1048576, 16383, 16384};
    char name[32];
    for (uint32_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        std::snprintf(name, sizeof(name), "big%u", i);
        PResult result = -1;
        PBinaryObject* blob = database->createBinaryObject(name, &result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(blob->setData(sizes[i], nullptr, true), 0);
        for (uint32_t b = 0; b < sizes[i]; ++b)
            const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 7 + i);
    }
    // Over two megabytes of small elements, so that headers and strings
    // also cross the edge.
    char nickname[32];
    for (uint32_t i = 0; i < 14000; ++i) {
        std::snprintf(name, sizeof(name), "root%05u", i);
        PRootNode* root = static_cast<PRootNode*>(makeObject(database, PRootNode::classDescriptor(), name));
        std::snprintf(nickname, sizeof(nickname), "%.*s%u", int(i % 7), "abcdefg", i);
        ASSERT_EQ(root->setNickname(nickname), 0);
        root->setLocalTransform(Matrix4::constructSplat(float(i) + 0.5f));
        const float extent = float(i) + 1.25f;
        root->setBounds(Vector3::constructXYZ(-extent, -extent, -extent),
                        Vector3::constructXYZ(extent, extent, extent));
    }
    const std::string bytes = saveToBytes(database);
    ASSERT_GT(bytes.size(), size_t(7000000));

    PDatabase* loaded = makeDatabase("largeLoaded");
    ASSERT_EQ(loadFromBytes(loaded, bytes), 0);
    for (uint32_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        std::snprintf(name, sizeof(name), "big%u", i);
        const PBinaryObject* blob = static_cast<const PBinaryObject*>(loaded->findObject(name));
        ASSERT_NE(blob, nullptr) << name;
        ASSERT_EQ(blob->getSize(), sizes[i]) << name;
        uint32_t wrong = 0;
        for (uint32_t b = 0; b < sizes[i]; ++b)
            wrong += blob->getData()[b] != uint8_t(b * 7 + i) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << name;
    }
    uint32_t wrongRoots = 0;
    for (uint32_t i = 0; i < 14000; ++i) {
        std::snprintf(name, sizeof(name), "root%05u", i);
        std::snprintf(nickname, sizeof(nickname), "%.*s%u", int(i % 7), "abcdefg", i);
        const PRootNode* root = static_cast<const PRootNode*>(loaded->findObject(name));
        const Matrix4 expected = Matrix4::constructSplat(float(i) + 0.5f);
        if (!root || !root->getNickname() || std::strcmp(root->getNickname(), nickname) != 0 ||
            std::memcmp(&root->getLocalTransform(), &expected, sizeof(expected)) != 0 ||
            root->getBoundsMin().x != -(float(i) + 1.25f) || root->getBoundsMax().z != float(i) + 1.25f)
            ++wrongRoots;
    }
    EXPECT_EQ(wrongRoots, 0u);
    uint32_t roots = 0;
    for (PListIterator it(loaded->getRootNodes()); it.isValid(); it.next())
        ++roots;
    EXPECT_EQ(roots, 14001u);

    const size_t window = 1024 * 1024;
    const size_t cuts[] = {9,
                           100,
                           window - 1,
                           window,
                           window + 3,
                           2 * window + 1,
                           3500000,
                           bytes.size() / 2,
                           bytes.size() - 4,
                           bytes.size() - 1};
    for (const size_t length : cuts) {
        PDatabase* cut = makeDatabase("cutLarge");
        const PResult result = loadFromBytes(cut, bytes.substr(0, length));
        EXPECT_TRUE(result == 17 || result == 6) << length << ": " << result;
        EXPECT_EQ(cut->findObject(PObject::kObjectBeingLoaded), nullptr) << length;
        cut->setApplicationHold(false);
        PDatabase::destroyDatabase(cut->getID());
        m_databases.pop_back();
    }
}

// Big inputs are read ahead by a thread of their own. The parser reads the
// same elements, values and data as through its own window, whatever the
// stream's pieces; a cut, a stream that fails part-way or a parser dropped
// part-way gives the same result at the same element.
TEST_F(PBinaryParserTest, TheReadAheadReadsWhatTheWindowReads)
{
    PDatabase* database = makeScene("readAhead");
    const uint32_t block = PStreamReadAhead::kBlockSize;
    const uint32_t sizes[] = {16383, 16384, 40000, block + 5, block * PStreamReadAhead::kBlockCount};
    char name[32];
    for (uint32_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        std::snprintf(name, sizeof(name), "blob%u", i);
        PResult result = -1;
        PBinaryObject* blob = database->createBinaryObject(name, &result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(blob->setData(sizes[i], nullptr, true), 0);
        for (uint32_t b = 0; b < sizes[i]; ++b)
            const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 13 + i);
    }
    for (uint32_t i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof(name), "root%04u", i);
        PRootNode* root = static_cast<PRootNode*>(makeObject(database, PRootNode::classDescriptor(), name));
        ASSERT_EQ(root->setNickname(std::string(i % 40, 'n').c_str()), 0);
        root->setLocalTransform(Matrix4::constructSplat(float(i) * 0.25f));
    }
    const std::string bytes = saveToBytes(database);
    // More than the whole ring, so that its blocks are reused.
    ASSERT_GT(bytes.size(), size_t(block) * PStreamReadAhead::kBlockCount);
    const uint64_t never = UINT64_MAX;

    PMemoryStream windowed(bytes.data(), uint32_t(bytes.size()));
    const std::string expected = traceRead(&windowed, database, never);
    EXPECT_NE(expected.find("end 0\n"), std::string::npos);
    EXPECT_NE(expected.find("\"root2999\""), std::string::npos);
    PieceStream pieces(bytes, 65521, bytes.size());
    EXPECT_EQ(firstDifference(expected, traceRead(&pieces, database, 0)), "");
    PMemoryStream whole(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(firstDifference(expected, traceRead(&whole, database, PBinaryParser::kReadAheadThreshold)), "");

    // The read-ahead's blocks follow the eight bytes read first: cuts fall
    // on and beside their edges too.
    std::vector<size_t> cuts = {9, 12, 100, bytes.size() / 3, bytes.size() - 1};
    for (const size_t edge : {size_t(1), size_t(PStreamReadAhead::kBlockCount) + 1}) {
        for (const size_t offset : {size_t(0), size_t(1), size_t(3)})
            cuts.push_back(8 + edge * block - 1 + offset);
    }
    for (const size_t length : cuts) {
        PMemoryStream cutWindowed(bytes.data(), uint32_t(length));
        const std::string cutExpected = traceRead(&cutWindowed, database, never);
        EXPECT_EQ(cutExpected.find("end 0\n"), std::string::npos) << length;
        PMemoryStream cut(bytes.data(), uint32_t(length));
        EXPECT_EQ(firstDifference(cutExpected, traceRead(&cut, database, 0)), "") << length;
        // A stream that cannot tell its size bounds nothing, one that can
        // bounds what an element is said to hold: each is compared with
        // the window reading the same kind of stream.
        PieceStream failingWindowed(bytes, 4093, length);
        const std::string failingExpected = traceRead(&failingWindowed, database, never);
        EXPECT_EQ(failingExpected.find("end 0\n"), std::string::npos) << length;
        PieceStream failing(bytes, 4093, length);
        EXPECT_EQ(firstDifference(failingExpected, traceRead(&failing, database, 0)), "") << length;
    }

    for (const uint32_t elementLimit : {1u, 50u, 2000u}) {
        PMemoryStream first(bytes.data(), uint32_t(bytes.size()));
        PMemoryStream second(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(firstDifference(traceRead(&first, database, never, elementLimit),
                                  traceRead(&second, database, 0, elementLimit)),
                  "")
            << elementLimit;
    }
}

// An input read whole on another thread is decoded as it comes: whatever
// has come when the reader waits (here held back to a few bytes past each
// wait, so that the end of what has come falls inside every kind of field),
// it reads what the window reads, and a file cut anywhere fails as it fails
// through the window, at the same element.
TEST_F(PBinaryParserTest, AnInputReadWholeAsItComesReadsWhatTheWindowReads)
{
    PDatabase* database = makeScene("arriving");
    const uint32_t sizes[] = {1, 4000, 16384, 20000};
    char name[32];
    for (uint32_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        std::snprintf(name, sizeof(name), "blob%u", i);
        PResult result = -1;
        PBinaryObject* blob = database->createBinaryObject(name, &result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(blob->setData(sizes[i], nullptr, true), 0);
        for (uint32_t b = 0; b < sizes[i]; ++b)
            const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 7 + i);
    }
    for (uint32_t i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof(name), "root%04u", i);
        PRootNode* root = static_cast<PRootNode*>(makeObject(database, PRootNode::classDescriptor(), name));
        ASSERT_EQ(root->setNickname(std::string(i % 23, 'n').c_str()), 0);
        root->setLocalTransform(Matrix4::constructSplat(float(i) * 0.5f));
    }
    const std::string bytes = saveToBytes(database);
    const uint64_t never = UINT64_MAX;
    const uint32_t steps[] = {0, 1, 5, 12, 4093};

    PMemoryStream windowed(bytes.data(), uint32_t(bytes.size()));
    const std::string expected = traceRead(&windowed, database, never);
    EXPECT_NE(expected.find("end 0\n"), std::string::npos);
    EXPECT_NE(expected.find("\"root0299\""), std::string::npos);
    for (const uint32_t step : steps) {
        PMemoryStream whole(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(firstDifference(expected, traceRead(&whole, database, never, UINT32_MAX, step)), "")
            << step;
        // A stream that cannot tell its size is read through the window.
        PieceStream pieces(bytes, 997, bytes.size());
        EXPECT_EQ(firstDifference(expected, traceRead(&pieces, database, never, UINT32_MAX, step)), "")
            << step;
    }

    // Cuts at every few hundred bytes and around the header's end, with an
    // odd stride so that they fall inside heads, sizes, names and data.
    std::vector<size_t> cuts = {0, 4, 7, 8, 9, 11, 12, 13, 100, bytes.size() - 1};
    for (size_t cut = 211; cut < bytes.size(); cut += 997)
        cuts.push_back(cut);
    for (const size_t length : cuts) {
        PMemoryStream cutWindowed(bytes.data(), uint32_t(length));
        const std::string cutExpected = traceRead(&cutWindowed, database, never);
        EXPECT_EQ(cutExpected.find("end 0\n"), std::string::npos) << length;
        for (const uint32_t step : steps) {
            PMemoryStream cut(bytes.data(), uint32_t(length));
            EXPECT_EQ(firstDifference(cutExpected, traceRead(&cut, database, never, UINT32_MAX, step)), "")
                << length << " step " << step;
        }
    }

    // A reader dropped part-way stops the read and leaves nothing behind.
    for (const uint32_t elementLimit : {1u, 40u, 500u}) {
        PMemoryStream first(bytes.data(), uint32_t(bytes.size()));
        PMemoryStream second(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(firstDifference(traceRead(&first, database, never, elementLimit),
                                  traceRead(&second, database, never, elementLimit, 3)),
                  "")
            << elementLimit;
    }
}

TEST_F(PBinaryParserTest, TheGoldenFileCutAtAnyOffsetFailsCleanly)
{
    const std::string bytes = saveToBytes(makeScene("whole"));
    ASSERT_FALSE(bytes.empty());
    for (size_t length = 0; length < bytes.size(); ++length) {
        PDatabase* database = makeDatabase("cut");
        const PResult result = loadFromBytes(database, bytes.substr(0, length));
        if (length < 8)
            EXPECT_EQ(result, 11) << length;
        else
            EXPECT_TRUE(result == 17 || result == 6) << length << ": " << result;
        EXPECT_EQ(database->findObject(PObject::kObjectBeingLoaded), nullptr) << length;
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(database->getID());
        m_databases.pop_back();
        PBinaryParserFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), length);
    }
    EXPECT_EQ(PBinaryParserFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

TEST_F(PBinaryParserTest, DamagedFilesFailCleanly)
{
    // A file with the types 1 LIBRARY {1 type}, 2 TESTSCENE {2 count,
    // 3 label}, 3 XXX {4 id}; A = 5.
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("LIBRARY")
                                  .u32(1)
                                  .u32(1)
                                  .text("type")
                                  .u32(2)
                                  .text("TESTSCENE")
                                  .u32(2)
                                  .u32(2)
                                  .text("count")
                                  .u32(3)
                                  .text("label")
                                  .u32(3)
                                  .text("XXX")
                                  .u32(1)
                                  .u32(4)
                                  .text("id")
                                  .bytes();
    const std::string named = FileBuilder::attribute(4, FileBuilder::stringValue("s"));
    auto scene = [&](const std::string& attributes) {
        return FileBuilder::element(1, "", FileBuilder::element(2, attributes + named, ""));
    };
    auto nested = [&](int depth) {
        std::string body;
        for (int i = 0; i < depth; ++i)
            body = FileBuilder::element(1, "", body);
        return body;
    };
    // One type record whose name has the given length.
    auto nameOf = [](uint32_t length) {
        return FileBuilder()
            .raw("ZAVZ")
            .u32(4 + 4 + 4 + 4 + length + 4)
            .u32(1)
            .u32(1)
            .u32(1)
            .text(std::string(length, 'N'))
            .u32(0)
            .bytes();
    };
    std::string nameOf1024 = nameOf(1024);
    std::string hugeTypeCount = FileBuilder().raw("ZAVZ").u32(8).u32(1).u32(0xFFFFFFFF).bytes();
    std::string hugeAttributeCount = FileBuilder().raw("ZAVZ").u32(8).u32(0xFFFFFFFF).u32(0).bytes();
    // The size field claims nearly 4 GB, so the counts fit it: the maps must
    // not be made from them before the records are there.
    std::string countsOfALyingSize = FileBuilder()
                                         .raw("ZAVZ")
                                         .u32(0xFFFFFFF0)
                                         .u32(0x1F000000)
                                         .u32(0x15000000)
                                         .u32(1)
                                         .text("LIBRARY")
                                         .u32(0)
                                         .bytes();
    std::string nodeBelow4 = FileBuilder::file(5, 3, types, FileBuilder().u32(1).u32(2).u32(0).bytes());
    std::string nodePastParent = FileBuilder::file(
        5, 3, types, FileBuilder::element(1, "", FileBuilder().u32(2).u32(400).u32(0).bytes()));
    std::string valuePastBlock =
        FileBuilder::file(5, 3, types, scene(FileBuilder().u32(2).u32(40).u32(1).bytes()));
    std::string longString = FileBuilder::file(
        5, 3, types, scene(FileBuilder::attribute(3, FileBuilder::stringValue(std::string(4096, 'x')))));
    std::string badTypeIndex = FileBuilder::file(5, 3, types, FileBuilder::element(9, "", ""));
    std::string badAttributeIndex =
        FileBuilder::file(5, 3, types, scene(FileBuilder::attribute(0, FileBuilder::u32Value(1))));
    std::string typeIndexOutsideHeader = FileBuilder::file(
        5, 3, FileBuilder().u32(4).text("LIBRARY").u32(0).bytes() + types.substr(types.find("TESTSCENE") - 8),
        "");
    std::string deep = FileBuilder::file(5, 3, types, nested(1100));
    // The header's indices run from 1 to their count: the types' to T, the
    // attributes' to A (the maps hold one slot more than the count).
    auto withIdIndex = [&](uint32_t index) {
        return types.substr(0, types.size() - 4 - 4 - 2) + FileBuilder().u32(index).text("id").bytes();
    };
    auto headerWithIdAt = [&](uint32_t index) {
        const std::string id = FileBuilder::attribute(index, FileBuilder::stringValue("s"));
        return FileBuilder::file(5, 3, withIdIndex(index),
                                 FileBuilder::element(1, "", FileBuilder::element(2, id, "")));
    };
    std::string typeIndexZero = FileBuilder::file(
        5, 3, FileBuilder().u32(0).text("LIBRARY").u32(0).bytes() + types.substr(types.find("TESTSCENE") - 8),
        "");
    std::string elementTypeIndexPastCount = FileBuilder::file(5, 3, types, FileBuilder::element(4, "", ""));
    std::string elementAttributeAtCount =
        FileBuilder::file(5, 3, types, scene(FileBuilder::attribute(5, FileBuilder::u32Value(1))));
    std::string elementAttributePastCount =
        FileBuilder::file(5, 3, types, scene(FileBuilder::attribute(6, FileBuilder::u32Value(1))));

    struct Case {
        const char* label;
        std::string bytes;
        PResult expected;
    };
    const Case cases[] = {
        {"name of 1,024 bytes", nameOf1024, 17},
        {"type count beyond the file", hugeTypeCount, 17},
        {"attribute count beyond the file", hugeAttributeCount, 17},
        {"type index outside the header's count", typeIndexOutsideHeader, 17},
        {"type index 0 in the header", typeIndexZero, 17},
        {"attribute index 0 in the header", headerWithIdAt(0), 17},
        {"attribute index at the header's count", headerWithIdAt(5), 0},
        {"attribute index one past the header's count", headerWithIdAt(6), 17},
        {"huge counts under a size field beyond the file", countsOfALyingSize, 17},
        {"more attribute slots than listed attributes", FileBuilder::file(6, 3, types, scene("")), 17},
        {"node size below 4", nodeBelow4, 6},
        {"node size past the parent", nodePastParent, 6},
        {"value size past the attribute block", valuePastBlock, 6},
        {"string of 4,096 bytes", longString, 6},
        {"element type index 9 of 3", badTypeIndex, 6},
        {"element type index 4 of 3", elementTypeIndexPastCount, 6},
        {"attribute index 0", badAttributeIndex, 6},
        {"attribute index 5 of 5, listed by no type", elementAttributeAtCount, 0},
        {"attribute index 6 of 5", elementAttributePastCount, 6},
        {"nesting of 1,024 levels", FileBuilder::file(5, 3, types, nested(1024)), 0},
        {"nesting of 1,025 levels", FileBuilder::file(5, 3, types, nested(1025)), 6},
        {"nesting of 1,100 levels", deep, 6},
        {"type name of 1,023 bytes", nameOf(1023), 0},
    };
    for (const Case& c : cases) {
        PDatabase* database = makeDatabase(c.label);
        EXPECT_EQ(loadFromBytes(database, c.bytes), c.expected) << c.label;
        EXPECT_EQ(database->findObject(PObject::kObjectBeingLoaded), nullptr) << c.label;
        PBinaryParserFuzzOne(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    }

    // Values whose size does not fit their type are skipped and left
    // absent; the rest of the element is read.
    const std::string misfit =
        FileBuilder::file(5, 3, types,
                          scene(FileBuilder::attribute(2, FileBuilder().u32(7).u32(7).bytes()) +
                                FileBuilder::attribute(3, FileBuilder().u32(9).raw("ab").bytes())));
    PDatabase* database = makeDatabase("misfit");
    ASSERT_EQ(loadFromBytes(database, misfit), 0);
    TestScene* object = static_cast<TestScene*>(database->findObject("s"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->count, 0);
    EXPECT_EQ(object->label, "");
}

// The database element's creation texts, up and scale: each takes the last
// whole value the element holds for it, a text cut at its first zero byte
// and at its field; values that do not fit are skipped and the rest read;
// a text past the longest string refuses the file. The same with a block
// too long to be read in one piece (read value by value).
TEST_F(PBinaryParserTest, TheDatabaseElementTakesTheLastWholeValueOfEachAttribute)
{
    // 1 ZAVZDATABASE {1 creator, 2 creationMachine, 3 creationDate,
    // 4 scale, 5 up, 6 an attribute of no class}; A = 7.
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("ZAVZDATABASE")
                                  .u32(6)
                                  .u32(1)
                                  .text("creator")
                                  .u32(2)
                                  .text("creationMachine")
                                  .u32(3)
                                  .text("creationDate")
                                  .u32(4)
                                  .text("scale")
                                  .u32(5)
                                  .text("up")
                                  .u32(6)
                                  .text("noSuchAttribute")
                                  .bytes();
    const auto text = [](uint32_t index, const std::string& value) {
        return FileBuilder::attribute(index, FileBuilder::stringValue(value));
    };
    const auto floats = [](uint32_t index, float x, float y, float z) {
        FileBuilder value;
        for (const float component : {x, y, z}) {
            uint32_t bits;
            std::memcpy(&bits, &component, 4);
            value.u32(bits);
        }
        return FileBuilder::attribute(index, value.bytes());
    };
    const std::string plain = text(1, "ann") + text(2, "box") + text(3, "2024-05-06") +
                              floats(4, 2.0f, 3.0f, 4.0f) + floats(5, 0.0f, 0.0f, 1.0f);
    const std::string longText(300, 'q');
    // Longer than the largest window: the block is read value by value.
    const std::string bigUnknown = FileBuilder::attribute(6, std::string(1100000, 'u'));
    const std::string nul = std::string("ab\0cd", 5);

    // The fields before the load: "old" texts, scale (9, 9, 9), up (0, 9, 0).
    const std::string old = "old";
    const Vector3 oldScale = Vector3::constructXYZ(9.0f, 9.0f, 9.0f);
    const Vector3 oldUp = Vector3::constructXYZ(0.0f, 9.0f, 0.0f);
    const Vector3 twoThreeFour = Vector3::constructXYZ(2.0f, 3.0f, 4.0f);
    const Vector3 zUp = Vector3::constructXYZ(0.0f, 0.0f, 1.0f);
    struct Case {
        const char* label;
        std::string attributes;
        PResult expected;
        std::string creator;
        std::string machine;
        std::string date;
        Vector3 scale;
        Vector3 up;
    };
    const Case cases[] = {
        {"all five", plain, 0, "ann", "box", "2024-05-06", twoThreeFour, zUp},
        {"none", "", 0, old, old, old, oldScale, oldUp},
        {"the creator twice", plain + text(1, "second"), 0, "second", "box", "2024-05-06", twoThreeFour, zUp},
        {"a misfit creator after a whole one",
         plain + FileBuilder::attribute(1, FileBuilder().u32(9).raw("ab").bytes()), 0, "ann", "box",
         "2024-05-06", twoThreeFour, zUp},
        {"a creator of two bytes after a whole one", plain + FileBuilder::attribute(1, "zz"), 0, "ann", "box",
         "2024-05-06", twoThreeFour, zUp},
        {"a zero byte in the machine", plain + text(2, nul), 0, "ann", "ab", "2024-05-06", twoThreeFour, zUp},
        {"an empty date", plain + text(3, ""), 0, "ann", "box", "", twoThreeFour, zUp},
        {"a creator of 300 bytes", text(1, longText), 0, longText.substr(0, PDatabase::kTextFieldSize - 1),
         old, old, oldScale, oldUp},
        {"scale of eight bytes after a whole one", plain + FileBuilder::attribute(4, std::string(8, '\0')), 0,
         "ann", "box", "2024-05-06", twoThreeFour, zUp},
        {"up twice", plain + floats(5, 0.0f, 1.0f, 5.0f), 0, "ann", "box", "2024-05-06", twoThreeFour,
         Vector3::constructXYZ(0.0f, 1.0f, 5.0f)},
        {"an attribute of no class between", text(1, "x") + text(6, "skipped") + text(2, "y"), 0, "x", "y",
         old, oldScale, oldUp},
        {"a block read value by value",
         text(1, "x") + bigUnknown + text(3, "d") + floats(4, 7.0f, 1.0f, 1.0f), 0, "x", old, "d",
         Vector3::constructXYZ(7.0f, 1.0f, 1.0f), oldUp},
        {"a creator past the longest string", plain + text(1, std::string(4096, 'x')), 6, old, old, old,
         oldScale, oldUp},
        {"attribute index 0", plain + FileBuilder::attribute(0, "abcd"), 6, old, old, old, oldScale, oldUp},
        {"attribute index 8 of 7", text(8, "abc") + plain, 6, old, old, old, oldScale, oldUp},
        {"a value past the block", plain + FileBuilder().u32(1).u32(400).bytes(), 6, old, old, old, oldScale,
         oldUp},
    };
    // Each file loaded whole from memory and through a reading window of
    // pieces.
    for (const bool pieces : {false, true}) {
        for (const Case& c : cases) {
            const std::string bytes =
                FileBuilder::file(7, 1, types, FileBuilder::element(1, c.attributes, ""));
            const std::string label = std::string(c.label) + (pieces ? " in pieces" : "");
            PDatabase* database = makeDatabase(label.c_str());
            database->setCreationInfo("old", "old", "old");
            database->setScale(oldScale);
            database->setUp(oldUp);
            PieceStream stream(bytes, 997, bytes.size());
            ASSERT_EQ(pieces ? database->load(&stream) : loadFromBytes(database, bytes), c.expected) << label;
            // A refused file leaves the fields as they were.
            EXPECT_EQ(std::string(database->getCreator()), c.creator) << label;
            EXPECT_EQ(std::string(database->getCreationMachine()), c.machine) << label;
            EXPECT_EQ(std::string(database->getCreationDate()), c.date) << label;
            const Vector3& scale = database->getScale();
            const Vector3& up = database->getUp();
            EXPECT_TRUE(scale.x == c.scale.x && scale.y == c.scale.y && scale.z == c.scale.z) << label;
            EXPECT_TRUE(up.x == c.up.x && up.y == c.up.y && up.z == c.up.z) << label;
        }
    }
}

TEST_F(PBinaryParserTest, TypeInfoCountsAreBoundedByTheFile)
{
    const std::string types =
        FileBuilder().u32(1).text("TYPEINFO").u32(2).u32(1).text("typeName").u32(2).text("typeCount").bytes();
    const std::string body =
        FileBuilder::element(1,
                             FileBuilder::attribute(1, FileBuilder::stringValue("TESTSCENE")) +
                                 FileBuilder::attribute(2, FileBuilder::u32Value(0x7FFFFFFF)),
                             "") +
        FileBuilder::element(1,
                             FileBuilder::attribute(1, FileBuilder::stringValue("TESTBETA")) +
                                 FileBuilder::attribute(2, FileBuilder::u32Value(0x80000000)),
                             "");
    PDatabase* database = makeDatabase("counts");
    EXPECT_EQ(loadFromBytes(database, FileBuilder::file(3, 1, types, body)), 0);
    EXPECT_EQ(database->getObjectCount(), 0u);
}

TEST_F(PBinaryParserTest, TypeInfoCountsOfOneObjectSizeAreReservedAsOneChunk)
{
    // TESTALPHA and TESTBETA have one object size and share a pool; without
    // the summed reservation their 300 objects would take many chunks of 20.
    const PClassDescriptor* alpha = TestAlpha::classDescriptor();
    const PClassDescriptor* beta = TestBeta::classDescriptor();
    ASSERT_EQ(alpha->objectSize, beta->objectSize);
    ASSERT_EQ(alpha->poolIndex, beta->poolIndex);
    ASSERT_LT(alpha->blocksPerChunk, 150);
    PDatabase* source = makeDatabase("sizes");
    for (int i = 0; i < 150; ++i) {
        makeObject(source, alpha, ("a" + std::to_string(i)).c_str());
        makeObject(source, beta, ("b" + std::to_string(i)).c_str());
    }
    PDatabase* loaded = makeDatabase("sizesLoaded");
    ASSERT_EQ(loadFromBytes(loaded, saveToBytes(source)), 0);
    EXPECT_EQ(loaded->getObjectCount(), 300u);
    const PClassTableEntry* entry = loaded->getClassEntry(alpha->poolIndex);
    ASSERT_NE(entry->pool, nullptr);
    EXPECT_EQ(entry->pool->getChunkCount(), 1u);
}

TEST_F(PBinaryParserTest, WritingChecksItsArguments)
{
    PDatabase* database = makeDatabase("writer");
    PMemoryStream stream;
    PBinaryParser parser(&stream, database);
    ASSERT_EQ(parser.writeHeader(true), 0);
    const int32_t value = 1;
    EXPECT_EQ(parser.writeAttribute(PObject::s_idAttribute, P_ATTRIBUTE_STRING, "x"), 6);
    ASSERT_EQ(parser.beginElement(TestScene::classDescriptor()), 0);
    EXPECT_EQ(parser.writeAttribute(PObject::s_idAttribute, P_ATTRIBUTE_STRING, nullptr), 1);
    EXPECT_EQ(parser.writeAttribute(PObject::s_idAttribute, 9, &value), 7);
    EXPECT_EQ(
        parser.writeAttribute(PObject::s_idAttribute, P_ATTRIBUTE_STRING, std::string(4096, 'x').c_str()), 5);
    EXPECT_EQ(parser.beginElement(PBinaryParser::classDescriptor()), 7);
}

TEST_F(PBinaryParserTest, AParserMadeAfterAnotherSeesOnlyTheValuesOfItsOwnFile)
{
    // 1 TESTSCENE {1 count, 2 label}, 2 XXX {3 id}: one scene, with and
    // without its count and label. Parsers one after another on one thread
    // share their value store, which must hold nothing of the file before.
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("TESTSCENE")
                                  .u32(2)
                                  .u32(1)
                                  .text("count")
                                  .u32(2)
                                  .text("label")
                                  .u32(2)
                                  .text("XXX")
                                  .u32(1)
                                  .u32(3)
                                  .text("id")
                                  .bytes();
    auto file = [&](const std::string& values) {
        return FileBuilder::file(
            4, 2, types,
            FileBuilder::element(1, values + FileBuilder::attribute(3, FileBuilder::stringValue("s")), ""));
    };
    const std::string full = file(FileBuilder::attribute(1, FileBuilder::u32Value(5)) +
                                  FileBuilder::attribute(2, FileBuilder::stringValue("a label")));
    const std::string bare = file("");
    for (int round = 0; round < 2; ++round) {
        PDatabase* withValues = makeDatabase(round == 0 ? "withValues" : "withValuesAgain");
        ASSERT_EQ(loadFromBytes(withValues, full), 0);
        const TestScene* loaded = static_cast<TestScene*>(withValues->findObject("s"));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->count, 5);
        EXPECT_EQ(loaded->label, "a label");

        PDatabase* without = makeDatabase(round == 0 ? "withoutValues" : "withoutValuesAgain");
        ASSERT_EQ(loadFromBytes(without, bare), 0);
        loaded = static_cast<TestScene*>(without->findObject("s"));
        ASSERT_NE(loaded, nullptr) << "round " << round;
        EXPECT_EQ(loaded->count, 0) << "round " << round;
        EXPECT_EQ(loaded->label, "") << "round " << round;
    }
}

// Six files of one scene each: 1 TESTSCENE {count, label}, 2 XXX {id}, the
// three attributes numbered 1 to 3 in each of the six orders, so six
// headers of the same counts and length, more than a thread keeps. File n
// holds the scene "s" with count 10 + n and label "file n".
std::vector<std::string> sixHeaderFiles()
{
    const int orders[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    std::vector<std::string> files;
    for (const auto& order : orders) {
        const std::string types = FileBuilder()
                                      .u32(1)
                                      .text("TESTSCENE")
                                      .u32(2)
                                      .u32(uint32_t(order[0]))
                                      .text("count")
                                      .u32(uint32_t(order[1]))
                                      .text("label")
                                      .u32(2)
                                      .text("XXX")
                                      .u32(1)
                                      .u32(uint32_t(order[2]))
                                      .text("id")
                                      .bytes();
        const uint32_t number = uint32_t(files.size());
        const std::string values =
            FileBuilder::attribute(uint32_t(order[0]), FileBuilder::u32Value(10 + number)) +
            FileBuilder::attribute(uint32_t(order[1]),
                                   FileBuilder::stringValue("file " + std::to_string(number))) +
            FileBuilder::attribute(uint32_t(order[2]), FileBuilder::stringValue("s"));
        files.push_back(FileBuilder::file(4, 2, types, FileBuilder::element(1, values, "")));
    }
    return files;
}

TEST_F(PBinaryParserTest, FilesOfSeveralHeadersLoadedInTurnEachMapTheirOwnNames)
{
    // Kept headers are replaced as the six come in turn.
    const std::vector<std::string> files = sixHeaderFiles();
    // In turn, each file twice running, and after the kept headers are
    // forgotten.
    const size_t sequence[] = {0, 1, 2, 3, 4, 5, 0, 0, 3, 5, 1, 4, 2, 2, 5, 0};
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            PBinaryParser::forgetHeaders();
        for (size_t step = 0; step < std::size(sequence); ++step) {
            const size_t number = sequence[step];
            SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step));
            PDatabase* database = makeDatabase("inTurn");
            ASSERT_EQ(loadFromBytes(database, files[number]), 0);
            const TestScene* loaded = static_cast<TestScene*>(database->findObject("s"));
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->count, int32_t(10 + number));
            EXPECT_EQ(loaded->label, "file " + std::to_string(number));
            database->setApplicationHold(false);
            PDatabase::destroyDatabase(database->getID());
            m_databases.pop_back();
        }
    }
}

// A reader holds the maps of a file of up to 31 types and 63 attribute
// slots in itself and makes larger ones: headers padded with unknown types
// (each listing `rows` attributes) to either side of both bounds map the
// known names alike, read afresh and as a kept header.
TEST_F(PBinaryParserTest, HeadersAroundTheMapsHeldInTheReaderMapAlike)
{
    const struct {
        uint32_t padTypes;
        uint32_t rows;
    } cases[] = {{29, 1}, {30, 1}, {59, 1}, {6, 10}, {60, 1}};
    for (const auto& c : cases) {
        const uint32_t typeCount = 2 + c.padTypes;
        const uint32_t slots = 4 + c.padTypes * c.rows;
        SCOPED_TRACE(std::to_string(typeCount) + " types, " + std::to_string(slots) + " slots");
        FileBuilder types;
        types.u32(1).text("TESTSCENE").u32(2).u32(1).text("count").u32(2).text("label");
        types.u32(2).text("XXX").u32(1).u32(3).text("id");
        uint32_t slot = 4;
        for (uint32_t pad = 0; pad < c.padTypes; ++pad) {
            types.u32(3 + pad).text("PAD" + std::to_string(pad)).u32(c.rows);
            for (uint32_t row = 0; row < c.rows; ++row)
                types.u32(slot++).text("pad" + std::to_string(row));
        }
        const std::string values = FileBuilder::attribute(1, FileBuilder::u32Value(typeCount)) +
                                   FileBuilder::attribute(2, FileBuilder::stringValue("padded")) +
                                   FileBuilder::attribute(3, FileBuilder::stringValue("s"));
        const std::string file =
            FileBuilder::file(slots, typeCount, types.bytes(), FileBuilder::element(1, values, ""));
        PBinaryParser::forgetHeaders();
        for (const char* pass : {"afresh", "kept"}) {
            SCOPED_TRACE(pass);
            PDatabase* database = makeDatabase(pass);
            ASSERT_EQ(loadFromBytes(database, file), 0);
            const TestScene* loaded = static_cast<TestScene*>(database->findObject("s"));
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->count, int32_t(typeCount));
            EXPECT_EQ(loaded->label, "padded");
            database->setApplicationHold(false);
            PDatabase::destroyDatabase(database->getID());
            m_databases.pop_back();
        }
    }
}

TEST_F(PBinaryParserTest, AReaderOfAKeptHeaderReadsWithItsMapsWhileTheThreadKeepsOthers)
{
    // A reader that met a kept header reads with the kept maps; loads on its
    // thread meanwhile (as a load nested in it makes) keep five other
    // headers, more than a thread keeps, and forget them all once, yet the
    // reader's element still maps as its own header says.
    const std::vector<std::string> files = sixHeaderFiles();
    PDatabase* first = makeDatabase("keptFirst");
    ASSERT_EQ(loadFromBytes(first, files[0]), 0);
    PDatabase* reading = makeDatabase("keptReading");
    PMemoryStream stream(files[0].data(), uint32_t(files[0].size()));
    PBinaryParser parser(&stream, reading);
    ASSERT_EQ(parser.readHeader(), P_OK);
    for (int round = 0; round < 2; ++round) {
        for (size_t number = 1; number < files.size(); ++number) {
            SCOPED_TRACE("round " + std::to_string(round) + ", file " + std::to_string(number));
            PDatabase* other = makeDatabase("keptOther");
            ASSERT_EQ(loadFromBytes(other, files[number]), 0);
            const TestScene* loaded = static_cast<TestScene*>(other->findObject("s"));
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->count, int32_t(10 + number));
            other->setApplicationHold(false);
            PDatabase::destroyDatabase(other->getID());
            m_databases.pop_back();
        }
        PBinaryParser::forgetHeaders();
    }
    const auto indexOf = [](const char* name) {
        const PClassDescriptor* type = TestScene::classDescriptor();
        for (int32_t r = 0; r < type->attributeCount; ++r) {
            if (type->attributes[r].index && std::string(type->attributes[r].name) == name)
                return *type->attributes[r].index;
        }
        return 0;
    };
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.getCurrentElement(), TestScene::classDescriptor());
    int32_t count = 0;
    ASSERT_TRUE(parser.getAttribute(indexOf("count"), &count));
    EXPECT_EQ(count, 10);
    const char* text = nullptr;
    ASSERT_TRUE(parser.getStringAttribute(indexOf("label"), &text));
    EXPECT_STREQ(text, "file 0");
    ASSERT_TRUE(parser.getStringAttribute(PObject::s_idAttribute, &text));
    EXPECT_STREQ(text, "s");
}

TEST_F(PBinaryParserTest, AHeaderReadAgainMapsAsTheRegistryStandsNow)
{
    // 1 LIBRARY {1 type}, 2 TESTSCENE {2 count}, 3 XXX {3 id}, 4 MEMOGROUP;
    // the scene sits inside the group.
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("LIBRARY")
                                  .u32(1)
                                  .u32(1)
                                  .text("type")
                                  .u32(2)
                                  .text("TESTSCENE")
                                  .u32(1)
                                  .u32(2)
                                  .text("count")
                                  .u32(3)
                                  .text("XXX")
                                  .u32(1)
                                  .u32(3)
                                  .text("id")
                                  .u32(4)
                                  .text("MEMOGROUP")
                                  .u32(0)
                                  .bytes();
    const std::string scene =
        FileBuilder::element(2,
                             FileBuilder::attribute(2, FileBuilder::u32Value(5)) +
                                 FileBuilder::attribute(3, FileBuilder::stringValue("s")),
                             "");
    const std::string bytes =
        FileBuilder::file(4, 4, types, FileBuilder::element(1, "", FileBuilder::element(4, "", scene)));

    // An unknown group goes with its contents; once the type is known it is
    // a group whose contents load, though the header's bytes are the same.
    PDatabase* before = makeDatabase("groupUnknown");
    ASSERT_EQ(loadFromBytes(before, bytes), 0);
    EXPECT_EQ(before->findObject("s"), nullptr);

    PClassDescriptor group("MEMOGROUP", nullptr, PObject::classDescriptor(), nullptr, 0, 0);
    ASSERT_EQ(PClassDescriptor::registerClass(&group), 0);
    PDatabase* known = makeDatabase("groupKnown");
    const PResult loaded = loadFromBytes(known, bytes);
    ASSERT_EQ(PClassDescriptor::unregister(&group), 0);
    ASSERT_EQ(loaded, 0);
    TestScene* object = static_cast<TestScene*>(known->findObject("s"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->count, 5);

    PDatabase* after = makeDatabase("groupGone");
    ASSERT_EQ(loadFromBytes(after, bytes), 0);
    EXPECT_EQ(after->findObject("s"), nullptr);
}

TEST_F(PBinaryParserTest, AFileSharingAHeaderReadBeforeFailsAsItWouldOnItsOwn)
{
    // A file of three types holding one object, and one whose header is
    // shorter than the smallest read window.
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("LIBRARY")
                                  .u32(1)
                                  .u32(1)
                                  .text("type")
                                  .u32(2)
                                  .text("TESTSCENE")
                                  .u32(2)
                                  .u32(2)
                                  .text("count")
                                  .u32(3)
                                  .text("label")
                                  .u32(3)
                                  .text("XXX")
                                  .u32(1)
                                  .u32(4)
                                  .text("id")
                                  .bytes();
    const std::string scene =
        FileBuilder::element(2, FileBuilder::attribute(4, FileBuilder::stringValue("s")), "");
    const std::string files[] = {
        FileBuilder::file(5, 3, types, FileBuilder::element(1, "", scene)),
        FileBuilder::file(2, 1, FileBuilder().u32(1).text("LIBRARY").u32(1).u32(1).text("type").bytes(), ""),
    };
    auto load = [&](const std::string& variant) {
        PDatabase* database = makeDatabase("variant");
        const PResult result = loadFromBytes(database, variant);
        EXPECT_EQ(database->findObject(PObject::kObjectBeingLoaded), nullptr);
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(database->getID());
        m_databases.pop_back();
        return result;
    };
    // A thread of its own has read no header before.
    auto loadAlone = [&](const std::string& variant) {
        PResult result = -1;
        std::thread reader([&] { result = load(variant); });
        reader.join();
        return result;
    };

    // Every size field up to the true one, and every cut of the file: each
    // read straight after the whole file gives what it gives on its own.
    for (const std::string& bytes : files) {
        ASSERT_GT(bytes.size(), 8u);
        std::vector<std::string> variants;
        for (uint32_t size = 0; size <= bytes.size() - 8; ++size) {
            std::string variant = bytes;
            for (int i = 0; i < 4; ++i)
                variant[4 + i] = char(size >> (24 - 8 * i));
            variants.push_back(variant);
        }
        for (size_t length = 8; length < bytes.size(); ++length)
            variants.push_back(bytes.substr(0, length));
        uint32_t failed = 0;
        for (const std::string& variant : variants) {
            ASSERT_EQ(load(bytes), 0);
            const PResult afterWhole = load(variant);
            EXPECT_EQ(afterWhole, loadAlone(variant))
                << variant.size() << " bytes, size field "
                << uint32_t(uint8_t(variant[6])) * 256 + uint8_t(variant[7]);
            failed += afterWhole != 0;
        }
        EXPECT_GT(failed, variants.size() / 2);
    }
}

// The sizes a file declares (its own size field, an element's size) are
// bounds only as far as the bytes behind them are really there: a count
// read from a file whose size fields lie is checked against what the stream
// holds, and no allocation grows past it.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header does not come with
// every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// The largest block allocated while watching (0 without the sanitizer's
// allocation hooks).
std::atomic<bool> g_watchingAllocations{false};
std::atomic<size_t> g_largestAllocation{0};

#if defined(__SANITIZE_ADDRESS__)
void noteAllocation(const volatile void*, size_t size)
{
    if (!g_watchingAllocations.load())
        return;
    size_t largest = g_largestAllocation.load();
    while (size > largest && !g_largestAllocation.compare_exchange_weak(largest, size)) {
    }
}
void noteFree(const volatile void*)
{
}
#endif

bool watchAllocations()
{
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    return installed;
#else
    return false;
#endif
}

// One BINARYOBJECT "blob" declaring `dataSize` bytes, whose element and
// file size fields both claim nearly 2 GB; the file itself is a few dozen
// bytes.
std::string lyingBinaryObjectFile(uint32_t dataSize)
{
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("BINARYOBJECT")
                                  .u32(2)
                                  .u32(1)
                                  .text("id")
                                  .u32(2)
                                  .text("binaryDataSize")
                                  .bytes();
    const std::string body =
        FileBuilder::element(1,
                             FileBuilder::attribute(1, FileBuilder::stringValue("blob")) +
                                 FileBuilder::attribute(2, FileBuilder::u32Value(dataSize)),
                             "");
    std::string file = FileBuilder::file(3, 1, types, body);
    const size_t bodyAt = file.size() - body.size();
    const std::string fileSize = FileBuilder().u32(0x7FFFFFF0).bytes();
    const std::string nodeSize = FileBuilder().u32(0x7FFFFF00).bytes();
    file.replace(4, 4, fileSize);
    file.replace(bodyAt + 4, 4, nodeSize);
    return file;
}

} // namespace

class PBinaryParserDeclaredSizeTest : public PBinaryParserTest {};

TEST_F(PBinaryParserDeclaredSizeTest, BytesLeftAreBoundedByTheStreamNotTheSizeFields)
{
    PDatabase* database = makeDatabase("declared");
    const std::string bytes = lyingBinaryObjectFile(5);
    PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    PBinaryParser parser(&stream, database);
    ASSERT_EQ(parser.readHeader(), P_OK);
    EXPECT_LE(parser.getInputBytesLeft(), bytes.size());
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_LE(parser.getElementBytesLeft(), bytes.size());
    EXPECT_LE(parser.getInputBytesLeft(), bytes.size());
}

TEST_F(PBinaryParserDeclaredSizeTest, ACountPastTheRealBytesIsRefusedBeforeAnythingIsAllocated)
{
    const bool watched = watchAllocations();
    const std::string bytes = lyingBinaryObjectFile(0x3FFFFFFF);
    PDatabase* database = makeDatabase("declaredLoad");
    g_largestAllocation.store(0);
    g_watchingAllocations.store(true);
    const PResult result = loadFromBytes(database, bytes);
    g_watchingAllocations.store(false);
    EXPECT_NE(result, P_OK);
    EXPECT_EQ(database->findObject("blob"), nullptr);
    if (watched) {
        EXPECT_LT(g_largestAllocation.load(), size_t(16) << 20) << "no block sized by the lying count";
    }
}
