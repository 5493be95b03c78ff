// Draws of the Direct3D render interface on the recording device: the
// primitive table, quads as triangle pairs, index arrays copied or found in
// the dynamic buffers, index sources, instancing and the dynamic buffers.
#include "engine/d3d9/PCoreD3DIndexBufferBinding.h"
#include "engine/render/data/PDynamicIndexSource.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "tests/engine/d3d9/D3DBufferFixture.h"

#include <cstring>

namespace {

using namespace Zaviz;
using Args = std::vector<uint64_t>;

// The call log keeps arguments as 64-bit numbers, so a primitive type is widened here before it
// stands in an expected argument list.
uint64_t Type(D3D9PrimitiveType type)
{
    return static_cast<uint64_t>(type);
}

// A test calls Prepare first to get a running render interface with something to draw. The two
// tests that start the interface under a fault call Open instead and build it themselves, so they
// have no vertices, no declaration and no open scene, and TearDown has to cope with both states.
class CoreD3DDraws : public D3DBufferTest {
protected:
    // count vertices of one float each on stream 0 (per instance: stream
    // 1 too), a declaration reading them, inside a scene.
    void Prepare(uint32_t count, bool instanceStream = false)
    {
        Start();
        vertices = MakeBlock("Vertices", count, {{"float", PRenderDataType::vertex()}});
        ASSERT_NE(vertices, nullptr);
        // One float is 4 bytes, hence the stride of 4; the final false marks the stream as
        // advancing per vertex, while stream 1 below passes true and the 16 bytes of its float4.
        ASSERT_EQ(renderInterface->bindStream(0, vertices, 4, 0, false), P_OK);
        std::vector<D3D9VertexElement> elements = {
            {0, 0, D3D9DeclType::Float1, D3D9DeclMethod::Default, D3D9DeclUsage::Position, 0}};
        if (instanceStream) {
            // Eight elements cover the largest instance count drawn by these tests, which is five.
            PDataBlock* perInstance = MakeBlock("PerInstance", 8, {{"float4", PRenderDataType::color()}});
            ASSERT_NE(perInstance, nullptr);
            ASSERT_EQ(renderInterface->bindStream(1, perInstance, 16, 0, true), P_OK);
            elements.push_back(
                {1, 0, D3D9DeclType::Float4, D3D9DeclMethod::Default, D3D9DeclUsage::Color, 0});
        }
        // The declaration is created from a bare pointer with no count, so the end marker has to
        // be the last element, after the optional one for stream 1.
        elements.push_back(kD3D9DeclEnd);
        ASSERT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), D3D9Result::Ok);
        // The bindings are handed the declaration directly, with no shader program involved. The
        // fixture keeps the reference it got from the creation and gives it back in TearDown.
        renderInterface->getDeviceBindings().setPendingVertexDeclaration(declaration);
        // Direct3D accepts draws only between BeginScene and EndScene. The scene stays open for
        // the whole test and TearDown closes it.
        ASSERT_EQ(device->BeginScene(), D3D9Result::Ok);
    }

    // Runs after a test that failed halfway as well, so each step checks that its object exists.
    // The base class comes last because the scene and the declaration still need the device.
    void TearDown() override
    {
        if (device && device->IsInScene())
            device->EndScene();
        if (declaration)
            declaration->Release();
        D3DBufferTest::TearDown();
    }

    PDataBlock* vertices = nullptr;
    // Holds the reference from CreateVertexDeclaration; null in a test that never calls Prepare.
    D3D9VertexDeclaration* declaration = nullptr;
    // Built with the fixture and so before the test body runs: a count covers the messages of the
    // whole test, the start of the render interface included, and not just those after a mark.
    D3DMessageLog messages;
};

