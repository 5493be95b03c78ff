// Vertex and index buffers of the Direct3D render interface: restart
// markers turned into degenerate triangles, 8-bit indices widened, buffers
// made, filled, locked and released with the device's references balanced.
#include "engine/d3d9/PCoreD3DIndexBufferBinding.h"
#include "engine/d3d9/PCoreD3DVertexBufferBinding.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "tests/engine/d3d9/D3DBufferFixture.h"

#include <cstring>

namespace {

using namespace Zaviz;
using IndexBinding = PCoreD3DRenderInterface::PCoreD3DIndexBufferBinding;
using VertexBinding = PCoreD3DRenderInterface::PCoreD3DVertexBufferBinding;

// All bits set, so its low 16 and low 8 bits are all ones as well and one value can stand for the
// marker in the three widths.
constexpr uint32_t M = 0xFFFFFFFFu;

// Runs the conversion on input of 4, 2 or 1 bytes per index and widens the result to 32 bits, so
// that one expected list serves all widths. Byte input goes to a 16-bit output, as it does in the
// index buffers.
std::vector<uint32_t> Convert(uint32_t width, const std::vector<uint32_t>& input, uint32_t marker)
{
    // Room for three indices per input, the most a single marker can turn into (p p q). The
    // vector's size serves the output arrays below; its contents are replaced by the `written`
    // indices.
    std::vector<uint32_t> result(input.size() + 2 * input.size());
    uint32_t written = 0;
    if (width == 4) {
        std::vector<uint32_t> out(result.size());
        written = convertRestartIndices(input.data(), uint32_t(input.size()), marker, out.data());
        result.assign(out.begin(), out.begin() + written);
    } else if (width == 2) {
        std::vector<uint16_t> in(input.begin(), input.end());
        std::vector<uint16_t> out(result.size());
        written = convertRestartIndices(in.data(), uint32_t(in.size()), marker, out.data());
        result.assign(out.begin(), out.begin() + written);
    } else {
        std::vector<uint8_t> in;
        for (uint32_t value : input)
            in.push_back(uint8_t(value));
        std::vector<uint16_t> out(result.size());
        written = convertRestartIndices(in.data(), uint32_t(in.size()), marker, out.data());
        result.assign(out.begin(), out.begin() + written);
    }
    return result;
}

// At a restart, p is the last index written and q the first of the next strip. The new strip has
// to begin at an even position, or its triangles would face the other way. After 0 1 2, three
// indices are out, so 2 2 3 is added and the strip's own 3 lands at position 6. After 0 1, two are
// out, so 1 2 is enough and the strip's 2 lands at position 4.
TEST(RestartConversion, MarkersBecomeDegenerateTrianglesThatKeepTheWinding)
{
    struct Case {
        const char* label;
        std::vector<uint32_t> input; // M: the marker
        std::vector<uint32_t> output;
    } const cases[] = {
        {"odd parity writes p p q", {0, 1, 2, M, 3, 4, 5}, {0, 1, 2, 2, 2, 3, 3, 4, 5}},
        {"even parity writes p q", {0, 1, M, 2, 3}, {0, 1, 1, 2, 2, 3}},
        {"leading marker dropped", {M, 0, 1, 2}, {0, 1, 2}},
        {"trailing marker dropped", {0, 1, 2, M}, {0, 1, 2}},
        {"a run of markers restarts once", {0, 1, 2, M, M, 3, 4, 5}, {0, 1, 2, 2, 2, 3, 3, 4, 5}},
        {"a run at the end joins nothing", {0, 1, 2, M, M}, {0, 1, 2}},
        {"two restarts", {0, 1, 2, M, 3, 4, M, 5, 6, 7}, {0, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7}},
        {"no marker", {4, 5, 6}, {4, 5, 6}},
        {"only markers", {M, M}, {}},
    };
    for (const Case& c : cases) {
        for (uint32_t width : {4u, 2u, 1u}) {
            // The marker is given as 32 bits: narrower input compares its low bits.
            std::vector<uint32_t> input = c.input;
            // The input holds the marker cut to its own width, while Convert still gets the 32-bit
            // value, so the conversion itself has to do the narrowing.
            const uint32_t narrowMarker = width == 4 ? M : width == 2 ? 0xFFFFu : 0xFFu;
            for (uint32_t& value : input)
                value = value == M ? narrowMarker : value;
            EXPECT_EQ(Convert(width, input, M), c.output) << c.label << ", " << width * 8 << "-bit";
            // The bound a caller can size its buffer by: the input length plus two per marker.
            // Seven indices with one marker may give 9, which the odd case reaches exactly; the
            // even case gives 6 out of a possible 7.
            EXPECT_LE(Convert(width, input, M).size(),
                      c.input.size() + 2 * size_t(std::count(c.input.begin(), c.input.end(), M)));
        }
    }
}

class CoreD3DBuffers : public D3DBufferTest {};

// Reads the first `count` indices straight from the device buffer's memory, in the width the
// buffer itself reports, so a wrong format shows up as wrong values. `count` is not checked
// against the buffer's size.
std::vector<uint32_t> BufferIndices(const D3D9IndexBuffer* buffer, uint32_t count)
{
    D3D9BufferDesc desc;
    // GetDesc is not a const method, so the const has to be cast away to ask for the format.
    const_cast<D3D9IndexBuffer*>(buffer)->GetDesc(desc);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) {
        if (desc.format == D3D9Format::Index32) {
            uint32_t value = 0;
            std::memcpy(&value, buffer->GetData() + i * 4, 4);
            values.push_back(value);
        } else {
            uint16_t value = 0;
            std::memcpy(&value, buffer->GetData() + i * 2, 2);
            values.push_back(value);
        }
    }
    return values;
}

