// The dialogue components on a written dialogue box, with the sound stand-in's
// voice player, a 100 ms frame and scripted validation: lines running on
// after their voice or waiting at the cross, pages turned before lines, the
// speaker's portrait by player mode, the close, and the line each commenting
// dialogue chooses on the step before it.
#include "game/components/dialog/CComponentDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/components/hud/CHDialog.h"
#include "game/components/hud/CHDialogPicture.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/book/BookFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentdialogtest {

namespace {

using namespace qorvtest;

// Validation pressed for the frames the test asks.
class ValidationCommands : public KdUserCommandManagerQORV {
public:
    // Answers for type 2 alone; Frame clears the flag after its update, so one press lasts a
    // single frame.
    bool IsSpecialCommandPressed(int32_t type) override { return type == 2 && validate; }
    bool validate = false;
};

// The player the commenting dialogues read.
class FakeStepSource : public IDialogStepSource {
public:
    CStepComponent* GetRememberedStep() const override { return remembered; }
    CStepComponent* GetPreviousStep() const override { return previous; }
    // Name 1 is the speaker, by which the answer's fallback line is looked up; other indexes give
    // an empty name.
    const char* GetCharacterName(int32_t index) const override { return index == 1 ? speaker.c_str() : ""; }

    CStepComponent* remembered = nullptr;
    CStepComponent* previous = nullptr;
    std::string speaker;
};

// 157 characters, which at forty to a line and one line to a page needs at least four pages.
const char* const kLong = "This line is far too long for one line of the box, so it is laid out over more "
                          "than one page and the player turns them one by one before the next line comes.";

class CComponentDialogTest : public qorvtest::BookFixture {
protected:
    // The order matters: the files, tables and HUD scenes are written first, LoadTables and
    // LoadInterfaces then read them, and only afterwards can the measure function be set on the
    // loaded text control. BookFixture has to come first since it provides the sound, file root
    // and manager used here.
    void SetUp() override
    {
        BookFixture::SetUp();
        m_sound->GetSFXPlayer()->AddGroup("Common");
        m_root.Write("Common/Sound/SFX/Component/DialogValidate.fsb",
                     soundtest::BankBytes({soundtest::Tone("DialogValidate", 200)}));
        // Only the first two lines of Demo_Call_0 get a voice; its third line and the Demo_Mute_0
        // lines have none, which the waiting tests depend on.
        for (const char* voice : {"Call_0_01", "Call_0_02"})
            m_root.Write(std::string("Common/Sound/Voice/Demo/") + voice + ".fsb",
                         soundtest::BankBytes({soundtest::Tone(voice, 400)}));
        std::string table = "UID\tCharacterID\tText\tDelay\r\n";
        for (const char* row :
             {"Demo_Call_0_01\tAnna\tHello?\t", "Demo_Call_0_02\tAnna\tAnyone there?\t",
              "Demo_Call_0_03\tBert\tMe.\t", "Demo_Mute_0_01\tAnna\tNo voice.\t",
              "Demo_Mute_0_02\tBert\tNone either.\t", "Demo_Pages_0_01\tAnna\t",
              "Demo_Pages_0_02\tBert\tShort.\t", "Kelm_DialogResult_NoAnswer_0_01\tKelm\tNothing?\t",
              "Nina_DialogMultipleChoice_NoAnswer_0_01\tNina\tNo answer.\t"}) {
            table += row;
            if (std::string(row).rfind("Demo_Pages_0_01", 0) == 0)
                table += std::string(kLong) + "\t";
            table += "\r\n";
        }
        m_root.Write("Common/Dictionary/Dialog/Demo.txt", table);
        std::string answers = "UID\tCharacterID\tText\r\n";
        for (int line = 1; line <= 5; ++line)
            answers += "Comment_Line_0_0" + std::to_string(line) + "\tAnna\tLine " +
                       std::to_string(line - 1) + "\r\n";
        m_root.Write("Common/Dictionary/Dialog/Comment.txt", answers);
        m_root.Write("Common/Dictionary/Dialog/Kelm.txt",
                     "UID\tCharacterID\tText\r\nKelm_DialogResult_NoAnswer_01\tKelm\tNothing?\r\n");
        m_root.Write("Common/Dictionary/Dialog/Nina.txt",
                     "UID\tCharacterID\tText\r\nNina_DialogMultipleChoice_NoAnswer_01\tNina\tNo answer.\r\n");
        m_dialogs->LoadTables();
        SaveHud("HDialog", "HDialog-Normal", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddHudText(database, scene.sceneRoot, "TextField");
            MakeHudPicture(database, scene.sceneRoot, "Picto", "PictoEmpty.dds");
            MakeHudPicture(database, scene.sceneRoot, "Cross", "Cross.dds");
        });
        Save("UI/HCarousel", "HCarousel_Anna.ZAVZ", [](Zaviz::PDatabase* database) {
            auto* texture = animtest::make<Zaviz::PTexture>(database, "HCarousel_Anna.dds");
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        });
        SaveHud("HDialogPicture", "HDialogPicture", [](Zaviz::PDatabase* database, UIScene& scene) {
            MakeHudPicture(database, scene.sceneRoot, "PhotoFrame", "FrameEmpty.dds");
        });
        Save("UI/HDialogPicture", "Knife.ZAVZ", [](Zaviz::PDatabase* database) {
            auto* texture = animtest::make<Zaviz::PTexture>(database, "Knife.dds");
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        });
        m_manager->LoadInterfaces();
        ASSERT_NE(m_manager->GetDialogNormal(), nullptr);
        ASSERT_TRUE(m_manager->GetDialogNormal()->IsLoaded());
        // Forty characters to a line, one line to a page.
        Hud()->GetTextControl()->GetLayout()->SetMeasure(
            [](const char*, uint32_t byteCount, int32_t) { return float(byteCount) * 10.0f; });
        m_parent.AddChild(&m_owner);
        m_parent.PushTop(m_owner.GetChildIndex(), false);
        ASSERT_TRUE(m_owner.IsOnTop());
        m_owner.SetFinishedWanted(false);
        m_dialog.SetOwner(&m_owner, nullptr);
        // The option and the step source are static, so they are set here and again in TearDown to
        // keep tests apart.
        CComponentDialog::SetAutoNextDialog(false);
        CComponentDialog::SetStepSource(&m_source);
    }
    void TearDown() override
    {
        // The source is a member of this fixture; leaving its address in the static would let it
        // dangle after the test.
        CComponentDialog::SetStepSource(nullptr);
        CComponentDialog::SetAutoNextDialog(false);
        // A dialogue is stopped before its step is destroyed, since a running one still works on
        // that step.
        for (CComponentDialog* dialog :
             {&m_dialog, static_cast<CComponentDialog*>(&m_result), static_cast<CComponentDialog*>(&m_answer),
              static_cast<CComponentDialog*>(&m_profiler)}) {
            if (dialog->IsRunning())
                dialog->Stop();
            if (CStepComponent* step = dialog->GetStep())
                dialog->DestroyStep(step);
        }
        for (CStepComponent* step : m_others)
            m_manager->DestroyStep(step);
        m_parent.RemoveChild(m_owner.GetChildIndex());
        // The base is torn down last because the steps above are returned through its manager.
        BookFixture::TearDown();
    }
    // Frees the step the dialogue still has before making a new one, so a test can call this
    // repeatedly without leaking pool entries. The step's own auto-next is set on each of them,
    // which leaves the static option as the thing the tests vary.
    void GiveStep(CComponentDialog& dialog, const char* block, int32_t mode = CComponent::kPlayerSimple)
    {
        if (CStepComponent* step = dialog.GetStep())
            dialog.DestroyStep(step);
        CStepComponent* step = dialog.CreateStep();
        ASSERT_NE(step, nullptr);
        step->GetParamIn()->SetBlock(block);
        step->GetParamIn()->SetAutoNext(true);
        dialog.SetStep(step);
        dialog.SetPlayerMode(mode);
    }
    // Clock, sound, then dialogue: the dialogue sees this frame's voice state when it decides
    // whether a line is over. The press is cleared last, after the update that consumes it.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            AdvanceAnimationClock();
            m_sound->Update();
            m_dialog.Update();
            m_commands.validate = false;
        }
    }
    void Validate()
    {
        m_commands.validate = true;
        Frame();
    }
    // Started, shown and advanced into its lines.
    void Begin(const char* block, int32_t mode = CComponent::kPlayerSimple)
    {
        GiveStep(m_dialog, block, mode);
        m_dialog.Start();
        for (int frame = 0; frame < 30 && !m_dialog.IsReady(); ++frame)
            Frame();
        ASSERT_TRUE(m_dialog.IsReady());
        // A ready component waits for this flag, and the following frame takes it into its lines.
        m_dialog.SetAdvance(true);
        Frame();
        ASSERT_TRUE(m_dialog.IsInLines());
    }
    CHDialog* Hud() const { return m_manager->GetDialogNormal(); }
    std::string Shown() const
    {
        const KdUIText* text = Hud()->GetTextControl();
        const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
        if (!layout)
            return "<no text field>";
        std::string shown;
        // Lines are joined with single spaces, so the result can be compared with the text however
        // it was wrapped.
        for (uint32_t line = 0; line < layout->GetTotalLines(); ++line)
            shown += (line ? " " : "") + std::string(layout->GetLine(line));
        return shown;
    }
    bool ValidateSoundPlayed() const
    {
        return m_sound->GetSFXPlayer()->Find(CComponentDialog::kValidateSound, "Common") != nullptr;
    }
    // A step of another kind, kept until the end of the test.
    CStepComponent* OtherStep(const char* kind)
    {
        CStepComponent* step = m_manager->MakeStep(kind);
        EXPECT_NE(step, nullptr);
        // Kept so TearDown can give the step back even when the test stops at a failed assertion.
        m_others.push_back(step);
        return step;
    }
    // The commenting dialogue started on the block; its current line's text.
    std::string Comment(CComponentDialog& dialog, const char* block = "Comment_Line_0")
    {
        GiveStep(dialog, block);
        // SetUp gives an owner to m_dialog only, so the commenting dialogues get theirs here.
        dialog.SetOwner(&m_owner, nullptr);
        dialog.Start();
        const CComponentParamIn* in = dialog.GetStep()->GetParamIn();
        // Read before Stop, straight from the step's parameter, so the chosen line is checked
        // without the text box.
        const std::string text = in->GetLineText(dialog.GetCurrentLine());
        EXPECT_EQ(dialog.GetLinesToPlay(), 1);
        EXPECT_LT(dialog.GetCurrentLine(), in->GetLineCount()) << "inside the block";
        dialog.Stop();
        return text;
    }

    ValidationCommands m_commands;
    CContext m_parent;
    CContext m_owner;
    FakeStepSource m_source;
    CComponentDialog m_dialog;
    CComponentDialogResult m_result;
    CComponentDialogMultipleChoiceAnswer m_answer;
    CComponentDialogProfilerResult m_profiler;
    std::vector<CStepComponent*> m_others;
};

