// The multiple-choice and true-or-false pages on a written "HMultipleChoice-C"
// element, with the seeded generator and the directions the test pushes: the
// keys drawn for the answers and their icons, a key that belongs to no answer,
// the validation's colour, result, sound and delay, the conclusion book's
// immediate finish, a replay in orange, a block of too many answers, and the
// true and false answers appended for one use only.
#include "game/components/choice/CComponentMultipleChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "framework/core/KdRandom.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "game/components/hud/CHMultipleChoice.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/book/BookFixture.h"

namespace {

using namespace qorvtest;

// The icon device the scripted pages report. With it the pages take the icons whose names begin
// with "Icon_Arrows", as the first test checks.
constexpr int32_t kArrows = 3;

// The directions the test pushes, one poll each; -1 when none is left.
template <class Base> class Scripted : public Base {
public:
    std::deque<int32_t> directions;
    // Counts the polls that find nothing as well, so a test can tell how often a frame asks for
    // input.
    int32_t polls = 0;
    // The this-> is needed because Base is a template parameter and its members are not looked up
    // without it.
    bool InMain() const { return this->IsInMainState(); }

protected:
    // Hands out one pushed direction per call. With {2} pushed, the first poll gives 2 and the
    // next ones -1, so a direction acts once even though a frame polls several times.
    int32_t PollDirection() override
    {
        ++polls;
        if (directions.empty())
            return -1;
        const int32_t direction = directions.front();
        directions.pop_front();
        return direction;
    }
    int32_t GetIconDevice() const override { return kArrows; }
};

// Writes the dialog tables, the sound bank and the HUD that the pages load, and holds one page of
// each kind under a shared owner. A test gives a page its step with GiveStep, brings it to its
// answers with Open, then pushes directions and runs frames.
class CComponentMultipleChoiceTest : public BookFixture {
protected:
    void SetUp() override
    {
        // The base is set up first, since the root, the dialogs and the managers used below are
        // its members.
        BookFixture::SetUp();
        m_root.Write("Common/Sound/SFX/Component/MultipleChoiceValidate.fsb",
                     soundtest::BankBytes({soundtest::Tone("MultipleChoiceValidate", 200)}));
        // The first line of a block is the question and the others are its answers, so this block
        // of two lines has one answer.
        std::string table =
            "UID\tCharacterID\tText\r\nQuiz_One_0_01\tAnna\tWho?\r\nQuiz_One_0_02\tAnna\tMe.\r\n";
        // Five texts for four answers, because the question comes first.
        const char* four[] = {"Where?", "Here.", "There.", "Nowhere.", "Away."};
        for (int line = 0; line < 5; ++line)
            table += "Quiz_Four_0_0" + std::to_string(line + 1) + "\tAnna\t" + four[line] + "\r\n";
        for (int line = 0; line < 32; ++line)
            table += "Quiz_Many_0_" + std::string(line < 9 ? "0" : "") + std::to_string(line + 1) +
                     "\tAnna\tLine " + std::to_string(line) + "\r\n";
        m_root.Write("Common/Dictionary/Dialog/Quiz.txt", table);
        m_root.Write("Common/Dictionary/Dialog/Generic.txt",
                     "UID\tCharacterID\tText\r\nGeneric_ComponentTrueFalseChoice_True_01\t\tTrue\r\n"
                     "Generic_ComponentTrueFalseChoice_False_01\t\tFalse\r\n");
        // The tables are read here, so both files have to be written before this call.
        m_dialogs->LoadTables();
        SaveHud("HMultipleChoice", "HMultipleChoice-C", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
            for (int answer = 0; answer < 4; ++answer) {
                const std::string prefix = "Answer" + std::to_string(answer);
                AddHudText(database, scene.sceneRoot, prefix + "_Text");
                MakeHudPicture(database, scene.sceneRoot, prefix + "_Back", prefix + "Back.dds");
                MakeHudPicture(database, scene.sceneRoot, prefix + "_Icon", prefix + "Icon.dds");
            }
            for (const char* icon : CHMultipleChoice::kIconNames)
                MakeHudPicture(database, scene.sceneRoot, icon, std::string(icon) + ".dds");
        });
        m_manager->LoadInterfaces();
        // The owner has to be a child before its index can be used to push it on top of the
        // parent.
        m_parent.AddChild(&m_owner);
        m_parent.PushTop(m_owner.GetChildIndex(), false);
        m_owner.SetFinishedWanted(false);
        m_choice.SetOwner(&m_owner, nullptr);
        m_trueFalse.SetOwner(&m_owner, nullptr);
        // A fixed seed makes the drawn keys the same in each run. The tests still ask the page for
        // its keys, so they do not depend on which ones the seed gives.
        SeedRandom(7);
    }
    void TearDown() override
    {
        // The casts give both pages the base type, which the list needs to have one element type.
        for (CComponentMultipleChoice* page : {static_cast<CComponentMultipleChoice*>(&m_choice),
                                               static_cast<CComponentMultipleChoice*>(&m_trueFalse)}) {
            // A test that failed half-way leaves its page running. The page is stopped before its
            // step is destroyed, because stopping still works on the step: the true-or-false page
            // takes its added answers off the block there.
            if (page->IsRunning())
                page->Stop();
            if (CStepComponent* step = page->GetStep())
                page->DestroyStep(step);
        }
        m_parent.RemoveChild(m_owner.GetChildIndex());
        BookFixture::TearDown();
    }
    // Gives the page a new step on the block and destroys the one it had. A running page has to be
    // stopped first, as the last test does. The block is named without the line number:
    // "Quiz_One_0" stands for "Quiz_One_0_01" and "Quiz_One_0_02".
    template <class Page>
    void GiveStep(Page& page, const char* block, int32_t mode = CComponent::kPlayerSimple)
    {
        if (CStepComponent* step = page.GetStep())
            page.DestroyStep(step);
        CStepComponent* step = page.CreateStep();
        ASSERT_NE(step, nullptr);
        step->GetParamIn()->SetBlock(block);
        step->GetParamIn()->SetLayout("C");
        page.SetStep(step);
        page.SetPlayerMode(mode);
    }
    // One frame moves the clock, then the sound, then the page, so the page sees the new time when
    // it updates.
    template <class Page> void Frame(Page& page, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            AdvanceAnimationClock();
            m_sound->Update();
            page.Update();
        }
    }
    // Started, slid in and advanced to its answers.
    template <class Page> void Open(Page& page)
    {
        page.Start();
        // The limit of 30 frames turns a page that never gets ready into a failed assertion
        // instead of an endless loop.
        for (int frame = 0; frame < 30 && !page.IsReady(); ++frame)
            Frame(page);
        ASSERT_TRUE(page.IsReady());
        page.SetAdvance(true);
        Frame(page);
        ASSERT_TRUE(page.InMain());
    }
    // Without a HUD or a text the colour is four zeros. That equals neither kWhite nor kOrange,
    // whose alpha is 255, so a missing text fails the comparison and is not read through a null
    // pointer.
    static std::vector<uint32_t> Color(const CHMultipleChoice* hud, int32_t answer)
    {
        std::vector<uint32_t> color(4, 0);
        const KdUIText* text = hud ? hud->GetAnswerText(answer) : nullptr;
        if (text)
            text->GetColor(color[0], color[1], color[2], color[3]);
        return color;
    }
    // Gives the first laid-out line, or an empty string when the HUD, the text, the layout or its
    // lines are missing.
    static std::string Text(const CHMultipleChoice* hud, int32_t answer)
    {
        const KdUIText* text = hud ? hud->GetAnswerText(answer) : nullptr;
        const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
        return layout && layout->GetTotalLines() ? layout->GetLine(0) : "";
    }
    bool ValidateSoundPlayed() const
    {
        return m_sound->GetSFXPlayer()->Find(CComponentMultipleChoice::kValidateSound, kSoundGroup) !=
               nullptr;
    }

    const std::vector<uint32_t> kWhite{255, 255, 255, 255};
    const std::vector<uint32_t> kOrange{255, 150, 0, 255};
    CContext m_parent;
    CContext m_owner;
    Scripted<CComponentMultipleChoice> m_choice;
    Scripted<CComponentTrueFalseChoice> m_trueFalse;
};

