// Animation sets: the slot table (order, channel indices, name-major map),
// animations and target names, the node interface, merging identical
// blocks, deep clones of animations, scene files and damaged sets.
#include "engine/animation/data/PAnimationSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimationFixtures.h"
#include "engine/animation/data/PDatabaseCloneAnimationDeep.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/datatypes/PAnimationKeyType.h"

// This file's own names, apart from those of the files built with it.
namespace panimationsettest {

using namespace Zaviz;
using namespace animtest;

namespace {

// The tests compare key types by address, so the lookup has to give the same object for a name
// each time.
PAnimationKeyType* keyType(const char* name)
{
    return findAnimationKeyType(name);
}

// Two animations driving "hip" and "knee":
//   stride: hip Rotation, knee Translation
//   sway:   hip Translation, and a constant Scale for knee
struct Walk {
    // Fills the set but does not rebuild it, so a test that reads target names or slots from it
    // has to call rebuild first. Channel values are flat arrays: two Rotation keys take eight
    // floats, four for each key, and two Translation keys take six, three for each key.
    explicit Walk(PDatabase* database)
    {
        stride = make<PAnimation>(database, "stride");
        sway = make<PAnimation>(database, "sway");
        set = make<PAnimationSet>(database, "walk");
        stride->addChannel(makeChannel(database, "strideHip", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}),
                           "hip");
        stride->addChannel(makeChannel(database, "strideKnee", "Translation", {0, 1}, {0, 0, 0, 1, 1, 1}),
                           "knee");
        sway->addChannel(makeChannel(database, "swayHip", "Translation", {0, 1}, {0, 0, 0, 2, 2, 2}), "hip");
        // The constant record must exist before its name and key type can be set at index 0.
        sway->setConstantChannelCount(1);
        sway->setConstantChannelTargetName(0, "knee");
        sway->setConstantChannelKeyType(0, keyType("Scale"));
        // The order of adding fixes the indices that later tests use: stride is animation 0 and
        // sway is animation 1.
        set->addAnimation(stride);
        set->addAnimation(sway);
    }
    PAnimation* stride;
    PAnimation* sway;
    PAnimationSet* set;
};

// Writes down the order of the visit callbacks and gives a fixed answer from enter, so a test can
// check both whether leave follows and what visit returns.
class RecordingVisitor : public PAnimationHierarchyVisitContext {
public:
    explicit RecordingVisitor(bool answer) : m_answer(answer) {}
    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override
    {
        log += "enter ";
        EXPECT_NE(node, nullptr);
        // The tests pass null as the second argument of visit, and enter is expected to see null
        // as well.
        EXPECT_EQ(argument, nullptr);
        return m_answer;
    }
    void leave(PAnimationHierarchyNode*, PAnimationHierarchyNode*) override { log += "leave "; }
    std::string log;

private:
    bool m_answer;
};

} // namespace

