// Render instances and render nodes: streams bound to the group's stream
// definitions, compile and clear, draws on the recording interface, source
// rules, scene files and clones, and the order of a node's list.
#include "engine/render/scene/PRenderInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PVisibleTraversal.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PRenderInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // "Vertex" float3 and "Color" uchar4 over `elements` elements; six
    // 16-bit triangle indices when asked.
    static PRenderDataSource* makeSource(PDatabase* database, const char* name, uint32_t elements,
                                         bool indexed)
    {
        PRenderDataSource* source = make<PRenderDataSource>(database, name);
        // The order of this table gives the stream numbers: Vertex becomes stream 0 and Color
        // stream 1. The tests rely on it when they expect streamID 1 for Color.
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("uchar4"), PRenderDataType::color()}};
        if (!source || source->createInterleavedStreams(2, streams, elements) != P_OK)
            return nullptr;
        // The source carries its own primitive for draws without indices; the index source below
        // is given its primitive separately.
        source->setPrimitive(PPrimitiveType::kTriangles);
        if (!indexed)
            return source;
        PRenderIndexSource* indices =
            make<PRenderIndexSource>(database, (std::string(name) + "Indices").c_str());
        if (indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), 6,
                                     PPrimitiveType::kTriangles) != P_OK)
            return nullptr;
        // Two triangles that share the edge from 0 to 2. The highest index is 3, so an indexed
        // source needs at least four elements.
        const uint16_t values[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            static_cast<uint16_t*>(indices->getIndices())[i] = values[i];
        // Has to follow the loop, because the range is read from the values just written.
        indices->computeIndexRange();
        source->setIndexSource(indices);
        return source;
    }

    // A group whose streams are the given render types, and an instance.
    static PShaderInstance* makeMaterial(PDatabase* database, std::initializer_list<PRenderDataType*> types,
                                         const char* name = "material")
    {
        PShaderGroup* group = make<PShaderGroup>(database, (std::string(name) + "Group").c_str());
        // The count makes the slots that setParameterStream fills by index, so it must be set
        // first.
        if (!group || group->setParameterStreamCount(uint32_t(types.size())) != P_OK)
            return nullptr;
        uint32_t i = 0;
        // A definition takes the name of its render type, so listing a type twice gives two
        // definitions with the same name and type. One test uses this to see them share a stream.
        for (PRenderDataType* type : types)
            group->setParameterStream(i++, type->getName(), type);
        PResult result = P_OK;
        return createShaderInstance(database, name, group, &result);
    }

    // A compiled instance drawing the indexed source with Vertex, Color.
    static PRenderStreamInstance* makeInstance(PDatabase* database, const char* name,
                                               PRenderDataSource* source)
    {
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(database, name);
        PShaderInstance* material =
            makeMaterial(database, {PRenderDataType::vertex(), PRenderDataType::color()},
                         (std::string(name) + "Material").c_str());
        // The order matters: passing true with the material binds the streams and compiles at
        // once, and that needs a source to search. Resolving without one gives
        // P_INSUFFICIENT_DATA. Failures at any of these steps come back as null.
        if (!instance || !material || instance->addSource(source, nullptr) != P_OK ||
            instance->setIndices(source, nullptr) != P_OK ||
            instance->setShaderInstance(material, true) != P_OK)
            return nullptr;
        return instance;
    }
};

} // namespace

