// The framework's target blender: a texture picked by number for a shader
// instance's texture parameter (range-checked), the colour and float values
// of shared shader-parameter objects, and the engine's node key types after
// them.
#include "framework/media/KdTargetBlenderController.h"

#include <gtest/gtest.h>

#include "AnimatedObjectFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterObject.h"

using namespace Zaviz;
using namespace animtest;

namespace {

// Starts the media engine and puts the animation clock at 0 around each test. The clock is set
// through a free function and outlives any rig, so TearDown puts it back and a test that ends at 2
// s leaves nothing for the next one.
class KdTargetBlenderControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no rig is built on an
        // engine that did not start.
        ASSERT_TRUE(startMediaEngine());
        setAnimationClock(0.0f);
    }
    void TearDown() override { setAnimationClock(0.0f); }
};

// One clip drives a texture number (keys 0, 1, 7 at 0, 1, 2 s), a colour, a
// float and a node's translation through a framework target blender.
struct ShaderRig {
    PShaderInstance* instance = nullptr;
    // The value object behind texBase. Its user data lists the textures to pick from, and
    // payload.texture is the link the tests read.
    PShaderParameterObject* textureValue = nullptr;
    PShaderParameterObject* tint = nullptr;
    PShaderParameterObject* fade = nullptr;
    // Indexed by texture number, so keys 0 and 1 of the pick channel mean textures[0] and
    // textures[1].
    PTexture* textures[2] = {};
    PNode* bone = nullptr;
    PAnimationNetworkInstanceSimpleHierarchy* network = nullptr;

    // Misplaced: no object is named "fade" and "tint" is a node, so those
    // slots find no object or one of the wrong kind.
    explicit ShaderRig(PDatabase* database, bool misplaced = false)
    {
        auto* group = make<PShaderGroup>(database, "group");
        EXPECT_EQ(group->setParameterCount(1), P_OK);
        EXPECT_EQ(group->setParameterDefinition(0, "texBase", 3, 37), P_OK);
        EXPECT_EQ(group->setPassCount(1), P_OK);
        PResult result = P_OK;
        instance = createShaderInstance(database, "instance", group, &result);
        textureValue = make<PShaderParameterObject>(database, "textureValue");
        textureValue->type = 3;
        // The renamed object keeps the name "tint" free, so that the node made below is what the
        // "#tint" channel meets.
        tint = make<PShaderParameterObject>(database, misplaced ? "tintObject" : "tint");
        fade = make<PShaderParameterObject>(database, misplaced ? "fadeObject" : "fade");
        if (misplaced)
            make<PNode>(database, "tint");
        textures[0] = make<PTexture>(database, "first");
        textures[1] = make<PTexture>(database, "second");
        // A user-data object that is no texture does not count.
        textureValue->addUserData(tint, nullptr);
        // With tint already at entry 0, the textures sit at entries 1 and 2 but still count as
        // numbers 0 and 1.
        textureValue->addUserData(textures[0], nullptr);
        textureValue->addUserData(textures[1], nullptr);
        EXPECT_EQ(instance->setParameterObject("texBase", textureValue, 0, nullptr), P_OK);

        auto* root = make<PNode>(database, "root");
        bone = make<PNode>(database, "bone");
        root->addChild(bone);
        auto* clip = make<PAnimation>(database, "clip");
        // The target string names the shader instance and then its parameter. Parameter objects
        // are named with one "#" and nodes with none, as in "#tint" and "bone" below.
        clip->addChannel(
            makeChannel(database, "pick", "ShaderInstanceTextureParameter", {0, 1, 2}, {0, 1, 7}),
            "#instance#texBase");
        // Each key has four components: (0, 0, 0, 0) at 0 s and (1, 0.5, 0.25, 1) at 2 s, so 1 s
        // gives (0.5, 0.25, 0.125, 0.5).
        clip->addChannel(makeChannel(database, "colour", "ShaderParameterObjectColorParameter", {0, 2},
                                     {0, 0, 0, 0, 1, 0.5f, 0.25f, 1}),
                         "#tint");
        clip->addChannel(
            makeChannel(database, "level", "ShaderParameterObjectFloatParameter", {0, 2}, {0, 4}), "#fade");
        clip->addChannel(makeChannel(database, "move", "Translation", {0, 2}, {0, 0, 0, 2, 0, 0}), "bone");
        auto* set = make<PAnimationSet>(database, "set");
        set->addAnimation(clip);
        // The set is rebuilt once the clip has its four channels and has been added, before the
        // controller and the blender are given it.
        EXPECT_EQ(set->rebuild(), P_OK);
        auto* controller = make<PAnimationController>(database, "controller");
        controller->setAnimationSet(set, nullptr);
        controller->setAnimation(clip, nullptr);
        controller->setTimeController(make<PTimeController>(database, "clock"), nullptr);
        auto* blender = make<KdTargetBlenderController>(database, "blender");
        // The blender gets the same set as the controller that feeds it, so both work from one
        // list of channels.
        blender->setAnimationSet(set, nullptr);
        blender->setDataSource(controller, nullptr);
        network = make<PAnimationNetworkInstanceSimpleHierarchy>(database, "network");
        EXPECT_EQ(network->bind(blender, root), P_OK);
    }