TEST(PAnimationSetTest, SlotTableIsSortedByKeyTypeThenNameWithANameMajorMap)
{
    ScopedDatabase database;
    Walk walk(database.get());
    ASSERT_EQ(walk.set->rebuild(), P_OK);
    ASSERT_EQ(walk.set->getTargetNameCount(), 2u);
    EXPECT_STREQ(walk.set->getTargetName(0), "hip");
    EXPECT_STREQ(walk.set->getTargetName(1), "knee");
    ASSERT_EQ(walk.set->getSlotCount(), 4u);
    // One row for each slot in table order. Within a key type the higher name index comes first,
    // so knee (1) precedes hip (0) under Translation. The channel numbers begin at 0 for each key
    // type here: Translation has 0 and 1, while Scale and Rotation have just 0.
    struct Expected {
        const char* keyType;
        uint16_t name;
        uint16_t channel;
        uint32_t map;
    } expected[] = {
        {"Scale", 1, 0, 2},
        {"Translation", 1, 1, 3},
        {"Translation", 0, 0, 0},
        {"Rotation", 0, 0, 1},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const PAnimationSlot* slot = walk.set->getSlot(i);
        EXPECT_EQ(slot->getKeyType(), keyType(expected[i].keyType)) << i;
        EXPECT_EQ(slot->targetNameIndex, expected[i].name) << i;
        EXPECT_EQ(slot->channelIndex, expected[i].channel) << i;
        EXPECT_EQ(slot->flags, keyType(expected[i].keyType)->getFlags()) << i;
        // The map lists slot indices grouped by name. Its entries 2, 3, 0, 1 lead to hip
        // Translation, hip Rotation, knee Scale and knee Translation.
        EXPECT_EQ(slot->nameMajorMap, expected[i].map) << i;
        // findSlot is the inverse of getSlot: the key type and name index of a slot must lead back
        // to its own position.
        EXPECT_EQ(walk.set->findSlot(slot->getKeyType(), slot->targetNameIndex), int32_t(i));
    }
    // Walking through the map visits hip's slots, then knee's.
    std::vector<uint16_t> names;
    for (uint32_t i = 0; i < 4; ++i)
        names.push_back(walk.set->getSlot(walk.set->getSlot(i)->nameMajorMap)->targetNameIndex);
    EXPECT_EQ(names, (std::vector<uint16_t>{0, 0, 1, 1}));
    // Both the key type Rotation and the name knee exist in the set, but no animation drives that
    // pair, so there is no slot for it.
    EXPECT_EQ(walk.set->findSlot(keyType("Rotation"), 1), -1);
    EXPECT_EQ(walk.set->findSlot(nullptr, 0), -1);
    // A name index of -1 is what findTargetName returns for an unknown name, so its result can be
    // passed on without a check in between.
    EXPECT_EQ(walk.set->findSlot(keyType("Rotation"), -1), -1);
}

TEST(PAnimationSetTest, UnresolvedAnimationsGiveNoNamesOrSlots)
{
    ScopedDatabase database;
    Walk walk(database.get());
    ASSERT_EQ(walk.set->rebuild(), P_OK);
    PAnimationSet* unresolved = make<PAnimationSet>(database.get(), "unresolved");
    // Setting the count alone leaves two entries without an animation. Rebuild has to pass over
    // them and still succeed, and the entries go on counting in getAnimationCount.
    ASSERT_EQ(unresolved->setAnimationCount(2), P_OK);
    ASSERT_EQ(unresolved->rebuild(), P_OK);
    EXPECT_EQ(unresolved->getTargetNameCount(), 0u);
    EXPECT_EQ(unresolved->getSlotCount(), 0u);
    EXPECT_EQ(unresolved->getAnimation(1), nullptr);
    EXPECT_EQ(unresolved->getAnimationCount(), 2u);

    // A set whose names would not fit the tables' 16-bit indices is refused.
    PAnimation* many = make<PAnimation>(database.get(), "many");
    PAnimation* more = make<PAnimation>(database.get(), "more");
    // Each animation alone has 40000 names, which fits 16 bits, but together they have 80000,
    // which is above 65535. The limit therefore has to be checked on the names of the whole set.
    // The channels need no data, since target names can be set on empty records.
    ASSERT_EQ(many->setChannelCount(40000), P_OK);
    ASSERT_EQ(more->setChannelCount(40000), P_OK);
    for (uint32_t i = 0; i < 40000; ++i) {
        // The prefixes a and b keep the names of the two animations distinct. With shared names
        // the set would need just 40000 and would fit.
        ASSERT_EQ(many->setChannelTargetName(i, ("a" + std::to_string(i)).c_str()), P_OK);
        ASSERT_EQ(more->setChannelTargetName(i, ("b" + std::to_string(i)).c_str()), P_OK);
    }
    PAnimationSet* huge = make<PAnimationSet>(database.get(), "huge");
    ASSERT_EQ(huge->addAnimation(many), P_OK);
    ASSERT_EQ(huge->addAnimation(more), P_OK);
    EXPECT_EQ(huge->rebuild(), P_OUT_OF_RANGE);
    // A refused rebuild leaves both tables empty, not filled up to the limit.
    EXPECT_EQ(huge->getTargetNameCount(), 0u);
    EXPECT_EQ(huge->getSlotCount(), 0u);
}

