// The exploration scene fuzz target on a written scene (a camera, an item
// with a lamp node and an interactive face, pickable cubes, an excluded
// shell, templates naming nothing), whole, cut and with bytes inverted, and
// on its checked-in seed.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/game/TemplateScene.h"

int ExplorationSceneFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace explorationscenefuzztest {

namespace {

using namespace Zaviz;

// The item "Poster" (its face interactive, its lamp node under the lamp),
// the pickable "Crate" and "Core" (inside the excluded "Shell"), seen by a
// camera on the z axis; a lamp template naming a plain node and a pickable
// one naming nothing.
std::string WriteExplorationScene()
{
    qorvtest::TemplateScene scene("ExplorationScene");
    EXPECT_NE(Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, 10.0f), nullptr);
    PNode* poster = scene.AddNode("PosterNode");
    EXPECT_TRUE(SetColladaNodeName(poster, "Poster"));
    scene.AddTemplate("LDItem", "PosterNode", {});
    qorvtest::AddCube(scene, "PosterFace", poster, 0.0f, 0.0f);
    scene.AddTemplate("InteractiveNodes", "PosterFace", {});
    qorvtest::AddCube(scene, "PosterLamp", poster, 0.0f, 0.6f);
    scene.AddTemplate("UVLampInteractive", "PosterLamp", {});
    scene.AddTemplate("UVLampInteractive", "PosterNode", {});
    qorvtest::AddCube(scene, "Crate", nullptr, 0.2f, -2.0f);
    scene.AddTemplate("PickableNode", "Crate", {});
    PRenderNode* shell = qorvtest::AddCube(scene, "Shell", nullptr, 0.0f, -4.0f);
    qorvtest::AddCube(scene, "Core", shell, 0.0f, 0.0f);
    scene.AddTemplate("ExcludeIntersection", "Shell", {});
    scene.AddTemplate("PickableNode", "Core", {});
    scene.AddTemplate("PickableNode", "Nowhere", {});
    return scene.Save();
}

std::string Input()
{
    const std::string table =
        itemtest::ItemTable({{"Poster", "Fuzz", "Look", "1", "1", "", "", "", "", "", "", "UV"},
                             {"Crate", "mgiFuzz", "Take", "0", "1"}});
    return table + '\0' + WriteExplorationScene();
}

} // namespace

TEST(ExplorationSceneFuzz, DamagedScenesAndTablesLoadPickAndRenderSafely)
{
    ASSERT_EQ(PGeometryEngine::addHooks(), P_OK);
    ASSERT_TRUE(animtest::startMediaEngine());
    {
        qorvtest::QuietPrint quiet;
        const std::string input = Input();
        EXPECT_EQ(ExplorationSceneFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
        qorvtest::expectDamageSurvived(input, &ExplorationSceneFuzzOne, input.size() / 30 + 1);
        const std::string seed = qorvtest::readFuzzSeed("ExplorationSceneFuzz", "poster", &Input);
        EXPECT_EQ(ExplorationSceneFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
    }
    PDatabase::releaseAllApplicationHolds();
    while (PDatabase::destroyOneUnreferenced()) {
    }
    PUserAttributeSemantic::releaseAll();
    terminate();
}

} // namespace explorationscenefuzztest
