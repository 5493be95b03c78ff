// The HQ tool tests' world: the book tests' engine, sounds, dialogue and
// component manager, recording components in the four tools' slots, the
// real context tree with a world context below, the guide, scripted
// commands, a recording game machine with a global per tool, and the tool
// player itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuidePools.h"
#include "game/components/core/CComponent.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/players/CComponentPlayerSimple.h"
#include "game/components/steps/CStepComponent.h"
#include "game/tools/hq/CHQTool.h"
#include "game/tools/hq/CHQToolKinds.h"
#include "game/tools/hq/CHQToolPlayer.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace hqtest {

// Every tool's global takes the player's four events and the machines'
// events and prints what it got; "OnCompareObject" is taken only for a
// pair whose first id is "B".
inline const char* const kPack = R"(
extern class DebugConsole
  method Print
end
machine HQTool
  trigger OnLoad @takeTwo @printTwo
  trigger OnIntro @takeTwo @printTwo
  trigger OnUnload @takeTwo @printTwo
  trigger OnNextContext @takeTwo @printTwo
  trigger OnAnalyzeObject @takeOne @printOne
  trigger OnCompareObject @takeBA @printTwo
  trigger OnPageIntro @takeOne @printOne
end
global DebugConsole console autonew
global HQTool hqAnalyzer autonew
global HQTool hqComparator autonew
global HQTool hqArchiveFile autonew
global HQTool hqMap autonew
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
takeBA:
  open
  local string a
  store a
  local string b
  store b
  this
  load a
  str B
  call 1 operator==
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
printTwo:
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
  this
  load console
  this
  load b
  call 1 Print
  close
  return
)";

// A tool's component: ready at once after Start, main state until asked to
// close; cancel is refused while busy (its selection animations).
class RecordingComponent : public CComponent {
public:
    // The type handed in is the slot index from MakeToolComponent, and GetType returns it
    // unchanged.
    RecordingComponent(const char* name, int32_t type) : m_type(type)
    {
        SetName(name);
        // MainUpdate is the one handler of this state, so the component does nothing there but
        // poll for a close request.
        m_main.Init(this, nullptr, &RecordingComponent::MainUpdate, nullptr);
    }
    CStepComponent* CreateStep() override
    {
        // Unlike opens and closes, which only grow, steps goes down again in DestroyStep, so it is
        // the number of steps alive and a leaked step leaves it above zero.
        ++steps;
        // All four tools get the same kinds; Choose relies on the multi-result output to hold up
        // to two ids.
        return MakeStepOf(CComponentParamInKind::kCarousel, CComponentParamOutKind::kMultiResult);
    }
    void DestroyStep(CStepComponent* step) override
    {
        --steps;
        FreeStepOf(step);
    }
    void Open() override { ++opens; }
    void Close() override { ++closes; }
    void Start() override
    {
        // The base start comes first; entering the ready state straight after it spares the tests
        // any wait for loading.
        CComponent::Start();
        EnterReadyState();
    }
    void Stop() override
    {
        CComponent::Stop();
        LeaveState();
    }
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    int32_t GetType() const override { return m_type; }
    void Update() override { UpdateState(); }
    // The step from ready to main happens here and not in Start, so whoever drives the component
    // decides when it begins to work.
    void Advance() override { KdStateGraph::SetState(&m_main); }
    bool CanCancel() const override { return !busy; }
    void ShowGuide() override { ++guidesShown; }
    void HideGuide() override { ++guidesHidden; }
    // The player validates: the chosen ids go into the step's results.
    void Choose(const char* first, const char* second = nullptr)
    {
        // Without a step there is no place for a result; the assertion then leaves this method
        // before anything is written or the component is marked finished.
        CComponentParamOut* out = GetStep() ? GetStep()->GetParamOut() : nullptr;
        ASSERT_NE(out, nullptr);
        out->SetStrResult(0, first);
        if (second)
            out->SetStrResult(1, second);
        // Finished is set last, so whoever reacts to it finds the ids already in place. With a
        // single id, result 1 is left as it was.
        SetFinished(true);
    }

    bool busy = false;
    int steps = 0;
    int opens = 0;
    int closes = 0;
    int guidesShown = 0;
    int guidesHidden = 0;

private:
    void MainUpdate()
    {
        // A close request is answered from the main state's update, so one made earlier waits
        // until Advance has brought the component here.
        if (IsCloseRequested())
            Stop();
    }

    KdState m_main;
    int32_t m_type;
};

class TestCommands : public KdUserCommandManagerQORV {
public:
    bool IsCommandPressed(int32_t command) override { return command == pressed; }
    // At most one command counts as pressed, and it stays pressed until the test changes this
    // value; -1 stands for none.
    int32_t pressed = -1;
};