TEST(PAnimationSetTest, AnimationsAndTargetNames)
{
    ScopedDatabase database;
    Walk walk(database.get());
    PAnimation* extra = make<PAnimation>(database.get(), "Extra");
    EXPECT_EQ(walk.set->setAnimation(0, nullptr, nullptr), P_NULL_POINTER);
    EXPECT_EQ(walk.set->setAnimation(5, extra, nullptr), P_OUT_OF_RANGE);
    EXPECT_EQ(walk.set->addAnimation(nullptr), P_NULL_POINTER);
    // The lookup ignores case. That makes the next check meaningful: "extra" would match the
    // object Extra, but it has not been added to the set yet.
    EXPECT_EQ(walk.set->findAnimationByName("STRIDE"), walk.stride);
    EXPECT_EQ(walk.set->findAnimationByName("extra"), nullptr);
    EXPECT_FALSE(walk.set->containsAnimation(extra));
    ASSERT_EQ(walk.set->addAnimation(extra), P_OK);
    // Removal does not keep the order. From stride, sway, extra the last entry moves into the
    // freed index 0, which leaves extra, sway. An index kept from before a removal may therefore
    // name another animation.
    ASSERT_EQ(walk.set->removeAnimation(walk.stride), P_OK);
    EXPECT_EQ(walk.set->removeAnimation(walk.stride), P_NOT_FOUND);
    ASSERT_EQ(walk.set->getAnimationCount(), 2u);
    EXPECT_EQ(walk.set->getAnimation(0), extra);
    EXPECT_EQ(walk.set->getAnimation(1), walk.sway);

    PAnimationSet* names = make<PAnimationSet>(database.get(), "names");
    // The names get the indices 0 to 4 in this order. Later "gone" at 1 and "lost" at 3 are the
    // ones that no channel drives.
    for (const char* name : {"a", "gone", "b", "lost", "c"})
        ASSERT_EQ(names->addTargetName(name), P_OK);
    EXPECT_EQ(names->findTargetName("b"), 2);
    EXPECT_EQ(names->findTargetName(nullptr), -1);
    EXPECT_EQ(names->setTargetName(5, "x"), P_OUT_OF_RANGE);
    EXPECT_EQ(names->setTargetName(0, nullptr), P_NULL_POINTER);
    PAnimation* user = make<PAnimation>(database.get(), "user");
    user->addChannel(makeChannel(database.get(), "ua", "CameraFov", {0}, {1}), "a");
    user->addChannel(makeChannel(database.get(), "ub", "CameraFov", {0}, {1}), "b");
    user->setConstantChannelCount(1);
    user->setConstantChannelTargetName(0, "c");
    // The name c is driven by a constant channel alone, so the removal of unused names has to
    // count constant records as users too.
    user->setConstantChannelKeyType(0, keyType("CameraZNear"));
    ASSERT_EQ(names->addAnimation(user), P_OK);
    // The last used name fills the first gap.
    ASSERT_EQ(names->removeUnusedTargetNames(), P_OK);
    ASSERT_EQ(names->getTargetNameCount(), 3u);
    EXPECT_STREQ(names->getTargetName(0), "a");
    EXPECT_STREQ(names->getTargetName(1), "c");
    EXPECT_STREQ(names->getTargetName(2), "b");
    // The slots follow the names' new places.
    ASSERT_EQ(names->getSlotCount(), 3u);
    EXPECT_EQ(names->findSlot(keyType("CameraZNear"), 1), 0);
    // Both CameraFov slots again have the higher name index first: b at 2 comes before a at 0.
    EXPECT_EQ(names->findSlot(keyType("CameraFov"), 2), 1);
    EXPECT_EQ(names->findSlot(keyType("CameraFov"), 0), 2);
}

