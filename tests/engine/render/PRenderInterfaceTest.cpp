// The abstract render interface: the list of live interfaces, the defaults
// of the base class, the primitive table and RENDERTARGET in scene files.
#include "engine/render/PRenderInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PTexture.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Implements only what the base leaves open, and notes what the base's
// forwarding operations reach.
class MinimalInterface : public PRenderInterface {
public:
    bool clear(uint32_t) override { return true; }
    void initialize(FWD3DWindowRecord*) override {}
    PResult setViewport(int32_t, int32_t, int32_t, int32_t) override { return P_OK; }
    // Keeps the four floats so a test can see what the vector overloads pass on. This override
    // hides those overloads, hence the using-declaration after it.
    PResult setClearColor(float red, float green, float blue, float alpha) override
    {
        clearColour = {red, green, blue, alpha};
        return P_OK;
    }
    using PRenderInterface::setClearColor;
    PResult setDepthMask(bool) override { return P_OK; }
    PResult setBlendState(bool, uint32_t, uint32_t) override { return P_OK; }
    PResult getFramebufferReadSize(uint32_t&, uint32_t&, uint32_t&) override { return P_OK; }
    PResult readFramebuffer(void*) override { return P_OK; }
    PResult debugDrawColored(uint32_t, const Vector4*, const Vector4*, const uint32_t*, uint32_t,
                             const Matrix4*, uint32_t) override
    {
        return P_OK;
    }
    PResult debugDrawColoredTextured(uint32_t, const Vector4*, const Vector4*, const float*, PTexture*,
                                     const uint32_t*, uint32_t, uint32_t) override
    {
        return P_OK;
    }
    // Flattens the call into fifteen numbers: enable as 0 or 1, then f0 to f6, then b0 to b6. A
    // single vector comparison then covers the order as well as the values.
    PResult setTwoSidedStencil(bool enable, uint32_t f0, uint32_t f1, uint32_t f2, uint32_t f3, uint32_t f4,
                               uint32_t f5, uint32_t f6, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3,
                               uint32_t b4, uint32_t b5, uint32_t b6) override
    {
        stencil = {enable ? 1u : 0u, f0, f1, f2, f3, f4, f5, f6, b0, b1, b2, b3, b4, b5, b6};
        return P_OK;
    }
    // Returning P_OK is what lets a scope count as open. The recorded name pairs each begin with
    // its end, so the tests can check nesting and number from one list.
    PResult beginRenderPass(PRenderPassScope& scope) override
    {
        passes.push_back(std::string("begin ") + scope.name);
        return P_OK;
    }
    PResult endRenderPass(PRenderPassScope& scope) override
    {
        passes.push_back(std::string("end ") + scope.name);
        return P_OK;
    }

    std::vector<float> clearColour;
    std::vector<uint32_t> stencil;
    std::vector<std::string> passes;
};

// The base's own answers, without the overrides above.
class BaseAnswers : public MinimalInterface {
public:
    // The qualified call skips virtual dispatch. Calling beginRenderPass on the object would reach
    // the recording override above and hide the base's answer.
    PResult baseBeginRenderPass(PRenderPassScope& scope) { return PRenderInterface::beginRenderPass(scope); }
    PResult baseEndRenderPass(PRenderPassScope& scope) { return PRenderInterface::endRenderPass(scope); }
};

} // namespace

TEST(PRenderInterface, IdsCountFromOneAndAreFoundUntilTheInterfaceGoes)
{
    // Held by pointer so that it can be destroyed while second is still alive, which the lookup
    // checks below depend on.
    auto first = std::make_unique<MinimalInterface>();
    MinimalInterface second;
    EXPECT_NE(first->getId(), 0u);
    // Compared with the first ID instead of a fixed number, because other tests in the same
    // process may already have taken IDs.
    EXPECT_EQ(second.getId(), first->getId() + 1);
    const uint32_t firstId = first->getId();
    EXPECT_EQ(findRenderInterface(firstId), first.get());
    first.reset();
    EXPECT_EQ(findRenderInterface(firstId), nullptr);
    EXPECT_EQ(findRenderInterface(second.getId()), &second);
    EXPECT_EQ(findRenderInterface(0), nullptr);
    // Made after the first interface is gone. If the freed ID were handed out again, a stale ID
    // kept in some binding would find the wrong interface.
    MinimalInterface third;
    EXPECT_EQ(third.getId(), second.getId() + 1) << "ids are never reused";
    startRenderEngine();
    EXPECT_TRUE(third.isA(PRenderInterface::classDescriptor()));
    EXPECT_EQ(third.getFlags(), 0u);
}