// Running on by itself takes two things: the option must be on and the line must have a voice. The
// first part has both, and the two later parts each take one away and check the cross, which is
// shown when a press is needed.
TEST_F(CComponentDialogTest, WithAutoNextAVoicedLineRunsOnAndAMuteOneWaitsAtTheCross)
{
    CComponentDialog::SetAutoNextDialog(true);
    Begin("Demo_Call_0");
    EXPECT_EQ(Shown(), "Hello?");
    EXPECT_TRUE(m_sound->GetVoicePlayer()->IsPlaying());
    EXPECT_FALSE(Hud()->IsCrossShown()) << "the line runs on by itself";
    // The loop ends as soon as the line changes; 40 frames are a ceiling, not the expected length.
    for (int frame = 0; frame < 40 && m_dialog.GetCurrentLine() == 0; ++frame)
        Frame();
    EXPECT_EQ(m_dialog.GetCurrentLine(), 1);
    EXPECT_EQ(Shown(), "Anyone there?");
    EXPECT_FALSE(ValidateSoundPlayed()) << "nobody validated";

    // A line without voice waits for the validation even with the option.
    Begin("Demo_Mute_0");
    EXPECT_TRUE(Hud()->IsCrossShown());
    Frame(30);
    EXPECT_EQ(m_dialog.GetCurrentLine(), 0);
    Validate();
    EXPECT_TRUE(ValidateSoundPlayed());
    EXPECT_EQ(m_dialog.GetCurrentLine(), 1);
    EXPECT_EQ(Shown(), "None either.");
    Validate();
    EXPECT_TRUE(m_dialog.IsInDone());
    EXPECT_TRUE(m_dialog.IsFinished());

    // Without the option a voiced line waits too.
    CComponentDialog::SetAutoNextDialog(false);
    Begin("Demo_Call_0");
    EXPECT_TRUE(Hud()->IsCrossShown());
    Frame(40);
    EXPECT_EQ(m_dialog.GetCurrentLine(), 0);
}

