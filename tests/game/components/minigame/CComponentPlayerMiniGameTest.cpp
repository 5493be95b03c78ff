// The mini-game player on the real context tree, with recording test kinds in
// the component manager's table, theme and mini-game tables, and a game
// machine whose handlers build the step group on "OnBoot" and judge the
// steps on "OnEndStep": the theme question and its chain, the runner's
// repeat rules, cancelling, the player modes and their end, an empty group,
// always-win, and the events raised on the main thread in their order while
// the load and unload run on the loading thread.
#include "game/components/minigame/CComponentPlayerMiniGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/components/core/CComponent.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/components/steps/CStepComponentNatives.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/game/components/ComponentFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentplayerminigametest {

namespace {

using qorvtest::TableText;
using Names = std::vector<std::string>;

// Script for the game machine. Each trigger names two labels: the first stores the parameters and
// leaves true, the second is the body that runs. Most bodies do nothing but store their
// parameters, since the test's handler does the work. "ask" prints the theme id and the names in
// slots 2 and 0, then asks for steps 7, -1 and the last one. The globals called "mgd..." carry the
// names the player looks for, one per mini-game and one for Boris's theme question.
const char* const kPack = R"(
extern class StepComponent
  method operator=
end
extern class ComponentPlayerMiniGame
  method GetStep
  method GetLastStep
  method GetThemeIdFromMiniGameId
  method GetCharacterName
  method SetPlayerMode
  method Cancel
end
extern class DebugConsole
  method Print
end
machine MiniGameScript
  trigger OnBoot @takeTwo @takeTwoBody
  trigger OnLoad @takeTwo @takeTwoBody
  trigger OnUnload @takeTwo @takeTwoBody
  trigger OnEndStep @takeEnd @takeEndBody
end
machine sceMg
  trigger OnNextContext @takeTwo @takeTwoBody
  trigger OnAsk @takeOne @ask
  trigger OnMode @takeOne @mode
end
global DebugConsole console autonew
global ComponentPlayerMiniGame player autonew
global sceMg sceMg autonew
global MiniGameScript mgdTalk autonew
global MiniGameScript mgdAlone autonew
global MiniGameScript mgdT2 autonew
global MiniGameScript mgdThemeChoiceBoris autonew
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
takeEnd:
  open
  local string a
  store a
  local StepComponent s
  store s
  bool true
  close
  return
takeTwoBody:
  open
  local string a
  store a
  local string b
  store b
  close
  return
takeEndBody:
  open
  local string a
  store a
  local StepComponent s
  store s
  close
  return
mode:
  open
  local string text
  store text
  this
  load player
  this
  load text
  call 1 SetPlayerMode
  close
  return
ask:
  open
  local string id
  store id
  local StepComponent got
  this
  load console
  this
  load player
  this
  load id
  call 1 GetThemeIdFromMiniGameId
  call 1 Print
  this
  load console
  this
  load player
  int 2
  call 1 GetCharacterName
  call 1 Print
  this
  load console
  this
  load player
  int 0
  call 1 GetCharacterName
  call 1 Print
  this
  load player
  int 7
  call 1 GetStep
  store got
  this
  load player
  int -1
  call 1 GetStep
  store got
  this
  load player
  call 0 GetLastStep
  store got
  close
  return
)";

