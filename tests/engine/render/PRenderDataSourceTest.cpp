// Render streams and data sources: stream lookup, packets, made streams,
// scene files with their owned children, clones, binding.
#include "engine/render/data/PRenderDataSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Starts the engine before each test and offers one small, fully filled source. makeSource returns
// null when a checked step fails, so callers assert on the pointer before they use it.
class PRenderDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // Four elements of "Vertex" float3 and "Color" uchar4 on one block,
    // six 16-bit indices, two packet lists of three.
    static PRenderDataSource* makeSource(PDatabase* database)
    {
        PRenderDataSource* source = make<PRenderDataSource>(database, "source");
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("uchar4"), PRenderDataType::color()}};
        // The order of this list sets both the stream numbers and the layout: the position is
        // stream 0 at offset 0, the colour is stream 1 right behind its 12 bytes.
        if (!source || source->createInterleavedStreams(2, streams, 4) != P_OK)
            return nullptr;
        PRenderIndexSource* indices = make<PRenderIndexSource>(database, "indices");
        if (indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), 6,
                                     PPrimitiveType::kTriangles) != P_OK)
            return nullptr;
        // Two triangles over the four elements. The highest index is 3, which the round-trip test
        // expects back as the maximum.
        const uint16_t values[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            static_cast<uint16_t*>(indices->getIndices())[i] = values[i];
        source->setIndexSource(indices);
        source->setPrimitive(PPrimitiveType::kTriangles);
        // The values are deliberately unsorted, with the largest last, so that the maximum of 7
        // has to be found by looking at the whole list.
        const uint32_t first[3] = {3, 0, 7};
        // Allocation has to come first, since lists and packet sources are checked against the
        // sizes it sets. Stream 1 is tied to list 0, and stream 0 keeps its default of -1, so both
        // cases reach the file and clone tests.
        if (source->allocatePackets(3, 2) != P_OK || source->setPacketList(0, first) != P_OK ||
            source->fillPacketList(1, 5) != P_OK || source->setPacketSource(1, 0) != P_OK)
            return nullptr;
        return source;
    }
};

} // namespace

TEST_F(PRenderDataSourceTest, StreamsAreFoundByRenderType)
{
    ScopedDatabase database;
    PRenderDataSource* source = makeSource(database.get());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getStreamCount(), 2u);
    // findStream returns an index and reports a miss as the stream count, here 2. Callers must
    // compare with the count before they pass the result to getStream.
    EXPECT_EQ(source->findStream(PRenderDataType::color(), 0), 1u);
    EXPECT_EQ(source->findStream(PRenderDataType::vertex(), 1), 2u) << "none at or after the start";
    EXPECT_EQ(source->findStream(PRenderDataType::vertex(), 2), 2u) << "a start at the count";
    EXPECT_EQ(source->findStream(PRenderDataType::normal(), 0), 2u);

    PRenderStream* colour = source->getStream(1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getOwner(), source);
    EXPECT_EQ(colour->getSubStream(), 1);
    ASSERT_NE(colour->getDataBlock(), nullptr);
    EXPECT_EQ(colour->getDataBlock(), source->getStream(0)->getDataBlock()) << "one interleaved block";
    // The colour starts 12 bytes into the block because three 4-byte floats precede it in each
    // element.
    EXPECT_EQ(static_cast<uint8_t*>(colour->getStreamData()),
              static_cast<uint8_t*>(colour->getDataBlock()->getData()) + 12);

    PRenderStream* stray = make<PRenderStream>(database.get(), "stray");
    // A stream takes its type and data from its block, so one without a block reports the null
    // type and no data.
    EXPECT_EQ(stray->getRenderType(), PRenderDataType::nullType());
    EXPECT_EQ(stray->getStreamData(), nullptr);
    EXPECT_EQ(source->setStream(2, stray), P_OUT_OF_RANGE);
    PRenderDataSource* other = make<PRenderDataSource>(database.get(), "other");
    // The slot has to exist first; otherwise the next call would fail on its range and not on the
    // ownership it is meant to test.
    ASSERT_EQ(other->setStreamCount(1, false), P_OK);
    EXPECT_EQ(other->setStream(0, colour), P_INVALID_ARGUMENT) << "owned by the first source";

    // A deleted stream leaves its slot empty.
    delete colour;
    // The stream tells its owner when it is destroyed; without that the source would keep a
    // dangling pointer in slot 1.
    EXPECT_EQ(source->getStream(1), nullptr);

    ASSERT_EQ(other->createStreams(2, false), P_OK);
    ASSERT_NE(other->getStream(1), nullptr);
    // Unlike createInterleavedStreams, createStreams gives each stream a block of its own, holding
    // just that stream.
    EXPECT_NE(other->getStream(0)->getDataBlock(), other->getStream(1)->getDataBlock());
    EXPECT_EQ(other->getStream(1)->getDataBlock()->getStreamCount(), 1u);
}