TEST_F(CComponentDialogTest, AValidationTurnsThePageBeforeTheLine)
{
    Begin("Demo_Pages_0");
    KdTextLayout* layout = Hud()->GetTextControl()->GetLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_GT(layout->GetPageCount(), 1u) << "the long line needs more than one page";
    EXPECT_LT(m_dialog.GetPageRatio(), 1.0f);
    const uint32_t pages = layout->GetPageCount();
    // With n pages, n - 1 presses turn pages and the line stays at 0; for four pages these reach
    // pages 1, 2 and 3, and the fourth press goes to the next line.
    for (uint32_t page = 1; page < pages; ++page) {
        Validate();
        EXPECT_EQ(m_dialog.GetCurrentLine(), 0);
        EXPECT_EQ(layout->GetPageIndex(), page);
    }
    // The ratio was below 1 on the first page and is 1 on the last, the point from which a press
    // leaves the line.
    EXPECT_FLOAT_EQ(m_dialog.GetPageRatio(), 1.0f);
    Validate();
    EXPECT_EQ(m_dialog.GetCurrentLine(), 1);
    EXPECT_EQ(Shown(), "Short.");
}

TEST_F(CComponentDialogTest, TheSpeakerIsTheSameOnlyForTheSameCharacter)
{
    GiveStep(m_dialog, "Demo_Call_0");
    EXPECT_TRUE(m_dialog.IsSameSpeaker(0, 1)) << "Anna, then Anna";
    EXPECT_FALSE(m_dialog.IsSameSpeaker(1, 2)) << "Anna, then Bert";
}

