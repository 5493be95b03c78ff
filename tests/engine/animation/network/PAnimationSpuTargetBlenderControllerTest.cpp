// The pass-through target blender: inside a network it hands its input on
// unchanged, and its job data names the local transform of each node that a
// rotation, scale or translation slot drives.
#include "engine/animation/network/PAnimationSpuTargetBlenderController.h"

#include <gtest/gtest.h>

#include <vector>

#include "NetworkInstanceFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/memory/PArenaAllocator.h"

// This file's own names, apart from those of the files built with it.
namespace panimationsputargetblendercontrollertest {

using namespace Zaviz;
using namespace animtest;

// The pass-through stage sits between the rig's controller and its blender, so the test checks it
// twice: first through the job block it builds, then by a whole network frame that has to move the
// bone.
TEST(PAnimationSpuTargetBlenderControllerTest, PassesItsInputOnAndListsTheDrivenTransforms)
{
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.0f, false);
    PAnimation* animation = rig.set->getAnimation(0);
    // This slot names the bone but drives no transform, and the next one drives a transform on
    // another name, so both must come out as null entries.
    animation->addChannel(makeChannel(database.get(), "fov", "CameraFov", {0}, {50}), "bone");
    animation->addChannel(makeChannel(database.get(), "away", "Translation", {0}, {1, 1, 1}), "elsewhere");
    ASSERT_EQ(rig.set->rebuild(), P_OK);
    auto* spu = make<PAnimationSpuTargetBlenderController>(database.get(), "spu");
    spu->setAnimationSet(rig.set, nullptr);
    ASSERT_EQ(spu->setInput(0, rig.controller), P_OK);
    EXPECT_EQ(spu->setInput(1, rig.controller), P_OUT_OF_RANGE);
    ASSERT_EQ(rig.blender->setDataSource(spu, nullptr), P_OK);
    ASSERT_EQ(rig.instance->bind(rig.blender, rig.root), P_OK);
    EXPECT_EQ(rig.instance->getNodeCount(), 2u);

    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
    uint32_t size = 0;
    auto* block = static_cast<PAnimationJobData*>(spu->buildJobData(rig.instance, &size, nullptr));
    ASSERT_TRUE(block);
    EXPECT_EQ(size, spu->getJobDataSize());
    // The payload is read as one matrix pointer per slot, in slot order, with a null pointer after
    // the last.
    Matrix4* const* transforms = static_cast<Matrix4* const*>(block->getPayload());
    const uint32_t slots = rig.set->getSlotCount();
    for (uint32_t i = 0; i < slots; ++i) {
        const PAnimationSlot* slot = rig.set->getSlot(i);
        // The target name is compared as text, and one of the three low flag bits must be set as
        // well.
        const bool drivesBone =
            rig.set->getTargetName(slot->targetNameIndex) == std::string("bone") && (slot->flags & 7u) != 0;
        EXPECT_EQ(transforms[i], drivesBone ? &rig.bone->getLocalTransform() : nullptr) << i;
    }
    EXPECT_EQ(transforms[slots], nullptr);

    std::vector<PAnimationSlotValue> scratch(rig.instance->getScratchNeed());
    // The scratch has to be in place before the batched update. No fatal check follows, so the
    // reset below is reached before the vector dies.
    setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    setAnimationClock(0.5f);
    database->updateAnimationNetworksBatched();
    float translation[4];
    rig.move->sample(0.5f, translation);
    // Sampling the channel directly gives the value that an unchanged hand-over must produce.
    EXPECT_FLOAT_EQ(rig.bone->getLocalTransform().getCol3().x, translation[0]);
    EXPECT_FLOAT_EQ(rig.bone->getLocalTransform().getCol3().y, translation[1]);
    setAnimationNetworkScratch(nullptr, 0);
    setAnimationClock(0.0f);
}

} // namespace panimationsputargetblendercontrollertest
