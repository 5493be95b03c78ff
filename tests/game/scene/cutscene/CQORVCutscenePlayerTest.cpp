// The game cutscene player on written timelines, a written scene and HUD,
// the game sound manager and scripted input, driven frame by frame through
// the context tree: the load (timeline, scene from the mini-game table or
// "Cut_<name>", sound preload, actors, "OnLoad"), each timeline event, the
// end of Running, pause and resume speeds, the simple-mode skip on a click's
// press, the quick-time-event failure with its result screen and replay, a
// win with its auto-save, the unload with "OnUnload" and "OnNextContext" on
// the main thread, and the natives.
#include "game/scene/cutscene/CQORVCutscenePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application/CQORVApplication.h"
#include "app/input/FWInputDevice.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "game/scene/cutscene/CHCut.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerQTE.h"
#include "game/scene/scene/CScene.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/game/scene/cutscene/CutsceneWorld.h"

namespace {

using cuttest::CutsceneWorld;

// Plays cutscenes from written timelines and checks the player's state, sounds, HUD, actors and
// script events on the way. A test sets the boot argument that chooses threaded loading, starts a
// cutscene by phase mode and name, then advances whole frames until a time or a condition is
// reached. Start returns once the context is active and the player is playing. A derived fixture
// swaps in other scripted input. The wish for an auto-save is static and outlasts a single player,
// so the tests that end with it set clear it again.
class CQORVCutscenePlayerTest : public CutsceneWorld {
protected:
    // Plays the cutscene and runs until it is in Running (or its fade-in).
    void Start(int32_t phaseMode, const char* name)
    {
        ASSERT_TRUE(m_player->Play(CQORVCutscenePlayer::kSceneOwn, phaseMode, name));
        // Play just asks for the cutscene; its context becomes active in a later frame. An ASSERT
        // that fails in here leaves this helper, not the test that called it.
        ASSERT_TRUE(RunUntil([&] { return Active() && m_player->IsPlaying(); }));
    }
    const char* CameraName() const
    {
        Zaviz::PCameraNode* camera = m_player->GetScene()->GetAnimatedObject()->GetCamera();
        return camera ? GetColladaNodeName(camera) : "";
    }
    uint8_t Vibration() const
    {
        FWInputDevice* pad = FWInputDevice::Find(FWInputDevice::kPad, 0);
        return pad ? static_cast<FWInputDevicePad*>(pad)->GetVibration(0) : 0;
    }
};

TEST_F(CQORVCutscenePlayerTest, TheLoadBindsTheSceneSoundsAndActorsOfTheTimeline)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseSimple, "Intro");
    ASSERT_NE(m_player->GetScene(), nullptr);
    EXPECT_STREQ(m_player->GetScene()->GetName(), "Cut_Intro");
    EXPECT_EQ(CScene::GetCurrentScene(), m_player->GetScene());
    ASSERT_EQ(m_player->GetActorCount(), 1);
    EXPECT_STREQ(m_player->GetActor(0)->GetName(), "Box");
    EXPECT_EQ(m_player->GetSequence(), "Simple");
    // Exactly the sounds the events name, each on its player; the voice
    // because its Param2 is "Yes"; "../Evil" names no file in its folder,
    // and is told once for the two events that name it.
    std::vector<std::string> sounds = m_player->GetPreloadedSounds();
    // The order of preloading is not part of the check, so the names are sorted to match the
    // alphabetical list below.
    std::sort(sounds.begin(), sounds.end());
    EXPECT_EQ(sounds, (std::vector<std::string>{"Ambience:Rain_Soft", "BGM:Theme", "Global:Gong",
                                                "SFX:Cut_Door", "Voice:Intro_L1"}));
    EXPECT_NE(m_sound->GetSFXPlayer()->FindSound("Cut_Door", CQORVCutscenePlayer::kName), nullptr);
    EXPECT_EQ(std::count_if(m_log.lines.begin(), m_log.lines.end(),
                            [](const std::string& line) {
                                return line.find("no sound \"../Evil\" on the player \"SFX\"") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(Triggers("Intro::OnLoad"), (std::vector<std::string>{"Intro::OnLoad main"}));
    EXPECT_FALSE(CQORVApplication::IsAnimationStepCapped());
}

TEST_F(CQORVCutscenePlayerTest, EachEventOfTheTimelineIsCarriedOut)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseSimple, "Intro");
    KdSoundPlayerOne* music = m_sound->GetBGMPlayer();
    CHCut* hud = m_player->GetHud();
    ASSERT_NE(hud, nullptr);
    EXPECT_NE(hud->GetDialogZone(), nullptr);
    EXPECT_STREQ(CameraName(), "CamA") << "the scene's first camera";

    ASSERT_TRUE(RunTo(0.65f));

    EXPECT_STREQ(music->GetCurrentSoundName(), "Theme");
    EXPECT_FALSE(music->GetLoop()) << "\"No\" plays the music once";
    EXPECT_STREQ(m_sound->GetAmbiencePlayer()->GetCurrentSoundName(), "Rain_Soft");
    EXPECT_STREQ(m_sound->GetGlobalPlayer()->GetCurrentSoundName(), "Gong");
    EXPECT_NE(m_sound->GetSFXPlayer()->Find("Cut_Door", CQORVCutscenePlayer::kName), nullptr);
    EXPECT_STREQ(hud->GetText(), "Hello there.");
    EXPECT_STREQ(m_sound->GetVoicePlayer()->GetCurrentSoundName(), "Intro_L1_01")
        << "the voice follows \"QORVCutscenePlayer_DialogVoiceEnabled\"";

    ASSERT_TRUE(RunTo(1.1f));
    EXPECT_STREQ(CameraName(), "CamB");
    ASSERT_TRUE(RunTo(1.3f));
    EXPECT_FALSE(BoxShown()) << "\"False\" hides";
    ASSERT_TRUE(RunTo(1.5f));
    // The value is compared with its case: true is not taken as a wish to show, so the box hidden
    // at 1.3 s stays hidden until the event checked at 2.3 s.
    EXPECT_FALSE(BoxShown()) << "\"true\" is not \"True\"";

    ASSERT_TRUE(RunTo(1.65f));
    EXPECT_TRUE(m_player->IsRumbleActive());
    // A strength of 0.7 on a scale of 250 gives 175, cut to a whole number by the cast. When the
    // rumble's time is over the value has to go back to 0, or the pad would keep shaking.
    EXPECT_EQ(Vibration(), uint8_t(0.7f * 250.0f));
    // 200 ms at 50 ms a frame.
    for (int i = 0; i < 4 && m_player->IsRumbleActive(); ++i)
        Frame();
    EXPECT_FALSE(m_player->IsRumbleActive());
    EXPECT_EQ(Vibration(), 0);

    ASSERT_TRUE(RunTo(2.05f));
    EXPECT_STREQ(hud->GetText(), "");
    ASSERT_TRUE(RunTo(2.3f));
    EXPECT_TRUE(BoxShown());
    ASSERT_TRUE(RunTo(2.45f));
    EXPECT_TRUE(music->GetLoop()) << "any Param2 but \"No\" loops";

    ASSERT_TRUE(RunTo(3.45f));
    EXPECT_STREQ(CameraName(), "CamB") << "an unknown camera is skipped";
    EXPECT_TRUE(Logged("no camera \"NoSuchCamera\""));
    EXPECT_TRUE(Logged("the cutscene has no actor \"Ghost\""));
    EXPECT_STREQ(hud->GetText(), "NoSuchLine") << "a line not found shows its name";
    EXPECT_TRUE(Logged("\"../Evil\" does not play"));
}

