// The menu area's scene slots and its end towards the game, the pause area
// that freezes everything below it while it stands, and their script classes.
#include "app/application/CQORVApplicationNatives.h"
#include "app/areas/CAreaMenu.h"
#include "app/areas/CAreaPause.h"
#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "framework/script/KdLSString.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/framework/media/ScriptedInput.h"
#include "tests/framework/script/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A loaded context, as the callers of the pause are, that counts its updates.
class LoadedContext : public CContextLoaded {
public:
    explicit LoadedContext(const char* name) { SetName(name); }
    // Replaces the base update without calling it, so a frame that reaches this context leaves
    // nothing behind but the count.
    void Update() override { ++updates; }
    int updates = 0;
};

// Plays the pause key: the fixture hands PauseDown to the pause area, so a test presses the key by
// setting this flag. It outlives a single test, which is why the fixture's destructor clears it.
bool s_pauseDown = false;
bool PauseDown()
{
    return s_pauseDown;
}

class CAreasTest : public ContextTreeTest {
protected:
    // The base fixture is constructed first, so the context tree already stands when the two areas
    // are created.
    CAreasTest()
    {
        CreateAreaMenu();
        CreateAreaPause();
        CAreaPause::SetPauseInput(&PauseDown);
    }
    // Detaches the input first and then destroys the areas in the reverse order of their creation,
    // while the base fixture's tree still exists.
    ~CAreasTest() override
    {
        CAreaPause::SetPauseInput(nullptr);
        s_pauseDown = false;
        DestroyAreaPause();
        DestroyAreaMenu();
    }
    // Updates the tree once: its commands, then its contexts.
    void Frame()
    {
        // Commands run before the updates, so a stop that a context posts during its update is
        // carried out at the start of the next frame.
        manager->ProcessCommands();
        manager->Update();
    }
};

} // namespace

TEST_F(CAreasTest, ThePauseFreezesEverythingBelowItUntilItFinishes)
{
    LoadedContext game("Game");
    manager->PushTop(game.GetChildIndex(), false);
    CAreaPause* pause = CAreaPause::GetInstance();
    // Entries 0, 2 and 6 are set, so the later check of entry 2 cannot pass on options that were
    // left all false.
    const bool options[CAreaPause::kOptionCount] = {true, false, true, false, false, false, true};

    // Without the pause command nothing is launched.
    EXPECT_FALSE(pause->Launch(&game, options));
    // The flag stays down for the rest of the test, so the second launch below is refused because
    // the pause already stands on top and not for want of the command.
    s_pauseDown = true;
    ASSERT_TRUE(pause->Launch(&game, options));
    Frame();
    ASSERT_TRUE(pause->IsOnTop());
    EXPECT_TRUE(pause->IsInPausePlay());
    EXPECT_EQ(pause->GetOptions()[2], true);
    EXPECT_EQ(pause->GetCaller(), &game);
    EXPECT_STREQ(manager->GetCurrentArea(nullptr), "Pause");
    // Forgets updates from before the pause stood, so that the count covers the frozen frames
    // alone.
    game.updates = 0;
    Frame();
    EXPECT_EQ(game.updates, 0);
    // Already on top: a second launch is refused.
    EXPECT_FALSE(pause->Launch(&game, options));

    // This is only a request, and leaving takes two frames. The pause posts its stop during the
    // first update, after that frame's commands have run. The second frame processes the stop and
    // then updates the game, so its count goes from 0 to 1.
    pause->SetFinishedWanted(true);
    Frame(); // the pause posts its stop
    EXPECT_EQ(game.updates, 0);
    Frame(); // the stop is processed and the game runs again
    EXPECT_LT(pause->GetStackPosition(), 0);
    EXPECT_FALSE(pause->IsInPausePlay());
    EXPECT_EQ(manager->GetModalTop(), -1);
    EXPECT_EQ(game.updates, 1);
    // The game is a local object and has to be off the stack before it goes out of scope.
    manager->Pop(0, false, true);
}

