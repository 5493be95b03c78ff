// The conclusion book on the real book player and context tree, with pages
// the test answers, a recording pop-up and a recording game machine: the
// question-input decisions, the pop-ups of validation and give-up, the
// endings (judgement, result screen, reward; giving up; the cheat win;
// leaving the game area), the bounds on entries, and the guide groups.
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/data/PTexture.h"
#include "framework/core/KdTimer.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/components/hud/CHBook.h"
#include "game/components/hud/CHudPicture.h"
#include "tests/game/tools/conclusion/ConclusionFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentplayerbookconclusiontest {

namespace {

using Commands = KdUserCommandManagerQORV;
using conclusiontest::Theme;

// Adds to the shared fixture the three theme setups and actions the tests below repeat. Themes A,
// B and C give five questions in all, so one answer leaves four open, and C's single question is
// both the first and the last of its theme.
class CComponentPlayerBookConclusionTest : public conclusiontest::ConclusionFixture {
protected:
    // Themes A (two questions), B (two) and C (one).
    void MakeABC() { MakeThemes({{"A", 2}, {"B", 2}, {"C", 1}}); }
    // Gives one status to all the questions of the conclusion at once, so a test can reach "all
    // answered" or go back to "nothing played" without going through the pages.
    void SetAllStatus(int32_t status)
    {
        // The inner loop has no count: it stops at the first index for which Step gives null, so
        // themes of different lengths, even an empty one, need no special case.
        for (int32_t theme = 0; theme < m_conclusion->GetGroupCount(); ++theme)
            for (int32_t question = 0; Step(theme, question); ++question)
                Step(theme, question)->SetStatus(status);
    }
    // The player validates an answer on the page shown.
    void AnswerCurrent()
    {
        // Answer only marks the page; the frame after it lets the book notice and react. Tests
        // that look at the outcome straight after this call rely on that frame.
        CurrentPage()->Answer();
        Frame();
    }
};

} // namespace

// Checks what OpenBook leaves behind: the load and intro triggers of the scripts, the tabs in the
// order of the conclusion's groups, and the first question of the first theme shown.
TEST_F(CComponentPlayerBookConclusionTest, OpeningBuildsATabPerEnabledEntryAndShowsTheFirstQuestion)
{
    MakeABC();
    OpenBook();
    EXPECT_TRUE(Recorded("trigger sceListener::OnLoad"));
    EXPECT_TRUE(Recorded("print ComponentPlayerBookConclusion"));
    EXPECT_TRUE(Recorded("trigger sceListener::OnPageIntro"));
    EXPECT_EQ(m_book->GetTabCount(), 3);
    CHBook* book = m_book->GetBookHud();
    // The book shows itself in the HUD the component manager keeps under kBookHQ, so both ways of
    // asking must give the same object. The tab checks below and the page's GetBookHud depend on
    // it.
    ASSERT_EQ(book, m_manager->GetBook(CComponentManager::kBookHQ));
    ASSERT_EQ(book->GetTabs().GetCount(), 3);
    EXPECT_STREQ(book->GetTabs().GetTab(0)->text, "Title A");
    EXPECT_STREQ(book->GetTabs().GetTab(2)->text, "C") << "a theme without a title shows its id";
    EXPECT_EQ(m_book->GetTabGroup(1), m_conclusion->GetGroup("B"));
    EXPECT_EQ(m_book->GetCurrentTab(), 0);
    EXPECT_EQ(m_book->GetCurrentIndex(), 0);
    EXPECT_EQ(CurrentPage(), Page(0));
    EXPECT_EQ(Page(0)->GetPlayerMode(), CComponent::kPlayerConclusion);
    EXPECT_EQ(Page(0)->GetBookHud(), book);
    EXPECT_EQ(Page(0)->opens, 1);
    // Page 1 counts an opening although page 0 is the one shown: pages are opened with the book,
    // not when their question first comes up.
    EXPECT_EQ(Page(1)->opens, 1) << "each component opens once";
    EXPECT_EQ(Page(0)->guidesShown, 1);
    // The delay is zero while the book is open, both in the book and in the timer of its page. It
    // returns to CComponent::kDefaultDelay after the unload, which other tests check.
    EXPECT_FLOAT_EQ(m_book->GetPageDelay(), 0.0f);
    EXPECT_FLOAT_EQ(Page(0)->GetDelayTimer()->GetDuration(), 0.0f);
    EXPECT_EQ(m_book->GetPopupKind(), CComponentPlayerBookConclusion::kPopupQuestions);
    EXPECT_FALSE(ConclusionWon()) << "lost until judged";
}

