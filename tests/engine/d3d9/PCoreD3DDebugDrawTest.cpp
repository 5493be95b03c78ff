// Debug draws through the Direct3D back end (pixels, the states they put
// back, the line cap), profiler markers, and the back end's registrations
// made by the explicit start call.
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/attributes/PUtility.h"
#include "engine/core/math/Vector4.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/d3d9/PUtilityCg.h"
#include "engine/d3d9/PUtilityCoreD3D.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeHandler.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Perf.h"
#include "tests/engine/d3d9/D3DBufferFixture.h"

using namespace Zaviz;

namespace {

// Every test in this fixture runs inside one open scene. SetUp clears the target to black and
// begins the scene, and TearDown ends it. A test can therefore draw at once, and any pixel that is
// not black came from its own draws.
class CoreD3DDebugDraws : public D3DBufferTest {
protected:
    void SetUp() override
    {
        // The order matters: the base fixture sets up first, then Start() has to run before
        // renderInterface can be used.
        D3DBufferTest::SetUp();
        Start();
        // The viewport covers the whole target, so clip-space corners at -1 and 1 land on its
        // edges and the quad below reaches every pixel.
        renderInterface->setViewport(0, 0, kWidth, kHeight);
        // Set before beginScene, because the clear that call makes uses this colour.
        renderInterface->setClearColor(0, 0, 0, 1);
        // A fatal failure here makes GoogleTest skip the test body, so no test draws outside a
        // scene. TearDown still runs.
        ASSERT_TRUE(
            renderInterface->beginScene(PRenderInterface::kClearColour | PRenderInterface::kClearDepth));
    }
    void TearDown() override
    {
        // The scene is closed while the interface still exists, before the base fixture takes down
        // what it set up.
        renderInterface->endScene();
        D3DBufferTest::TearDown();
    }

    // Pixel (x, y) from the top-left: red, green, blue.
    std::vector<uint8_t> PixelAt(uint32_t x, uint32_t y)
    {
        // Three bytes per pixel for the whole target. The framebuffer is read in full even when
        // one pixel is wanted.
        std::vector<uint8_t> rows(kWidth * kHeight * 3);
        // EXPECT is used here because ASSERT needs a function that returns void. After a failed
        // read the pixel comes from the zeroed buffer and so reads as black.
        EXPECT_EQ(renderInterface->readFramebuffer(rows.data()), P_OK);
        // The rows come back bottom first, so y is turned over: y = 0 picks row kHeight - 1, the
        // last in the buffer, and y = kHeight - 1 picks row 0. The pixel index is then scaled by 3
        // to a byte offset.
        const uint8_t* p = &rows[((kHeight - 1 - y) * kWidth + x) * 3];
        return {p[0], p[1], p[2]};
    }

