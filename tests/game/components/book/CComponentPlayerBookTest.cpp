// The book player on the real context tree, with a test book that turns and
// closes its pages as the notepad does, two page kinds sliding on a written
// HUD, and a recording game machine: a book without a wanted page, the page
// intro, the turning direction's clips, finishing while a page plays,
// nothing drawn before the book runs, the fade-out waiting for the mix's
// players, and "OnNextContext" on the main thread after a threaded unload.
#include "game/components/book/CComponentPlayerBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/components/book/CComponentBookPage.h"
#include "game/components/hud/CHBook.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentplayerbooktest {

namespace {

// Each trigger names two blocks: one that takes the arguments and ends with true, and one that
// prints them through the console. Both must store as many strings as the trigger passes, one for
// OnPageIntro and two for OnNextContext. The prints land in the machine's record, where the tests
// compare them as lines such as "print WorldInteraction".
const char* const kPack = R"(
extern class DebugConsole
  method Print
end
machine sceListener
  trigger OnPageIntro @takeOne @intro
  trigger OnNextContext @takeTwo @next
end
global DebugConsole console autonew
global sceListener sceListener autonew
code
takeOne:
  open
  local string a
  store a
  bool true
  close
  return
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
intro:
  open
  local string page
  store page
  this
  load console
  this
  load page
  call 1 Print
  close
  return
next:
  open
  local string from
  store from
  local string name
  store name
  this
  load console
  this
  load from
  call 1 Print
  this
  load console
  this
  load name
  call 1 Print
  close
  return
)";

using Names = std::vector<std::string>;

// A page that slides on the test HUD, closes when asked and records its clips.
class TestPage : public CComponentBookPage {
public:
    // Both pages write to the same journal, which must outlive them. Each entry is the page's name
    // and the clip, as in "PageA RightToCenter", so the order of clips across the two pages can be
    // checked.
    TestPage(const char* name, int32_t type, Names& journal) : m_type(type), m_journal(journal)
    {
        SetName(name);
    }
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kNone);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    int32_t GetType() const override { return m_type; }
    void Start() override
    {
        CComponentBookPage::Start();
        EnterSlideInState();
    }
    // A close request is answered from the main state: the page stays there until the book asks,
    // then starts its slide-out.
    void UpdateMain() override
    {
        if (IsCloseRequested())
            EnterClosingState();
    }
    void OnSlideOutDone() override { Stop(); }
    void PlayPageAnimation(const char* name) override
    {
        m_journal.push_back(std::string(GetName()) + " " + name);
        CComponentBookPage::PlayPageAnimation(name);
    }
    void Render() override
    {
        // Counts the calls, whether or not the base draws anything, so zero means that the page
        // was never asked to render.
        ++renders;
        CComponentBookPage::Render();
    }

    int renders = 0;

private:
    int32_t m_type;
    Names& m_journal;
};