namespace {

// One row of the question-input decisions: the statuses before, the page
// to go to, what the player does, and the page or pop-up that follows.
struct InputCase {
    // Shown by SCOPED_TRACE, so a failure inside the shared loop names its row.
    const char* label;
    // When set, the questions are marked ended just before the action; whether the start question
    // stays open then depends on the tab expected.
    bool othersAnswered;
    int32_t startTab;
    int32_t startQuestion;
    // An answer, else the command pressed.
    int32_t command;
    int32_t tab;
    int32_t question;
    const char* popup;
};

// Marks a row where the player answers instead of pressing something. The loop tests for it before
// calling Press, so it is not sent as a command.
constexpr int32_t kAnswer = -1;

} // namespace

// Runs each row on a freshly opened book: walk to the start question, set the statuses, act, then
// compare the page, the status and the pop-up. The leading 0 or 1 in a pop-up's text is part of
// the exact match.
TEST_F(CComponentPlayerBookConclusionTest, TheQuestionInputMovesOnOrAsksAsTheTableSays)
{
    // With A and B of two questions and C of one, the last question of A is (0, 1) and leads to
    // (1, 0). TabPrev on the first theme wraps to (2, 0), while StepPrev and StepNext stop at the
    // ends of their theme.
    const InputCase cases[] = {
        {"first answer to a question", false, 0, 0, kAnswer, 0, 1, nullptr},
        {"last question of a theme", false, 0, 1, kAnswer, 1, 0, nullptr},
        {"last unanswered question anywhere", true, 1, 1, kAnswer, 1, 1,
         "1 IPopUp_ConclusionAllAnswered ConclusionValidation"},
        {"last of the last theme, others open", false, 2, 0, kAnswer, 2, 0,
         "0 IPopUp_ConclusionQuestionsEnd ConclusionQuestionsEnd"},
        {"re-answer when all are answered", true, 2, 0, kAnswer, 0, 0, nullptr},
        {"StepPrev on the first", false, 0, 0, Commands::kConclusionStepPrev, 0, 0, nullptr},
        {"StepNext on the last", false, 0, 1, Commands::kConclusionStepNext, 0, 1, nullptr},
        {"TabPrev on the first theme", false, 0, 0, Commands::kBookTabPrev, 2, 0, nullptr},
        {"Validate with open questions", false, 0, 0, Commands::kValidationConclusion, 0, 0,
         "1 IPopUp_ConclusionNotAllAnswered ConclusionValidation"},
    };
    MakeABC();
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The themes outlive the closing of the book, so the answers of the row before have to be
        // wiped before the next opening.
        SetAllStatus(CStepComponent::kNotPlayed);
        OpenBook();
        // A command counts once the book is asking, hence the wait before each press. A row
        // starting at (1, 1) takes one TabNext, which lands on question 0, and then one StepNext.
        for (int32_t tab = 0; tab < c.startTab; ++tab) {
            ASSERT_TRUE(FramesUntil([&] { return Asking(); }));
            Press(Commands::kBookTabNext);
        }
        for (int32_t question = 0; question < c.startQuestion; ++question) {
            ASSERT_TRUE(FramesUntil([&] { return Asking(); }));
            Press(Commands::kConclusionStepNext);
        }
        ASSERT_TRUE(AskingAt(c.startTab, c.startQuestion));
        if (c.othersAnswered) {
            // Done after the walk and before the action, so the decision under test is the first
            // one to see these statuses.
            SetAllStatus(CStepComponent::kEnded);
            // Of the two rows that get here, the one expecting tab 1 needs its start question
            // open, so that the answer completes the conclusion. The one expecting tab 0 needs it
            // ended already, so that the answer is a repeat and leads back to (0, 0).
            Step(c.startTab, c.startQuestion)
                ->SetStatus(c.tab == 0 ? CStepComponent::kEnded : CStepComponent::kNotPlayed);
        }
        // The walk to the start question must not count, so the pop-up record is emptied and the
        // page's end count is kept for comparison right before the action.
        m_popup.shown.clear();
        const int endStates = CurrentPage()->endStates;
        if (c.command == kAnswer)
            AnswerCurrent();
        else
            Press(c.command);
        // AnswerCurrent and Press act first; these extra frames give the page change or the pop-up
        // time to finish before the checks.
        Frame(3);
        EXPECT_TRUE(AskingAt(c.tab, c.question));
        if (c.command == kAnswer) {
            // An answer leaves its question ended, not won or lost: judging comes later, with the
            // validation. The stack position of -1 shows that the result screen has not been
            // started by answering.
            EXPECT_EQ(Step(c.startTab, c.startQuestion)->GetStatus(), CStepComponent::kEnded);
            EXPECT_EQ(m_book->GetResult()->GetStackPosition(), -1);
            // Questions share the pages, question n using page n modulo kPageCount, so this is the
            // page the count was read from. Where a pop-up follows, the end count is left
            // unchecked.
            if (!c.popup) {
                EXPECT_EQ(Page(c.startQuestion % kPageCount)->endStates, endStates + 1);
            }
        }
        if (c.popup)
            EXPECT_EQ(m_popup.shown, std::vector<std::string>{c.popup});
        else
            EXPECT_TRUE(m_popup.shown.empty());
        EXPECT_EQ(m_book->GetPopupKind(), CComponentPlayerBookConclusion::kPopupQuestions)
            << "the pop-up has gone";
        // Closed without a judgement for the next case.
        m_book->SetCloseWanted(true);
        // The book has to be off the stack before the next row opens it again.
        ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    }
}