    // Two triangles over the whole target, in clip space.
    static constexpr uint32_t kQuadCount = 6;
    // Both triangles share the diagonal from (-1, -1) to (1, 1). With w = 1 the positions are
    // already final, so the tests pass no matrix. The array is not const, but no test changes it.
    Vector4 quad[kQuadCount] = {{-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1},
                                {-1, -1, 0.5f, 1}, {1, 1, 0.5f, 1},  {-1, 1, 0.5f, 1}};
};

TEST_F(CoreD3DDebugDraws, TranslucentDrawsBlendAndPutTheBlendAndDepthWritesBack)
{
    // The cache keeps two views that these tests read: getSent() is what the device was last
    // given, and getDefaultState() is what passes return to.
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    // These are preconditions rather than results. Only changes reach the device, so the {1, 0}
    // sequence expected below needs blending to be off, and the last check needs depth writes to
    // be on.
    ASSERT_FALSE(cache.getSent().blendEnable);
    ASSERT_TRUE(cache.getSent().depthWriteEnable);
    // A mark is a position in the device call log. Counting from it leaves out the calls made by
    // SetUp.
    const size_t mark = Log().Mark();
    // The alpha of 0.5 is what makes this draw translucent. With null indices the six vertices are
    // used in order, so the draw is a DrawPrimitive and not an indexed one.
    EXPECT_EQ(renderInterface->debugDraw(PRenderInterface::kPrimitiveTriangles, quad,
                                         Vector4::constructXYZW(1, 1, 1, 0.5f), nullptr, kQuadCount, nullptr),
              P_OK);
    EXPECT_EQ(Log().CountSince(mark, "DrawPrimitive"), 1u);
    // Blending went on for the draw and off again after it.
    std::vector<uint64_t> blendValues;
    // A SetRenderState record holds the state in args[0] and the value in args[1]. Filtering on
    // the blend switch lets the draw send other states without breaking the test.
    for (const D3D9Call* call : Log().CallsSince(mark, "SetRenderState"))
        if (call->args.size() == 2 && call->args[0] == uint64_t(D3D9RenderState::AlphaBlendEnable))
            blendValues.push_back(call->args[1]);
    // Comparing the whole list checks the order and also that the switch was not sent more often
    // than needed: on once, off once.
    EXPECT_EQ(blendValues, (std::vector<uint64_t>{1, 0}));
    EXPECT_FALSE(cache.getSent().blendEnable);
    EXPECT_TRUE(cache.getSent().depthWriteEnable);

    // An opaque colour leaves the states alone; the device draws a vertex
    // without colour white.
    const size_t opaque = Log().Mark();
    EXPECT_EQ(renderInterface->debugDraw(PRenderInterface::kPrimitiveTriangles, quad,
                                         Vector4::constructXYZW(1, 1, 1, 1), nullptr, kQuadCount, nullptr),
              P_OK);
    // Full white shows that the second draw really covered the target, as half-transparent white
    // over black would have left a darker pixel.
    EXPECT_EQ(PixelAt(2, 2), (std::vector<uint8_t>{255, 255, 255}));
    for (const D3D9Call* call : Log().CallsSince(opaque, "SetRenderState"))
        EXPECT_NE(call->args[0], uint64_t(D3D9RenderState::AlphaBlendEnable));
}

// The immediate setters a debug draw uses also write the default state
// block, which passes return to for the states they do not set: each draw
// puts that block back as well as the states it sent.
class CoreD3DDebugDrawDefaults : public CoreD3DDebugDraws {
protected:
    // Copies the compared fields into one vector, so a snapshot stays fixed while the block
    // changes and a single == covers them all. A state that is not listed here is not checked by
    // the test below.
    static std::vector<uint32_t> DefaultsOf(const PCoreD3DPassState& block)
    {
        return {block.blendEnable,      block.sourceBlend,     block.destinationBlend, block.sourceAlphaBlend,
                block.depthWriteEnable, block.depthTestEnable, block.depthFunction,    block.cullMode};
    }
};

TEST_F(CoreD3DDebugDrawDefaults, EachDebugDrawLeavesTheDefaultStateBlockAsItWas)
{
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    // Taken once, before any draw, and not refreshed between cases. A state left changed by one
    // draw therefore also fails the cases after it.
    const std::vector<uint32_t> before = DefaultsOf(cache.getDefaultState());
    Vector4 colours[kQuadCount];
    for (Vector4& colour : colours)
        colour = Vector4::constructXYZW(0, 0, 1, 1);
    // Two floats per vertex, all zero. The texture coordinates do not matter here because the draw
    // is given no texture.
    float uv[kQuadCount * 2] = {};
    struct Case {
        const char* what;
        // The draws are stored as callables so that each runs inside the loop, with its comparison
        // straight after it. Calling them while the table is built would leave one comparison for
        // all three.
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"translucent draw",
         [&] {
             renderInterface->debugDraw(PRenderInterface::kPrimitiveTriangles, quad,
                                        Vector4::constructXYZW(1, 1, 1, 0.5f), nullptr, kQuadCount, nullptr);
         }},
        {"textured coloured draw",
         [&] {
             renderInterface->debugDrawColoredTextured(PRenderInterface::kPrimitiveTriangles, quad, colours,
                                                       uv, nullptr, nullptr, kQuadCount);
         }},
        {"texture draw", [&] { renderInterface->debugDrawTexture(nullptr, 0.0f, 0.0f, 0.5f, 0.5f); }},
    };
    for (const Case& c : cases) {
        // The draw's result is not looked at; this test is only about the default block left
        // behind.
        c.draw();
        EXPECT_EQ(DefaultsOf(cache.getDefaultState()), before) << c.what;
    }
}