TEST_F(PRenderInstanceTest, AMaterialBindsAndCompilesItsStreams)
{
    ScopedDatabase database;
    PRenderDataSource* source = makeSource(database.get(), "source", 4, true);
    PRenderStreamInstance* instance = makeInstance(database.get(), "instance", source);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getStreamCount(), 2u);
    EXPECT_TRUE(instance->isCompiled());
    // The slots hold the source's own stream objects, not copies, which is why pointers are
    // compared.
    EXPECT_EQ(instance->getStream(0), source->getStream(0));
    EXPECT_EQ(instance->getStream(1), source->getStream(1));
    EXPECT_EQ(instance->getStreamSource(1)->streamID, 1);
    EXPECT_EQ(instance->getVertexCount(), 4u);
    EXPECT_TRUE(instance->validate());

    instance->clearCompile();
    EXPECT_FALSE(instance->isCompiled());
    EXPECT_EQ(instance->getStream(0), nullptr) << "streams exist only while compiled";
    EXPECT_EQ(instance->getStreamSource(0)->sourceID, 0) << "the records keep what to rebuild";
    // Clearing an instance that is already cleared must do no harm: the compile that follows still
    // finds the records and restores the same streams.
    instance->clearCompile();
    ASSERT_EQ(instance->compile(), P_OK);
    EXPECT_EQ(instance->getStream(0), source->getStream(0));
    // Compiled once: a changed record is not read again until cleared.
    ASSERT_EQ(instance->setStreamSource(0, {0, 1}), P_OK);
    ASSERT_EQ(instance->compile(), P_OK);
    EXPECT_EQ(instance->getStream(0), source->getStream(0));
    // The instance has slots 0 and 1 and a single source, so slot 2 is refused, and so is source 1
    // in the line after.
    EXPECT_EQ(instance->setStreamSource(2, {0, 0}), P_OUT_OF_RANGE);
    EXPECT_EQ(instance->setStreamSource(0, {1, 0}), P_OUT_OF_RANGE);
}

TEST_F(PRenderInstanceTest, StreamSourcesAreResolvedByRenderType)
{
    ScopedDatabase database;
    PRenderDataSource* source = makeSource(database.get(), "source", 4, false);
    PRenderStreamInstance* instance = make<PRenderStreamInstance>(database.get(), "instance");
    // Before a material is set there are no stream definitions to match against, which is reported
    // apart from a missing source.
    EXPECT_EQ(instance->resolveStreamSources(true), P_NOT_INITIALISED);
    // Two definitions of one type share its only stream; Normal has none.
    PShaderInstance* material = makeMaterial(
        database.get(), {PRenderDataType::color(), PRenderDataType::color(), PRenderDataType::normal()});
    // Passing false leaves the resolving to the calls below, so its results can be looked at one
    // by one. The stream count already follows the group's three definitions.
    ASSERT_EQ(instance->setShaderInstance(material, false), P_OK);
    ASSERT_EQ(instance->getStreamCount(), 3u);
    EXPECT_EQ(instance->resolveStreamSources(false), P_INSUFFICIENT_DATA) << "no source, no candidate";
    ASSERT_EQ(instance->addSource(source, nullptr), P_OK);
    // The argument decides how strict the match is. With true, a definition without a stream is an
    // error; with false the call succeeds and that slot's streamID becomes -1.
    EXPECT_EQ(instance->resolveStreamSources(true), P_INSUFFICIENT_INFORMATION) << "Normal is unmatched";
    EXPECT_EQ(instance->resolveStreamSources(false), P_OK);
    EXPECT_EQ(instance->getStreamSource(0)->streamID, 1);
    EXPECT_EQ(instance->getStreamSource(1)->streamID, 1);
    EXPECT_EQ(instance->getStreamSource(2)->streamID, -1);

    // A source with packets is never a candidate.
    PRenderDataSource* packets = makeSource(database.get(), "packets", 4, false);
    ASSERT_EQ(packets->allocatePackets(2, 1), P_OK);
    // Replaces the sole source, so no candidate is left. Setting it succeeds although it has
    // packets; the refusal comes later, when the streams are resolved.
    ASSERT_EQ(instance->setSource(0, packets, nullptr), P_OK);
    EXPECT_EQ(instance->resolveStreamSources(false), P_INSUFFICIENT_DATA);
}