// A kind that is ready as soon as it starts, finishes when advanced and is
// idle once asked to close; it notes "<name> <block>" of every step it starts
// and answers a multiple choice with its answer.
class TestKind : public CComponent {
public:
    // The journal is held by reference: all kinds write into the fixture's one list, which gives
    // the order of the steps across kinds.
    TestKind(const char* name, int32_t type, CComponentParamOutKind out, Names& journal)
        : m_type(type), m_out(out), m_journal(journal)
    {
        SetName(name);
    }
    CStepComponent* CreateStep() override
    {
        // The parameter block has to fit the kind: type 7 takes profiler parameters, the others a
        // dialogue id. Both give a block name, which Start notes.
        return MakeStepOf(m_type == 7 ? CComponentParamInKind::kProfiler : CComponentParamInKind::kDialogID,
                          m_out);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    void Start() override
    {
        // The base start comes first. Without a step or its parameters the entry ends after the
        // name and a space. The ready state is entered at once, so no test waits for an opening
        // animation.
        CComponent::Start();
        const CComponentParamIn* in = GetStep() ? GetStep()->GetParamIn() : nullptr;
        m_journal.push_back(std::string(GetName()) + " " + (in ? in->GetBlockName() : ""));
        EnterReadyState();
    }
    // Leaving the state is what makes IsIdle true once the base no longer counts the component as
    // running.
    void Stop() override
    {
        CComponent::Stop();
        LeaveState();
    }
    bool IsIdle() const override { return !IsRunning(); }
    int32_t GetType() const override { return m_type; }
    void Advance() override
    {
        LeaveState();
        // A held step returns before it sets a result or finishes, so the player keeps showing it.
        // In the cancel tests it ends later through the close request seen in Update.
        if (holdOpen)
            return;
        // Kinds declared with kNone have no result block to write to, hence the check. The result
        // is set before SetFinished, so whoever sees the step finished finds the answer in place.
        if (GetStep() && GetStep()->GetParamOut())
            GetStep()->GetParamOut()->SetResult(answer);
        SetFinished(true);
    }
    void Update() override
    {
        UpdateState();
        // A close request is passed over while the step is held and is honoured in the first
        // update after the release. IsRunning keeps Stop from being called again on later updates.
        if (!holdOpen && IsCloseRequested() && IsRunning())
            Stop();
    }

    // Index of the chosen answer, counted from zero: 1 picks the second theme.
    int32_t answer = 0;
    // The step plays on until the test lets it go.
    bool holdOpen = false;

private:
    int32_t m_type;
    CComponentParamOutKind m_out;
    Names& m_journal;
};

// "index" is the slot in the manager's table and "type" is what GetType returns; "out" chooses the
// result block of the steps.
struct KindRow {
    int32_t index;
    const char* name;
    int32_t type;
    CComponentParamOutKind out;
};
// A row added here also needs its &Make<index> at the same position in s_factories, otherwise
// SetKind registers null for it.
const KindRow kKinds[] = {
    {0, "Dialog", 0, CComponentParamOutKind::kNone},
    {2, "MultipleChoice", 2, CComponentParamOutKind::kResult},
    {3, "DialogResult", 3, CComponentParamOutKind::kNone},
    {7, "Profiler", 7, CComponentParamOutKind::kMultiResult},
    {8, "ProfilerResult", 8, CComponentParamOutKind::kNone},
    {19, "MultipleChoiceAnswer", 19, CComponentParamOutKind::kNone},
};

// The machine of the test: it notes every trigger with its thread and the
// parameters of "OnEndStep", and hands each trigger to the test's handler
// before it runs.
class PlayerMachine : public qorvtest::RecordingGameMachine {
public:
    // The order matters: the trigger is noted, the handler acts, and then the base continues it.
    // The step group filled by the handler on "OnBoot" is therefore in place before the script's
    // own body runs and before the player goes on.
    void ContinueTrigger(bool runNow) override
    {
        const KdLSTriggerDef* trigger = GetPendingTrigger();
        const std::string name = trigger ? trigger->GetName() : "";
        events.push_back(name);
        threads.push_back(std::this_thread::get_id());
        // The first parameter is the mini-game's name, the second the step as an object. A missing
        // one is noted as an empty string or null, so that the two lists stay the same length.
        if (name == "OnEndStep") {
            const KdLSTriggerParam* first = GetTriggerParam(0);
            const KdLSTriggerParam* second = GetTriggerParam(1);
            endNames.push_back(first ? first->m_text.GetText() : "");
            endSteps.push_back(second ? second->m_object : nullptr);
        }
        if (handler)
            handler(name);
        RecordingGameMachine::ContinueTrigger(runNow);
    }

