// The render queue: list order by key (equal keys newest first) in every
// order the keys come in, queue keys,
// the flush of a saved-and-reloaded scene through the pass binder, drawing
// one instance with all its passes, and the streamed paths with a fake
// streaming instance (device-side, dynamic buffers filled by jobs, and the
// process buffer).
#include "engine/render/queue/PRenderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/queue/PRenderInstanceSources.h"
#include "engine/render/queue/PRenderList.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace prenderqueuetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// A render instance that streams: it asks for vertex bytes and indices per
// draw, fills what it is given with its tag and records every call of the
// processing contract on the recording interface.
class FakeStreamedInstance : public PRenderInstance {
public:
    FakeStreamedInstance(PDatabase* database, const char* name) : PRenderInstance(database, name) {}

    static FakeStreamedInstance* create(PDatabase* database, const char* name, PShaderInstance* material,
                                        uint32_t vertexBytes, int32_t indexCount)
    {
        auto* instance = static_cast<FakeStreamedInstance*>(
            PObject::createInPool<FakeStreamedInstance>(nullptr, database, name));
        if (!instance || database->addObject(instance) != P_OK)
            return nullptr;
        instance->setShaderInstance(material, false);
        // The two sizes steer how a list treats the instance: bytes of vertex data, and an index
        // count whose sign picks the width. A negative count means 16-bit indices, a positive one
        // 32-bit, and zero in both makes the instance static.
        instance->memorySizeForProcess = vertexBytes;
        instance->s_indexCountForProcess = indexCount;
        return instance;
    }

    // Setting m_compiled along with the log line lets the tests see that an instance is compiled
    // once, just before its first processing.
    PResult compile() override
    {
        log(std::string("compile ") + getName());
        m_compiled = 1;
        return P_OK;
    }
    // Fills the buffers and hands out the handle the test has set. The return value says whether
    // the instance wants a sync word, which the drawing code then reserves before it calls
    // process.
    bool beginProcessing(PRenderInterface* device, void* vertices, void* indices, uintptr_t* handle) override
    {
        log(std::string("beginProcessing ") + getName());
        fill(vertices, indices);
        *handle = handleToGive;
        (void)device;
        return beginAnswer;
    }
    bool process(PRenderInterface*, uint32_t** sync, uintptr_t) override
    {
        log(std::string("process ") + getName());
        // Remembers the sync word the caller offered, or null when it passed none, so a test can
        // tell whether the answer of beginProcessing was followed.
        lastSync = sync ? *sync : nullptr;
        return processAnswer;
    }
    bool renderProcessed(PRenderInterface*, uintptr_t handle) override
    {
        log(std::string("renderProcessed ") + getName() + " " + std::to_string(handle));
        return true;
    }
    // The attempt is logged before the refusal is checked, so refused tries can be counted. A
    // refusing instance leaves the buffer untouched and written null.
    bool processImmediate(PRenderInterface*, void* vertices, void* indices) override
    {
        log(std::string("processImmediate ") + getName());
        if (refuse)
            return false;
        fill(vertices, indices);
        written = vertices;
        return true;
    }
    bool finishProcessing(PRenderInterface*) override
    {
        log(std::string("finishProcessing ") + getName());
        return true;
    }
    // Checks the last vertex byte: with 16 bytes, byte 15 must still hold the tag. An entry placed
    // too early over this one, or a buffer refilled before the draw, would have changed it.
    bool render(PRenderInterface*) override
    {
        log(std::string("render ") + getName());
        // What the filling left must still be there when the set is drawn.
        if (written && memorySizeForProcess)
            intactAtDraw = static_cast<const uint8_t*>(written)[memorySizeForProcess - 1] == tag;
        return renderAnswer;
    }

    PRecordingRenderInterface* recorder = nullptr;
    uint8_t tag = 0;
    bool refuse = false;
    bool beginAnswer = false;
    bool processAnswer = true;
    bool renderAnswer = true;
    uintptr_t handleToGive = 0;
    // Where processImmediate last put the vertex bytes; beginProcessing does not set it, so on the
    // device-side path intactAtDraw stays false and says nothing.
    void* written = nullptr;
    bool intactAtDraw = false;
    uint32_t* lastSync = nullptr;

private:
    void log(const std::string& line)
    {
        if (recorder)
            recorder->RecordCall(line);
    }
    // Null buffers and zero counts are skipped. The vertex part is as long as the instance asked
    // for, so a place that is too small runs into its neighbour and shows in the tags.
    void fill(void* vertices, void* indices)
    {
        if (vertices)
            std::memset(vertices, tag, memorySizeForProcess);
        const int32_t count = s_indexCountForProcess;
        // The sign gives the width: -5 writes ten bytes of 16-bit indices, 6 writes 24 bytes of
        // 32-bit ones.
        if (indices && count)
            std::memset(indices, tag, count < 0 ? size_t(-count) * 2 : size_t(count) * 4);
    }
};

// The recorded lines whose first word is one of the names.
std::vector<std::string> callsNamed(const PRecordingRenderInterface& device,
                                    std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const std::string& line : device.GetCalls()) {
        // Takes the text before the first space, or the whole line when there is none. The
        // comparison is exact, so asking for "render" does not bring in "renderProcessed".
        const std::string word = line.substr(0, line.find(' '));
        for (const char* name : names)
            if (word == name)
                out.push_back(line);
    }
    return out;
}

class PRenderQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startRenderEngine();
        // Both settings are global to the process. They are reset before and after each test, so a
        // test that sets neither gets neither streaming path, whatever ran before.
        setUseDynamicBuffers(false);
        setProcessBuffer(0, nullptr);
    }
    void TearDown() override
    {
        setUseDynamicBuffers(false);
        setProcessBuffer(0, nullptr);
    }

    // A group with Vertex and Color streams and `passes` passes, and a
    // material of it.
    static PShaderInstance* makeMaterial(PDatabase* database, const char* name, uint32_t passes, bool sorted,
                                         PShaderGroup* group = nullptr)
    {
        // With a group passed in, the pass count and the sorting flag are not applied; the
        // material takes them from that group. This is how two materials come to share one shader.
        if (!group) {
            group = make<PShaderGroup>(database, (std::string(name) + "Group").c_str());
            if (!group || group->setParameterStreamCount(2) != P_OK || group->setPassCount(passes) != P_OK)
                return nullptr;
            group->setParameterStream(0, PRenderDataType::vertex()->getName(), PRenderDataType::vertex());
            group->setParameterStream(1, PRenderDataType::color()->getName(), PRenderDataType::color());
            group->setInstancesRequireSorting(sorted);
        }
        PResult result = P_OK;
        return createShaderInstance(database, name, group, &result);
    }

    // A render node at depth z (in front of the camera) drawing one indexed
    // quad per instance; each instance has its own index source
    // "<name>Indices", so draws say who drew.
    static PRenderNode* makeNode(PDatabase* database, const char* name, float z)
    {
        PRenderNode* node = make<PRenderNode>(database, name);
        if (!node)
            return nullptr;
        // A unit cube centred on the view axis at -z: depth 3 gives a box from -3.5 to -2.5. The
        // camera looks down -z, hence the sign.
        node->setBounds(Vector3::constructXYZ(-0.5f, -0.5f, -z - 0.5f),
                        Vector3::constructXYZ(0.5f, 0.5f, -z + 0.5f));
        return node;
    }
    static PRenderStreamInstance* addInstance(PDatabase* database, PRenderNode* node, const char* name,
                                              PShaderInstance* material)
    {
        PRenderDataSource* source = make<PRenderDataSource>(database, (std::string(name) + "Source").c_str());
        // Position and colour match the two parameter streams that makeMaterial declares, so the
        // instance can be bound to such a material.
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("uchar4"), PRenderDataType::color()}};
        if (!source || source->createInterleavedStreams(2, streams, 4) != P_OK)
            return nullptr;
        source->setPrimitive(PPrimitiveType::kTriangles);
        PRenderIndexSource* indices =
            make<PRenderIndexSource>(database, (std::string(name) + "Indices").c_str());
        if (indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), 6,
                                     PPrimitiveType::kTriangles) != P_OK)
            return nullptr;
        // Two triangles, 0 1 2 and 0 2 3, that share the diagonal of a quad with four vertices.
        const uint16_t values[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(indices->getIndices(), values, sizeof values);
        // Has to follow the copy, since the range is worked out from the index values that are in
        // the source at that moment.
        indices->computeIndexRange();
        source->setIndexSource(indices);
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(database, name);
        // The conditions run left to right: the source is added before it is named as the one
        // giving the indices, and the node gets the instance last, once it is complete.
        if (!instance || instance->addSource(source, nullptr) != P_OK ||
            instance->setIndices(source, nullptr) != P_OK ||
            instance->setShaderInstance(material, true) != P_OK || node->addRenderInstance(instance) != P_OK)
            return nullptr;
        return instance;
    }
};

} // namespace

