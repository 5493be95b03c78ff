// The data sources that rework their inputs: Perlin noise (deterministic,
// rotations perturbed and kept unit length), the slot filter (blocked slots
// stay empty, blocks wait for their set while loading) and the weighted and
// additive blenders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../data/AnimationFixtures.h"
#include "NetworkFixtures.h"
#include "engine/animation/network/PAnimationBlenderController.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationControllerPerlinNoise.h"
#include "engine/animation/network/PAnimationSlotFilter.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/datatypes/PAnimationKeyType.h"

// This file's own names, apart from those of the files built with it.
namespace panimationblendingsourcestest {

using namespace Zaviz;
using namespace animtest;

namespace {

PAnimationKeyType* keyType(const char* name)
{
    return findAnimationKeyType(name);
}

// A set whose one animation has constant channels on the given targets,
// each of the given key type: one slot per entry.
PAnimationSet* makeSet(PDatabase* database, const char* name,
                       const std::vector<std::pair<const char*, const char*>>& slots)
{
    // The animation is named after the set, so two sets of different names in one database also
    // get animations of different names.
    PAnimation* animation = make<PAnimation>(database, (std::string(name) + "Animation").c_str());
    // The count is set before the loop so that the indexes it fills exist; with two entries these
    // are 0 and 1.
    animation->setConstantChannelCount(uint32_t(slots.size()));
    for (uint32_t i = 0; i < slots.size(); ++i) {
        animation->setConstantChannelTargetName(i, slots[i].first);
        animation->setConstantChannelKeyType(i, keyType(slots[i].second));
    }
    PAnimationSet* set = make<PAnimationSet>(database, name);
    set->addAnimation(animation);
    // The rebuild comes after the animation is added and before the set is handed out, since the
    // tests ask the returned set for its slots and target names at once.
    set->rebuild();
    return set;
}

// The reference noise, from the formula with unsigned arithmetic.
double referenceInteger(int32_t i)
{
    // Signed overflow and left shifts of negative values are not reliable in C++, while unsigned
    // arithmetic wraps modulo 2^32, so the value is converted before anything is multiplied or
    // shifted.
    uint32_t u = uint32_t(i);
    u = u ^ (u << 13);
    const uint32_t v = (u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    // The mask leaves 31 bits, and dividing by 2^30 maps them to results above -1 and up to 1. For
    // i = 0 the products vanish, v is 1376312589 and the result is about -0.2818.
    return 1.0 - double(v) / 1073741824.0;
}

// Records the order in which a walk enters the nodes, as names each followed by a space. The
// parent passed to enter is ignored, and the true result lets the walk carry on into a node's
// inputs.
class OrderVisitor : public PAnimationHierarchyVisitContext {
public:
    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode*) override
    {
        log += std::string(node->getName()) + " ";
        return true;
    }
    std::string log;
};

} // namespace

// Checks the noise function against a reference worked out here in double, then the order of calls
// that connecting inputs needs, and last the evaluation of a node on one translation and one
// rotation slot.
TEST(PAnimationBlendingSourcesTest, PerlinNoiseIsDeterministicAndKeepsRotationsUnit)
{
    // The list takes in zero, both signs and the two ends of the int32_t range. The smallest value
    // is written as a subtraction because 2147483648 does not fit an int, and a wider type would
    // spoil the list's single element type.
    for (int32_t i : {0, 1, -1, 57, 12345, -2147483647 - 1, 2147483647})
        EXPECT_FLOAT_EQ(PAnimationControllerPerlinNoise::integerNoise(i), float(referenceInteger(i))) << i;
    // Smoothing takes half of the value and a quarter of each neighbour, so the weights sum to 1.
    // It must not be called at the ends of the int32_t range, where i - 1 or i + 1 would overflow.
    auto smooth = [](int32_t i) {
        return referenceInteger(i) / 2 + referenceInteger(i - 1) / 4 + referenceInteger(i + 1) / 4;
    };
    // At x = 2.5 the octaves sample 2.5, 5, 10 and 20.
    const double octave0 = smooth(2) + (smooth(3) - smooth(2)) * 0.5;
    // The frequency doubles and the amplitude halves from octave to octave. Only the first sample,
    // 2.5, lies between two integers and needs interpolation; 5, 10 and 20 are whole and use the
    // smoothed value alone. At a fraction of one half a linear and a symmetric cosine blend agree,
    // so this point does not tell them apart.
    const double reference = octave0 + smooth(5) * 0.5 + smooth(10) * 0.25 + smooth(20) * 0.125;
    EXPECT_NEAR(PAnimationControllerPerlinNoise::noise(2.5f), reference, 1e-5);
    EXPECT_EQ(PAnimationControllerPerlinNoise::noise(7.25f), PAnimationControllerPerlinNoise::noise(7.25f));
    // Neither NaN nor 1e30 can be converted to an integer with a defined result, so the function
    // has to deal with such input before it picks its lattice points.
    EXPECT_TRUE(std::isfinite(PAnimationControllerPerlinNoise::noise(std::nanf(""))));
    EXPECT_TRUE(std::isfinite(PAnimationControllerPerlinNoise::noise(1e30f)));

    ScopedDatabase database;
    PAnimationSet* set = makeSet(database.get(), "set", {{"head", "Rotation"}, {"head", "Translation"}});
    PAnimationSet* otherSet = makeSet(database.get(), "other", {{"head", "Rotation"}});
    // The slot filters here stand as data sources tied to a set and are not evaluated; the slot
    // values are handed to evaluateSource directly.
    PAnimationSlotFilter* source = make<PAnimationSlotFilter>(database.get(), "source");
    PAnimationSlotFilter* stranger = make<PAnimationSlotFilter>(database.get(), "stranger");
    PAnimationControllerPerlinNoise* noise = make<PAnimationControllerPerlinNoise>(database.get(), "noise");
    PTimeController* clock = make<PTimeController>(database.get(), "clock");
    ASSERT_EQ(source->setAnimationSet(set, nullptr), P_OK);
    ASSERT_EQ(stranger->setAnimationSet(otherSet, nullptr), P_OK);
    // The order matters: without a set of its own the noise node refuses a source, with one it
    // refuses a source of a different set, and it accepts one that shares its set. Input 1 takes a
    // time controller.
    EXPECT_EQ(noise->setInput(0, source), P_INSUFFICIENT_DATA);
    ASSERT_EQ(noise->setAnimationSet(set, nullptr), P_OK);
    EXPECT_EQ(noise->setInput(0, stranger), P_NOT_FOUND);
    ASSERT_EQ(noise->setInput(0, source), P_OK);
    ASSERT_EQ(noise->setInput(1, clock), P_OK);
    char buffer[32];
    ASSERT_EQ(noise->getInputName(1, buffer, sizeof buffer), P_OK);
    EXPECT_STREQ(buffer, "Time controller");

    // The noise position comes from the animation clock, which is shared state. It is set for the
    // two evaluations and put back to 0 right after them, before any assertion can leave the test
    // early.
    setAnimationClock(3.0f);
    const int32_t rotation = set->findSlot(keyType("Rotation"), 0);
    const int32_t translation = set->findSlot(keyType("Translation"), 0);
    const float s = std::sqrt(0.5f);
    // The value (s, 0, 0, s) is a unit quaternion, a quarter turn about x. The translation slot
    // gets the same numbers, which must not show up in the output, as noise replaces a
    // translation.
    SlotArray input = filledSlots(set, s, 0, 0, s);
    std::vector<uint32_t> memory;
    const SlotArray out = evaluateSource(noise, set, &memory, {&input});
    const SlotArray again = evaluateSource(noise, set, &memory, {&input});
    setAnimationClock(0.0f);
    // Slots are taken in table order, each component 100 further along.
    ASSERT_EQ(translation, 0);
    // The order of the slots fixes where each one samples. Slot 0 takes four samples at 3, 103,
    // 203 and 303, so the rotation in slot 1 starts at 403, the position used for its expected w
    // below.
    ASSERT_EQ(rotation, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[translation].value[i], PAnimationControllerPerlinNoise::noise(3.0f + 100.0f * float(i)))
            << i;
        // Both runs share the node memory and the clock value, so an exact match shows that the
        // first run leaves nothing behind that alters the second.
        EXPECT_EQ(out[translation].value[i], again[translation].value[i]);
    }
    // The rotation's w is moved by the noise, then the whole normalised and
    // kept on the input's side.
    float expected[4] = {s, 0, 0, s + PAnimationControllerPerlinNoise::noise(403.0f)};
    // The y and z components are zero, so x and w alone make up the length.
    const float length = std::sqrt(expected[0] * expected[0] + expected[3] * expected[3]);
    for (float& component : expected)
        component /= length;
    if (s * expected[0] + s * expected[3] < 0.0f)
        expected[3] = -expected[3];
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[rotation].value[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(out[rotation].description.getSortKey(), set->getSlot(rotation)->getSortKey());

    // Without an input the output stays empty.
    const SlotArray empty = evaluateSource(noise, set, &memory);
    // evaluateSource zeroes the output before the call, so an empty description and a zero value
    // mean that the evaluation wrote nothing into the slot.
    EXPECT_TRUE(empty[0].isEmpty());
    EXPECT_EQ(empty[0].value[0], 0.0f);
}

TEST(PAnimationBlendingSourcesTest, SlotFilterLeavesBlockedSlotsEmpty)
{
    ScopedDatabase database;
    PAnimationSet* set = makeSet(
        database.get(), "set",
        {{"a", "CameraFov"}, {"b", "CameraFov"}, {"c", "CameraFov"}, {"d", "CameraFov"}, {"e", "CameraFov"}});
    ASSERT_EQ(set->getSlotCount(), 5u);
    PAnimationSlotFilter* filter = make<PAnimationSlotFilter>(database.get(), "filter");
    ASSERT_EQ(filter->setAnimationSet(set, nullptr), P_OK);
    // Slots are sorted by descending name index: "b" is slot 3.
    ASSERT_EQ(set->findSlot(keyType("CameraFov"), set->findTargetName("b")), 3);
    // All four calls succeed but a single block counts: the repeat adds nothing, "nobody" is not a
    // target of the set, and "a" has no Rotation slot.
    ASSERT_EQ(filter->addBlock("b", keyType("CameraFov")), P_OK);
    ASSERT_EQ(filter->addBlock("b", keyType("CameraFov")), P_OK);
    ASSERT_EQ(filter->addBlock("nobody", keyType("CameraFov")), P_OK);
    ASSERT_EQ(filter->addBlock("a", keyType("Rotation")), P_OK);
    ASSERT_EQ(filter->getBlockedCount(), 1u);
    SlotArray input = filledSlots(set, 7, 8, 9, 10);
    std::vector<uint32_t> memory;
    const SlotArray out = evaluateSource(filter, set, &memory, {&input});
    for (uint32_t slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(out[slot].isEmpty(), slot == 3) << slot;
        EXPECT_EQ(out[slot].value[0], slot == 3 ? 0.0f : 7.0f) << slot;
    }
    // An empty list passes everything.
    PAnimationSlotFilter* open = make<PAnimationSlotFilter>(database.get(), "open");
    ASSERT_EQ(open->setAnimationSet(set, nullptr), P_OK);
    std::vector<uint32_t> openMemory;
    const SlotArray all = evaluateSource(open, set, &openMemory, {&input});
    EXPECT_FALSE(all[3].isEmpty());
}

// A block is given as a target name and a key type but held as a slot index, which needs the set's
// table. A file may bring the filter before its set, so blocks can be pending during a load; none
// may be left when it ends.
TEST(PAnimationBlendingSourcesTest, SlotFilterBlocksWaitForTheirSetWhenLoaded)
{
    ScopedDatabase source("FilterSource");
    PAnimationSet* set = makeSet(source.get(), "set", {{"a", "CameraFov"}, {"b", "Scale"}});
    PAnimationSlotFilter* filter = make<PAnimationSlotFilter>(source.get(), "filter");
    ASSERT_EQ(filter->setAnimationSet(set, nullptr), P_OK);
    ASSERT_EQ(filter->addBlock("b", keyType("Scale")), P_OK);
    for (bool binary : {true, false}) {
        ScopedDatabase copy("FilterCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PAnimationSlotFilter* loaded = find<PAnimationSlotFilter>(copy.get(), "filter");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getPendingCount(), 0u);
        ASSERT_EQ(loaded->getBlockedCount(), 1u);
        const PAnimationSet* loadedSet = loaded->getAnimationSet();
        // The expected index is looked up in the copy's own set, so the test does not depend on
        // how the two slots happen to be sorted.
        EXPECT_EQ(loaded->getBlockedSlot(0),
                  uint32_t(loadedSet->findSlot(keyType("Scale"), loadedSet->findTargetName("b"))));
        PResult result = P_OK;
        PAnimationSlotFilter* clone = static_cast<PAnimationSlotFilter*>(loaded->clone(copy.get(), &result));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getBlockedCount(), 1u);
    }
    std::string text = saveDatabase(source.get(), false);
    // The 20 characters are the length of the attribute with its quoted value. The text form is
    // used because it can be edited in place. Should the attribute be absent, find gives npos and
    // replace throws, so the test cannot pass on an undamaged file.
    text.replace(text.find("blockKeyType=\"Scale\""), 20, "blockKeyType=\"Scales\"");
    ScopedDatabase copy("FilterDamage");
    EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA);
}

