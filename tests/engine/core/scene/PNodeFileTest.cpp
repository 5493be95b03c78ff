// NODE elements in scene files: attributes, TRANSFORM and BOUNDINGBOX, and
// the child order, which every load reverses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../file/SceneFileFixtures.h"
#include "../links/LinkFixtures.h"
#include "SceneFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/file/PXMLParser.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/threads/PThread.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// A load on a thread with the stack of a loading thread.
struct ThreadLoad {
    // The database and the bytes are borrowed from the caller, who waits for the thread, so they
    // outlive the load.
    PDatabase* database;
    const std::string* bytes;
    // Written by the thread and read by the caller after the wait.
    PResult result;
};

uint32_t loadOnThread(void* argument)
{
    ThreadLoad* load = static_cast<ThreadLoad*>(argument);
    load->result = loadFromBytes(load->database, *load->bytes);
    // The exit code carries nothing; the outcome of the load goes back through the struct.
    return 0;
}

PResult loadOnLoadingStack(PDatabase* database, const std::string& bytes)
{
    // Starts at -1, and a thread that cannot be made gives -2, so neither can be mistaken for a
    // result the tests expect from a load.
    ThreadLoad load{database, &bytes, -1};
    PThreadHandle* thread = nullptr;
    if (createThread(&thread, PDatabase::kLoadStackSize, loadOnThread, &load, P_THREAD_PRIORITY_NORMAL,
                     "DeepLoad") != P_OK)
        return -2;
    uint32_t exitCode = 0;
    // The wait has to come before the return: load lives in this function's frame and the thread
    // writes to it.
    waitForThread(thread, &exitCode);
    releaseThread(thread);
    return load.result;
}

// Writes a scene with one node P whose children in the file are P's own
// children, then whatever `stray` writes, then the node `after`: the shape
// a damaged file takes when something that is no node sits among children.
PResult writeStrayScene(PParser* parser, bool measuring, PNode* parent, PNode* after,
                        const std::function<PResult(PParser*)>& stray)
{
    const PClassDescriptor* library = PSceneFileElements::libraryClass();
    // From here on a step runs only if those before it succeeded, so the first failure is what the
    // caller gets.
    PResult result = parser->writeHeader(measuring);
    if (result == P_OK)
        result = parser->beginElement(PDatabase::classDescriptor());
    if (result == P_OK)
        result = parser->beginElement(library);
    if (result == P_OK)
        result =
            parser->writeAttribute(PSceneFileElements::s_libraryTypeAttribute, P_ATTRIBUTE_STRING, "NODE");
    if (result == P_OK)
        result = parser->beginElement(PNode::classDescriptor());
    // save writes what stands inside the element, its attributes and children, and leaves the
    // element open. That is why the NODE element is begun and ended by hand: more children can
    // follow before it closes.
    if (result == P_OK)
        result = parent->save(parser);
    if (result == P_OK)
        result = stray(parser);
    // saveElement writes a whole element, begin and end included, unlike save above.
    if (result == P_OK)
        result = after->saveElement(parser);
    if (result == P_OK)
        result = parser->endElementWithChildren(PNode::classDescriptor());
    if (result == P_OK)
        result = parser->endElementWithChildren(library);
    if (result == P_OK)
        result = parser->endElementWithChildren(PDatabase::classDescriptor());
    if (result == P_OK)
        result = parser->endDocument();
    return result;
}

