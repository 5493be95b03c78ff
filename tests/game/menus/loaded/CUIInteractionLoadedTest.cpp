// The loaded UI screen: the transition flags a Play takes from the screen
// fade and "SetStackTransitionByName", "GetMode" answering the last Play's
// mode, and a script without an "OnNextContext" trigger starting the screen
// at once while another context stands above the area (a script with one
// chains it after that context).
#include "game/menus/loaded/CUIInteractionLoaded.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/CFade.h"
#include "tests/game/menus/interaction/MenuTestSupport.h"

namespace {

// A context with just a name and a role, so that a test can put an area, or something standing
// above it, on the stack without building the real ones.
class TestContext : public CContext {
public:
    TestContext(const char* name, CContextRole role) : m_role(role) { SetName(name); }
    CContextRole GetContextRole() const override { return m_role; }

private:
    CContextRole m_role;
};

// Two game objects: "aeaStart" plays the screen on "OnStart" and has no
// "OnNextContext" trigger; "aeaChain" plays it too but chains on
// "OnNextContext".
const char* const kPack = "extern class DebugConsole\n  method Print\nend\n"
                          "extern class UIInteractionLoaded\n  method Play\n  method GetMode\nend\n"
                          "machine aeaStart\n  trigger OnStart @take @play\nend\n"
                          "machine aeaChain\n  trigger OnStart @take @play\n"
                          "  trigger OnNextContext @takeTwo @none\nend\n"
                          "global DebugConsole console autonew\n"
                          "global UIInteractionLoaded screen autonew\n"
                          "global aeaStart aeaStart autonew\nglobal aeaChain aeaChain autonew\n"
                          "code\n"
                          "take:\n  open\n  bool true\n  close\n  return\n"
                          "takeTwo:\n  open\n  local string a\n  store a\n  local string b\n  store b\n"
                          "  bool true\n  close\n  return\n"
                          "none:\n  open\n  local string a\n  store a\n  local string b\n  store b\n"
                          "  close\n  return\n"
                          "play:\n  open\n  this\n  load screen\n  str ModeA\n  str ILoaded\n"
                          "  call 2 Play\n  close\n  return\n";

// The stack starts as the area with another context above it, the situation in which starting at
// once and chaining differ. The two contexts are members, so they are destroyed before the base
// class's destructor takes the context manager down.
class CUIInteractionLoadedTest : public menutest::MenuFixture {
protected:
    CUIInteractionLoadedTest()
    {
        // The registrars are installed before the pack is loaded, because the pack declares
        // UIInteractionLoaded as an extern class and makes a global of it.
        MenuInteractionNatives::InstallRegistrars();
        screen = std::make_unique<CUIInteractionLoaded>();
        std::string error;
        // A constructor cannot use the ASSERT macros, which return from the function, so a pack
        // that fails to load is reported here and the test's body still runs.
        EXPECT_TRUE(machine.LoadSource(kPack, error)) << error;
        area = std::make_unique<TestContext>("AreaGame", CContextRole_AreaGame);
        above = std::make_unique<TestContext>("Above", CContextRole_Other);
        manager->PushTop(area->GetChildIndex(), true);
        // Pushed last, this context is on top; the area lies beneath it.
        manager->PushTop(above->GetChildIndex(), true);
    }
    ~CUIInteractionLoadedTest() override
    {
        // The screen goes before the fade it consults. The fade is destroyed here rather than in a
        // test, so it is cleaned up even when an assertion ends the test early.
        screen.reset();
        KdDestroySingleton<CFade>();
    }
    bool Active() const { return screen->GetStackPosition() >= 0; }