// Turns when the test asks, and closes its page when asked to finish, as the
// notepad does; the unload hook notes that it ran.
class TestBook : public CComponentPlayerBook {
public:
    TestBook() : CComponentPlayerBook("TestBook") {}
    void UpdatePage() override
    {
        ++pageUpdates;
        // The page leaves its ready state when the book lets it.
        if (CComponent* page = GetCurrentComponent())
            page->SetAdvance(true);
        // Finishing is checked before turning, so a turn still waiting in turnTo is not taken up
        // and no new page becomes wanted. Direction 1 makes the page leave with CenterToLeft.
        if (IsFinishedWanted()) {
            SetTurnDirection(1);
            EnterPageClosingState();
            return;
        }
        if (turnTo >= 0) {
            // The wanted page and the direction are set before the closing state is entered,
            // because the old page's way out and the new page's way in both depend on the
            // direction.
            SetWantedPage(group, turnTo);
            SetTurnDirection(turnDirection);
            // Cleared so that one request turns one page. Left set, it would start another turn as
            // soon as the new page is updated.
            turnTo = -1;
            EnterPageClosingState();
        }
    }
    void OnBookLoaded() override
    {
        // With thread loading this wait holds the loading thread while the test goes on with its
        // frames. The limit of 30 seconds turns a gate that stays shut into a failure instead of a
        // hang.
        if (gated && gateOpen.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            ADD_FAILURE() << "the test never opened the gate";
        ++loads;
    }
    void OnBookUnloaded() override { unloaded.store(true); }

    CStepComponentGroup* group = nullptr;
    // The index in the group of the page to turn to; a negative value means that no turn is asked
    // for.
    int32_t turnTo = -1;
    int32_t turnDirection = 1;
    int pageUpdates = 0;
    // Atomic because the load hook can run on the loading thread while the test reads the count.
    // The unload flag is atomic for the same reason.
    std::atomic<int> loads{0};
    // With the gate, the load waits until the test opens it.
    bool gated = false;
    std::promise<void> gate;
    // Must stay below gate: members are initialised in the order of their declaration, and this
    // one takes its future from the promise.
    std::shared_future<void> gateOpen{gate.get_future().share()};
    std::atomic<bool> unloaded{false};
};

// The recording machine that also notes, for every trigger it runs, the
// thread and whether the book's unload had run by then.
class ThreadNotingMachine : public qorvtest::RecordingGameMachine {
public:
    void ContinueTrigger(bool runNow) override
    {
        // Both notes are taken before the base runs the trigger, so they describe the moment it
        // was raised. The two lists grow together, and entry n of each belongs to the same
        // trigger.
        threads.push_back(std::this_thread::get_id());
        afterUnload.push_back(book && book->unloaded.load());
        RecordingGameMachine::ContinueTrigger(runNow);
    }
    std::vector<std::thread::id> threads;
    std::vector<bool> afterUnload;
    TestBook* book = nullptr;
};

class CComponentPlayerBookTest : public qorvtest::BookFixture {
protected:
    void SetUp() override
    {
        BookFixture::SetUp();
        // Loading without a thread is the default here, so a test can step through the states by
        // frames alone. Tests about threads switch it on themselves.
        SetThreadLoading(false);
        m_guidePoolsMade = !CGuidePools::AreCreated();
        if (m_guidePoolsMade)
            CGuidePools::Create();
        // The index in the manager, the page's type and, further down, the step's place in the
        // group agree: 0 for PageA and 1 for PageB.
        m_manager->SetComponent(0, new TestPage("PageA", 0, m_clips));
        m_manager->SetComponent(1, new TestPage("PageB", 1, m_clips));
        // The notepad's book appears and disappears in one second each.
        WriteBook("Notepad", {}, true);
        m_manager->LoadInterfaces();
        ASSERT_TRUE(m_hud.Load(KdLoader::DefaultLoadOptions));
        for (int32_t index : {0, 1}) {
            Page(index)->SetHud(&m_hud);
            CStepComponent* step = Page(index)->CreateStep();
            ASSERT_NE(step, nullptr);
            // The letter "C" alone gives RightToCenter and CenterToRight. A LeftToCenter or
            // CenterToLeft in the recorded clips can therefore only come from the direction that
            // the book set.
            step->GetParamIn()->SetLayout("C");
            m_group.Push(step);
        }
        // Installed before the book is made, because the book must have its guide layout even
        // before it is started.
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        m_book = new TestBook();
        m_book->group = &m_group;
        m_book->SetBookHud(m_manager->GetBook(CComponentManager::kBookNotepad));
        m_book->SetNextContextName("WorldInteraction");
        m_book->SetMachine(&m_vm);
        // The context the book opens over: "OnNextContext" is for it.
        m_below = std::make_unique<RecordingContext>(m_journal, "World");
        // Pushed before any test starts the book, so the book comes to lie above it on the stack.
        m_contexts->PushTop(m_below->GetChildIndex(), true);
        m_vm.book = m_book;
        std::string error;
        ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        m_vm.SetGlobalActive("sceListener", true);
    }
    // The book and the context under it are deleted before the context manager they belong to, and
    // the command pool goes after the manager. The guide pools are destroyed late, once the book
    // with its guide layout is gone.
    void TearDown() override
    {
        m_vm.Unload();
        delete m_book;
        m_below.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        m_group.Clear();
        m_hud.Release();
        if (m_guidePoolsMade)
            CGuidePools::Destroy();
        BookFixture::TearDown();
    }

