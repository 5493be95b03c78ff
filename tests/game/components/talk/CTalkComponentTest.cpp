// The talk component with real characters, the sound stand-in's voice
// player and a 40 ms frame: the voice and the delay after it, lines that
// leave the talk idle or speak for a character not in view, and the two ways
// of posing the speaker (the character manager, or the stage under the
// mini-game player).
#include "game/components/talk/CTalkComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/framework/media/GameSoundTestSupport.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ctalkcomponenttest {

namespace {

using chartest::CharacterTable;
using qorvtest::TableText;

// Length of one frame in milliseconds, handed to the step clock and used to turn frame counts back
// into time.
constexpr float kStep = 40.0f;

// The smallest component that can own a talk: it makes a step with dialogue parameters and does
// nothing of its own when advanced, so what the tests see comes from the talk.
class TalkingComponent : public CComponent {
public:
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kResult);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    int32_t GetType() const override { return 0; }
    void Advance() override {}
};

// Sets up sound, characters, dialogue lines and one step, then lets each test speak a block and
// run frames by hand.
class CTalkComponentTest : public chartest::CharacterFixture {
protected:
    CTalkComponentTest() : m_clock(kStep)
    {
        // The component manager comes before CreateStep and goes after DestroyStep, so it is there
        // for the step's whole life.
        m_manager = KdCreateSingleton<CComponentManager>();
        // The host is set before the sound manager is built and started, and taken away after it
        // is gone.
        QORVSoundManager::SetHost(&m_host);
        m_sound = std::make_unique<QORVSoundManager>();
        m_sound->Start();
        WriteCharacter(
            {"Anna", {"Stand_Idle", "Stand_TalkCalm", "Dia_TalkCalm", "Dia_ListenNeutral"}, {}, {}});
        // Delay is written in seconds: 1.5 becomes 1500 ms. An empty cell leaves the line to the
        // default delay.
        m_root.WriteTable("Dialog", "Demo",
                          TableText({{"UID", "Text", "TalkerMoodID", "ListenerMoodID", "CameraProfile",
                                      "CharacterID", "Delay"},
                                     {"Demo_Call_0_01", "Hello?", "Calm", "Wary", "Close", "Anna", "1.5"},
                                     {"Demo_Plain_0_01", "Yes.", "Calm", "", "", "Anna", ""},
                                     {"Demo_Away_0_01", "Far off.", "Calm", "", "", "Bert", ""},
                                     {"Demo_Mute_0_01", "No voice.", "Calm", "", "", "Anna", ""}}));
        // Three of the four lines get a voice bank. Demo_Mute has none on purpose, which gives a
        // line that exists but cannot sound.
        for (const char* voice : {"Call_0_01", "Plain_0_01", "Away_0_01"})
            m_root.WriteFile(std::string("Sound/Voice/Demo/") + voice + ".fsb",
                             soundtest::BankBytes({soundtest::Tone(voice, 400)}));
        // Bert is in the table but has no files written for him and is never shown, so he serves
        // as the speaker out of view.
        LoadTables(
            CharacterTable({{"Anna", "Stand", "Idle",
                             "Stand_Idle(S),Stand_TalkCalm(U),Dia_TalkCalm(U),Dia_ListenNeutral(S)", "0"},
                            {"Bert", "Sit", "Read", "", "0"}}));
        m_step = m_component.CreateStep();
        m_component.SetStep(m_step);
    }
    ~CTalkComponentTest() override
    {
        // The talk ends first, while the stage, the characters and the sound it works on still
        // exist.
        m_talk.End();
        if (m_stage)
            KdDestroySingleton<CStageComponentPlayer>();
        m_component.DestroyStep(m_step);
        m_sound->Release();
        m_sound.reset();
        QORVSoundManager::SetHost(nullptr);
        // The default delay is static and outlives the fixture, so it is put back to 0 for the
        // next test.
        CTalkComponent::SetDefaultDelay(0.0f);
        KdDestroySingleton<CComponentManager>();
    }

    void Speak(const char* block, bool speakerChanged = true)
    {
        m_step->GetParamIn()->SetBlock(block);
        m_talk.Begin(&m_component, 0, speakerChanged);
    }
    void Frame()
    {
        // Sound runs before the talk, so the talk sees in the same frame that a voice has stopped.
        m_sound->Update();
        m_talk.Update();
    }
    KdSoundPlayerOne* Voice() const { return m_sound->GetVoicePlayer(); }
    // Loads Anna, shows her and starts her body, and returns her slot. The tests rely on her pose
    // being "Idle" afterwards, the action given in the character table.
    int32_t ShowAnna()
    {
        EXPECT_TRUE(m_characters->LoadCharacter("Anna", nullptr, true));
        const int32_t anna = m_characters->FindCharacter("Anna");
        CSceneCharacter* character = m_characters->GetCharacter(anna);
        character->ResetStates();
        m_characters->SetEntityShown(anna, true);
        // Started, the body plays the table's attitude and action.
        character->Start();
        character->Update();
        return anna;
    }

