// The dialogue stage with written characters: its slots, the clips it
// gathers for the lines, placing and restoring the world's characters, the
// camera per line with its cuts, and the nodes the stage may lack.
#include "game/components/stage/CStageComponentPlayer.h"

#include <gtest/gtest.h>

#include "game/components/dialog/CComponentDialog.h"
#include "game/components/stage/CStageComponentBackGenerator.h"
#include "game/components/talk/CTalkComponent.h"
#include "tests/game/components/stage/StageFixture.h"

namespace {

// Drives a dialogue stage through whole uses with written characters, tables and scenes, and reads
// the outcome from the character manager, the slots, the camera and the log. A test makes the
// stage, hands the fake player its steps and only then starts a use with BeginUse, since loading
// and placing depend on those steps; EndUse gives the characters back. Slot 0 belongs to the main
// character and slot 1 to the interlocutor. Where the order of the calls or a left-out call is the
// point, the test calls the stage's methods itself. Body clips are named by stance and pose, so
// "Dia" and "TalkCalm" give "Dia_TalkCalm".
class CStageComponentPlayerTest : public stagetest::StageFixture {};

TEST_F(CStageComponentPlayerTest, AnEmptyInterlocutorLeavesOneSlotThatTheStageLoadsPlacesAndUnloads)
{
    MakeStage();
    // The step has to be known before BeginUse: its first line, "Demo_Talk_0_01", has the camera
    // profile "Close" and Anna as its speaker, which decides both the camera and Kelm's listening
    // pose checked below.
    m_player.first = Step("Demo_Talk_0");
    BeginUse("Kelm", "");
    EXPECT_EQ(m_stage->GetSlotCount(), 1);
    EXPECT_STREQ(m_stage->GetCharacterName(0), "Kelm");
    EXPECT_STREQ(m_stage->GetCharacterName(1), "");
    // An index below zero or past the last slot gives an empty name, not a null pointer, so
    // callers can compare the result without a check.
    EXPECT_STREQ(m_stage->GetCharacterName(-1), "");
    const CStageCharacterSlot* slot = m_stage->GetSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->held) << "not loaded by the world";
    EXPECT_TRUE(m_characters->IsCharacterLoaded("Kelm")) << "loaded by the stage";
    const int32_t kelm = m_characters->FindCharacter("Kelm");
    EXPECT_TRUE(m_characters->IsCharacterShown(kelm));
    EXPECT_STREQ(m_characters->GetStance(kelm), "Dia");
    EXPECT_STREQ(m_characters->GetPose(kelm), "ListenNeutral") << "Anna speaks the first line";
    EXPECT_STREQ(m_characters->GetSpawn(kelm), "Hall_Spawn_Kelm");
    ASSERT_NE(m_stage->GetCurrentCamera(), nullptr);
    EXPECT_STREQ(GetColladaNodeName(m_stage->GetCurrentCamera()), "Hall_Cam_Close");
    EXPECT_TRUE(m_stage->IsShown());
    // Kelm was not in the world before the use, so the stage owns his load and has to undo it; a
    // character the world already held stays loaded, as a later test shows.
    EndUse();
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Kelm")) << "unloaded again";
    EXPECT_FALSE(m_stage->IsShown());
}