    std::unique_ptr<CUIInteractionLoaded> screen;
    std::unique_ptr<TestContext> area;
    std::unique_ptr<TestContext> above;
};

TEST_F(CUIInteractionLoadedTest, PlayWhileFadedOutTurnsBothTransitionsOffAndEnterTurnsOneOn)
{
    // No variable owns the fade: it is reached as a singleton, and the fixture's destructor
    // destroys it.
    auto* fade = new CFade();
    const float black[3] = {0.0f, 0.0f, 0.0f};
    // With a duration of zero the fade is complete as soon as it starts, so no frames have to be
    // run.
    fade->PrepareFadeOut(0.0f, black);
    fade->Start();
    ASSERT_TRUE(fade->IsFadedOut());
    ASSERT_TRUE(screen->Play("ILoaded", "", true));
    EXPECT_FALSE(screen->GetTransitionFlag(0));
    EXPECT_FALSE(screen->GetTransitionFlag(1));
    // Flag 0 is the transition named "Enter" and flag 1 the one named "Exit". Each name must
    // change its own flag and leave the other as it was.
    screen->SetStackTransitionByName("Enter", true);
    EXPECT_TRUE(screen->GetTransitionFlag(0));
    EXPECT_FALSE(screen->GetTransitionFlag(1));
    // False is passed while flag 0 is on, so an unknown name wrongly taken for "Enter" would show.
    screen->SetStackTransitionByName("Sideways", false);
    EXPECT_TRUE(screen->GetTransitionFlag(0)) << "another name changes nothing";
    screen->SetStackTransitionByName("Exit", true);
    EXPECT_TRUE(screen->GetTransitionFlag(1));

    fade->PrepareFadeIn(true, 0.0f, black);
    fade->Start();
    ASSERT_FALSE(fade->IsFadedOut());
    // Both flags are on at this point from the calls by name. Clearing them means that finding
    // them on afterwards can come from nothing but the second Play.
    screen->SetTransitionFlag(0, false);
    screen->SetTransitionFlag(1, false);
    // Its start is already queued; the flags are taken all the same.
    screen->Play("ILoaded", "", true);
    EXPECT_TRUE(screen->GetTransitionFlag(0) && screen->GetTransitionFlag(1)) << "not faded out: both on";
}

TEST_F(CUIInteractionLoadedTest, GetModeAnswersTheLastPlaysMode)
{
    ASSERT_TRUE(screen->Play("ILoaded", "First", true));
    // The first start is carried out and the screen taken off the stack again, so that the second
    // Play is a new start and not a repeat of one still queued or running.
    manager->ProcessCommands();
    manager->PopTop();
    ASSERT_TRUE(screen->Play("ILoaded", "Second mode", true));
    // The native receives the object as a bare void pointer, which keeps no type. The cast to
    // CUIInteraction comes first because a base's address may differ from that of the whole
    // object. The 1 is the number of cells left on the stack.
    EXPECT_EQ(menutest::CallNative(machine, "UIInteractionLoaded", "UIInteractionLoaded::GetMode",
                                   static_cast<CUIInteraction*>(screen.get())),
              1);
    EXPECT_EQ(menutest::TextResult(machine), "Second mode");
}

TEST_F(CUIInteractionLoadedTest, AScriptWithoutOnNextContextStartsTheScreenAtOnce)
{
    ASSERT_TRUE(machine.CallOn("aeaStart", "OnStart"));
    // The script pushes "ModeA" and then "ILoaded". Arguments are pushed last to first, so
    // "ILoaded" is the screen's name and "ModeA" the mode, which is already readable before the
    // queued start is processed.
    EXPECT_STREQ(screen->GetMode(), "ModeA");
    manager->ProcessCommands();
    EXPECT_TRUE(Active()) << "started although a context stands above the area";
    EXPECT_EQ(manager->GetTop(), screen.get());
    EXPECT_STREQ(screen->GetCurrentMenuName(), "ILoaded");
}

TEST_F(CUIInteractionLoadedTest, AScriptWithOnNextContextChainsTheScreenAfterTheContextAboveTheArea)
{
    ASSERT_TRUE(machine.CallOn("aeaChain", "OnStart"));
    manager->ProcessCommands();
    EXPECT_FALSE(Active());
    // The start has not been dropped: it waits in the queue while the context above the area is
    // still there.
    EXPECT_TRUE(manager->HasPending());
    // The context above is asked to finish and its stop is posted. Two rounds of commands follow,
    // which leaves room for the stop and then for the start that was waiting on it.
    above->SetFinishedWanted(true);
    manager->PostStop(above->GetChildIndex());
    manager->ProcessCommands();
    manager->ProcessCommands();
    EXPECT_TRUE(Active()) << "it follows the context above the area";
}

} // namespace