    // Runs one whole network update at the given time. The clock is set first because the update
    // samples the clip at that time. If beginUpdate does not return P_OK nothing is evaluated, and
    // the targets keep the values of the call before.
    void evaluateAt(float time)
    {
        setAnimationClock(time);
        if (network->beginUpdate() == P_OK) {
            // The jobs are kicked between beginUpdate and endUpdate; results are read after
            // endUpdate has returned.
            kickAnimationNetworkJobs();
            network->endUpdate();
        }
    }
};

} // namespace

TEST_F(KdTargetBlenderControllerTest, WritesTextureColourAndFloatParametersThenTheNodes)
{
    ScopedDatabase database;
    MediaScratch scratch;
    ShaderRig rig(database.get());

    // The change number is static and shared by all blenders, so the test compares its growth and
    // not its value. The unsigned difference also holds across a wrap.
    const uint32_t before = KdTargetBlenderController::GetChangeNumber();
    rig.evaluateAt(1.0f);
    EXPECT_EQ(rig.textureValue->payload.texture, rig.textures[1]) << "texture 1 of the value object";
    EXPECT_EQ(rig.tint->type, 1);
    EXPECT_EQ(rig.tint->format, 3);
    EXPECT_FLOAT_EQ(rig.tint->payload.f[0], 0.5f);
    EXPECT_FLOAT_EQ(rig.tint->payload.f[1], 0.25f);
    EXPECT_FLOAT_EQ(rig.tint->payload.f[2], 0.125f);
    EXPECT_FLOAT_EQ(rig.tint->payload.f[3], 0.5f);
    EXPECT_EQ(rig.fade->type, 0);
    EXPECT_EQ(rig.fade->format, 0);
    EXPECT_FLOAT_EQ(rig.fade->payload.f[0], 2.0f);
    EXPECT_EQ(KdTargetBlenderController::GetChangeNumber() - before, 2u) << "one change per value written";
    EXPECT_FLOAT_EQ(rig.bone->getLocalTransform().getTranslation().x, 1.0f)
        << "the engine's key types follow";

    // Going back to texture 0 matters for the next step: at 2 s a link that stays put can then be
    // told from one clamped to the last texture, textures[1].
    rig.evaluateAt(0.0f);
    EXPECT_EQ(rig.textureValue->payload.texture, rig.textures[0]);
    // Texture number 7 is past the two textures: the link stays.
    rig.evaluateAt(2.0f);
    EXPECT_EQ(rig.textureValue->payload.texture, rig.textures[0]);
    EXPECT_FLOAT_EQ(rig.fade->payload.f[0], 4.0f);
}

// The colour and float slots have no usable target here, so both payloads keep their 0. The
// texture slot of the same clip is still written, which shows that a bad slot does not stop the
// others.
TEST_F(KdTargetBlenderControllerTest, TargetsOfTheWrongKindOrWithoutObjectArePassedOver)
{
    ScopedDatabase database;
    MediaScratch scratch;
    ShaderRig rig(database.get(), true);
    rig.evaluateAt(1.0f);
    EXPECT_FLOAT_EQ(rig.fade->payload.f[0], 0.0f);
    EXPECT_FLOAT_EQ(rig.tint->payload.f[0], 0.0f);
    EXPECT_EQ(rig.textureValue->payload.texture, rig.textures[1]);
}