TEST_F(PRenderInstanceTest, SourcesMustAgree)
{
    ScopedDatabase database;
    PRenderDataSource* four = makeSource(database.get(), "four", 4, false);
    PRenderDataSource* alsoFour = makeSource(database.get(), "alsoFour", 4, false);
    PRenderDataSource* five = makeSource(database.get(), "five", 5, false);
    PRenderDataSource* packets = makeSource(database.get(), "packets", 4, false);
    ASSERT_EQ(packets->allocatePackets(2, 1), P_OK);
    PRenderStreamInstance* instance = make<PRenderStreamInstance>(database.get(), "instance");
    // The first source is accepted as it is and sets what later ones must agree with: four
    // elements and no packets. The next two differ in one of these and are turned away.
    ASSERT_EQ(instance->addSource(four, nullptr), P_OK);
    EXPECT_EQ(instance->addSource(five, nullptr), P_INVALID_ARGUMENT);
    EXPECT_EQ(instance->getSourceCount(), 1u) << "a refused source is not kept";
    EXPECT_EQ(instance->addSource(packets, nullptr), P_INVALID_ARGUMENT) << "packet counts differ";
    EXPECT_EQ(instance->addSource(alsoFour, nullptr), P_OK);
    // Two sources were kept, so the valid positions are 0 and 1. setSource replaces a source in an
    // existing slot and does not extend the list.
    EXPECT_EQ(instance->setSource(2, four, nullptr), P_OUT_OF_RANGE);

    PRenderStreamMultiInstance* multi = make<PRenderStreamMultiInstance>(database.get(), "multi");
    ASSERT_EQ(multi->setSourceCount(1), P_OK);
    // A multi instance refuses a source with packets even when there is no other source to
    // disagree with, and the slot made by setSourceCount stays empty.
    EXPECT_EQ(multi->setSource(0, packets, nullptr), P_INVALID_ARGUMENT);
    EXPECT_EQ(multi->getSource(0), nullptr);
}

TEST_F(PRenderInstanceTest, InstancesDrawOnTheRecordingInterface)
{
    ScopedDatabase database;
    PRenderDataSource* indexed = makeSource(database.get(), "indexed", 4, true);
    PRenderDataSource* plain = makeSource(database.get(), "plain", 4, false);
    PRenderStreamInstance* instance = makeInstance(database.get(), "instance", indexed);
    // The plain source has no index source, so setting it as the indices leads to a draw over its
    // four elements instead of an indexed one.
    PRenderStreamInstance* arrays = makeInstance(database.get(), "arrays", plain);
    PRenderStreamInstance* bare = make<PRenderStreamInstance>(database.get(), "bare");
    PRenderStreamMultiInstance* multi = make<PRenderStreamMultiInstance>(database.get(), "multi");
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(arrays, nullptr);
    // No material is set on this instance; a source and its indices are enough for it to draw.
    ASSERT_EQ(multi->addSource(indexed, nullptr), P_OK);
    ASSERT_EQ(multi->setIndices(indexed, nullptr), P_OK);
    multi->instanceCount = 3;

    PRecordingRenderInterface device;
    // A refused render must leave no draw behind. The positions checked below depend on it: 0 is
    // the indexed instance, 1 the plain one and 2 the multi instance.
    EXPECT_FALSE(bare->render(&device)) << "nothing to draw without indices";
    EXPECT_TRUE(instance->render(&device));
    EXPECT_TRUE(arrays->render(&device));
    EXPECT_TRUE(multi->render(&device));
    const auto& draws = device.GetDraws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].count, 6u);
    EXPECT_EQ(draws[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(draws[1].primitive, uint32_t(PPrimitiveType::kTriangles));
    EXPECT_EQ(draws[1].count, 4u);
    EXPECT_TRUE(draws[1].indices.empty());
    EXPECT_EQ(draws[2].instances, 3u);
    // Two of the draws use this index source, but the one with an instance count is recorded under
    // a different call, so the plain call is counted once.
    EXPECT_EQ(device.CountCalls("drawIndexSource indexedIndices"), 1);

    // Device records are the interface's own kind and go with the instance.
    EXPECT_NE(instance->getBoundData(&device), nullptr);
    // Rendering three instances made no instance records; the single one comes from the
    // getBoundData call just before.
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kInstanceRecord), 1u);
    // Deleting the instance has to release its device record as well, or the device would keep a
    // record for an object that no longer exists.
    delete instance;
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kInstanceRecord), 0u);
}

