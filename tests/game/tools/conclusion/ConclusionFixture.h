// The conclusion tests' world: the book tests' engine, sounds and component
// manager with the "HQ" book HUD, question pages that slide on a written HUD
// and are answered by the test, the result screen's HUD, the info manager's
// Conclusion entries with their titles, the mini-game row "Conclusion", the
// conclusion manager's themes made of the pages' steps, the real context tree
// over a world context, the guide, scripted commands, a recording pop-up and
// a recording game machine whose conclusion manager prints what it judges.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/platform/CPopupServices.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuidePools.h"
#include "game/components/book/CComponentBookPage.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CComponentStepGroups.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/components/steps/CStepComponentNatives.h"
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"
#include "game/tools/conclusion/CConclusionResult.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace conclusiontest {

using qorvtest::TableText;

// The book's "OnLoad", the pages' "OnPageIntro", "OnNextContext" and the
// conclusion manager's "OnUpdateStepWin" (which prints the theme it judges).
inline const char* const kPack = R"(
extern class DebugConsole
  method Print
end
extern class StepComponent
  method operator=
end
machine sceListener
  trigger OnLoad @takeTwo @printFirst
  trigger OnPageIntro @takeOne @printOne
  trigger OnNextContext @takeTwo @printFirst
end
machine aeaGameConclusionManager
  trigger OnUpdateStepWin @takeStep @judge
end
global DebugConsole console autonew
global sceListener sceListener autonew
global aeaGameConclusionManager aeaGameConclusionManager autonew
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
takeStep:
  open
  local string group
  store group
  local StepComponent step
  store step
  bool true
  close
  return
printOne:
  open
  local string a
  store a
  this
  load console
  this
  load a
  call 1 Print
  close
  return
printFirst:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  this
  load a
  call 1 Print
  close
  return
judge:
  open
  local string group
  store group
  local StepComponent step
  store step
  this
  load console
  this
  load group
  call 1 Print
  close
  return
)";

// A question page: slides in and out on the test page HUD, waits in its main
// state until the test answers it, and takes an answer again after its end
// state.
class QuestionPage : public CComponentBookPage {
public:
    QuestionPage(const char* name, int32_t type) : m_type(type) { SetName(name); }
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kResult);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    int32_t GetType() const override { return m_type; }
    void Open() override { ++opens; }
    void Close() override { ++closes; }
    void Start() override
    {
        CComponentBookPage::Start();
        EnterSlideInState();
    }
    void UpdateMain() override
    {
        if (IsCloseRequested())
            EnterClosingState();
    }
    void OnSlideOutDone() override { Stop(); }
    void EnterEndState() override { ++endStates; }
    void ShowGuide() override { ++guidesShown; }
    void HideGuide() override { ++guidesHidden; }
    bool InMain() const { return IsInMainState(); }
    // The player validates an answer.
    void Answer() { SetFinished(true); }

    int opens = 0;
    int closes = 0;
    int endStates = 0;
    int guidesShown = 0;
    int guidesHidden = 0;

private:
    int32_t m_type;
};

class TestCommands : public KdUserCommandManagerQORV {
public:
    bool IsCommandPressed(int32_t command) override { return command == pressed; }
    int32_t pressed = -1;
};

// Records every pop-up; with cover set, a context stands over the book until
// the test closes it, as the real pop-up does.
class RecordingPopup : public CPopupServices {
public:
    void Play(int32_t mode, const char* messageId, const char* popupId) override
    {
        shown.push_back(std::to_string(mode) + " " + messageId + " " + popupId);
    }
    std::vector<std::string> shown;
};

// The event context of the judging: the game area's kind routes the events
// to the "aeaGame" globals.
class GameAreaEvents : public RecordingContext {
public:
    explicit GameAreaEvents(ContextJournal& journal) : RecordingContext(journal, "AreaGame") {}
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_AreaGame; }
};

struct Theme {
    std::string id;
    int questions;
    // The tab's picture, "UI/HBook/<picture>.ZAVZ".
    std::string picture = "";
};

class ConclusionFixture : public qorvtest::BookFixture {
protected:
    static constexpr int32_t kPageCount = 2;