// Each row draws seven vertices from vertex 1, and the primitive count follows from the type: a
// line list gives 7 / 2 = 3, a line strip 7 - 1 = 6, a triangle list 7 / 3 = 2, strips and fans 7
// - 2 = 5. Leftover vertices are dropped.
TEST_F(CoreD3DDraws, ArraysDrawEveryPrimitiveTheDeviceHasAndRefuseTheOthers)
{
    Prepare(12);
    struct Case {
        uint32_t primitive;
        // Serves both as the expected answer and as the expected number of device draws. In rows
        // where it is false the type and the primitive count are fillers that nothing compares.
        bool drawn;
        D3D9PrimitiveType type;
        uint64_t primitives; // for 7 vertices from vertex 1
    } const cases[] = {
        {PPrimitiveType::kPoints, true, D3D9PrimitiveType::PointList, 7},
        {PPrimitiveType::kLines, true, D3D9PrimitiveType::LineList, 3},
        {PPrimitiveType::kLineLoop, false, D3D9PrimitiveType::LineList, 0},
        {PPrimitiveType::kLineStrip, true, D3D9PrimitiveType::LineStrip, 6},
        {PPrimitiveType::kTriangles, true, D3D9PrimitiveType::TriangleList, 2},
        {PPrimitiveType::kTriangleStrip, true, D3D9PrimitiveType::TriangleStrip, 5},
        {PPrimitiveType::kTriangleFan, true, D3D9PrimitiveType::TriangleFan, 5},
        {PPrimitiveType::kQuadStrip, false, D3D9PrimitiveType::PointList, 0},
        {PPrimitiveType::kPointSprite, true, D3D9PrimitiveType::PointList, 7},
        {PPrimitiveType::kNone, false, D3D9PrimitiveType::PointList, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PPrimitiveType::toName(c.primitive));
        // The log grows through the whole test; a mark taken for each row keeps the draws of
        // earlier rows out of the count.
        const size_t mark = Log().Mark();
        EXPECT_EQ(renderInterface->drawArrays(c.primitive, 1, 7), c.drawn);
        const auto draws = Log().CallsSince(mark, "DrawPrimitive");
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(draws[0]->args, (Args{Type(c.type), 1, c.primitives}));
        }
    }
    // Nothing to draw is done at once.
    const size_t mark = Log().Mark();
    // A line loop was refused above with seven vertices, yet it succeeds with none: the empty
    // count is answered before the primitive is looked up.
    EXPECT_TRUE(renderInterface->drawArrays(PPrimitiveType::kLineLoop, 0, 0));
    EXPECT_EQ(Log().CountSince(mark, "DrawPrimitive"), 0u);
}

// Ten vertices from vertex 2 hold 10 / 4 = 2 whole quads, so eight vertices are used and the last
// two are left. The draw becomes an indexed triangle list over an index buffer made for it.
TEST_F(CoreD3DDraws, QuadsAreDrawnAsTrianglePairsAndTheVerticesPastTheLastQuadAreLeft)
{
    Prepare(12);
    const size_t mark = Log().Mark();
    EXPECT_TRUE(renderInterface->drawArrays(PPrimitiveType::kQuads, 2, 10));
    const auto creates = Log().CallsSince(mark, "CreateIndexBuffer");
    ASSERT_EQ(creates.size(), 1u);
    // Two quads need 2 x 6 = 12 indices, and at 4 bytes each that makes 48 bytes.
    EXPECT_EQ(creates[0]->args, (Args{48, D3D9Usage::WriteOnly, static_cast<uint64_t>(D3D9Format::Index32),
                                      static_cast<uint64_t>(D3D9Pool::Managed)}));
    const D3D9Call* draw = Log().FindLast("DrawIndexedPrimitive");
    ASSERT_NE(draw, nullptr);
    ASSERT_TRUE(draw->draw);
    // Base vertex 2; the eight vertices of the two quads; four triangles.
    EXPECT_EQ(draw->args, (Args{Type(D3D9PrimitiveType::TriangleList), 2, 0, 8, 0, 4}));
    // The device still holds the buffer it drew from.
    const D3D9IndexBuffer* indices = draw->draw->indices;
    ASSERT_NE(indices, nullptr);
    uint32_t values[12] = {};
    std::memcpy(values, indices->GetData(), sizeof values);
    // A quad a, b, c, d becomes the triangles a, b, c and a, c, d. The indices count from 0
    // although the draw starts at vertex 2, because the base vertex adds the 2.
    const uint32_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(std::memcmp(values, expected, sizeof values), 0);
    // A single reference is left after the draw, so the render interface has given up the one it
    // got from the creation; keeping it would leak a buffer with each quad draw.
    EXPECT_EQ(const_cast<D3D9IndexBuffer*>(indices)->GetReferenceCount(), 1u);

    // Without a buffer to draw from, or with fewer than four vertices,
    // nothing is drawn.
    device->FailNext(D3D9Fault::Create);
    EXPECT_FALSE(renderInterface->drawArrays(PPrimitiveType::kQuads, 0, 8));
    device->FailNext(D3D9Fault::Lock);
    EXPECT_FALSE(renderInterface->drawArrays(PPrimitiveType::kQuads, 0, 8));
    // Three vertices hold no whole quad and the answer is false, unlike the draw of zero vertices
    // in the test above, which answers true.
    EXPECT_FALSE(renderInterface->drawArrays(PPrimitiveType::kQuads, 0, 3));
}

