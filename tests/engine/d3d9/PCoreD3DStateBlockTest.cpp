// Pass render-state blocks: filled from a shader group pass in device
// values, sent group by group through the state cache, and returned to the
// default block at a pass change for exactly the groups the previous pass
// set and the next one does not.
#include "engine/d3d9/PCoreD3DStateBlock.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "tests/engine/d3d9/D3DTextureFixture.h"

#include <bit>
#include <functional>
#include <utility>

namespace {

using Zaviz::PCoreD3DDeviceStateCache;
using Zaviz::PCoreD3DStateBlock;
using Zaviz::PShaderGroupPass;
using RS = D3D9RenderState;
using StateList = std::vector<std::pair<RS, uint32_t>>;
using Pass = PShaderGroupPass;

// Tests compare whole ordered lists of render-state calls, so an extra, missing or reordered call
// fails them as surely as a wrong value. The first test only fills blocks and never calls Start();
// the others call it before they send anything.
class CoreD3DStateBlocks : public D3DTextureWindow {
protected:
    PCoreD3DDeviceStateCache& Cache() { return PCoreD3DDeviceStateCache::instance(); }

    // Takes a mark in the call log, runs the action, and returns the state and value of each
    // SetRenderState call logged since, in call order. An empty list therefore means the action
    // sent no render state at all.
    StateList Sent(const std::function<void()>& action)
    {
        // The mark must be taken before the action runs, otherwise setup calls made earlier in the
        // test would be counted as sent by it.
        const size_t mark = Log().Mark();
        action();
        StateList sent;
        for (const D3D9Call* call : Log().CallsSince(mark, "SetRenderState"))
            sent.emplace_back(static_cast<RS>(call->args[0]), static_cast<uint32_t>(call->args[1]));
        return sent;
    }