    Names events;
    std::vector<std::thread::id> threads;
    Names endNames;
    // Kept for comparing addresses only; the steps themselves go back to their pool when the
    // mini-game ends.
    std::vector<void*> endSteps;
    std::function<void(const std::string&)> handler;
};

// The result hook is a plain function pointer without a context, so the names it reports are
// collected in a global that the fixture clears.
Names g_results;

void RecordResultScreen(const char* name)
{
    g_results.push_back(name);
}

class CComponentPlayerMiniGameTest : public qorvtest::ComponentFixture {
protected:
    // The order is needed: the journal pointer and the kind table come before the manager that
    // runs the factories, each table is written before its manager loads it, and the player comes
    // after the context manager.
    CComponentPlayerMiniGameTest()
    {
        s_journal = &m_journal;
        // Loading runs on the main thread by default; a test that wants the loading thread
        // overrides this.
        SetBoot("GlobalUseThreadLoading 0");
        for (const KindRow& row : kKinds)
            SetKind(row);
        // The factories run in the manager's constructor, so it is made again now that the table
        // holds the test kinds.
        KdDestroySingleton<CComponentManager>();
        m_manager = KdCreateSingleton<CComponentManager>();
        // Anna has one theme and Boris five, which separates the two paths of PlayTheme: with one
        // there is nothing to ask, with several the question is shown.
        m_root.WriteTable("Feature", "Theme",
                          TableText({{"Id", "Label", "Character"},
                                     {"Alone", "", "Anna"},
                                     {"T1", "", "Boris"},
                                     {"T2", "", "Boris"},
                                     {"T3", "", "Boris"},
                                     {"T4", "", "Boris"},
                                     {"T5", "", "Boris"}}));
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
        for (const char* theme : {"Alone", "T1", "T2", "T3", "T4", "T5"})
            m_info->SetEnabled(CInfoManager::kTheme, m_info->FindItem(CInfoManager::kTheme, theme), true);
        // A mini-game's id is "mgd" followed by its theme, so theme "T2" leads to "mgdT2". There
        // is no row for the other themes of Boris, as no test answers with them.
        m_root.WriteTable(
            "Feature", "MiniGame",
            TableText({{"Id", "MaxScore", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted", "Text"},
                       {"mgdTalk", "0", "", "", "1", "MgdDialog", "", "", "1", ""},
                       {"mgdAlone", "0", "", "", "1", "MgdDialog", "", "", "1", ""},
                       {"mgdT2", "0", "", "", "1", "MgdDialog", "", "", "1", ""}}));
        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
        // Only "mgdTalk" gets intro and extro lines. The other mini-games play just their step
        // group, which keeps their journals short.
        m_root.WriteTable("Dialog", "mgdTalk",
                          TableText({{"UID", "CharacterID", "Text", "Block"},
                                     {"mgdTalk_None_Intro_0", "Kelm", "Hello", "mgdTalk_None_Intro"},
                                     {"mgdTalk_None_Extro_0", "Kelm", "Bye", "mgdTalk_None_Extro"}}));
        // The question block and one line per theme; "T4" has a text as well, so its absence from
        // the question shows the limit of three answers and not a missing line.
        WriteDialogs("Boris",
                     TableText({{"UID", "CharacterID", "Text", "Block"},
                                {"Boris_Theme_Question_0", "Boris", "Which?", "Boris_Theme_Question"},
                                {"Boris_Theme_T1_0", "Kelm", "One", "T1"},
                                {"Boris_Theme_T2_0", "Kelm", "Two", "T2"},
                                {"Boris_Theme_T3_0", "Kelm", "Three", "T3"},
                                {"Boris_Theme_T4_0", "Kelm", "Four", "T4"}}));
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        // The context the player opens over: "OnNextContext" is for it.
        m_below = std::make_unique<RecordingContext>(m_contextJournal, "World");
        m_contexts->PushTop(m_below->GetChildIndex(), true);
        MakePlayer();
        CComponentPlayerMiniGame::SetResultScreenHook(&RecordResultScreen);
        g_results.clear();
        // The natives are registered before the pack is loaded, because its extern classes name
        // these methods.
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, &CStepComponentNatives::RegisterStep);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerMiniGame,
                                  &CComponentPlayerMiniGame::RegisterNatives);
        std::string error;
        EXPECT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        m_vm.SetGlobalActive("sceMg", true);
        // Set last, so that no trigger raised earlier reaches Handle, which needs the player and
        // the manager.
        m_vm.handler = [this](const std::string& name) { Handle(name); };
    }
    // Taken down in the reverse order: the script goes before its registrars, the player and the
    // context below it before the context manager, and that before the command pool. The hook, the
    // registrars and the kind table are static and would otherwise reach into the next test.
    ~CComponentPlayerMiniGameTest() override
    {
        m_vm.Unload();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerMiniGame, nullptr);
        CComponentPlayerMiniGame::SetResultScreenHook(nullptr);
        delete m_player;
        m_below.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        KdDestroySingleton<CMiniGameManager>();
        KdDestroySingleton<CInfoManager>();
        for (const KindRow& row : kKinds)
            CComponentManager::SetKindFactory(row.index, nullptr);
    }

    // Also called by a test that changed a setting read in the player's constructor. The new
    // player knows no machine, so it is set again each time.
    void MakePlayer()
    {
        delete m_player;
        m_player = new CComponentPlayerMiniGame();
        m_player->SetMachine(&m_vm);
    }
    // The old settings are unloaded first, so the text given has to hold everything the test
    // needs: nothing carries over from an earlier call.
    void SetBoot(const char* text)
    {
        m_boot.Unload();
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }
    static void SetKind(const KindRow& row)
    {
        CComponentManager::SetKindFactory(row.index, s_factories[row.index]);
    }
    // One instance per index, since a factory takes no arguments. It looks up its row and builds
    // the kind from it; an index without a row would give null.
    template <int Index> static CComponent* Make()
    {
        for (const KindRow& row : kKinds) {
            if (row.index == Index)
                return new TestKind(row.name, row.type, row.out, *s_journal);
        }
        return nullptr;
    }
    // The static factories reach the current fixture's journal through this, so it must be set
    // before a manager is made.
    static inline Names* s_journal = nullptr;
    // The position in the list is the kind's index, 0 to 20, with null where the tests define no
    // kind.
    static inline CComponentManager::KindFactory s_factories[CComponentManager::kComponentCount] = {
        &Make<0>, nullptr,  &Make<2>, &Make<3>, nullptr, nullptr,   nullptr,
        &Make<7>, &Make<8>, nullptr,  nullptr,  nullptr, nullptr,   nullptr,
        nullptr,  nullptr,  nullptr,  nullptr,  nullptr, &Make<19>, nullptr};

    // The script's part: the group is built on "OnBoot", the mode set, and
    // each step judged on "OnEndStep" by its block's next verdict (won when none is left).
    void Handle(const std::string& name)
    {
        if (name == "OnBoot") {
            CStepComponentGroup* group = m_player->GetStepGroup();
            for (const auto& [component, block] : steps) {
                // The steps are taken from the pool and pushed in the order of the list, which is
                // the order the runner plays them in. The group gives them back when the mini-game
                // is over.
                CStepComponent* step = m_manager->MakeStep(component.c_str());
                ASSERT_NE(step, nullptr) << component;
                step->GetParamIn()->SetBlock(block.c_str());
                group->Push(step);
            }
            // An empty text leaves the player in its default mode.
            if (!playerMode.empty())
                m_player->SetPlayerModeText(playerMode.c_str());
            return;
        }
        if (name != "OnEndStep")
            return;
        CStepComponent* step = m_player->GetRunner().GetCurrentStep();
        ASSERT_NE(step, nullptr);
        const std::string block = step->GetParamIn()->GetBlockName();
        m_journal.push_back("end " + block);
        std::vector<bool>& list = verdicts[block];
        // Each play of a block uses up one verdict, so {false, true} loses the first time and wins
        // the replay. With an empty list SetWin isn't called and the step keeps its own value.
        if (!list.empty()) {
            step->SetWin(list.front());
            list.erase(list.begin());
        }
        if (onEnd)
            onEnd(block);
    }

    // The cast is unchecked, so the index must be one from kKinds; other slots hold no TestKind.
    TestKind* Kind(int32_t index) { return static_cast<TestKind*>(m_manager->GetComponent(index)); }
    // Queued context commands are carried out before the update, so a Play called between two
    // frames takes effect in the next one.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_contexts->ProcessCommands();
            m_contexts->Update();
            // A load on the loading thread is waited for, whatever the machine's speed.
            if (m_player->IsLoading())
                m_player->WaitForLoadingThread();
        }
    }
    // The condition is tested before each frame, so one that already holds costs no frame. After
    // at most 400 frames it is tested once more, which turns a player that hangs into a failed
    // assertion instead of an endless loop.
    template <class Condition> bool FramesUntil(Condition condition, int limit = 400)
    {
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }
    bool Active() const { return m_player->GetStackPosition() >= 0; }
    // Plays the mini-game to its end: the player has left the stack.
    void PlayToEnd(const char* id = "mgdTalk", const char* interlocutor = "Boris")
    {
        // Play only queues the start; the frame after it puts the player on the stack. Checking
        // Active there keeps a start that failed from passing as a run that ended. A failed ASSERT
        // leaves this helper but not the calling test.
        ASSERT_TRUE(m_player->Play(id, "Kelm", interlocutor, "Stage"));
        Frame();
        ASSERT_TRUE(Active());
        // Being off the stack isn't enough, because a follow-up mini-game may still be queued;
        // both must be settled.
        ASSERT_TRUE(FramesUntil([&] { return !Active() && !m_contexts->HasQueuedStartOrPending(); }));
    }
    bool Logged(const std::string& text) { return qorvtest::Logged(m_root.Log(), text); }
    bool Won(const char* id) { return m_games->GetWin(m_games->FindMiniGame(id)); }

    KdBootManager m_boot;
    Names m_journal;
    CInfoManager* m_info = nullptr;
    CMiniGameManager* m_games = nullptr;
    CQORVContextManager* m_contexts = nullptr;
    CComponentPlayerMiniGame* m_player = nullptr;
    PlayerMachine m_vm;
    ContextJournal m_contextJournal;
    std::unique_ptr<RecordingContext> m_below;
    // Pairs of component name and block, read on "OnBoot", so a test fills them before it starts
    // the player.
    std::vector<std::pair<std::string, std::string>> steps;
    // The results still to be given per block, first one first; the handler removes them as they
    // are used.
    std::map<std::string, std::vector<bool>> verdicts;
    std::string playerMode;
    std::function<void(const std::string&)> onEnd;
};

} // namespace