// The page keeps reporting that it is finished after the answer, so the book has to remember that
// it took it. With a single question, a second reading would show up as a second pop-up.
TEST_F(CComponentPlayerBookConclusionTest, AnAnsweredQuestionIsTakenOnceEvenWhenItsPageStaysFinished)
{
    MakeThemes({{"A", 1}});
    OpenBook();
    AnswerCurrent();
    ASSERT_EQ(m_popup.shown.size(), 1u);
    EXPECT_EQ(m_popup.shown[0], "1 IPopUp_ConclusionAllAnswered ConclusionValidation");
    // Frames without a new answer: the count of pop-ups must stay at the one asserted above.
    Frame(5);
    EXPECT_EQ(m_popup.shown.size(), 1u) << "no pop-up again while nothing was answered";
    EXPECT_TRUE(m_book->IsAnswered(0));
}

// Both commands only ask through a pop-up, and they are heard only while no other context stands
// above the book. The same two presses are therefore tried covered first, then uncovered.
TEST_F(CComponentPlayerBookConclusionTest, CancelAndValidationAskThroughThePopUpOnlyWithTheFocus)
{
    MakeABC();
    OpenBook();
    RecordingContext& above = PushAbove("Dialogue");
    Press(Commands::kCancel);
    Press(Commands::kValidationConclusion);
    EXPECT_TRUE(m_popup.shown.empty());
    // Taken off the stack first and dropped from the fixture's list after, so the stack does not
    // hold a context that is gone.
    m_contexts->PopTop();
    m_above.clear();
    (void)above;
    Press(Commands::kCancel);
    EXPECT_EQ(m_popup.shown, std::vector<std::string>{"1 IPopUp_WantExitRewardedMiniGame ConclusionCancel"});
    // The kind tells the scripts' side which pop-up is up. It is the cancel kind right after the
    // press and falls back to the questions kind one frame later, once the pop-up has gone.
    EXPECT_EQ(m_book->GetPopupKind(), CComponentPlayerBookConclusion::kPopupCancel);
    Frame();
    EXPECT_EQ(m_book->GetPopupKind(), CComponentPlayerBookConclusion::kPopupQuestions);
    // With nothing left open the same command asks IPopUp_ConclusionValidation; with open
    // questions it asks IPopUp_ConclusionNotAllAnswered, as the table test shows.
    SetAllStatus(CStepComponent::kEnded);
    m_popup.shown.clear();
    Press(Commands::kValidationConclusion);
    EXPECT_EQ(m_popup.shown, std::vector<std::string>{"1 IPopUp_ConclusionValidation ConclusionValidation"});
    EXPECT_FALSE(m_book->IsFinishedWanted()) << "the scripts act on the answer";
}