TEST_F(PRenderQueueTest, ListsComeOutInKeyOrderWithEqualKeysNewestFirst)
{
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    // More than one pool chunk, many equal keys, and runs of ascending and
    // descending keys (degenerate chains of the unbalanced tree).
    constexpr uint32_t kCount = 330;
    std::vector<FakeStreamedInstance*> instances;
    std::vector<uint64_t> keys;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kCount; ++i) {
        uint64_t key;
        if (i < 110) {
            // A fixed linear congruential generator, so the keys are the same in each run. Four
            // high values times seven low ones leave at most 28 different keys for 110 entries,
            // which forces many ties.
            seed = seed * 1103515245u + 12345u;
            key = (uint64_t((seed >> 16) % 4) << 32) | ((seed >> 8) % 7);
        } else if (i < 220) {
            // Entries 110 to 219 get the rising keys 1110 to 1219.
            key = 1000 + i;
        } else {
            // Entries 220 to 329 get falling keys, from 4780 down to 4671.
            key = 5000 - i;
        }
        // The instance's vertex bytes remember its insertion index.
        FakeStreamedInstance* instance =
            FakeStreamedInstance::create(database.get(), ("i" + std::to_string(i)).c_str(), material, i,
                                         i % 3 == 0 ? -int32_t(i) : int32_t(i));
        ASSERT_NE(instance, nullptr);
        instances.push_back(instance);
        keys.push_back(key);
    }
    PRenderList list;
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(list.insert(instances[i], keys[i]));

    PRenderListSums sums;
    std::vector<uint32_t> order;
    // Each instance asked for as many vertex bytes as its insertion index, so reading the size
    // back gives the position at which it was inserted.
    for (PRenderListNode* node = list.flatten(sums); node; node = node->next())
        order.push_back(node->instance->memorySizeForProcess);
    ASSERT_EQ(order.size(), size_t(kCount));
    std::vector<uint32_t> expected(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        expected[i] = i;
    // Smaller keys come first, and among equal keys the larger index, which was inserted later.
    // The tie rule makes the order total, so there is just one right answer.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a > b; });
    EXPECT_EQ(order, expected);

    PRenderListSums want;
    for (uint32_t i = 0; i < kCount; ++i) {
        // A plain second calculation of what flatten gathers on its way. Indices 0 to 329 add up
        // to 54285 vertex bytes; the multiples of three count as 16-bit indices with 327 as the
        // largest, the rest as 32-bit ones with 329.
        want.largestVertexBytes = std::max(want.largestVertexBytes, i);
        want.totalVertexBytes += i;
        const uint32_t count = i;
        if (i % 3 == 0) {
            want.largestIndices16 = std::max(want.largestIndices16, count);
            want.totalIndices16 += count;
        } else {
            want.largestIndices32 = std::max(want.largestIndices32, count);
            want.totalIndices32 += count;
        }
    }
    EXPECT_EQ(sums.largestVertexBytes, want.largestVertexBytes);
    EXPECT_EQ(sums.totalVertexBytes, want.totalVertexBytes);
    EXPECT_EQ(sums.largestIndices16, want.largestIndices16);
    EXPECT_EQ(sums.totalIndices16, want.totalIndices16);
    EXPECT_EQ(sums.largestIndices32, want.largestIndices32);
    EXPECT_EQ(sums.totalIndices32, want.totalIndices32);

    // Flattening again gives the same list and sums.
    PRenderListSums again;
    PRenderListNode* first = list.flatten(again);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->instance->memorySizeForProcess, expected[0]);
    EXPECT_EQ(again.totalVertexBytes, sums.totalVertexBytes);

    // Cleared (flattened or not), the list starts again and sorts as before.
    for (int round = 0; round < 2; ++round) {
        list.clear();
        EXPECT_TRUE(list.isEmpty());
        // The sums still hold the totals of the earlier flatten, so this also checks that
        // flattening an empty list resets them instead of leaving old sizes behind.
        EXPECT_EQ(list.flatten(sums), nullptr);
        EXPECT_EQ(sums.totalVertexBytes, 0u);
        for (uint32_t i = 0; i < kCount; ++i)
            ASSERT_TRUE(list.insert(instances[i], keys[i]));
    }
    order.clear();
    for (PRenderListNode* node = list.flatten(sums); node; node = node->next())
        order.push_back(node->instance->memorySizeForProcess);
    EXPECT_EQ(order, expected);
}

TEST_F(PRenderQueueTest, LongListsInEveryKeyOrderComeOutInKeyOrderNewestFirst)
{
    // Orders that make a search tree a chain (sorted, reversed, all equal)
    // besides random keys, each long enough that a list costing more than
    // n log n could not finish; instances are reused, so positions tell
    // equal keys apart.
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    // The instances are shared by position modulo 997, because an object per entry would be costly
    // for 100000 entries. Two positions look alike only when they lie a multiple of 997 apart.
    constexpr uint32_t kInstances = 997;
    std::vector<FakeStreamedInstance*> instances;
    for (uint32_t i = 0; i < kInstances; ++i) {
        instances.push_back(
            FakeStreamedInstance::create(database.get(), ("i" + std::to_string(i)).c_str(), material, 1, 0));
        ASSERT_NE(instances.back(), nullptr);
    }
    constexpr uint32_t kCount = 100000;
    struct Order {
        const char* label;
        // Gets the position and a random number and uses whichever the order needs. The lambdas
        // below capture nothing, which is what lets them convert to this plain function pointer.
        uint64_t (*key)(uint32_t i, uint32_t random);
    };
    const Order orders[] = {
        {"all equal", [](uint32_t, uint32_t) { return uint64_t(0x1234) << 32; }},
        {"sorted", [](uint32_t i, uint32_t) { return uint64_t(i) * 3; }},
        {"reversed", [](uint32_t i, uint32_t) { return uint64_t(kCount - i) << 24; }},
        {"sorted runs of equal keys", [](uint32_t i, uint32_t) { return uint64_t(i / 5); }},
        {"reversed runs of equal keys", [](uint32_t i, uint32_t) { return uint64_t(kCount - i) / 7; }},
        {"depth-ordered materials",
         [](uint32_t i, uint32_t) { return PRenderQueue::opaqueKey(i % 3, 0, 1.0f + float(i) / 64.0f); }},
        {"random, few keys", [](uint32_t, uint32_t random) { return uint64_t(random % 11) << 40; }},
        {"random", [](uint32_t, uint32_t random) { return (uint64_t(random) << 17) ^ random; }},
    };
    PRenderList list;
    std::vector<uint64_t> keys(kCount);
    std::vector<uint32_t> expected(kCount);
    for (const Order& order : orders) {
        // Restarted for each order, so a failure in one order does not depend on those before it.
        // The value must not be zero, since the xorshift steps below would then yield zero for
        // ever.
        uint32_t seed = 2463534242u;
        for (uint32_t i = 0; i < kCount; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            keys[i] = order.key(i, seed);
            ASSERT_TRUE(list.insert(instances[i % kInstances], keys[i])) << order.label;
        }
        for (uint32_t i = 0; i < kCount; ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            return keys[a] != keys[b] ? keys[a] < keys[b] : a > b;
        });
        PRenderListSums sums;
        uint32_t at = 0;
        bool same = true;
        // The bound on at is tested before it is used as an index, so a list that came out too
        // long fails the check instead of reading past the expected order. Instance and key are
        // both compared, as instances repeat.
        for (PRenderListNode* node = list.flatten(sums); node; node = node->next(), ++at)
            same = same && at < kCount && node->instance == instances[expected[at] % kInstances] &&
                   node->key() == keys[expected[at]];
        EXPECT_TRUE(same) << order.label;
        EXPECT_EQ(at, kCount) << order.label;
        // Each instance asks for one vertex byte, so the total equals the number of entries and
        // shows a lost or doubled one.
        EXPECT_EQ(sums.totalVertexBytes, kCount) << order.label;
        // The same list goes on to the next order, which also puts clear to the test after a long
        // list.
        list.clear();
    }
}