TEST_F(CAreasTest, ReplayAsksTheCallerAndEverythingAboveToExitAndFinish)
{
    // The stack is built as game, player, above, with the pause on top. The player is the caller,
    // so the requests must reach the player and what stands over it but not the game below.
    RecordingContext& game = Make("Game", CContextRole_AreaGame);
    LoadedContext player("Player");
    RecordingContext& above = Make("Above");
    Stand({&game});
    manager->PushTop(player.GetChildIndex(), true);
    Stand({&above});
    s_pauseDown = true;
    CAreaPause* pause = CAreaPause::GetInstance();
    ASSERT_TRUE(pause->Launch(&player, nullptr));
    Frame();
    // The replay hook hears of the caller (the game's common parts mark its
    // mini-game there).
    static CContext* s_replayed = nullptr;
    // The lambda captures nothing and reports through the static. The static stays null unless the
    // hook is called with a true flag, so one comparison checks both arguments.
    CAreaPause::SetReplayHook([](CContext* caller, bool flag) {
        s_replayed = flag ? caller : nullptr;
        return true;
    });
    pause->Replay();
    CAreaPause::SetReplayHook(nullptr);
    EXPECT_EQ(s_replayed, &player);
    EXPECT_FALSE(game.IsExitWanted());
    EXPECT_FALSE(game.IsFinishedWanted());
    // The casts give both pointers the same type, which the braced list needs.
    for (CContext* context : {static_cast<CContext*>(&player), static_cast<CContext*>(&above)}) {
        EXPECT_TRUE(context->IsExitWanted()) << context->GetName();
        EXPECT_TRUE(context->IsFinishedWanted()) << context->GetName();
    }
    // Empties the whole stack, because the player is a local object that ends with this test.
    while (manager->HasActiveChildren())
        manager->Pop(0, false, true);
}

TEST_F(CAreasTest, MenuScenesTakeTheFirstFreeOfThirtyTwoSlots)
{
    CAreaMenu* menu = CAreaMenu::GetInstance();
    for (int32_t i = 0; i < CAreaMenu::kSceneCount; ++i)
        ASSERT_EQ(menu->LoadMenuScene(("IScene" + std::to_string(i)).c_str(), nullptr), i);
    // A 33rd scene finds no slot and changes nothing.
    EXPECT_EQ(menu->LoadMenuScene("IOneTooMany", nullptr), -1);
    EXPECT_EQ(menu->FindMenuScene("IOneTooMany"), -1);
    // Unloading frees slot 5, and a second unload of the same name finds nothing. The next load
    // must fill that gap, which brings the count back from 31 to 32.
    EXPECT_TRUE(menu->UnloadMenuScene("IScene5"));
    EXPECT_FALSE(menu->UnloadMenuScene("IScene5"));
    EXPECT_EQ(menu->LoadMenuScene("INew", nullptr), 5);
    // Names are compared exactly.
    EXPECT_EQ(menu->FindMenuScene("inew"), -1);
    EXPECT_EQ(menu->GetMenuSceneCount(), CAreaMenu::kSceneCount);
    EXPECT_TRUE(log.lines.size() >= 2u);
}

TEST_F(CAreasTest, GoingToTheGameFinishesTheMenuAndWhatStandsAboveIt)
{
    RecordingContext& below = Make("Below");
    CAreaMenu* menu = CAreaMenu::GetInstance();
    RecordingContext& above = Make("Above");
    // The stack order comes from these pushes and not from the order of creation: the menu stands
    // between the other two.
    manager->PushTop(below.GetChildIndex(), false);
    manager->PushTop(menu->GetChildIndex(), false);
    manager->PushTop(above.GetChildIndex(), false);
    // Both flags are put into a known state first: the one above is set so that its clearing
    // shows, and the request below is cleared so that a later one could come only from Finish.
    above.SetTransitionFlag(1, true);
    below.SetFinishedWanted(false);
    menu->Finish(true);
    EXPECT_TRUE(menu->IsGoToGame());
    EXPECT_TRUE(menu->IsFinishedWanted());
    EXPECT_TRUE(above.IsFinishedWanted());
    EXPECT_FALSE(above.GetTransitionFlag(1));
    EXPECT_FALSE(below.IsFinishedWanted());
    // The argument decides the go-to-game mark, so a later call with false takes it back.
    menu->Finish(false);
    EXPECT_FALSE(menu->IsGoToGame());
    manager->Pop(0, false, true);
    manager->Pop(0, false, true);
    manager->Pop(0, false, true);
}