TEST_F(CQORVCutscenePlayerTest, RunningEndsThreeFramesAndASecondBeforeTheEnd)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseSimple, "Intro");
    // Start may return during the fade-in, before Running. Without this wait the next one, for
    // Running to be over, would be met at once.
    ASSERT_TRUE(RunUntil([&] { return m_player->IsRunning(); }));
    // With a length of 6 s and steps of 50 ms this is 6 - (0.15 + 1) = 4.85 s. The time moves once
    // a frame, so Running ends at the first frame past it, between 4.85 and 4.90 s; the small
    // extra in the check allows for rounding of the added steps.
    const float end = 6.0f - (3.0f * kStepMs / 1000.0f + 1.0f);
    ASSERT_TRUE(RunUntil([&] { return !m_player->IsRunning(); }));
    EXPECT_GT(m_player->GetTime(), end);
    EXPECT_LE(m_player->GetTime(), end + kStepMs / 1000.0f + 1e-4f);
    // Leaving: won (simple mode, a row), unloaded, stopped.
    ASSERT_TRUE(RunUntil([&] { return !Active(); }));
    EXPECT_TRUE(m_games->GetWin(m_games->FindRow("Intro")));
    EXPECT_EQ(m_player->GetScene(), nullptr);
    EXPECT_EQ(m_player->GetActorCount(), 0);
    EXPECT_TRUE(m_player->GetPreloadedSounds().empty());
    EXPECT_EQ(m_sound->GetSFXPlayer()->FindSound("Cut_Door", CQORVCutscenePlayer::kName), nullptr);
    EXPECT_EQ(CQORVCutsceneActors::GetItemsInUse(), 0);
    // The cap is lifted while the cutscene plays, as the load test shows, and has to be back once
    // the player has left.
    EXPECT_TRUE(CQORVApplication::IsAnimationStepCapped());
}