TEST_F(CComponentPlayerMiniGameTest, OneThemeSkipsTheQuestionAndPlaysItsMiniGame)
{
    steps = {{"Dialog", "S0"}};
    ASSERT_TRUE(m_player->PlayTheme("Anna", "Stage"));
    Frame();
    ASSERT_TRUE(Active());
    // With a single theme the player is in its main mode from the first frame, with the mini-game
    // already named.
    EXPECT_EQ(m_player->GetMode(), CComponentPlayerMiniGame::kModeMain);
    EXPECT_STREQ(m_player->GetMiniGameName(), "mgdAlone");
    ASSERT_TRUE(FramesUntil([&] { return !Active() && !m_contexts->HasQueuedStartOrPending(); }));
    EXPECT_EQ(m_journal, (Names{"Dialog S0", "end S0"})) << "no question, no intro or extro dialogue";

    EXPECT_TRUE(Won("mgdAlone"));
}

TEST_F(CComponentPlayerMiniGameTest, FiveThemesAskOfTheFirstThreeAndTheAnswerChainsItsMiniGame)
{
    steps = {{"Dialog", "S0"}};
    // Answer 1 is the second of the offered themes T1, T2 and T3, which gives "mgdT2".
    Kind(2)->answer = 1;
    ASSERT_TRUE(m_player->PlayTheme("Boris", "Stage"));
    ASSERT_TRUE(FramesUntil([&] { return m_player->GetLoadedState() == m_player->GetQuestionState(); }));
    EXPECT_EQ(m_player->GetMode(), CComponentPlayerMiniGame::kModeTheme);
    EXPECT_STREQ(m_player->GetScriptGlobalName(), "mgdThemeChoiceBoris");
    EXPECT_EQ(m_player->GetPlayerMode(), 1) << "the question is no gameplay";
    const CStepComponent* question = m_player->GetOwnStep(CComponentPlayerMiniGame::kOwnQuestion);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(m_player->GetShownStep(), question);
    EXPECT_EQ(m_player->GetFirstDialogStep(), question);
    const CComponentParamIn* in = question->GetParamIn();
    EXPECT_STREQ(in->GetLayout(), "R");
    ASSERT_EQ(in->GetLineCount(), 4) << "the question and three of the five themes";
    for (int32_t line = 1; line <= 3; ++line)
        EXPECT_EQ(in->GetLineText(line),
                  std::string(std::vector<const char*>{"", "One", "Two", "Three"}[line]));

    // The second answer is "T2": its mini-game follows the question.
    ASSERT_TRUE(FramesUntil([&] { return std::string(m_player->GetMiniGameName()) == "mgdT2"; }));
    ASSERT_TRUE(FramesUntil([&] { return !Active() && !m_contexts->HasQueuedStartOrPending(); }));
    // The question leaves no "end" entry: "OnEndStep" is raised for the steps of the group, not
    // for the player's own question, intro or extro.
    EXPECT_EQ(m_journal, (Names{"MultipleChoice Boris_Theme_Question", "Dialog S0", "end S0"}));
    EXPECT_TRUE(Won("mgdT2"));
    EXPECT_EQ(m_player->GetOwnStep(CComponentPlayerMiniGame::kOwnQuestion), nullptr) << "given back";
}