std::string saveStrayScene(bool binary, PNode* parent, PNode* after,
                           const std::function<PResult(PParser*)>& stray)
{
    PMemoryStream stream;
    // The casts give both branches the common type PParser*, which the conditional operator needs.
    PParser* parser = binary ? static_cast<PParser*>(new PBinaryParser(&stream, parent->getDatabase()))
                             : static_cast<PParser*>(new PXMLParser(&stream, parent->getDatabase()));
    // A binary file takes two passes over the same content, the first measuring and the second
    // writing. XML takes this single pass, with measuring false.
    PResult result = writeStrayScene(parser, binary, parent, after, stray);
    if (result == P_OK && binary)
        result = writeStrayScene(parser, false, parent, after, stray);
    delete parser;
    // An empty string stands for failure of any kind; callers that need the bytes check for it.
    if (!stream.close() || result != P_OK || !stream.getWritten())
        return std::string();
    // The size is passed along because the bytes of a binary file can include zeros.
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

class PNodeFileTest : public LinkTest {
protected:
    PNode* node(PDatabase* database, const char* name)
    {
        return static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), name));
    }

    // Joins the names in sibling order, so with one-letter names a string such as "CBA" shows the
    // order at a glance. No children give an empty string.
    static std::string children(const PNode* parent)
    {
        std::string names;
        for (const PNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
            names += child->getName();
        return names;
    }

    static PNode* find(PDatabase* database, const char* name)
    {
        return PNode::asNode(database->findObject(name));
    }

    // The names are joined in the order they stand in the file, so the tests check that order as
    // well.
    static std::string attributesOf(const WalkedElement& element)
    {
        std::string names;
        for (const auto& attribute : element.attributes)
            names += (names.empty() ? "" : ",") + attribute.first;
        return names;
    }

    // The first element of the type, depth first.
    static const WalkedElement* findElement(const std::vector<WalkedElement>& elements,
                                            const std::string& type)
    {
        // The pointer returned points into the elements passed in, so the walked file must stay
        // alive while it is used.
        for (const WalkedElement& element : elements) {
            if (element.type == type)
                return &element;
            if (const WalkedElement* found = findElement(element.children, type))
                return found;
        }
        return nullptr;
    }

    // A scene whose parent holds A, B, C in this order; A is disabled with
    // mask and nickname, B carries a transform and bounds.
    PDatabase* makeScene(const char* name)
    {
        PDatabase* database = makeDatabase(name);
        PNode* parent = node(database, "P");
        for (const char* child : {"A", "B", "C"})
            EXPECT_EQ(parent->appendChild(node(database, child)), 0);
        // The children were made inside the loop above without keeping pointers, so they are
        // fetched by name.
        PNode* a = find(database, "A");
        a->setEnabled(false);
        a->setNodeMask(0x40000);
        a->setNickname("left hand");
        a->setStopTraversal(true);
        PNode* b = find(database, "B");
        Matrix4 transform = Matrix4::constructRotationX(0.5f);
        transform.setTranslation(Vector3::constructXYZ(1.0f, 2.0f, 3.0f));
        b->setLocalTransform(transform);
        b->setBounds(Vector3::constructXYZ(-1.0f, -2.0f, -3.0f), Vector3::constructXYZ(4.0f, 5.0f, 6.0f));
        // The parent is turned as well, so that B's world matrix differs from its local one and a
        // load that mixed them up would be seen.
        parent->setLocalTransform(Matrix4::constructRotationX(0.25f));
        return database;
    }

    PDatabase* lookupDatabaseNamed(const char* name)
    {
        uint32_t id = 0;
        EXPECT_EQ(PDatabase::findDatabase(&id, name, nullptr, false), 0);
        return PDatabase::lookupDatabase(id);
    }

    // The element types whose content walkFile is to take as data; the attribute test reads their
    // sizes.
    const std::vector<std::string> kDataElements{"TRANSFORM", "BOUNDINGBOX"};
};

} // namespace

TEST_F(PNodeFileTest, EachLoadReversesTheChildrenAndSavingWritesMemoryOrder)
{
    PDatabase* sourceDatabase = makeScene("source");
    const std::string first = saveToBytes(sourceDatabase);
    ASSERT_FALSE(first.empty());
    const WalkedFile file = walkFile(first, kDataElements);
    const WalkedElement* parentElement = findElement(file.elements, "NODE");
    ASSERT_NE(parentElement, nullptr);
    std::vector<std::string> written;
    for (const WalkedElement& child : parentElement->children)
        written.push_back(child.type);
    // A node's own data elements come before its child nodes.
    EXPECT_EQ(written, (std::vector<std::string>{"TRANSFORM", "BOUNDINGBOX", "NODE", "NODE", "NODE"}));

    PDatabase* once = makeDatabase("once");
    ASSERT_EQ(loadFromBytes(once, first), 0);
    // The file lists A, B, C, and the load leaves them the other way round. The next save writes
    // that order, so the second load restores the first one.
    EXPECT_EQ(children(find(once, "P")), "CBA");

    const std::string second = saveToBytes(once);
    PDatabase* twice = makeDatabase("twice");
    ASSERT_EQ(loadFromBytes(twice, second), 0);
    EXPECT_EQ(children(find(twice, "P")), "ABC");
    EXPECT_EQ(saveToBytes(twice), first) << "two loads give the first file back";

    // Fields survive, and the world matrices are those of the loaded chain.
    PNode* a = find(once, "A");
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(a->getNodeMask(), 0x40000u);
    EXPECT_STREQ(a->getNickname(), "left hand");
    EXPECT_TRUE(a->getStopTraversal());
    PNode* b = find(once, "B");
    PNode* source = find(sourceDatabase, "B");
    // The source's world matrix is brought up to date for the comparison. The loaded node gets no
    // such call: its matrix must be right from the load itself.
    source->updateWorldMatrix();
    // The matrices are compared exactly, without a tolerance. The rotations are about x, so y and
    // z are the parts they change; the translation's x is checked below.
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(b->getLocalTransform().col[column].y, source->getLocalTransform().col[column].y) << column;
        EXPECT_EQ(b->getLocalTransform().col[column].z, source->getLocalTransform().col[column].z) << column;
        EXPECT_EQ(b->getWorldMatrix().col[column].y, source->getWorldMatrix().col[column].y) << column;
        EXPECT_EQ(b->getWorldMatrix().col[column].z, source->getWorldMatrix().col[column].z) << column;
    }
    EXPECT_EQ(b->getLocalTransform().col[3].x, 1.0f) << "column 3 holds the translation";
    EXPECT_EQ(b->getBoundsMin().z, -3.0f);
    EXPECT_EQ(b->getBoundsMax().x, 4.0f);
    EXPECT_EQ(b->getParent(), find(once, "P"));
}

