// Data blocks: interleaved layout, byte order, scene files (binary and XML),
// clones, device records, and damaged files refused.
#include "engine/render/data/PDataBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataType.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Goes from name to table index to description, the same index that initialize takes directly.
const PDataTypeInfo* dataType(const char* name)
{
    return getDataTypeInfo(getDataTypeIndex(name));
}

class PDataBlockTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // Ten elements of a float3 "Vertex" and a ushort2 "ST", filled with
    // recognisable values.
    static PDataBlock* makeVertices(PDatabase* database, const char* name)
    {
        PDataBlock* block = make<PDataBlock>(database, name);
        if (!block)
            return nullptr;
        // A float3 takes 12 bytes and a ushort2 takes 4, so an element is 16 bytes and the block
        // 160. The fill below relies on this stride and on ST starting at byte 12.
        const PDataBlock::StreamType streams[] = {{dataType("float3"), PRenderDataType::vertex()},
                                                  {dataType("ushort2"), PRenderDataType::st()}};
        if (block->setStreams(10, 2, streams) != P_OK)
            return nullptr;
        uint8_t* data = static_cast<uint8_t*>(block->getData());
        for (uint32_t element = 0; element < 10; ++element) {
            const float position[3] = {float(element), 0.5f * float(element), -1.0f};
            // The two bytes of each value differ, so a missed or doubled byte swap shows up.
            // Element 3 holds 0x0103 and 0xA003.
            const uint16_t st[2] = {uint16_t(0x0100 + element), uint16_t(0xA000 + element)};
            std::memcpy(data + element * 16, position, sizeof position);
            std::memcpy(data + element * 16 + 12, st, sizeof st);
        }
        return block;
    }
};

} // namespace

TEST_F(PDataBlockTest, StreamsAreInterleavedInListOrder)
{
    ScopedDatabase database;
    PDataBlock* block = make<PDataBlock>(database.get(), "block");
    ASSERT_NE(block, nullptr);
    const PDataBlock::StreamType streams[] = {{dataType("float3"), PRenderDataType::vertex()},
                                              {dataType("float2"), PRenderDataType::st()}};
    ASSERT_EQ(block->setStreams(10, 2, streams), P_OK);
    // 12 bytes of float3 and 8 of float2 make a stride of 20, and ten elements make 200 bytes.
    // Both streams report that same stride and differ only in offset.
    EXPECT_EQ(block->getSize(), 200u);
    EXPECT_EQ(block->getElementCount(), 10u);
    ASSERT_NE(block->getStream(1), nullptr);
    EXPECT_EQ(block->getStream(0)->offset, 0u);
    EXPECT_EQ(block->getStream(1)->offset, 12u);
    EXPECT_EQ(block->getStream(0)->stride, 20u);
    EXPECT_EQ(block->getStream(1)->stride, 20u);
    EXPECT_EQ(block->getStream(1)->renderType, PRenderDataType::st());
    // An index equal to the stream count gives null, so a caller can walk the streams until null.
    EXPECT_EQ(block->getStream(2), nullptr);
    EXPECT_NE(block->getData(), nullptr);
    // The buffer starts on a 128 byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block->getData()) % 128, 0u);
    EXPECT_EQ(block->setStreams(1, 1, nullptr), P_NULL_POINTER);

    // The type is given by table index here, and 99 names no entry, so the call is refused before
    // the good layout is tried.
    const PDataBlock::StreamTypeIndex bad[] = {{99, PRenderDataType::vertex()}};
    EXPECT_EQ(block->initialize(4, 1, bad), P_INVALID_ARGUMENT);
    const PDataBlock::StreamTypeIndex good[] = {{getDataTypeIndex("float4"), PRenderDataType::color()}};
    EXPECT_EQ(block->initialize(4, 1, good), P_OK);
    // Four elements of 16 bytes: the new layout replaces the old one and adds nothing to it.
    EXPECT_EQ(block->getSize(), 64u);

    // Only stream 0 is left after initialize, so index 1, valid in the first layout, is now out of
    // range.
    EXPECT_EQ(block->setStreamRenderType(1, PRenderDataType::normal()), P_OUT_OF_RANGE);
    EXPECT_EQ(block->setStreamCount(0), P_OK);
    EXPECT_EQ(block->getStream(0), nullptr);
}