TEST_F(PRenderQueueTest, ListsOfEveryShortLengthComeOutInKeyOrderNewestFirst)
{
    // Lengths on both sides of where an insertion sort takes over and where
    // a split takes fewer bits, with keys that split into parts holding
    // equal keys, that differ only in the top bit or only in the low bits;
    // every entry has its own instance, so equal keys are told apart.
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    constexpr uint32_t kLongest = 600;
    std::vector<FakeStreamedInstance*> instances;
    for (uint32_t i = 0; i < kLongest; ++i) {
        instances.push_back(
            FakeStreamedInstance::create(database.get(), ("i" + std::to_string(i)).c_str(), material, i, 0));
        ASSERT_NE(instances.back(), nullptr);
    }
    std::vector<uint32_t> lengths;
    // Each length from 1 to 40 is tried, so a switch between sorting methods at a small size
    // cannot hide between two samples.
    for (uint32_t length = 1; length <= 40; ++length)
        lengths.push_back(length);
    // Values next to 64 and 256 catch a limit that is off by one; 600 is also the number of
    // instances made above, which keeps the positions within the array.
    for (uint32_t length : {63u, 64u, 65u, 255u, 256u, 257u, kLongest})
        lengths.push_back(length);
    struct Keys {
        const char* label;
        uint64_t (*key)(uint32_t random);
    };
    const Keys keySets[] = {
        {"few keys high and low",
         [](uint32_t random) { return (uint64_t(random % 3) << 61) | (random >> 8) % 3; }},
        {"top bit and few low keys",
         [](uint32_t random) { return (uint64_t(random & 1) << 63) | ((random >> 4) % 5); }},
        {"low bits", [](uint32_t random) { return uint64_t(random % 1000); }},
        {"wide", [](uint32_t random) { return (uint64_t(random) << 32) ^ (uint64_t(random) * 2654435761u); }},
    };
    PRenderList list;
    for (const Keys& keySet : keySets) {
        uint32_t seed = 88172645u;
        for (uint32_t length : lengths) {
            std::vector<uint64_t> keys(length);
            for (uint32_t i = 0; i < length; ++i) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                keys[i] = keySet.key(seed);
                ASSERT_TRUE(list.insert(instances[i], keys[i]));
            }
            std::vector<uint32_t> expected(length);
            for (uint32_t i = 0; i < length; ++i)
                expected[i] = i;
            std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                return keys[a] != keys[b] ? keys[a] < keys[b] : a > b;
            });
            PRenderListSums sums;
            std::vector<uint32_t> order;
            for (PRenderListNode* node = list.flatten(sums); node; node = node->next()) {
                // Stops at the first surplus node. A chain that is too long, or loops, would
                // otherwise keep the test running and growing the vector.
                ASSERT_LT(order.size(), size_t(length)) << keySet.label << " " << length;
                order.push_back(node->instance->memorySizeForProcess);
                // The size read back is the insertion index, so it looks up the key this node must
                // carry.
                EXPECT_EQ(node->key(), keys[order.back()]) << keySet.label << " " << length;
            }
            EXPECT_EQ(order, expected) << keySet.label << " " << length;
            // Entry i asks for i bytes. Four entries give 0 + 1 + 2 + 3 = 6, the same as 4 * 3 /
            // 2, and the largest is 3. Lengths start at 1, so length - 1 does not wrap.
            EXPECT_EQ(sums.totalVertexBytes, length * (length - 1) / 2) << keySet.label << " " << length;
            EXPECT_EQ(sums.largestVertexBytes, length - 1) << keySet.label << " " << length;
            list.clear();
        }
    }
}

TEST_F(PRenderQueueTest, InstancesOfEqualKeysAreDrawnNewestFirst)
{
    // One material, no camera (every depth 0): every opaque key is the same,
    // and so is every sorted key. More instances than a pool chunk holds.
    ScopedDatabase database;
    PShaderInstance* opaque = makeMaterial(database.get(), "opaque", 1, false);
    PShaderInstance* glass = makeMaterial(database.get(), "glass", 1, true);
    ASSERT_TRUE(opaque && glass);
    PRecordingRenderInterface device;
    PRenderQueue queue(nullptr, 3);
    constexpr int kCount = 250;
    // Even numbers get the opaque material and odd ones glass, so the two queue lists fill
    // alternately. Their draws must still come out as two separate runs.
    for (int i = 0; i < kCount; ++i) {
        FakeStreamedInstance* instance = FakeStreamedInstance::create(
            database.get(), ("i" + std::to_string(i)).c_str(), i % 2 ? glass : opaque, 0, 0);
        ASSERT_NE(instance, nullptr);
        instance->recorder = &device;
        ASSERT_TRUE(queue.addToRenderQueue(instance));
    }
    ASSERT_EQ(flushRenderQueue(queue, &device, 0xFFFFFFFF), P_OK);
    std::vector<std::string> expected;
    // The opaque list is flushed first: i248 down to i0, and then the sorted list from i249 down
    // to i1.
    for (int parity : {0, 1})
        for (int i = kCount - 1; i >= 0; --i)
            if (i % 2 == parity)
                expected.push_back("render i" + std::to_string(i));
    EXPECT_EQ(callsNamed(device, {"render"}), expected);
}

TEST_F(PRenderQueueTest, QueueKeysSortMaterialThenDepthAndSortedListsBackToFront)
{
    struct Case {
        const char* label;
        uint64_t before;
        uint64_t after;
    };
    // Each row names a pair where the first key must be the smaller. The material rows give the
    // smaller material key the greater depth, so they hold only if no depth can outweigh a step in
    // the material part.
    const Case cases[] = {
        {"opaque: nearer first", PRenderQueue::opaqueKey(7, 0, 1.0f), PRenderQueue::opaqueKey(7, 0, 3.0f)},
        {"opaque: material key before depth", PRenderQueue::opaqueKey(0x0FFFFFFF, 0, 1000.0f),
         PRenderQueue::opaqueKey(0x10000000, 0, 0.0f)},
        {"opaque: stream key joins the material key", PRenderQueue::opaqueKey(0x100, 0x0FF, 9.0f),
         PRenderQueue::opaqueKey(0x100, 0x200, 0.0f)},
        {"sorted: farther first", PRenderQueue::sortedKey(5.0f), PRenderQueue::sortedKey(3.0f)},
        {"sorted: a negative depth counts as 0", PRenderQueue::sortedKey(0.5f),
         PRenderQueue::sortedKey(-4.0f)},
    };
    for (const Case& c : cases)
        EXPECT_LT(c.before, c.after) << c.label;
    // A negative depth counts as zero for opaque keys too, which keeps the sign bit of the float
    // from reaching the material part above it.
    EXPECT_EQ(PRenderQueue::opaqueKey(3, 0, -2.0f), PRenderQueue::opaqueKey(3, 0, 0.0f));
    // Material and stream key combine into the upper 32 bits, 0x12 with 0x300 giving 0x312, and
    // depth zero leaves the lower 32 empty.
    EXPECT_EQ(PRenderQueue::opaqueKey(0x12, 0x300, 0.0f), uint64_t(0x312) << 32);
    // Depth zero yields the largest sorted key and greater depths count down from there, which is
    // what turns ascending key order into back to front.
    EXPECT_EQ(PRenderQueue::sortedKey(0.0f), 0x7FFFFFFFu);
}

