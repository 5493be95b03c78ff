// Morph targets: the morph-target network instance binds objects of its
// database by name, and its blender writes slot values as the "weights" of
// modifier network instances.
#include "engine/animation/network/PAnimationTargetBlenderMorphTarget.h"

#include <gtest/gtest.h>

#include <vector>

#include "../modifier/ModifierFixtures.h"
#include "NetworkInstanceFixtures.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/network/PAnimationNetworkInstanceMorphTarget.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/render/shader/PShaderParameterValue.h"

// This file's own names, apart from those of the files built with it.
namespace panimationtargetblendermorphtargettest {

using namespace Zaviz;
using namespace animtest;

namespace {

// A modifier network instance "face" over a one-entry "Morph22" network:
// it has the "weights" parameter.
PModifierNetworkInstance* makeMorphInstance(PDatabase* database)
{
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::createModifierNetwork(database, "morph", &result);
    // The checks run left to right and stop at the first failure: the count is set before entry 0
    // is filled, and compiling comes last, once the entry is in place. A null return is what the
    // tests look for, so a failed step ends them before the instance is used.
    if (!network || network->setModifierCount(1) != P_OK ||
        network->setModifier(0, PModifierDefinition::findModifierDefinition("Morph22")) != P_OK ||
        network->compileModifierNetwork() != P_OK)
        return nullptr;
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(database, "face");
    if (!instance || instance->setModifierNetwork(network, true) != P_OK)
        return nullptr;
    return instance;
}

// Copies the first four floats of the parameter, however many the key type wrote. If the parameter
// isn't found the result is empty, so comparing it with four expected values fails instead of
// reading through a null pointer.
std::vector<float> weightsOf(const PModifierNetworkInstance* instance)
{
    const PShaderParameterValue* value = instance->findParameterValue("weights", 0);
    if (!value)
        return {};
    return std::vector<float>(value->payload.f, value->payload.f + 4);
}

class MorphTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The modifier classes and definitions, and the animation classes.
        modifiertest::startModifierEngine();
        startAnimationEngine();
    }

    // A set of one channel per key type and target, played by a controller
    // into a morph-target blender bound by a morph-target instance.
    PAnimationNetworkInstanceMorphTarget*
    makeNetwork(PDatabase* database, const std::vector<std::pair<const char*, const char*>>& drives)
    {
        // This call also fills the member set, which the blender is given below, so it has to come
        // first.
        PAnimationController* controller = makeController(database, drives);
        if (!controller)
            return nullptr;
        blender = make<PAnimationTargetBlenderMorphTarget>(database, "blender");
        blender->setAnimationSet(set, nullptr);
        EXPECT_EQ(blender->setDataSource(controller, nullptr), P_OK);
        // The instance is bound last, after the blender has its set and its data source. Target
        // names are resolved during this call, so the named objects must already exist in the
        // database, and a name that can't be resolved is reported from here.
        auto* instance = make<PAnimationNetworkInstanceMorphTarget>(database, "morphs");
        EXPECT_EQ(instance->bindTarget(blender), P_OK);
        return instance;
    }

    // Each pair in drives is a key type name followed by a target name, and pair i becomes
    // "channel" plus i. Besides returning the controller, the method leaves the new set in the
    // fixture for makeNetwork, slotsWith and the tests.
    PAnimationController* makeController(PDatabase* database,
                                         const std::vector<std::pair<const char*, const char*>>& drives)
    {
        PAnimation* animation = make<PAnimation>(database, "clip");
        for (size_t i = 0; i < drives.size(); ++i) {
            const std::string name = "channel" + std::to_string(i);
            const PAnimationKeyType* keyType = findAnimationKeyType(drives[i].first);
            EXPECT_NE(keyType, nullptr);
            // EXPECT_NE records a failure but lets the function go on, and ASSERT_NE can't be used
            // in a function that returns a value. The explicit return keeps the null key type from
            // being dereferenced just below.
            if (!keyType)
                return nullptr;
            // A single key at time 0 holds one zero per component. The zeros don't affect the
            // results, because the tests pass their own slot values straight to applyToTargets.
            const std::vector<float> values(keyType->getComponentCount(), 0.0f);
            PAnimationChannel* channel = makeChannel(database, name.c_str(), drives[i].first, {0}, values);
            EXPECT_NE(channel, nullptr);
            if (!channel)
                return nullptr;
            animation->addChannel(channel, drives[i].second);
        }
        set = make<PAnimationSet>(database, "set");
        set->addAnimation(animation);
        // The set is rebuilt after the animation has been added and before the controller receives
        // it. slotsWith later takes its slot count and descriptions from this set.
        EXPECT_EQ(set->rebuild(), P_OK);
        // The name matters: one test uses "clock" as a morph target to get an object that exists
        // but has the wrong class.
        PTimeController* clock = make<PTimeController>(database, "clock");
        PAnimationController* controller = make<PAnimationController>(database, "controller");
        controller->setAnimationSet(set, nullptr);
        controller->setAnimation(animation, nullptr);
        controller->setTimeController(clock, nullptr);
        return controller;
    }