TEST_F(CoreD3DBuffers, IndexSourcesUploadInTheirWidthWithRestartMarkersConverted)
{
    Start();
    // The first values describe the source: its index type, restart setting and contents.
    // `deviceFormat` and `bytes` describe the buffer expected on the device, and `held` the
    // indices in use within it.
    struct Case {
        const char* name;
        uint32_t format;
        bool restart;
        uint32_t marker;
        std::vector<uint32_t> values;
        D3D9Format deviceFormat;
        uint32_t bytes;
        std::vector<uint32_t> held;
    } const cases[] = {
        {"Wide", 4, false, 0, {70000, 1, 2}, D3D9Format::Index32, 12, {70000, 1, 2}},
        {"Short", 12, false, 0, {9, 8, 7}, D3D9Format::Index16, 6, {9, 8, 7}},
        // 8-bit indices are held as 16-bit ones, twice the bytes.
        {"Byte", 16, false, 0, {250, 3, 4}, D3D9Format::Index16, 6, {250, 3, 4}},
        {"ShortStrip",
         12,
         true,
         0xFFFF,
         {0, 1, 2, 0xFFFF, 3, 4, 5},
         D3D9Format::Index16,
         18,
         {0, 1, 2, 2, 2, 3, 3, 4, 5}},
        // The 8-bit marker is the low byte of the restart value.
        {"ByteStrip", 16, true, M, {0, 1, 255, 2, 3}, D3D9Format::Index16, 14, {0, 1, 1, 2, 2, 3}},
        {"WideStrip", 4, true, 7, {0, 1, 7, 2, 3}, D3D9Format::Index32, 28, {0, 1, 1, 2, 2, 3}},
        // Restart on without a marker copies the indices.
        {"NoMarker", 12, true, 0xFFFF, {5, 6, 7}, D3D9Format::Index16, 6, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PRenderIndexSource* source = MakeIndices(c.name, c.format, c.values);
        ASSERT_NE(source, nullptr);
        // Set before the first getBoundData, which makes and fills the buffer, so that the first
        // upload already converts.
        source->setPrimitiveRestart(c.restart, c.marker);
        auto* record = static_cast<IndexBinding*>(source->getBoundData(renderInterface.get()));
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->buffer, nullptr);
        D3D9BufferDesc desc;
        record->buffer->GetDesc(desc);
        EXPECT_EQ(desc.format, c.deviceFormat);
        // The size covers the worst case of two extra indices per marker, not the indices in use.
        // ByteStrip has 5 indices and one marker, so 7 places of 2 bytes make 14, although only 6
        // are filled.
        EXPECT_EQ(desc.size, c.bytes);
        EXPECT_EQ(desc.pool, D3D9Pool::Managed);
        EXPECT_EQ(desc.usage, D3D9Usage::WriteOnly);
        // The record counts the converted indices, not those of the source: ShortStrip goes in as
        // 7 and is held as 9.
        EXPECT_EQ(record->count, c.held.size());
        EXPECT_EQ(BufferIndices(record->buffer, record->count), c.held);
        EXPECT_FALSE(record->buffer->IsLocked());
    }
}