// Runs a table of cases through both blenders. Values go straight to evaluateSource, so no inputs
// are connected; just the set, the input count and the weights are prepared.
TEST(PAnimationBlendingSourcesTest, WeightedAndAdditiveBlendRules)
{
    ScopedDatabase database;
    PAnimationSet* set = makeSet(database.get(), "set", {{"n", "Translation"}, {"n", "Rotation"}});
    const uint32_t move = uint32_t(set->findSlot(keyType("Translation"), 0));
    const uint32_t turn = uint32_t(set->findSlot(keyType("Rotation"), 0));
    // Builds one input's slot array. An empty vector leaves that slot empty, which stands for an
    // input that does not carry it.
    auto slots = [&](std::vector<float> translation, std::vector<float> rotation) {
        SlotArray array(2, PAnimationSlotValue{});
        if (!translation.empty())
            array[move] =
                PAnimationSlotValue{{translation[0], translation[1], translation[2], 0}, *set->getSlot(move)};
        if (!rotation.empty())
            array[turn] = PAnimationSlotValue{{rotation[0], rotation[1], rotation[2], rotation[3]},
                                              *set->getSlot(turn)};
        return array;
    };
    const float s = std::sqrt(0.5f);
    // The weighted mean is (1 * 1 + 3 * 3) / (1 + 3) = 2.5. A slot divides by the weights of the
    // inputs that carry it, so a lone (2, 4, 6) is not halved. The quaternions q and -q are the
    // same rotation and must be brought to one sign, or they would cancel. Additive layers are
    // scaled and summed without dividing: 1 + 0.5 * 1 = 1.5, and with no base 2 * 1 = 2.
    struct Case {
        const char* label;
        bool additive;
        std::vector<float> weights;
        std::vector<SlotArray> inputs;
        std::vector<float> translation; // empty: the slot stays empty
        // In the additive rotation case the base is a quarter turn about x and the layer one about
        // z. Conjugating the layer as inverse(base) * layer * base carries its axis from z to y,
        // which gives (0, s, 0, s).
        std::vector<float> rotation;
    } cases[] = {
        {"weighted mean", false, {1, 3}, {slots({1, 0, 0}, {}), slots({3, 0, 0}, {})}, {2.5f, 0, 0}, {}},
        {"all weights zero", false, {0, 0}, {slots({1, 0, 0}, {0, 0, 0, 1}), slots({3, 0, 0}, {})}, {}, {}},
        {"q and -q", false, {1, 1}, {slots({}, {0, 0, s, s}), slots({}, {0, 0, -s, -s})}, {}, {0, 0, s, s}},
        {"only one input carries it", false, {1, 1}, {slots({2, 4, 6}, {}), slots({}, {})}, {2, 4, 6}, {}},
        {"additive layer", true, {1, 0.5f}, {slots({1, 2, 3}, {}), slots({1, 0, 0}, {})}, {1.5f, 2, 3}, {}},
        {"additive rotation conjugates",
         true,
         {1, 1},
         {slots({}, {s, 0, 0, s}), slots({}, {0, 0, s, s})},
         {},
         {0, s, 0, s}},
        {"additive without a base", true, {1, 2}, {slots({}, {}), slots({1, 1, 1}, {})}, {2, 2, 2}, {}},
    };
    // The blenders of all cases live in one database, so the running index gives each its own
    // name.
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "blender" + std::to_string(index++);
        // The two make calls return different pointer types; casting one branch to the common base
        // lets the conditional convert the other.
        PAnimationWeightedInputsBlender* blender =
            c.additive ? static_cast<PAnimationWeightedInputsBlender*>(
                             make<PAnimationAdditiveBlenderController>(database.get(), name.c_str()))
                       : make<PAnimationWeightedBlenderController>(database.get(), name.c_str());
        ASSERT_EQ(blender->setAnimationSet(set, nullptr), P_OK);
        // The count comes before the weights, as setWeight refuses an index at or past the count.
        ASSERT_EQ(blender->setInputCount(uint32_t(c.inputs.size())), P_OK);
        for (uint32_t j = 0; j < c.weights.size(); ++j)
            ASSERT_EQ(blender->setWeight(j, c.weights[j]), P_OK);
        std::vector<const SlotArray*> inputs;
        for (const SlotArray& input : c.inputs)
            inputs.push_back(&input);
        std::vector<uint32_t> memory;
        const SlotArray out = evaluateSource(blender, set, &memory, inputs);
        // An empty expected vector stands for an empty slot, and the loop after it then compares
        // nothing. For a translation three components are compared, so its w is left unchecked.
        EXPECT_EQ(out[move].isEmpty(), c.translation.empty()) << c.label;
        for (uint32_t i = 0; i < c.translation.size(); ++i)
            EXPECT_NEAR(out[move].value[i], c.translation[i], 1e-6f) << c.label << " " << i;
        EXPECT_EQ(out[turn].isEmpty(), c.rotation.empty()) << c.label;
        for (uint32_t i = 0; i < c.rotation.size(); ++i)
            EXPECT_NEAR(out[turn].value[i], c.rotation[i], 1e-6f) << c.label << " " << i;
    }
}