TEST_F(PRenderInstanceTest, StreamKeysComeFromStreamNames)
{
    ScopedDatabase database;
    PRenderStreamInstance* instance = make<PRenderStreamInstance>(database.get(), "instance");
    ASSERT_EQ(instance->setStreamCount(3), P_OK);
    PResult result = P_OK;
    PRenderStream* first = createRenderStream(database.get(), "a", &result);
    ASSERT_EQ(instance->setStream(0, first, nullptr), P_OK);
    const uint32_t key = instance->getStreamKey();
    EXPECT_NE(key, 0u);
    // The key fits in the low 12 bits, so a caller may pack it with other bits.
    EXPECT_EQ(key & ~0xFFFu, 0u);
    PRenderStream* other = createRenderStream(database.get(), "b", &result);
    ASSERT_EQ(instance->setStream(1, other, nullptr), P_OK);
    EXPECT_NE(instance->getStreamKey(), key);
    ASSERT_EQ(instance->setStream(1, first, nullptr), P_OK);
    // The streams combine as with exclusive or, where a value met twice gives 0, and the slot does
    // not enter into it. The empty third slot adds nothing. Zero therefore does not mean that the
    // slots are empty, and equal keys do not prove equal streams.
    EXPECT_EQ(instance->getStreamKey(), 0u) << "a and a cancel out";
    EXPECT_EQ(instance->setStream(3, first, nullptr), P_OUT_OF_RANGE);
    // Shrinking to one slot and growing to four must both carry the link in slot 0 along, even if
    // the slots move to other storage.
    ASSERT_EQ(instance->setStreamCount(1), P_OK);
    EXPECT_EQ(instance->getStream(0), first);
    ASSERT_EQ(instance->setStreamCount(4), P_OK);
    EXPECT_EQ(instance->getStream(0), first) << "slots keep their links across storage";
}