TEST(PRenderInterface, BaseDefaults)
{
    BaseAnswers device;
    // The final false keeps the scope from opening itself, so the base's begin and end are called
    // by the table below and not by the constructor or destructor.
    PRenderPassScope closed(&device, 0, "closed", false);
    uint32_t* word = nullptr;
    const Vector4 white = Vector4::constructXYZW(1, 1, 1, 1);
    struct Case {
        const char* operation;
        int64_t result;
        // Wide enough for the mixed answers in one table: result codes, booleans, and pointers
        // reduced to a comparison with null.
        int64_t expected;
    } const cases[] = {
        {"beginRenderPass", device.baseBeginRenderPass(closed), P_UNSUPPORTED},
        {"endRenderPass", device.baseEndRenderPass(closed), P_UNSUPPORTED},
        {"setCullingEnabled", device.setCullingEnabled(true), P_UNSUPPORTED},
        {"setFlipCulling", device.setFlipCulling(true), P_UNSUPPORTED},
        {"queryDeviceFlag", device.queryDeviceFlag(), false},
        {"queryDeviceFlagFor", device.queryDeviceFlagFor(nullptr), false},
        {"createRenderInstanceData", device.createRenderInstanceData(nullptr) != nullptr, false},
        {"uploadRenderInstanceData", device.uploadRenderInstanceData(nullptr, nullptr, ~0u) != nullptr,
         false},
        {"beginScene without clear", device.beginScene(0), true},
        {"endScene", device.endScene(), true},
        {"reservedDrawQuery", device.reservedDrawQuery(0, 0), true},
        {"reservedBufferOperationA", device.reservedBufferOperationA(0, 0, 0, 0, 0, 0, 0, 0, 0),
         P_UNSUPPORTED},
        {"reservedBufferOperationB", device.reservedBufferOperationB(0, 0, 0, 0, 0, 0, 0), P_UNSUPPORTED},
        {"reserveStreamSync", device.reserveStreamSync(&word), P_UNSUPPORTED},
        {"allocateStreamOutput", int64_t(device.allocateStreamOutput(64, nullptr)), 0},
        {"releaseStreamOutput", device.releaseStreamOutput(1), P_UNSUPPORTED},
        {"submitStreamOutput", device.submitStreamOutput(1), P_UNSUPPORTED},
        {"getStreamOutputBase", device.getStreamOutputBase() != nullptr, false},
        {"dispatchPacketKernels", device.dispatchPacketKernels(0, 0, 0, 0, 0, 0, 0, 0), P_OK},
        {"reservedStreamQuery", device.reservedStreamQuery(0, 0), P_UNSUPPORTED},
        {"debugDrawLines2D", device.debugDrawLines2D(nullptr, 0, white, 0, 0, 0), P_UNSUPPORTED},
        {"beginDrawBatch", device.beginDrawBatch(), P_UNSUPPORTED},
        {"endDrawBatch", device.endDrawBatch(), P_UNSUPPORTED},
        {"debugDraw without positions", device.debugDraw(4, nullptr, white, nullptr, 3, nullptr),
         P_NULL_POINTER},
        {"setMarker without text", device.setMarker(nullptr), P_NULL_POINTER},
        {"setColorTarget index 4", device.setColorTarget(4, nullptr, 0, 0, 0), P_INVALID_ARGUMENT},
        {"unmapDynamicBuffers set 2", device.unmapDynamicBuffers(2), P_OUT_OF_RANGE},
        {"drawArrays of nothing", device.drawArrays(4, 0, 0), true},
    };
    // The calls have already run while the table was built, in the order of its rows; this loop
    // compares the answers and names the operation that differs.
    for (const Case& row : cases)
        EXPECT_EQ(row.result, row.expected) << row.operation;
    // The unsupported reserveStreamSync must leave the caller's pointer as it was.
    EXPECT_EQ(word, nullptr);
    // The three pointers start out non-null so that clearing them can be seen. The address of word
    // serves as a marker and is not read through. Set 2 is out of range, as the unmap row above
    // shows, and the map call must then hand out nulls.
    void* vertices = &word;
    uint16_t* indices16 = reinterpret_cast<uint16_t*>(&word);
    uint32_t* indices32 = reinterpret_cast<uint32_t*>(&word);
    device.mapDynamicBuffers(2, &vertices, &indices16, &indices32);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices16, nullptr);
    EXPECT_EQ(indices32, nullptr);
}