// Follows the normal ending through its states: judgement, result screen, the player's Validation,
// the reward step, then the unload. A lost conclusion must not ask for an autosave.
TEST_F(CComponentPlayerBookConclusionTest, ValidatingJudgesOpenQuestionsAsLostShowsTheResultThenTheReward)
{
    MakeABC();
    OpenBook();
    AnswerCurrent();
    ASSERT_TRUE(AskingAt(0, 1));
    // Emptied here so that the counts below cover the judgement alone and not the opening of the
    // book.
    m_vm.ClearRecord();
    m_book->Validate();
    CConclusionResult* result = m_book->GetResult();
    ASSERT_TRUE(FramesUntil([&] { return result->GetStackPosition() >= 0; }));
    EXPECT_TRUE(BookIn(m_book->GetShowResultState()));
    // One answered question of five: judged once, the conclusion lost.
    EXPECT_EQ(CountRecorded("trigger aeaGameConclusionManager::OnUpdateStepWin"), 1);
    EXPECT_TRUE(Recorded("print A"));
    EXPECT_FALSE(ConclusionWon());
    EXPECT_FALSE(m_book->IsGiveUp());
    // The result screen first fills and reveals its slots; Validation is heard once it waits, so
    // the press has to come after this.
    ASSERT_TRUE(FramesUntil([&] { return result->GetScreenState() == result->GetWaitState(); }));
    EXPECT_TRUE(BookIn(m_book->GetShowResultState())) << "covered by the result screen";
    Press(Commands::kValidation);
    ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    EXPECT_TRUE(Logged("no reward screen for \"Conclusion\""));
    EXPECT_FALSE(CContextLoaded::IsAutoSaveWanted());
    EXPECT_TRUE(Recorded("trigger sceListener::OnNextContext"));
    EXPECT_FLOAT_EQ(m_book->GetPageDelay(), CComponent::kDefaultDelay) << "given back after the unload";
    EXPECT_EQ(m_book->GetTabCount(), 0);
    EXPECT_EQ(Page(0)->closes, 1);
}

// FinishFromHere still has the scripts judge, once, but goes on to the reward without the result
// screen.
TEST_F(CComponentPlayerBookConclusionTest, GivingUpJudgesSkipsTheResultAndShowsTheReward)
{
    MakeABC();
    OpenBook();
    AnswerCurrent();
    ASSERT_TRUE(AskingAt(0, 1));
    m_vm.ClearRecord();
    m_book->FinishFromHere();
    // Collected inside the frame loop because the book is closed when the loop ends: a result
    // screen that came and went would otherwise leave no trace.
    bool resultShown = false;
    ASSERT_TRUE(FramesUntil([&] {
        resultShown = resultShown || m_book->GetResult()->GetStackPosition() >= 0;
        return !BookActive();
    }));
    EXPECT_FALSE(resultShown);
    EXPECT_TRUE(m_book->IsGiveUp());
    EXPECT_EQ(CountRecorded("trigger aeaGameConclusionManager::OnUpdateStepWin"), 1);
    EXPECT_TRUE(Logged("no reward screen for \"Conclusion\""));
}

