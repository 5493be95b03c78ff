// A scene file holding every animation element, cut short at every byte and
// with every byte flipped: loading reports damage or succeeds, never reads
// outside the file or its blocks, and whatever it made can be sampled and
// evaluated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/AnimationFixtures.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/network/PAnimCloneRename.h"
#include "engine/animation/network/PAnimationBlenderController.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationEventController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotFilter.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PNode.h"
#include "network/NetworkFixtures.h"

// This file's own names, apart from those of the files built with it.
namespace animationfiledamagetest {

using namespace Zaviz;
using namespace animtest;

namespace {

// Builds a chain in which each object feeds the next: animation, set, controller, filter and
// blender, target blender, and the instance bound to the nodes. Every object has a name, because
// after loading the tests find them by name. The file is loaded once per byte for each kind of
// damage, so a larger scene costs roughly the square of its size in time.
void buildScene(PDatabase* database)
{
    PAnimation* walk = make<PAnimation>(database, "walk");
    // Three keys at 0, 1 and 2 with four values each. The fov channel has one value per key and
    // ends at 0.5, so the two differ in width and in length.
    walk->addChannel(
        makeChannel(database, "hip", "Rotation", {0, 1, 2}, {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0}), "hip");
    walk->addChannel(makeChannel(database, "fov", "CameraFov", {0, 0.5f}, {40, 60}), "camera");
    // The count makes room first; the index in the following calls must stay below it.
    walk->setConstantChannelCount(1);
    walk->setConstantChannelTargetName(0, "lamp");
    walk->setConstantChannelKeyType(0, findAnimationKeyType("LightColor"));
    PAnimationSet* set = make<PAnimationSet>(database, "set");
    set->addAnimation(walk);
    set->rebuild();
    PAnimationEventList* events = make<PAnimationEventList>(database, "events");
    // Both times lie inside the loop's range of 2, so the events can be reached.
    events->insertEvent({0.5f, 1});
    events->insertEvent({1.5f, 2});
    PTimeIntervalController* loop = make<PTimeIntervalController>(database, "loop");
    loop->setLocalRange(2);
    PAnimationController* controller = make<PAnimationController>(database, "controller");
    controller->setAnimationSet(set, nullptr);
    controller->setAnimation(walk, nullptr);
    controller->setTimeController(loop, nullptr);
    PAnimationSlotFilter* filter = make<PAnimationSlotFilter>(database, "filter");
    filter->setAnimationSet(set, nullptr);
    filter->setDataSource(controller, nullptr);
    filter->addBlock("camera", findAnimationKeyType("CameraFov"));
    PAnimationWeightedBlenderController* blender =
        make<PAnimationWeightedBlenderController>(database, "blender");
    blender->setAnimationSet(set, nullptr);
    // Inputs are set by index, so the count comes first. It grows to 3 below, when the event
    // controller joins.
    blender->setInputCount(2);
    blender->setInput(0, controller);
    blender->setInput(1, filter);
    blender->setWeight(0, 1);
    blender->setWeight(1, 1);

    // The network bound to a node hierarchy, with an event controller in
    // it and a rename table for its "#" target.
    PAnimationEventController* raiser = make<PAnimationEventController>(database, "raiser");
    raiser->setAnimationSet(set, nullptr);
    raiser->setEventList(events, nullptr);
    raiser->setTimeController(loop, nullptr);
    blender->setInputCount(3);
    blender->setInput(2, raiser);
    PNode* root = make<PNode>(database, "rigRoot");
    PNode* lamp = make<PNode>(database, "lamp");
    root->addChild(lamp);
    PNode* oldLamp = make<PNode>(database, "oldLamp");
    walk->setConstantChannelCount(2);
    walk->setConstantChannelTargetName(1, "#oldLamp#2");
    walk->setConstantChannelKeyType(1, findAnimationKeyType("Translation"));
    // Not zero on purpose: the test tells by the x of 3 whether the value reached the renamed
    // node.
    const float lampPlace[4] = {3, 4, 5, 0};
    walk->setConstantChannelValue(1, lampPlace);
    // The set was built while the animation had one constant channel; it has to be rebuilt for the
    // second before anything is bound to it.
    set->rebuild();
    PAnimationTargetBlenderController* target = make<PAnimationTargetBlenderController>(database, "target");
    target->setAnimationSet(set, nullptr);
    target->setDataSource(blender, nullptr);
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        make<PAnimationNetworkInstanceSimpleHierarchy>(database, "instance");
    // The order counts: bind while the node still has its old name, rename it, then build the
    // table from the bound instance. The table then holds the one pair that leads from the old
    // name to "newLamp".
    instance->bind(target, root);
    oldLamp->setName("newLamp");
    PAnimCloneRename* table = new PAnimCloneRename();
    table->buildFromInstance(instance);
    instance->setRenameTable(table);
}

// Samples every channel and evaluates every controller that was made.
void exercise(PDatabase* database)
{
    static const char* const channels[] = {"hip", "fov"};
    for (const char* name : channels) {
        // A damaged file may have lost any object, so everything is looked up and skipped when
        // missing.
        if (PAnimationChannel* channel = find<PAnimationChannel>(database, name)) {
            // Four values fit the wider channel, the rotation.
            float out[4];
            channel->sample(0.75f, out);
            // Before the first key and, with 9, after the last. For fov 0.75 is already past its
            // end at 0.5.
            channel->sample(-1.0f, out);
            channel->sample(9.0f, out);
        }
    }
    PAnimationController* controller = find<PAnimationController>(database, "controller");
    // The controller may have been loaded without its set, which the evaluation needs.
    if (controller && controller->getAnimationSet()) {
        std::vector<uint32_t> memory;
        evaluateSource(controller, controller->getAnimationSet(), &memory);
        // The second run starts from the memory the first one left, a path a single run would not
        // take.
        evaluateSource(controller, controller->getAnimationSet(), &memory);
    }
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        find<PAnimationNetworkInstanceSimpleHierarchy>(database, "instance");
    // Checked from left to right: the instance must exist and be bound anew before its need is
    // asked, and a need of 0 would give an empty buffer.
    if (instance && instance->postClone() == P_OK && instance->getScratchNeed() > 0) {
        std::vector<PAnimationSlotValue> scratch(instance->getScratchNeed());
        setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
        instance->beginUpdate();
        instance->endUpdate();
        // The scratch is shared state pointing into the local vector, so it is withdrawn before
        // the vector goes.
        setAnimationNetworkScratch(nullptr, 0);
    }
}

} // namespace

TEST(AnimationFileDamageTest, CutAndFlippedFilesNeverReadOutOfBounds)
{
    ScopedDatabase source("DamageSource");
    buildScene(source.get());
    const std::string binary = saveDatabase(source.get(), true);
    ASSERT_FALSE(binary.empty());
    {
        ScopedDatabase whole("Whole");
        // The whole file first: it proves that the scene loads and that exercise reaches the
        // nodes. Otherwise the loops below could pass without evaluating anything.
        ASSERT_EQ(loadDatabase(whole.get(), binary), P_OK);
        auto* instance = find<PAnimationNetworkInstanceSimpleHierarchy>(whole.get(), "instance");
        ASSERT_TRUE(instance && instance->getRenameTable());
        EXPECT_EQ(instance->getRenameTable()->getPairCount(), 1u);
        exercise(whole.get());
        EXPECT_EQ(instance->getNodeCount(), 4u);
        EXPECT_NE(find<PNode>(whole.get(), "newLamp")->getLocalTransform().getCol3().x, 0.0f);
    }
    CapturedPrints quiet;
    // Runs from the empty file to one byte short of the whole, so every cut lacks something and
    // must be reported.
    for (size_t cut = 0; cut < binary.size(); ++cut) {
        ScopedDatabase copy("Cut");
        EXPECT_NE(loadDatabase(copy.get(), binary.substr(0, cut)), P_OK) << cut;
        // Also after a failed load, since objects made before the damage was met may still be in
        // the database.
        exercise(copy.get());
    }
    for (size_t at = 0; at < binary.size(); ++at) {
        std::string flipped = binary;
        // The mask is not zero, so the byte changes whatever it was: 0x00 becomes 0x5A and 0x5A
        // becomes 0x00.
        flipped[at] = char(flipped[at] ^ 0x5A);
        ScopedDatabase copy("Flipped");
        // The result is left open: a flipped byte inside a key value still gives a well-formed
        // file, while one in the structure may not.
        loadDatabase(copy.get(), flipped);
        exercise(copy.get());
    }
}

} // namespace animationfiledamagetest