TEST_F(PRenderInstanceTest, NodesRoundTripTheirInstancesInReverseOrder)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            ScopedDatabase saved("Saved");
            PRenderDataSource* source = makeSource(saved.get(), "source", 4, true);
            PRenderNode* node = make<PRenderNode>(saved.get(), "node");
            PRenderStreamInstance* a = makeInstance(saved.get(), "a", source);
            PRenderStreamMultiInstance* b = make<PRenderStreamMultiInstance>(saved.get(), "b");
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(b->addSource(source, nullptr), P_OK);
            b->instanceCount = 5;
            // A stream made at run time is not written.
            PResult result = P_OK;
            PRenderStream* made = createRenderStream(saved.get(), "made", &result);
            made->setNoSave(true);
            // Slot 1 now links to a stream that will not be saved, while its record still names
            // source 0 and stream 1. After loading, that record is what the slot is rebuilt from.
            ASSERT_EQ(a->setStream(1, made, nullptr), P_OK);
            // Instances are added at the front, so the list reads a, b and is written in that
            // order. Loading adds at the front again and ends with b, a.
            ASSERT_EQ(node->addRenderInstance(b), P_OK);
            ASSERT_EQ(node->addRenderInstance(a), P_OK);
            ASSERT_EQ(node->getFirstRenderInstance(), a) << "added first";
            bytes = saveDatabase(saved.get(), binary);
            ASSERT_FALSE(bytes.empty());
            // The element text can be searched in the XML form only; the binary form is checked
            // through what it loads.
            if (!binary) {
                EXPECT_EQ(bytes.find("stream=\"#made\""), std::string::npos);
                const size_t written = bytes.find("<RISTREAM id=\"0\"");
                EXPECT_NE(written, std::string::npos);
                EXPECT_EQ(bytes.find("<RISTREAM", written + 1), std::string::npos) << "one slot written";
            }
        }
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PRenderNode* node = static_cast<PRenderNode*>(loaded->findObject("node"));
        ASSERT_NE(node, nullptr);
        PRenderInstance* first = node->getFirstRenderInstance();
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->getName(), "b") << "the file's order reversed";
        ASSERT_NE(first->getNextInstance(), nullptr);
        PRenderStreamInstance* a = asRenderStreamInstance(first->getNextInstance());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getOwnerNode(), node);
        // The cast relies on the name check above having shown that the first instance is b, the
        // multi instance.
        EXPECT_EQ(static_cast<PRenderStreamMultiInstance*>(first)->instanceCount, 5u);
        EXPECT_EQ(a->getIndices(), loaded->findObject("source"));
        EXPECT_EQ(a->getStreamCount(), 2u);
        const PRenderDataSource* source = static_cast<PRenderDataSource*>(loaded->findObject("source"));
        EXPECT_EQ(a->getStream(0), source->getStream(0));
        // The slot whose stream was not written is rebuilt from its record.
        a->clearCompile();
        // The clear before this is needed because compile leaves a compiled instance as it is.
        // Afterwards slot 1 holds the source's Color stream and not the unsaved one.
        ASSERT_EQ(a->compile(), P_OK);
        EXPECT_EQ(a->getStream(1), source->getStream(1));
        EXPECT_STREQ(a->getShaderInstance()->getName(), "aMaterial");

        PResult result = P_OK;
        // The list b, a is copied from the front and added at the front, so the copy reads a, b.
        // That is why the multi instance is expected second.
        PRenderNode* copy = static_cast<PRenderNode*>(node->cloneWithHandler(nullptr, nullptr, &result));
        ASSERT_EQ(result, P_OK);
        ASSERT_EQ(copy->getRenderInstanceCount(), 2u);
        EXPECT_TRUE(copy->getFirstRenderInstance()->getNextInstance()->isA(
            PRenderStreamMultiInstance::classDescriptor()))
            << "a clone reverses again";
        PRenderStreamInstance* copied = asRenderStreamInstance(copy->getFirstRenderInstance());
        // The clone points to the same material object and does not make its own, while the stream
        // records are carried over by value.
        EXPECT_EQ(copied->getShaderInstance(), a->getShaderInstance());
        EXPECT_EQ(copied->getStreamSource(1)->streamID, a->getStreamSource(1)->streamID);
    }
}

TEST_F(PRenderInstanceTest, StrayContentAroundANodesInstancesFailsTheLoad)
{
    std::string xml;
    {
        ScopedDatabase saved("StraySaved");
        PRenderDataSource* source = makeSource(saved.get(), "source", 4, true);
        PRenderNode* node = make<PRenderNode>(saved.get(), "node");
        // The child puts a second RENDERNODE element into the file, so the first end tag of that
        // class need not be the one that closes this node.
        PRenderNode* child = make<PRenderNode>(saved.get(), "child");
        ASSERT_EQ(node->appendChild(child), P_OK);
        ASSERT_EQ(node->addRenderInstance(makeInstance(saved.get(), "a", source)), P_OK);
        xml = saveDatabase(saved.get(), false);
    }
    const size_t instance = xml.find("<RENDERINSTANCESTREAM");
    ASSERT_NE(instance, std::string::npos);
    // The node's own end tag is the next end tag of its class after the
    // instance.
    const size_t nodeEnd = xml.find("</RENDERNODE>", instance);
    ASSERT_NE(nodeEnd, std::string::npos);
    {
        ScopedDatabase loaded("StrayGood");
        ASSERT_EQ(loadDatabase(loaded.get(), xml), P_OK) << "the file as written loads";
    }
    struct Case {
        const char* label;
        size_t at;
    };
    const Case cases[] = {{"text before the instances", instance}, {"text after the instances", nodeEnd}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string damaged = xml;
        // Works on a fresh copy, so the offsets found in the good text hold for both cases. The
        // stray text lands directly before the tag found at that offset.
        damaged.insert(c.at, "stray text");
        ScopedDatabase loaded("StrayDamaged");
        EXPECT_EQ(loadDatabase(loaded.get(), damaged), P_CORRUPT_DATA);
    }
}