    soundtest::StepClock m_clock;
    soundtest::FakeSoundHost m_host;
    std::unique_ptr<QORVSoundManager> m_sound;
    CComponentManager* m_manager = nullptr;
    TalkingComponent m_component;
    CStepComponent* m_step = nullptr;
    CTalkComponent m_talk;
    CStageComponentPlayer* m_stage = nullptr;
};

// Each case measures the time from the first silent frame to the first frame on which the talk is
// done.
TEST_F(CTalkComponentTest, TheLineStaysSpokenForItsDelayAfterTheVoice)
{
    struct Case {
        const char* label;
        const char* block;
        float defaultDelay;
        float expectedDelay;
    } const cases[] = {
        {"\"Delay\" 1.5 s", "Demo_Call_0", 0.0f, 1500.0f},
        {"no \"Delay\", default 0: ends with the voice", "Demo_Plain_0", 0.0f, 0.0f},
        {"no \"Delay\": the default", "Demo_Plain_0", 200.0f, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CTalkComponent::SetDefaultDelay(c.defaultDelay);
        Speak(c.block);
        EXPECT_FLOAT_EQ(m_talk.GetLineDelay(), c.expectedDelay);
        ASSERT_TRUE(m_talk.IsStarted());
        EXPECT_TRUE(m_talk.IsPlaying());
        EXPECT_TRUE(Voice()->IsPlaying());
        EXPECT_FALSE(m_talk.IsVoiceDone());
        // One frame has to pass before any progress can be measured.
        Frame();
        const float progress = m_talk.GetVoiceProgress();
        EXPECT_GT(progress, 0.0f) << "part of the voice is heard";
        EXPECT_LT(progress, 1.0f);
        int voiceEnd = -1;
        int done = -1;
        // The limit of 200 frames, 8 seconds, ends the loop if the talk never finishes; done then
        // stays -1 and the assertion below fails.
        for (int frame = 0; frame < 200 && done < 0; ++frame) {
            Frame();
            // The end of the voice is noted before the talk is asked, so with a delay of 0 both
            // can fall on the same frame and give a difference of 0.
            if (voiceEnd < 0 && !Voice()->IsPlaying())
                voiceEnd = frame;
            if (m_talk.IsVoiceDone())
                done = frame;
        }
        ASSERT_GE(voiceEnd, 0);
        ASSERT_GE(done, 0);
        // The delay runs in whole frames: done on the first frame that
        // reaches it.
        const float talkedOn = float(done - voiceEnd) * kStep;
        // For 1500 ms the delay takes 38 frames, since 37 give 1480 and 38 give 1520, which is
        // below the bound of 1540. For 200 ms it is exactly 5 frames.
        EXPECT_GE(talkedOn, c.expectedDelay);
        EXPECT_LT(talkedOn, c.expectedDelay + kStep);
        EXPECT_FLOAT_EQ(m_talk.GetVoiceProgress(), 0.0f) << "nothing plays any more";
        m_talk.End();
        EXPECT_FALSE(m_talk.IsStarted());
    }
}

TEST_F(CTalkComponentTest, TheDefaultDelayIsReadInSecondsFromTheConfiguration)
{
    struct Case {
        const char* row;
        float milliseconds;
    } const cases[] = {{"TalkComponent_DefaultDelay\t1.5\r\n", 1500.0f},
                       {"TalkComponent_DefaultDelay\tnan\r\n", 0.0f},
                       {"", 0.0f}};
    for (const Case& c : cases) {
        m_root.WriteTable("Feature", "Config", std::string("Key\tValue\r\n") + c.row);
        // A new configuration for each row, so no key of the row before is still known.
        CConfigManager* config = KdCreateSingleton<CConfigManager>();
        config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
        // A value no row yields is set first, so a result of 0 proves that loading replaced it,
        // also when the key is missing or is not a number.
        CTalkComponent::SetDefaultDelay(-5.0f);
        CTalkComponent::LoadSettings();
        EXPECT_FLOAT_EQ(CTalkComponent::GetDefaultDelay(), c.milliseconds) << c.row;
        KdDestroySingleton<CConfigManager>();
    }
}

TEST_F(CTalkComponentTest, LinesThatDoNotSpeakLeaveTheTalkWaitingForItsOwner)
{
    // A block without lines: idle, never done.
    Speak("Demo_Nothing_0");
    EXPECT_TRUE(m_talk.IsIdle());
    EXPECT_FALSE(m_talk.IsStarted());
    EXPECT_FALSE(m_talk.IsVoiceDone());
    Frame();
    EXPECT_FALSE(m_talk.IsVoiceDone());

    // A line whose voice has no bank stays in the talk, not playing, until
    // the owner ends it.
    Speak("Demo_Mute_0");
    EXPECT_FALSE(m_talk.IsIdle());
    EXPECT_FALSE(m_talk.IsPlaying());
    // These 20 frames are 800 ms; with no delay on the line, a talk that took silence for a
    // finished voice would be done by then.
    for (int frame = 0; frame < 20; ++frame)
        Frame();
    EXPECT_FALSE(m_talk.IsVoiceDone());
    m_talk.End();
    EXPECT_TRUE(m_talk.IsIdle());
}

TEST_F(CTalkComponentTest, ASpeakerOutOfViewIsStillHeardOnTheVoicePlayer)
{
    const int32_t anna = ShowAnna();
    Speak("Demo_Away_0");
    EXPECT_TRUE(m_talk.IsPlaying());
    EXPECT_STREQ(Voice()->GetCurrentSoundName(), "Demo_Away_0_01");
    EXPECT_EQ(m_sound->GetPlayer(0), Voice());
    // The slot is Bert's although he is not shown, so having a slot does not mean that the speaker
    // can be posed.
    EXPECT_EQ(m_talk.GetCharacterSlot(), m_characters->FindCharacter("Bert"));
    EXPECT_FALSE(m_characters->IsCharacterShown(m_talk.GetCharacterSlot()));
    EXPECT_STREQ(m_characters->GetPose(anna), "Idle") << "nobody else is posed";
    for (int frame = 0; frame < 40 && !m_talk.IsVoiceDone(); ++frame)
        Frame();
    EXPECT_TRUE(m_talk.IsVoiceDone());
}

TEST_F(CTalkComponentTest, InTheWorldTheSpeakerTalksAndTakesItsPoseBack)
{
    const int32_t anna = ShowAnna();
    ASSERT_STREQ(m_characters->GetPose(anna), "Idle");
    Speak("Demo_Plain_0");
    EXPECT_STREQ(m_talk.GetBasePose(), "Idle") << "the pose it had, taken again for a new speaker";
    EXPECT_STREQ(m_characters->GetPose(anna), "TalkCalm");
    CSceneCharacter* character = m_characters->GetCharacter(anna);
    // The wanted state joins the stance and the pose: "Stand" and "TalkCalm" give
    // "Stand_TalkCalm".
    EXPECT_STREQ(character->GetRootMachine().GetWantedState(), "Stand_TalkCalm");
    EXPECT_STREQ(Voice()->GetCurrentSoundName(), "Demo_Plain_0_01");
    for (int frame = 0; frame < 40 && !m_talk.IsVoiceDone(); ++frame)
        Frame();
    ASSERT_TRUE(m_talk.IsVoiceDone());
    EXPECT_STREQ(m_characters->GetPose(anna), "Idle") << "StopTalking restores the pose";

    // The same speaker again keeps the pose it returns to.
    Speak("Demo_Plain_0", false);
    EXPECT_STREQ(m_talk.GetBasePose(), "Idle");
    EXPECT_STREQ(m_characters->GetPose(anna), "TalkCalm");
    m_talk.End();
    EXPECT_STREQ(m_characters->GetPose(anna), "Idle") << "End restores it too";
}

TEST_F(CTalkComponentTest, UnderTheMiniGamePlayerTheStageShowsTheLine)
{
    const int32_t anna = ShowAnna();
    // The stance "Dia" goes with the Dia_ animations written for Anna, those for talking and
    // listening.
    m_characters->SetStance(anna, "Dia");
    m_stage = KdCreateSingleton<CStageComponentPlayer>();
    m_stage->SetStageId("Hall");
    m_stage->SetCharacters("Anna", "Bert");
    // The player mode is what sends the posing to the stage; the stage's existence alone is not
    // what the last check below turns on.
    m_component.SetPlayerMode(CComponent::kPlayerMiniGame);

    Speak("Demo_Call_0");
    EXPECT_STREQ(m_stage->GetCameraSuffix(), "Close") << "the line's camera profile";
    EXPECT_STREQ(m_characters->GetPose(anna), "TalkCalm");
    // Anna was named first in SetCharacters, so she holds slot 0 of the stage.
    EXPECT_STREQ(m_stage->GetSlot(0)->stagePose, "TalkCalm");
    EXPECT_EQ(m_talk.GetCharacterSlot(), -1) << "the manager's slot is not used on the stage";
    EXPECT_STREQ(Voice()->GetCurrentSoundName(), "Demo_Call_0_01");
    m_talk.End();
    // Unlike in the world, the pose from before the talk does not come back.
    EXPECT_STREQ(m_characters->GetPose(anna), "ListenNeutral") << "done talking: listening";

    // A question page poses its line without voice.
    m_characters->SetPose(anna, "Idle", "");
    m_step->GetParamIn()->SetBlock("Demo_Plain_0");
    m_talk.PoseLine(&m_component, 0);
    EXPECT_STREQ(m_characters->GetPose(anna), "ListenNeutral");
    EXPECT_FALSE(Voice()->IsPlaying());
    // The stage still exists, but in the simple mode PoseLine leaves the pose alone.
    m_component.SetPlayerMode(CComponent::kPlayerSimple);
    m_characters->SetPose(anna, "Idle", "");
    m_talk.PoseLine(&m_component, 0);
    EXPECT_STREQ(m_characters->GetPose(anna), "Idle") << "only under the mini-game player";
}

} // namespace

} // namespace ctalkcomponenttest