    void SetThreadLoading(bool flag)
    {
        const char* text = flag ? "GlobalUseThreadLoading 1" : "GlobalUseThreadLoading 0";
        // The old setting text is dropped first, so that only the new value stands. The length is
        // passed without the closing zero.
        m_boot.Unload();
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }
    // The cast holds for indices 0 and 1, where SetUp put objects of this type.
    TestPage* Page(int32_t index) { return static_cast<TestPage*>(m_manager->GetComponent(index)); }
    // One frame of the program: commands, the tree, the sounds, the clocks.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Commands come first: PostStart only queues the start, and this call carries it out.
            // That is why StartBook can expect a stack position after a single frame.
            m_contexts->ProcessCommands();
            m_contexts->Update();
            m_sound->Update();
            // The clock moves last, so the contexts and the sounds of one frame see the same time.
            // A frame is a tenth of a second here: five of them are half of the book's one-second
            // intro.
            AdvanceAnimationClock();
        }
    }
    // The condition is tested before each frame, so one that already holds costs no frame. When
    // the limit is reached the last test returns false, and the caller's ASSERT fails instead of
    // looping for ever.
    template <class Condition> bool FramesUntil(Condition condition, int limit = 100)
    {
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }
    // States are compared by address, so this is true only for that very state object of the book.
    bool InState(const KdState* state) const { return m_book->GetLoadedState() == state; }
    void StartBook()
    {
        ASSERT_TRUE(m_contexts->PostStart(m_book->GetChildIndex(), 2));
        Frame();
        ASSERT_GE(m_book->GetStackPosition(), 0);
    }
    // Starts the book on the wanted page and runs it until that page plays.
    void OpenOn(int32_t index)
    {
        // The page must be wanted before the start. Without one the book reaches the page state
        // with no current component.
        m_book->SetWantedPage(&m_group, index);
        StartBook();
        ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageState()); }));
        ASSERT_EQ(m_book->GetCurrentComponent(), Page(index));
    }
    bool Recorded(const std::string& line) const
    {
        // Whole lines are compared, so the text must match the recorded one exactly, with its
        // "trigger " or "print " in front.
        for (const std::string& recorded : m_vm.GetRecord())
            if (recorded == line)
                return true;
        return false;
    }

    KdBootManager m_boot;
    Names m_clips;
    qorvtest::TestPageHud m_hud;
    CStepComponentGroup m_group;
    CQORVContextManager* m_contexts = nullptr;
    TestBook* m_book = nullptr;
    ThreadNotingMachine m_vm;
    ContextJournal m_journal;
    std::unique_ptr<RecordingContext> m_below;
    bool m_guidePoolsMade = false;
};

} // namespace

TEST_F(CComponentPlayerBookTest, TheBookOffersItsTabsAndHasASoundGroupOfItsName)
{
    CGuideLayoutParam* layout = m_book->GetGuideLayout();
    ASSERT_NE(layout, nullptr);
    struct Expected {
        const char* group;
        int32_t command;
        const char* text;
        int32_t slotLayout;
    };
    for (const Expected& e :
         {Expected{"TabPrevGroup", KdUserCommandManagerQORV::kBookTabPrev, "HBook_TabPrev", 2},
          Expected{"TabNextGroup", KdUserCommandManagerQORV::kBookTabNext, "HBook_TabNext", 3}}) {
        CGuideGroupParam* group = layout->FindGroup(e.group);
        ASSERT_NE(group, nullptr) << e.group;
        EXPECT_TRUE(group->IsEnabled());
        ASSERT_EQ(group->GetSlotCount(), 1);
        EXPECT_EQ(group->GetSlotParam(0)->GetCommand(), e.command);
        EXPECT_STREQ(group->GetSlotParam(0)->GetTextId(), e.text);
        EXPECT_EQ(group->GetSlotParam(0)->GetSlotLayout(), e.slotLayout);
    }
    EXPECT_TRUE(m_sound->HasSFXGroup("TestBook"));
    // The sound group lives as long as the book. It is asked for by name afterwards, since the
    // book itself no longer exists.
    delete m_book;
    m_book = nullptr;
    EXPECT_FALSE(m_sound->HasSFXGroup("TestBook"));
    m_book = new TestBook();
}