    // The set's slots, each with the value given for its key type.
    std::vector<PAnimationSlotValue> slotsWith(const std::vector<float>& value) const
    {
        // Every slot receives the same four numbers, so differences in the outcome come from the
        // slot's key type and target alone. The set must have been built before this is called,
        // and value needs at least four entries because it is indexed without a check.
        std::vector<PAnimationSlotValue> slots(set->getSlotCount());
        for (uint32_t s = 0; s < slots.size(); ++s) {
            slots[s].description = set->getSlots()[s];
            for (uint32_t c = 0; c < 4; ++c)
                slots[s].value[c] = value[c];
        }
        return slots;
    }

    // makeController assigns set, while blender is assigned by makeNetwork alone and stays null in
    // a test that calls makeController directly. A test that builds several networks overwrites
    // both pointers on each pass, so they refer to the latest database.
    PAnimationSet* set = nullptr;
    PAnimationTargetBlenderMorphTarget* blender = nullptr;
};

TEST_F(MorphTargetTest, SlotValuesBecomeTheWeightsOfTheNamedInstance)
{
    // Each case is fed 0.3, 0.7, 9, 9. The key type decides how many components get through and
    // the rest are written as 0: MorphTargetWeight2 gives 0.3, 0.7, 0, 0. The nines would show up
    // if an unused component leaked into the parameter.
    const struct {
        const char* keyType;
        std::vector<float> expected;
    } cases[] = {
        {"MorphTargetWeight1", {0.3f, 0, 0, 0}},
        {"MorphTargetWeight2", {0.3f, 0.7f, 0, 0}},
        {"MorphTargetWeight3", {0.3f, 0.7f, 9, 0}},
        {"MorphTargetWeight4", {0.3f, 0.7f, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyType);
        ScopedDatabase database("MorphTargets");
        // "face" has to be created before makeNetwork, because binding searches the database by
        // name. A new database per case also means that weights written by the previous case can't
        // satisfy this one.
        PModifierNetworkInstance* face = makeMorphInstance(database.get());
        ASSERT_NE(face, nullptr);
        PAnimationNetworkInstanceMorphTarget* instance = makeNetwork(database.get(), {{c.keyType, "face"}});
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(instance->getTargetRecord(0), nullptr);
        EXPECT_EQ(instance->getTargetRecord(0)->object, face);

        const std::vector<PAnimationSlotValue> slots = slotsWith({0.3f, 0.7f, 9, 9});
        ASSERT_EQ(blender->applyToTargets(instance, slots.data()), P_OK);
        EXPECT_EQ(weightsOf(face), c.expected);
    }
}

TEST_F(MorphTargetTest, MissingTargetsAndOtherInstancesAreRefusedOrPassedOver)
{
    ScopedDatabase database("MorphTargetsMissing");
    PModifierNetworkInstance* face = makeMorphInstance(database.get());
    ASSERT_NE(face, nullptr);
    // Distinct non-zero weights are stored first, so that any write by the blender, even of zeros,
    // would show in the comparison further down.
    ASSERT_EQ(face->setVectorParameter("weights", Vector4::constructXYZW(1, 2, 3, 4), 0), P_OK);
    // "ghost" names nothing; "clock" names an object that is no modifier
    // network instance.
    modifiertest::CapturedPrints prints;
    // The message capture is already in place here because the report about "ghost" is printed
    // while makeNetwork binds the instance.
    PAnimationNetworkInstanceMorphTarget* instance =
        makeNetwork(database.get(), {{"MorphTargetWeight2", "ghost"}, {"MorphTargetWeight2", "clock"}});
    ASSERT_NE(instance, nullptr);
    bool reported = false;
    for (const std::string& message : prints.messages)
        reported = reported || message.find("ghost") != std::string::npos;
    EXPECT_TRUE(reported);

    PAnimationTargetRecord record = {nullptr, 0, nullptr};
    EXPECT_EQ(instance->findTarget("ghost", &record), P_NOT_FOUND);
    EXPECT_EQ(instance->findTarget(nullptr, &record), P_NULL_POINTER);
    // No channel drives "face", yet it is found, so findTarget isn't limited to the targets that
    // the animation names.
    EXPECT_EQ(instance->findTarget("face", &record), P_OK);
    EXPECT_EQ(record.object, face);

    const std::vector<PAnimationSlotValue> slots = slotsWith({0.5f, 0.5f, 0, 0});
    // Neither slot has a usable target, but the call still succeeds and "face" keeps 1, 2, 3, 4.
    // Unresolved targets are skipped and don't make the whole update fail.
    EXPECT_EQ(blender->applyToTargets(instance, slots.data()), P_OK);
    EXPECT_EQ(weightsOf(face), (std::vector<float>{1, 2, 3, 4}));

    // Only a morph-target instance is served.
    auto* other = make<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(blender->applyToTargets(other, slots.data()), P_WRONG_TYPE);
}

TEST_F(MorphTargetTest, TheGeneralTargetBlenderDrivesMorphWeightsToo)
{
    ScopedDatabase database("MorphTargetsGeneral");
    PModifierNetworkInstance* face = makeMorphInstance(database.get());
    ASSERT_NE(face, nullptr);
    // Weights user data on its own ("wts") and attached to the instance.
    auto* own = make<PMorphModifierWeightsUserDataObject>(database.get(), "wts");
    auto* attached = make<PMorphModifierWeightsUserDataObject>(database.get(), "faceWeights");
    ASSERT_TRUE(own && attached);
    // Two weights mean that indices 0 and 1 are valid. That makes "#wts#1" the last usable address
    // and puts "#wts#7" out of range.
    ASSERT_EQ(own->setWeightCount(2), P_OK);
    ASSERT_EQ(attached->setWeightCount(2), P_OK);
    ASSERT_EQ(face->addUserData(attached, nullptr), P_OK);

    // "#face" addresses the instance's parameter, "#wts#1" a weight of a user data object found by
    // its own name, and "#face#0" a weight of the data attached to "face". The last two entries
    // have an index that is too high and no index at all, and must change nothing.
    PAnimationController* controller =
        makeController(database.get(), {{"MorphTargetWeight3", "#face"},
                                        {"MorphTargetWeight1", "#wts#1"},
                                        {"MorphTargetWeight1", "#face#0"},
                                        {"MorphTargetWeight1", "#wts#7"},
                                        {"MorphTargetWeight1", "#faceWeights"}});
    ASSERT_NE(controller, nullptr);
    auto* general = make<PAnimationTargetBlenderController>(database.get(), "general");
    general->setAnimationSet(set, nullptr);
    ASSERT_EQ(general->setDataSource(controller, nullptr), P_OK);
    PNode* root = make<PNode>(database.get(), "root");
    auto* instance = make<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
    ASSERT_TRUE(root && instance);
    ASSERT_EQ(instance->bind(general, root), P_OK);

    const std::vector<PAnimationSlotValue> slots = slotsWith({0.25f, 0.5f, 0.75f, 9});
    ASSERT_EQ(general->applyToTargets(instance, slots.data()), P_OK);
    // The general blender passes the fourth component through, so the 9 arrives even for
    // MorphTargetWeight3. The morph-target blender writes 0 there for the same key type.
    EXPECT_EQ(weightsOf(face), (std::vector<float>{0.25f, 0.5f, 0.75f, 9}));
    // The weight number after the second "#"; without one nothing changes.
    EXPECT_EQ(own->getWeight(0), 0.0f);
    // The single-weight channel delivers the first slot component, 0.25, to index 1. Index 0
    // staying at 0 shows that the out-of-range channel wasn't redirected to another weight.
    EXPECT_EQ(own->getWeight(1), 0.25f);
    EXPECT_EQ(attached->getWeight(0), 0.25f);
    EXPECT_EQ(attached->getWeight(1), 0.0f);
}

} // namespace

} // namespace panimationtargetblendermorphtargettest