TEST(PAnimationSetTest, NodeInterfaceAnswersForItsAnimations)
{
    ScopedDatabase database;
    Walk walk(database.get());
    PAnimationSet* set = walk.set;
    EXPECT_EQ(set->getOutputCount(), 2u);
    EXPECT_EQ(set->getOutput(1), walk.sway);
    EXPECT_EQ(set->getOutputType(1), PAnimationHierarchyNode::P_CONNECTION_ANIMATION);
    // Index 2 is one past the last animation. The type query answers that with P_CONNECTION_NONE,
    // as it has no error code to return.
    EXPECT_EQ(set->getOutputType(2), PAnimationHierarchyNode::P_CONNECTION_NONE);
    EXPECT_EQ(set->getInputCount(), 0u);
    EXPECT_EQ(set->getInput(0), nullptr);
    EXPECT_EQ(set->setInput(0, walk.stride), P_OUT_OF_RANGE);
    EXPECT_EQ(set->getInputType(0), PAnimationHierarchyNode::P_CONNECTION_NONE);
    char buffer[16];
    EXPECT_EQ(set->getInputName(0, buffer, sizeof buffer), P_OUT_OF_RANGE);
    // The name "stride" needs seven bytes with its terminator, so a length of 6 is refused and 7
    // is just enough. The successful row must stay last, because the buffer is checked after the
    // loop.
    struct Case {
        uint32_t index;
        bool withBuffer;
        uint32_t length;
        PResult result;
    } cases[] = {{2, true, 16, P_OUT_OF_RANGE},
                 {0, false, 16, P_NULL_POINTER},
                 {0, true, 6, P_INSUFFICIENT_DATA},
                 {0, true, 7, P_OK}};
    for (const Case& c : cases)
        EXPECT_EQ(set->getOutputName(c.index, c.withBuffer ? buffer : nullptr, c.length), c.result)
            << c.length;
    EXPECT_STREQ(buffer, "stride");

    RecordingVisitor entering(true);
    EXPECT_TRUE(set->visit(&entering, nullptr));
    EXPECT_EQ(entering.log, "enter leave ");
    RecordingVisitor refusing(false);
    // When enter answers false, visit returns false and leave is not called, so a visitor must not
    // count on leave to undo what a refused enter did.
    EXPECT_FALSE(set->visit(&refusing, nullptr));
    EXPECT_EQ(refusing.log, "enter ");
    // After both visits, the accepted and the refused one, the mark reads 0.
    EXPECT_EQ(set->getVisitMark(), 0u);
}

TEST(PAnimationSetTest, IdenticalBlocksAreMergedIntoTheFirst)
{
    ScopedDatabase database;
    PAnimationChannel* first = makeChannel(database.get(), "first", "CameraFov", {0, 1}, {5, 6});
    // The times equal those of the first channel, but the last value is 7 instead of 6, so just
    // the time blocks may be merged.
    PAnimationChannel* second = makeChannel(database.get(), "second", "CameraFov", {0, 1}, {5, 7});
    PAnimation* a = make<PAnimation>(database.get(), "a");
    PAnimation* b = make<PAnimation>(database.get(), "b");
    a->addChannel(first, "x");
    b->addChannel(second, "x");
    PAnimationSet* set = make<PAnimationSet>(database.get(), "set");
    set->addAnimation(a);
    set->addAnimation(b);
    // The capture has to exist before the merge, or the message would not be recorded.
    CapturedPrints prints;
    ASSERT_EQ(set->mergeIdenticalChannelDataBlocks(), P_OK);
    // The comparison is by address: both channels must now hold one and the same block, not two
    // equal ones.
    EXPECT_EQ(second->getTimeBlock(), first->getTimeBlock());
    EXPECT_NE(second->getValueBlock(), first->getValueBlock());
    // The full text is compared, so a second message, such as one for the value blocks, would fail
    // the test.
    EXPECT_EQ(prints.text, "AnimationChannelDataBlocks firstTime and secondTime are identical, merging...\n");
}