// The HUD is shared by the runs, so their order matters: the first conclusion run expects an empty
// portrait because nothing has set one, and the later ones expect the one the mini-game run left.
TEST_F(CComponentDialogTest, OnlyTheSimpleAndMiniGamePlayersShowTheSpeaker)
{
    Begin("Demo_Mute_0", CComponent::kPlayerConclusion);
    EXPECT_EQ(Hud()->GetPicto(), nullptr) << "the conclusion shows no speaker";
    m_dialog.Stop();
    Begin("Demo_Mute_0", CComponent::kPlayerSimple);
    EXPECT_NE(Hud()->GetPicto(), nullptr) << "Anna's portrait";
    Validate();
    EXPECT_EQ(Hud()->GetPicto(), nullptr) << "Bert has no portrait file";
    m_dialog.Stop();
    Begin("Demo_Mute_0", CComponent::kPlayerMiniGame);
    Zaviz::PTexture* anna = Hud()->GetPicto();
    EXPECT_NE(anna, nullptr);
    m_dialog.Stop();
    for (int32_t mode : {CComponent::kPlayerConclusion, CComponent::kPlayerTool}) {
        SCOPED_TRACE(mode);
        Begin("Demo_Mute_0", mode);
        // Moves on to Bert's line, which clears the portrait in the simple mode; here it must stay
        // Anna's.
        Validate();
        EXPECT_EQ(m_dialog.GetCurrentLine(), 1);
        EXPECT_EQ(Hud()->GetPicto(), anna) << "the portrait is kept";
        m_dialog.Stop();
    }
}

TEST_F(CComponentDialogTest, AnEmptyBlockShowsItsNameAndTheCloseSkipsTheRest)
{
    // No row of the tables starts with this name, so the block has no lines and the current line
    // stays at -1; the box still waits for one press.
    Begin("Demo_Nothing_0");
    EXPECT_EQ(Shown(), "Demo_Nothing_0");
    EXPECT_EQ(m_dialog.GetCurrentLine(), -1);
    EXPECT_EQ(m_dialog.GetLinesPlayed(), -1);
    Hud()->SetText("");
    EXPECT_FLOAT_EQ(m_dialog.GetPageRatio(), 1.0f) << "an empty text is laid out whole";
    Validate();
    EXPECT_TRUE(m_dialog.IsFinished());

    // A close during the lines leaves through the disappearance.
    Begin("Demo_Mute_0");
    m_dialog.RequestClose(true);
    for (int frame = 0; frame < 30 && !m_dialog.IsIdle(); ++frame)
        Frame();
    // Running and finished are separate: the close ends the run without marking the block as
    // played through.
    EXPECT_TRUE(m_dialog.IsIdle());
    EXPECT_FALSE(m_dialog.IsRunning());
    EXPECT_FALSE(m_dialog.IsFinished()) << "the remaining lines were skipped";
}