TEST_F(PRenderDataSourceTest, PacketTables)
{
    ScopedDatabase database;
    PRenderDataSource* source = make<PRenderDataSource>(database.get(), "packets");
    // The stream count is needed before the packet sources below, because setPacketSource checks
    // the stream number as well as the list number.
    ASSERT_EQ(source->setStreamCount(2, false), P_OK);
    EXPECT_EQ(source->allocatePackets(0, 3), P_EMPTY_STRING);
    ASSERT_EQ(source->allocatePackets(5, 3), P_OK);
    // Lists are spaced by a padded length, so code that walks from one list to the next must use
    // getPacketList and not multiply by the packet count of 5.
    EXPECT_EQ(source->getPacketList(1) - source->getPacketList(0), 8) << "5 rounded up to 8";
    EXPECT_EQ(source->getPacketList(2) - source->getPacketList(1), 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(source->getPacketList(0)) % 128, 0u);
    EXPECT_EQ(source->getPacketSource(0), -1);
    const uint32_t values[5] = {3, 0, 7, 1, 2};
    ASSERT_EQ(source->setPacketList(2, values), P_OK);
    // The maximum is kept per list and follows the data: 7 for {3, 0, 7, 1, 2}, and later 9 for
    // the list filled with 9.
    EXPECT_EQ(source->getPacketMaximum(2), 7u);
    EXPECT_EQ(source->setPacketList(3, values), P_OUT_OF_RANGE);
    EXPECT_EQ(source->setPacketList(0, nullptr), P_NULL_POINTER);
    EXPECT_EQ(source->fillPacketList(1, 9), P_OK);
    // Entry 4 is the last of the five packets, so this shows that the fill reaches the end of the
    // list.
    EXPECT_EQ(source->getPacketList(1)[4], 9u);
    EXPECT_EQ(source->getPacketMaximum(1), 9u);
    EXPECT_EQ(source->setPacketSource(1, 2), P_OK);
    EXPECT_EQ(source->setPacketSource(1, 3), P_OUT_OF_RANGE) << "no such list";
    EXPECT_EQ(source->setPacketSource(2, 0), P_OUT_OF_RANGE) << "no such stream";
    // -1 is the one negative value with a meaning, that of no list; anything lower is out of
    // range.
    EXPECT_EQ(source->setPacketSource(0, -2), P_OUT_OF_RANGE);
}

TEST_F(PRenderDataSourceTest, RoundTripWithOwnedChildren)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            // The inner block destroys the original database before loading starts, so the loaded
            // objects can depend on nothing but the saved bytes.
            ScopedDatabase original("SourceOriginal");
            ASSERT_NE(makeSource(original.get()), nullptr);
            bytes = saveDatabase(original.get(), binary);
        }
        ScopedDatabase loaded("SourceLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        auto* source = static_cast<PRenderDataSource*>(loaded->findObject("source"));
        ASSERT_NE(source, nullptr);
        // findObject goes by name alone, so the type is confirmed here before any member behind
        // the cast above is used.
        ASSERT_TRUE(source->isA(PRenderDataSource::classDescriptor()));
        EXPECT_EQ(source->getPrimitive(), PPrimitiveType::kTriangles);
        ASSERT_NE(source->getIndexSource(), nullptr);
        EXPECT_EQ(source->getIndexSource()->getOwner(), source);
        EXPECT_EQ(source->getIndexSource()->getCount(), 6u);
        EXPECT_EQ(source->getIndexSource()->getMaximumIndex(), 3u);
        ASSERT_EQ(source->getStreamCount(), 2u);
        ASSERT_NE(source->getStream(1), nullptr);
        EXPECT_EQ(source->getStream(1)->getOwner(), source);
        // The type is read through the data block, so the right answer is possible only if the
        // link to the block was restored too.
        EXPECT_EQ(source->getStream(1)->getRenderType(), PRenderDataType::color())
            << "its block link resolved";
        EXPECT_EQ(source->getPacketCount(), 3u);
        EXPECT_EQ(source->getPacketListCount(), 2u);
        EXPECT_EQ(source->getPacketList(0)[2], 7u);
        EXPECT_EQ(source->getPacketMaximum(0), 7u);
        EXPECT_EQ(source->getPacketList(1)[0], 5u);
        EXPECT_EQ(source->getPacketSource(0), -1);
        EXPECT_EQ(source->getPacketSource(1), 0);
    }
}

