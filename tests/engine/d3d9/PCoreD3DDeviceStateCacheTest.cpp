// The render-state cache behind the immediate setters: only changed states
// reach the device, codes without a device value are refused with nothing
// sent, culling follows the requested mode, the culling switch, rendering
// into a texture and the flip switch, and the vendor switches ride on the
// adaptive tessellation states only where the adapter has them.
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/render/data/PTexelFormat.h"
#include "tests/engine/d3d9/D3DTextureFixture.h"

#include <bit>
#include <functional>
#include <utility>

namespace {

using Zaviz::PCoreD3DDeviceStateCache;
using Zaviz::PResult;
using RS = D3D9RenderState;
using StateList = std::vector<std::pair<RS, uint32_t>>;

// Device numbers for culling. The engine codes below use other numbers for the same words: CW is 2
// for both, but CCW is 3 here and 1 there.
constexpr uint32_t kNone = 1, kCW = 2, kCCW = 3;
// Engine codes.
constexpr uint32_t kZero = 0, kOne = 1, kSrcAlpha = 6, kOneMinusSrcAlpha = 7, kConstantColour = 10;
// A request is not just renumbered. With no texture target and no flip, an engine request for CW
// ends up as the device's CCW, as the culling test's table shows.
constexpr uint32_t kEngineNone = 0, kEngineCCW = 1, kEngineCW = 2;
constexpr uint32_t kGreater = 4, kLessEqual = 2, kAlways = 7;
// Stencil operations need a table and not an offset: the tests expect 2 to become 3, 5 to become
// 7, and 7 to become 6.
constexpr uint32_t kKeep = 0, kReplace = 2, kIncrWrap = 5, kInvert = 7;

// Start() is left to each test instead of a SetUp, because the vendor switch test has to change
// what the adapter supports before the interface starts.
class CoreD3DStateCache : public D3DTextureWindow {
protected:
    PCoreD3DDeviceStateCache& Cache() { return PCoreD3DDeviceStateCache::instance(); }

    // The render states sent since the mark, in order.
    StateList SentSince(size_t mark)
    {
        StateList sent;
        // The log stores its arguments as 64-bit values; they are narrowed here so that the lists
        // compare with plain state and value pairs.
        for (const D3D9Call* call : Log().CallsSince(mark, "SetRenderState"))
            sent.emplace_back(static_cast<RS>(call->args[0]), static_cast<uint32_t>(call->args[1]));
        return sent;
    }