TEST_F(CQORVCutscenePlayerTest, SuspendStopsEverythingAndResumeGivesTheStoredSpeedBack)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseSimple, "Intro");
    ASSERT_TRUE(RunTo(1.0f));
    m_player->SetPlaySpeed(0.5f);
    EXPECT_FLOAT_EQ(m_player->GetEffectiveSpeed(), 0.5f);
    m_player->Suspend(true);
    EXPECT_FLOAT_EQ(m_player->GetEffectiveSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(m_player->GetPlaySpeed(), 0.5f);
    const float paused = m_player->GetTime();
    for (int i = 0; i < 5; ++i)
        Frame();
    // UpdateTime is also called directly, so the check covers the player's own clock and not just
    // what the frames do while it is suspended.
    m_player->UpdateTime();
    EXPECT_FLOAT_EQ(m_player->GetTime(), paused);
    m_player->Suspend(false);
    EXPECT_FLOAT_EQ(m_player->GetEffectiveSpeed(), 0.5f);
    for (int i = 0; i < 4; ++i)
        Frame();
    // The stored 0.5 survived the pause, so four frames of 50 ms move the time by 4 * 0.5 * 0.05 =
    // 0.1 s, not by 0.2 s.
    EXPECT_NEAR(m_player->GetTime(), paused + 4 * 0.5f * kStepMs / 1000.0f, 1e-3f);
}

// The frame numbers in the script count from the start of the world, not of the cutscene, which is
// why the tests wait on `m_frames`.
class SkipTest : public CQORVCutscenePlayerTest {
protected:
    // A click held from frame 0 (the screen before), released, then a click at frame 40.
    std::string Input() const override
    {
        return "pads 1\n0 mouse button 0 down\n30 mouse button 0 up\n40 mouse button 0 down\n";
    }
};

TEST_F(SkipTest, AClickMadeDuringTheSimpleCutsceneSkipsItAndAHeldOneDoesNot)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseSimple, "Intro");
    // The cutscene has to be playing before the release at frame 30. Otherwise the held button
    // would be up already and the test would prove nothing about it.
    ASSERT_LT(m_frames, 30);
    ASSERT_TRUE(RunUntil([&] { return m_frames == 40; }));
    EXPECT_FALSE(m_player->IsFinishedWanted()) << "the button held since frame 0 is no press";
    // When `m_frames` is 40 the input of frame 40 has not been handled yet; this one frame brings
    // the press and with it the skip.
    Frame();
    EXPECT_TRUE(m_player->IsFinishedWanted());
    EXPECT_LT(m_player->GetTime(), 3.0f);
    ASSERT_TRUE(RunUntil([&] { return !Active(); }));
}