TEST_F(PRenderDataSourceTest, DamagedFilesAreRefused)
{
    std::string good;
    {
        ScopedDatabase original("SourceDamage");
        ASSERT_NE(makeSource(original.get()), nullptr);
        good = saveDatabase(original.get(), false);
    }
    // Works on a fresh copy and changes the first match only. If the pattern is absent the helper
    // records a failure and returns the good text, so a change in the file format cannot turn a
    // case into a silent pass.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Each row breaks one rule of the XML text. With two lists the valid packet sources are -1, 0
    // and 1, so 2 is the first one too high. The stream count pattern includes the attribute after
    // it, which ties the edit to the place where both stand together.
    struct Case {
        const char* label;
        std::string text;
    } const cases[] = {
        {"packet source beyond the lists", replaced("packetSource=\"0\"", "packetSource=\"2\"")},
        {"packet source below -1", replaced("packetSource=\"0\"", "packetSource=\"-5\"")},
        {"more streams than elements",
         replaced("streamCount=\"2\" packetCount", "streamCount=\"3\" packetCount")},
        {"packets beyond the file", replaced("packetCount=\"3\"", "packetCount=\"300000000\"")},
        {"stream without block", replaced("dataBlock=\"", "dataBlockX=\"")},
    };
    for (const Case& row : cases) {
        ScopedDatabase loaded("SourceDamageLoaded");
        EXPECT_EQ(loadDatabase(loaded.get(), row.text), P_CORRUPT_DATA) << row.label;
    }
    // The unedited text must load, which shows that the refusals above come from the edits.
    ScopedDatabase loaded("SourceGoodLoaded");
    EXPECT_EQ(loadDatabase(loaded.get(), good), P_OK);
}

TEST_F(PRenderDataSourceTest, ClonesOwnTheirChildrenAndBindingMakesRecords)
{
    ScopedDatabase database;
    PRenderDataSource* source = makeSource(database.get());
    ASSERT_NE(source, nullptr);
    PResult result = P_OK;
    auto* copy = static_cast<PRenderDataSource*>(source->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->getIndexSource(), nullptr);
    // The clone gets its own index source and streams, each with the clone as owner, so deleting
    // either source cannot take children from the other. Only the data blocks are shared.
    EXPECT_NE(copy->getIndexSource(), source->getIndexSource());
    EXPECT_EQ(copy->getIndexSource()->getOwner(), copy);
    ASSERT_NE(copy->getStream(0), nullptr);
    EXPECT_NE(copy->getStream(0), source->getStream(0));
    EXPECT_EQ(copy->getStream(0)->getDataBlock(), source->getStream(0)->getDataBlock())
        << "blocks are shared";
    EXPECT_EQ(copy->getPacketMaximum(0), 7u);
    EXPECT_EQ(copy->getPacketSource(1), 0);

    PRecordingRenderInterface device;
    EXPECT_EQ(source->bind(&device), P_OK);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kIndexRecord), 1u);
    // Binding walks both streams, yet they lie on the same block, so the device makes one vertex
    // record and not two.
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kVertexRecord), 1u) << "one shared block";
    EXPECT_EQ(source->unbind(&device), P_OK);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kIndexRecord), 0u);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kVertexRecord), 0u);

    // Deleting a source deletes what it owns.
    PRenderIndexSource* ownedIndices = copy->getIndexSource();
    // The name is copied into a string before the delete, because ownedIndices dies with the clone
    // and must not be touched afterwards.
    const char* indexName = ownedIndices->getName();
    std::string name = indexName ? indexName : "";
    delete copy;
    EXPECT_EQ(database->findObject(name.c_str()), nullptr);
}