    // Runs the action and returns only the render states sent while it ran. A setter's own result
    // is not returned, so tests that need it assign it to a captured variable inside the action.
    StateList Sent(const std::function<void()>& action)
    {
        const size_t mark = Log().Mark();
        action();
        return SentSince(mark);
    }
};

TEST_F(CoreD3DStateCache, AnImmediateSetterSendsOnlyWhatChangedAndRefusesFactorsTheDeviceLacks)
{
    Start();
    // Separate alpha blending on first, so that the same-pair call turns it off.
    ASSERT_EQ(renderInterface->setSeparateBlendState(true, kOne, kZero, kZero, kOne), Zaviz::P_OK);
    PResult result = Zaviz::P_OK;
    // The blend switch is missing from the expected list because the call above has already turned
    // it on. The factors 6 and 7 become the device's 5 and 6.
    EXPECT_EQ(Sent([&] { result = renderInterface->setBlendState(true, kSrcAlpha, kOneMinusSrcAlpha); }),
              (StateList{{RS::SeparateAlphaBlendEnable, 0}, {RS::SrcBlend, 5}, {RS::DestBlend, 6}}));
    EXPECT_EQ(result, Zaviz::P_OK);
    EXPECT_TRUE(Sent([&] { renderInterface->setBlendState(true, kSrcAlpha, kOneMinusSrcAlpha); }).empty());

    // A constant factor has no device form: 5, nothing sent, nothing kept.
    const Zaviz::PCoreD3DPassState before = Cache().getDefaultState();
    // The codes include the largest 32-bit value, so a range check that lets large numbers wrap
    // round would be caught as well.
    for (uint32_t factor : {kConstantColour, 11u, 12u, 13u, 15u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(factor);
        EXPECT_TRUE(Sent([&] { result = renderInterface->setBlendState(true, factor, kZero); }).empty());
        EXPECT_EQ(result, Zaviz::P_INVALID_ARGUMENT);
        EXPECT_TRUE(Sent([&] {
                        // The bad factor is the last of four and the other three are valid.
                        // Nothing may be sent, so all four must be checked before the first one
                        // goes out.
                        result = renderInterface->setSeparateBlendState(true, kOne, kOne, kOne, factor);
                    }).empty());
        EXPECT_EQ(result, Zaviz::P_INVALID_ARGUMENT);
    }
    // A refused call must not reach the default block either, or passes would later return to a
    // state that was never accepted.
    EXPECT_EQ(Cache().getDefaultState().sourceBlend, before.sourceBlend);
    EXPECT_TRUE(Cache().getDefaultState().blendEnable);

    // Other codes past their tables are refused the same way.
    const struct {
        // Each entry has one code past its table and is otherwise usable. For example, the
        // comparison functions end at 7 (kAlways), so 8 is refused, and a cull code of 3 is one
        // past kEngineCW.
        const char* label;
        std::function<PResult()> call;
    } refused[] = {
        {"alpha test function", [&] { return renderInterface->setAlphaTest(true, 8, 0.5f); }},
        {"blend operation", [&] { return renderInterface->setBlendEquation(0, 5); }},
        {"depth function", [&] { return renderInterface->setDepthTest(true, 8); }},
        {"cull code", [&] { return renderInterface->setCullFace(3); }},
        {"fill code", [&] { return renderInterface->setPolygonMode(3); }},
        {"stencil operation", [&] { return renderInterface->setStencil(true, kAlways, 1, 2, 8, 0, 0, 3); }},
        {"back stencil function",
         [&] { return renderInterface->setTwoSidedStencil(true, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        // result is overwritten by every call, so a value left from the entry before cannot be
        // mistaken for this one's.
        EXPECT_TRUE(Sent([&] { result = c.call(); }).empty());
        EXPECT_EQ(result, Zaviz::P_INVALID_ARGUMENT);
    }
}

TEST_F(CoreD3DStateCache, EachSetterSendsItsStatesInTranslation)
{
    Start();
    // The entries run in order on one interface, and each builds on the states the earlier ones
    // left; moving one changes what its neighbours expect. The second alpha test entry, for
    // instance, expects only AlphaRef, since the switch and function were sent by the entry
    // before. Fractions are cut, not rounded: 0.5 * 255 = 127.5 gives 127, or 7F in the blend
    // colour. A reference outside 0 to 1 is clamped.
    const struct {
        const char* label;
        std::function<PResult()> call;
        // In sending order. States whose value the device already has must be left out, as the
        // comparison is exact.
        StateList expected;
    } cases[] = {
        {"blend colour (0.5, 1, 0, 1) as ARGB",
         [&] { return renderInterface->setBlendColor(0.5f, 1.0f, 0.0f, 1.0f); },
         {{RS::BlendFactor, 0xFF7FFF00u}}},
        {"alpha test GREATER 0.5",
         [&] { return renderInterface->setAlphaTest(true, kGreater, 0.5f); },
         {{RS::AlphaTestEnable, 1}, {RS::AlphaRef, 127}, {RS::AlphaFunc, 5}}},
        {"alpha reference above 1 is 255",
         [&] { return renderInterface->setAlphaTest(true, kGreater, 2.0f); },
         {{RS::AlphaRef, 255}}},
        {"alpha reference below 0 is 0",
         [&] { return renderInterface->setAlphaTest(true, kGreater, -1.0f); },
         {{RS::AlphaRef, 0}}},
        {"alpha test off sends only the switch",
         [&] { return renderInterface->setAlphaTest(false, kAlways, 0.25f); },
         {{RS::AlphaTestEnable, 0}}},
        {"blend equations",
         [&] { return renderInterface->setBlendEquation(2, 4); },
         {{RS::BlendOp, 3}, {RS::BlendOpAlpha, 5}}},
        {"depth test off",
         [&] { return renderInterface->setDepthTest(false, kLessEqual); },
         {{RS::ZEnable, 0}}},
        {"depth test GEQUAL",
         [&] { return renderInterface->setDepthTest(true, 6); },
         {{RS::ZEnable, 1}, {RS::ZFunc, 7}}},
        {"depth writes off", [&] { return renderInterface->setDepthMask(false); }, {{RS::ZWriteEnable, 0}}},
        {"fill LINE", [&] { return renderInterface->setPolygonMode(1); }, {{RS::FillMode, 2}}},
        {"polygon offset",
         [&] { return renderInterface->setPolygonOffset(true, 2.0f, -1.0f); },
         {{RS::SlopeScaleDepthBias, std::bit_cast<uint32_t>(2.0f)},
          {RS::DepthBias, std::bit_cast<uint32_t>(-1.0f)}}},
        {"polygon offset off zeroes both",
         [&] { return renderInterface->setPolygonOffset(false, 3.0f, 4.0f); },
         {{RS::SlopeScaleDepthBias, 0}, {RS::DepthBias, 0}}},
        {"colour mask red and alpha",
         [&] { return renderInterface->setColorMask(true, false, false, true); },
         {{RS::ColorWriteEnable, 9}}},
        {"point size",
         [&] { return renderInterface->setPointSize(4.0f); },
         {{RS::PointSize, std::bit_cast<uint32_t>(4.0f)}}},
        {"point size again", [&] { return renderInterface->setPointSize(4.0f); }, {}},
        {"point sprites",
         [&] { return renderInterface->setPointSprite(true); },
         {{RS::PointSpriteEnable, 1}}},
        {"one-sided stencil",
         [&] {
             // Function 4 becomes 5. The operations 2, 5 and 7 for stencil fail, depth fail and
             // pass become 3, 7 and 6. The two masks differ, 0xF0 for reading and 0x0F for
             // writing, so a swap would show.
             return renderInterface->setStencil(true, kGreater, 3, 0xF0, kReplace, kIncrWrap, kInvert, 0x0F);
         },
         {{RS::StencilEnable, 1},
          {RS::StencilRef, 3},
          {RS::StencilMask, 0xF0},
          {RS::StencilWriteMask, 0x0F},
          {RS::StencilFail, 3},
          {RS::StencilZFail, 7},
          {RS::StencilPass, 6},
          {RS::StencilFunc, 5}}},
        {"two-sided stencil turns culling off first",
         [&] {
             // Asks for culling first, so that there is something to turn off. This sends kCCW,
             // and the two-sided call then sends kNone before its own states.
             renderInterface->setCullFace(kEngineCW);
             // The front values repeat those of the one-sided entry, so none of them is sent
             // again. Of the back face only the operations that differ from what the device holds
             // appear: 7 as 6 for fail and 2 as 3 for pass.
             return renderInterface->setTwoSidedStencil(true, kGreater, 3, 0xF0, kReplace, kIncrWrap, kInvert,
                                                        0x0F, kAlways, 9, 9, kInvert, kKeep, kReplace, 9);
         },
         {{RS::CullMode, kCCW},
          {RS::CullMode, kNone},
          {RS::TwoSidedStencilMode, 1},
          {RS::CcwStencilFail, 6},
          {RS::CcwStencilPass, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts as a failure code, so P_OK can only come from the call itself.
        PResult result = Zaviz::P_UNSUPPORTED;
        EXPECT_EQ(Sent([&] { result = c.call(); }), c.expected);
        EXPECT_EQ(result, Zaviz::P_OK);
    }
    // The immediate values became the defaults passes return to.
    const Zaviz::PCoreD3DPassState& defaults = Cache().getDefaultState();
    EXPECT_EQ(defaults.blendFactor, 0xFF7FFF00u);
    EXPECT_FALSE(defaults.alphaTestEnable);
    // From the entry that turned the alpha test off. Its reference of 0.25 was not sent, but the
    // default block still took it.
    EXPECT_EQ(defaults.alphaReference, 0.25f);
    EXPECT_EQ(defaults.depthFunction, 7u);
    EXPECT_EQ(defaults.fillMode, 2u);
    EXPECT_FALSE(defaults.depthBiasEnable);
    EXPECT_EQ(defaults.colourWriteMask, 9u);
    EXPECT_EQ(defaults.pointSize, 4.0f);
    EXPECT_EQ(defaults.stencilMode, Zaviz::PCoreD3DPassState::kStencilTwoSided);
    // The two-sided stencil call replaced the earlier request for CW culling in the defaults too,
    // not just on the device.
    EXPECT_EQ(defaults.cullMode, kNone);
    // kAlways is 7 in engine codes and 8 for the device.
    EXPECT_EQ(defaults.backStencil[0], 8u);
}

TEST_F(CoreD3DStateCache, CullingFollowsTheRequestTheSwitchRenderingToTextureAndTheFlip)
{
    Start();
    // Initialisation asked for no culling.
    EXPECT_EQ(Cache().getSentCullMode(), kNone);
    const struct {
        // The expected value follows from the other four. CW gives the device's CCW; rendering to
        // a texture swaps the direction, the flip swaps it again, and both together cancel out.
        // With no culling requested or the switch off, the result is kNone whatever the other two
        // say.
        uint32_t request;
        bool enabled;
        bool renderToTexture;
        bool flip;
        uint32_t expected;
    } cases[] = {
        {kEngineCW, true, false, false, kCCW},  {kEngineCW, true, true, false, kCW},
        {kEngineCW, true, true, true, kCCW},    {kEngineCW, true, false, true, kCW},
        {kEngineCCW, true, false, false, kCW},  {kEngineCCW, true, true, false, kCCW},
        {kEngineNone, true, true, true, kNone}, {kEngineCW, false, false, false, kNone},
        {kEngineCCW, false, true, true, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request << " enabled " << c.enabled << " to texture "
                                        << c.renderToTexture << " flip " << c.flip);
        // The three switches are set before setCullFace, because that call works out the mode from
        // their current values.
        renderInterface->setCullingEnabled(c.enabled);
        renderInterface->setFlipCulling(c.flip);
        Cache().setRenderToTexture(c.renderToTexture);
        ASSERT_EQ(renderInterface->setCullFace(c.request), Zaviz::P_OK);
        uint32_t sent = 0;
        // Looks for the last value ever sent and not for a call made by this row. Neighbouring
        // rows may resolve to the same mode, as the fourth and fifth both do to kCW, and the
        // second of them then sends nothing.
        ASSERT_TRUE(Log().GetLastRenderState(RS::CullMode, sent));
        EXPECT_EQ(sent, c.expected);
        EXPECT_EQ(Cache().getSentCullMode(), c.expected);
        // The same request again sends nothing.
        EXPECT_TRUE(Sent([&] { renderInterface->setCullFace(c.request); }).empty());
    }
    // The switches are only stored; binding a texture target applies culling.
    Cache().setRenderToTexture(false);
    renderInterface->setCullingEnabled(true);
    renderInterface->setFlipCulling(false);
    // Together with the switches just reset, this leaves the device at kCCW, the starting point
    // for the target changes below.
    renderInterface->setCullFace(kEngineCW);
    EXPECT_TRUE(Sent([&] { renderInterface->setFlipCulling(true); }).empty());
    // Put back before the texture is bound; otherwise the flip would cancel the swap and no change
    // of culling would be sent.
    renderInterface->setFlipCulling(false);
    Zaviz::PTexture* target = MakeTarget(4, 2, Zaviz::PTexelFormat::kU8x4);
    ASSERT_NE(target, nullptr);
    StateList sent = Sent([&] { renderInterface->setColorTarget(0, target, 0, 0, 0); });
    EXPECT_TRUE(renderInterface->isRenderingToTexture());
    // No setCullFace call is made here: binding the target alone turns the kept CW request from
    // kCCW into kCW. The exact list also shows that no other render state is sent.
    EXPECT_EQ(sent, (StateList{{RS::CullMode, kCW}}));
    // A null target goes back to the window, and the culling direction swaps back with it.
    sent = Sent([&] { renderInterface->setColorTarget(0, nullptr, 0, 0, 0); });
    EXPECT_FALSE(renderInterface->isRenderingToTexture());
    EXPECT_EQ(sent, (StateList{{RS::CullMode, kCCW}}));
}

TEST_F(CoreD3DStateCache, VendorSwitchesRideOnTheTessellationStatesWhereTheAdapterHasThem)
{
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        if (!available) {
            // The second round needs a fresh device. The interface goes first, then the device and
            // the surfaces in the record, and the record is emptied before Start() runs again.
            renderInterface.reset();
            device->Release();
            device = nullptr;
            record.colourSurface->Release();
            record.depthSurface->Release();
            record = FWD3DWindowRecord();
            // Clears what was found out about the adapter in the first round; the format changes
            // below would otherwise not be noticed.
            Zaviz::PCoreD3DCapabilities::resetProbes();
            // Support for the vendor switches is announced through these two formats, so taking
            // them away has to happen before Start().
            direct3D->RemoveFormatSupport(D3D9Format::ATOC, D3D9ResourceType::Surface);
            direct3D->RemoveFormatSupport(D3D9Format::NVDB, D3D9ResourceType::Surface);
        }
        D3DMessageLog log;
        Start();
        PResult bounds = Zaviz::P_OK;
        const StateList sent = Sent([&] {
            // The second argument has no effect on what is sent: 99 and then 0 produce a single
            // AdaptiveTessY between them. Both calls return P_OK even where the adapter lacks the
            // switch.
            EXPECT_EQ(renderInterface->setAlphaToCoverage(true, 99), Zaviz::P_OK);
            EXPECT_EQ(renderInterface->setAlphaToCoverage(true, 0), Zaviz::P_OK);
            // Depth bounds do report missing support, unlike alpha to coverage. The result is kept
            // and checked below, where the expected value depends on the round.
            bounds = renderInterface->setDepthBounds(true, 0.25f, 0.75f);
            renderInterface->setDepthBounds(true, 0.25f, 0.75f);
            renderInterface->setAlphaToCoverage(false, 0);
        });
        if (available) {
            EXPECT_EQ(bounds, Zaviz::P_OK);
            // The repeated depth bounds call adds nothing to the list. The two limits travel as
            // the bit patterns of their floats, and turning alpha to coverage off writes 0 to the
            // state that turned it on.
            EXPECT_EQ(sent, (StateList{{RS::AdaptiveTessY, 0x434F5441u},
                                       {RS::AdaptiveTessX, 0x4244564Eu},
                                       {RS::AdaptiveTessZ, std::bit_cast<uint32_t>(0.25f)},
                                       {RS::AdaptiveTessW, std::bit_cast<uint32_t>(0.75f)},
                                       {RS::AdaptiveTessY, 0}}));
        } else {
            EXPECT_EQ(bounds, Zaviz::P_UNSUPPORTED);
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST_F(CoreD3DStateCache, ANewDeviceStartsTheCacheAgainAndAgreesWithIt)
{
    Start();
    // Leaves the cache and the old device away from their starting values, so a cache that
    // survived the change of device would be noticed.
    renderInterface->setDepthMask(false);
    renderInterface->setScissor(0, 0, 2, 2);
    // The interface is dropped before the device and its surfaces, and the emptied record makes
    // Start() begin with a new device.
    renderInterface.reset();
    device->Release();
    record.colourSurface->Release();
    record.depthSurface->Release();
    record = FWD3DWindowRecord();
    Start();
    // The new device has depth writes on: asking for them sends nothing,
    // asking for them off reaches this device.
    EXPECT_TRUE(Sent([&] { renderInterface->setDepthMask(true); }).empty());
    // A cache that still remembered "off" from the old device would send nothing here, and the new
    // device would go on writing depth.
    EXPECT_EQ(Sent([&] { renderInterface->setDepthMask(false); }), (StateList{{RS::ZWriteEnable, 0}}));
    // The same rectangle as before the change. The scissor switch is sent again, so the cache no
    // longer takes it to be on.
    EXPECT_EQ(Sent([&] { renderInterface->setScissor(0, 0, 2, 2); }).front(),
              (std::pair<RS, uint32_t>{RS::ScissorTestEnable, 1}));
    // A device made without an automatic depth surface starts with the depth
    // test off; the cache's starting view (on) was sent to it.
    uint32_t value = 0;
    ASSERT_EQ(device->GetRenderState(RS::ZEnable, value), D3D9Result::Ok);
    EXPECT_EQ(value, 1u);
    // Direct3D 9's own default for the blend factor is 0xFFFFFFFF, so reading 0 shows that this
    // state, too, was sent from the cache's starting view.
    ASSERT_EQ(device->GetRenderState(RS::BlendFactor, value), D3D9Result::Ok);
    EXPECT_EQ(value, 0u);
}

} // namespace
