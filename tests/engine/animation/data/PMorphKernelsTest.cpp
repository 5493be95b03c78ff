// Morph modifiers: the weighted sum of the nine kernels, the weights a
// draw takes (user data by source, else the "weights" parameter, else 1),
// and the morph weights user data in scene files and copies.
#include "engine/animation/data/PMorphKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../modifier/ModifierFixtures.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"

// This file's own names, apart from those of the files built with it.
namespace pmorphkernelstest {

using namespace Zaviz;
using modifiertest::ScopedDatabase;
using qorvtest::make;

namespace {

// Runs the kernel registered under name once and returns what it wrote. The output is sized from
// inputs[0], which must therefore exist; a missing definition or kernel is recorded as a failure
// and gives an empty vector.
std::vector<float> runMorph(const char* name, const std::vector<std::vector<float>>& inputs, uint32_t count,
                            const float* weights)
{
    const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(name);
    EXPECT_NE(definition, nullptr) << name;
    // The EXPECT above only records the failure, and an ASSERT can't be used in a function that
    // returns a value, so the null case has to leave here.
    if (!definition || !definition->getStreamKernel())
        return {};
    EXPECT_EQ(definition->getInputCount(), inputs.size()) << name;
    // Four slots fit the widest kernels, Morph42 to Morph44. Slots past the inputs given stay
    // null, and a fifth input would overrun the array.
    const void* addresses[4] = {};
    for (size_t i = 0; i < inputs.size(); ++i)
        addresses[i] = inputs[i].data();
    // The fill value marks floats the kernel left alone, which is what the count 0 case expects
    // back. The extra float is a guard, checked after the call and then dropped.
    std::vector<float> out(inputs[0].size() + 1, -99.0f);
    void* outputs[] = {out.data()};
    PModifierStreamCall call = {nullptr, 0};
    definition->getStreamKernel()(weights, count, addresses, outputs, &call);
    EXPECT_EQ(out.back(), -99.0f) << name << ": written past the run";
    out.pop_back();
    return out;
}

// The modifier hooks for the definitions, the animation hooks for the
// weights user data class.
bool startMorphEngine()
{
    // The static runs the lambda on first use and keeps its result, so later tests get the same
    // answer without touching the engine again.
    static const bool started = [] {
        modifiertest::startModifierEngine();
        const PResult added = addEngineHooks(PAnimationEngine::hooks());
        if (added != P_OK && added != P_DUPLICATE_NAME)
            return false;
        // startModifierEngine has just run the engine up, so hooks that are new to it need a stop
        // here and a fresh start below. On a duplicate name a running engine is left as it is.
        if (added == P_OK && isInitialised())
            Zaviz::terminate();
        return isInitialised() || Zaviz::initialise() == P_OK;
    }();
    return started;
}

class PMorphKernelsTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes googletest skip the test body.
    void SetUp() override { ASSERT_TRUE(startMorphEngine()); }
};

TEST_F(PMorphKernelsTest, KernelsSumTheWeightedInputs)
{
    // A kernel with two inputs uses only the first two weights. Morph23 gives 0.25 * 1 + 0.75 * 5
    // = 4 for its first float, Morph44 gives 1 + 3 + 2 * 1 - 1 = 5. These values are exact in
    // binary, so the results can be compared with ==.
    const float quarters[4] = {0.25f, 0.75f, 2.0f, -1.0f};
    const struct {
        const char* name;
        std::vector<std::vector<float>> inputs;
        uint32_t count;
        std::vector<float> expected;
    } cases[] = {
        {"Morph23", {{1, 2, 3}, {5, 6, 7}}, 1, {4, 5, 6}},
        {"Morph22", {{1, 2, 3, 4}, {5, 6, 7, 8}}, 2, {4, 5, 6, 7}},
        {"Morph32", {{4, 8}, {0, 4}, {1, 1}}, 1, {3, 7}},
        {"Morph44", {{4, 4, 4, 4}, {4, 4, 4, 4}, {1, 2, 3, 4}, {1, 1, 1, 1}}, 1, {5, 7, 9, 11}},
        {"Morph34",
         {{4, 0, 0, 0, 8, 0, 0, 0}, {0, 4, 0, 0, 0, 8, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 1}},
         2,
         {1, 3, 2, 0, 2, 6, 0, 2}},
        // A count of 0 leaves the output as it was.
        {"Morph43", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 0, {-99, -99, -99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runMorph(c.name, c.inputs, c.count, quarters), c.expected);
    }
    // Left to right, each partial sum rounded to float: (1e8 - 1e8) + 1.
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(runMorph("Morph32", {{1e8f, 0}, {-1e8f, 0}, {1, 0}}, 1, ones), (std::vector<float>{1, 0}));
    // Floats near 1e8 lie 8 apart, so 1e8 + 1 rounds back to 1e8 and the last input leaves 0. A
    // sum kept in double would give 1 here.
    EXPECT_EQ(runMorph("Morph32", {{1e8f, 0}, {1, 0}, {-1e8f, 0}}, 1, ones), (std::vector<float>{0, 0}));
}

// Feeds the two morph inputs from sources 0 and 2 and leaves source 1 unused, so that picking
// weights by source and picking them by input give different results.
class PMorphWeightsTest : public PMorphKernelsTest {
protected:
    // A network of one "Morph22" entry whose two inputs are network inputs
    // 0 and 1, on an instance with three render data sources.
    PModifierNetworkInstance* makeInstance(PDatabase* database)
    {
        PResult result = P_OK;
        PModifierNetwork* network = PModifierNetwork::createModifierNetwork(database, "morph", &result);
        EXPECT_NE(network, nullptr);
        if (!network)
            return nullptr;
        EXPECT_EQ(network->setModifierCount(1), P_OK);
        EXPECT_EQ(network->setModifier(0, PModifierDefinition::findModifierDefinition("Morph22")), P_OK);
        EXPECT_EQ(network->compileModifierNetwork(), P_OK);
        PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(database, "instance");
        if (!instance)
            return nullptr;
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float2"), PRenderDataType::st()}};
        for (const char* name : {"source0", "source1", "source2"}) {
            PRenderDataSource* source = make<PRenderDataSource>(database, name);
            EXPECT_TRUE(source && source->createInterleavedStreams(1, streams, 2) == P_OK);
            EXPECT_EQ(instance->addSource(source, nullptr), P_OK);
        }
        EXPECT_EQ(instance->setModifierNetwork(network, true), P_OK);
        EXPECT_EQ(instance->setModifierInput(0, 0, 0), P_OK);
        EXPECT_EQ(instance->setModifierInput(1, 2, 0), P_OK);
        return instance;
    }

    static std::vector<float> weightsOf(const PModifierNetworkInstance* instance)
    {
        // A slot that computeWeights leaves unwritten would show as -5: all four have to be set,
        // even for a modifier with two inputs.
        std::vector<float> weights(4, -5.0f);
        PMorphKernels::computeWeights(instance, 0, weights.data());
        return weights;
    }
};

// Goes from the weakest origin to the strongest on purpose: the parameter is still set when the
// user data is added, so the later results show which of the two wins.
TEST_F(PMorphWeightsTest, UserDataThenParameterThenOnes)
{
    ScopedDatabase database("MorphWeights");
    // An instance whose parameters hold no "weights" sums its inputs.
    PModifierNetworkInstance* bare = make<PModifierNetworkInstance>(database.get(), "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(weightsOf(bare), (std::vector<float>{1, 1, 1, 1})) << "neither user data nor parameter";

    // A morph network gives the instance its "weights" parameter.
    PModifierNetworkInstance* instance = makeInstance(database.get());
    ASSERT_NE(instance, nullptr);
    ASSERT_GE(instance->findParameter("weights", 0), 0);

    ASSERT_EQ(instance->setVectorParameter("weights", Vector4::constructXYZW(0.25f, 0.75f, 3, 4), 0), P_OK);
    EXPECT_EQ(weightsOf(instance), (std::vector<float>{0.25f, 0.75f, 3, 4})) << "parameter";

    // Two weights: the input fed from source 0 takes weight 0, the one fed
    // from source 2 finds none and weighs 0; the unused slots stay 0.
    PMorphModifierWeightsUserDataObject* user =
        make<PMorphModifierWeightsUserDataObject>(database.get(), "w");
    ASSERT_NE(user, nullptr);
    // The count has to come first, since setWeight refuses an index at or past it.
    ASSERT_EQ(user->setWeightCount(2), P_OK);
    ASSERT_EQ(user->setWeight(0, 0.5f), P_OK);
    ASSERT_EQ(user->setWeight(1, 0.125f), P_OK);
    ASSERT_EQ(instance->addUserData(user, nullptr), P_OK);
    EXPECT_EQ(weightsOf(instance), (std::vector<float>{0.5f, 0, 0, 0})) << "user data over the parameter";
    ASSERT_EQ(user->setWeightCount(3), P_OK);
    ASSERT_EQ(user->setWeight(2, 0.75f), P_OK);
    // Weight 2 belongs to source 2, which feeds input 1, so 0.75 lands in slot 1 and the 0.125 of
    // source 1 appears nowhere. The user data was changed after it was attached, and the change
    // still counts.
    EXPECT_EQ(weightsOf(instance), (std::vector<float>{0.5f, 0.75f, 0, 0})) << "three weights";

    // The set-up hands the same four floats over as 16 bytes of draw data.
    uint32_t size = 0;
    const float* data = static_cast<const float*>(PMorphKernels::setUp(1, instance, nullptr, &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::vector<float>(data, data + 4), (std::vector<float>{0.5f, 0.75f, 0, 0}));
}

TEST_F(PMorphWeightsTest, WeightsUserDataKeepsItsWeightsThroughFilesAndCopies)
{
    ScopedDatabase database("MorphWeightsFile");
    PMorphModifierWeightsUserDataObject* none =
        make<PMorphModifierWeightsUserDataObject>(database.get(), "none");
    PMorphModifierWeightsUserDataObject* two =
        make<PMorphModifierWeightsUserDataObject>(database.get(), "two");
    ASSERT_TRUE(none && two);
    ASSERT_EQ(two->setWeightCount(2), P_OK);
    ASSERT_EQ(two->setWeight(0, 0.5f), P_OK);
    ASSERT_EQ(two->setWeight(1, -2.0f), P_OK);
    // With a count of 2 the valid indices are 0 and 1: a write at 2 is refused, a read at 2 gives
    // 0.
    EXPECT_EQ(two->setWeight(2, 1.0f), P_OUT_OF_RANGE);
    EXPECT_EQ(two->getWeight(2), 0.0f);

    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const std::string bytes = modifiertest::saveDatabase(database.get(), binary);
        ASSERT_FALSE(bytes.empty());
        // A count of 0 writes no weights element.
        if (!binary) {
            const size_t at = bytes.find("\"none\"");
            // The class tag contains WEIGHTS as well, so the search covers only the text from the
            // object's name up to the next such tag. It is case-sensitive, so a weightCount
            // attribute doesn't match.
            const size_t next = bytes.find("MORPHMODIFIERWEIGHTS", at);
            EXPECT_EQ(bytes.substr(at, next - at).find("WEIGHTS"), std::string::npos);
        }
        ScopedDatabase loaded("MorphWeightsLoaded");
        ASSERT_EQ(modifiertest::loadDatabase(loaded.get(), bytes), P_OK);
        auto* copy = static_cast<PMorphModifierWeightsUserDataObject*>(loaded.get()->findObject("two"));
        auto* empty = static_cast<PMorphModifierWeightsUserDataObject*>(loaded.get()->findObject("none"));
        ASSERT_TRUE(copy && empty);
        EXPECT_EQ(empty->getWeightCount(), 0u);
        ASSERT_EQ(copy->getWeightCount(), 2u);
        EXPECT_EQ(copy->getWeight(0), 0.5f);
        EXPECT_EQ(copy->getWeight(1), -2.0f);
    }

    ScopedDatabase other("MorphWeightsClone");
    PResult result = P_OK;
    PObject* clone = two->clone(other.get(), &result);
    ASSERT_NE(clone, nullptr);
    auto* cloned = static_cast<PMorphModifierWeightsUserDataObject*>(clone);
    ASSERT_EQ(cloned->getWeightCount(), 2u);
    EXPECT_EQ(cloned->getWeight(1), -2.0f);
}

// Damages one good XML text in four ways, each loaded into a fresh database. Any error code will
// do, as long as the load doesn't report P_OK.
TEST_F(PMorphWeightsTest, DamagedWeightsAreRefused)
{
    std::string good;
    {
        ScopedDatabase database("MorphWeightsDamage");
        auto* two = make<PMorphModifierWeightsUserDataObject>(database.get(), "two");
        ASSERT_NE(two, nullptr);
        ASSERT_EQ(two->setWeightCount(2), P_OK);
        good = modifiertest::saveDatabase(database.get(), false);
    }
    // This check and the two on the tags protect the edits below: replacing or erasing at npos
    // would throw.
    ASSERT_NE(good.find("weightCount=\"2\""), std::string::npos);
    const size_t weightsStart = good.find("<WEIGHTS");
    const size_t weightsEnd = good.find("</WEIGHTS>");
    ASSERT_NE(weightsStart, std::string::npos);
    ASSERT_NE(weightsEnd, std::string::npos);
    std::string withoutWeights = good;
    // Cuts from the start of the opening tag to the end of the closing one. The angle bracket in
    // the searched text keeps the class tag from matching.
    withoutWeights.erase(weightsStart, weightsEnd + std::strlen("</WEIGHTS>") - weightsStart);

    // Edits a copy, so each of these cases differs from the good text in the count alone.
    auto withCount = [&](const char* count) {
        std::string text = good;
        const std::string from = "weightCount=\"2\"";
        return text.replace(text.find(from), from.size(), std::string("weightCount=\"") + count + "\"");
    };
    // The text holds two weights, so 3 is one too many. 2000000000 still fits a signed 32-bit
    // integer but would need 8 billion bytes of floats.
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"negative count", withCount("-1")},
        {"count beyond the file", withCount("2000000000")},
        {"more weights than written", withCount("3")},
        {"weights element missing", withoutWeights},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedDatabase loaded("MorphWeightsDamaged");
        EXPECT_NE(modifiertest::loadDatabase(loaded.get(), c.text), P_OK);
    }
}

} // namespace

} // namespace pmorphkernelstest