TEST_F(CComponentPlayerBookTest, ABookWithoutAWantedPageGoesStraightToThePageState)
{
    StartBook();
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageState()); }));
    EXPECT_EQ(m_book->loads.load(), 1);
    EXPECT_EQ(m_book->GetTurnDirection(), 1) << "set by the load";
    EXPECT_EQ(m_book->GetCurrentComponent(), nullptr);
    EXPECT_FALSE(Recorded("trigger sceListener::OnPageIntro")) << "no page, no intro";
    EXPECT_TRUE(m_clips.empty());
    // The state can be entered late in a frame, before its first update. One more frame makes sure
    // that UpdatePage has run.
    Frame();
    EXPECT_GT(m_book->pageUpdates, 0);
    EXPECT_FLOAT_EQ(m_book->GetSoundVolume(), CComponentPlayerBook::kSoundVolume);
}

TEST_F(CComponentPlayerBookTest, APageOpensWithItsIntroAndTurnsInTheBooksDirection)
{
    OpenOn(0);
    EXPECT_TRUE(Recorded("trigger sceListener::OnPageIntro"));
    EXPECT_EQ(Page(0)->GetOwner(), m_book);
    EXPECT_EQ(Page(0)->GetStep(), m_group.GetStep(0));
    EXPECT_EQ(m_clips, (Names{"PageA RightToCenter"})) << "turning forward after the load";

    // Backward: the old page leaves to the right, the new one comes from the left.
    m_clips.clear();
    m_book->turnTo = 1;
    m_book->turnDirection = -1;
    // Waiting for the closing state first is essential. Right after the request the book is still
    // in its page state, so the next wait would succeed at once with the old page.
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageClosingState()); }));
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageState()); }));
    EXPECT_EQ(m_book->GetCurrentComponent(), Page(1));
    EXPECT_TRUE(Page(0)->IsIdle());
    EXPECT_EQ(m_clips, (Names{"PageA CenterToRight", "PageB LeftToCenter"}));

    // Forward: the old page leaves to the left, the new one comes from the right.
    m_clips.clear();
    m_book->turnTo = 0;
    m_book->turnDirection = 1;
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageClosingState()); }));
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageState()); }));
    EXPECT_EQ(m_clips, (Names{"PageB CenterToLeft", "PageA RightToCenter"}));
}

TEST_F(CComponentPlayerBookTest, FinishingWhileAPagePlaysClosesThePageFirstThenLeaves)
{
    OpenOn(0);
    // The intro's trigger and its print are dropped here, so the comparison at the end can demand
    // the complete record of the way out.
    m_vm.ClearRecord();
    m_clips.clear();
    m_book->SetFinishedWanted(true);
    Frame();
    ASSERT_TRUE(InState(m_book->GetPageClosingState()));
    // The page slides out for a second; the book waits for it.
    Frame(5);
    EXPECT_TRUE(InState(m_book->GetPageClosingState()));
    EXPECT_FALSE(Page(0)->IsIdle());
    ASSERT_TRUE(FramesUntil([&] { return Page(0)->IsIdle(); }));
    EXPECT_EQ(m_clips, (Names{"PageA CenterToLeft"}));
    ASSERT_TRUE(FramesUntil([&] { return m_book->GetStackPosition() < 0; }));
    EXPECT_TRUE(m_book->unloaded.load());
    EXPECT_EQ(m_book->GetCurrentComponent(), nullptr);
    // The full record is compared, so a second OnNextContext or the intro of another page would
    // fail here. The first argument names the context being left and the second is the name given
    // in SetUp.
    EXPECT_EQ(m_vm.GetRecord(), (Names{"trigger sceListener::OnNextContext", "print ComponentPlayerBook",
                                       "print WorldInteraction"}));
    EXPECT_EQ(m_clips, (Names{"PageA CenterToLeft"})) << "no other page opened";
}

TEST_F(CComponentPlayerBookTest, NothingOfTheBookOrItsChildrenIsDrawnBeforeItRuns)
{
    ContextJournal journal;
    RecordingContext child(journal, "Child");
    // The child is moved under the book and pushed on the book's own stack, so it is drawn as part
    // of the book.
    m_contexts->MoveChild(&child, m_book);
    m_book->PushTop(m_book->FindChildIndex(&child), false);
    m_book->SetWantedPage(&m_group, 0);
    // The load has to run on its own thread here. On the main thread the gate would block inside
    // Frame, and the test could never get as far as opening it.
    SetThreadLoading(true);
    // Held in its load until the test opens the gate.
    m_book->gated = true;
    StartBook();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(InState(m_book->GetLoadState()));
        m_contexts->Render();
        Frame();
    }
    m_book->gate.set_value();
    // Waits for the load to finish before the counters are read and more frames are run. The frame
    // limit counts simulated frames, which can pass faster than a real thread works.
    m_book->WaitForLoadingThread();
    EXPECT_EQ(Page(0)->renders, 0);
    // Take empties the journal, so the second Take below holds only what was drawn after the load.
    for (const std::string& entry : journal.Take())
        EXPECT_NE(entry, "Child:R") << "drawn while loading";
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageState()); }));
    m_contexts->Render();
    EXPECT_GT(Page(0)->renders, 0);
    const Names drawn = journal.Take();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Child:R"), drawn.end());
    // The child is a local of this test and is taken off the book's stack before it goes out of
    // scope.
    m_book->PopTop();
}

