// The menus' walk of the demo data root run inside the test's process: the
// program's boot table and natives, the headless window and the walk's
// command file and input (tools/run/demo-menus.cmd, demo-menus-input.txt),
// on the demo root entered by the shortcut into "W1". Each frame the
// test looks at the game's state: once the options hold the music at 3,
// the music's two players play at 0.3; once the title plays again after
// "Quit", every hint the pause menu, the options and the pop-up built has
// gone back to the guide's pools.
#include "app/application/CQORVApplication.h"
#include "app/application/CQORVApplicationNatives.h"
#include "app/areas/CAreaMenu.h"
#include "app/window/FWMain.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/CCommonBootObjects.h"
#include "game/common/guide/CGuidePools.h"
#include "game/components/CComponentsBootObjects.h"
#include "game/exploration/CExplorationBootObjects.h"
#include "game/menus/CMenusBootObjects.h"
#include "game/menus/option/CMenuInteractionOption.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "game/scene/CSceneBootObjects.h"
#include "game/tools/CToolsBootObjects.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the walk's frames showed.
struct Seen {
    int32_t frames = 0;
    float bgm = -1.0f;
    float secondBgm = -1.0f;
    bool paused = false;
    // The guide's pools' elements in use: in the world before the pause, at
    // most while the pause menu stands, and on the title after "Quit".
    int32_t pauseSlots = -1;
    int32_t titleGroups = -1;
    int32_t titleSlots = -1;
    int32_t worldGroups = -1;
    int32_t worldSlots = -1;
};

class ObservedApplication : public CQORVApplication {
public:
    bool Animate() override
    {
        const bool going = CQORVApplication::Animate();
        ++seen.frames;
        const QORVSoundManager* sound = QORVSoundManager::GetInstance();
        const CMenuInteractionOption* option = CMenuInteractionOption::GetInstance();
        if (sound && option && option->GetStackPosition() >= 0 &&
            option->GetCurrentValue(CMenuInteractionOption::kBGM) == 3 && seen.bgm < 0.0f) {
            seen.bgm = sound->GetBGMPlayer()->GetVolumeSetting();
            seen.secondBgm = sound->GetSecondBGMPlayer()->GetVolumeSetting();
        }
        const CMenuInteractionPause* pause = CMenuInteractionPause::GetInstance();
        if (!seen.paused && pause && pause->GetStackPosition() >= 0) {
            seen.paused = true;
        } else if (!seen.paused && seen.frames == 160) {
            seen.worldGroups = CGuidePools::GetGroupUsedCount();
            seen.worldSlots = CGuidePools::GetSlotUsedCount();
        }
        if (seen.paused && pause && pause->GetStackPosition() >= 0)
            seen.pauseSlots = std::max(seen.pauseSlots, CGuidePools::GetSlotUsedCount());
        const CAreaMenu* menu = CAreaMenu::GetInstance();
        if (seen.paused && menu && menu->IsInMenuPlay() && seen.titleGroups < 0) {
            seen.titleGroups = CGuidePools::GetGroupUsedCount();
            seen.titleSlots = CGuidePools::GetSlotUsedCount();
        }
        return going;
    }

    Seen seen;
};

} // namespace

TEST(DemoMenusInProcess, TheOptionsSetTheMusicPlayersAndTheTitleFindsTheHintsGivenBack)
{
    CQORVApplication::InstallBootObjects();
    CCommonBootObjects::Install();
    CComponentsBootObjects::Install();
    CSceneBootObjects::Install();
    CExplorationBootObjects::Install();
    CToolsBootObjects::Install();
    CMenusBootObjects::Install();
    CQORVApplicationNatives::InstallRegistrars();

    qorvtest::TempDir folder;
    const std::string root = (std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot").string();
    const std::filesystem::path sources = std::filesystem::path(QORV_DEMO_COMMANDS).parent_path();
    std::vector<std::string> settings = {"DataRoot=" + root,
                                         "Shortcut=1",
                                         "Shortcut_AreaGame_Context=WorldInteraction",
                                         "Shortcut_WorldInteraction_SceneId=W1",
                                         "Shortcut_WorldInteraction_ViewId=View0",
                                         "BootUseThread=0",
                                         "GlobalUseThreadLoading=0",
                                         "PostRenderScene=0",
                                         "@" + (sources / "demo-menus.cmd").string(),
                                         "InputScript=" + (sources / "demo-menus-input.txt").string(),
                                         "SaveRoot=" + folder.File("saves")};
    std::vector<char*> arguments;
    for (std::string& setting : settings)
        arguments.push_back(setting.data());
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    ObservedApplication application;
    const int status = FWMain(application, int32_t(arguments.size()), arguments.data());
    std::filesystem::current_path(here);
    EXPECT_EQ(status, 0);
    const Seen& seen = application.seen;
    EXPECT_GT(seen.frames, 600);
    EXPECT_FLOAT_EQ(seen.bgm, 0.3f);
    EXPECT_FLOAT_EQ(seen.secondBgm, 0.3f);
    EXPECT_TRUE(seen.paused);
    ASSERT_GE(seen.worldSlots, 0);
    EXPECT_EQ(seen.pauseSlots, seen.worldSlots + 3) << "the pause menu's two hints and the options' one";
    EXPECT_EQ(seen.titleSlots, seen.worldSlots) << "every hint given back";
    EXPECT_EQ(seen.titleGroups, seen.worldGroups) << "every group given back";
}