TEST_F(CoreD3DBuffers, RestartSourcesMakeTheirBufferAgainOnEveryUploadOthersOnlyForANewLayout)
{
    Start();
    PRenderIndexSource* strip = MakeIndices("Strip", 12, {0, 1, 2, 0xFFFF, 3, 4, 5});
    PRenderIndexSource* list = MakeIndices("List", 12, {0, 1, 2});
    ASSERT_TRUE(strip && list);
    strip->setPrimitiveRestart(true, 0xFFFF);
    // The first upload of both sources happens before the mark, so their initial buffers are not
    // counted below.
    ASSERT_NE(strip->getBoundData(renderInterface.get()), nullptr);
    ASSERT_NE(list->getBoundData(renderInterface.get()), nullptr);

    const size_t mark = Log().Mark();
    // Changes the list's own data, so that the comparison below can tell a fresh upload from a
    // buffer merely left alone.
    static_cast<uint16_t*>(list->getIndices())[0] = 9;
    strip->markDirty(PRenderInterfaceBound::kDirtyLocalData);
    list->markDirty(PRenderInterfaceBound::kDirtyLocalData);
    auto* stripRecord = static_cast<IndexBinding*>(strip->getBoundData(renderInterface.get()));
    auto* listRecord = static_cast<IndexBinding*>(list->getBoundData(renderInterface.get()));
    // Both sources were uploaded again, yet only one buffer was made. The strip accounts for it,
    // since the number of markers, and with it the size needed, can change with the contents; the
    // list refills the buffer it has.
    EXPECT_EQ(Log().CountSince(mark, "CreateIndexBuffer"), 1u);
    EXPECT_EQ(stripRecord->count, 9u);
    EXPECT_EQ(BufferIndices(listRecord->buffer, 3), (std::vector<uint32_t>{9, 1, 2}));

    // A fresh mark, so that the strip's buffer from above is not counted again.
    const size_t relayout = Log().Mark();
    list->markDirty(PRenderInterfaceBound::kDirtyLayout);
    list->getBoundData(renderInterface.get());
    EXPECT_EQ(Log().CountSince(relayout, "CreateIndexBuffer"), 1u);
}