// The book leaves its reward state when it is on top of the stack again. Another context above it
// holds it there, but a start queued to follow the book must not, or both would wait for each
// other.
TEST_F(CComponentPlayerBookConclusionTest, TheRewardWaitsForTheBookToBeOnTopAgain)
{
    MakeThemes({{"A", 1}});
    OpenBook();
    m_book->FinishFromHere();
    ASSERT_TRUE(FramesUntil([&] { return BookIn(m_book->GetRewardState()); }));
    // The reward screen stands over the book for a while.
    RecordingContext& reward = PushAbove("RewardMiniGame");
    Frame(5);
    EXPECT_TRUE(BookIn(m_book->GetRewardState()));
    EXPECT_TRUE(BookActive());
    m_contexts->PopTop();
    (void)reward;
    // A start the scripts chained after the book does not hold it.
    RecordingContext next(m_journal, "Next");
    // Queued behind the book, so it can reach the stack only after the book has left it; the two
    // waits below check that order.
    ASSERT_TRUE(m_contexts->PostStartAfter(next.GetChildIndex(), m_book->GetChildIndex(), 0));
    ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    ASSERT_TRUE(FramesUntil([&] { return next.GetStackPosition() >= 0; }));
    // Takes the context off the stack while it still exists, since it is local to this test.
    m_contexts->PopTop();
}

// The cheat marks the questions at two moments, on leaving a question and at the end. The statuses
// are reset in between so that the second marking is seen by itself.
TEST_F(CComponentPlayerBookConclusionTest, TheCheatWinMarksEveryQuestionWonOnLeavingTheQuestionAndAtClose)
{
    MakeABC();
    OpenBook();
    m_book->SetCheatWin(true);
    Press(Commands::kConclusionStepNext);
    // Stops in the page closing state, the moment the marking must be done, before the next
    // question is shown.
    ASSERT_TRUE(FramesUntil([&] { return BookIn(m_book->GetPageClosingState()); }));
    for (int32_t theme = 0; theme < 3; ++theme)
        for (int32_t question = 0; Step(theme, question); ++question)
            EXPECT_EQ(Step(theme, question)->GetStatus(), CStepComponent::kWon);
    ASSERT_TRUE(AskingAt(0, 1));
    // Undoes the first marking; without this the checks after Validate would pass on the old
    // statuses.
    SetAllStatus(CStepComponent::kNotPlayed);
    m_vm.ClearRecord();
    m_book->Validate();
    ASSERT_TRUE(FramesUntil([&] { return BookIn(m_book->GetShowResultState()); }));
    EXPECT_TRUE(ConclusionWon());
    EXPECT_FALSE(Recorded("trigger aeaGameConclusionManager::OnUpdateStepWin")) << "no script judges";
    for (int32_t theme = 0; theme < 3; ++theme)
        for (int32_t question = 0; Step(theme, question); ++question)
            EXPECT_EQ(Step(theme, question)->GetStatus(), CStepComponent::kWon);
    CConclusionResult* result = m_book->GetResult();
    ASSERT_TRUE(FramesUntil([&] { return result->GetScreenState() == result->GetWaitState(); }));
    result->SetFinishedWanted(true);
    // Either outcome is accepted, because the book may pass through its reward state and be closed
    // by the time the condition is read.
    ASSERT_TRUE(FramesUntil([&] { return BookIn(m_book->GetRewardState()) || !BookActive(); }));
    EXPECT_TRUE(CContextLoaded::IsAutoSaveWanted()) << "a win asks for the autosave";
    ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    // The wish for an autosave is static and outlives the fixture, so it is withdrawn for the
    // tests that expect it unset.
    CContextLoaded::SetAutoSaveWanted(false);
}