TEST_F(PNodeFileTest, AttributesAreWrittenOnlyWhereTheyDifferFromTheDefaults)
{
    const WalkedFile file = walkFile(saveToBytes(makeScene("attributes")), kDataElements);
    const WalkedElement* parent = findElement(file.elements, "NODE");
    ASSERT_NE(parent, nullptr);
    // The five are TRANSFORM, BOUNDINGBOX, A, B and C, so index 2 below is A and index 3 is B.
    ASSERT_EQ(parent->children.size(), 5u);
    // P and the plain children: stopTraversal always, isEnabled never.
    EXPECT_EQ(attributesOf(*parent), "stopTraversal,id");
    // B's transform and bounds do not show among its attributes, as they are child elements.
    EXPECT_EQ(attributesOf(parent->children[3]), "stopTraversal,id");
    EXPECT_EQ(attributesOf(parent->children[2]), "stopTraversal,nodeMask,nickname,isEnabled,id");
    // Sixteen floats of four bytes for the matrix, and six, or 24 bytes, for the two corners of
    // the bounds.
    EXPECT_EQ(parent->children[0].data.size(), 64u);
    EXPECT_EQ(parent->children[1].data.size(), 24u);

    // Without isEnabled a node loads enabled; with 0 it loads disabled.
    PDatabase* loaded = makeDatabase("attributesLoaded");
    ASSERT_EQ(loadFromBytes(loaded, saveToBytes(lookupDatabaseNamed("attributes"))), 0);
    EXPECT_TRUE(find(loaded, "B")->isEnabled());
    EXPECT_FALSE(find(loaded, "A")->isEnabled());
}