TEST_F(CAreasTest, TheAreaNativesReachTheMenuAndThePause)
{
    KdLSVirtualMachineQORV vm(16, 16, false);
    // The program has no instructions. The test calls the natives directly and needs the machine
    // for its stack and strings.
    ASSERT_TRUE(qorvtest::LoadPackSource(vm, "global string unused\ncode\n"));
    KdLSValueStack& stack = vm.GetValueStack();
    using qorvtest::NativeArg;
    int32_t menuCount = 0;
    const KdLSNativeBinding* menuNatives = CQORVApplicationNatives::GetAreaMenuBindings(menuCount);
    CAreaMenu* menu = CAreaMenu::GetInstance();
    // Standing without its activation, which would start its load.
    manager->PushTop(menu->GetChildIndex(), false);

    ASSERT_EQ(qorvtest::CallNative(vm, menuNatives, menuCount, "AreaMenu::constructor"), 1);
    // The script object is the existing menu area itself, not a new one.
    EXPECT_EQ(stack.PeekAddress(-1), static_cast<void*>(menu));
    qorvtest::CallNative(vm, menuNatives, menuCount, "AreaMenu::SetWantedLaunchMode",
                         {NativeArg::T("IOptions")});
    ASSERT_EQ(qorvtest::CallNative(vm, menuNatives, menuCount, "AreaMenu::GetWantedLaunchMode"), 1);
    // A string result is a value on the stack that the machine resolves to its text, so the lookup
    // is checked for null before it is used.
    ASSERT_NE(vm.GetString(stack.PeekCell(-1).GetValue()), nullptr);
    EXPECT_STREQ(vm.GetString(stack.PeekCell(-1).GetValue())->GetText(), "IOptions");
    qorvtest::CallNative(vm, menuNatives, menuCount, "AreaMenu::LoadMenu", {NativeArg::T("IMain")});
    EXPECT_EQ(menu->FindMenuScene("IMain"), 0);
    qorvtest::CallNative(vm, menuNatives, menuCount, "AreaMenu::UnloadMenu", {NativeArg::T("IMain")});
    EXPECT_EQ(menu->FindMenuScene("IMain"), -1);
    EXPECT_EQ(qorvtest::CallNative(vm, menuNatives, menuCount, "AreaMenu::GoToGame"), 0);
    EXPECT_TRUE(menu->IsGoToGame());
    EXPECT_TRUE(menu->IsFinishedWanted());
    manager->Pop(0, false, true);

    int32_t pauseCount = 0;
    const KdLSNativeBinding* pauseNatives = CQORVApplicationNatives::GetAreaPauseBindings(pauseCount);
    CAreaPause* pause = CAreaPause::GetInstance();
    qorvtest::CallNative(vm, pauseNatives, pauseCount, "AreaPause::SetFinishedWanted", {NativeArg::B(true)});
    EXPECT_TRUE(pause->IsFinishedWanted());
    qorvtest::CallNative(vm, pauseNatives, pauseCount, "AreaPause::SetFinishedWanted", {NativeArg::B(false)});
    EXPECT_FALSE(pause->IsFinishedWanted());
    // Without a caller the pause's choices change nothing.
    EXPECT_EQ(qorvtest::CallNative(vm, pauseNatives, pauseCount, "AreaPause::CancelGame"), 0);
    EXPECT_EQ(qorvtest::CallNative(vm, pauseNatives, pauseCount, "AreaPause::Replay"), 0);
}

// The boot's pause area listens to the user commands' "Pause" (Escape on the
// keyboard): the area launches on the frame the key goes down only.
TEST(CAreaPauseInput, TheBootsPauseAreaLaunchesOnThePauseCommand)
{
    BootArguments boot({});
    // The script presses the key and has no release, so the key stays held in the later frames.
    qorvtest::ScriptedInput input("1 key 0x01 down\n");
    KdUserCommandManagerQORVWin32* commands = KdCreateSingleton<KdUserCommandManagerQORVWin32>();
    commands->Setup();
    // No pause input is set by hand here, unlike in the fixture: creating the area has to connect
    // it to the command manager that was set up before.
    CreateAreaPause();
    input.Frame();
    EXPECT_FALSE(CAreaPause::CanLaunch());
    input.Frame();
    EXPECT_TRUE(CAreaPause::CanLaunch());
    input.Frame();
    EXPECT_FALSE(CAreaPause::CanLaunch()) << "held, not pressed again";
    DestroyAreaPause();
    // CanLaunch is static and can still be asked when the area is gone.
    EXPECT_FALSE(CAreaPause::CanLaunch());
    KdDestroySingleton<KdUserCommandManager>();
}