// One question is answered first, so there is something that could be judged. The close must skip
// judgement, result and reward, yet still unload, which the page's single close shows.
TEST_F(CComponentPlayerBookConclusionTest, LeavingTheGameAreaClosesWithoutJudgementResultOrReward)
{
    MakeABC();
    OpenBook();
    AnswerCurrent();
    ASSERT_TRUE(AskingAt(0, 1));
    m_vm.ClearRecord();
    // What "AreaGame::Exit" asks of every context above the game area.
    m_book->SetFinishedWanted(true);
    // All three wishes are set together before a frame runs, so the book meets them at once and
    // not one by one.
    m_book->SetExitWanted(true);
    m_book->SetCloseWanted(true);
    bool resultShown = false;
    ASSERT_TRUE(FramesUntil([&] {
        resultShown = resultShown || m_book->GetResult()->GetStackPosition() >= 0;
        return !BookActive();
    }));
    EXPECT_FALSE(resultShown);
    EXPECT_FALSE(Recorded("trigger aeaGameConclusionManager::OnUpdateStepWin"));
    EXPECT_FALSE(Logged("no reward screen"));
    EXPECT_EQ(Page(0)->closes, 1);
}

// Names run from T0 to T16, one more than fits. TabPrev from the first tab must wrap to index 15,
// the last one kept, and not to the entry left out.
TEST_F(CComponentPlayerBookConclusionTest, SeventeenEntriesKeepSixteenTabs)
{
    std::vector<Theme> themes;
    for (int i = 0; i < 17; ++i)
        themes.push_back({"T" + std::to_string(i), 1});
    MakeThemes(themes);
    EXPECT_EQ(m_conclusion->GetGroupCount(), 16) << "the manager holds sixteen";
    OpenBook();
    EXPECT_EQ(m_book->GetTabCount(), CComponentPlayerBookConclusion::kMaxTabs);
    EXPECT_EQ(m_book->GetBookHud()->GetTabs().GetCount(), 16);
    EXPECT_TRUE(Logged("\"T16\" is left out"));
    Press(Commands::kBookTabPrev);
    EXPECT_TRUE(AskingAt(15, 0));
}

// The layout is complete before the book is opened: this test does not call OpenBook.
TEST_F(CComponentPlayerBookConclusionTest, TheGuideGroupsOfferStepsCancelAndSubmit)
{
    CGuideLayoutParam* layout = m_book->GetGuideLayout();
    ASSERT_NE(layout, nullptr);
    struct Expected {
        const char* group;
        int32_t command;
        const char* text;
        int32_t slotLayout;
    };
    const Expected slots[] = {
        {"BottomLeftGroup", Commands::kConclusionStepPrev, "HBookConclusion_StepPrev", 2},
        {"BottomRightGroup", Commands::kConclusionStepNext, "HBookConclusion_StepNext", 3},
        {"BottomRightGroup", Commands::kCancel, "HGuide_CancelGiveUp", 3},
        {"BottomRightGroup", Commands::kValidationConclusion, "HBookConclusion_Submit", 3},
    };
    for (const Expected& e : slots) {
        CGuideGroupParam* group = layout->FindGroup(e.group);
        ASSERT_NE(group, nullptr) << e.group;
        EXPECT_TRUE(group->IsEnabled());
        CGuideSlotParam* slot = group->FindSlot(e.command, GuideGesture_None);
        ASSERT_NE(slot, nullptr) << e.text;
        EXPECT_STREQ(slot->GetTextId(), e.text);
        EXPECT_EQ(slot->GetSlotLayout(), e.slotLayout);
    }
    // The group for a component's own actions exists from the start but is switched off.
    CGuideGroupParam* action = layout->FindGroup("ComponentAction");
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->IsEnabled());
    EXPECT_NE(layout->FindGroup("TabPrevGroup"), nullptr);
    EXPECT_STREQ(m_book->GetMiniGameName(), "Conclusion");
    EXPECT_EQ(m_book->GetContextRole(), CContextRole_ConclusionBookPlayer);
}