// The vertex range of the draw is worked out from the indices themselves. For 5, 3, 9 the lowest
// is 3 and the range spans 9 - 3 + 1 = 7 vertices; for the 32-bit array it runs from 4 to 11,
// which is 8 vertices.
TEST_F(CoreD3DDraws, IndexArraysAreCopiedIntoABufferOfTheirWidthForTheDraw)
{
    Prepare(12);
    const uint16_t shorts[] = {5, 3, 9};
    const uint32_t longs[] = {11, 4, 7, 4, 7, 8};
    size_t mark = Log().Mark();
    EXPECT_TRUE(
        renderInterface->drawElements(PPrimitiveType::kTriangles, 3, PRenderInterface::kIndexUShort, shorts));
    ASSERT_EQ(Log().CountSince(mark, "CreateIndexBuffer"), 1u);
    // Argument 2 of CreateIndexBuffer is the format, after the length and the usage.
    EXPECT_EQ(Log().CallsSince(mark, "CreateIndexBuffer")[0]->args[2],
              static_cast<uint64_t>(D3D9Format::Index16));
    EXPECT_EQ(Log().FindLast("DrawIndexedPrimitive")->args,
              (Args{Type(D3D9PrimitiveType::TriangleList), 0, 3, 7, 0, 1}));

    mark = Log().Mark();
    EXPECT_TRUE(renderInterface->drawElements(PPrimitiveType::kTriangleStrip, 6, PRenderInterface::kIndexUInt,
                                              longs));
    EXPECT_EQ(Log().CallsSince(mark, "CreateIndexBuffer")[0]->args[2],
              static_cast<uint64_t>(D3D9Format::Index32));
    // Six strip indices give 6 - 2 = 4 triangles. The repeated 4 and 7 change neither the range
    // nor the count.
    EXPECT_EQ(Log().FindLast("DrawIndexedPrimitive")->args,
              (Args{Type(D3D9PrimitiveType::TriangleStrip), 0, 4, 8, 0, 4}));

    // Refused: 8-bit indices, no indices, line loops, indexed point lists.
    mark = Log().Mark();
    const uint8_t bytes[] = {0, 1, 2};
    EXPECT_FALSE(
        renderInterface->drawElements(PPrimitiveType::kTriangles, 3, PRenderInterface::kIndexUByte, bytes));
    EXPECT_FALSE(renderInterface->drawRangeElements(PPrimitiveType::kTriangles, 0, 2, 3,
                                                    PRenderInterface::kIndexUByte, bytes));
    EXPECT_FALSE(renderInterface->drawElements(PPrimitiveType::kTriangles, 3, PRenderInterface::kIndexUShort,
                                               nullptr));
    EXPECT_FALSE(
        renderInterface->drawElements(PPrimitiveType::kLineLoop, 3, PRenderInterface::kIndexUShort, shorts));
    EXPECT_FALSE(
        renderInterface->drawElements(PPrimitiveType::kPoints, 3, PRenderInterface::kIndexUShort, shorts));
    // Counted over the whole test, so exactly one call logs this: the point list. The refused line
    // loop does not.
    EXPECT_EQ(messages.Count(
                  "PCoreD3DRenderInterface::drawRangeElementsInternal: Direct3D does not support indexed "
                  "point lists\n"),
              1u);
    // The mark was taken before the first refusal, so this one check covers all five calls.
    EXPECT_EQ(Log().CountSince(mark, "DrawIndexedPrimitive"), 0u);
}