TEST_F(PRenderQueueTest, AReloadedSceneIsDrawnInQueueOrderThroughThePassBinder)
{
    std::string bytes;
    {
        ScopedDatabase saved("Saved");
        PDatabase* db = saved.get();
        PCameraNode* camera = make<PCameraNode>(db, "camera");
        ASSERT_NE(camera, nullptr);
        PShaderInstance* near = makeMaterial(db, "near", 1, false);
        // Shares the group of near, so a change between the two materials needs a new shader
        // instance but no new shader or pass. The call sequence further down relies on it.
        PShaderInstance* far = makeMaterial(db, "far", 1, false, near ? near->getShaderGroup() : nullptr);
        PShaderInstance* glass = makeMaterial(db, "glass", 2, true);
        ASSERT_TRUE(near && far && glass);
        // Listed out of depth order, so the order of drawing cannot come from the order of
        // creation. The three instances of n2 share one node and thus one depth, which gives equal
        // keys.
        const struct {
            const char* node;
            float z;
            std::vector<std::pair<const char*, PShaderInstance*>> instances;
        } nodes[] = {
            {"n1", 1.0f, {{"a1", near}, {"s1", glass}}},
            {"n5", 5.0f, {{"a5", near}, {"s5", glass}}},
            {"n3", 3.0f, {{"a3", near}, {"s3", glass}}},
            {"n2", 2.0f, {{"eA", near}, {"eB", near}, {"eC", near}}},
            {"n0", 0.5f, {{"b", far}}},
        };
        for (const auto& n : nodes) {
            PRenderNode* node = makeNode(db, n.node, n.z);
            ASSERT_NE(node, nullptr);
            for (const auto& [name, material] : n.instances)
                ASSERT_NE(addInstance(db, node, name, material), nullptr) << name;
        }
        bytes = saveDatabase(db, true);
        ASSERT_FALSE(bytes.empty());
    }
    ScopedDatabase loaded("Loaded");
    ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
    PDatabase* db = loaded.get();
    auto* camera = static_cast<PCameraNode*>(db->findObject("camera"));
    ASSERT_NE(camera, nullptr);
    // Done before anything is queued, because the queue works out its depths from this camera and
    // the loaded one has not rendered yet.
    camera->updateViewProjection();
    // Material keys: every "near" instance comes before "far" whatever the
    // depths.
    auto* near = static_cast<PShaderInstance*>(db->findObject("near"));
    auto* far = static_cast<PShaderInstance*>(db->findObject("far"));
    ASSERT_TRUE(near && far);
    // Neighbouring values, so near sorts in front of far by the smallest possible step, against
    // the depths: far's instance lies at 0.5, nearer than the others.
    near->setRenderSortKey(0x0FFFFFFF);
    far->setRenderSortKey(0x10000000);

    PRecordingRenderInterface device;
    PRenderQueue queue(camera, 77);
    for (const char* name : {"a1", "s1", "a5", "s5", "a3", "s3", "eA", "eB", "eC", "b"}) {
        auto* instance = asRenderInstance(db->findObject(name));
        ASSERT_NE(instance, nullptr) << name;
        ASSERT_TRUE(queue.addToRenderQueue(instance));
    }
    // Without a shader instance nothing is queued.
    PRenderStreamInstance* bare = make<PRenderStreamInstance>(db, "bare");
    // The call still reports success. The instance is left out quietly, and the list of draws
    // below has no entry for it.
    ASSERT_TRUE(queue.addToRenderQueue(bare));

    ASSERT_EQ(flushRenderQueue(queue, &device, 0xFFFFFFFF), P_OK);
    std::vector<std::string> drawn;
    // Cuts the instance's name out of the line: "drawIndexSource a1Indices" loses 16 characters in
    // front and the 7 of "Indices" at the end, leaving "a1".
    for (const std::string& line : callsNamed(device, {"drawIndexSource"}))
        drawn.push_back(
            line.substr(std::strlen("drawIndexSource "), line.size() - 7 - std::strlen("drawIndexSource ")));
    // Near's instances come by depth 1, 2, 3 and 5, with eC, eB, eA reversed as equal keys. Then b
    // follows for its larger material key despite being nearest. Glass runs from far to near, and
    // its two passes draw each instance twice in a row.
    EXPECT_EQ(drawn, (std::vector<std::string>{"a1", "eC", "eB", "eA", "a3", "a5", "b", "s5", "s5", "s3",
                                               "s3", "s1", "s1"}));

    // The opaque list: one shader and one pass for the whole group; only
    // the shader instance is rebound when it changes.
    std::vector<std::string> protocol =
        callsNamed(device, {"createShaderContext", "destroyShaderContext", "beginDrawBatch", "endDrawBatch",
                            "getShader", "beginShader", "endShader", "beginPass", "endPass",
                            "bindShaderInstance", "unbindShaderInstance", "bindRenderInstance",
                            "unbindRenderInstance", "beginDraw", "endDraw", "drawIndexSource"});
    std::vector<std::string> expected = {"createShaderContext camera ffffffff",
                                         "beginDrawBatch",
                                         "getShader nearGroup",
                                         "beginShader nearGroup",
                                         "beginPass 0",
                                         "bindShaderInstance near"};
    // Five calls for each drawn instance. No shader, pass or material call may appear between two
    // instances of the same material, which is the gain from sorting by material key.
    for (const char* name : {"a1", "eC", "eB", "eA", "a3", "a5"})
        for (const std::string& line : {std::string("bindRenderInstance"), std::string("beginDraw"),
                                        "drawIndexSource " + std::string(name) + "Indices",
                                        std::string("endDraw"), std::string("unbindRenderInstance")})
            expected.push_back(line);
    // The change to far swaps the shader instance while shader and pass stay open. Both are closed
    // at the end of the opaque list, and the sorted list starts its own batch.
    for (const char* line : {"unbindShaderInstance near", "bindShaderInstance far", "bindRenderInstance",
                             "beginDraw", "drawIndexSource bIndices", "endDraw", "unbindRenderInstance",
                             "unbindShaderInstance far", "endPass 0", "endShader", "endDrawBatch",
                             "beginDrawBatch", "getShader glassGroup", "beginShader glassGroup"})
        expected.push_back(line);
    // Guards the next line, which takes that many elements from the front of the vector. The
    // recorded calls go on beyond the expected part with the rest of the sorted list.
    ASSERT_GE(protocol.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(protocol.begin(), protocol.begin() + long(expected.size())), expected);
    // The sorted list: two passes an instance, one shader for all.
    EXPECT_EQ(device.CountCalls("beginShader"), 2);
    EXPECT_EQ(device.CountCalls("endShader"), 2);
    // One pass for the whole opaque list and six for the sorted one: three glass instances with
    // two passes each.
    EXPECT_EQ(device.CountCalls("beginPass"), 1 + 6);
    EXPECT_EQ(device.CountCalls("endPass"), 1 + 6);
    EXPECT_EQ(protocol.back(), "destroyShaderContext");
    EXPECT_EQ(device.CountCalls("mapDynamicBuffers"), 0) << "a static list maps no dynamic buffers";
}

TEST_F(PRenderQueueTest, EmptyQueuesAndMissingContexts)
{
    ScopedDatabase database;
    PRecordingRenderInterface device;
    PRenderQueue queue(nullptr, 1);
    // An empty queue still gets its context and one draw batch for each of its two lists, so the
    // calls stay paired whether or not there is something to draw.
    EXPECT_EQ(flushRenderQueue(queue, &device, 1), P_OK);
    EXPECT_EQ(
        callsNamed(device, {"createShaderContext", "destroyShaderContext", "beginDrawBatch", "endDrawBatch"}),
        (std::vector<std::string>{"createShaderContext null 00000001", "beginDrawBatch", "endDrawBatch",
                                  "beginDrawBatch", "endDrawBatch", "destroyShaderContext"}));
    device.ClearCalls();
    // Without a context no list may be started: both entry points return before the first draw
    // batch, so there is nothing to close again.
    device.FailOperation("createShaderContext");
    EXPECT_EQ(flushRenderQueue(queue, &device, 1), P_OUT_OF_MEMORY);
    EXPECT_EQ(flushOpaqueList(queue, &device, 1), P_OUT_OF_MEMORY);
    EXPECT_EQ(device.CountCalls("beginDrawBatch"), 0);
}