TEST_F(CComponentMultipleChoiceTest, OneAnswerAcceptsOnlyItsKeyAndShowsItsIcon)
{
    GiveStep(m_choice, "Quiz_One_0");
    Open(m_choice);
    CHMultipleChoice* hud = m_choice.GetChoiceHud();
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(m_choice.GetAnswerCount(), 1);
    const int32_t key = m_choice.GetAnswerKey(0);
    ASSERT_GE(key, 0);
    ASSERT_LT(key, 4);
    EXPECT_TRUE(hud->IsAnswerShown(0));
    EXPECT_EQ(Text(hud, 0), "Me.");
    // Answers beyond the count are hidden and have key -1, which is also what a poll returns when
    // nothing is pushed.
    for (int32_t answer = 1; answer < 4; ++answer) {
        EXPECT_FALSE(hud->IsAnswerShown(answer)) << answer;
        EXPECT_EQ(m_choice.GetAnswerKey(answer), -1);
    }
    // The arrow icon of the key stands beside the answer.
    const char* const keyNames[] = {"Up", "Down", "Left", "Right"};
    // The order of keyNames gives the directions their meaning: key 2 looks for "Icon_ArrowsLeft".
    const int32_t icon =
        CHMultipleChoice::FindIconIndex((std::string("Icon_Arrows") + keyNames[key]).c_str());
    ASSERT_GE(icon, 0);
    EXPECT_EQ(hud->GetAnswerIcon(0), hud->GetIconTexture(icon));

    // The other directions do nothing.
    for (int32_t other = 0; other < 4; ++other) {
        if (other == key)
            continue;
        m_choice.directions = {other};
        Frame(m_choice);
        EXPECT_TRUE(m_choice.InMain()) << "direction " << other;
    }
    EXPECT_FALSE(ValidateSoundPlayed());
    m_choice.directions = {key};
    Frame(m_choice);
    EXPECT_TRUE(m_choice.IsInValidated());
    const CComponentParamOut* out = m_choice.GetStep()->GetParamOut();
    EXPECT_TRUE(out->IsValidated());
    // The result counts answers, not lines of the block: 0 is "Me.", the block's second line.
    EXPECT_EQ(out->GetResult(), 0);
    EXPECT_EQ(Color(hud, 0), kOrange);
    EXPECT_TRUE(ValidateSoundPlayed());

    // Finished once the 500 ms have run.
    Frame(m_choice, 4);
    // Four frames after the answer the delay still runs and the fifth ends it, so these counts
    // depend on how far the clock moves in a frame.
    EXPECT_FALSE(m_choice.IsFinished());
    Frame(m_choice);
    EXPECT_TRUE(m_choice.IsFinished());

    // The result is written to the parameter at index 1, so the group needs two.
    KdLSTriggerParamGroup parameters;
    parameters.SetTriggerParamCount(2);
    m_choice.PushResult(parameters);
    ASSERT_NE(parameters.GetTriggerParam(1), nullptr);
    EXPECT_EQ(parameters.GetTriggerParam(1)->m_value, 0);
}