// The three sizes use different units: 48 bytes of vertices, 6 indices of 16 bits and 4 indices of
// 32 bits. Each kind is created twice, once for each set, which gives two vertex buffers and four
// index buffers of 6 x 2 = 12 or 4 x 4 = 16 bytes.
TEST_F(CoreD3DDraws, DynamicBuffersAreMappedInTwoSetsAndFoundByTheirPointers)
{
    Prepare(12);
    size_t mark = Log().Mark();
    ASSERT_EQ(renderInterface->allocateDynamicBuffers(48, 6, 4), P_OK);
    const auto vertexCreates = Log().CallsSince(mark, "CreateVertexBuffer");
    ASSERT_EQ(vertexCreates.size(), 2u);
    EXPECT_EQ(vertexCreates[0]->args, (Args{48, 0x208, 0, static_cast<uint64_t>(D3D9Pool::Default)}));
    const auto indexCreates = Log().CallsSince(mark, "CreateIndexBuffer");
    ASSERT_EQ(indexCreates.size(), 4u);
    // Only the first and the last index buffer are checked, so the test holds whether the four are
    // created set by set or width by width.
    EXPECT_EQ(indexCreates[0]->args, (Args{12, 0x208, static_cast<uint64_t>(D3D9Format::Index16),
                                           static_cast<uint64_t>(D3D9Pool::Default)}));
    EXPECT_EQ(indexCreates[3]->args, (Args{16, 0x208, static_cast<uint64_t>(D3D9Format::Index32),
                                           static_cast<uint64_t>(D3D9Pool::Default)}));

    // The first subscript is the set; the second is the kind: 0 for vertices, 1 for 16-bit
    // indices, 2 for 32-bit indices.
    void* sets[2][3] = {};
    for (uint32_t set = 0; set < 2; ++set) {
        mark = Log().Mark();
        // The addresses are kept after the unmapping on purpose, because the look-ups below find a
        // buffer by the address it was last mapped at.
        renderInterface->mapDynamicBuffers(set, &sets[set][0], reinterpret_cast<uint16_t**>(&sets[set][1]),
                                           reinterpret_cast<uint32_t**>(&sets[set][2]));
        // Argument 3 of Lock holds the flags.
        for (const D3D9Call* lock : Log().CallsSince(mark, "Lock"))
            EXPECT_EQ(lock->args[3], D3D9Lock::Discard);
        EXPECT_EQ(renderInterface->unmapDynamicBuffers(set), P_OK);
        for (void* pointer : sets[set])
            EXPECT_NE(pointer, nullptr);
    }
    // Two sets exist, numbered 0 and 1, so 2 is the first number out of range.
    EXPECT_EQ(renderInterface->unmapDynamicBuffers(2), P_OUT_OF_RANGE);
    // Starts as a non-null address, so the null checked afterwards must have been written by the
    // call. Mapping reports a bad set by clearing the pointer, and it accepts null for outputs the
    // caller does not want.
    void* none = &none;
    renderInterface->mapDynamicBuffers(2, &none, nullptr, nullptr);
    EXPECT_EQ(none, nullptr);

    // Look-ups by pointer: inside a mapped buffer, not one byte past it. The
    // blocks may lie end to end, so the byte past a buffer can be the first
    // byte of another one: found there, it is that other buffer's, at 0.
    struct Lookup {
        const char* label;
        const void* pointer;
        // Chooses the look-up to call: the one for vertex buffers, or the one for index buffers.
        bool vertex;
        bool found;
        uint32_t where;        // byte offset, or first index
        const void* pastEndOf; // one past a buffer: that buffer's start
    } const lookups[] = {
        {"vertex start, set 1", sets[1][0], true, true, 0, nullptr},
        {"vertex inside", static_cast<uint8_t*>(sets[0][0]) + 20, true, true, 20, nullptr},
        {"vertex one past", static_cast<uint8_t*>(sets[0][0]) + 48, true, false, 0, sets[0][0]},
        {"short indices", static_cast<uint16_t*>(sets[1][1]) + 2, false, true, 2, nullptr},
        {"short one past", static_cast<uint16_t*>(sets[0][1]) + 6, false, false, 0, sets[0][1]},
        {"long indices", static_cast<uint32_t*>(sets[0][2]) + 3, false, true, 3, nullptr},
        {"long one past", static_cast<uint32_t*>(sets[1][2]) + 4, false, false, 0, sets[1][2]},
        {"elsewhere", &mark, false, false, 0, nullptr},
    };
    // The one-past rows sit at the sizes allocated above: byte 48 of the vertices, index 6 of the
    // 16-bit buffer and index 4 of the 32-bit one.
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.label);
        if (l.vertex) {
            // The vertex look-up takes the pointer by reference and replaces it with the byte
            // offset inside the buffer found, so it gets a copy. For the row 20 bytes into set 0
            // the copy holds 20 afterwards, not an address.
            const void* pointer = l.pointer;
            D3D9VertexBuffer* buffer = nullptr;
            const bool found = renderInterface->findDynamicVertexBuffer(pointer, buffer);
            if (found && l.pastEndOf) {
                // A hit one past the end is accepted only if it belongs to a neighbour: the start
                // of the first buffer is looked up too, the two buffers must differ, and the
                // offset must be 0.
                const void* start = l.pastEndOf;
                D3D9VertexBuffer* past = nullptr;
                ASSERT_TRUE(renderInterface->findDynamicVertexBuffer(start, past));
                EXPECT_NE(buffer, past);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), 0u);
                // Skips the ordinary check, which expects this row not to be found.
                continue;
            }
            EXPECT_EQ(found, l.found);
            if (l.found) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), l.where);
                EXPECT_NE(buffer, nullptr);
            }
        } else {
            D3D9IndexBuffer* buffer = nullptr;
            // None of the rows expects 99, so a look-up that reports success without setting the
            // first index is caught.
            uint32_t first = 99;
            // Here the position comes back through a separate argument and counts indices, not
            // bytes: 4 bytes into a 16-bit buffer is index 2.
            const bool found = renderInterface->findDynamicIndexBuffer(l.pointer, buffer, first);
            if (found && l.pastEndOf) {
                D3D9IndexBuffer* past = nullptr;
                uint32_t pastFirst = 99;
                ASSERT_TRUE(renderInterface->findDynamicIndexBuffer(l.pastEndOf, past, pastFirst));
                EXPECT_NE(buffer, past);
                EXPECT_EQ(first, 0u);
                continue;
            }
            EXPECT_EQ(found, l.found);
            if (l.found) {
                EXPECT_EQ(first, l.where);
                // The description ties the buffer found to those allocated above, which were
                // created with this same usage.
                D3D9BufferDesc desc;
                buffer->GetDesc(desc);
                EXPECT_EQ(desc.usage, 0x208u);
            }
        }
    }

    // Indices written into set 1 are drawn in place, from their first index.
    uint16_t* indices16 = static_cast<uint16_t*>(sets[1][1]);
    const uint16_t written[] = {0, 1, 2, 3};
    mark = Log().Mark();
    // Mapping again may give another address, so indices16 is refreshed before anything is written
    // or looked up through it. The null outputs leave the other two buffers of the set alone.
    renderInterface->mapDynamicBuffers(1, nullptr, &indices16, nullptr);
    // Four indices from position 2 fill positions 2 to 5, exactly up to the end of the six
    // allocated.
    std::memcpy(indices16 + 2, written, sizeof written);
    renderInterface->unmapDynamicBuffers(1);
    EXPECT_TRUE(renderInterface->drawRangeElements(PPrimitiveType::kTriangleStrip, 0, 3, 4,
                                                   PRenderInterface::kIndexUShort, indices16 + 2));
    // No index buffer was created, so the draw found the pointer inside the mapped range and used
    // that buffer directly.
    EXPECT_EQ(Log().CountSince(mark, "CreateIndexBuffer"), 0u);
    const D3D9Call* draw = Log().FindLast("DrawIndexedPrimitive");
    // First index 2 is where the strip was written; its four indices give two triangles over the
    // four vertices 0 to 3.
    EXPECT_EQ(draw->args, (Args{Type(D3D9PrimitiveType::TriangleStrip), 0, 0, 4, 2, 2}));
    uint16_t drawn[4] = {};
    // The data is read as bytes: two 16-bit indices in front make an offset of 4.
    std::memcpy(drawn, draw->draw->indices->GetData() + 4, sizeof drawn);
    EXPECT_EQ(std::memcmp(drawn, written, sizeof drawn), 0);

    // Allocating again keeps buffers large enough and replaces smaller ones.
    mark = Log().Mark();
    EXPECT_EQ(renderInterface->allocateDynamicBuffers(96, 6, 0), P_OK);
    // Both vertex buffers grow from 48 to 96 bytes and are made anew. The six 16-bit indices still
    // fit, and a size of 0 asks for no 32-bit buffer, so no index buffer is created.
    EXPECT_EQ(Log().CountSince(mark, "CreateVertexBuffer"), 2u);
    EXPECT_EQ(Log().CountSince(mark, "CreateIndexBuffer"), 0u);
    EXPECT_EQ(renderInterface->getDynamicBufferSize(PCoreD3DRenderInterface::kDynamicVertices), 96u);
    // A new allocation forgets the mapped pointers.
    const void* stale = sets[0][0];
    D3D9VertexBuffer* buffer = nullptr;
    EXPECT_FALSE(renderInterface->findDynamicVertexBuffer(stale, buffer));

    // All zero releases them; a failed creation answers 9.
    EXPECT_EQ(renderInterface->allocateDynamicBuffers(0, 0, 0), P_OK);
    EXPECT_EQ(renderInterface->getDynamicBufferSize(PCoreD3DRenderInterface::kDynamicIndices16), 0u);
    device->FailNext(D3D9Fault::Create);
    EXPECT_EQ(renderInterface->allocateDynamicBuffers(0, 0, 8), P_SYSTEM_ERROR);
}