namespace {

// The children of one node N, written by `write` after its name: the
// shapes its transform and bounds can take in a file.
std::string saveNodeWithChildren(PDatabase* database, const std::function<PResult(PParser*)>& write)
{
    PMemoryStream stream;
    PBinaryParser parser(&stream, database);
    PResult result = P_OK;
    // Measuring comes first, then the real pass. `write` is called in both, so it must produce the
    // same content twice; a failure while measuring skips the whole second pass.
    for (const bool measuring : {true, false}) {
        const PClassDescriptor* library = PSceneFileElements::libraryClass();
        if (result == P_OK)
            result = parser.writeHeader(measuring);
        if (result == P_OK)
            result = parser.beginElement(PDatabase::classDescriptor());
        if (result == P_OK)
            result = parser.beginElement(library);
        if (result == P_OK)
            result =
                parser.writeAttribute(PSceneFileElements::s_libraryTypeAttribute, P_ATTRIBUTE_STRING, "NODE");
        if (result == P_OK)
            result = parser.beginElement(PNode::classDescriptor());
        // The name is written directly rather than through a node's save, which would add a
        // transform and bounds of its own to those `write` supplies.
        if (result == P_OK)
            result = parser.writeAttribute(PObject::s_idAttribute, P_ATTRIBUTE_STRING, "N");
        if (result == P_OK)
            result = write(&parser);
        if (result == P_OK)
            result = parser.endElementWithChildren(PNode::classDescriptor());
        if (result == P_OK)
            result = parser.endElementWithChildren(library);
        if (result == P_OK)
            result = parser.endElementWithChildren(PDatabase::classDescriptor());
        if (result == P_OK)
            result = parser.endDocument();
    }
    if (!stream.close() || result != P_OK || !stream.getWritten())
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

// A data element of `count` floats counting up from `first`, with the node
// mask as an attribute when `attribute` is set.
PResult writeFloats(PParser* parser, const PClassDescriptor* type, float first, uint32_t count,
                    bool attribute = false)
{
    std::vector<float> values(count);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = first + float(i);
    // Not 0, so that it would show in the loaded node's mask if an attribute of a data element
    // were taken for the node's.
    const int32_t mask = 5;
    PResult result = parser->beginElement(type);
    if (result == P_OK && attribute)
        result = parser->writeAttribute(PNode::s_nodeMaskAttribute, P_ATTRIBUTE_INT, &mask);
    if (result == P_OK)
        result = parser->writeData(getDataTypeInfo(getDataTypeIndex("float")), values.data(), count);
    // The element holds data and no child elements, so it is closed with endElement, where
    // elements with children use endElementWithChildren.
    return result == P_OK ? parser->endElement() : result;
}

} // namespace

TEST_F(PNodeFileTest, TheTransformAndBoundsLoadAlikeWhateverStandsAroundThem)
{
    PDatabase* source = makeDatabase("shapes");
    PNode* child = node(source, "K");
    const PClassDescriptor* transform = PNode::transformClass();
    const PClassDescriptor* bounds = PNode::boundingBoxClass();
    // The well-formed content that the cases vary: 1 to 16 for the matrix, 17 to 22 for the
    // bounds. The numbers run on, so a float read into the wrong place shows.
    auto both = [=](PParser* parser) {
        const PResult result = writeFloats(parser, transform, 1.0f, 16);
        return result == P_OK ? writeFloats(parser, bounds, 17.0f, 6) : result;
    };
    struct Case {
        const char* label;
        std::function<PResult(PParser*)> write;
        PResult expected;
        // The names of N's child nodes after the load; null where the load is expected to fail, as
        // it is not read then.
        const char* children;
    };
    const Case cases[] = {
        {"transform and bounds alone", both, 0, ""},
        {"a child after them",
         [&](PParser* parser) {
             const PResult result = both(parser);
             return result == P_OK ? child->saveElement(parser) : result;
         },
         0, "K"},
        {"an attribute on the transform",
         [=](PParser* parser) {
             const PResult result = writeFloats(parser, transform, 1.0f, 16, true);
             return result == P_OK ? writeFloats(parser, bounds, 17.0f, 6) : result;
         },
         0, ""},
        {"an attribute on the bounds",
         [=](PParser* parser) {
             const PResult result = writeFloats(parser, transform, 1.0f, 16);
             return result == P_OK ? writeFloats(parser, bounds, 17.0f, 6, true) : result;
         },
         0, ""},
        {"seventeen floats in the transform",
         [=](PParser* parser) {
             // One float too many in the transform gives 6, while bounds that are one float short,
             // in the next case, give 17.
             const PResult result = writeFloats(parser, transform, 1.0f, 17);
             return result == P_OK ? writeFloats(parser, bounds, 17.0f, 6) : result;
         },
         6, nullptr},
        {"five floats in the bounds",
         [=](PParser* parser) {
             const PResult result = writeFloats(parser, transform, 1.0f, 16);
             return result == P_OK ? writeFloats(parser, bounds, 17.0f, 5) : result;
         },
         17, nullptr},
        {"the bounds before the transform",
         [=](PParser* parser) {
             // Both elements are present and well formed; it is their order alone that makes the
             // load fail.
             const PResult result = writeFloats(parser, bounds, 17.0f, 6);
             return result == P_OK ? writeFloats(parser, transform, 1.0f, 16) : result;
         },
         6, nullptr},
        {"a second transform after the bounds",
         [=](PParser* parser) {
             const PResult result = both(parser);
             return result == P_OK ? writeFloats(parser, transform, 1.0f, 16) : result;
         },
         6, nullptr},
    };
    for (const Case& c : cases) {
        const std::string bytes = saveNodeWithChildren(source, c.write);
        ASSERT_FALSE(bytes.empty()) << c.label;
        // The label doubles as the name of the database, so the labels must differ from one
        // another.
        PDatabase* database = makeDatabase(c.label);
        ASSERT_EQ(loadFromBytes(database, bytes), c.expected) << c.label;
        if (c.expected != 0)
            continue;
        const PNode* loaded = find(database, "N");
        ASSERT_NE(loaded, nullptr) << c.label;
        // The floats fill the matrix column by column: column 0 holds 1 to 4, column 1 holds 5 to
        // 8, and column 3 ends at 16.
        float value = 1.0f;
        for (int column = 0; column < 4; ++column) {
            const Vector4& v = loaded->getLocalTransform().col[column];
            EXPECT_EQ(v.x, value) << c.label << " column " << column;
            EXPECT_EQ(v.y, value + 1.0f) << c.label << " column " << column;
            EXPECT_EQ(v.z, value + 2.0f) << c.label << " column " << column;
            EXPECT_EQ(v.w, value + 3.0f) << c.label << " column " << column;
            value += 4.0f;
        }
        // The minimum comes first in the data, 17, 18, 19, and then the maximum, 20, 21, 22.
        EXPECT_EQ(loaded->getBoundsMin().x, 17.0f) << c.label;
        EXPECT_EQ(loaded->getBoundsMin().z, 19.0f) << c.label;
        EXPECT_EQ(loaded->getBoundsMax().x, 20.0f) << c.label;
        EXPECT_EQ(loaded->getBoundsMax().z, 22.0f) << c.label;
        EXPECT_EQ(loaded->getNodeMask(), 0u)
            << c.label << ": the data elements' attributes are not the node's";
        EXPECT_EQ(children(loaded), c.children) << c.label;
    }
}

TEST_F(PNodeFileTest, AMissingOrMisplacedDataChildFailsTheLoad)
{
    const std::string good = saveToBytes(makeScene("damaged"));
    struct Case {
        // The replacement must be as long as the name it replaces, or the rest of the binary file
        // would move and the load would fail for another reason.
        const char* label;
        const char* from;
        const char* to;
    };
    // Renaming a type in the file's type table makes the reader skip every
    // element of that type.
    const Case cases[] = {
        {"no TRANSFORM", "TRANSFORM", "TRANSFORQ"},
        {"no BOUNDINGBOX", "BOUNDINGBOX", "BOUNDINGBOQ"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // Takes the first place where the name stands and changes that one alone.
        const size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.label;
        bytes.replace(at, std::strlen(c.to), c.to);
        PDatabase* database = makeDatabase(c.label);
        // With its elements skipped, the node lacks one of its two data children, and the load
        // gives 6.
        EXPECT_EQ(loadFromBytes(database, bytes), 6) << c.label;
    }
}

TEST_F(PNodeFileTest, NodesNestedToTheReadersLimitLoadOnALoadingThreadsStack)
{
    // Each node level is one element deeper (its TRANSFORM one more), below
    // ZAVZDATABASE and LIBRARY: 1,020 nodes reach the 1,024 levels the
    // readers take; 1,100 go beyond them.
    struct Case {
        int depth;
        PResult expected;
    };
    for (const Case& c : {Case{1020, 0}, Case{1100, 6}}) {
        const std::string label = "chain" + std::to_string(c.depth);
        PDatabase* database = makeDatabase(label.c_str());
        PNode* parent = node(database, "n0");
        // Hangs each new node under the one before, so the chain runs from n0 down to n1019 for a
        // depth of 1020.
        for (int i = 1; i < c.depth; ++i) {
            PNode* child = node(database, ("n" + std::to_string(i)).c_str());
            ASSERT_EQ(parent->appendChild(child), 0);
            parent = child;
        }
        const std::string binary = saveToBytes(database);
        const std::string xml = saveToXml(database);
        ASSERT_FALSE(binary.empty());
        ASSERT_FALSE(xml.empty());
        for (const std::string* bytes : {&binary, &xml}) {
            // The loop walks over pointers to the two strings, so comparing addresses tells which
            // encoding is at hand.
            const char* encoding = bytes == &binary ? "binary" : "XML";
            PDatabase* loaded = makeDatabase((label + encoding).c_str());
            // Both encodings must accept the shorter chain and refuse the longer one, on the stack
            // size a loading thread gets.
            EXPECT_EQ(loadOnLoadingStack(loaded, *bytes), c.expected) << c.depth << " " << encoding;
            // Checked after failed loads too: nothing may be left under the name an object carries
            // while it is being loaded.
            EXPECT_EQ(loaded->findObject(PObject::kObjectBeingLoaded), nullptr);
            if (c.expected == P_OK) {
                // With 1020 nodes this is n1019, whose parent must be n1018. Each level has a
                // single child, so the reversal on loading changes nothing here.
                PNode* deepest = find(loaded, ("n" + std::to_string(c.depth - 1)).c_str());
                ASSERT_NE(deepest, nullptr) << encoding;
                EXPECT_EQ(deepest->getParent(), find(loaded, ("n" + std::to_string(c.depth - 2)).c_str()));
            }
        }
    }
}

TEST_F(PNodeFileTest, AnythingButANodeAmongChildrenFailsTheLoadAndLeavesNoDatabase)
{
    PDatabase* source = makeDatabase("straySource");
    PNode* parent = node(source, "P");
    ASSERT_EQ(parent->appendChild(node(source, "B")), 0);
    // Not a child of P in memory: writeStrayScene puts it into P's element by hand, after the
    // stray item.
    PNode* after = node(source, "A");
    static const char kBytes[] = "stray bytes";
    PBinaryObject* blob = source->createBinaryObject("blob", nullptr);
    ASSERT_NE(blob, nullptr);
    // sizeof counts the closing zero, so the blob holds twelve bytes.
    ASSERT_EQ(blob->setData(sizeof(kBytes), const_cast<char*>(kBytes), false), 0);

    const auto nothing = [](PParser*) { return PResult(P_OK); };
    const auto binaryObject = [blob](PParser* parser) { return blob->saveElement(parser); };
    // Opens a LIBRARY element and closes it at once: well formed in itself, but no node.
    const auto emptyLibrary = [](PParser* parser) {
        PResult result = parser->beginElement(PSceneFileElements::libraryClass());
        return result == P_OK ? parser->endElementWithChildren(PSceneFileElements::libraryClass()) : result;
    };

    // Without a stray item the hand-written file loads as the tree it holds.
    for (const bool binary : {true, false}) {
        PDatabase* loaded = makeDatabase(binary ? "strayFreeBinary" : "strayFreeXml");
        ASSERT_EQ(loadFromBytes(loaded, saveStrayScene(binary, parent, after, nothing)), 0) << binary;
        // The file holds B and then A, and the load reverses them. This also proves that the
        // failures below come from the stray items and not from the hand-written frame.
        EXPECT_EQ(children(find(loaded, "P")), "AB") << binary;
    }

    // Text and a NUL byte go in front of the last child of the XML file.
    const std::string xml = saveStrayScene(false, parent, after, nothing);
    // A is written last and has no child nodes, so the last opening NODE tag is A's, and text put
    // there falls between B and A.
    const size_t lastChild = xml.rfind("<NODE");
    ASSERT_NE(lastChild, std::string::npos);

    struct Case {
        const char* label;
        std::string bytes;
    };
    // The same two stray elements go into both encodings. The text and the NUL byte are put into
    // copies of the XML string, so xml itself stays as it was.
    const Case cases[] = {
        {"binary: a binary object", saveStrayScene(true, parent, after, binaryObject)},
        {"binary: an empty LIBRARY", saveStrayScene(true, parent, after, emptyLibrary)},
        {"XML: a binary object", saveStrayScene(false, parent, after, binaryObject)},
        {"XML: an empty LIBRARY", saveStrayScene(false, parent, after, emptyLibrary)},
        {"XML: text", std::string(xml).insert(lastChild, "a line of text\n")},
        {"XML: a NUL byte", std::string(xml).insert(lastChild, std::string(1, '\0'))},
    };
    int number = 0;
    for (const Case& c : cases) {
        // An empty string means that the scene could not be written, and its failed load would
        // prove nothing about the stray item.
        ASSERT_FALSE(c.bytes.empty()) << c.label;
        const std::string name = "stray" + std::to_string(number++);
        // Loads into a database the test made itself. Its name ends in Direct, so the search for
        // the plain name further down cannot find this one instead.
        EXPECT_EQ(loadFromBytes(makeDatabase((name + "Direct").c_str()), c.bytes), 6) << c.label;

        PMemoryStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        // Here the engine makes the database. A failed load gives the ID 0, and the name must be
        // unknown afterwards, with 19 from findDatabase, so no half-loaded database stays behind.
        EXPECT_EQ(PDatabase::loadDatabase(name.c_str(), "scenes", &stream), 0u) << c.label;
        uint32_t missing = 0;
        EXPECT_EQ(PDatabase::findDatabase(&missing, name.c_str(), nullptr, false), 19) << c.label;
    }
}