TEST_F(CComponentPlayerMiniGameTest, TheRunnersRepeatRules)
{
    // "played" is the complete journal expected, starts and ends together, so a step too many
    // fails the case just as a missing one does.
    struct Case {
        const char* label;
        const char* interlocutor;
        std::vector<std::pair<std::string, std::string>> steps;
        std::map<std::string, std::vector<bool>> verdicts;
        Names played;
        bool won;
    };
    // One round of a lost profiler, six entries. It is appended three times below, giving 18
    // entries for three attempts.
    const Names profilerThrice = {"Dialog L", "end L", "Profiler P", "end P", "ProfilerResult R", "end R"};
    Names lostThrice;
    for (int i = 0; i < 3; ++i)
        lostThrice.insert(lostThrice.end(), profilerThrice.begin(), profilerThrice.end());
    // Taking the first case: L, P and R are steps 0, 1 and 2. P is lost, R is still shown, and the
    // runner goes back to step 0, the one before P. After the third loss it stops, so "After"
    // isn't reached. In the second case P is step 0 and has nothing before it, so the replay
    // starts at P itself.
    const Case cases[] = {
        {"a profiler lost three times is replayed from the step before it, then the runner stops",
         "Boris",
         {{"Dialog", "L"}, {"Profiler", "P"}, {"ProfilerResult", "R"}, {"Dialog", "After"}},
         {{"P", {false, false, false}}},
         lostThrice,
         false},
        {"a first step's profiler is replayed from itself",
         "Boris",
         {{"Profiler", "P"}, {"ProfilerResult", "R"}},
         {{"P", {false, false, false}}},
         {"Profiler P", "end P", "ProfilerResult R", "end R", "Profiler P", "end P", "ProfilerResult R",
          "end R", "Profiler P", "end P", "ProfilerResult R", "end R"},
         false},
        {"a profiler won on its replay goes on to the next step",
         "Boris",
         {{"Dialog", "L"}, {"Profiler", "P"}, {"ProfilerResult", "R"}, {"Dialog", "After"}},
         {{"P", {false, true}}, {"R", {true}}},
         {"Dialog L", "end L", "Profiler P", "end P", "ProfilerResult R", "end R", "Dialog L", "end L",
          "Profiler P", "end P", "ProfilerResult R", "end R", "Dialog After", "end After"},
         true},
        {"a lost multiple choice is followed by its answer, and with an interlocutor by one more step",
         "Boris",
         {{"MultipleChoice", "Q"}, {"MultipleChoiceAnswer", "A"}, {"Dialog", "After"}, {"Dialog", "Never"}},
         {{"Q", {false}}},
         {"MultipleChoice Q", "end Q", "MultipleChoiceAnswer A", "end A", "Dialog After", "end After"},
         false},
        {"without an interlocutor or a validated choice the answer is the last step",
         "",
         {{"MultipleChoice", "Q"}, {"MultipleChoiceAnswer", "A"}, {"Dialog", "After"}},
         {{"Q", {false}}},
         {"MultipleChoice Q", "end Q", "MultipleChoiceAnswer A", "end A"},
         false},
        {"another lost step jumps to its result step, then the runner stops",
         "Boris",
         {{"Dialog", "X"}, {"Dialog", "Y"}, {"DialogResult", "R"}, {"Dialog", "After"}},
         {{"X", {false}}},
         {"Dialog X", "end X", "DialogResult R", "end R"},
         false},
        {"a lost step without a result step ends the run",
         "Boris",
         {{"Dialog", "X"}, {"Dialog", "After"}},
         {{"X", {false}}},
         {"Dialog X", "end X"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_journal.clear();
        steps = c.steps;
        verdicts = c.verdicts;
        // "mgdT2" has no intro or extro lines, so the journal holds nothing but the runner's
        // steps. The interlocutor matters for the multiple choice: with one, a step follows the
        // answer; with an empty name, none does.
        PlayToEnd("mgdT2", c.interlocutor);

        EXPECT_EQ(m_journal, c.played);
        EXPECT_EQ(Won("mgdT2"), c.won);
        // The win is stored in the mini-game manager, which all cases share; without the reset the
        // win of the third case would show up in the fourth.
        m_games->SetWin(m_games->FindMiniGame("mgdT2"), false);
    }
}

TEST_F(CComponentPlayerMiniGameTest, TheEndOfAStepCarriesTheStepAndTheMiniGameWithinTheIntroAndExtro)
{
    steps = {{"Dialog", "S0"}, {"MultipleChoice", "S1"}};
    PlayToEnd();
    EXPECT_EQ(m_journal, (Names{"Dialog mgdTalk_None_Intro", "Dialog S0", "end S0", "MultipleChoice S1",
                                "end S1", "Dialog mgdTalk_None_Extro"}));
    // Two entries for four steps played: the intro and the extro raise no "OnEndStep", and both
    // entries carry the mini-game's name.
    EXPECT_EQ(m_vm.endNames, (Names{"mgdTalk", "mgdTalk"}));
    ASSERT_EQ(m_vm.endSteps.size(), 2u);
    EXPECT_NE(m_vm.endSteps[0], nullptr);
    // Both steps sit in the group at the same time, so their addresses must differ.
    EXPECT_NE(m_vm.endSteps[0], m_vm.endSteps[1]);
    EXPECT_TRUE(Won("mgdTalk"));
    EXPECT_EQ(g_results, (Names{"mgdTalk"})) << "a won mini-game first of its group shows its result";
    EXPECT_EQ(m_player->GetStepGroup()->GetCount(), 0) << "the steps are given back";
}

TEST_F(CComponentPlayerMiniGameTest, ALostMiniGameSkipsTheExtro)
{
    steps = {{"Dialog", "S0"}};
    // A single lost step without a result step behind it loses the mini-game, and with it go the
    // extro and the result screen.
    verdicts = {{"S0", {false}}};
    PlayToEnd();
    EXPECT_EQ(m_journal, (Names{"Dialog mgdTalk_None_Intro", "Dialog S0", "end S0"}));
    EXPECT_FALSE(Won("mgdTalk"));
    EXPECT_TRUE(g_results.empty());
}

TEST_F(CComponentPlayerMiniGameTest, CancelDuringTheRunGivesUpAndSkipsTheRestAndTheExtro)
{
    steps = {{"Dialog", "S0"}, {"Dialog", "S1"}};
    ASSERT_TRUE(m_player->Play("mgdTalk", "Kelm", "Boris", "Stage"));
    ASSERT_TRUE(FramesUntil([&] { return m_player->GetLoadedState() == m_player->GetRunState(); }));
    // Held only once the run state is reached: the intro is a "Dialog" too and uses the same
    // component, so holding it earlier would stop the player in the intro.
    Kind(0)->holdOpen = true;
    ASSERT_TRUE(FramesUntil(
        [&] { return m_player->GetRunner().GetPlayingState() == m_player->GetRunner().GetState(); }));
    // Called while S0 is still on screen. The step is released afterwards, so it ends through the
    // close request.
    m_player->FinishFromHere();
    Kind(0)->holdOpen = false;
    ASSERT_TRUE(FramesUntil([&] { return !Active() && !m_contexts->HasQueuedStartOrPending(); }));
    EXPECT_TRUE(m_player->IsGiveUp());
    // S0 still gets its "end", since it was playing when the run was given up; S1 and the extro
    // are not started. The mini-game isn't won although no verdict marked S0 as lost.
    EXPECT_EQ(m_journal, (Names{"Dialog mgdTalk_None_Intro", "Dialog S0", "end S0"}));
    EXPECT_FALSE(Won("mgdTalk"));
}

TEST_F(CComponentPlayerMiniGameTest, CancelDuringTheThemeQuestionStartsNoMiniGame)
{
    // Held before the start, so the question stays open and can't be answered before the cancel.
    Kind(2)->holdOpen = true;
    ASSERT_TRUE(m_player->PlayTheme("Boris", "Stage"));
    ASSERT_TRUE(FramesUntil([&] { return m_player->GetLoadedState() == m_player->GetQuestionState(); }));
    Frame(2);
    m_player->FinishFromHere();
    Kind(2)->holdOpen = false;
    ASSERT_TRUE(FramesUntil([&] { return !Active() && !m_contexts->HasQueuedStartOrPending(); }));
    // Three more frames give a wrongly chained mini-game the time to appear; the player must still
    // be off the stack after them.
    Frame(3);
    EXPECT_FALSE(Active());
    EXPECT_TRUE(m_player->IsGiveUp());
    EXPECT_EQ(m_journal, (Names{"MultipleChoice Boris_Theme_Question"}));
    EXPECT_STREQ(m_player->GetMiniGameName(), "");
}

TEST_F(CComponentPlayerMiniGameTest, ThePlayerModeDecidesTheEnd)
{
    struct Case {
        const char* label;
        const char* mode;
        bool stepWon;
        bool won;
        bool result;
    };
    // The first two cases lose the same step and differ in the mode alone: "NoGameplay" turns the
    // loss into a win. The third wins its step, so that the result screen shows the unknown mode
    // behaving like "Gameplay".
    const Case cases[] = {
        {"NoGameplay records a win whatever the steps gave, without the result screen", "NoGameplay", false,
         true, false},
        {"Gameplay records the steps' result", "Gameplay", false, false, false},
        {"an unknown mode plays as Gameplay and ends after Close", "Bogus", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_results.clear();
        // The first case records a win, which would hide the loss expected from the second.
        m_games->SetWin(m_games->FindMiniGame("mgdAlone"), false);
        steps = {{"Dialog", "S0"}};
        verdicts = {{"S0", {c.stepWon}}};
        playerMode = c.mode;
        PlayToEnd("mgdAlone");
        EXPECT_EQ(Won("mgdAlone"), c.won);
        EXPECT_EQ(!g_results.empty(), c.result);
    }
    EXPECT_TRUE(Logged("\"Bogus\" is no player mode"));
}

TEST_F(CComponentPlayerMiniGameTest, AnEmptyGroupEndsTheRunLost)
{
    // No steps are set, so "OnBoot" leaves the group empty. The intro still plays, then the runner
    // finds no step 0 and aborts, which counts as lost.
    PlayToEnd();
    EXPECT_EQ(m_journal, (Names{"Dialog mgdTalk_None_Intro"})) << "no extro after a lost run";
    EXPECT_TRUE(m_player->GetRunner().IsAborted());
    EXPECT_FALSE(Won("mgdTalk"));
    EXPECT_TRUE(Logged("the step group has no step 0"));
}

TEST_F(CComponentPlayerMiniGameTest, AlwaysWinJudgesEveryStepWonWithoutTheScript)
{
    // Thread loading is repeated here because SetBoot drops the earlier settings. The player is
    // made again after it, as the always-win switch is read at construction.
    SetBoot("GlobalUseThreadLoading 0\nAlwaysWinComponentPlayerMiniGame 1");
    MakePlayer();
    EXPECT_TRUE(m_player->GetRunner().IsAlwaysWin());
    steps = {{"Dialog", "S0"}, {"Profiler", "P"}};
    // Both verdicts are losses on purpose: a win at the end proves that they weren't asked for.
    verdicts = {{"S0", {false}}, {"P", {false}}};
    PlayToEnd();
    // No "end" entries, because they come from the "OnEndStep" handler, which isn't called in this
    // mode.
    EXPECT_EQ(m_journal,
              (Names{"Dialog mgdTalk_None_Intro", "Dialog S0", "Profiler P", "Dialog mgdTalk_None_Extro"}));
    EXPECT_TRUE(m_vm.endNames.empty()) << "no \"OnEndStep\"";
    EXPECT_TRUE(Won("mgdTalk"));
}

TEST_F(CComponentPlayerMiniGameTest, WithThreadLoadingTheEventsComeOnTheMainThreadInOrder)
{
    // The same player is used: this setting takes effect at the next load and needs no new player.
    SetBoot("GlobalUseThreadLoading 1");
    steps = {{"Dialog", "S0"}, {"Dialog", "S1"}};
    PlayToEnd();
    EXPECT_TRUE(m_player->UsedLoadThread());
    // "OnLoad" and "OnUnload" frame the steps although the work itself runs on the loading thread.
    // "OnNextContext" comes last, once the context below the player is on top again.
    EXPECT_EQ(m_vm.events,
              (Names{"OnBoot", "OnLoad", "OnEndStep", "OnEndStep", "OnUnload", "OnNextContext"}));
    for (const std::thread::id& thread : m_vm.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(CComponentPlayerMiniGameTest, TheNativesCheckWhatTheScriptHandsThem)
{
    steps = {{"Dialog", "S0"}};
    // The mini-game is played first so that the natives meet an emptied group, while the character
    // names remain set.
    PlayToEnd();
    m_vm.ClearRecord();
    ASSERT_TRUE(m_vm.CallOn("sceMg", "OnAsk", {"mgdTalk"}));
    ASSERT_TRUE(m_vm.CallOn("sceMg", "OnAsk", {"mg"}));
    // "mgdTalk" without its first three letters is "Talk"; "mg" is too short for that and gives an
    // empty text. Slot 2 doesn't exist and prints empty, slot 0 is "Kelm".
    EXPECT_EQ(m_vm.GetRecord(),
              (Names{"event OnAsk on sceMg", "trigger sceMg::OnAsk", "print Talk", "print ", "print Kelm",
                     "event OnAsk on sceMg", "trigger sceMg::OnAsk", "print ", "print ", "print Kelm"}));
    EXPECT_TRUE(Logged("no character slot 2"));
    EXPECT_TRUE(Logged("GetStep: no step 7 in the group of 0 steps"));
    // With no steps left, the last one has the index 0 - 1 = -1, which is refused and logged.
    EXPECT_TRUE(Logged("GetLastStep: no step -1"));
    EXPECT_TRUE(Logged("\"mg\" is shorter than \"mgd\""));

    ASSERT_TRUE(m_vm.CallOn("sceMg", "OnMode", {"NoGameplay"}));
    EXPECT_EQ(m_player->GetPlayerMode(), 1);
    // An unknown mode doesn't keep the previous one: after "NoGameplay" set 1, "Other" puts the
    // player back to 0, the gameplay mode.
    ASSERT_TRUE(m_vm.CallOn("sceMg", "OnMode", {"Other"}));
    EXPECT_EQ(m_player->GetPlayerMode(), 0);
}

} // namespace ccomponentplayerminigametest