// Goes through the places a draw can take its indices from: a buffer bound to the source, a mapped
// dynamic buffer that the source points into, and a buffer written only through the lock. In this
// test type 12 goes with 16-bit indices, 16 with 8-bit ones and 4 with 32-bit ones.
TEST_F(CoreD3DDraws, IndexSourcesDrawFromTheirOwnBufferOrFromADynamicOne)
{
    Prepare(12);
    // A strip with one restart marker draws its nine converted indices.
    PRenderIndexSource* strip =
        MakeIndices("Strip", 12, {0, 1, 2, 0xFFFF, 3, 4, 5}, PPrimitiveType::kTriangleStrip);
    ASSERT_NE(strip, nullptr);
    // The marker equals the highest 16-bit value. Were it counted as an index, the range would
    // reach up to vertex 65535 rather than end at vertex 5.
    strip->setPrimitiveRestart(true, 0xFFFF);
    EXPECT_TRUE(renderInterface->drawIndexSource(strip));
    const D3D9Call* draw = Log().FindLast("DrawIndexedPrimitive");
    // The range comes from the indices, restart markers skipped.
    EXPECT_EQ(draw->args, (Args{Type(D3D9PrimitiveType::TriangleStrip), 0, 0, 6, 0, 7}));
    // The source keeps its binding under the render interface that made it; the device must have
    // drawn from the buffer in that binding.
    auto* record = static_cast<PCoreD3DRenderInterface::PCoreD3DIndexBufferBinding*>(
        strip->getBoundData(renderInterface.get()));
    EXPECT_EQ(draw->draw->indices, record->buffer);

    // 8-bit sources draw from their widened buffer; a set range is kept.
    PRenderIndexSource* bytes = MakeIndices("Bytes", 16, {7, 8, 9});
    ASSERT_NE(bytes, nullptr);
    // The indices span only 7 to 9. The wider range set here reaches the draw as lowest index 6
    // and 10 - 6 + 1 = 5 vertices, which shows it is not worked out again.
    bytes->setIndexRange(6, 10);
    EXPECT_TRUE(renderInterface->drawIndexSource(bytes));
    EXPECT_EQ(Log().FindLast("DrawIndexedPrimitive")->args,
              (Args{Type(D3D9PrimitiveType::TriangleList), 0, 6, 5, 0, 1}));

    // Indices in a mapped dynamic buffer are drawn from it.
    ASSERT_EQ(renderInterface->allocateDynamicBuffers(0, 0, 8), P_OK);
    uint32_t* indices32 = nullptr;
    renderInterface->mapDynamicBuffers(0, nullptr, nullptr, &indices32);
    ASSERT_NE(indices32, nullptr);
    const uint32_t values[] = {2, 3, 4};
    // Three indices from position 5 fill the last places of the eight allocated, and position 5
    // comes back as the first index of the draw.
    std::memcpy(indices32 + 5, values, sizeof values);
    renderInterface->unmapDynamicBuffers(0);
    PDynamicIndexSource* dynamic = Make<PDynamicIndexSource>("Dynamic");
    ASSERT_NE(dynamic, nullptr);
    // The source is given the address inside the dynamic buffer, and that address is what lets the
    // draw recognise the buffer and create none of its own.
    dynamic->setIndexData(3, getDataTypeInfo(4), indices32 + 5);
    dynamic->setPrimitive(PPrimitiveType::kTriangles);
    size_t mark = Log().Mark();
    EXPECT_TRUE(renderInterface->drawIndexSource(dynamic));
    EXPECT_EQ(Log().CountSince(mark, "CreateIndexBuffer"), 0u);
    EXPECT_EQ(Log().FindLast("DrawIndexedPrimitive")->args,
              (Args{Type(D3D9PrimitiveType::TriangleList), 0, 2, 3, 5, 1}));

    // Written through the lock without local indices: the range is that of
    // the stream bound last.
    PRenderIndexSource* locked = Make<PRenderIndexSource>("Locked");
    ASSERT_NE(locked, nullptr);
    // Has to come before the allocation, so that the source gets no indices in its own memory and
    // the lock is the way to write them.
    locked->setLocalData(false);
    ASSERT_EQ(locked->allocateIndices(getDataTypeInfo(12), 6, PPrimitiveType::kTriangles), P_OK);
    auto* mapped = static_cast<uint16_t*>(renderInterface->lockIndexSource(locked));
    ASSERT_NE(mapped, nullptr);
    const uint16_t six[] = {0, 1, 2, 9, 10, 11};
    std::memcpy(mapped, six, sizeof six);
    // The lock is given back before the draw, since a Direct3D buffer must not be drawn from while
    // it is locked.
    renderInterface->unlockIndexSource(locked);
    EXPECT_TRUE(renderInterface->drawIndexSource(locked));
    // Twelve is the number of vertices Prepare put on stream 0; the six indices make two
    // triangles.
    EXPECT_EQ(Log().FindLast("DrawIndexedPrimitive")->args,
              (Args{Type(D3D9PrimitiveType::TriangleList), 0, 0, 12, 0, 2}));

    // A primitive the device lacks, a source without buffer.
    locked->setPrimitive(PPrimitiveType::kLineLoop);
    EXPECT_FALSE(renderInterface->drawIndexSource(locked));
    EXPECT_FALSE(renderInterface->drawIndexSource(Make<PDynamicIndexSource>("Empty")));
    EXPECT_FALSE(renderInterface->drawIndexSource(nullptr));
    // The source still points into a dynamic buffer of the render interface; the pointer is
    // cleared before that buffer goes.
    dynamic->setIndexData(0, getDataTypeInfo(4), nullptr);
    // The dynamic buffers are left allocated: the interface lets go of them
    // when it goes (the leak checker watches).
}