TEST_F(SkipTest, AClickDoesNothingInQuickTimeEvents)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseQTE, "Chase");
    // 41 is the same point at which the simple cutscene is already skipped, one frame after the
    // click at 40.
    ASSERT_TRUE(RunUntil([&] { return m_frames == 41; }));
    EXPECT_FALSE(m_player->IsFinishedWanted());
}

TEST_F(CQORVCutscenePlayerTest, AQuickTimeFailureInGameplayLosesShowsTheResultAndPlaysAgain)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    std::vector<std::string> screens;
    static std::vector<std::string>* s_screens = nullptr;
    // The hook is a lambda without captures and cannot see `screens`, so it gets there through a
    // static pointer. The pointer is set before the hook is installed and cleared at the end,
    // because the vector is a local of this test.
    s_screens = &screens;
    CQORVCutscenePlayer::SetResultScreenHook([](CQORVCutscenePlayer* player) {
        s_screens->push_back(player->CMiniGame::GetMiniGameName());
        return true;
    });
    Start(CQORVCutscenePlayer::kPhaseQTE, "Chase");
    EXPECT_STREQ(m_player->GetScene()->GetName(), "Cut_Intro") << "column 9 of the row names the scene";
    EXPECT_EQ(m_player->GetPlayerMode(), 0) << "the script's \"OnLoad\" asked for Gameplay";
    // Nobody answers the input: the failure plays, then the result screen.
    ASSERT_TRUE(RunUntil([&] { return m_player->IsInResult(); }));
    EXPECT_EQ(Triggers("sceWatch::OnFailQTE").size(), 1u);
    EXPECT_EQ(m_player->GetSequence(), "Fail0");
    const int32_t row = m_games->FindRow("Chase");
    EXPECT_FALSE(m_games->GetWin(row));
    EXPECT_STREQ(m_games->GetLastLost(), "Chase");
    EXPECT_EQ(screens, (std::vector<std::string>{"Chase"}));
    EXPECT_FALSE(CContextLoaded::IsAutoSaveWanted());
    // The screen closed (the cutscene is on top): it plays again.
    ASSERT_TRUE(RunUntil([&] { return m_player->IsPlaying() && m_player->GetSequence() == "Progress0"; }));
    EXPECT_FALSE(m_player->IsReplayWanted());
    EXPECT_TRUE(Active());
    EXPECT_EQ(m_player->GetActorCount(), 1);
    s_screens = nullptr;
}

TEST_F(CQORVCutscenePlayerTest, AWinInGameplaySetsTheRowWonAndAsksForAnAutoSave)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    Start(CQORVCutscenePlayer::kPhaseQTE, "Solo");
    m_player->SetPlayerMode(0);
    ASSERT_TRUE(RunUntil([&] { return m_player->IsInResult(); }));
    EXPECT_TRUE(m_games->GetWin(m_games->FindRow("Solo")));
    EXPECT_TRUE(CContextLoaded::IsAutoSaveWanted());
    // Without a result screen the cutscene goes on as if it had closed.
    EXPECT_TRUE(Logged("no result screen shows \"Solo\""));
    ASSERT_TRUE(RunUntil([&] { return !Active(); }));
    CContextLoaded::SetAutoSaveWanted(false);
}

TEST_F(CQORVCutscenePlayerTest, WithThreadLoadingTheScriptEventsRunOnTheMainThreadInOrder)
{
    BootArguments boot({"GlobalUseThreadLoading=1"});
    Start(CQORVCutscenePlayer::kPhaseSimple, "Intro");
    EXPECT_TRUE(m_player->UsedLoadThread());
    m_player->SetFinishedWanted(true);
    ASSERT_TRUE(RunUntil([&] { return !Active(); }));
    EXPECT_TRUE(m_player->UsedLoadThread());
    // The whole list is compared, so an extra event, another order or a thread other than main
    // would fail.
    EXPECT_EQ(m_machine.triggers, (std::vector<std::string>{"Intro::OnLoad main", "Intro::OnUnload main",
                                                            "sceWatch::OnNextContext main"}));
}