TEST(PRenderInterface, ForwardingOperations)
{
    MinimalInterface device;
    // Seven values go in and are stored twice behind the enable flag: 1, then 3, 7, 0xFF, 1, 2, 4,
    // 0x0F for one face and the same seven again for the other.
    EXPECT_EQ(device.setStencil(true, 3, 7, 0xFF, 1, 2, 4, 0x0F), P_OK);
    EXPECT_EQ(device.stencil,
              (std::vector<uint32_t>{1, 3, 7, 0xFF, 1, 2, 4, 0x0F, 3, 7, 0xFF, 1, 2, 4, 0x0F}))
        << "both faces get the same state";

    // The colour values are exact in binary floating point, so the vectors can be compared with
    // plain equality.
    EXPECT_EQ(device.setClearColor(Vector3::constructXYZ(0.25f, 0.5f, 0.75f), 0.125f), P_OK);
    EXPECT_EQ(device.clearColour, (std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f}));
    EXPECT_EQ(device.setClearColor(Vector4::constructXYZW(1, 0, 1, 0)), P_OK);
    EXPECT_EQ(device.clearColour, (std::vector<float>{1, 0, 1, 0}));

    {
        // The last argument decides whether the constructor begins the pass. With true "begin
        // shadow" is recorded at once; the second scope with false records nothing, neither here
        // nor when it is destroyed.
        PRenderPassScope open(&device, PRenderPassScope::kCopyColourTargets, "shadow", true);
        PRenderPassScope closed(&device, 0, "skipped", false);
        EXPECT_EQ(device.passes, std::vector<std::string>{"begin shadow"});
    }
    EXPECT_EQ(device.passes, (std::vector<std::string>{"begin shadow", "end shadow"}));
}

TEST(PRenderPassScope, KeptInAnObjectItOpensAndClosesOnceAndLeavesNoPassOpen)
{
    MinimalInterface device;
    // Invented addresses. The scope stores and returns them and the test compares them, so no
    // texture has to exist.
    PTexture* const depth = reinterpret_cast<PTexture*>(uintptr_t(0x10));
    PTexture* const colour = reinterpret_cast<PTexture*>(uintptr_t(0x20));
    {
        PRenderPassScope scope;
        EXPECT_EQ(scope.renderInterface, nullptr);
        EXPECT_STREQ(scope.name, "");
        EXPECT_EQ(scope.open(), P_NULL_POINTER) << "no interface";
        EXPECT_FALSE(scope.isOpen());

        // Filling the scope keeps the targets but calls no device operation. Beginning the pass is
        // left to open(), which makes the order of setup and drawing the caller's choice.
        scope.init(&device, PRenderPassScope::kPlainPass | PRenderPassScope::kCopyColourTargets, "Capture",
                   depth, colour, nullptr, nullptr, nullptr);
        EXPECT_EQ(scope.depthTarget, depth);
        EXPECT_EQ(scope.colourTargets[0], colour);
        EXPECT_TRUE(device.passes.empty()) << "init does not open";
        // A close without an open pass is refused, so an unmatched end does not reach the device.
        EXPECT_EQ(scope.close(), P_INVALID_ARGUMENT) << "nothing to end";
        EXPECT_EQ(scope.open(), P_OK);
        EXPECT_EQ(scope.open(), P_INVALID_ARGUMENT) << "a pass is never begun twice";
        EXPECT_EQ(scope.close(), P_OK);
        EXPECT_EQ(scope.open(), P_OK) << "kept in an object, the scope serves every frame";

        // Filling an open scope again ends its pass first.
        scope.init(&device, 2, "Other", nullptr, nullptr, nullptr, nullptr, nullptr);
        // The init above found the scope open from the third open() and had to end "Capture"
        // before the name was overwritten; otherwise the end would have been recorded under
        // "Other".
        EXPECT_FALSE(scope.isOpen());
        EXPECT_EQ(scope.open(), P_OK);
        // Clearing an open scope ends its pass first and then drops interface, flags and targets.
        // The destructor that follows has nothing left to end.
        scope.clear();
        EXPECT_FALSE(scope.isOpen());
        EXPECT_EQ(scope.renderInterface, nullptr);
        EXPECT_EQ(scope.flags, 0u);
        EXPECT_EQ(scope.depthTarget, nullptr);
        EXPECT_EQ(scope.colourTargets[0], nullptr);
    }
    // Three begins and three ends: an explicit close, the init over an open scope, and the clear
    // each ended one pass. The refused calls left no trace in the list.
    EXPECT_EQ(device.passes, (std::vector<std::string>{"begin Capture", "end Capture", "begin Capture",
                                                       "end Capture", "begin Other", "end Other"}));
    {
        // The trailing true opens the pass in the constructor. After the explicit close the
        // destructor stays silent, so the six recorded calls grow by two and not by three.
        PRenderPassScope opened(&device, 2, "Now", depth, colour, nullptr, nullptr, nullptr, true);
        EXPECT_TRUE(opened.isOpen());
        EXPECT_EQ(opened.close(), P_OK);
    }
    EXPECT_EQ(device.passes.size(), 8u) << "a closed scope's end calls nothing";
}