TEST_F(PRenderInstanceTest, NodeListsOwnTheirInstances)
{
    ScopedDatabase database;
    PVisibleRenderNode* node = make<PVisibleRenderNode>(database.get(), "node");
    PRenderNode* other = make<PRenderNode>(database.get(), "other");
    PRenderStreamInstance* a = make<PRenderStreamInstance>(database.get(), "a");
    PRenderStreamInstance* b = make<PRenderStreamInstance>(database.get(), "b");
    ASSERT_EQ(node->addRenderInstance(a), P_OK);
    // An instance belongs to one node's list at a time. It is refused while linked elsewhere, and
    // a node that does not hold it answers P_NOT_FOUND when asked to remove it.
    EXPECT_EQ(other->addRenderInstance(a), P_INVALID_ARGUMENT);
    EXPECT_EQ(other->getFirstRenderInstance(), nullptr);
    EXPECT_EQ(other->removeRenderInstance(a), P_NOT_FOUND);
    ASSERT_EQ(node->addRenderInstance(b), P_OK);
    // Moves the whole list and updates the owner node of its instances, but not their object
    // owner. The two can differ from here on, so neither may be used in place of the other.
    node->moveRenderInstancesTo(other);
    EXPECT_EQ(node->getFirstRenderInstance(), nullptr);
    EXPECT_EQ(other->getRenderInstanceCount(), 2u);
    EXPECT_EQ(a->getOwnerNode(), other);
    EXPECT_EQ(a->getOwner(), node) << "object owners stay as they were";
    // Detaching clears both kinds of owner without destroying the instances, which is why a can be
    // added again below.
    ASSERT_EQ(other->detachRenderInstances(), P_OK);
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(a->getOwnerNode(), nullptr);
    ASSERT_EQ(other->addRenderInstance(a), P_OK);
    // The list holds just a at this point, since b was detached and not added back, so deleting a
    // must leave the list empty.
    delete a;
    EXPECT_EQ(other->getFirstRenderInstance(), nullptr) << "a deleted instance leaves its list";
    ASSERT_EQ(other->addRenderInstance(b), P_OK);
    // Unlike detaching, this destroys the instances, so b can no longer be found in the database
    // and its pointer must not be used afterwards.
    other->deleteRenderInstances();
    EXPECT_EQ(database->findObject("b"), nullptr);
}

TEST_F(PRenderInstanceTest, DamagedInstancesAreRefused)
{
    std::string good;
    {
        ScopedDatabase saved("Saved");
        PRenderDataSource* source = makeSource(saved.get(), "source", 4, true);
        ASSERT_NE(makeInstance(saved.get(), "instance", source), nullptr);
        good = saveDatabase(saved.get(), false);
    }
    {
        // Shows that the text loads before it is damaged, so a refusal below is due to the
        // replacement.
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), good), P_OK);
    }
    // Each row replaces the first match in the good file, which has one source and two stream
    // slots. Slot 2 and source 4 are thus out of range, and raising a count by one leaves it
    // without its element. Adding an X to an attribute name makes that attribute missing. The
    // shader part of the longer patterns ties the count to the element that also names a material.
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } kDamage[] = {
        {"slot beyond the stream count", "<RISTREAM id=\"1\"", "<RISTREAM id=\"2\""},
        {"negative slot", "<RISTREAM id=\"1\"", "<RISTREAM id=\"-1\""},
        {"slot without stream", "<RISTREAM id=\"1\" stream=", "<RISTREAM id=\"1\" streamX="},
        {"more slots than records", "streamCount=\"2\" shader=", "streamCount=\"3\" shader="},
        {"source beyond the sources", "sourceID=\"0\"", "sourceID=\"4\""},
        {"missing source element", "sourceCount=\"1\"", "sourceCount=\"2\""},
        {"huge stream count", "streamCount=\"2\" shader=", "streamCount=\"2000000000\" shader="},
        {"no shader", " shader=", " shaderX="},
    };
    for (const auto& row : kDamage) {
        SCOPED_TRACE(row.label);
        std::string bytes = good;
        const size_t at = bytes.find(row.from);
        // A pattern that no longer matches stops the test and prints the file, instead of letting
        // an undamaged text go through as a damaged one.
        ASSERT_NE(at, std::string::npos) << good;
        bytes.replace(at, std::string(row.from).size(), row.to);
        ScopedDatabase loaded("Loaded");
        EXPECT_EQ(loadDatabase(loaded.get(), bytes), P_CORRUPT_DATA);
    }
}