TEST_F(CComponentDialogTest, ThePictureDialogueShowsTheStepsPictureInItsFrameUntilItHasGone)
{
    // This component is a local, so the test unloads it and destroys its steps itself; TearDown
    // does not know it.
    CComponentDialogPicture picture;
    picture.Load();
    ASSERT_NE(picture.GetPictureHud(), nullptr);
    ASSERT_TRUE(picture.GetPictureHud()->IsLoaded());
    CStepComponent* step = picture.CreateStep();
    ASSERT_NE(step, nullptr);
    step->GetParamIn()->SetBlock("Demo_Mute_0");
    step->GetParamIn()->SetId("Knife");
    step->GetParamIn()->LoadPictures();
    picture.SetStep(step);
    picture.SetOwner(&m_owner, nullptr);
    picture.Start();
    Zaviz::PTexture* knife = m_manager->GetTextureLoader()->FindTexture("Knife");
    ASSERT_NE(knife, nullptr);
    EXPECT_EQ(picture.GetPictureHud()->GetPicture(), knife);
    EXPECT_EQ(Shown(), "No voice.");
    picture.RequestClose(true);
    // Frame updates m_dialog, so the clock and this dialogue are stepped here by hand. Advance is
    // set once it is ready, because a ready component waits for that flag.
    for (int frame = 0; frame < 30 && !picture.IsIdle(); ++frame) {
        AdvanceAnimationClock();
        if (picture.IsReady())
            picture.SetAdvance(true);
        picture.Update();
    }
    EXPECT_TRUE(picture.IsIdle());
    EXPECT_EQ(picture.GetPictureHud()->GetPicture(), nullptr) << "the frame lets the picture go";
    // Detach, unload, destroy: the step must still exist when its pictures are released, and
    // neither the dialogue nor the frame may point at them by then.
    picture.SetStep(nullptr);
    step->GetParamIn()->UnloadPictures();
    picture.DestroyStep(step);

    // Without the picture the frame stays empty.
    step = picture.CreateStep();
    step->GetParamIn()->SetBlock("Demo_Mute_0");
    step->GetParamIn()->SetId("Nothing");
    picture.SetStep(step);
    // No LoadPictures this time and no texture named Nothing, so the frame has nothing to show.
    picture.Start();
    EXPECT_EQ(picture.GetPictureHud()->GetPicture(), nullptr);
    picture.Stop();
    picture.SetStep(nullptr);
    picture.DestroyStep(step);
    picture.Unload();
}

TEST_F(CComponentDialogTest, TheCommentingDialoguesChooseOneLineOfTheirBlock)
{
    // The dialogue result: on the remembered step.
    // No player at all: nothing is remembered.
    CComponentDialog::SetStepSource(nullptr);
    ASSERT_EQ(CComponentDialog::GetStepSource(), nullptr);
    EXPECT_EQ(Comment(m_result), "Line 1") << "no player";
    CComponentDialog::SetStepSource(&m_source);
    EXPECT_EQ(Comment(m_result), "Line 1") << "no step remembered";
    CStepComponent* choice = OtherStep("MultipleChoice");
    m_source.remembered = choice;
    choice->GetParamOut()->SetValidated(true);
    EXPECT_EQ(Comment(m_result), "Line 0") << "validated";
    choice->GetParamOut()->SetValidated(false);
    EXPECT_EQ(Comment(m_result), "Nothing?") << "not validated: Kelm's fallback";

    // The answer's comment: on the step before.
    m_source.previous = choice;
    m_source.speaker = "Nina";
    choice->GetParamOut()->SetValidated(true);
    choice->GetParamOut()->SetResult(1);
    EXPECT_EQ(Comment(m_answer), "Line 2");
    // 4 + 1 = 5 is past the last index of the five-line block, which is 4, so the speaker's own
    // NoAnswer block is used.
    choice->GetParamOut()->SetResult(4);
    EXPECT_EQ(Comment(m_answer), "No answer.") << "result past the block";
    m_source.speaker = "Otto";
    EXPECT_EQ(Comment(m_answer), "") << "no fallback dialogue";

    // The profile's comment.
    CStepComponent* profile = OtherStep("Profiler");
    m_source.previous = profile;
    profile->GetParamOut()->SetAllBoolResults(true, CComponentParamIn::kSlotCount);
    EXPECT_EQ(Comment(m_profiler), "Line 0") << "no false slot: line -1 held to the block";
    profile->GetParamOut()->SetBoolResult(1, false);
    profile->GetParamOut()->SetBoolResult(2, false);
    EXPECT_EQ(Comment(m_profiler), "Line 1") << "two false slots";
    profile->SetWin(true);
    EXPECT_EQ(Comment(m_profiler), "Line 4") << "won";
    // Demo_Call_0 has three lines, so index 4 is held to 2, its last one.
    EXPECT_EQ(Comment(m_profiler, "Demo_Call_0"), "Me.") << "won over a short block: its last line";
}

} // namespace

} // namespace ccomponentdialogtest
