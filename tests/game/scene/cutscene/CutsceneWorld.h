// The cutscene player's test world: a data root with written timelines
// ("Intro" of one "Simple" sequence with an event of each kind; "Chase" of
// two Progress sequences and a Fail one; "Solo" of one Progress sequence),
// the cutscene scene "Cut_Intro" (the item "Box" and the cameras "CamA" and
// "CamB"), the HUD "HCut", sound banks, the mini-game, dialogue and
// configuration tables; the engine, loader, game sound manager, scripted
// input and a fixed frame step; a context manager with a game area under
// the player, and a script machine whose triggers are recorded with the
// thread they ran on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config/CConfigManager.h"
#include "app/context/CContextQORV.h"
#include "app/context/CQORVContextManager.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CMiniGameManager.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdCutsceneTimeline.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/QORVSoundManager.h"
#include "game/scene/cutscene/CHCut.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/cutscene/CQORVCutscenePlayerNatives.h"
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/GameSoundTestSupport.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/ScriptedInput.h"
#include "tests/framework/media/UIScene.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/support/game/FrameStep.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace cuttest {

// The game area the cutscene plays above.
class GameArea : public CContextQORV {
public:
    // SetUp pushes this context before the player exists, so the player has a game area beneath
    // it.
    GameArea() { SetName("AreaGame"); }
    CContextRole GetContextRole() const override { return CContextRole_AreaGame; }
};

// The game machine, each trigger recorded with whether it ran on the main
// thread ("trigger Intro::OnLoad main").
class ThreadRecordingMachine : public qorvtest::RecordingGameMachine {
public:
    // Notes the trigger and its thread, then lets the base class continue it, so recording does
    // not change what the script does.
    void ContinueTrigger(bool runNow) override
    {
        // Read before the base call, which may use up the pending trigger. When either pointer is
        // null nothing is recorded, yet the base call still happens.
        const KdLSTriggerDef* trigger = GetPendingTrigger();
        KdLSInstance* instance = GetPendingInstance();
        if (trigger && instance)
            triggers.push_back(std::string(instance->GetClassName()) + "::" + trigger->GetName() +
                               (std::this_thread::get_id() == mainThread ? " main" : " loading"));
        RecordingGameMachine::ContinueTrigger(runNow);
    }
    // Taken when the fixture is constructed, so the thread that builds the test counts as main and
    // any other is recorded as " loading".
    std::thread::id mainThread = std::this_thread::get_id();
    // Kept in the order the triggers ran, repeats included. Read it with the loading thread
    // joined, as RunUntil does before it tests its condition.
    std::vector<std::string> triggers;
};

// Each trigger names two labels. All three code blocks first store the trigger's two strings in a
// and b; take2 then also pushes true, and gameplay calls SetPlayerMode with "Gameplay". Chase's
// OnLoad is the one trigger that uses gameplay, so loading Chase can change the player's mode from
// script. The methods listed under CutscenePlayer are natives, which is why SetUp installs their
// registrar before loading this source.
inline const char* const kPack = R"(
extern class CutscenePlayer
  method PlaySimple
  method PlayQTE
  method SetQTEParams
  method SetPlayerMode
  method SetBulletTimeEnabled
  method SetMustAutoSave
  method SetQTEBGMSounds
end
machine Intro
  trigger OnLoad @take2 @skip2
  trigger OnUnload @take2 @skip2
end
machine Chase
  trigger OnLoad @take2 @gameplay
  trigger OnBeginQTE @take2 @skip2
  trigger OnUnload @take2 @skip2
end
machine sceWatch
  trigger OnNextContext @take2 @skip2
  trigger OnFailQTE @take2 @skip2
end
global CutscenePlayer cutscene autonew
global Intro Intro autonew
global Chase Chase autonew
global sceWatch sceWatch autonew
code
take2:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
skip2:
  open
  local string a
  store a
  local string b
  store b
  close
  return
gameplay:
  open
  local string a
  store a
  local string b
  store b
  this
  load cutscene
  str Gameplay
  call 1 SetPlayerMode
  close
  return
)";