// The one-colour debug draw hands its colour to the vertex program as a
// constant; the device draws every vertex in it.
class CoreD3DDebugDrawConstantColour : public CoreD3DDebugDraws {};

TEST_F(CoreD3DDebugDrawConstantColour, AnOpaqueDrawIsInItsColour)
{
    // Two draws in different colours follow each other. The second check fails if the constant
    // from the first draw is still in use, since the pixel would stay green.
    EXPECT_EQ(renderInterface->debugDraw(PRenderInterface::kPrimitiveTriangles, quad,
                                         Vector4::constructXYZW(0, 1, 0, 1), nullptr, kQuadCount, nullptr),
              P_OK);
    EXPECT_EQ(PixelAt(2, 2), (std::vector<uint8_t>{0, 255, 0}));
    // Covers the same pixels at the same depth as the green draw, so it also relies on the depth
    // test letting an equal depth through.
    EXPECT_EQ(renderInterface->debugDraw(PRenderInterface::kPrimitiveTriangles, quad,
                                         Vector4::constructXYZW(1, 0, 0, 1), nullptr, kQuadCount, nullptr),
              P_OK);
    EXPECT_EQ(PixelAt(2, 2), (std::vector<uint8_t>{255, 0, 0}));
}

TEST_F(CoreD3DDebugDraws, ColouredAndTexturedDrawsUseTheirVertexColours)
{
    Vector4 colours[kQuadCount];
    for (Vector4& colour : colours)
        colour = Vector4::constructXYZW(0, 1, 0, 1);
    // The indices name the vertices in their own order, so the picture equals an unindexed draw
    // while the indexed path is exercised. No vertex count is passed, so the number of indices, 6,
    // stands for it.
    const uint32_t indices[kQuadCount] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(renderInterface->debugDrawColored(PRenderInterface::kPrimitiveTriangles, quad, colours, indices,
                                                kQuadCount, nullptr),
              P_OK);
    EXPECT_EQ(PixelAt(1, 1), (std::vector<uint8_t>{0, 255, 0}));

    float uv[kQuadCount * 2] = {};
    // Blue replaces the green already on the target, so the last check can only pass if the second
    // draw reached the pixel with the new colours.
    for (Vector4& colour : colours)
        colour = Vector4::constructXYZW(0, 0, 1, 1);
    EXPECT_EQ(renderInterface->debugDrawColoredTextured(PRenderInterface::kPrimitiveTriangles, quad, colours,
                                                        uv, nullptr, nullptr, kQuadCount),
              P_OK);
    EXPECT_EQ(PixelAt(1, 1), (std::vector<uint8_t>{0, 0, 255}));
}