TEST_F(PDataBlockTest, ByteOrderSwapsOnlyMultiByteComponentsAndIsItsOwnInverse)
{
    ScopedDatabase database;
    PDataBlock* block = make<PDataBlock>(database.get(), "block");
    const PDataBlock::StreamType streams[] = {{dataType("ushort2"), PRenderDataType::st()},
                                              {dataType("uchar4"), PRenderDataType::color()}};
    ASSERT_EQ(block->setStreams(3, 2, streams), P_OK);
    // The 2-byte components sit in bytes 0 to 3 of each element and the single bytes in 4 to 7, so
    // one element shows both the swapped and the untouched case.
    ASSERT_EQ(block->getStream(0)->stride, 8u);
    uint8_t* data = static_cast<uint8_t*>(block->getData());
    for (uint32_t i = 0; i < 24; ++i)
        data[i] = uint8_t(i);
    // Converts in place, walking the block's own streams: bytes 0 1 2 3 become 1 0 3 2, bytes 4 to
    // 7 stay, and the next element starts again at byte 8.
    ASSERT_EQ(block->convertByteOrder(data), P_OK);
    const std::vector<uint8_t> swapped(data, data + 24);
    EXPECT_EQ(swapped, (std::vector<uint8_t>{1,  0,  3,  2,  4,  5,  6,  7,  9,  8,  11, 10,
                                             12, 13, 14, 15, 17, 16, 19, 18, 20, 21, 22, 23}));
    // The same call serves both directions, so running it twice must give back the starting bytes.
    ASSERT_EQ(block->convertByteOrder(data), P_OK);
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(data[i], i);
    EXPECT_EQ(block->convertByteOrder(nullptr), P_NULL_POINTER);

    // A matrix stream: 16 words an element, each reversed.
    ASSERT_EQ(block->setStreamTypes(2, dataType("float4x4"), PRenderDataType::nullType()), P_OK);
    // The pointer is fetched again because the layout grew from 24 to 128 bytes, and the old
    // buffer may be gone.
    data = static_cast<uint8_t*>(block->getData());
    for (uint32_t i = 0; i < 128; ++i)
        data[i] = uint8_t(i);
    ASSERT_EQ(block->convertByteOrder(data), P_OK);
    // Two elements of 16 words are 32 words. Word 5 covers bytes 20 to 23, so after the swap byte
    // 20 holds 23 and byte 23 holds 20.
    for (uint32_t word = 0; word < 32; ++word) {
        EXPECT_EQ(data[word * 4], word * 4 + 3);
        EXPECT_EQ(data[word * 4 + 3], word * 4);
    }
}

