// The demo data root's world "W1" in the program's own process: the
// application booted with every subsystem's boot objects, as qorv boots,
// on the root beside the program, entered by the shortcut into "W1" at
// "View0". The world's ambience "W1_Ambience" plays on the ambience player
// once the world explores, and the selector's validation on the item
// "Clock" (what the click of the walk does) reaches the game script, which
// enables the fact "Fact_Clock".
#include "app/application/CQORVApplication.h"
#include "app/application/CQORVApplicationNatives.h"
#include "app/application/PApplicationEngine.h"
#include "app/managers/CInfoManager.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/CCommonBootObjects.h"
#include "game/components/CComponentsBootObjects.h"
#include "game/exploration/CExplorationBootObjects.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/menus/CMenusBootObjects.h"
#include "game/scene/CSceneBootObjects.h"
#include "game/scene/entities/CSceneEntity.h"
#include "game/scene/scene/CScene.h"
#include "game/tools/CToolsBootObjects.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An engine whose render interface records.
class RecordingEngine : public PApplicationEngine {
public:
    RecordingEngine() { PApplication::SetEngine(this); }
    ~RecordingEngine() override { PApplication::SetEngine(nullptr); }
    Zaviz::PRenderInterface* createRenderInterface() override
    {
        return new Zaviz::PRecordingRenderInterface();
    }
};

// The application with its frame time set by the test.
class TestApplication : public CQORVApplication {
public:
    bool Frame(double seconds)
    {
        m_lastDuration = seconds;
        return Animate();
    }
};

// Frames of 0.1 s until the condition holds; false after 1000.
template <class Condition> bool RunUntil(TestApplication& application, Condition condition)
{
    for (int frames = 0; frames < 1000; ++frames) {
        application.Frame(0.1);
        if (condition())
            return true;
    }
    return false;
}

// The entity of the world's scene whose node has the COLLADA name.
CSceneEntity* FindEntity(CScene* scene, const char* name)
{
    for (int32_t i = 0; scene && i < scene->GetEntityCount(); ++i) {
        CSceneEntity* entity = scene->GetEntity(i);
        if (entity && entity->GetNode() && std::strcmp(GetColladaNodeName(entity->GetNode()), name) == 0)
            return entity;
    }
    return nullptr;
}

bool FactEnabled(const char* id)
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const int32_t row = info ? info->FindItem(CInfoManager::kFact, id) : -1;
    return row >= 0 && info->IsEnabled(CInfoManager::kFact, row);
}

} // namespace

TEST(DemoWorldInProcess, W1PlaysItsAmbienceAndTheClocksValidationEnablesItsFact)
{
    const std::filesystem::path root = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    ASSERT_TRUE(std::filesystem::exists(root / KdDemoDataRoot::kLayoutFile)) << root;
    qorvtest::TempDir saves;
    CQORVApplication::InstallBootObjects();
    CCommonBootObjects::Install();
    CComponentsBootObjects::Install();
    CSceneBootObjects::Install();
    CExplorationBootObjects::Install();
    CToolsBootObjects::Install();
    CMenusBootObjects::Install();
    CQORVApplicationNatives::InstallRegistrars();
    RecordingEngine engine;
    ASSERT_EQ(engine.initialise(), 0);
    std::vector<std::string> settings = {"BootUseThread=0",
                                         "GlobalUseThreadLoading=0",
                                         "DataRoot=" + root.string(),
                                         "SaveRoot=" + saves.Path(),
                                         "RandomSeed=1234",
                                         "Shortcut=1",
                                         "Shortcut_AreaGame_Context=WorldInteraction",
                                         "Shortcut_WorldInteraction_SceneId=W1",
                                         "Shortcut_WorldInteraction_ViewId=View0"};
    std::vector<char*> arguments;
    for (std::string& setting : settings)
        arguments.push_back(setting.data());
    TestApplication application;
    ASSERT_TRUE(application.InitApplication(int32_t(arguments.size()), arguments.data()));

    ASSERT_TRUE(RunUntil(application, [] {
        const CWorldInteraction* world = CWorldInteraction::GetInstance();
        return world && world->IsIn(world->GetExploreState());
    })) << "the world never explored";
    CWorldInteraction* world = CWorldInteraction::GetInstance();
    EXPECT_STREQ(world->GetCurrentWorldId(), "W1");
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    ASSERT_NE(sound, nullptr);
    KdSoundPlayerOne* ambience = sound->GetAmbiencePlayer();
    ASSERT_NE(ambience, nullptr);
    EXPECT_STREQ(ambience->GetWantedSound(), "W1_Ambience");
    EXPECT_STREQ(ambience->GetCurrentSoundName(), "W1_Ambience");
    EXPECT_TRUE(ambience->IsPlaying());

    EXPECT_FALSE(FactEnabled("Fact_Clock")) << "no fact before the click";
    CSceneEntity* clock = FindEntity(world->GetScene(), "Clock");
    ASSERT_NE(clock, nullptr) << "the item \"Clock\" of W1";
    ASSERT_NE(world->GetSelector(), nullptr);
    world->GetSelector()->Validate(clock, true, false);
    EXPECT_TRUE(RunUntil(application, [] { return FactEnabled("Fact_Clock"); }))
        << "the fact after the click";
    EXPECT_FALSE(clock->GetNode()->isEnabled()) << "the clock hidden";

    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    application.ExitApplication();
    engine.terminate();
}