TEST_F(CComponentMultipleChoiceTest, TheConclusionBookFinishesInTheFrameOfTheAnswer)
{
    GiveStep(m_choice, "Quiz_Four_0", CComponent::kPlayerConclusion);
    Open(m_choice);
    ASSERT_EQ(m_choice.GetAnswerCount(), 4);
    // One direction is pushed although the frame polls once per answer. The first poll gets it,
    // and the answer that owns the key is still found, whatever its index.
    m_choice.directions = {m_choice.GetAnswerKey(2)};
    Frame(m_choice);
    // One frame is enough here, where the simple player mode needs five more for its delay.
    EXPECT_TRUE(m_choice.IsFinished());
    EXPECT_EQ(m_choice.GetStep()->GetParamOut()->GetResult(), 2);
}

TEST_F(CComponentMultipleChoiceTest, AReplayShowsTheStoredAnswerAndANewAnswerRecolours)
{
    GiveStep(m_choice, "Quiz_Four_0");
    // The stored answer is put into the step before the page opens, so that opening finds it and
    // colours answer 1 without any input.
    CComponentParamOut* out = m_choice.GetStep()->GetParamOut();
    out->SetResult(1);
    out->SetValidated(true);
    Open(m_choice);
    CHMultipleChoice* hud = m_choice.GetChoiceHud();
    EXPECT_EQ(Color(hud, 1), kOrange);
    EXPECT_EQ(Color(hud, 0), kWhite);
    m_choice.directions = {m_choice.GetAnswerKey(3)};
    Frame(m_choice);
    // The new choice has to turn the old answer white again, or two answers would be orange at
    // once.
    EXPECT_EQ(Color(hud, 1), kWhite);
    EXPECT_EQ(Color(hud, 3), kOrange);
    EXPECT_EQ(out->GetResult(), 3);
}