TEST_F(PDataBlockTest, RoundTripInBothEncodingsWithBigEndianData)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        std::vector<uint8_t> original;
        {
            ScopedDatabase source("BlockSource");
            PDataBlock* block = makeVertices(source.get(), "mesh");
            ASSERT_NE(block, nullptr);
            const uint8_t* data = static_cast<const uint8_t*>(block->getData());
            // Copied out because the source database ends with this scope, while the bytes are
            // compared again after loading.
            original.assign(data, data + block->getSize());
            bytes = saveDatabase(source.get(), binary);
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(std::memcmp(block->getData(), original.data(), original.size()), 0)
                << "saving converts a copy, not the block";
        }
        if (binary) {
            // Element 1's position (1.0, 0.5, -1.0) then ST 0x0101, 0xA001,
            // every component big-endian.
            const std::string element1("\x3F\x80\x00\x00\x3F\x00\x00\x00\xBF\x80\x00\x00\x01\x01\xA0\x01",
                                       16);
            EXPECT_NE(bytes.find(element1), std::string::npos);
        } else {
            // The XML form names its types instead of storing table indices.
            EXPECT_NE(bytes.find("renderType=\"Vertex\""), std::string::npos);
            EXPECT_NE(bytes.find("dataType=\"ushort2\""), std::string::npos);
        }
        ScopedDatabase loaded("BlockLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PDataBlock* block = asDataBlock(loaded->findObject("mesh"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->getSize(), 160u);
        EXPECT_EQ(block->getElementCount(), 10u);
        ASSERT_EQ(block->getStreamCount(), 2u);
        EXPECT_EQ(block->getStream(0)->renderType, PRenderDataType::vertex());
        EXPECT_EQ(block->getStream(1)->dataType, dataType("ushort2"));
        EXPECT_EQ(block->getStream(1)->offset, 12u);
        EXPECT_EQ(block->getStream(1)->stride, 16u);
        ASSERT_NE(block->getData(), nullptr);
        // Loading turns the big-endian file data back, so the block matches the bytes from before
        // the save in both encodings.
        EXPECT_EQ(std::memcmp(block->getData(), original.data(), original.size()), 0);
    }
}

TEST_F(PDataBlockTest, WithoutLocalDataNoBytesAreWrittenOrRead)
{
    std::string bytes;
    {
        ScopedDatabase source("NoDataSource");
        PDataBlock* block = makeVertices(source.get(), "mesh");
        ASSERT_NE(block, nullptr);
        // Drops the local buffer but keeps the layout, so stream count and size stay valid while
        // getData returns null.
        block->setLocalData(false);
        EXPECT_EQ(block->getData(), nullptr);
        EXPECT_EQ(block->getSize(), 160u) << "dropping the copy keeps the size";
        bytes = saveDatabase(source.get(), false);
    }
    // The streams are still described in the file; only the data element is left out. The loader
    // has to accept that as a block without local data and not as damage.
    EXPECT_EQ(bytes.find("DATABLOCKDATA"), std::string::npos);
    EXPECT_NE(bytes.find("DATABLOCKSTREAM"), std::string::npos);
    ScopedDatabase loaded("NoDataLoaded");
    ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
    PDataBlock* block = asDataBlock(loaded->findObject("mesh"));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->hasLocalData());
    EXPECT_EQ(block->getData(), nullptr);
    EXPECT_EQ(block->getSize(), 160u);
    EXPECT_EQ(block->getStreamCount(), 2u);
    // The buffer can be made now because the size was kept through the save and load, though the
    // file held no contents for it.
    EXPECT_EQ(block->setLocalData(true), P_OK);
    EXPECT_NE(block->getData(), nullptr) << "a buffer of the kept size";
}

TEST_F(PDataBlockTest, DamagedFilesAreRefused)
{
    std::string good;
    {
        ScopedDatabase source("DamageSource");
        ASSERT_NE(makeVertices(source.get(), "mesh"), nullptr);
        good = saveDatabase(source.get(), false);
    }
    // Edits the first match in a copy of the good text. If the pattern is missing, the failure is
    // recorded and the undamaged text is returned, so the refusal check for that row fails too.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Each row breaks one rule and leaves the rest of the file intact. Eleven elements of 16 bytes
    // need 176 bytes where the size says 160, and a 4-byte stream at offset 14 ends at 18, beyond
    // the stride of 16.
    struct Case {
        const char* label;
        std::string text;
    } const cases[] = {
        {"more streams than elements", replaced("streamCount=\"2\"", "streamCount=\"3\"")},
        {"more elements than the size holds", replaced("elementCount=\"10\"", "elementCount=\"11\"")},
        {"size bigger than the file", replaced("size=\"160\"", "size=\"2000000000\"")},
        {"offset runs into the next element", replaced("offset=\"12\"", "offset=\"14\"")},
        {"unknown data type", replaced("dataType=\"ushort2\"", "dataType=\"ushort9\"")},
        {"empty data type", replaced("dataType=\"ushort2\"", "dataType=\"\"")},
        {"missing stride", replaced("stride=\"16\"", "")},
        {"missing element count", replaced("elementCount=\"10\"", "")},
    };
    for (const Case& row : cases) {
        ScopedDatabase loaded("DamageLoaded");
        EXPECT_EQ(loadDatabase(loaded.get(), row.text), P_CORRUPT_DATA) << row.label;
    }
    // This is the control: the unedited text loads, so the refusals above come from the edits
    // alone.
    ScopedDatabase loaded("GoodLoaded");
    EXPECT_EQ(loadDatabase(loaded.get(), good), P_OK) << "the fixture itself loads";
}

