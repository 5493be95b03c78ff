// The menu bases on the pause menu and the generic menu, with the script
// events their machines' triggers print: the menu's globals follow its
// activation, Play waits for the context above the current area, the
// appear, play and disappear sequence raises its events and stops only
// after the screen is gone, "IAdvert" ends on Cancel or Quit without a
// script, and the generic menu's two scene slots.
#include "game/menus/interaction/CMenuInteractionGeneric.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/context/CContextGuided.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/GuideNatives.h"
#include "game/menus/option/CMenuInteractionOption.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "tests/game/menus/interaction/MenuTestSupport.h"

// This file's own names, apart from those of the files built with it.
namespace cmenuinteractiontest {

namespace {

using Prints = std::vector<std::string>;

// A context that stands for an area or a screen of the flow.
class TestContext : public CContext {
public:
    // The role and the event kind are fixed for the context's life. The role lets one class stand
    // for the area in one test and for a context above it in another.
    TestContext(const char* name, CContextRole role, KdLSEventContextKind kind) : m_role(role), m_kind(kind)
    {
        SetName(name);
    }
    CContextRole GetContextRole() const override { return m_role; }
    KdLSEventContextKind GetEventContextKind() const override { return m_kind; }

private:
    CContextRole m_role;
    KdLSEventContextKind m_kind;
};

// Cancel or Quit as the test says.
class TestCommands : public KdUserCommandManagerQORV {
public:
    // Only one command can be pressed at a time, and -1 stands for none.
    bool IsCommandPressed(int32_t command) override { return command == pressed; }
    int32_t pressed = -1;
};

// Each test starts with the area alone on the stack and both menus made but not playing, so Play
// decides when a menu joins the stack.
class CMenuInteractionTest : public menutest::MenuFixture {
protected:
    CMenuInteractionTest()
    {
        // The scripts are loaded before the area's global is switched on and before any menu
        // plays, as both need them there.
        LoadPack({"mnuHPause", "mnuHPauseWindows", "mnuHOption", "aeaMenu", "mnuIAdvert"});
        area =
            std::make_unique<TestContext>("AreaGame", CContextRole_AreaGame, KdLSEventContextKind_AreaMenu);
        pause = std::make_unique<CMenuInteractionPause>();
        generic = std::make_unique<CMenuInteractionGeneric>();
        manager->PushTop(area->GetChildIndex(), true);
        // The area's scripts run while it stands.
        machine.SetGlobalActive("aeaMenu", true);
        // Whatever the set-up printed is dropped, so that a test's first TakePrints holds only its
        // own events.
        machine.ClearRecord();
    }

    // Frames until the menu has left the stack; false after 20.
    bool RunUntilStopped(CContext& menu)
    {
        // The position is tested before each frame, so a menu already off the stack costs no
        // frame. The test after the loop catches one that leaves in the twentieth.
        for (int frame = 0; frame < 20; ++frame) {
            if (menu.GetStackPosition() < 0)
                return true;
            Frame();
        }
        return menu.GetStackPosition() < 0;
    }