TEST(PPrimitiveType, NamesAndCodes)
{
    const char* const names[] = {"points",        "lines",       "lineloop", "linestrip", "triangles",
                                 "trianglestrip", "trianglefan", "quads",    "quadstrip", "pointsprite"};
    // The position in the table is the code, and both directions are checked for it, so inserting
    // a name in the middle would shift the codes behind it and fail here.
    for (uint32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(PPrimitiveType::fromName(names[code]), code);
        EXPECT_STREQ(PPrimitiveType::toName(code), names[code]);
    }
    EXPECT_EQ(PPrimitiveType::fromName("quads"), 7u);
    // 10, one past the last code, is the answer for a name that is not known, including null and a
    // wrong case. Turned back into text it reads "UNKNOWN".
    EXPECT_EQ(PPrimitiveType::fromName("Quads"), 10u) << "exact comparison";
    EXPECT_EQ(PPrimitiveType::fromName("hexagons"), 10u);
    EXPECT_EQ(PPrimitiveType::fromName(nullptr), 10u);
    EXPECT_STREQ(PPrimitiveType::toName(10), "UNKNOWN");
    EXPECT_STREQ(PPrimitiveType::toName(12), "UNKNOWN");
}

class RenderTargetFileTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }
};

TEST_F(RenderTargetFileTest, RoundTripInBothEncodings)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            ScopedDatabase source("TargetSource");
            PTexture* texture = make<PTexture>(source.get(), "shadowMap");
            ASSERT_NE(texture, nullptr);
            ASSERT_EQ(texture->initialize2D(8, 8, 31, 0), P_OK);
            TestTargetOwner* cube = make<TestTargetOwner>(source.get(), "cubeOwner");
            TestTargetOwner* plain = make<TestTargetOwner>(source.get(), "plainOwner");
            ASSERT_NE(plain, nullptr);
            // The braces give texture, face and level in that order: this owner points at face 3,
            // level 2, while the other uses zeros to exercise the omitted attributes.
            cube->target = PRenderTargetReference{texture, 3, 2};
            plain->target = PRenderTargetReference{texture, 0, 0};
            bytes = saveDatabase(source.get(), binary);
            ASSERT_FALSE(bytes.empty());
            if (!binary) {
                EXPECT_NE(bytes.find("face=\"3\""), std::string::npos);
                EXPECT_EQ(bytes.find("face=\"0\""), std::string::npos) << "face 0 is not written";
                EXPECT_EQ(bytes.find("mip=\"0\""), std::string::npos) << "level 0 is not written";
            }
            // The owners let go of the texture before the source database, which holds all three
            // objects, is destroyed at the end of this block.
            cube->target.texture = nullptr;
            plain->target.texture = nullptr;
        }
        ScopedDatabase loaded("TargetLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        auto* cube = static_cast<TestTargetOwner*>(loaded->findObject("cubeOwner"));
        auto* plain = static_cast<TestTargetOwner*>(loaded->findObject("plainOwner"));
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(plain, nullptr);
        // The reference must resolve to the texture of the loaded database; the source texture is
        // gone by now.
        EXPECT_EQ(cube->target.texture, loaded->findObject("shadowMap"));
        EXPECT_EQ(cube->target.face, 3u);
        EXPECT_EQ(cube->target.level, 2u);
        EXPECT_EQ(plain->target.texture, loaded->findObject("shadowMap"));
        EXPECT_EQ(plain->target.face, 0u) << "no face: 0";
        EXPECT_EQ(plain->target.level, 0u);
    }
}

TEST_F(RenderTargetFileTest, ATargetWithoutTextureIsRefused)
{
    std::string bytes;
    {
        ScopedDatabase source("NoTextureSource");
        TestTargetOwner* owner = make<TestTargetOwner>(source.get(), "owner");
        ASSERT_NE(owner, nullptr);
        // Makes the test owner write its target without naming a texture, which gives a file that
        // setting the fields normally would not. Loading has to report P_CORRUPT_DATA instead of
        // leaving a target with a null texture.
        owner->writeWithoutTexture = true;
        bytes = saveDatabase(source.get(), true);
    }
    ScopedDatabase loaded("NoTextureLoaded");
    EXPECT_EQ(loadDatabase(loaded.get(), bytes), P_CORRUPT_DATA);
}