TEST_F(PDataBlockTest, ClonesCopyStreamsAndData)
{
    ScopedDatabase database;
    PDataBlock* block = makeVertices(database.get(), "mesh");
    ASSERT_NE(block, nullptr);
    PResult result = P_OK;
    PDataBlock* copy = asDataBlock(block->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getElementCount(), 10u);
    EXPECT_EQ(copy->getStreamCount(), 2u);
    EXPECT_EQ(copy->getStream(1)->offset, 12u);
    // The clone has a buffer of its own, so writing to one block leaves the other alone.
    ASSERT_NE(copy->getData(), block->getData());
    EXPECT_EQ(std::memcmp(copy->getData(), block->getData(), 160), 0);
}

TEST_F(PDataBlockTest, VertexRecordsFollowTheBlock)
{
    ScopedDatabase database;
    PDataBlock* block = makeVertices(database.get(), "mesh");
    ASSERT_NE(block, nullptr);
    PRecordingRenderInterface device;
    // Asking for the bound data is what makes the device record and fills it with the block's
    // bytes; the lookup below relies on this call having come first.
    ASSERT_NE(block->getBoundData(&device), nullptr);
    PRecordingRenderInterface::DeviceRecord* record = device.FindRecord(block);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bytes.size(), 160u);
    EXPECT_EQ(std::memcmp(record->bytes.data(), block->getData(), 160), 0);

    // Growing the block asks for new storage; the contents follow.
    const PDataBlock::StreamType streams[] = {{dataType("float4"), PRenderDataType::color()}};
    // Twenty float4 elements take 320 bytes, twice the old size. Float 79 is the last one, at byte
    // 79 * 4 = 316, so finding it on the device shows that the whole new range was copied.
    ASSERT_EQ(block->setStreams(20, 1, streams), P_OK);
    static_cast<float*>(block->getData())[79] = 7.5f;
    // The record is brought up to date by this call, so it has to come after the write and before
    // the checks.
    block->getBoundData(&device);
    // One count is for the first creation and one for the growth. The record pointer taken earlier
    // is still used, so the same record must have been remade in place.
    EXPECT_EQ(record->remakes, 2u);
    EXPECT_TRUE(record->lastDirty & PRenderInterfaceBound::kDirtyLayout);
    ASSERT_EQ(record->bytes.size(), 320u);
    float last = 0;
    std::memcpy(&last, &record->bytes[316], 4);
    EXPECT_EQ(last, 7.5f);

    // Released while block and device both exist: the device is declared after the database and so
    // is destroyed before it.
    block->releaseAllBoundData();
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kVertexRecord), 0u);
    // An interface id of 0 marks a binding slot that is not in use.
    EXPECT_EQ(block->getFirstBinding().interfaceId, 0u);
    // Null is accepted and handed back, so the result of a failed lookup can be passed straight
    // in, as the next line does.
    EXPECT_EQ(asDataBlock(nullptr), nullptr);
    EXPECT_EQ(asDataBlock(database->findObject("nothing")), nullptr);
}