namespace {

// Counts the lists it is handed.
class QueueingTraversal : public PVisibleTraversal {
public:
    explicit QueueingTraversal(PCameraNode* camera) : PVisibleTraversal(camera, 0) {}
    void enteredView(PNode*, PTraversalContext*) override {}
    // Receives the head of a node's list and no more; the other instances are reached through
    // getNextInstance.
    void queueRenderList(PRenderInstance* first) override { queued.push_back(first); }

    // What the walk does before it visits a node.
    void stamp(PNode* node) const
    {
        // The in-view flag counts only for the traversal whose stamp the node carries. On the
        // first meeting the flag is cleared and the stamp taken over; on a later one in the same
        // traversal the flag is kept, so the node can tell that it has been queued already.
        if (node->getTraversalStamp() != getStamp()) {
            node->setInView(false);
            node->setTraversalStamp(getStamp());
        }
    }
    std::vector<PRenderInstance*> queued;
};

} // namespace

TEST_F(PRenderInstanceTest, RenderNodesQueueTheirListOncePerTraversalWhenInView)
{
    ScopedDatabase database;
    PCameraNode* camera = make<PCameraNode>(database.get(), "camera");
    // The cull test depends on the camera's view and projection, so these are brought up to date
    // before a node is visited.
    camera->updateViewProjection();
    PRenderNode* node = make<PRenderNode>(database.get(), "node");
    PRenderStreamInstance* instance = make<PRenderStreamInstance>(database.get(), "instance");
    ASSERT_EQ(node->addRenderInstance(instance), P_OK);
    // A unit box five units in front of the camera (which looks down -z).
    node->setBounds(Vector3::constructXYZ(-0.5f, -0.5f, -5.5f), Vector3::constructXYZ(0.5f, 0.5f, -4.5f));

    PTraversalContext context;
    {
        QueueingTraversal traversal(camera);
        for (int visit = 0; visit < 2; ++visit) {
            // In the second round the stamps already agree, so the in-view flag set by the first
            // visit survives and the list is not handed over again.
            traversal.stamp(node);
            node->visit(&context, &traversal);
        }
        ASSERT_EQ(traversal.queued.size(), 1u) << "visited twice, queued once";
        EXPECT_EQ(traversal.queued[0], instance);
        EXPECT_TRUE(node->isInView());
        EXPECT_EQ(node->getTraversalContext(), &context);
        // The sort depth is the camera depth of the bounds centre.
        EXPECT_NEAR(instance->getSortDepth(camera), camera->getDepth(Vector3::constructXYZ(0, 0, -5)), 1e-6f);
    }
    {
        // A new traversal has a different stamp, so stamping clears the flag left by the last one.
        // Without that step the node would look as if it had been queued already.
        QueueingTraversal traversal(camera);
        traversal.stamp(node);
        node->visit(&context, &traversal);
        EXPECT_EQ(traversal.queued.size(), 1u) << "a new traversal queues it again";
    }
    {
        // Beyond the far plane: every corner lies outside one plane.
        node->setBounds(Vector3::constructXYZ(-0.5f, -0.5f, -20001.0f),
                        Vector3::constructXYZ(0.5f, 0.5f, -20000.0f));
        QueueingTraversal traversal(camera);
        traversal.stamp(node);
        node->visit(&context, &traversal);
        EXPECT_TRUE(traversal.queued.empty());
        EXPECT_FALSE(node->isInView());
        // Zero means the node is not to be drawn. The same answer is expected further down for a
        // disabled node whose box is in view.
        EXPECT_EQ(node->cullTest(&context, &traversal), 0);
        // Unculled visits skip the test.
        node->visitUnculled(&context, &traversal);
        EXPECT_EQ(traversal.queued.size(), 1u);
    }
    {
        // The box goes back in front of the camera, so an empty queue can come only from the node
        // being disabled. Both kinds of visit respect that, although the unculled one ignores the
        // box.
        node->setBounds(Vector3::constructXYZ(-0.5f, -0.5f, -5.5f), Vector3::constructXYZ(0.5f, 0.5f, -4.5f));
        ASSERT_EQ(node->setEnabled(false), P_OK);
        QueueingTraversal traversal(camera);
        traversal.stamp(node);
        node->visit(&context, &traversal);
        node->visitUnculled(&context, &traversal);
        EXPECT_TRUE(traversal.queued.empty()) << "a disabled node is never queued";
        EXPECT_EQ(node->cullTest(&context, &traversal), 0);
    }
}