TEST_F(CComponentPlayerBookTest, TheFadesWaitForTheBookToAppearAndToDisappear)
{
    CHBook* book = m_manager->GetBook(CComponentManager::kBookNotepad);
    // Without an intro the fade-in would have nothing to wait for, and the checks below would say
    // nothing.
    ASSERT_NE(book->GetIntro(), nullptr);
    m_book->SetWantedPage(&m_group, 0);
    StartBook();
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetFadeInState()); }));
    Frame(5);
    EXPECT_TRUE(book->IsInTransition());
    EXPECT_TRUE(InState(m_book->GetFadeInState())) << "half-way through the book's intro";
    ASSERT_TRUE(FramesUntil([&] { return !book->IsInTransition(); }, 20));
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetPageState()); }));

    m_book->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetFadeOutState()); }));
    EXPECT_TRUE(book->IsInDisappear());
    Frame(5);
    EXPECT_TRUE(InState(m_book->GetFadeOutState())) << "half-way through the book's extro";
    ASSERT_TRUE(FramesUntil([&] { return m_book->GetStackPosition() < 0; }));
    EXPECT_FALSE(book->IsInTransition());
}

TEST_F(CComponentPlayerBookTest, TheFadeOutWaitsForTheMixsPlayers)
{
    // The tone has to outlast the wait for the fade-out state and the fade that follows, so that
    // the music does not end by itself first.
    m_root.Write("Common/Sound/BGM/Theme.fsb", soundtest::BankBytes({soundtest::Tone("Theme", 5000)}));
    OpenOn(0);
    KdSoundPlayerOne* music = m_sound->GetBGMPlayer();
    ASSERT_TRUE(music->Play("Theme"));
    m_book->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetFadeOutState()); }));
    music->FadeTo(0.0f, true, 3000.0f);
    ASSERT_TRUE(music->IsFading());
    // Ten frames are one second, as long as the book's own extro. What still holds the state after
    // them is the music, whose fade of 3000 ms takes thirty frames.
    Frame(10);
    EXPECT_TRUE(InState(m_book->GetFadeOutState())) << "the music still fades";
    ASSERT_TRUE(FramesUntil([&] { return !music->IsFading(); }, 40));
    // Within a frame the contexts are updated before the sounds. The fade ends after the book has
    // already looked, so the book notices it one frame later.
    Frame();
    EXPECT_FALSE(InState(m_book->GetFadeOutState()));
    ASSERT_TRUE(FramesUntil([&] { return m_book->GetStackPosition() < 0; }));
}

TEST_F(CComponentPlayerBookTest, WithThreadLoadingTheNextContextIsRaisedOnTheMainThreadAfterTheUnload)
{
    SetThreadLoading(true);
    OpenOn(0);
    // Opening the page raised OnPageIntro and left an entry in both lists. They are cleared so
    // that the single entry expected below belongs to OnNextContext.
    m_vm.threads.clear();
    m_vm.afterUnload.clear();
    m_vm.ClearRecord();
    m_book->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return InState(m_book->GetUnloadState()); }));
    EXPECT_TRUE(m_book->UsedLoadThread());
    // Joins the unload before going on, because the frames that follow are limited by number and
    // not by real time.
    m_book->WaitForLoadingThread();
    ASSERT_TRUE(FramesUntil([&] { return m_book->GetStackPosition() < 0; }));
    ASSERT_EQ(m_vm.threads.size(), 1u);
    EXPECT_EQ(m_vm.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(m_vm.afterUnload[0]);
    EXPECT_TRUE(Recorded("print WorldInteraction"));
}

} // namespace ccomponentplayerbooktest