// An index list may name fewer vertices than the arrays hold: the indices
// are checked against the arrays' vertex count, not against their own
// number. Here two of the eight vertices' quads, the right half, are drawn.
TEST_F(CoreD3DDebugDraws, AnIndexListDrawsPartOfTheVerticesTheArraysHold)
{
    // Vertices 0 to 3 are the corners of the left half and 4 to 7 those of the right half. The
    // edge at x = 0 appears in both sets, so either half can be drawn alone.
    const Vector4 halves[8] = {{-1, -1, 0.5f, 1}, {0, -1, 0.5f, 1}, {0, 1, 0.5f, 1}, {-1, 1, 0.5f, 1},
                               {0, -1, 0.5f, 1},  {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}, {0, 1, 0.5f, 1}};
    Vector4 colours[8];
    for (Vector4& colour : colours)
        colour = Vector4::constructXYZW(1, 0, 0, 1);
    // Two floats for each of the eight vertices.
    const float uv[16] = {};
    const Vector4 red = Vector4::constructXYZW(1, 0, 0, 1);
    // Two triangles over the right half. Index 7 is the highest one valid for eight vertices.
    const uint32_t rightHalf[6] = {4, 5, 6, 4, 6, 7};
    // Differs from rightHalf in the last entry alone: 8 equals the vertex count, the first value
    // out of range.
    const uint32_t pastTheArrays[6] = {4, 5, 6, 4, 6, 8};
    using Draw = std::function<PResult(const uint32_t* indices, uint32_t vertexCount)>;
    const struct {
        const char* what;
        // Each entry hides the different argument lists behind the same two parameters, so the
        // loop can put all three draw calls through the same checks.
        Draw draw;
    } draws[] = {
        {"one colour",
         [&](const uint32_t* indices, uint32_t vertexCount) {
             return renderInterface->debugDraw(PRenderInterface::kPrimitiveTriangles, halves, red, indices, 6,
                                               nullptr, vertexCount);
         }},
        {"coloured",
         [&](const uint32_t* indices, uint32_t vertexCount) {
             return renderInterface->debugDrawColored(PRenderInterface::kPrimitiveTriangles, halves, colours,
                                                      indices, 6, nullptr, vertexCount);
         }},
        {"coloured and textured",
         [&](const uint32_t* indices, uint32_t vertexCount) {
             return renderInterface->debugDrawColoredTextured(PRenderInterface::kPrimitiveTriangles, halves,
                                                              colours, uv, nullptr, indices, 6, vertexCount);
         }},
    };
    const std::vector<uint8_t> black = {0, 0, 0};
    const std::vector<uint8_t> drawn = {255, 0, 0};
    for (const auto& d : draws) {
        // Wipes what the previous entry drew. Without it the red from the entry before could
        // satisfy the check even if this draw did nothing.
        renderInterface->clear(PRenderInterface::kClearColour);
        EXPECT_EQ(d.draw(rightHalf, 8), P_OK) << d.what;
        // The pixel in the left half has to stay black: it shows that the first quad was skipped
        // and not drawn along with the second.
        EXPECT_EQ(PixelAt(1, 1), black) << d.what;
        EXPECT_EQ(PixelAt(kWidth - 2, kHeight - 2), drawn) << d.what;

        // Without the vertex count the arrays hold as many vertices as
        // there are indices, and index 7 is past them; an index at the
        // vertex count is past them too.
        renderInterface->clear(PRenderInterface::kClearColour);
        // Marked after the good draw, so its DrawIndexedPrimitive is not counted against the
        // refused ones.
        const size_t mark = Log().Mark();
        // A count of 0 falls back to the number of indices, 6, which allows indices 0 to 5. The
        // list reaches 7 and is refused, although the array in fact holds that vertex.
        EXPECT_EQ(d.draw(rightHalf, 0), P_INVALID_ARGUMENT) << d.what;
        EXPECT_EQ(d.draw(pastTheArrays, 8), P_INVALID_ARGUMENT) << d.what;
        EXPECT_EQ(Log().CountSince(mark, "DrawIndexedPrimitive"), 0u) << d.what;
        // The target was cleared just above, so black here confirms through the pixels what the
        // call log says.
        EXPECT_EQ(PixelAt(kWidth - 2, kHeight - 2), black) << d.what;
    }
}

