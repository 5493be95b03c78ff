// The engine started with the render, modifier and animation hooks, twice
// over: the morph, morph-target and compile-node classes are bound and make
// objects, and the culling and morph definitions carry their kernels and
// set-ups after each start.
#include "engine/animation/PAnimationEngine.h"

#include <gtest/gtest.h>

#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/network/PAnimationNetworkInstanceMorphTarget.h"
#include "engine/animation/network/PAnimationTargetBlenderMorphTarget.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/scene/PCompileNode.h"
#include "modifier/ModifierFixtures.h"

using namespace Zaviz;

namespace {

// Checks one started engine: the four descriptors must each make an object and the named
// definitions must be found with their kernels. An ASSERT leaves only this function, so after a
// failure the caller still goes on to terminate and initialise.
void expectRegistered()
{
    const PClassDescriptor* classes[] = {
        PMorphModifierWeightsUserDataObject::classDescriptor(),
        PAnimationTargetBlenderMorphTarget::classDescriptor(),
        PAnimationNetworkInstanceMorphTarget::classDescriptor(),
        PCompileNode::classDescriptor(),
    };
    // Local to this call, so its destructor has run before the caller terminates the engine.
    modifiertest::ScopedDatabase database("EngineRestart");
    int n = 0;
    for (const PClassDescriptor* type : classes) {
        ASSERT_NE(type, nullptr);
        PResult result = P_OK;
        // The counter gives object0 to object3, so the four objects do not share a name in the
        // database.
        const std::string name = "object" + std::to_string(n++);
        PObject* object = database.get()->createObject(type, name.c_str(), &result);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->getType(), type) << name;
        EXPECT_EQ(database.get()->addObject(object), P_OK) << name;
    }
    for (const char* name :
         {"CullTriUShortWSTex", "CullTriUIntWSTex", "CullTriUShortLSTex", "CullTriUIntLSTex",
          "CullTriUShortWSUntex", "CullTriUIntWSUntex", "CullTriUShortLSUntex", "CullTriUIntLSUntex"}) {
        // The lookup is made again on each call, so the second round tests the definitions as they
        // stand after the restart and not pointers kept from the first.
        const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(name);
        ASSERT_NE(definition, nullptr) << name;
        EXPECT_NE(definition->getPacketKernel(), nullptr) << name;
        EXPECT_TRUE(definition->hasSetUp()) << name;
        EXPECT_TRUE(definition->hasPacketSize()) << name;
    }
    // Morph definitions are asked for a stream kernel, where the culling ones above need a packet
    // kernel and a packet size.
    for (const char* name : {"Morph22", "Morph32", "Morph42", "Morph23", "Morph33", "Morph43", "Morph24",
                             "Morph34", "Morph44"}) {
        const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(name);
        ASSERT_NE(definition, nullptr) << name;
        EXPECT_NE(definition->getStreamKernel(), nullptr) << name;
        EXPECT_TRUE(definition->hasSetUp()) << name;
    }
}

} // namespace

TEST(PAnimationEngine, StartStopAndStartAgainKeepsEveryClassAndDefinition)
{
    modifiertest::startModifierEngine();
    ASSERT_EQ(PAnimationEngine::addHooks(), P_OK);
    // Start again so that the animation hooks are in whatever ran before.
    ASSERT_EQ(Zaviz::terminate(), P_OK);
    ASSERT_EQ(Zaviz::initialise(), P_OK);
    // Round 0 checks one start and round 1 the start after it. The restart that ends the last
    // round leaves the engine running for tests that follow in the same process.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        expectRegistered();
        ASSERT_EQ(Zaviz::terminate(), P_OK);
        ASSERT_EQ(Zaviz::initialise(), P_OK);
    }
}