TEST_F(CoreD3DBuffers, AVertexBufferIsMadeFilledAndReleasedWithTheReferencesBalanced)
{
    Start();
    PDataBlock* block = MakeBlock("Block", 4, {{"float3", PRenderDataType::vertex()}});
    ASSERT_NE(block, nullptr);
    // The first request makes the record and its buffer and copies the block's data into it.
    auto* record = static_cast<VertexBinding*>(block->getBoundData(renderInterface.get()));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->buffer, nullptr);
    D3D9BufferDesc desc;
    record->buffer->GetDesc(desc);
    EXPECT_EQ(desc.size, block->getSize());
    EXPECT_EQ(desc.pool, D3D9Pool::Managed);
    EXPECT_EQ(desc.usage, 0u);
    EXPECT_EQ(std::memcmp(record->buffer->GetData(), block->getData(), block->getSize()), 0);
    EXPECT_EQ(renderInterface->getRecords(PCoreD3DRenderInterface::kVertexBufferList).front(), record);

    // New contents go into the same buffer; a new layout makes another.
    D3D9VertexBuffer* first = record->buffer;
    // The test's own reference keeps the old buffer alive after the record lets go of it. Without
    // it the count could not be read later, and a new buffer might reuse the address and pass for
    // the old one.
    first->AddRef();
    static_cast<uint8_t*>(block->getData())[0] = 0xAB;
    block->markDirty(PRenderInterfaceBound::kDirtyLocalData);
    block->getBoundData(renderInterface.get());
    EXPECT_EQ(record->buffer, first);
    EXPECT_EQ(first->GetData()[0], 0xAB);
    block->markDirty(PRenderInterfaceBound::kDirtyLayout);
    block->getBoundData(renderInterface.get());
    EXPECT_NE(record->buffer, first);
    // Only the test's reference is left, so the record gave up its own when the new layout
    // replaced the buffer.
    EXPECT_EQ(first->GetReferenceCount(), 1u);
    first->Release();

    // Drawn from, then released: the device keeps its own reference while
    // the buffer is bound, and the record's goes with the record.
    D3D9VertexBuffer* second = record->buffer;
    second->AddRef();
    // 12 is the size of one float3 element, three floats of 4 bytes. The call only notes the
    // binding; applyDeviceStates passes it to the device.
    ASSERT_EQ(renderInterface->bindStream(0, block, 12, 0, false), P_OK);
    renderInterface->applyDeviceStates();
    // One reference each for the record, the test and the device.
    EXPECT_EQ(second->GetReferenceCount(), 3u);
    block->releaseAllBoundData();
    EXPECT_TRUE(renderInterface->getRecords(PCoreD3DRenderInterface::kVertexBufferList).empty());
    // The record's reference is gone, while the device still holds the buffer on stream 0.
    EXPECT_EQ(second->GetReferenceCount(), 2u);
    // Unbinding is deferred in the same way, so the device drops its reference only when the
    // states are applied.
    renderInterface->unbindStream(0);
    renderInterface->applyDeviceStates();
    EXPECT_EQ(second->GetReferenceCount(), 1u);
    second->Release();
}

TEST_F(CoreD3DBuffers, ReleasingAnIndexBufferTakesItOffTheDeviceFirst)
{
    Start();
    PRenderIndexSource* source = MakeIndices("Indices", 12, {0, 1, 2});
    ASSERT_NE(source, nullptr);
    auto* record = static_cast<IndexBinding*>(source->getBoundData(renderInterface.get()));
    ASSERT_TRUE(record && record->buffer);
    D3D9IndexBuffer* buffer = record->buffer;
    buffer->AddRef();
    // Binds the buffer without a draw: it is set as pending, and applying the states makes it
    // current on the device.
    renderInterface->getDeviceBindings().setPendingIndexBuffer(buffer);
    renderInterface->applyDeviceStates();
    EXPECT_EQ(buffer->GetReferenceCount(), 3u);
    source->releaseAllBoundData();
    // Unlike the vertex buffer above, this one falls straight to the test's reference with no
    // further applyDeviceStates: the release takes both the record's and the device's reference
    // away.
    EXPECT_EQ(buffer->GetReferenceCount(), 1u);
    EXPECT_EQ(renderInterface->getDeviceBindings().getCurrentIndexBuffer(), nullptr);
    EXPECT_TRUE(renderInterface->getRecords(PCoreD3DRenderInterface::kIndexBufferList).empty());
    buffer->Release();
}