TEST_F(CoreD3DDebugDraws, ColouredQuadsLikeTheProfilerBarsAreDrawnAsTrianglePairs)
{
    // Two bars: the left half red, the right half green; a stray vertex
    // past the last whole quad is left out.
    const Vector4 positions[9] = {{-1, -1, 0.5f, 1}, {0, -1, 0.5f, 1}, {0, 1, 0.5f, 1},
                                  {-1, 1, 0.5f, 1},  {0, -1, 0.5f, 1}, {1, -1, 0.5f, 1},
                                  {1, 1, 0.5f, 1},   {0, 1, 0.5f, 1},  {5, 5, 0.5f, 1}};
    Vector4 colours[9];
    // Vertices 0 to 3 are red and the rest green, so each bar has one flat colour. The stray ninth
    // vertex gets a colour too, since the array must match the positions.
    for (int i = 0; i < 9; ++i)
        colours[i] = i < 4 ? Vector4::constructXYZW(1, 0, 0, 1) : Vector4::constructXYZW(0, 1, 0, 1);
    const size_t mark = Log().Mark();
    // Nine vertices make 9 / 4 = 2 whole quads with one left over. No indices are passed, yet the
    // draw arrives as an indexed one, because each quad is turned into two triangles.
    EXPECT_EQ(
        renderInterface->debugDrawColored(PPrimitiveType::kQuads, positions, colours, nullptr, 9, nullptr),
        P_OK);
    const std::vector<const D3D9Call*> draws = Log().CallsSince(mark, "DrawIndexedPrimitive");
    // Fatal, because draws[0] is read on the next lines.
    ASSERT_EQ(draws.size(), 1u);
    // 2 quads times 2 triangles. A count of 2 here would mean that the quads had been passed on
    // without being split.
    EXPECT_EQ(draws[0]->draw->primitiveCount, 4u);
    EXPECT_EQ(PixelAt(1, 1), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(PixelAt(kWidth - 2, 2), (std::vector<uint8_t>{0, 255, 0}));
}

TEST_F(CoreD3DDebugDraws, FailuresAreReportedAndDrawNothing)
{
    const Vector4 white = Vector4::constructXYZW(1, 1, 1, 1);
    // Three indices and no vertex count allow 0 to 2, so 9 is out of range. It is also past the
    // six vertices of quad.
    const uint32_t outside[3] = {0, 1, 9};
    struct Case {
        const char* what;
        PResult result;
        PResult expected;
    };
    // The mark has to come before the table, because building the table is what makes the calls.
    const size_t mark = Log().Mark();
    // Unlike the tables of callables above, this one stores results: each call runs here, in
    // order, and the loop only compares.
    const Case cases[] = {
        {"no positions", renderInterface->debugDraw(4, nullptr, white, nullptr, 3, nullptr), P_NULL_POINTER},
        {"no colours", renderInterface->debugDrawColored(4, quad, nullptr, nullptr, 3, nullptr),
         P_NULL_POINTER},
        {"line loop", renderInterface->debugDraw(PPrimitiveType::kLineLoop, quad, white, nullptr, 4, nullptr),
         P_INVALID_ARGUMENT},
        {"index past the vertices", renderInterface->debugDraw(4, quad, white, outside, 3, nullptr),
         P_INVALID_ARGUMENT},
        {"null marker", renderInterface->setMarker(nullptr), P_NULL_POINTER},
        {"null event", renderInterface->beginEvent(nullptr), P_NULL_POINTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(Log().CountSince(mark, "DrawPrimitive"), 0u);
    EXPECT_EQ(Log().CountSince(mark, "DrawIndexedPrimitive"), 0u);
}

TEST_F(CoreD3DDebugDraws, LinesAreCappedAtAThousandPoints)
{
    // The buffer has room for four floats for each of the 1500 points, so the count passed below
    // stays within it. All points coincide, as only the logged count and colour are checked.
    std::vector<float> points(1500 * 4, 0.25f);
    const size_t mark = Log().Mark();
    // Too many points are not an error: the call still returns P_OK and the list is cut.
    EXPECT_EQ(
        renderInterface->debugDrawLines2D(points.data(), 1500, Vector4::constructXYZW(1, 0, 0, 1), 0, 0, 0),
        P_OK);
    const std::vector<const D3D9Call*> draws = Log().CallsSince(mark, "D3DXLine::Draw");
    ASSERT_EQ(draws.size(), 1u);
    // The first logged argument is the number of points: 1000 of the 1500 were handed on, in one
    // call and not in several batches.
    EXPECT_EQ(draws[0]->args[0], 1000u);
    // The colour (1, 0, 0, 1) packed as ARGB: alpha FF, red FF, green and blue 00.
    EXPECT_EQ(draws[0]->args[1], 0xFFFF0000u);
}

TEST_F(CoreD3DDebugDraws, MarkersAndEventsAreWidenedAndRed)
{
    // The log is reached through free functions and not through the fixture, so it is emptied
    // first. The entries checked below are then at known places.
    D3D9ClearPerfLog();
    EXPECT_EQ(renderInterface->setMarker("frame"), P_OK);
    EXPECT_EQ(renderInterface->beginEvent("scene"), P_OK);
    EXPECT_EQ(renderInterface->endEvent(), P_OK);
    // The one open event was closed on the line before, so this call has nothing to end and must
    // say so.
    EXPECT_EQ(renderInterface->endEvent(), P_SYSTEM_ERROR) << "no event open";
    const std::vector<D3D9PerfEvent>& log = D3D9GetPerfLog();
    // A lower bound, because the unmatched endEvent may or may not leave an entry of its own. The
    // three entries read below must exist.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].kind, D3D9PerfEvent::Kind::Marker);
    EXPECT_EQ(log[0].text, u"frame");
    // Red with a zero alpha byte, unlike the line colour above, whose alpha byte is FF.
    EXPECT_EQ(log[0].argb, 0xFF0000u);
    EXPECT_EQ(log[1].kind, D3D9PerfEvent::Kind::Begin);
    EXPECT_EQ(log[1].text, u"scene");
    EXPECT_EQ(log[2].kind, D3D9PerfEvent::Kind::End);
}

TEST_F(CoreD3DDebugDraws, TheStartCallRegistersTheBackEndAndTheCgUtilityStartsFirst)
{
    // The shader class is bound: databases make "D3DSHADER" objects.
    PResult result = P_OK;
    // The object is made from the class descriptor through the database, so this works only if the
    // shader class has been registered with it.
    PObject* shader = database->createObject(PCoreD3DShader::classDescriptor(), "shader", &result);
    ASSERT_NE(shader, nullptr) << result;
    EXPECT_TRUE(shader->isA(PCoreD3DShader::classDescriptor()));
    // The test owns the object it had created and deletes it, before TearDown runs.
    delete shader;

    // Utilities in start order: Cg (64) before CoreD3D (128).
    int cg = -1, core = -1, position = 0;
    for (PUtility* utility = PUtility::getUtilityList(); utility; utility = utility->getNext(), ++position) {
        if (utility == PUtilityCg::instance())
            cg = position;
        if (utility == PUtilityCoreD3D::instance())
            core = position;
    }
    // Both must be found before they are compared. A missing Cg utility would leave -1, which is
    // less than any position, and the order check would pass for the wrong reason.
    ASSERT_GE(cg, 0);
    ASSERT_GE(core, 0);
    EXPECT_LT(cg, core);

    // The utility listed the program handlers: HLSL source compiles through
    // the engine's handler list.
    PShaderProgramCode code;
    // Because this is an array, sizeof counts the terminating zero as part of the code that is
    // passed.
    const char source[] = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    ASSERT_EQ(code.setCode(source, sizeof(source), findShaderCodeType("HLSLSource"), 1, 0), P_OK);
    EXPECT_EQ(compileShaderProgramCode(&code), P_OK);
    EXPECT_EQ(code.getStreamCount(), 1u);

    // The skinning entries are named sources; a second start call changes nothing.
    EXPECT_NE(findShaderParameterSource("ZavizCgSkinningLocalMatrices"), nullptr);
    EXPECT_NE(findShaderParameterSource("ZavizCgSkinningWorldMatrices"), nullptr);
    EXPECT_EQ(PCoreD3DEngine::registerBackEnd(), P_OK);
}

} // namespace