// A stream link that did not resolve leaves its slot empty; the database's
// own save keeps the link's text, so that the file loads back as the
// database stands (the slot empty, the same link waiting) instead of the
// slot being rebuilt from its record.
class PRenderInstanceUnresolvedSaveTest : public PRenderInstanceTest {
protected:
    // Takes the place of the normal print callback while it lives and drops the messages, so those
    // about the link that cannot be resolved do not fill the test output.
    class Quiet : public PPrintfCallback {
    public:
        Quiet() { setPrintCallback(this); }
        ~Quiet() override { resetPrintCallback(); }
        void print(const char*) override {}
    };
};

TEST_F(PRenderInstanceUnresolvedSaveTest, AnUnresolvedStreamLinkIsSavedAsItWasRead)
{
    std::string bytes;
    {
        ScopedDatabase saved("UnresolvedSaved");
        PRenderDataSource* source = makeSource(saved.get(), "source", 4, true);
        PRenderNode* node = make<PRenderNode>(saved.get(), "node");
        PRenderStreamInstance* a = makeInstance(saved.get(), "a", source);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(node->addRenderInstance(a), P_OK);
        bytes = saveDatabase(saved.get(), false);
    }
    const std::string slot = "<RISTREAM id=\"0\" stream=\"";
    const size_t at = bytes.find(slot);
    ASSERT_NE(at, std::string::npos);
    const size_t begin = at + slot.size();
    // Replaces the text between the quotes, whatever link was written there, with one to an object
    // the file does not hold. The slot's own record stays intact, so rebuilding from it would be
    // possible and must not happen.
    bytes.replace(begin, bytes.find('"', begin) - begin, "#missing");

    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // Declared before the databases, so it is destroyed after them and also covers messages
        // printed while they are taken down.
        Quiet quiet;
        ScopedDatabase first("UnresolvedFirst");
        // The first load reads the edited XML in both rounds; the encoding under test is that of
        // the second save. The result is not checked here, as the test looks at what the load left
        // in the database.
        loadDatabase(first.get(), bytes);
        auto* a = asRenderStreamInstance(first->findObject("a"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getStream(0), nullptr);
        const std::string again = saveDatabase(first.get(), binary);
        ASSERT_FALSE(again.empty());
        ScopedDatabase second("UnresolvedSecond");
        loadDatabase(second.get(), again);
        auto* b = asRenderStreamInstance(second->findObject("a"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getStream(0), nullptr) << "loads as the database it was saved from stands";
        // The databases hold separate objects, so the streams are matched by name. If slot 1 is
        // empty in the first, it must be empty in the second as well.
        EXPECT_EQ(b->getStream(1),
                  a->getStream(1) ? second->findObject(a->getStream(1)->getName()) : nullptr);
        // Whether the instance counts as compiled must also survive the save, since an instance
        // that is not compiled would have its slots rebuilt from the records by the next compile.
        EXPECT_EQ(b->isCompiled(), a->isCompiled());
    }
}