// Fills the fields the tests do not vary with fixed text. The timelines here leave the actor empty
// for sound, dialogue, camera and rumble events, and give an actor's name for SetVisible.
inline KdCutsceneEventRecord Event(float time, const char* actor, const char* method, const char* param1,
                                   const char* param2 = "")
{
    KdCutsceneEventRecord record;
    record.time = time;
    record.values[kCutsceneActor] = actor;
    record.values[kCutsceneName] = "event";
    record.values[kCutsceneTrack] = "track";
    record.values[kCutsceneLabel] = "";
    record.values[kCutsceneMethod] = method;
    record.values[kCutsceneParam1] = param1;
    record.values[kCutsceneParam2] = param2;
    return record;
}

// Base fixture for tests of the player. SetUp builds the world from the engine upward and ends
// with the player; a test then starts a cutscene and moves time on through Frame, RunUntil or
// RunTo; TearDown takes the world down from the player back to the engine pools.
class CutsceneWorld : public qorvtest::MediaDataRoot {
protected:
    // One frame is 0.05 s, so 20 frames make a second. Frame moves both the program's step and the
    // animation clock by this amount.
    static constexpr float kStepMs = 50.0f;

    void SetUp() override
    {
        // The hooks come first because WriteData below creates animation, media and geometry
        // objects.
        ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(Zaviz::PGeometryEngine::addHooks(), Zaviz::P_OK);
        // Prepares the data root, which must exist before WriteData puts files below it.
        MediaDataRoot::SetUp();
        KdAnimatedObjectPool::Create();
        CreateActorPool();
        // The animation clock is global, so it is zeroed here and again in TearDown to keep one
        // test's time out of the next.
        Zaviz::setAnimationClock(0.0f);
        m_scratch = std::make_unique<animtest::MediaScratch>();
        m_step = std::make_unique<qorvtest::FrameStep>(kStepMs);
        // Must precede the LoadTables calls below, which read the tables written here.
        WriteData();

        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
        m_dialogs = KdCreateSingleton<CDialogManager>();
        m_dialogs->LoadTables();
        m_config = KdCreateSingleton<CConfigManager>();
        m_config->LoadTables("Dictionary/Feature", "Config.txt");

        // Puts the player's name on the fake host's stack before the sound manager starts, so the
        // manager sees a cutscene context from the beginning.
        m_soundHost.stack = {CQORVCutscenePlayer::kName};
        QORVSoundManager::SetHost(&m_soundHost);
        m_sound = std::make_unique<QORVSoundManager>();
        m_sound->Start();

        // Input is virtual and is called here rather than in a constructor, so a derived test's
        // override takes effect.
        m_input = std::make_unique<qorvtest::ScriptedInput>(Input());

        CreateContextCommandPool();
        CreateContextManager();
        m_manager = CQORVContextManager::GetInstance();
        m_area = std::make_unique<GameArea>();
        // Pushed before any cutscene starts, so a player pushed on top later has the game area
        // under it.
        m_manager->PushTop(m_area->GetChildIndex(), true);

        // Has to come before LoadSource: the pack declares CutscenePlayer as an extern class and
        // creates a global of it.
        CQORVCutscenePlayerNatives::InstallRegistrar();
        std::string error;
        ASSERT_TRUE(m_machine.LoadSource(kPack, error)) << error;
        // Activates the watcher, whose triggers OnNextContext and OnFailQTE then show up in the
        // recorded list.
        m_machine.SetGlobalActive("sceWatch", true);
        CQORVCutscenePlayer::CreateAll();
        m_player = CQORVCutscenePlayer::GetInstance();
        m_player->SetScriptMachine(&m_machine);
        // Drops what set-up logged, so Logged finds just the lines of the test itself.
        m_log.lines.clear();
    }
    void TearDown() override
    {
        // The player goes first, while the script machine, contexts, sound manager and actor pools
        // it works with still exist.
        CQORVCutscenePlayer::DestroyAll();
        // The hook is static and would outlive the test that set it.
        CQORVCutscenePlayer::SetResultScreenHook(nullptr);
        m_machine.Unload();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_CutscenePlayer, nullptr);
        // The area leaves before the context manager it was pushed on is destroyed.
        m_area.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        m_input.reset();
        // Released and destroyed before the host is cleared, so the manager has a host for as long
        // as it lives.
        m_sound->Release();
        m_sound.reset();
        QORVSoundManager::SetHost(nullptr);
        KdDestroySingleton<CConfigManager>();
        KdDestroySingleton<CDialogManager>();
        KdDestroySingleton<CMiniGameManager>();
        m_step.reset();
        m_scratch.reset();
        Zaviz::setAnimationClock(0.0f);
        // The reverse of SetUp: the actor pool was made after the animated object pool, so it goes
        // before it.
        DestroyActorPool();
        KdAnimatedObjectPool::Destroy();
        MediaDataRoot::TearDown();
    }

    // The scripted input of the test; none by default.
    virtual std::string Input() const { return "pads 1\n"; }

    // Creates the folders on the way and replaces a file already there. Binary mode keeps bank
    // bytes unchanged on Windows, and the stream closes on return, so the file is complete for the
    // next reader.
    void WriteFile(const std::string& relative, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(Data(relative)).parent_path());
        std::ofstream file(Data(relative), std::ios::binary);
        file << bytes;
    }
    // The name is that of the bank's single tone, not of the file, which the path gives.
    void WriteBank(const std::string& path, const char* name)
    {
        WriteFile(path, soundtest::BankBytes({soundtest::Tone(name, 10000)}));
    }

    // Sound files are laid out to match the names in the events: "Cut_Door" is
    // Sound/SFX/Cut/Door.fsb and "Rain_Soft" is Sound/Ambience/Rain/Soft.fsb. Just the first
    // underscore becomes a folder, as "Intro_L1_01" is Sound/Voice/Intro/L1_01.fsb.
    void WriteData()
    {
        Save("Cutscene/Intro", "Intro.ZAVZ", [](Zaviz::PDatabase* database) {
            // Events run from 0.2 to 3.4 s of a 6 s sequence, leaving 2.6 s of play after the
            // last. Box is hidden at 1.2, then gets "true" at 1.4 and "True" at 2.2, so a test can
            // tell the two spellings apart. The later events name a camera, actor, line and method
            // that do not exist, and "../Evil" comes twice to show how a repeat is handled.
            EXPECT_TRUE(KdWriteCutsceneSequence(
                database, "Intro", "Simple", 6.0f,
                {Event(0.2f, "", "PlaySoundBGM", "Theme", "No"), Event(0.3f, "", "PlaySoundSFX", "Cut_Door"),
                 Event(0.4f, "", "PlaySoundAmbience", "Rain_Soft"),
                 Event(0.5f, "", "PlaySoundGlobal", "Gong"), Event(0.6f, "", "PlayDialog", "Intro_L1", "Yes"),
                 Event(1.0f, "", "SetCamera", "CamB"), Event(1.2f, "Box", "SetVisible", "False"),
                 Event(1.4f, "Box", "SetVisible", "true"), Event(1.6f, "", "PlayRumble", ""),
                 Event(2.0f, "", "StopDialog", ""), Event(2.2f, "Box", "SetVisible", "True"),
                 Event(2.4f, "", "PlaySoundBGM", "Theme", "Yes"),
                 Event(2.6f, "", "SetCamera", "NoSuchCamera"), Event(2.8f, "Ghost", "SetVisible", "True"),
                 Event(3.0f, "", "PlayDialog", "NoSuchLine"), Event(3.2f, "", "PlaySoundSFX", "../Evil"),
                 Event(3.3f, "", "PlaySoundSFX", "../Evil"), Event(3.4f, "", "NoSuchMethod", "x")}));
            animtest::makeMoveClip(database, "Box_Simple", "BoxBone", {0, 10});
        });
        Save("Cutscene/Chase", "Chase.ZAVZ", [](Zaviz::PDatabase* database) {
            // The sequences of Chase carry no events, so what a test sees comes from the sequences
            // themselves. Played in full, the two Progress parts last 4 s and the Fail part 1 s.
            EXPECT_TRUE(KdWriteCutsceneSequence(database, "Chase", "Progress0", 2.0f, {}));
            EXPECT_TRUE(KdWriteCutsceneSequence(database, "Chase", "Progress1", 2.0f, {}));
            EXPECT_TRUE(KdWriteCutsceneSequence(database, "Chase", "Fail0", 1.0f, {}));
            for (const char* name : {"Box_Progress0", "Box_Progress1", "Box_Fail0"})
                animtest::makeMoveClip(database, name, "BoxBone", {0, 10});
        });
        Save("Cutscene/Solo", "Solo.ZAVZ", [](Zaviz::PDatabase* database) {
            // One Progress sequence with neither a successor nor a Fail sequence, the shortest
            // quick-time cutscene in this world.
            EXPECT_TRUE(KdWriteCutsceneSequence(database, "Solo", "Progress0", 2.0f, {}));
            animtest::makeMoveClip(database, "Box_Progress0", "BoxBone", {0, 10});
        });
        Save("World/Cut_Intro", "Cut_Intro.ZAVZ", [](Zaviz::PDatabase* database) {
            auto* sceneRoot = animtest::make<Zaviz::PRootNode>(database, "SceneRoot");
            EXPECT_EQ(database->addRootNode(sceneRoot), 0);
            auto* box = animtest::make<Zaviz::PNode>(database, "BoxNode");
            // "Box" is the name that events and clips use, and Box() searches for it; the template
            // below refers to the same node as "BoxNode".
            animtest::setColladaName(database, box, "Box");
            sceneRoot->addChild(box);
            box->addChild(animtest::make<Zaviz::PNode>(database, "BoxBone"));
            auto* set = animtest::make<Zaviz::PAnimationSet>(database, "BoxSet");
            // The rest clip holds the bone at 0, while the cutscene clips move it from 0 to 10, so
            // the two can be told apart by the bone's position.
            set->addAnimation(animtest::makeMoveClip(database, "Box_Rest", "BoxBone", {0, 0}));
            set->rebuild();
            box->addUserData(set, nullptr);
            animtest::addTemplate(database, sceneRoot, "Animation_Root", "BoxNode");
            for (const char* name : {"CamA", "CamB"}) {
                // Both cameras are made with the same position and differ just in name, so a test
                // of SetCamera must look at which camera is current, not at the view.
                Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(sceneRoot, 0, 0, 5);
                animtest::setColladaName(database, camera, name);
            }
        });
        Save("UI/HCut", "HCut.ZAVZ", [](Zaviz::PDatabase* database) {
            auto* sceneRoot = animtest::make<Zaviz::PRootNode>(database, "SceneRoot");
            EXPECT_EQ(database->addRootNode(sceneRoot), 0);
            // The zone carries the name the HUD class defines as kDialogZone, and the "Subtitle"
            // template is built on this node.
            auto* zone = Zaviz::createChild<Zaviz::PRenderNode>(sceneRoot, "DialogNode");
            animtest::setColladaName(database, zone, CHCut::kDialogZone);
            qorvtest::AddTextNodeTemplate(database, sceneRoot, "DialogNode", "Subtitle");
        });
        // The first row holds the column names. Intro leaves Scene empty while Chase and Solo name
        // Cut_Intro, the one cutscene scene written, so both ways of finding a scene are covered.
        WriteFile("Dictionary/Feature/MiniGame.txt",
                  qorvtest::TableText({{"Id", "MaxScore", "Time", "Group", "Order", "Type", "NoCancel",
                                        "UVLamp", "Info", "Scene"},
                                       {"Intro", "100", "", "", "1", "Cutscene", "0", "0", "", ""},
                                       {"Chase", "100", "", "", "1", "Cutscene", "0", "0", "", "Cut_Intro"},
                                       {"Solo", "100", "", "", "1", "Cutscene", "0", "0", "", "Cut_Intro"}}));
        // The event plays "Intro_L1" while the text row is "Intro_L1_01"; voice banks are written
        // for both names.
        WriteFile("Dictionary/Dialog/Intro.txt",
                  qorvtest::TableText({{"UID", "Text"}, {"Intro_L1_01", "Hello there."}}));
        WriteFile("Dictionary/Feature/Config.txt",
                  qorvtest::TableText({{"Key", "Value"}, {"QORVCutscenePlayer_DialogVoiceEnabled", "1"}}));
        WriteBank("Sound/BGM/Theme.fsb", "Theme");
        WriteBank("Sound/SFX/Cut/Door.fsb", "Door");
        WriteBank("Sound/Ambience/Rain/Soft.fsb", "Soft");
        WriteBank("Sound/Global/Gong.fsb", "Gong");
        WriteBank("Sound/Voice/Intro/L1.fsb", "L1");
        WriteBank("Sound/Voice/Intro/L1_01.fsb", "L1_01");
        // Lies exactly where "../Evil" leads from Sound/SFX, so if that event stays silent, a
        // missing file is not the reason.
        WriteBank("Sound/Evil.fsb", "Evil");
    }

    // One frame of the program: clocks, input, commands, contexts, sounds.
    void Frame()
    {
        // Begins the frame's arena before any of the steps below can allocate from it.
        ASSERT_EQ(Zaviz::PArenaAllocator::beginFrame(), Zaviz::P_OK);
        m_step->Advance();
        // The step is in milliseconds and this clock in seconds: 50 / 1000 = 0.05. Both must move
        // together, or animation and program time drift apart.
        ASSERT_EQ(Zaviz::advanceAnimationClock(kStepMs / 1000.0f), Zaviz::P_OK);
        m_input->Frame();
        // Runs before Update, so a command queued by a context during Update waits for the next
        // frame.
        m_manager->ProcessCommands();
        m_manager->Update();
        // Comes last, so sounds that contexts start in Update are handled in the same frame.
        m_sound->Update();
        ++m_frames;
    }
    // Frames until the condition holds, the loading thread joined before each;
    // false when it never does within the count.
    template <class Condition> bool RunUntil(Condition condition, int limit = 1000)
    {
        // The condition is tested before each frame, so one that already holds costs no frame. The
        // default limit of 1000 frames is 50 s of program time.
        for (int i = 0; i < limit; ++i) {
            // Joining here makes the result independent of how fast the loading thread happens to
            // run, and lets the condition read what that thread wrote.
            m_player->WaitForLoadingThread();
            if (condition())
                return true;
            Frame();
        }
        // Looks once more after the last frame: with a limit of 3 there are three frames and up to
        // four tests.
        return condition();
    }
    // Frames until the cutscene time has passed the seconds.
    bool RunTo(float seconds)
    {
        // Stops on the first frame at or past the mark, so at normal speed RunTo(1.03f) ends near
        // 1.05. If the cutscene ends earlier, the frames run out and the result is false.
        return RunUntil([&] { return m_player->IsPlaying() && m_player->GetTime() >= seconds; });
    }
    bool Active() const { return m_player->GetStackPosition() >= 0; }
    // Null while the player has no actor of that name. The cast relies on Box being an item of the
    // scene and not a character; the player keeps ownership of the result.
    CQORVCutsceneActorItem* Box() const
    {
        for (int32_t i = 0; i < m_player->GetActorCount(); ++i) {
            if (std::string(m_player->GetActor(i)->GetName()) == "Box")
                return static_cast<CQORVCutsceneActorItem*>(m_player->GetActor(i));
        }
        return nullptr;
    }
    // False also when there is no Box or it has no entity, so a test that means "hidden" should
    // check Box() as well.
    bool BoxShown() const
    {
        CQORVCutsceneActorItem* box = Box();
        return box && box->GetEntity() && box->GetEntity()->GetNode()->isEnabled();
    }
    // A longer prefix narrows the match: "Chase::" finds every trigger of Chase, "Chase::OnLoad
    // main" just those run on the main thread. Lines shorter than the prefix do not match.
    std::vector<std::string> Triggers(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : m_machine.triggers) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        }
        return found;
    }
    bool Logged(const std::string& text) const { return qorvtest::Logged(m_log, text); }

    std::unique_ptr<animtest::MediaScratch> m_scratch;
    std::unique_ptr<qorvtest::FrameStep> m_step;
    // These three point to singletons that TearDown destroys; the fixture does not delete them
    // itself.
    CMiniGameManager* m_games = nullptr;
    CDialogManager* m_dialogs = nullptr;
    CConfigManager* m_config = nullptr;
    // Declared before m_sound, so it is destroyed after the manager that uses it, even if TearDown
    // did not finish.
    soundtest::FakeSoundHost m_soundHost;
    std::unique_ptr<QORVSoundManager> m_sound;
    std::unique_ptr<qorvtest::ScriptedInput> m_input;
    CQORVContextManager* m_manager = nullptr;
    std::unique_ptr<GameArea> m_area;
    // The player keeps a pointer to this machine from SetUp on, so it is unloaded after the player
    // is destroyed.
    ThreadRecordingMachine m_machine;
    CQORVCutscenePlayer* m_player = nullptr;
    // Frames run so far; times 50 ms this gives the program time passed, 40 frames being 2 s.
    int m_frames = 0;
    RecordingLog m_log;
};

} // namespace cuttest