    void SetUp() override
    {
        BookFixture::SetUp();
        const char* settings = "GlobalUseThreadLoading 0";
        m_boot.ReadSettingText(settings, static_cast<uint32_t>(std::strlen(settings)));
        m_guidePoolsMade = !CGuidePools::AreCreated();
        if (m_guidePoolsMade)
            CGuidePools::Create();
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
        for (int32_t index = 0; index < kPageCount; ++index)
            m_manager->SetComponent(index, new QuestionPage(index == 0 ? "PageA" : "PageB", index));
        WriteBook("HQ");
        m_manager->LoadInterfaces();
        ASSERT_TRUE(m_pageHud.Load(KdLoader::DefaultLoadOptions));
        for (int32_t index = 0; index < kPageCount; ++index)
            Page(index)->SetHud(&m_pageHud);
        m_root.Write("Common/Dictionary/Feature/MiniGame.txt",
                     TableText({{"Id", "MaxScore", "Time"}, {"Conclusion", "0", "0"}}));
        m_miniGames = KdCreateSingleton<CMiniGameManager>();
        m_miniGames->LoadTables();
        m_info = KdCreateSingleton<CInfoManager>();
        m_conclusion = KdCreateSingleton<CConclusionManager>();
        m_conclusion->SetStepGroupServices(&CComponentStepGroups::Get());
        CPopupServices::Install(&m_popup);
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        m_world = std::make_unique<RecordingContext>(m_journal, "World", CContextRole_WorldInteraction);
        m_contexts->PushTop(m_world->GetChildIndex(), true);
        m_book = new CComponentPlayerBookConclusion();
        m_book->SetMachine(&m_vm);
        m_book->SetUseLoadThread(false);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, &CStepComponentNatives::RegisterStep);
        std::string error;
        ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        m_vm.SetGlobalActive("sceListener", true);
    }
    void TearDown() override
    {
        delete m_book;
        m_conclusion->OnUnload();
        m_vm.Unload();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, nullptr);
        m_above.clear();
        m_world.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        CPopupServices::Install(nullptr);
        KdDestroySingleton<CConclusionManager>();
        KdDestroySingleton<CInfoManager>();
        KdDestroySingleton<CMiniGameManager>();
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        m_pageHud.Release();
        if (m_guidePoolsMade)
            CGuidePools::Destroy();
        BookFixture::TearDown();
    }

    // The Conclusion entries (all enabled) with a title each but the last
    // one's, and a theme of the conclusion manager for each with its
    // questions, pages A and B in turn; eliminatory questions are marked
    // by their index over all themes.
    void MakeThemes(const std::vector<Theme>& themes, const std::vector<int>& eliminatory = {})
    {
        std::string entries = TableText({{"Id", "Picture"}});
        std::string titles = TableText({{"Key", "Text"}});
        for (size_t i = 0; i < themes.size(); ++i) {
            entries += TableText({{themes[i].id, themes[i].picture}});
            if (i + 1 < themes.size() || themes.size() == 1)
                titles += TableText({{themes[i].id, "Title " + themes[i].id}});
        }
        m_root.Write("Common/Dictionary/Feature/Conclusion.txt", entries);
        m_root.Write("Common/Dictionary/UI/TConclusion.txt", titles);
        m_info->LoadTables();
        for (int32_t row = 0; row < m_info->GetRowCount(CInfoManager::kConclusion); ++row)
            m_info->SetEnabled(CInfoManager::kConclusion, row, true);
        m_conclusion->OnLoad(&m_vm, &m_gameArea);
        int index = 0;
        for (const Theme& theme : themes) {
            if (!m_conclusion->AddGroup(theme.id.c_str()))
                continue;
            CStepComponentGroup* group = m_conclusion->GetGroup(theme.id.c_str());
            for (int question = 0; question < theme.questions; ++question, ++index) {
                CStepComponent* step = Page(question % kPageCount)->CreateStep();
                ASSERT_NE(step, nullptr);
                step->GetParamIn()->SetLayout("C");
                for (int marked : eliminatory)
                    if (marked == index)
                        step->SetFlag(1);
                group->Push(step);
            }
        }
    }
    CStepComponent* Step(int32_t theme, int32_t question) const
    {
        CStepComponentGroup* group = m_conclusion->GetGroup(theme);
        return group ? group->GetStep(question) : nullptr;
    }
    QuestionPage* Page(int32_t index) { return static_cast<QuestionPage*>(m_manager->GetComponent(index)); }
    QuestionPage* CurrentPage() const { return static_cast<QuestionPage*>(m_book->GetCurrentComponent()); }

    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_contexts->ProcessCommands();
            m_contexts->Update();
            m_sound->Update();
            AdvanceAnimationClock();
        }
    }
    template <class Condition> bool FramesUntil(Condition condition, int limit = 100)
    {
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }
    bool BookIn(const KdState* state) const { return m_book->GetLoadedState() == state; }
    bool BookActive() const { return m_book->GetStackPosition() >= 0; }
    // The question is shown and its page answers.
    bool Asking() const
    {
        return BookIn(m_book->GetQuestionState()) && CurrentPage() && CurrentPage()->InMain();
    }
    void OpenBook()
    {
        ASSERT_TRUE(CComponentPlayerBookConclusion::Play());
        ASSERT_TRUE(FramesUntil([&] { return Asking(); }));
    }
    // The command pressed for one frame.
    void Press(int32_t command)
    {
        m_commands.pressed = command;
        Frame();
        m_commands.pressed = -1;
    }
    // The page shown after a move.
    bool AskingAt(int32_t tab, int32_t question)
    {
        return FramesUntil([&] { return Asking(); }) && m_book->GetCurrentTab() == tab &&
               m_book->GetCurrentIndex() == question;
    }
    bool Recorded(const std::string& line) const
    {
        for (const std::string& recorded : m_vm.GetRecord())
            if (recorded == line)
                return true;
        return false;
    }
    int CountRecorded(const std::string& line) const
    {
        int count = 0;
        for (const std::string& recorded : m_vm.GetRecord())
            count += recorded == line;
        return count;
    }
    RecordingContext& PushAbove(const char* name)
    {
        m_above.push_back(std::make_unique<RecordingContext>(m_journal, name));
        m_contexts->PushTop(m_above.back()->GetChildIndex(), true);
        return *m_above.back();
    }
    bool ConclusionWon() const { return m_miniGames->GetWin(m_miniGames->FindRow("Conclusion")); }

    KdBootManager m_boot;
    TestCommands m_commands;
    RecordingPopup m_popup;
    qorvtest::TestPageHud m_pageHud;
    CMiniGameManager* m_miniGames = nullptr;
    CInfoManager* m_info = nullptr;
    CConclusionManager* m_conclusion = nullptr;
    CQORVContextManager* m_contexts = nullptr;
    ContextJournal m_journal;
    GameAreaEvents m_gameArea{m_journal};
    std::unique_ptr<RecordingContext> m_world;
    std::vector<std::unique_ptr<RecordingContext>> m_above;
    CComponentPlayerBookConclusion* m_book = nullptr;
    qorvtest::RecordingGameMachine m_vm;
    bool m_guidePoolsMade = false;
};

} // namespace conclusiontest