    // Fills a newly constructed block, so groups the pass leaves alone keep the block's initial
    // values and nothing carries over from another pass.
    static PCoreD3DStateBlock Block(const Pass& pass)
    {
        PCoreD3DStateBlock block;
        block.fillFromPass(pass);
        return block;
    }
};

// Checks the translation alone: engine constants go into a pass and Direct3D 9 enum values are
// expected in the block. Nearly every group gets a value unlike its neighbours', so that swapped
// fields show up.
TEST_F(CoreD3DStateBlocks, APassFillsTheBlockInDeviceValues)
{
    Pass pass;
    pass.setSeparateBlend(true, Pass::SRC_ALPHA, Pass::ONE_MINUS_SRC_ALPHA, Pass::ONE, Pass::DST_COLOR);
    pass.setBlendColor(1.0f, 0.0f, 0.5f, 0.25f);
    pass.setBlendEquation(Pass::REVERSE_SUBTRACT, Pass::MAX);
    pass.setAlphaTest(true, Pass::GEQUAL, 0.5f);
    pass.setDepthTest(true, Pass::NOTEQUAL);
    pass.setDepthMask(false);
    pass.setCullFace(Pass::CCW);
    pass.setPolygonFill(Pass::LINE);
    pass.setPolygonOffset(true, 1.5f, 2.0f);
    pass.setColorMask(true, false, true, false);
    Zaviz::PStencilFace front;
    front.func = Pass::LESS;
    front.ref = 7;
    front.mask = 0x3F;
    front.stencilMask = 0x0F;
    front.failOp = Pass::DECR_NO_WRAP;
    front.zFailOp = Pass::INCR_WRAP;
    front.zPassOp = Pass::DECR_WRAP;
    Zaviz::PStencilFace back;
    back.func = Pass::EQUAL;
    back.ref = 99;
    back.failOp = Pass::STENCIL_ZERO;
    pass.setTwoSidedStencil(true, front, back);
    pass.setPointSize(3.0f);
    pass.setPointTexCoordMask(1);
    pass.setNormalize(true);

    const PCoreD3DStateBlock block = Block(pass);
    const Zaviz::PCoreD3DPassState& s = block.state;
    // The block's dirty mask is the pass's own record of what was specified. The cache later uses
    // it to choose which groups to send and which to revert.
    EXPECT_EQ(block.dirtyMask, pass.specified);
    EXPECT_TRUE(s.blendEnable);
    // In D3DBLEND terms: source alpha 5, inverse source alpha 6, one 2 and destination colour 9.
    // The colour pair comes first, then the alpha pair.
    EXPECT_EQ((std::vector<uint32_t>{s.sourceBlend, s.destinationBlend, s.sourceAlphaBlend,
                                     s.destinationAlphaBlend}),
              (std::vector<uint32_t>{5, 6, 2, 9}));
    // Packed as alpha, red, green, blue, with each channel scaled by 255 and truncated: alpha 0.25
    // gives 63.75 and so 0x3F, and blue 0.5 gives 127.5 and so 0x7F. Rounding would give 0x40 and
    // 0x80 instead.
    EXPECT_EQ(s.blendFactor, 0x3FFF007Fu);
    EXPECT_EQ(s.blendOperation, 3u);
    EXPECT_EQ(s.alphaBlendOperation, 5u);
    EXPECT_TRUE(s.alphaTestEnable);
    EXPECT_EQ(s.alphaFunction, 7u);
    // The reference stays a float in the block; it becomes a 0 to 255 integer only when it is
    // sent.
    EXPECT_EQ(s.alphaReference, 0.5f);
    EXPECT_EQ(s.depthFunction, 6u);
    EXPECT_FALSE(s.depthWriteEnable);
    // Engine "CCW" is Direct3D's clockwise.
    EXPECT_EQ(s.cullMode, 2u);
    EXPECT_EQ(s.fillMode, 2u);
    EXPECT_TRUE(s.depthBiasEnable);
    EXPECT_EQ(s.slopeScaledDepthBias, 1.5f);
    EXPECT_EQ(s.depthBias, 2.0f);
    // Red is bit 1, green 2, blue 4 and alpha 8, so red plus blue makes 5.
    EXPECT_EQ(s.colourWriteMask, 5u);
    EXPECT_EQ(s.stencilMode, 2u);
    EXPECT_TRUE(s.stencilEnable);
    EXPECT_TRUE(s.twoSidedStencil);
    // Direct3D 9 has a single stencil reference for both faces. The front face's 7 is kept and the
    // back face's 99 is dropped.
    EXPECT_EQ(s.stencilReference, 7u);
    EXPECT_EQ(s.stencilReadMask, 0x3Fu);
    EXPECT_EQ(s.stencilWriteMask, 0x0Fu);
    // Each face is stored as function, fail, depth fail and pass. Here that is less 2, saturating
    // decrement 5, wrapping increment 7 and wrapping decrement 8.
    EXPECT_EQ((std::vector<uint32_t>(std::begin(s.frontStencil), std::end(s.frontStencil))),
              (std::vector<uint32_t>{2, 5, 7, 8}));
    EXPECT_EQ((std::vector<uint32_t>(std::begin(s.backStencil), std::end(s.backStencil))),
              (std::vector<uint32_t>{3, 2, 1, 1}));
    EXPECT_EQ(s.pointSize, 3.0f);
    EXPECT_EQ(s.pointSprites, 1u);
    EXPECT_TRUE(s.normalizeNormals);

    // A factor or code the device has no value for leaves the default.
    Pass odd;
    odd.setBlend(true, Pass::CONSTANT_COLOR, 40);
    odd.setCullFace(-1);
    odd.stencilMode = 9;
    const PCoreD3DStateBlock oddBlock = Block(odd);
    // The defaults are a source factor of one (2), a destination factor of zero (1) and no culling
    // (1).
    EXPECT_EQ(oddBlock.state.sourceBlend, 2u);
    EXPECT_EQ(oddBlock.state.destinationBlend, 1u);
    EXPECT_EQ(oddBlock.state.cullMode, 1u);
    EXPECT_EQ(oddBlock.state.stencilMode, 0u);
    EXPECT_FALSE(oddBlock.state.stencilEnable);
}

TEST_F(CoreD3DStateBlocks, APassSendsItsGroupsInOrderAndOnlyWhatChanged)
{
    Start();
    Pass pass;
    pass.setBlend(true, Pass::SRC_ALPHA, Pass::ONE_MINUS_SRC_ALPHA);
    pass.setBlendColor(0, 0, 0, 1);
    pass.setAlphaTest(true, Pass::GREATER, 0.5f);
    pass.setDepthTest(true, Pass::LESS);
    pass.setCullFace(Pass::CW);
    pass.setStencil(true, Zaviz::PStencilFace());
    pass.setPolygonOffset(false, 4.0f, 4.0f);
    pass.setColorMask(false, false, false, true);
    pass.setNormalize(true);
    pass.setPointTexCoordMask(3);
    pass.setPolygonFill(Pass::POINT);
    const PCoreD3DStateBlock block = Block(pass);
    // Only values that differ from what the cache holds appear. The alpha reference 0.5 is sent as
    // 127, the alpha-only colour mask as 8, and the texture coordinate mask 3 as a plain 1. The
    // disabled polygon offset sends nothing, although the pass carries 4.0 for both of its values.
    EXPECT_EQ(Sent([&] { Cache().applyPassState(block.state, block.dirtyMask); }),
              (StateList{{RS::AlphaBlendEnable, 1},
                         {RS::SrcBlend, 5},
                         {RS::DestBlend, 6},
                         {RS::BlendFactor, 0xFF000000u},
                         {RS::AlphaTestEnable, 1},
                         {RS::AlphaRef, 127},
                         {RS::AlphaFunc, 5},
                         {RS::ZFunc, 2},
                         {RS::CullMode, 3},
                         {RS::StencilEnable, 1},
                         {RS::StencilRef, 0xFFFFFFFFu},
                         {RS::ColorWriteEnable, 8},
                         {RS::NormalizeNormals, 1},
                         {RS::PointSpriteEnable, 1},
                         {RS::FillMode, 1}}));
    // The same block again, and a second pass with an identical block, send nothing.
    EXPECT_TRUE(Sent([&] { Cache().applyPassState(block.state, block.dirtyMask); }).empty());
    // With equal previous and next masks there is no group to revert, and every value the next
    // pass applies already matches the cache.
    EXPECT_TRUE(
        Sent([&] { Cache().changePass(block.dirtyMask, Block(pass).state, block.dirtyMask); }).empty());

    // Stencil mode 0 sends only the two switches; a point size of 0 leaves
    // the point size alone even with its bit set.
    Pass other;
    other.setStencil(false, Zaviz::PStencilFace());
    other.stencilMode = Pass::STENCIL_NONE;
    other.setPointSize(0.0f);
    other.setPolygonOffset(true, 1.0f, 2.0f);
    const PCoreD3DStateBlock otherBlock = Block(other);
    // The two-sided switch was already off, so of the two stencil switches only StencilEnable
    // shows. Float states travel as their bit pattern, hence the bit_cast.
    EXPECT_EQ(Sent([&] { Cache().applyPassState(otherBlock.state, otherBlock.dirtyMask); }),
              (StateList{{RS::StencilEnable, 0},
                         {RS::SlopeScaleDepthBias, std::bit_cast<uint32_t>(1.0f)},
                         {RS::DepthBias, std::bit_cast<uint32_t>(2.0f)}}));
}

TEST_F(CoreD3DStateBlocks, APassChangeRevertsExactlyWhatThePreviousPassSet)
{
    Start();
    // The immediate setters decide what the passes return to.
    renderInterface->setBlendState(true, Pass::ONE, Pass::ONE);
    renderInterface->setDepthTest(true, Pass::ALWAYS);
    Pass a;
    a.setBlend(true, Pass::SRC_ALPHA, Pass::ONE_MINUS_SRC_ALPHA);
    Pass b;
    b.setDepthTest(true, Pass::GREATER);
    const PCoreD3DStateBlock blockA = Block(a);
    const PCoreD3DStateBlock blockB = Block(b);
    // Each pass must own exactly one group, and a different one, or the lists below would not
    // separate reverting from applying.
    ASSERT_EQ(blockA.dirtyMask, PCoreD3DDeviceStateCache::kBlend);
    ASSERT_EQ(blockB.dirtyMask, PCoreD3DDeviceStateCache::kDepthTest);

    // A previous mask of 0 means nothing to revert. Blending was already enabled by the immediate
    // setter, so only the two factors change.
    EXPECT_EQ(Sent([&] { Cache().changePass(0, blockA.state, blockA.dirtyMask); }),
              (StateList{{RS::SrcBlend, 5}, {RS::DestBlend, 6}}));
    // Blending goes back to the default block's, then B's depth function.
    EXPECT_EQ(Sent([&] { Cache().changePass(blockA.dirtyMask, blockB.state, blockB.dirtyMask); }),
              (StateList{{RS::SrcBlend, 2}, {RS::DestBlend, 2}, {RS::ZFunc, 5}}));
    // The end of the context reverts depth.
    EXPECT_EQ(Sent([&] { Cache().applyDefaultState(blockB.dirtyMask); }), (StateList{{RS::ZFunc, 8}}));

    // A default depth bias the device already had from a pass is still kept
    // as the default, and comes back when a later pass is left.
    Pass bias;
    bias.setPolygonOffset(true, 2.0f, 3.0f);
    const PCoreD3DStateBlock biasBlock = Block(bias);
    Cache().applyPassState(biasBlock.state, biasBlock.dirtyMask);
    // Nothing is sent because the device already holds 2.0 and 3.0, yet the call must still record
    // them as defaults.
    EXPECT_TRUE(Sent([&] { renderInterface->setPolygonOffset(true, 2.0f, 3.0f); }).empty());
    Pass flat;
    flat.setPolygonOffset(false, 0.0f, 0.0f);
    const PCoreD3DStateBlock flatBlock = Block(flat);
    // Both passes set the offset group, so this change applies the flat values without restoring
    // the default first. That moves the device away from 2.0 and 3.0, which makes the return below
    // visible.
    Cache().changePass(biasBlock.dirtyMask, flatBlock.state, flatBlock.dirtyMask);
    EXPECT_EQ(Sent([&] { Cache().applyDefaultState(flatBlock.dirtyMask); }),
              (StateList{{RS::SlopeScaleDepthBias, std::bit_cast<uint32_t>(2.0f)},
                         {RS::DepthBias, std::bit_cast<uint32_t>(3.0f)}}));
}

TEST_F(CoreD3DStateBlocks, ForcingSendsEveryStateAndEndsAtTheDefaultBlock)
{
    Start();
    renderInterface->setDepthMask(false);
    renderInterface->setColorMask(true, true, true, false);
    // Forcing bypasses the comparison with cached values, which would otherwise drop nearly all of
    // these calls.
    const StateList sent = Sent([&] { Cache().forceAllStates(); });
    auto count = [&](RS state) {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const auto& entry) { return entry.first == state; });
    };
    // States the device already had are sent too.
    for (RS state :
         {RS::AlphaBlendEnable, RS::BlendFactor, RS::BlendOp, RS::BlendOpAlpha, RS::AlphaTestEnable,
          RS::ZEnable, RS::ZFunc, RS::ZWriteEnable, RS::CullMode, RS::TwoSidedStencilMode, RS::StencilEnable,
          RS::SlopeScaleDepthBias, RS::DepthBias, RS::ColorWriteEnable, RS::NormalizeNormals, RS::PointSize,
          RS::PointSpriteEnable, RS::FillMode}) {
        SCOPED_TRACE(static_cast<uint32_t>(state));
        // Exactly one call is required, so a state sent by two groups, or sent once as a reset and
        // again as a default, would fail.
        EXPECT_EQ(count(state), 1);
    }
    // The last logged values must be the defaults chosen through the immediate setters: depth
    // writes off, and red, green and blue without alpha, 1 + 2 + 4 = 7.
    uint32_t value = 0;
    ASSERT_TRUE(Log().GetLastRenderState(RS::ZWriteEnable, value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(Log().GetLastRenderState(RS::ColorWriteEnable, value));
    EXPECT_EQ(value, 7u);
    // Afterwards the cache holds again and sends nothing for the defaults.
    EXPECT_TRUE(Sent([&] { Cache().applyDefaultState(PCoreD3DDeviceStateCache::kAllStates); }).empty());
}

} // namespace