TEST_F(CStageComponentPlayerTest, TheLinesClipsAreGatheredWithVariantsAndFallbacksAndReleasedAfterwards)
{
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    m_player.own[1] = m_player.first;
    BeginUse("Kelm", "Anna");
    struct Case {
        const char* character;
        const char* clip;
        int32_t part;
        bool gathered;
        const char* label;
    } const cases[] = {
        {"Anna", "Dia_TalkCalm-1", CSceneCharacter::kPartRoot, true, "the talk clip's variants"},
        {"Anna", "Dia_TalkCalm-2", CSceneCharacter::kPartRoot, true, "the talk clip's variants"},
        {"Anna", "Dia_ListenNeutral", CSceneCharacter::kPartRoot, true,
         "no \"Dia_ListenCalm\": the neutral one"},
        {"Kelm", "Dia_ListenNeutral", CSceneCharacter::kPartRoot, true,
         "no \"Dia_ListenWary\": the neutral one"},
        {"Kelm", "Dia_TalkCalm", CSceneCharacter::kPartRoot, true, "Kelm speaks the second line"},
        {"Anna", "Talk_0_01", CSceneCharacter::kPartFacial, true, "the line's facial clip"},
        {"Anna", "Dia_TalkSad", CSceneCharacter::kPartRoot, true, "Anna's unanswered result"},
        {"Kelm", "Dia_TalkOdd", CSceneCharacter::kPartRoot, false,
         "the informer's lines are not the player's"},
        {"Anna", "Stand_Idle", CSceneCharacter::kPartRoot, false, "the stage loads no other clip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasClip(c.character, c.clip, c.part), c.gathered) << c.label << ": " << c.clip;
    // The steps of the player's own steps and group count once each way.
    EXPECT_GE(m_stage->GetSlot(1)->clipCount, 5);
    // Released while the characters are still loaded: HasClip is also false for a character that
    // is gone, so after EndUse the same checks would say nothing about the clips.
    m_stage->ReleaseClips();
    EXPECT_FALSE(HasClip("Anna", "Dia_TalkCalm-1"));
    EXPECT_FALSE(HasClip("Anna", "Talk_0_01", CSceneCharacter::kPartFacial));
    EXPECT_EQ(m_stage->GetSlot(1)->clipCount, 0);
    EndUse();

    // With the informer as interlocutor no fallback is gathered.
    m_player.interlocutor = "Informer";
    // Kelm is the one to watch, because the informer's table has him speak its line in the mood
    // "Odd". His folder does hold "Dia_TalkOdd", so its absence after the load means that the line
    // was passed over, not that the file lacks the clip.
    m_stage->SetCharacters("Kelm", "");
    m_stage->SelectFallbackLines();
    m_stage->LoadForPlayer();
    EXPECT_FALSE(HasClip("Kelm", "Dia_TalkOdd"));
    m_stage->UnloadForPlayer();
}

// The load runs on the loading thread while the main thread goes on walking
// the dialogue manager: the fallback lines are chosen before, on the main
// thread, and the load only gathers their clips.
TEST_F(CStageComponentPlayerTest, TheLoadGathersTheFallbackChosenBeforeAndLeavesTheDialogueSelectionAlone)
{
    MakeStage();
    m_player.interlocutor = "Anna";
    // No step is given to the player here, so "Dia_TalkSad" can only come from the fallback line
    // chosen by SelectFallbackLines.
    m_stage->SetCharacters("Kelm", "Anna");
    m_stage->SetStageId("Hall");
    m_stage->SelectFallbackLines();

    DialogLineRef line;
    // Selects "Demo_Talk_0" in the dialogue manager and leaves the walk at its first line. If the
    // load looked up the fallback dialogue itself, the manager's current dialogue would change and
    // GetNextLine could not go on to "Demo_Talk_0_02".
    ASSERT_TRUE(m_dialogs->FindFirstLine("Demo_Talk_0", line));
    m_stage->LoadForPlayer();
    EXPECT_TRUE(HasClip("Anna", "Dia_TalkSad")) << "Anna's unanswered result";
    EXPECT_STREQ(m_dialogs->GetDialogName(), "Demo_Talk_0");
    ASSERT_TRUE(m_dialogs->GetNextLine(line)) << "the main thread's walk goes on where it was";
    EXPECT_STREQ(m_dialogs->GetLineUid(line), "Demo_Talk_0_02");
    m_stage->UnloadForPlayer();

    // What one use chose is not read again by a load that chose nothing.
    m_stage->LoadForPlayer();
    // A choice of fallback lines lasts for one use, so SelectFallbackLines has to come before
    // every load that should gather them.
    EXPECT_FALSE(HasClip("Anna", "Dia_TalkSad"));
    m_stage->UnloadForPlayer();
}

TEST_F(CStageComponentPlayerTest, TheWorldsCharactersGetBackWhatTheDialogueDidNotChange)
{
    // Both characters are loaded, shown and mounted before the use begins, because the slot notes
    // the earlier stance, pose and spawn and marks the character as held by the world.
    const int32_t anna = ShowInWorld("Anna");
    const int32_t kelm = ShowInWorld("Kelm");
    m_characters->SetSpawn(anna, "AnnaSpot", nullptr);
    m_characters->SetSpawn(kelm, "KelmSpot", nullptr);
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    BeginUse("Kelm", "Anna");
    const CStageCharacterSlot* held = m_stage->GetSlot(1);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->held);
    EXPECT_TRUE(held->shown);
    EXPECT_STREQ(held->priorStance, "Stand");
    EXPECT_STREQ(held->priorPose, "Idle") << "taken before the walk to the dialogue";
    EXPECT_STREQ(held->priorSpawn, "AnnaSpot");
    EXPECT_STREQ(m_characters->GetPose(anna), "TalkCalm");
    EXPECT_STREQ(m_characters->GetSpawn(anna), "Hall_Spawn_Anna");

    // During the dialogue a script poses Kelm and moves Anna's mount.
    m_characters->SetPose(kelm, "Wave", "");
    m_characters->SetSpawn(anna, "Elsewhere", nullptr);
    EndUse();
    // Stance, pose and spawn are judged separately: a value is put back only if it is still the
    // one the stage gave. Anna's spawn went from "Hall_Spawn_Anna" to "Elsewhere" and stays, while
    // her pose is still the stage's "TalkCalm" and returns to "Idle". Kelm's pose went from
    // "ListenNeutral" to "Wave" and stays, while his spawn returns to "KelmSpot".
    struct Case {
        const char* label;
        int32_t index;
        const char* stance;
        const char* pose;
        const char* spawn;
    } const cases[] = {
        {"Anna: stance and pose back, the moved mount kept", anna, "Stand", "Idle", "Elsewhere"},
        {"Kelm: stance and mount back, the script's pose kept", kelm, "Stand", "Wave", "KelmSpot"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(m_characters->GetStance(c.index), c.stance) << c.label;
        EXPECT_STREQ(m_characters->GetPose(c.index), c.pose) << c.label;
        EXPECT_STREQ(m_characters->GetSpawn(c.index), c.spawn) << c.label;
        EXPECT_TRUE(m_characters->IsCharacterLoaded(m_characters->GetName(c.index))) << "the world's, kept";
    }
}

TEST_F(CStageComponentPlayerTest, ACameraCutPlaysTheNextPosesWithoutBlending)
{
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    BeginUse("Kelm", "Anna");
    CSceneCharacter* anna = Character("Anna");
    CSceneCharacter* kelm = Character("Kelm");
    // Reads the flag that makes the body's next pose start without a blend. Further down the test
    // clears the flag by hand before a new line, so that an earlier cut is not taken for a new
    // one.
    auto noBlend = [](CSceneCharacter* character) { return character->GetRootMachine().IsSkipBlendOnce(); };

    // The same camera again: no cut, both blend.
    m_stage->SetCameraSuffix("Close");
    EXPECT_FALSE(m_stage->SelectCamera());
    m_stage->SetSpeaker("Anna", "Calm", "Wary", true, true, "Demo_Talk_0_01");
    EXPECT_FALSE(noBlend(anna));
    EXPECT_FALSE(noBlend(kelm));
    // Another camera: a cut for the speaker and the listener.
    m_stage->SetCameraSuffix("Wide");
    EXPECT_TRUE(m_stage->SelectCamera());
    // The camera is selected before the speaker is set, so that the cut is already known when both
    // characters get their new poses.
    m_stage->SetSpeaker("Kelm", "Calm", "", true, false, "Demo_Talk_0_02");
    EXPECT_TRUE(noBlend(anna));
    EXPECT_TRUE(noBlend(kelm));
    EXPECT_STREQ(m_characters->GetPose(m_characters->FindCharacter("Kelm")), "TalkCalm");
    EXPECT_STREQ(m_characters->GetPose(m_characters->FindCharacter("Anna")), "ListenNeutral");
    // The slot notes the pose that the stage itself gave, which is what sets it apart from a pose
    // given later by a script.
    EXPECT_STREQ(m_stage->GetSlot(0)->stagePose, "TalkCalm");

    // Done talking on a dialogue step: listening, unless the dialogue runs
    // on by itself.
    m_player.shown = m_player.first;
    CComponentDialog::SetAutoNextDialog(false);
    m_stage->SetSpeaker("Kelm", "Calm", "", false, true, "");
    EXPECT_STREQ(m_characters->GetPose(m_characters->FindCharacter("Kelm")), "ListenNeutral");
    CComponentDialog::SetAutoNextDialog(true);
    m_stage->SetSpeaker("Kelm", "Calm", "", false, true, "");
    // The setting is static and outlives the stage, so it is switched off again before anything
    // else runs.
    CComponentDialog::SetAutoNextDialog(false);
    EXPECT_STREQ(m_characters->GetPose(m_characters->FindCharacter("Kelm")), "TalkCalm");
    // A speaker not on the stage poses nobody; the others listen.
    m_characters->SetPose(m_characters->FindCharacter("Kelm"), "Wave", "");
    // Kelm was put into "Wave" just before, so "ListenNeutral" can only be the work of this call.
    m_stage->SetSpeaker("Nobody", "Calm", "", true, true, "");
    EXPECT_STREQ(m_characters->GetPose(m_characters->FindCharacter("Kelm")), "ListenNeutral");

    // Through the talk component: a line without a camera profile keeps the
    // camera and still counts as a cut.
    m_dialog.SetPlayerMode(CComponent::kPlayerMiniGame);
    m_dialog.SetStep(Step("Demo_Quiet_0"));
    // Kept to compare by pointer: the line of "Demo_Quiet_0" has an empty camera profile, so
    // neither the camera nor the suffix "Wide" may change.
    Zaviz::PCameraNode* wide = m_stage->GetCurrentCamera();
    anna->SetSkipBlendOnce(false);
    kelm->SetSkipBlendOnce(false);
    CTalkComponent talk;
    talk.Begin(&m_dialog, 0, true);
    EXPECT_EQ(m_stage->GetCurrentCamera(), wide);
    EXPECT_STREQ(m_stage->GetCameraSuffix(), "Wide");
    EXPECT_TRUE(noBlend(anna));
    EXPECT_TRUE(noBlend(kelm));
    // A line whose profile selects the current camera again keeps blending.
    anna->SetSkipBlendOnce(false);
    kelm->SetSkipBlendOnce(false);
    m_dialog.SetStep(Step("Demo_Back_0"));
    talk.Begin(&m_dialog, 0, false);
    EXPECT_TRUE(noBlend(anna)) << "Close after Wide is a cut";
    anna->SetSkipBlendOnce(false);
    kelm->SetSkipBlendOnce(false);
    // The same line begins a second time. Its profile "Close" now finds the close camera already
    // current, so no cut is made and the cleared flags stay clear.
    talk.Begin(&m_dialog, 0, false);
    EXPECT_FALSE(noBlend(anna)) << "Close again is none";
    EXPECT_FALSE(noBlend(kelm));
    talk.End();
    EndUse();
}

TEST_F(CStageComponentPlayerTest, TheCurrentCamerasRigPlaysLoopedAndStopsWhenTheCameraChanges)
{
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    BeginUse("Kelm", "Anna");
    // The rig is found by the name of the camera node it moves. The fixture writes rigs for the
    // close and wide cameras and none for "Hall_Cam_AnnaClose", which serves as the last case.
    KdAnimatedObject* close = m_stage->GetStageScene().FindAnimatedObject("Hall_Cam_Close");
    KdAnimatedObject* wide = m_stage->GetStageScene().FindAnimatedObject("Hall_Cam_Wide");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(close->IsPlaying()) << "the first line's camera";
    EXPECT_EQ(close->GetCurrentAnimation(), close->GetAnimation(0));
    EXPECT_FALSE(wide->IsPlaying());
    EXPECT_FLOAT_EQ(m_stage->GetCurrentCamera()->getAspect(), KdMultiAnimObject::GetAspectRatio());
    m_stage->SetCameraSuffix("Wide");
    ASSERT_TRUE(m_stage->SelectCamera());
    EXPECT_FALSE(close->IsPlaying());
    EXPECT_TRUE(wide->IsPlaying());
    // The rig plays on with the stage's update, looped.
    for (int frame = 0; frame < 3; ++frame)
        m_stage->Update();
    EXPECT_TRUE(wide->IsPlaying());
    // A camera without a rig stops the last one and plays nothing.
    m_stage->SetCameraSuffix("AnnaClose");
    ASSERT_TRUE(m_stage->SelectCamera());
    EXPECT_FALSE(wide->IsPlaying());
    EndUse();
}

TEST_F(CStageComponentPlayerTest, MissingCameraAndSpawnNodesKeepTheCameraAndLeaveTheCharacterWhereItStands)
{
    const int32_t anna = ShowInWorld("Anna");
    m_characters->SetSpawn(anna, "AnnaSpot", nullptr);
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    // The steps of BeginUse are called one by one, without background or showing. Anna is in the
    // world and Kelm is not, so the missing spawn nodes are met by one held character and one
    // loaded by the stage.
    m_stage->SetCharacters("Anna", "Kelm");
    m_stage->SetStageId("Hall");
    m_stage->SelectFallbackLines();
    m_stage->LoadForPlayer();
    m_stage->PlaceCharacters();
    Zaviz::PCameraNode* close = m_stage->GetCurrentCamera();
    ASSERT_NE(close, nullptr);
    m_stage->SetCameraSuffix("Nowhere");
    // SelectCamera returns false for a missing node just as it does for the camera already in use;
    // the log line is what tells the two apart.
    EXPECT_FALSE(m_stage->SelectCamera());
    EXPECT_EQ(m_stage->GetCurrentCamera(), close);
    EXPECT_TRUE(Logged("no camera \"Hall_Cam_Nowhere\""));

    // Another stage id: no spawn node for either character.
    m_stage->SetStageId("Cellar");
    m_stage->PlaceCharacters();
    EXPECT_EQ(m_stage->GetCurrentCamera(), close) << "no \"Cellar_Cam_Close\" either";
    EXPECT_STREQ(m_characters->GetSpawn(anna), "Hall_Spawn_Anna") << "where the stage put it";
    EXPECT_TRUE(Logged("no node \"Cellar_Spawn_Anna\""));
    EXPECT_TRUE(Logged("no node \"Cellar_Spawn_Kelm\""));
    // With the id back at "Hall", Anna's spawn "Hall_Spawn_Anna" is again the one the stage gives,
    // and unloading replaces it with the world's "AnnaSpot".
    m_stage->SetStageId("Hall");
    m_stage->UnloadForPlayer();
    EXPECT_STREQ(m_characters->GetSpawn(anna), "AnnaSpot");
}

class ManyClipsTest : public stagetest::StageFixture {
protected:
    // The test framework builds a fixture without arguments, so the wish for the 70 moods needs a
    // class of its own.
    ManyClipsTest() : StageFixture(true) {}
};

TEST_F(ManyClipsTest, ACharacterGathersSixtyFourClipsAtMostForOneUse)
{
    MakeStage();
    // The blocks hold the moods 0 to 31, 32 to 63 and 64 to 69. Own step 0 brings 6 clips, own
    // step 1 brings 32, and with the neutral listening clip that makes 39. That leaves 25 places
    // for own step 2, which fill up with M32 to M56, so M57 to M63 are refused.
    m_player.own[1] = Step("Mona_Moods_0");
    m_player.own[2] = Step("Mona_Moods_1");
    m_player.own[0] = Step("Mona_Moods_2");
    m_player.first = m_player.own[1];
    BeginUse("Mona", "");
    const CStageCharacterSlot* slot = m_stage->GetSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->clipCount, CStageCharacterSlot::kMaxClips);
    EXPECT_TRUE(HasClip("Mona", "Dia_TalkM0"));
    EXPECT_TRUE(HasClip("Mona", "Dia_ListenNeutral"));
    // Own steps 0, 1, 2 in that order: the last lines of own step 2 find
    // the list full.
    EXPECT_TRUE(HasClip("Mona", "Dia_TalkM69"));
    EXPECT_FALSE(HasClip("Mona", "Dia_TalkM63")) << "refused, not loaded";
    EXPECT_TRUE(Logged("\"Mona\" has 64 clips already; \"Dia_TalkM63\" is not loaded"));
    m_stage->ReleaseClips();
    EXPECT_FALSE(HasClip("Mona", "Dia_TalkM0"));
    EndUse();
}

} // namespace