// With loading on a thread, the script calls and the page delay must still be handled on the
// thread that runs the frames. The test opens and closes the book and then looks at the thread of
// each recorded call.
TEST_F(CComponentPlayerBookConclusionTest, WithThreadLoadingTheScriptsAndThePageDelayStayOnTheMainThread)
{
    const char* settings = "GlobalUseThreadLoading 1";
    // The settings are dropped and read anew from this text, before the book opens, so that the
    // opening already sees the new value.
    m_boot.Unload();
    m_boot.ReadSettingText(settings, static_cast<uint32_t>(std::strlen(settings)));
    m_book->SetUseLoadThread(true);
    MakeABC();
    OpenBook();
    EXPECT_TRUE(m_book->UsedLoadThread());
    EXPECT_EQ(m_book->GetTabCount(), 3);
    EXPECT_FLOAT_EQ(m_book->GetPageDelay(), 0.0f);
    m_book->SetCloseWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return BookIn(m_book->GetUnloadState()); }));
    // Joins the unload's thread work before going on, so the close below does not depend on how
    // fast that thread runs.
    m_book->WaitForLoadingThread();
    ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    EXPECT_FLOAT_EQ(m_book->GetPageDelay(), CComponent::kDefaultDelay);
    EXPECT_TRUE(Recorded("trigger sceListener::OnLoad"));
    EXPECT_TRUE(Recorded("trigger sceListener::OnNextContext"));
    for (const std::thread::id& thread : m_vm.GetRecordThreads())
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// The three themes name a picture that exists, one reached through a path out of the folder, and
// none. All three keep their tab; only the first gets a picture.
TEST_F(CComponentPlayerBookConclusionTest, TabPicturesComeFromTheBooksFolderAndANameLeavingItIsRefused)
{
    Save("UI/HBook", "Suspect.ZAVZ", [](Zaviz::PDatabase* database) {
        auto* texture = animtest::make<Zaviz::PTexture>(database, "Suspect.dds");
        EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
    });
    MakeThemes({{"A", 1, "Suspect"}, {"B", 1, "../HBook/Suspect"}, {"C", 1, ""}});
    OpenBook();
    ASSERT_EQ(m_book->GetTabCount(), 3);
    ASSERT_NE(m_book->GetTabPicture(0), nullptr);
    // The path would lead back to the very file that tab 0 uses, so the refusal is due to the form
    // of the name and not to a file that cannot be found.
    EXPECT_EQ(m_book->GetTabPicture(1), nullptr);
    EXPECT_EQ(m_book->GetTabPicture(2), nullptr);
    EXPECT_TRUE(Logged("the picture of \"B\" is refused"));
    EXPECT_EQ(HudPicture::TexBase(m_book->GetBookHud()->GetBackgroundNode()), m_book->GetTabPicture(0))
        << "the first tab's picture behind its page";
    m_book->SetCloseWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    // The book lets go of its tab pictures when it unloads.
    EXPECT_EQ(m_book->GetTabPicture(0), nullptr);
}

// Here the exit arrives while the result screen stands over the book. The book must wait for it to
// leave the stack before unloading, and skip the reward.
TEST_F(CComponentPlayerBookConclusionTest, LeavingTheGameAreaDuringTheResultWaitsForItThenClosesWithoutReward)
{
    MakeABC();
    OpenBook();
    m_book->Validate();
    CConclusionResult* result = m_book->GetResult();
    ASSERT_TRUE(FramesUntil([&] { return result->GetStackPosition() >= 0; }));
    // What "AreaGame::Exit" asks of every context above the game area.
    for (CContext* context : {static_cast<CContext*>(m_book), static_cast<CContext*>(result)}) {
        context->SetFinishedWanted(true);
        context->SetExitWanted(true);
        context->SetCloseWanted(true);
    }
    // Looked at on each pass of the loop, since the forbidden overlap, the book unloading with the
    // result still on the stack, could last a single frame.
    bool unloadedUnderTheResult = false;
    ASSERT_TRUE(FramesUntil([&] {
        unloadedUnderTheResult =
            unloadedUnderTheResult || (BookIn(m_book->GetUnloadState()) && result->GetStackPosition() >= 0);
        return !BookActive();
    }));
    EXPECT_FALSE(unloadedUnderTheResult) << "the result's HUD goes with the book's unload";
    EXPECT_LT(result->GetStackPosition(), 0);
    EXPECT_FALSE(Logged("no reward screen"));
}

} // namespace ccomponentplayerbookconclusiontest
