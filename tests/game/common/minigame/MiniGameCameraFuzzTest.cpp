// The mini-game camera's fuzz target over its seed, the seed against the
// scene written today, and the seed cut short and with single bytes
// inverted.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/game/TemplateScene.h"

int MiniGameCameraFuzzOne(const uint8_t* data, size_t size);

namespace {

using qorvtest::TemplateValue;

// Three cameras: one with a sound "LDCamera" template, one whose template
// holds values of the wrong types and limits far beyond a turn, one with a
// COLLADA name only; and a template in the root's user data that names no
// camera.
std::string CameraScene()
{
    qorvtest::TemplateScene scene("MiniGameCameraSeed");
    auto addCamera = [&](const char* name, const char* colladaName, std::vector<TemplateValue> values) {
        Zaviz::PCameraNode* camera = Zaviz::createChild<Zaviz::PCameraNode>(scene.GetRoot(), name);
        if (!camera)
            return;
        Matrix4 local = Matrix4::constructIdentity();
        local.setTranslation(Vector3::constructXYZ(1.0f, 2.0f, 5.0f));
        camera->setLocalTransform(local);
        values.push_back(TemplateValue::T("COLLADANodeName", colladaName));
        scene.AddTemplate(values.size() > 1 ? "LDCamera" : "Node", name, values, camera);
    };
    addCamera("camTop", "Camera_Top",
              {TemplateValue::F("ObservationSpeed", 0.02f), TemplateValue::I("LongitudeMin", -45),
               TemplateValue::I("LongitudeMax", 45), TemplateValue::I("LatitudeMin", -10),
               TemplateValue::I("LatitudeMax", 30)});
    addCamera("camWild", "Camera_Wild",
              {TemplateValue::T("ObservationSpeed", "fast"), TemplateValue::F("LongitudeMin", -1.0f),
               TemplateValue::I("LongitudeMax", INT_MAX), TemplateValue::I("LatitudeMin", INT_MIN),
               TemplateValue::B("LatitudeMax", true)});
    addCamera("camPlain", "Camera_Plain", {});
    scene.AddTemplate("LDCamera", "nobody", {TemplateValue::F("ObservationSpeed", 1e30f)});
    return scene.Save();
}

TEST(MiniGameCameraFuzz, TheSeedIsTheSceneWrittenTodayAndSurvivesDamage)
{
    const std::string made = CameraScene();
    ASSERT_GT(made.size(), 64u);
    const std::string seed = qorvtest::readFuzzSeed("MiniGameCameraFuzz", "cameras", [&] { return made; });
    EXPECT_EQ(seed, made);
    EXPECT_EQ(MiniGameCameraFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
    EXPECT_EQ(MiniGameCameraFuzzOne(nullptr, 0), 0);
    qorvtest::QuietPrint quiet;
    qorvtest::expectDamageSurvived(seed, &MiniGameCameraFuzzOne, 13, 128);
}

} // namespace