TEST_F(PRenderQueueTest, DrawInstanceAllPassesDrawsEveryEnabledPassAtOnce)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PShaderInstance* material = makeMaterial(db, "material", 3, false);
    PShaderInstance* other = makeMaterial(db, "other", 1, false);
    ASSERT_TRUE(material && other);
    // Pass 1 is enabled for bit 2 alone while the contexts below are made with 1, so the two masks
    // share no bit. Passes 0 and 2 keep their own masks and are drawn.
    material->getShaderGroup()->getPass(1)->setPassConfigMask(2);
    FakeStreamedInstance* instance = FakeStreamedInstance::create(db, "thing", material, 0, 0);
    ASSERT_NE(instance, nullptr);
    PRecordingRenderInterface device;
    instance->recorder = &device;

    // The instance has no vertex bytes and no indices, so it is rendered directly. Shader and
    // passes are opened once, and the material is bound anew in each pass.
    ASSERT_EQ(drawInstanceAllPasses(instance, &device, nullptr, 1, nullptr), P_OK);
    EXPECT_EQ(callsNamed(device,
                         {"beginShader", "beginPass", "endPass", "bindShaderInstance", "render", "endShader",
                          "beginDrawBatch", "endDrawBatch", "destroyShaderContext", "processImmediate"}),
              (std::vector<std::string>{"beginDrawBatch", "beginShader materialGroup", "beginPass 0",
                                        "bindShaderInstance material", "render thing", "endPass 0",
                                        "beginPass 2", "bindShaderInstance material", "render thing",
                                        "endPass 2", "endShader", "destroyShaderContext", "endDrawBatch"}))
        << "pass 1 is not in the context's pass set; nothing is processed";

    // A given shader instance overrides the instance's own.
    device.ClearCalls();
    // The other material's group has a single pass, so one draw instead of two shows that the
    // passes come from the override and not from the instance's own group.
    ASSERT_EQ(drawInstanceAllPasses(instance, &device, nullptr, 1, other), P_OK);
    EXPECT_EQ(device.CountCalls("bindShaderInstance other"), 1);
    EXPECT_EQ(device.CountCalls("render thing"), 1);

    // A failed draw: 9, with the shader and the pass closed.
    device.ClearCalls();
    // The first pass already fails, so the second enabled one is not tried: one draw in all, while
    // pass, shader, context and batch are each closed once.
    instance->renderAnswer = false;
    EXPECT_EQ(drawInstanceAllPasses(instance, &device, nullptr, 1, nullptr), P_SYSTEM_ERROR);
    EXPECT_EQ(device.CountCalls("render thing"), 1);
    EXPECT_EQ(device.CountCalls("endPass"), 1);
    EXPECT_EQ(device.CountCalls("endShader"), 1);
    EXPECT_EQ(device.CountCalls("destroyShaderContext"), 1);
    EXPECT_EQ(device.CountCalls("endDrawBatch"), 1);

    // Errors.
    PRenderStreamInstance* bare = make<PRenderStreamInstance>(db, "bare");
    device.ClearCalls();
    // An instance with neither its own shader instance nor one passed in cannot be drawn, and that
    // has an error code of its own.
    EXPECT_EQ(drawInstanceAllPasses(bare, &device, nullptr, 1, nullptr), P_INSUFFICIENT_INFORMATION);
    device.FailOperation("createShaderContext");
    EXPECT_EQ(drawInstanceAllPasses(instance, &device, nullptr, 1, nullptr), P_OUT_OF_MEMORY);
    // Holds for both error returns above, wherever they leave the function: a batch that was begun
    // has also been ended.
    EXPECT_EQ(device.CountCalls("beginDrawBatch"), device.CountCalls("endDrawBatch"));
}

namespace {

// The hook is a plain function without a user pointer, so the count has to live outside the tests.
// Each test that uses it sets it to zero first and removes the hook after drawing.
uint32_t s_kicks = 0;
void countKick()
{
    ++s_kicks;
}

// Fake streamed instances in one list, drawn in the order they were added.
struct StreamedList {
    PRenderList list;
    std::vector<FakeStreamedInstance*> instances;

    FakeStreamedInstance* add(PDatabase* database, PShaderInstance* material,
                              PRecordingRenderInterface* device, const std::string& name,
                              uint32_t vertexBytes, int32_t indexCount)
    {
        FakeStreamedInstance* instance =
            FakeStreamedInstance::create(database, name.c_str(), material, vertexBytes, indexCount);
        if (!instance)
            return nullptr;
        instance->recorder = device;
        // Tags start at 1, so memory that is still zero does not pass as filled. With more than
        // 255 entries they wrap, but two entries with the same tag are then 256 apart and do not
        // share a set.
        instance->tag = uint8_t(instances.size() + 1);
        // The number of instances so far serves as the key. Keys rise with each call, so the list
        // comes out in the order of adding, and it must be read before the push below.
        list.insert(instance, instances.size());
        instances.push_back(instance);
        return instance;
    }

    PResult draw(PRecordingRenderInterface* device)
    {
        PShaderContext* context = device->createShaderContext(nullptr, 0xFFFFFFFF);
        PRenderListSums sums;
        // Flattening both orders the list and gathers the sums that drawRenderList sizes its
        // buffers from, so the two must come from the same call.
        PRenderListNode* first = list.flatten(sums);
        const PResult result = drawRenderList(first, 5, context, sums);
        device->destroyShaderContext(context);
        return result;
    }
};

// The lines of the streaming contract and the buffer calls, in order.
std::vector<std::string> streamingCalls(const PRecordingRenderInterface& device)
{
    return callsNamed(device, {"allocateDynamicBuffers", "mapDynamicBuffers", "unmapDynamicBuffers",
                               "processImmediate", "finishProcessing", "render", "beginProcessing", "process",
                               "renderProcessed", "reserveStreamSync", "releaseStreamOutput", "compile"});
}

} // namespace

TEST_F(PRenderQueueTest, JobFilledDynamicBuffersAlternateTwoSetsOf256Entries)
{
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    PRecordingRenderInterface device;
    // Selects the dynamic buffers; the device was made without the flag for device-side streams,
    // so the filling is left to processImmediate.
    setUseDynamicBuffers(true);
    s_kicks = 0;
    setStreamJobKick(countKick);

    StreamedList streamed;
    // 300 entries of 16 bytes and 6 indices ask for 4800 bytes and 1800 32-bit indices. The first
    // 256 use only 4096 and 1536 of them, so it is the limit on entries that closes the set.
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(streamed.add(database.get(), material, &device, "i" + std::to_string(i), 16, 6), nullptr);
    ASSERT_EQ(streamed.draw(&device), P_OK);
    setStreamJobKick(nullptr);

    std::vector<std::string> expected = {"allocateDynamicBuffers 4800 0 1800", "mapDynamicBuffers 0"};
    // Compiling and filling go entry by entry. No finish or render may come in between, since the
    // set is handed over as a whole.
    for (int i = 0; i < 256; ++i)
        expected.insert(expected.end(),
                        {"compile i" + std::to_string(i), "processImmediate i" + std::to_string(i)});
    // The second set is mapped and filled with the other 44 entries before the first is waited
    // for, which leaves the jobs of set 0 time to run.
    expected.push_back("mapDynamicBuffers 1");
    for (int i = 256; i < 300; ++i)
        expected.insert(expected.end(),
                        {"compile i" + std::to_string(i), "processImmediate i" + std::to_string(i)});
    // Set 1 is filled: set 0 is waited for, unmapped and drawn.
    for (int i = 0; i < 256; ++i)
        expected.push_back("finishProcessing i" + std::to_string(i));
    // Comes after the finish of each entry in the set and before its first draw: the jobs must be
    // done writing before the memory is unmapped and the device reads it.
    expected.push_back("unmapDynamicBuffers 0");
    for (int i = 0; i < 256; ++i)
        expected.push_back("render i" + std::to_string(i));
    for (int i = 256; i < 300; ++i)
        expected.push_back("finishProcessing i" + std::to_string(i));
    expected.push_back("unmapDynamicBuffers 1");
    for (int i = 256; i < 300; ++i)
        expected.push_back("render i" + std::to_string(i));
    // Sizes of zero hand the dynamic buffers back once the list is drawn.
    expected.push_back("allocateDynamicBuffers 0 0 0");
    EXPECT_EQ(streamingCalls(device), expected);
    EXPECT_EQ(s_kicks, 2u) << "after the first set (nothing to draw yet) and before set 0 is drawn";

    // Each entry had its own part of its set: nothing was overwritten
    // before its draw, and the positions advance by each entry's bytes.
    for (FakeStreamedInstance* instance : streamed.instances)
        EXPECT_TRUE(instance->intactAtDraw) << instance->getName();
    // Neighbours in a set lie exactly one entry's vertex bytes apart, with neither gap nor
    // overlap.
    EXPECT_EQ(static_cast<uint8_t*>(streamed.instances[1]->written) -
                  static_cast<uint8_t*>(streamed.instances[0]->written),
              16);
    // Entry 256 starts the second set. It must not land on the memory of entry 0, which is still
    // waiting to be drawn at that moment.
    EXPECT_EQ(streamed.instances[256]->written == streamed.instances[0]->written, false);
    EXPECT_EQ(device.CountCalls("mapDynamicBuffers"), device.CountCalls("unmapDynamicBuffers"));
}