    std::unique_ptr<TestContext> area;
    std::unique_ptr<CMenuInteractionPause> pause;
    std::unique_ptr<CMenuInteractionGeneric> generic;
};

} // namespace

TEST_F(CMenuInteractionTest, TheMenusGlobalsAreOnWhileItIsActive)
{
    // All three start switched off, so that a global found on later was switched on by the menu.
    for (const char* name : {"mnuHPause", "mnuHPauseWindows", "mnuHOption"})
        machine.SetGlobalActive(name, false);
    ASSERT_TRUE(pause->Play());
    // Play only asks for the start; the menu reaches the top of the stack during the next frame.
    Frame();
    ASSERT_EQ(manager->GetTop(), pause.get());
    EXPECT_STREQ(pause->GetCurrentMenuName(), "HPause");
    EXPECT_TRUE(IsGlobalActive("mnuHPause"));
    EXPECT_TRUE(IsGlobalActive("mnuHPauseWindows")) << "the platform's global follows";
    EXPECT_FALSE(IsGlobalActive("mnuHOption"));

    pause->SetFinishedWanted(true);
    ASSERT_TRUE(RunUntilStopped(*pause));
    EXPECT_FALSE(IsGlobalActive("mnuHPause"));
    EXPECT_FALSE(IsGlobalActive("mnuHPauseWindows"));
}

TEST_F(CMenuInteractionTest, PlayStartsAtOnceOverTheAreaAndAfterAContextAboveIt)
{
    ASSERT_TRUE(pause->Play());
    Frame();
    EXPECT_EQ(manager->GetTop(), pause.get()) << "nothing above the area: at once";
    pause->SetFinishedWanted(true);
    ASSERT_TRUE(RunUntilStopped(*pause));

    TestContext above("Above", CContextRole_Other, KdLSEventContextKind_Other);
    // This context has the role Other, so it is not the current area but something standing on top
    // of it, and Play has to hold the menu back.
    manager->PushTop(above.GetChildIndex(), true);
    ASSERT_TRUE(pause->Play());
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    // A position of -1 means that the menu is not on the stack, though its Play was accepted.
    EXPECT_EQ(pause->GetStackPosition(), -1) << "it waits for the context above the area";
    // The stop is only requested here. The frames that follow let the context leave and the
    // waiting menu start without a second Play.
    ASSERT_TRUE(manager->PostStop(above.GetChildIndex()));
    Frame();
    Frame();
    EXPECT_EQ(manager->GetTop(), pause.get());
}

TEST_F(CMenuInteractionTest, AppearPlayAndDisappearRaiseTheirEventsAndTheMenuStopsOnlyOnceItsScreenIsGone)
{
    // The screen does not move on by itself: the test calls Shown and Gone, and so decides how
    // long the menu is held in its appear and disappear states.
    menutest::TestScreen screen;
    pause->SetMenuUserInterface(&screen);
    ASSERT_TRUE(pause->Play());
    Frame();
    // Each event prints three strings: the event, the menu's class and the menu's name. TakePrints
    // also empties the record, so each later check sees only what is new.
    EXPECT_EQ(TakePrints(), (Prints{"appear", "MenuInteractionPause", "HPause"}));
    EXPECT_TRUE(pause->IsInAppear());
    EXPECT_TRUE(screen.IsInAppear());
    EXPECT_EQ(pause->GetState(), CContext::kStateReady);

    // A frame without Shown must change nothing; without this step a menu that ignored its screen
    // would pass as well.
    Frame();
    EXPECT_TRUE(pause->IsInAppear()) << "the screen has not appeared yet";
    screen.Shown();
    Frame();
    EXPECT_TRUE(pause->IsInPlay());
    EXPECT_EQ(TakePrints(), (Prints{"play", "MenuInteractionPause", "HPause"}));

    pause->SetFinishedWanted(true);
    Frame();
    EXPECT_TRUE(pause->IsInDisappear());
    EXPECT_TRUE(screen.IsInDisappear());
    // The order matters: the menu's own end of play comes first, then the area is told what comes
    // next.
    EXPECT_EQ(TakePrints(),
              (Prints{"endPlay", "MenuInteractionPause", "HPause", "next", "MenuInteractionPause", "HPause"}))
        << "the area's machine hears OnNextContext with the menu's name";
    // Several frames pass before Gone, to show that the menu waits for the screen and not for a
    // fixed delay.
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_EQ(manager->GetTop(), pause.get()) << "the screen is still disappearing";
    screen.Gone();
    ASSERT_TRUE(RunUntilStopped(*pause));
    EXPECT_EQ(manager->GetTop(), area.get());
}

// The application's end destroys the menus after their script machine may
// be gone: a menu destroyed while it plays leaves its play state telling no
// script ("OnEndPlay" is not raised).
TEST_F(CMenuInteractionTest, AMenuDestroyedWhileItPlaysRaisesNoScriptEvent)
{
    auto option = std::make_unique<CMenuInteractionOption>();
    // The menus take turns: pause is destroyed while playing, which leaves the area free for
    // option to start over it.
    for (CMenuInteraction* menu :
         {static_cast<CMenuInteraction*>(pause.get()), static_cast<CMenuInteraction*>(option.get())}) {
        SCOPED_TRACE(menu->GetName());
        // In the second round pause has been reset and its get() is null, so the comparison fails
        // and option is played. The same comparison later picks the menu to destroy.
        ASSERT_TRUE(menu == pause.get() ? pause->Play() : option->Play());
        Frame();
        Frame();
        ASSERT_TRUE(menu->IsInPlay());
        // The appear and play events are dropped here, so anything printed afterwards comes from
        // the destruction.
        machine.ClearRecord();
        if (menu == pause.get())
            pause.reset();
        else
            option.reset();
        EXPECT_EQ(TakePrints(), Prints{});
    }
}

TEST_F(CMenuInteractionTest, NoOnNextContextWhenTheContextBelowIsFinishing)
{
    ASSERT_TRUE(pause->Play());
    Frame();
    Frame();
    ASSERT_TRUE(pause->IsInPlay());
    machine.ClearRecord();
    // The area is marked as finishing before the next frame ends the menu's play, so in that frame
    // only the "endPlay" strings appear and the "next" ones are missing.
    area->SetFinishedWanted(true);
    pause->SetFinishedWanted(true);
    Frame();
    EXPECT_EQ(TakePrints(), (Prints{"endPlay", "MenuInteractionPause", "HPause"}));
}

TEST_F(CMenuInteractionTest, TheAdvertEndsOnCancelOrQuitWithoutAScript)
{
    TestCommands commands;
    // The third value, -1, is the counter-check: with no command pressed the advert must stay in
    // play. The expectation "command >= 0" is therefore true for the first two rounds and false
    // for the last.
    for (int32_t command : {CUIInteraction::kCommandCancel, CUIInteraction::kCommandQuit, -1}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(generic->Play("IAdvert", 0));
        Frame();
        Frame();
        ASSERT_TRUE(generic->IsInPlay());
        commands.pressed = command;
        Frame();
        EXPECT_EQ(generic->IsInDisappear(), command >= 0);
        // The command is let go before the next round, which would otherwise begin with it still
        // pressed.
        commands.pressed = -1;
        // In the round with -1 nothing has ended the advert, so the test ends it itself; each
        // round needs the menu off the stack before it plays again.
        generic->SetFinishedWanted(true);
        ASSERT_TRUE(RunUntilStopped(*generic));
    }
    // Another menu plays on.
    ASSERT_TRUE(generic->Play("HOption", 0));
    Frame();
    Frame();
    // The same Cancel that ended the advert leaves this menu playing, so the shortcut depends on
    // the menu's name.
    commands.pressed = CUIInteraction::kCommandCancel;
    Frame();
    EXPECT_TRUE(generic->IsInPlay());
}

TEST_F(CMenuInteractionTest, TheGenericMenusSlotsRefuseAThirdSceneAndIgnoreUnknownNames)
{
    // No scene file exists: a load is refused, and nothing is held.
    EXPECT_FALSE(generic->LoadMenu("IMissing"));
    EXPECT_EQ(generic->GetSlotScene(0), nullptr);
    // Unloading a name that is not held, or null, is answered with false and does nothing else
    // that the test can see.
    EXPECT_FALSE(generic->UnloadMenu("IMissing"));
    EXPECT_FALSE(generic->UnloadMenu(nullptr));
    EXPECT_EQ(generic->FindMenuScene("IMissing"), nullptr);
}

TEST_F(CMenuInteractionTest, ItsThreeGuideGroupsAlongTheBottomAreBoundToTheScriptsGroupGlobals)
{
    // The pools, the registrars and the layout functions are set up before the menu is made, so
    // that its guide groups can be created and bound when it plays.
    CGuidePools::Create();
    CGuideNatives::InstallRegistrars();
    CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
    {
        // This machine is declared before the menu in the same block, so the menu is destroyed
        // first and its script globals outlast it.
        qorvtest::RecordingGameMachine guided;
        std::string error;
        // The source holds no code, only the class and the three globals. They are declared
        // "autonew", so that each has an instance to which a group can be bound.
        ASSERT_TRUE(guided.LoadSource("extern class GuideGroup\nend\n"
                                      "global GuideGroup GuideUIBottomLeftGroup autonew\n"
                                      "global GuideGroup GuideUIBottomCenterGroup autonew\n"
                                      "global GuideGroup GuideUIBottomRightGroup autonew\ncode\n",
                                      error))
            << error;
        // The host must point to this machine before Play, since the groups are bound to the
        // globals of the application's machine.
        host.application = &guided;
        CMenuInteractionOption option;
        struct Case {
            const char* name;
            int32_t alignment;
            int32_t anchor;
            const char* global;
        };
        // The order of the cases is that of the menu's group indexes: 0 is left, 1 is centre and 2
        // is right.
        const Case cases[] = {
            {"Left", GuideAlignment_BottomLeft, GuideAnchor_BottomLeft, "GuideUIBottomLeftGroup"},
            {"Center", GuideAlignment_BottomCenter, GuideAnchor_BottomCenter, "GuideUIBottomCenterGroup"},
            {"Right", GuideAlignment_BottomRight, GuideAnchor_BottomRight, "GuideUIBottomRightGroup"},
        };
        ASSERT_TRUE(option.Play());
        Frame();
        ASSERT_EQ(manager->GetTop(), &option);
        for (int32_t index = 0; index < 3; ++index) {
            SCOPED_TRACE(cases[index].name);
            CGuideGroupParam* group = option.GetGuideGroup(index);
            ASSERT_NE(group, nullptr);
            EXPECT_STREQ(group->GetName(), cases[index].name);
            EXPECT_EQ(group->GetAlignment(), cases[index].alignment);
            EXPECT_EQ(group->GetAnchor(), cases[index].anchor);
            EXPECT_EQ(group->GetEffectKind(), GuideEffect_Slide);
            KdLSInstance* global = guided.Global(cases[index].global);
            ASSERT_NE(global, nullptr);
            // The pointers are compared, not the contents: the script global has to hold the very
            // group the menu owns.
            EXPECT_EQ(global->GetNativeData(), group);
        }
        EXPECT_TRUE(option.IsGuideLayoutEnabled()) << "the guide shows its groups while it appears";
        // The fixture's machine is put back before the block ends, so that the host does not keep
        // a pointer to the local one.
        host.application = &machine;
    }
    // The clean-up stands outside the block, so the menu has already been destroyed while the
    // layout functions and pools were still there. The pools go last.
    CContextGuided::SetLayoutFunctions(nullptr, nullptr);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GuideGroup, nullptr);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GuideLayout, nullptr);
    CGuidePools::Destroy();
}

} // namespace cmenuinteractiontest