TEST_F(CQORVCutscenePlayerTest, NativesStartCutscenesAndSetTheQuickTimeEvents)
{
    BootArguments boot({"GlobalUseThreadLoading=0"});
    KdLSInstance* cutscene = m_machine.Global("cutscene");
    ASSERT_NE(cutscene, nullptr);
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "PlayQTE", {qorvtest::Arg::T("Chase")}));
    ASSERT_TRUE(RunUntil([&] { return Active() && m_player->IsPlaying(); }));
    EXPECT_EQ(m_player->GetPhaseMode(), CQORVCutscenePlayer::kPhaseQTE);
    CQORVPhasePlayerQTE* qte = m_player->GetPhasePlayerQTE();
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "SetQTEParams",
                                   {qorvtest::Arg::F(1.0f), qorvtest::Arg::T("QteTranslation"),
                                    qorvtest::Arg::T("Right"), qorvtest::Arg::T("")}));
    // The native does not pass its first argument on unchanged: 1.0 arrives as an input time of
    // 3000.
    EXPECT_FLOAT_EQ(qte->GetInputTime(), 3000.0f);
    EXPECT_STREQ(qte->GetKind(), "QteTranslation");
    EXPECT_STREQ(qte->GetDirection(), "Right");
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "SetBulletTimeEnabled", {qorvtest::Arg::B(false)}));
    EXPECT_FALSE(qte->IsBulletTime());
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "SetQTEBGMSounds",
                                   {qorvtest::Arg::T("Run"), qorvtest::Arg::T("Lost")}));
    EXPECT_STREQ(qte->GetActionMusic(), "Run");
    EXPECT_STREQ(qte->GetFailureMusic(), "Lost");
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "SetPlayerMode", {qorvtest::Arg::T("NoGameplay")}));
    EXPECT_EQ(m_player->GetPlayerMode(), 1);
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "SetPlayerMode", {qorvtest::Arg::T("gameplay")}));
    // Mode names are matched with their case. Gameplay is 0 and NoGameplay is 1, while gameplay
    // matches neither and gives -1 instead of keeping the 1 set before.
    EXPECT_EQ(m_player->GetPlayerMode(), -1);
    ASSERT_TRUE(qorvtest::CallWith(m_machine, cutscene, "SetMustAutoSave", {qorvtest::Arg::B(true)}));
    EXPECT_TRUE(CContextLoaded::IsAutoSaveWanted());
    CContextLoaded::SetAutoSaveWanted(false);
    // The natives have to take their arguments off the value stack. A top of -1 is an empty stack,
    // so a value left behind by one of the calls would show here.
    EXPECT_EQ(m_machine.GetValueStack().GetTop(), -1);
}

TEST_F(CQORVCutscenePlayerTest, NamesThatCannotNameACutsceneAreRefused)
{
    for (const char* name : {"", "../Intro", "A/B", ".."})
        EXPECT_FALSE(m_player->Play(CQORVCutscenePlayer::kSceneOwn, CQORVCutscenePlayer::kPhaseSimple, name))
            << name;
    EXPECT_FALSE(m_player->Play(CQORVCutscenePlayer::kSceneOwn, 2, "Intro"));
    EXPECT_FALSE(m_player->Play(CQORVCutscenePlayer::kSceneOwn, CQORVCutscenePlayer::kPhaseSimple,
                                std::string(200, 'A').c_str()));
    // A cutscene without timeline ends at once.
    BootArguments boot({"GlobalUseThreadLoading=0"});
    // Missing is a valid name, so Play accepts it and the failure comes up during the load. The
    // wait for Active comes first, because before the context starts the wait for its end would be
    // met at once.
    ASSERT_TRUE(m_player->Play(CQORVCutscenePlayer::kSceneOwn, CQORVCutscenePlayer::kPhaseSimple, "Missing"));
    ASSERT_TRUE(RunUntil([&] { return Active(); }));
    ASSERT_TRUE(RunUntil([&] { return !Active(); }));
    EXPECT_TRUE(Logged("the timeline of \"Missing\" did not load"));
    EXPECT_EQ(m_player->GetScene(), nullptr);
}

} // namespace