TEST_F(CoreD3DBuffers, LocksMapTheDeviceBuffersAndEightBitIndicesAreWidenedAtUnlock)
{
    Start();
    PDataBlock* block = MakeBlock("Block", 2, {{"float2", PRenderDataType::st()}});
    ASSERT_NE(block, nullptr);
    // No getBoundData call comes before this, so the lock has to provide the buffer by itself.
    auto* vertices = static_cast<uint8_t*>(renderInterface->lockDataBlock(block));
    ASSERT_NE(vertices, nullptr);
    vertices[3] = 0x5A;
    renderInterface->unlockDataBlock(block);
    auto* vertexRecord = static_cast<VertexBinding*>(block->getBoundData(renderInterface.get()));
    // The block's own byte 3 is still 3 * 7 + 1 = 22. Finding 0x5A shows that the write reached
    // the device and that the getBoundData call after the unlock did not copy the block's data
    // over it.
    EXPECT_EQ(vertexRecord->buffer->GetData()[3], 0x5A);
    EXPECT_FALSE(vertexRecord->buffer->IsLocked());

    // The caller writes the source's own width; the buffer holds 16 bits.
    PRenderIndexSource* bytes = MakeIndices("Bytes", 16, {1, 2, 3, 4});
    ASSERT_NE(bytes, nullptr);
    // The pointer addresses single bytes although the device buffer holds 16-bit indices, so the
    // caller writes at the source's width and unlocking widens the values.
    auto* narrow = static_cast<uint8_t*>(renderInterface->lockIndexSource(bytes));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow[2], 3); // what the buffer held
    narrow[0] = 200;
    narrow[3] = 9;
    // The refused second lock leaves the first one in force, so a single unlock ends it.
    EXPECT_EQ(renderInterface->lockIndexSource(bytes), nullptr); // already mapped
    renderInterface->unlockIndexSource(bytes);
    auto* byteRecord = static_cast<IndexBinding*>(bytes->getBoundData(renderInterface.get()));
    // Only the first and last index were written. The 2 and 3 between them survive because the
    // mapped bytes start out with the buffer's contents.
    EXPECT_EQ(BufferIndices(byteRecord->buffer, 4), (std::vector<uint32_t>{200, 2, 3, 9}));
    EXPECT_FALSE(byteRecord->buffer->IsLocked());

    // A source grown past its buffer gets a larger one of the same format.
    PRenderIndexSource* wide = MakeIndices("Wide", 4, {1, 2, 3});
    ASSERT_NE(wide, nullptr);
    auto* wideRecord = static_cast<IndexBinding*>(wide->getBoundData(renderInterface.get()));
    ASSERT_NE(wideRecord, nullptr);
    // Sixteen indices of 4 bytes need 64 bytes, where the buffer for three had only 12.
    std::vector<uint32_t> more(16, 0);
    wide->setIndexData(16, getDataTypeInfo(4), more.data());
    wide->getBoundData(renderInterface.get());
    auto* mapped = static_cast<uint32_t*>(renderInterface->lockIndexSource(wide));
    ASSERT_NE(mapped, nullptr);
    D3D9BufferDesc desc;
    // The record obtained before the growth is still the right one; it is its buffer that changed
    // size.
    wideRecord->buffer->GetDesc(desc);
    EXPECT_EQ(desc.size, 64u);
    EXPECT_EQ(desc.format, D3D9Format::Index32);
    mapped[15] = 77;
    renderInterface->unlockIndexSource(wide);
    EXPECT_EQ(BufferIndices(wideRecord->buffer, 16)[15], 77u);
    // The source lives in the database until TearDown, longer than `more`, so it is set back to no
    // indices before the vector goes.
    wide->setIndexData(0, getDataTypeInfo(4), nullptr);
}

TEST_F(CoreD3DBuffers, FailedCreationsLeaveNoBufferAndLocksAnswerNull)
{
    Start();
    // Armed before the block's first getBoundData, so the fault strikes the creation of its vertex
    // buffer.
    device->FailNext(D3D9Fault::Create);
    PDataBlock* block = MakeBlock("Block", 2, {{"float2", PRenderDataType::st()}});
    ASSERT_NE(block, nullptr);
    auto* record = static_cast<VertexBinding*>(block->getBoundData(renderInterface.get()));
    ASSERT_NE(record, nullptr);
    // The record exists even though its buffer does not, so code that uses a record has to check
    // the buffer as well.
    EXPECT_EQ(record->buffer, nullptr);
    EXPECT_EQ(renderInterface->lockDataBlock(block), nullptr);
    // Unlocking after a refused lock must do nothing, so callers need not remember whether the
    // lock succeeded.
    renderInterface->unlockDataBlock(block);

    // The fault is armed again for the index buffer, whose creation is a separate call on the
    // device.
    device->FailNext(D3D9Fault::Create);
    PRenderIndexSource* source = MakeIndices("Indices", 12, {0, 1, 2});
    ASSERT_NE(source, nullptr);
    auto* indexRecord = static_cast<IndexBinding*>(source->getBoundData(renderInterface.get()));
    ASSERT_NE(indexRecord, nullptr);
    EXPECT_EQ(indexRecord->buffer, nullptr);
    EXPECT_EQ(renderInterface->lockIndexSource(source), nullptr);
    // Drawing without an index buffer reports false to the caller instead of reaching for the null
    // buffer.
    EXPECT_FALSE(renderInterface->drawIndexSource(source));
}

} // namespace