namespace {

// "mnuILoaded" hears the screen's "OnLoad" and "OnUnload".
const char* const kEventsPack = "machine mnuILoaded\n  trigger OnLoad @take @none\n"
                                "  trigger OnUnload @take @none\nend\n"
                                "global mnuILoaded mnuILoaded autonew\n"
                                "code\n"
                                "take:\n  open\n  local string a\n  store a\n  local string b\n  store b\n"
                                "  bool true\n  close\n  return\n"
                                "none:\n  open\n  local string a\n  store a\n  local string b\n  store b\n"
                                "  close\n  return\n";

// This fixture has an area and nothing above it, and lets the screen load on its own thread. The
// machine's record, with the thread noted for each entry, then tells where the triggers ran.
class CUIInteractionLoadedEventsTest : public menutest::MenuFixture {
protected:
    CUIInteractionLoadedEventsTest()
    {
        screen = std::make_unique<CUIInteractionLoaded>();
        std::string error;
        EXPECT_TRUE(machine.LoadSource(kEventsPack, error)) << error;
        area = std::make_unique<TestContext>("AreaGame", CContextRole_AreaGame);
        manager->PushTop(area->GetChildIndex(), true);
    }
    // Frames, the loading thread joined before each, until the condition
    // holds (at most 200 frames).
    template <class Condition> bool FramesUntil(Condition condition)
    {
        // Joining the loading thread before each frame keeps the outcome from depending on how
        // fast that thread runs. The limit turns a condition that never comes true into a failure
        // instead of a hang.
        for (int frame = 0; frame < 200 && !condition(); ++frame) {
            screen->WaitForLoadingThread();
            Frame();
        }
        // The condition is asked once more, so one that became true in the very last frame still
        // counts.
        return condition();
    }
    // The threads the triggers of that event ran on.
    std::vector<std::thread::id> ThreadsOf(const std::string& event)
    {
        std::vector<std::thread::id> threads;
        const std::vector<std::string>& record = machine.GetRecord();
        for (size_t i = 0; i < record.size(); ++i) {
            // The record and the list of threads run in parallel: entry i of one belongs to entry
            // i of the other. For "OnLoad" the text sought is "trigger mnuILoaded::OnLoad".
            if (record[i] == "trigger mnuILoaded::" + event)
                threads.push_back(machine.GetRecordThreads()[i]);
        }
        return threads;
    }

    std::unique_ptr<CUIInteractionLoaded> screen;
    std::unique_ptr<TestContext> area;
};

TEST_F(CUIInteractionLoadedEventsTest, OnLoadAndOnUnloadAreRaisedOnTheMainThreadWhileTheLoadingThreadLoads)
{
    ASSERT_TRUE(screen->Play("ILoaded", "", true));
    // The transitions are turned off after Play and not before, because Play sets both flags
    // itself and would overwrite an earlier choice.
    screen->SetStackTransitionByName("Enter", false);
    screen->SetStackTransitionByName("Exit", false);
    // The script object is made active by hand so that it can hear the screen's events.
    machine.SetGlobalActive("mnuILoaded", true);
    ASSERT_TRUE(FramesUntil([&] { return screen->IsInPlay(); }));
    EXPECT_TRUE(screen->UsedLoadThread()) << "the scene loads on the loading thread";
    // Comparing with a list of one checks two things together: the trigger ran exactly once, and
    // it ran on the thread that runs this test.
    EXPECT_EQ(ThreadsOf("OnLoad"), std::vector<std::thread::id>{std::this_thread::get_id()});

    screen->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return screen->GetStackPosition() < 0; }));
    EXPECT_EQ(ThreadsOf("OnUnload"), std::vector<std::thread::id>{std::this_thread::get_id()});
}

} // namespace