TEST_F(PRenderQueueTest, EntriesThatCanNeverBePlacedAreSkippedNotRetriedForEver)
{
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);

    {
        // Job-filled dynamic buffers: more 32-bit indices than a set can
        // ever hold, and an entry whose filling is always refused.
        PRecordingRenderInterface device;
        setUseDynamicBuffers(true);
        StreamedList streamed;
        streamed.add(database.get(), material, &device, "a", 8, 4);
        // Fits by size but refuses to be filled, which looks at first like a set without room. The
        // drawing code has to tell the two apart or it would map new sets without end.
        FakeStreamedInstance* stubborn = streamed.add(database.get(), material, &device, "stubborn", 8, 4);
        // One index more than a set can hold, and positive, so counted as 32-bit. No number of
        // fresh sets would make room for it.
        streamed.add(database.get(), material, &device, "huge", 8, int32_t(kDynamicIndices32Cap) + 1);
        streamed.add(database.get(), material, &device, "z", 8, 4);
        ASSERT_NE(stubborn, nullptr);
        stubborn->refuse = true;
        ASSERT_EQ(streamed.draw(&device), P_OK);
        EXPECT_EQ(callsNamed(device, {"render"}), (std::vector<std::string>{"render a", "render z"}));
        EXPECT_EQ(device.CountCalls("processImmediate stubborn"), 2)
            << "refused in a used set, then in an empty one";
        // Turned away by size before the instance is asked, so its filling is not attempted at
        // all.
        EXPECT_EQ(device.CountCalls("processImmediate huge"), 0);
        EXPECT_EQ(device.CountCalls("allocateDynamicBuffers 0 0 0"), 1);
    }
    {
        // Device-side processing: an entry that exceeds a whole set.
        PRecordingRenderInterface device(4, 4, PRenderInterface::kDeviceSideStreams);
        setUseDynamicBuffers(true);
        StreamedList streamed;
        // The negative count picks 16-bit indices: one more than the limit for those. The small
        // entry behind it must still be drawn.
        streamed.add(database.get(), material, &device, "huge16", 8, -int32_t(kDynamicIndices16Cap) - 1);
        streamed.add(database.get(), material, &device, "small16", 8, -4);
        ASSERT_EQ(streamed.draw(&device), P_OK);
        EXPECT_EQ(callsNamed(device, {"renderProcessed"}),
                  (std::vector<std::string>{"renderProcessed small16 0"}));
    }
    {
        // The process buffer: an entry larger than half of it.
        PRecordingRenderInterface device;
        setUseDynamicBuffers(false);
        // 64 bytes make two halves of 32. An entry of 33 bytes fits in neither, while one of
        // exactly 32 fills a half and is drawn.
        ASSERT_EQ(setProcessBuffer(64, nullptr), P_OK);
        StreamedList streamed;
        streamed.add(database.get(), material, &device, "hugeBytes", 33, 0);
        streamed.add(database.get(), material, &device, "smallBytes", 32, 0);
        ASSERT_EQ(streamed.draw(&device), P_OK);
        EXPECT_EQ(callsNamed(device, {"render"}), (std::vector<std::string>{"render smallBytes"}));
    }
}

TEST_F(PRenderQueueTest, DeviceSideStreamingDrawsEachEntryAsItIsProcessed)
{
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    PRecordingRenderInterface device(4, 4, PRenderInterface::kDeviceSideStreams);
    setUseDynamicBuffers(true);

    // Sets of max(total / 8, largest): 160 vertex bytes and 25 16-bit
    // indices, two entries a set.
    StreamedList streamed;
    // The totals are 1280 bytes and 200 indices; an eighth of each, 160 and 25, exceeds the
    // largest entry of 64 and 10. Two entries take 128 and 20, and a third would need 192 and 30,
    // so it starts a new set.
    for (int i = 0; i < 20; ++i) {
        FakeStreamedInstance* instance =
            streamed.add(database.get(), material, &device, "d" + std::to_string(i), 64, -10);
        ASSERT_NE(instance, nullptr);
        // Different and non-zero for each entry, so the render and release lines show which output
        // they belong to.
        instance->handleToGive = uintptr_t(100 + i);
    }
    // One asks for a sync word; one fails to process (skipped, and its set
    // ends); its sync word is cleared.
    streamed.instances[3]->beginAnswer = true;
    // This entry asks for a sync word and then fails in process, so its word has been reserved by
    // the time the failure is known.
    streamed.instances[6]->beginAnswer = true;
    streamed.instances[6]->processAnswer = false;
    ASSERT_EQ(streamed.draw(&device), P_OK);

    const std::vector<std::string> calls = streamingCalls(device);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "allocateDynamicBuffers 160 25 0");
    EXPECT_EQ(calls.back(), "allocateDynamicBuffers 0 0 0");
    const std::vector<std::string> first = {"mapDynamicBuffers 0",
                                            "compile d0",
                                            "beginProcessing d0",
                                            "process d0",
                                            "renderProcessed d0 100",
                                            "releaseStreamOutput 100",
                                            "compile d1",
                                            "beginProcessing d1",
                                            "process d1",
                                            "renderProcessed d1 101",
                                            "releaseStreamOutput 101",
                                            "unmapDynamicBuffers 0",
                                            "mapDynamicBuffers 1"};
    // Skips the allocation line and compares one complete set with the start of the next. An entry
    // is processed, drawn and released before the next is compiled, unlike the job path, which
    // fills a whole set first.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 1 + long(first.size())), first);
    EXPECT_EQ(device.CountCalls("reserveStreamSync"), 2);
    // The third entry asked for a word, so process must have been given one.
    EXPECT_NE(streamed.instances[3]->lastSync, nullptr);
    EXPECT_EQ(device.CountCalls("renderProcessed"), 19);
    EXPECT_EQ(device.CountCalls("renderProcessed d6"), 0);
    // All 20 outputs are released although 19 are drawn: the failed entry had its handle already,
    // and it would stay reserved if the failure skipped the release.
    EXPECT_EQ(device.GetStreamOutputsReleased(), 20u);
    EXPECT_EQ(device.CountCalls("mapDynamicBuffers"), device.CountCalls("unmapDynamicBuffers"));
    // However the sets end, they alternate.
    std::vector<std::string> maps = callsNamed(device, {"mapDynamicBuffers"});
    // The failed d6 ends its set early, and still the numbers go 0, 1, 0, 1. Mapping the same set
    // twice in a row could overwrite data the device has yet to read.
    for (size_t i = 0; i < maps.size(); ++i)
        EXPECT_EQ(maps[i], "mapDynamicBuffers " + std::to_string(i % 2));
}