class HQToolFixture : public qorvtest::BookFixture {
protected:
    // The order matters: sound banks, layout functions and slot components are in place before the
    // player is made, and the context manager exists before a context is pushed.
    void SetUp() override
    {
        BookFixture::SetUp();
        const char* settings = "GlobalUseThreadLoading 0";
        m_boot.ReadSettingText(settings, static_cast<uint32_t>(std::strlen(settings)));
        for (const char* bank : {"Menu/Back", "Menu/Validate", "HQTool/MachineATProgress"})
            m_root.Write(std::string("Common/Sound/SFX/") + bank + ".fsb",
                         soundtest::BankBytes({soundtest::Tone("Tone", 60000)}));
        // The pools may exist already; remembering who made them lets TearDown destroy only what
        // this fixture created.
        m_guidePoolsMade = !CGuidePools::AreCreated();
        if (m_guidePoolsMade)
            CGuidePools::Create();
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
        const std::pair<int32_t, const char*> slots[] = {{CHQToolAnalyzer::kComponentIndex, "Analyzer"},
                                                         {CHQToolComparator::kComponentIndex, "Comparator"},
                                                         {CHQToolArchiveFile::kComponentIndex, "ArchiveFile"},
                                                         {CHQToolMap::kComponentIndex, "HQMap"}};
        // MakeToolComponent is virtual and called from SetUp, not from a constructor, so a derived
        // fixture's override is the one that runs.
        for (const auto& [index, name] : slots)
            m_manager->SetComponent(index, MakeToolComponent(index, name));
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        m_world = std::make_unique<RecordingContext>(m_journal, "World", CContextRole_WorldInteraction);
        // The world context goes on the stack first, so the tool player later opens above it, as
        // does whatever PushAbove adds.
        m_contexts->PushTop(m_world->GetChildIndex(), true);
        m_player = new CHQToolPlayer();
        // The player is given the address of a member, which stays valid until after TearDown has
        // deleted the player.
        m_player->SetMachine(&m_vm);
        std::string error;
        ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
    }
    // Undoes SetUp roughly backwards: scripts, player, upper contexts, world, then the manager and
    // its command pool. The contexts have to go while the manager they were pushed on still
    // exists.
    void TearDown() override
    {
        m_vm.Unload();
        delete m_player;
        m_above.clear();
        m_world.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        if (m_guidePoolsMade)
            CGuidePools::Destroy();
        KdDestroySingleton<CInfoManager>();
        BookFixture::TearDown();
    }

    // The component of a tool's slot, made before the player takes it.
    virtual CComponent* MakeToolComponent(int32_t index, const char* name)
    {
        return new RecordingComponent(name, index);
    }
    RecordingComponent* Component(int32_t index)
    {
        // The cast is unchecked: a fixture whose MakeToolComponent returns another type must not
        // use this helper for that slot.
        return static_cast<RecordingComponent*>(m_manager->GetComponent(index));
    }
    void Frame(int count = 1)
    {
        // Commands are processed before the contexts update, so a push or pop queued earlier takes
        // effect in this frame. The clock moves last, so everything within one frame sees the same
        // time.
        for (int i = 0; i < count; ++i) {
            m_contexts->ProcessCommands();
            m_contexts->Update();
            m_sound->Update();
            AdvanceAnimationClock();
        }
    }
    template <class Condition> bool FramesUntil(Condition condition, int limit = 100)
    {
        // The condition is tested before each frame, so one that already holds costs no frame. It
        // is evaluated again for the return value and should therefore have no side effects.
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }
    bool PlayerIn(const KdState* state) const { return m_player->GetLoadedState() == state; }
    // A negative stack position means that the player is not on the context stack.
    bool PlayerActive() const { return m_player->GetStackPosition() >= 0; }
    // Plays the tool and runs until the player is in Run.
    void OpenTool(const char* name)
    {
        // A failed assertion here ends only this helper; the calling test runs on unless it checks
        // for a fatal failure itself.
        ASSERT_TRUE(CHQToolPlayer::PlayNamed(name));
        ASSERT_TRUE(FramesUntil([&] { return PlayerIn(m_player->GetRunState()); }));
    }
    // A recording context of that role pushed over everything.
    RecordingContext& PushAbove(const char* name, CContextRole role)
    {
        // The vector holds pointers, so the returned reference stays valid when later pushes make
        // the vector grow.
        m_above.push_back(std::make_unique<RecordingContext>(m_journal, name, role));
        m_contexts->PushTop(m_above.back()->GetChildIndex(), true);
        return *m_above.back();
    }
    bool Recorded(const std::string& line) const
    {
        // Lines are compared whole: "B" does not match a recorded line that merely contains it.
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
    bool SoundPlaying(const char* name) const
    {
        return m_sound->GetSFXPlayer()->IsSoundPlaying(name, kSoundGroup);
    }
    // The result is dereferenced unchecked, so the name must be a global declared in kPack, such
    // as "hqMap".
    bool GlobalActive(const char* name) { return m_vm.Global(name)->IsActive(&m_vm); }

    KdBootManager m_boot;
    TestCommands m_commands;
    CQORVContextManager* m_contexts = nullptr;
    // Declared before the contexts that are built with it, so it is destroyed after them.
    ContextJournal m_journal;
    std::unique_ptr<RecordingContext> m_world;
    std::vector<std::unique_ptr<RecordingContext>> m_above;
    // Owned by the fixture through a plain pointer: made in SetUp, deleted in TearDown while the
    // context manager is still there.
    CHQToolPlayer* m_player = nullptr;
    qorvtest::RecordingGameMachine m_vm;
    bool m_guidePoolsMade = false;
};

} // namespace hqtest