TEST(PAnimationSetTest, CloneAnimationCopiesChannelsAndBlocks)
{
    ScopedDatabase database;
    Walk walk(database.get());
    ASSERT_EQ(walk.set->rebuild(), P_OK);
    // Another animation keeps using the source channel.
    PAnimation* keeper = make<PAnimation>(database.get(), "keeper");
    PAnimationChannel* hip = walk.stride->getChannel(0);
    // With the channel shared by stride and keeper, a clone that redirected the source's links
    // would show up in either of them. Both are checked against hip further down.
    keeper->addChannel(hip, "hip");
    PAnimationSet* target = make<PAnimationSet>(database.get(), "target");

    // The second argument is the set that the animation comes from. The clone is also added to
    // target, which starts without animations or names.
    PAnimation* clone = target->cloneAnimation(walk.stride, walk.set, database.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, walk.stride);
    EXPECT_TRUE(target->containsAnimation(clone));
    ASSERT_EQ(clone->getChannelCount(), 2u);
    PAnimationChannel* copied = clone->getChannel(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, hip);
    EXPECT_STREQ(clone->getChannelTargetName(0), "hip");
    // The copy is deep: the new channel has its own time and value blocks, and the value block has
    // equal contents.
    EXPECT_NE(copied->getTimeBlock(), hip->getTimeBlock());
    EXPECT_NE(copied->getValueBlock(), hip->getValueBlock());
    EXPECT_TRUE(copied->getValueBlock()->isIdentical(hip->getValueBlock()));
    EXPECT_EQ(keeper->getChannel(0), hip);
    EXPECT_EQ(walk.stride->getChannel(0), hip);
    // The names come along from another set.
    EXPECT_EQ(target->findTargetName("hip"), 0);
    EXPECT_EQ(target->findTargetName("knee"), 1);

    // The keeper animation was never added to walk.set, so cloning it from that set gives null.
    EXPECT_EQ(target->cloneAnimation(keeper, walk.set, database.get()), nullptr);
    PDatabaseCloneAnimationDeep cloner(database.get(), database.get());
    // The filter's answers match the copies seen above: it accepts channels and their data blocks,
    // but not the animation itself.
    EXPECT_TRUE(cloner.filter(PAnimationChannel::classDescriptor()));
    EXPECT_TRUE(cloner.filter(PAnimationChannelDataBlock::classDescriptor()));
    EXPECT_FALSE(cloner.filter(PAnimation::classDescriptor()));
}

TEST(PAnimationSetTest, RoundTripRebuildsAndDamagedSetsAreRefused)
{
    ScopedDatabase source("SetSource");
    // The source set is not rebuilt here, so the names and slots found in the loaded copy must
    // come from loading.
    Walk walk(source.get());
    for (bool binary : {true, false}) {
        ScopedDatabase copy("SetCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PAnimationSet* set = find<PAnimationSet>(copy.get(), "walk");
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->getAnimationCount(), 2u);
        // The links have to lead to the animations inside the copy, not back to those of the
        // source database.
        EXPECT_EQ(set->getAnimation(0), copy->findObject("stride"));
        EXPECT_EQ(set->getAnimation(1), copy->findObject("sway"));
        // Rebuilt once its links were resolved.
        EXPECT_EQ(set->getTargetNameCount(), 2u);
        EXPECT_EQ(set->getSlotCount(), 4u);

        PResult result = P_OK;
        PObject* clone = set->clone(copy.get(), &result);
        ASSERT_NE(clone, nullptr);
        PAnimationSet* cloned = static_cast<PAnimationSet*>(clone);
        // Unlike cloneAnimation, cloning the set shares its animations: the clone points to the
        // same objects. Its slot table is there without a call to rebuild.
        EXPECT_EQ(cloned->getAnimation(0), set->getAnimation(0));
        EXPECT_EQ(cloned->getSlotCount(), 4u);
    }

    const std::string good = saveDatabase(source.get(), false);
    // The count row claims three animations while two references are written. The link row keeps
    // the reference for sway but takes away what it points to, and that has to be refused too, not
    // loaded as an empty entry.
    struct Case {
        const char* label;
        const char* from;
        const char* to;
    } cases[] = {
        {"animationCount missing", "animationCount=\"2\" ", ""},
        {"one ANIMATIONREF short", "animationCount=\"2\"", "animationCount=\"3\""},
        {"animation link missing", "animation=\"#sway\" ", ""},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.label;
        text.replace(at, std::string(c.from).size(), c.to);
        ScopedDatabase copy("SetDamage");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << c.label;
    }
}

} // namespace panimationsettest