// Two limits apply: a count of at most 65535, and an end, first + count, of at most 65536. So 1 +
// 65535 is drawn and 2 + 65535 is not; likewise 65533 + 3 just fits and 65534 + 3 does not. In 32
// bits 0xFFFFFFFF + 2 would wrap to 1 and look small, so that row guards the way the end is worked
// out.
TEST_F(CoreD3DDraws, InstancedArraysReadTheInstancingIndicesWithinTheirEnd)
{
    Prepare(65536, true);
    struct Case {
        uint32_t first;
        uint32_t count;
        bool drawn;
    } const cases[] = {
        {0, 65535, true}, {0, 65536, false}, {1, 65535, true},        {2, 65535, false},
        {65533, 3, true}, {65534, 3, false}, {0xFFFFFFFFu, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        const size_t mark = Log().Mark();
        EXPECT_EQ(renderInterface->drawArraysInstanced(PPrimitiveType::kTriangleStrip, c.first, c.count, 4),
                  c.drawn);
        const auto draws = Log().CallsSince(mark, "DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        // The base vertex stays 0 and the first vertex is used as the position in the index
        // buffer, where entry n names vertex n. For 65533 + 3 the draw starts at index 65533,
        // covers three vertices and makes one triangle.
        EXPECT_EQ(draws[0]->args,
                  (Args{Type(D3D9PrimitiveType::TriangleStrip), 0, c.first, c.count, c.first, c.count - 2}));
        EXPECT_EQ(draws[0]->draw->indices, renderInterface->getInstancingIndexBuffer());
    }
    // The row with 65536 indices logs this; the rows refused for their end alone do not.
    EXPECT_EQ(
        messages.Count("PCoreD3DRenderInterface::drawArraysInstanced: Index count 65536 exceeds supported "
                       "index count of 65535\n"),
        1u);

    // Per-vertex streams repeat for every instance, per-instance streams
    // step once an instance; both go back to 1 after the draw.
    const size_t mark = Log().Mark();
    EXPECT_TRUE(renderInterface->drawArraysInstanced(PPrimitiveType::kTriangles, 0, 3, 5));
    std::vector<Args> frequencies;
    for (const D3D9Call* call : Log().CallsSince(mark, "SetStreamSourceFreq"))
        frequencies.push_back(call->args);
    // The order of the calls is checked as well: stream 1 before stream 0, both before the draw
    // and when they are set back. The low digits carry the numbers, five instances for stream 0
    // and a step of one for stream 1.
    EXPECT_EQ(frequencies, (std::vector<Args>{{1, 0x80000001u}, {0, 0x40000005u}, {1, 1}, {0, 1}}));
    const D3D9Call* draw = Log().FindLast("DrawIndexedPrimitive");
    // The recorded draw keeps the stream settings as they were at that moment, so it shows that
    // they were in force during the draw and not only set at some time.
    EXPECT_EQ(draw->draw->streams[0].frequency, 0x40000005u);
    EXPECT_EQ(draw->draw->streams[1].frequency, 0x80000001u);

    // Index sources draw instanced the same way.
    PRenderIndexSource* source = MakeIndices("Indices", 12, {0, 1, 2});
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(renderInterface->drawIndexSourceInstanced(source, 3));
    EXPECT_EQ(Log().FindLast("DrawIndexedPrimitive")->draw->streams[0].frequency, 0x40000003u);
    // Starts at 0, so reading 1 proves that the device filled it in and that the instanced draw
    // put the setting back.
    uint32_t setting = 0;
    device->GetStreamSourceFreq(0, setting);
    EXPECT_EQ(setting, 1u);
}

// The fault is armed before the render interface is built, because the instancing index buffer is
// created while the interface starts. Initialising goes on without it, and a later instanced draw
// is refused with a message.
TEST_F(CoreD3DDraws, InstancingWithoutItsIndexBufferIsRefused)
{
    Open();
    device->FailNext(D3D9Fault::Create);
    renderInterface = std::make_unique<PCoreD3DRenderInterface>();
    renderInterface->initialize(&record);
    ASSERT_EQ(renderInterface->getInstancingIndexBuffer(), nullptr);
    // Nothing is bound and no scene is open here, so the message counted below is what ties the
    // refusal to the absent buffer.
    EXPECT_FALSE(renderInterface->drawArraysInstanced(PPrimitiveType::kTriangles, 0, 3, 2));
    EXPECT_EQ(
        messages.Count("PCoreD3DRenderInterface::drawArraysInstanced: No index buffer has been allocated for "
                       "non-indexed instance rendering\n"),
        1u);
}

// An index buffer that could not be filled holds no indices: instancing
// refuses to draw rather than read zeros from it.
class CoreD3DInstancingLock : public CoreD3DDraws {};

// Here the creation works and the lock that should fill the buffer fails. The interface then drops
// the buffer, so drawing meets the same null as after a failed creation.
TEST_F(CoreD3DInstancingLock, AnInstancingIndexBufferThatCannotBeLockedIsNotKept)
{
    Open();
    device->FailNext(D3D9Fault::Lock);
    renderInterface = std::make_unique<PCoreD3DRenderInterface>();
    renderInterface->initialize(&record);
    EXPECT_EQ(renderInterface->getInstancingIndexBuffer(), nullptr);
    const size_t mark = Log().Mark();
    EXPECT_FALSE(renderInterface->drawArraysInstanced(PPrimitiveType::kTriangles, 0, 3, 2));
    EXPECT_EQ(Log().CountSince(mark, "DrawIndexedPrimitive"), 0u);
}

// The function is static and needs no device. The small counts matter most: a strip of 1 or a fan
// of 2 vertices must give 0, where a plain unsigned count - 2 would wrap to a huge number for the
// strip.
TEST(CoreD3DPrimitiveCounts, EachDevicePrimitiveCountsItsOwnWay)
{
    using Zaviz::PCoreD3DRenderInterface;
    struct Case {
        D3D9PrimitiveType type;
        uint32_t count;
        uint32_t primitives;
    } const cases[] = {
        {D3D9PrimitiveType::PointList, 5, 5},    {D3D9PrimitiveType::LineList, 5, 2},
        {D3D9PrimitiveType::LineStrip, 5, 4},    {D3D9PrimitiveType::LineStrip, 0, 0},
        {D3D9PrimitiveType::TriangleList, 8, 2}, {D3D9PrimitiveType::TriangleStrip, 5, 3},
        {D3D9PrimitiveType::TriangleFan, 2, 0},  {D3D9PrimitiveType::TriangleStrip, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PCoreD3DRenderInterface::getElementCountForPrimitive(c.type, c.count), c.primitives)
            << static_cast<int>(c.type) << " " << c.count;
    }
    // Created after the table has run, so it sees only the message of the call below.
    D3DMessageLog messages;
    // A type outside the Direct3D set gets its count back unchanged, 7 for 7, along with a
    // message.
    EXPECT_EQ(PCoreD3DRenderInterface::getElementCountForPrimitive(static_cast<D3D9PrimitiveType>(9), 7), 7u);
    EXPECT_EQ(messages.Count("getElementCountForPrimitive: Unknown index type (9 0x00000009) used\n"), 1u);
}

} // namespace