// Covers the blender's connections and their error codes, the order of a walk, saving, loading and
// cloning, damaged text files, and the limit of 32 inputs.
TEST(PAnimationBlendingSourcesTest, BlenderInputsFilesAndDamage)
{
    ScopedDatabase source("BlendSource");
    PAnimationSet* set = makeSet(source.get(), "set", {{"n", "Translation"}});
    PAnimationSet* otherSet = makeSet(source.get(), "other", {{"n", "Translation"}});
    PAnimationSlotFilter* first = make<PAnimationSlotFilter>(source.get(), "first");
    PAnimationSlotFilter* second = make<PAnimationSlotFilter>(source.get(), "second");
    PAnimationSlotFilter* stranger = make<PAnimationSlotFilter>(source.get(), "stranger");
    first->setAnimationSet(set, nullptr);
    second->setAnimationSet(set, nullptr);
    stranger->setAnimationSet(otherSet, nullptr);
    PAnimationWeightedBlenderController* blender =
        make<PAnimationWeightedBlenderController>(source.get(), "blender");
    ASSERT_EQ(blender->setInputCount(2), P_OK);
    // Raising the input count creates weights of 0, so a new input adds nothing until its weight
    // is set.
    EXPECT_EQ(blender->getWeight(1), 0.0f);
    EXPECT_EQ(blender->setInput(0, first), P_INSUFFICIENT_DATA);
    ASSERT_EQ(blender->setAnimationSet(set, nullptr), P_OK);
    EXPECT_EQ(blender->setInput(0, stranger), P_NOT_FOUND);
    EXPECT_EQ(blender->setInput(2, first), P_OUT_OF_RANGE);
    // The index is checked even when the input is being cleared with null.
    EXPECT_EQ(blender->setInput(2, nullptr), P_OUT_OF_RANGE);
    EXPECT_EQ(blender->setInput(0, set), P_WRONG_TYPE);
    ASSERT_EQ(blender->setInput(0, first), P_OK);
    ASSERT_EQ(blender->setInput(1, second), P_OK);
    EXPECT_EQ(blender->setWeight(2, 1), P_OUT_OF_RANGE);
    ASSERT_EQ(blender->setWeight(0, 0.25f), P_OK);
    ASSERT_EQ(blender->setWeight(1, 0.75f), P_OK);
    char buffer[32];
    ASSERT_EQ(blender->getInputName(1, buffer, sizeof buffer), P_OK);
    EXPECT_STREQ(buffer, "Anim Data Source 1");
    // The name has 18 characters and needs a 19th for the terminating zero, so a buffer of 18 is
    // one short.
    EXPECT_EQ(blender->getInputName(1, buffer, 18), P_INSUFFICIENT_DATA);
    EXPECT_EQ(blender->getInputName(2, buffer, sizeof buffer), P_OUT_OF_RANGE);
    EXPECT_EQ(blender->getInputType(1), PAnimationHierarchyNode::P_CONNECTION_SLOT_ARRAY);
    EXPECT_EQ(blender->getInputType(2), PAnimationHierarchyNode::P_CONNECTION_NONE);
    OrderVisitor visitor;
    EXPECT_TRUE(blender->visit(&visitor, nullptr));
    // The walk enters the node itself first and then its inputs in index order.
    EXPECT_EQ(visitor.log, "blender first second ");

    for (bool binary : {true, false}) {
        ScopedDatabase copy("BlendCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PAnimationWeightedBlenderController* loaded =
            find<PAnimationWeightedBlenderController>(copy.get(), "blender");
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getInputCount(), 2u);
        // Comparing with objects found in the copy shows that the links were resolved there and do
        // not lead back to the source database.
        EXPECT_EQ(loaded->getInput(0), copy->findObject("first"));
        EXPECT_EQ(loaded->getInput(1), copy->findObject("second"));
        EXPECT_EQ(loaded->getWeight(0), 0.25f);
        EXPECT_EQ(loaded->getWeight(1), 0.75f);
        PResult result = P_OK;
        auto* clone = static_cast<PAnimationWeightedBlenderController*>(loaded->clone(copy.get(), &result));
        ASSERT_NE(clone, nullptr);
        // A clone in the same database points at the same input objects as its original; the
        // inputs are not cloned along with it.
        EXPECT_EQ(clone->getInput(1), loaded->getInput(1));
        EXPECT_EQ(clone->getWeight(1), 0.75f);
    }
    const std::string good = saveDatabase(source.get(), false);
    // Each case swaps one piece of the good text: a count that is missing or one too high, a link
    // that is gone, or a weight attribute under another name. The weight 0.75 is found by its
    // leading "7.5", as the text holds it in exponent form.
    struct Case {
        const char* label;
        const char* from;
        const char* to;
    } cases[] = {
        {"inputCount missing", "inputCount=\"2\" ", ""},
        {"one input short", "inputCount=\"2\"", "inputCount=\"3\""},
        {"input link missing", "input=\"#second\" ", ""},
        {"weight missing", "weight=\"7.5", "wait=\"7.5"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        // Without this check a change in the text format would make the damage miss its place.
        ASSERT_NE(at, std::string::npos) << c.label;
        text.replace(at, std::string(c.from).size(), c.to);
        ScopedDatabase copy("BlendDamage");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << c.label;
    }

    // A blend looks at 32 inputs at most: a blender of 32 loads and blends
    // them all; a file that lists 33 is refused, and a blender given 33 in
    // memory (which no network takes) looks at the first 32 only.
    ScopedDatabase wide("BlendWide");
    PAnimationSet* wideSet = makeSet(wide.get(), "set", {{"n", "Translation"}});
    PAnimationSlotFilter* only = make<PAnimationSlotFilter>(wide.get(), "only");
    only->setAnimationSet(wideSet, nullptr);
    PAnimationWeightedBlenderController* fan = make<PAnimationWeightedBlenderController>(wide.get(), "fan");
    ASSERT_EQ(fan->setAnimationSet(wideSet, nullptr), P_OK);
    // The setter takes 33, so the limit has to hold in the evaluation. The 33rd input carries 33
    // and would raise the mean to 561 / 33 = 17, which the expected 528 / 32 = 16.5 rules out.
    ASSERT_EQ(fan->setInputCount(33), P_OK);
    // Input i moves by i + 1: the mean of 1 to 32 is 16.5.
    std::vector<SlotArray> inputs;
    for (uint32_t i = 0; i < 33; ++i) {
        ASSERT_EQ(fan->setInput(i, only), P_OK);
        ASSERT_EQ(fan->setWeight(i, 1.0f), P_OK);
        inputs.push_back(SlotArray{PAnimationSlotValue{{float(i + 1), 0, 0, 0}, *wideSet->getSlot(0)}});
    }
    std::vector<const SlotArray*> pointers;
    // The pointers are gathered in a second loop because push_back may move the arrays while the
    // vector is still growing.
    for (const SlotArray& input : inputs)
        pointers.push_back(&input);
    std::vector<uint32_t> memory;
    SlotArray out = evaluateSource(fan, wideSet, &memory, pointers);
    ASSERT_FALSE(out[0].isEmpty());
    EXPECT_NEAR(out[0].value[0], 16.5f, 1e-5f);
    // The pointer list and the input count drop to 32 together, and before saving, so that the
    // files hold 32 inputs and the loaded blender gets as many arrays.
    pointers.pop_back();
    ASSERT_EQ(fan->setInputCount(32), P_OK);
    const std::string wideText = saveDatabase(wide.get(), false);
    for (bool binary : {true, false}) {
        ScopedDatabase copy("BlendWideCopy");
        ASSERT_EQ(loadDatabase(copy.get(), binary ? saveDatabase(wide.get(), true) : wideText), P_OK)
            << binary;
        auto* loaded = find<PAnimationWeightedBlenderController>(copy.get(), "fan");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getInputCount(), 32u) << binary;
        out = evaluateSource(loaded, wideSet, &memory, pointers);
        ASSERT_FALSE(out[0].isEmpty()) << binary;
        EXPECT_NEAR(out[0].value[0], 16.5f, 1e-5f) << binary;
    }
    // The same file with one more input and weight (each element is a
    // line of its own).
    auto repeatLast = [](std::string* text, const std::string& element) {
        // The search runs from the end to find the last such element, and the space after the name
        // keeps longer element names from matching.
        const size_t begin = text->rfind("<" + element + " ");
        // A failed ASSERT leaves the lambda alone, not the test, and needs a void function; hence
        // the text is changed through a pointer and nothing is returned.
        ASSERT_NE(begin, std::string::npos) << element;
        // Stepping past the line break makes the copied piece a whole line, which goes in directly
        // after the original.
        const size_t end = text->find('\n', begin) + 1;
        text->insert(end, text->substr(begin, end - begin));
    };
    std::string over = wideText;
    const size_t count = over.find("inputCount=\"32\"");
    ASSERT_NE(count, std::string::npos);
    over.replace(count, 16, "inputCount=\"33\"");
    repeatLast(&over, "BLENDERINPUT");
    repeatLast(&over, "BLENDERWEIGHT");
    ScopedDatabase refused("BlendWideRefused");
    EXPECT_EQ(loadDatabase(refused.get(), over), P_CORRUPT_DATA) << over;
}

} // namespace panimationblendingsourcestest