TEST_F(CComponentMultipleChoiceTest, ManyAnswersShareTheFourKeysWithoutHanging)
{
    GiveStep(m_choice, "Quiz_Many_0");
    ASSERT_EQ(m_choice.GetStep()->GetParamIn()->GetLineCount(), 32);
    Open(m_choice);
    // There are 31 answers for four directions. Drawing a different key for each could never end,
    // so the page stops at four and logs it.
    EXPECT_EQ(m_choice.GetAnswerCount(), 4);
    EXPECT_TRUE(Logged("the first 4 are asked"));
    std::vector<int32_t> keys;
    for (int32_t answer = 0; answer < 4; ++answer)
        keys.push_back(m_choice.GetAnswerKey(answer));
    // The keys are drawn in random order, so they are sorted first; equality with 0 to 3 then
    // shows that each was given out once.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 2, 3}));
    // The input is polled once per answer in a frame.
    m_choice.polls = 0;
    Frame(m_choice);
    EXPECT_EQ(m_choice.polls, 4);
}

TEST_F(CComponentMultipleChoiceTest, TrueOrFalseAppendsItsAnswersForOneUse)
{
    GiveStep(m_trueFalse, "Quiz_One_0");
    CComponentParamIn* in = m_trueFalse.GetStep()->GetParamIn();
    ASSERT_EQ(in->GetLineCount(), 2);
    Open(m_trueFalse);
    // The block's own answer keeps index 0 and the two added ones follow at 1 and 2, which makes
    // three.
    EXPECT_EQ(m_trueFalse.GetAnswerCount(), 3);
    EXPECT_EQ(Text(m_trueFalse.GetChoiceHud(), 1), "True");
    EXPECT_EQ(Text(m_trueFalse.GetChoiceHud(), 2), "False");
    m_trueFalse.Stop();
    // Stopping takes the two added lines off again, back from four to two, so the block can be
    // used again without them piling up.
    EXPECT_EQ(in->GetLineCount(), 2);
    EXPECT_EQ(std::string(in->GetLineText(1)), "Me.");

    // A full block has no room: nothing is appended, nothing taken off.
    GiveStep(m_trueFalse, "Quiz_Many_0");
    in = m_trueFalse.GetStep()->GetParamIn();
    // The block held 32 lines, and with 31 there is space for one more but not for two. Neither is
    // added, so a lone "True" cannot appear.
    in->SetLineCount(31);
    Open(m_trueFalse);
    EXPECT_TRUE(Logged("no room for the true and false answers"));
    m_trueFalse.Stop();
    // Stop may take off only what was added: removing two lines regardless would leave 29.
    EXPECT_EQ(in->GetLineCount(), 31);
}

} // namespace