TEST_F(PRenderQueueTest, TheProcessBufferHalvesTakeTurns)
{
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    PRecordingRenderInterface device;
    setUseDynamicBuffers(false);
    // Memory given by the caller is used in place, as the next checks show, so the test can look
    // into it after drawing. It is static and therefore outlives the setting.
    alignas(16) static uint8_t memory[200];
    ASSERT_EQ(setProcessBuffer(sizeof memory, memory), P_OK);
    EXPECT_EQ(getProcessBuffer(), memory);
    s_kicks = 0;
    setStreamJobKick(countKick);

    // 40 vertex bytes and five 16-bit indices: 50 bytes, two a half.
    StreamedList streamed;
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(streamed.add(database.get(), material, &device, "p" + std::to_string(i), 40, -5), nullptr);
    // A refused entry still takes its space and is not drawn.
    FakeStreamedInstance* refused = streamed.add(database.get(), material, &device, "refused", 40, -5);
    // Unlike on the dynamic path, a refusal here does not move the entry to another half. It keeps
    // its 50 bytes, and neither a finish nor a render is called for it.
    refused->refuse = true;
    ASSERT_EQ(streamed.draw(&device), P_OK);
    setStreamJobKick(nullptr);

    // Both halves are filled before the first draw. p4 needs the first half again, so p0 and p1
    // are finished and rendered before it is compiled; the second half is drawn while the third
    // filling is under way.
    const std::vector<std::string> expected = {"compile p0",          "processImmediate p0",
                                               "compile p1",          "processImmediate p1",
                                               "compile p2",          "processImmediate p2",
                                               "compile p3",          "processImmediate p3",
                                               "finishProcessing p0", "finishProcessing p1",
                                               "render p0",           "render p1",
                                               "compile p4",          "processImmediate p4",
                                               "compile refused",     "processImmediate refused",
                                               "finishProcessing p2", "finishProcessing p3",
                                               "render p2",           "render p3",
                                               "finishProcessing p4", "render p4"};
    EXPECT_EQ(streamingCalls(device), expected);
    // Three fillings: p0 with p1, p2 with p3, and p4 with the refused entry.
    EXPECT_EQ(s_kicks, 3u);
    // Each entry takes 40 + 5 * 2 = 50 bytes. The halves begin at 0 and 100, and p4 is back at 0
    // once the first half is free.
    const uintptr_t offsets[] = {0, 50, 100, 150, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<uint8_t*>(streamed.instances[size_t(i)]->written), memory + offsets[i]) << i;
        EXPECT_TRUE(streamed.instances[size_t(i)]->intactAtDraw) << i;
    }
    // p1 starts at 50, so its vertex bytes end at 89 and its indices fill 90 to 99. The refused
    // entry was given the same place later without writing, which is why p1's tag of 2 is still
    // there.
    EXPECT_EQ(memory[89], 2) << "p1's vertex bytes";
    EXPECT_EQ(memory[99], 2) << "its indices follow them";
    EXPECT_EQ(device.CountCalls("mapDynamicBuffers"), 0);

    // An owned buffer of 128-byte alignment; size 0 clears it.
    ASSERT_EQ(setProcessBuffer(1000, nullptr), P_OK);
    // Null as the memory argument makes the engine provide the buffer itself, and its start is
    // then on a 128-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(getProcessBuffer()) % 128, 0u);
    EXPECT_EQ(getProcessBufferSize(), 1000u);
    ASSERT_EQ(setProcessBuffer(0, nullptr), P_OK);
    EXPECT_EQ(getProcessBuffer(), nullptr);
    EXPECT_EQ(getProcessBufferSize(), 0u);
}

TEST_F(PRenderQueueTest, StaticListsOnADeviceSideInterfaceDrawProcessedAndAStaticRefusalStopsTheList)
{
    ScopedDatabase database;
    PShaderInstance* material = makeMaterial(database.get(), "material", 1, false);
    ASSERT_NE(material, nullptr);
    {
        PRecordingRenderInterface device(4, 4, PRenderInterface::kDeviceSideStreams);
        StreamedList streamed;
        // No vertex bytes and no indices make the list static: nothing is allocated or mapped,
        // though a device-side interface still goes through begin, process and render for each
        // entry.
        streamed.add(database.get(), material, &device, "s0", 0, 0)->handleToGive = 7;
        streamed.add(database.get(), material, &device, "s1", 0, 0);
        ASSERT_EQ(streamed.draw(&device), P_OK);
        // A release follows s0 for its handle 7 but not s1, whose handle is 0, the value that
        // stands for no output.
        EXPECT_EQ(streamingCalls(device),
                  (std::vector<std::string>{"compile s0", "beginProcessing s0", "process s0",
                                            "renderProcessed s0 7", "releaseStreamOutput 7", "compile s1",
                                            "beginProcessing s1", "process s1", "renderProcessed s1 0"}));
    }
    {
        PRecordingRenderInterface device;
        StreamedList streamed;
        streamed.add(database.get(), material, &device, "t0", 0, 0);
        // In a streamed list a refused entry is passed over, but in a static one it ends the
        // drawing: t0 has been drawn, t1 gives the error and t2 is not reached.
        streamed.add(database.get(), material, &device, "t1", 0, 0)->refuse = true;
        streamed.add(database.get(), material, &device, "t2", 0, 0);
        EXPECT_EQ(streamed.draw(&device), P_RESOURCE_UNAVAILABLE);
        EXPECT_EQ(callsNamed(device, {"render"}), (std::vector<std::string>{"render t0"}));
        // The binder closed what it had begun.
        EXPECT_EQ(device.CountCalls("beginShader"), device.CountCalls("endShader"));
        // Leaving the list in the middle must still end the open shader and batch, or the next
        // list would begin inside them.
        EXPECT_EQ(device.CountCalls("beginDrawBatch"), device.CountCalls("endDrawBatch"));
    }
}

TEST_F(PRenderQueueTest, ReloadedDatabasesRenderFromTheirCamerasWithAndWithoutPortals)
{
    // root
    //   camera (at the origin, looking down -z)
    //   here (a cell holding the point ahead of the camera)
    //     h1, h4 (render nodes at depths 1 and 4)
    //   there (a cell beside it)
    //     t2 (render node at depth 2)
    //   free (render node at depth 3, in no cell)
    std::string bytes;
    {
        ScopedDatabase saved("Saved");
        PDatabase* db = saved.get();
        PRootNode* root = make<PRootNode>(db, "root");
        PCameraNode* camera = make<PCameraNode>(db, "camera");
        PNode* here = make<PNode>(db, "here");
        PNode* there = make<PNode>(db, "there");
        ASSERT_TRUE(root && camera && here && there);
        ASSERT_EQ(db->addRootNode(root), P_OK);
        // Stopping the traversal is what makes a node a cell, and its bounds say which space the
        // cell covers.
        here->setStopTraversal(true);
        here->setBounds(Vector3::constructXYZ(-10, -10, -10), Vector3::constructXYZ(10, 10, 0));
        there->setStopTraversal(true);
        there->setBounds(Vector3::constructXYZ(20, -10, -10), Vector3::constructXYZ(40, 10, 0));
        ASSERT_EQ(root->addChild(camera), P_OK);
        ASSERT_EQ(root->addChild(here), P_OK);
        ASSERT_EQ(root->addChild(there), P_OK);
        PShaderInstance* material = makeMaterial(db, "material", 1, false);
        ASSERT_NE(material, nullptr);
        // t2 belongs to the distant cell but lies on the view axis like the others. The camera can
        // see it, so its absence from the portal draw comes from the cell and not from culling by
        // the view.
        const struct {
            const char* name;
            float z;
            PNode* parent;
        } nodes[] = {{"h1", 1, here}, {"h4", 4, here}, {"t2", 2, there}, {"f3", 3, root}};
        for (const auto& n : nodes) {
            PRenderNode* node = makeNode(db, n.name, n.z);
            ASSERT_NE(node, nullptr);
            // The names are built so that the first two letters of a drawn index source, as in
            // "h1iIndices", are the node's name; drawnBy cuts out just those two.
            ASSERT_NE(addInstance(db, node, (std::string(n.name) + "i").c_str(), material), nullptr);
            ASSERT_EQ(n.parent->addChild(node), P_OK);
        }
        bytes = saveDatabase(db, false);
        ASSERT_FALSE(bytes.empty());
    }
    ScopedDatabase loaded("Loaded");
    ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
    auto drawnBy = [](const PRecordingRenderInterface& device) {
        std::vector<std::string> names;
        for (const std::string& line : callsNamed(device, {"drawIndexSource"}))
            names.push_back(line.substr(std::strlen("drawIndexSource "), 2));
        return names;
    };
    auto* camera = static_cast<PCameraNode*>(loaded->findObject("camera"));
    ASSERT_NE(camera, nullptr);
    {
        PRecordingRenderInterface device;
        // No camera is passed, so the scene's own is looked up; the context created for "camera"
        // below confirms which one was taken.
        ASSERT_EQ(renderDatabase(loaded->getID(), &device, 640, 480, 0xFFFFFFFF, nullptr, nullptr), P_OK);
        EXPECT_EQ(drawnBy(device), (std::vector<std::string>{"h1", "t2", "f3", "h4"}))
            << "every cell, near first";
        // Rendering takes the aspect from the width and height passed in and stores it in the
        // camera, so the following draw at 100 by 100 changes it to 1.
        EXPECT_FLOAT_EQ(camera->getAspect(), 640.0f / 480.0f);
        EXPECT_EQ(device.CountCalls("createShaderContext camera"), 1);
    }
    {
        PRecordingRenderInterface device;
        // Starts from the cell that holds the camera. t2 sits in the other cell and f3 in none, so
        // both drop out although the draw before showed them.
        ASSERT_EQ(
            renderDatabaseThroughPortals(loaded->getID(), &device, 100, 100, 0xFFFFFFFF, camera, nullptr),
            P_OK);
        EXPECT_EQ(drawnBy(device), (std::vector<std::string>{"h1", "h4"})) << "only the camera's cell";
        EXPECT_FLOAT_EQ(camera->getAspect(), 1.0f);
    }
    // Errors: no such database, a camera of another one, a null start.
    PRecordingRenderInterface device;
    ScopedDatabase other("Other");
    // A valid camera, but from another database: it must be refused as an argument and not used to
    // view this scene.
    PCameraNode* stranger = make<PCameraNode>(other.get(), "stranger");
    EXPECT_EQ(renderDatabase(0xFFFFFF, &device, 4, 4, 1, nullptr, nullptr), P_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(renderDatabase(loaded->getID(), &device, 4, 4, 1, stranger, nullptr), P_INVALID_ARGUMENT);
    EXPECT_EQ(renderSceneFromCamera(&device, nullptr, camera, 1, nullptr), P_NULL_POINTER);
    EXPECT_EQ(renderSceneFromCameraThroughPortals(&device, nullptr, camera, 1, nullptr), P_NULL_POINTER);

    // The scene camera: a perspective one first unless any is accepted.
    PNode* root = static_cast<PNode*>(loaded->findObject("root"));
    EXPECT_EQ(findSceneCamera(root, false), camera);
    // With perspective off, the scene has no perspective camera left. The strict search then finds
    // nothing, and the one that accepts any camera still returns it.
    ASSERT_EQ(camera->setPerspective(false), P_OK);
    EXPECT_EQ(findSceneCamera(root, false), nullptr);
    EXPECT_EQ(findSceneCamera(root, true), camera);
}

TEST_F(PRenderQueueTest, BindingDatabasesMakesShadersAndSourceRecords)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PShaderInstance* material = makeMaterial(db, "material", 1, false);
    PRenderNode* node = makeNode(db, "node", 1);
    ASSERT_TRUE(material && node);
    ASSERT_NE(addInstance(db, node, "thing", material), nullptr);
    PRecordingRenderInterface device;
    EXPECT_EQ(bindDatabase(0xFFFFFF, &device), P_RESOURCE_UNAVAILABLE);
    ASSERT_EQ(bindDatabase(db->getID(), &device), P_OK);
    // Vertex and index records are counted together; the number itself does not matter, only that
    // it is above zero and does not grow.
    const uint32_t records = device.GetRecordCount(PRecordingRenderInterface::kVertexRecord) +
                             device.GetRecordCount(PRecordingRenderInterface::kIndexRecord);
    EXPECT_GT(records, 0u);
    // Goes over the same database a second time. Its sources already have records for this device,
    // so they must be found again instead of being made anew.
    EXPECT_EQ(bindAllDatabases(&device), P_OK);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kVertexRecord) +
                  device.GetRecordCount(PRecordingRenderInterface::kIndexRecord),
              records)
        << "binding again makes nothing new";
}

namespace {

// Collects the engine's messages while it lives.
class CapturedPrint : public PPrintfCallback {
public:
    // Installs itself as the place the messages go for as long as the object lives. The destructor
    // puts the usual callback back, so a failed assertion that leaves the test early does not
    // leave a dangling pointer behind.
    CapturedPrint() { setPrintCallback(this); }
    ~CapturedPrint() override { resetPrintCallback(); }
    void print(const char* message) override { text += message; }
    std::string text;
};

} // namespace

TEST_F(PRenderQueueTest, NodesFindTheSegmentSetTheirStreamInstancesDraw)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    // Three segments: 0 and 1 carry Vertex and Color, 2 carries Vertex only.
    PSegmentSet* set = make<PSegmentSet>(db, "set");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->setSegmentCount(3), P_OK);
    PRenderDataSource* segments[3];
    for (uint32_t i = 0; i < 3; ++i) {
        segments[i] = make<PRenderDataSource>(db, ("segment" + std::to_string(i)).c_str());
        const PRenderDataSource::StreamTypeIndex both[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("uchar4"), PRenderDataType::color()}};
        // Both calls pass the same two types; a count of 1 takes the first, so segment 2 gets
        // Vertex without Color.
        ASSERT_EQ(segments[i]->createInterleavedStreams(i == 2 ? 1 : 2, both, 4), P_OK);
        ASSERT_EQ(set->setSegment(i, segments[i]), P_OK);
    }
    PRenderDataSource* loose = make<PRenderDataSource>(db, "loose");
    PRenderNode* node = make<PRenderNode>(db, "node");
    PRenderStreamInstance* first = make<PRenderStreamInstance>(db, "first");
    PRenderStreamInstance* second = make<PRenderStreamInstance>(db, "second");
    PRenderStreamInstance* third = make<PRenderStreamInstance>(db, "third");
    // Not a stream instance and therefore without sources to look at. It stays in the node for the
    // rest of the test and must neither match nor spoil the search.
    FakeStreamedInstance* other = FakeStreamedInstance::create(db, "other", nullptr, 0, 0);
    ASSERT_TRUE(loose && node && first && second && third && other);

    EXPECT_EQ(findNodeSegmentSet(node, nullptr), nullptr) << "no stream instances";
    ASSERT_EQ(node->addRenderInstance(other), P_OK);
    ASSERT_EQ(node->addRenderInstance(first), P_OK);
    // This source belongs to no set. It remains the first source of the instance, so later lookups
    // also show that such a source is passed over and does not end the search.
    ASSERT_EQ(first->addSource(loose, nullptr), P_OK);
    EXPECT_EQ(findNodeSegmentSet(node, nullptr), nullptr) << "sources without owner";
    ASSERT_EQ(first->addSource(segments[0], nullptr), P_OK);
    ASSERT_EQ(first->addSource(segments[1], nullptr), P_OK);
    // Two of three segments are not enough: the set is reported only if the node's stream
    // instances together draw the whole of it.
    EXPECT_EQ(findNodeSegmentSet(node, nullptr), nullptr) << "segment 2 is drawn by nobody";
    ASSERT_EQ(node->addRenderInstance(second), P_OK);
    ASSERT_EQ(second->addSource(segments[2], nullptr), P_OK);
    // The segments may be spread over instances: the first draws 0 and 1, the second draws 2.
    EXPECT_EQ(findNodeSegmentSet(node, nullptr), set);
    EXPECT_EQ(findNodeSegmentSet(node, PRenderDataType::vertex()), set);
    // Given a render type, the search also asks that each segment carries it. Segments 0 and 1 do,
    // but the third has no Color, so the set does not qualify.
    EXPECT_EQ(findNodeSegmentSet(node, PRenderDataType::color()), nullptr) << "segment 2 has no Color";
    // Has no sources at all, which is enough to undo the match even though the segments are still
    // completely covered.
    ASSERT_EQ(node->addRenderInstance(third), P_OK);
    EXPECT_EQ(findNodeSegmentSet(node, nullptr), nullptr) << "an instance without a source of the set";

    CapturedPrint captured;
    Extra::printRenderInstanceSources(first);
    // An instance of another kind gives a message with its name instead of a listing, and it
    // arrives through the same callback.
    Extra::printRenderInstanceSources(other);
    // Sources are numbered in the order they were added, so loose comes first and the numbers
    // differ from those of the segments. One comparison covers both calls, since the callback
    // appends its messages.
    EXPECT_EQ(captured.text,
              "RenderStreamInstance first has 3 sources\n"
              "\t0: is loose with 0 streams\n"
              "\t1: is segment0 with 2 streams\n"
              "\t\t0: is of render type Vertex and data type float3\n"
              "\t\t1: is of render type Color and data type uchar4\n"
              "\t2: is segment1 with 2 streams\n"
              "\t\t0: is of render type Vertex and data type float3\n"
              "\t\t1: is of render type Color and data type uchar4\n"
              "Zaviz::Extra::printRenderInstanceSources: The specified render instance (other) is "
              "not a render stream instance\n");
}

} // namespace prenderqueuetest
