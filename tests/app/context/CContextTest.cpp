/*
 * Pins down the behaviour a context gets from its place in the tree: its neighbours, state, focus,
 * foreground event, child transfer and sound player ownership. The tests build small stacks with
 * Stand, bottom context first, or push and pop directly on the manager. Posted starts and stops
 * take effect in ProcessCommands, so checks made before and after that call see different trees.
 * The recording contexts write to a shared journal, which one test reads to prove the update
 * order.
 */
#include "app/context/CContext.h"

#include <cstring>

#include "framework/script/KdLSVirtualMachineQORV.h"
#include "tests/app/context/ContextTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class CContextTest : public ContextTreeTest {};

TEST_F(CContextTest, NeighboursAreFoundOnlyWhileActive)
{
    RecordingContext& bottom = Make("bottom");
    RecordingContext& middle = Make("middle");
    RecordingContext& idle = Make("idle");
    // idle is made but left out of the stack, so it has no position from which neighbours could be
    // found.
    Stand({&bottom, &middle});

    EXPECT_FALSE(idle.IsOnTop());
    EXPECT_EQ(idle.GetContextAbove(), nullptr);
    EXPECT_EQ(idle.GetContextBelow(), nullptr);
    EXPECT_EQ(idle.FindContextBelowAccepting(ContextRequestKind_Any), nullptr);

    EXPECT_TRUE(middle.IsOnTop());
    EXPECT_EQ(middle.GetContextAbove(), nullptr);
    EXPECT_EQ(middle.GetContextBelow(), &bottom);
    EXPECT_EQ(middle.GetEventContextBelow(), &bottom);
    EXPECT_EQ(bottom.GetContextAbove(), &middle);
    EXPECT_EQ(bottom.GetContextBelow(), nullptr);
    // With nothing below, the answer is true, as if the missing neighbour had already finished.
    // For middle it is false, because activation cleared the wish to finish in bottom.
    EXPECT_TRUE(bottom.IsBelowFinishedWanted());
    EXPECT_FALSE(middle.IsBelowFinishedWanted());
    bottom.SetFinishedWanted(true);
    EXPECT_TRUE(middle.IsBelowFinishedWanted());
}

TEST_F(CContextTest, ActivationClearsFinishedWantedAndSetsTheState)
{
    RecordingContext& a = Make("a");
    // A context starts out wanting to finish; being pushed is what withdraws that wish. Code that
    // sets the flag before activation therefore loses it.
    EXPECT_TRUE(a.IsFinishedWanted());
    EXPECT_EQ(a.GetState(), CContext::kStateReady);
    manager->PushTop(a.GetChildIndex(), true);
    EXPECT_FALSE(a.IsFinishedWanted());
    EXPECT_EQ(a.GetState(), CContext::kStateReady);
    manager->PopTop();
    EXPECT_EQ(a.GetState(), CContext::kStateInactive);
}

TEST_F(CContextTest, NamesAreCutAtThirtyOneCharacters)
{
    RecordingContext& a = Make("short");
    EXPECT_STREQ(a.GetName(), "short");
    // The name has 36 characters. The 26 letters and the digits 0 to 4 make up the 31 that are
    // kept.
    a.SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_STREQ(a.GetName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(std::strlen(a.GetEventContextName()), 31u);
    // A null name is accepted and leaves an empty string, not the previous name.
    a.SetName(nullptr);
    EXPECT_STREQ(a.GetName(), "");
}

TEST_F(CContextTest, FocusNeedsTheTopAndNoQueuedOrPendingStart)
{
    RecordingContext& area = Make("area");
    RecordingContext& menu = Make("menu");
    RecordingContext& other = Make("other");
    Stand({&area, &menu});
    // The arguments are whether the context must be on top, the lowest layer at which a queued
    // start counts, and whether a pending start-after counts.
    ASSERT_TRUE(menu.HasFocus(true, 0, true));
    EXPECT_FALSE(area.HasFocus(true, 0, true));

    // A posted start takes the focus away until it has been processed.
    manager->PostStart(other.GetChildIndex(), 4);
    EXPECT_FALSE(menu.HasFocus(true, 0, true));
    // The queued start has layer 4, so it blocks askers at layers 0 and 4 but not at 5: a start on
    // the asker's own layer is enough to take the focus.
    EXPECT_FALSE(menu.HasFocus(true, 4, true));
    EXPECT_TRUE(menu.HasFocus(true, 5, true));
    manager->ProcessCommands();
    EXPECT_FALSE(menu.HasFocus(true, 0, true));
    EXPECT_TRUE(other.HasFocus(true, 0, true));

    // A pending start-after does too, unless the caller does not mind.
    RecordingContext& later = Make("later");
    manager->PostStartAfter(later.GetChildIndex(), other.GetChildIndex(), 0);
    ASSERT_TRUE(manager->HasPending());
    EXPECT_FALSE(other.HasFocus(true, 0, true));
    EXPECT_TRUE(other.HasFocus(true, 0, false));

    // The wish to finish costs the focus even when the pending start is disregarded, so the
    // lenient third argument does not override it.
    other.SetFinishedWanted(true);
    EXPECT_FALSE(other.HasFocus(true, 0, false));
}

TEST_F(CContextTest, FocusWithoutTheTopNeedsARunningContextWithNothingLoadingAbove)
{
    RecordingContext& world = Make("world");
    RecordingContext& hud = Make("hud");
    Stand({&world, &hud});
    // Here the first argument of HasFocus is false, so being covered is allowed. What matters is
    // that the world is running and that the context above it is neither loading nor inactive.
    struct Case {
        const char* label;
        int32_t worldState;
        int32_t hudState;
        bool focus;
    };
    const Case cases[] = {
        {"running under a plain context", CContext::kStateRunning, CContext::kStateReady, true},
        {"running under a loading context", CContext::kStateRunning, CContext::kStateLoading, false},
        {"running under a deactivated context", CContext::kStateRunning, CContext::kStateInactive, false},
        {"not running", CContext::kStateReady, CContext::kStateReady, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Both states are set in every pass, so no case depends on what the one before it left
        // behind.
        world.SetState(test.worldState);
        hud.SetState(test.hudState);
        EXPECT_EQ(world.HasFocus(false, 0, true), test.focus);
    }
}

TEST_F(CContextTest, ForegroundEventNamesTheContextPoppedFromAbove)
{
    KdLSVirtualMachineQORV machine(64, 256, false);
    RecordingContext& area = Make("AreaGame");
    RecordingContext& player = Make("ComponentPlayer");
    Stand({&area});
    manager->ProcessCommands();
    // The parameter count serves as the detector: it is set to 0 first, and a raised event leaves
    // 3 behind.
    machine.SetTriggerParamCount(0);
    area.RaiseOnForeground("Game", &machine);
    EXPECT_EQ(machine.GetTriggerParamCount(), 0) << "the area was on top already";

    // The player has to be started and stopped through the queue and processed each time, so that
    // the area really loses the top and regains it.
    manager->PostStart(player.GetChildIndex(), 2);
    manager->ProcessCommands();
    manager->PostStop(player.GetChildIndex());
    manager->ProcessCommands();
    area.RaiseOnForeground("Game", &machine);
    ASSERT_EQ(machine.GetTriggerParamCount(), 3);
    // The parameters come in a fixed order: the name of the context now in front, the text passed
    // by the caller, and the name of the context that was popped.
    EXPECT_STREQ(machine.GetTriggerParam(0)->m_text.GetText(), "AreaGame");
    EXPECT_STREQ(machine.GetTriggerParam(1)->m_text.GetText(), "Game");
    EXPECT_STREQ(machine.GetTriggerParam(2)->m_text.GetText(), "ComponentPlayer");

    // A context that wants to finish raises nothing.
    machine.SetTriggerParamCount(0);
    area.SetFinishedWanted(true);
    area.RaiseOnForeground("Game", &machine);
    EXPECT_EQ(machine.GetTriggerParamCount(), 0);
}

TEST_F(CContextTest, TransferChildMovesAnActiveChildBetweenNeighbours)
{
    RecordingContext& area = Make("area");
    RecordingContext& player = Make("player");
    RecordingContext& explanation = Make("explanation");
    Stand({&area, &player});
    // The child is first moved under player and then pushed there, which makes it an active child
    // at position 0 of that parent.
    manager->MoveChild(&explanation, &player);
    player.PushTop(explanation.GetChildIndex(), false);

    // False hands the child to the neighbour below, true to the one above. The child stays active
    // and becomes the top child of its new parent.
    player.TransferChild(&explanation, false);
    EXPECT_EQ(explanation.GetParent(), &area);
    EXPECT_EQ(area.GetTopPosition(), 0);
    EXPECT_FALSE(player.HasActiveChildren());
    // Emptying the journal drops the entries of the set-up, so the next Take holds just this one
    // update.
    journal.Take();
    manager->Update();
    // A parent is updated before its children, and these before the parent's upper neighbour. The
    // child's new place is therefore visible in the order: it runs between area and player.
    EXPECT_EQ(journal.Take(), (Names{"area:U", "explanation:U", "player:U"}));

    player.TransferChild(&explanation, true);
    EXPECT_EQ(explanation.GetParent(), &player);
    EXPECT_TRUE(explanation.IsOnTop());
}

TEST_F(CContextTest, PlayersAreTakenOnActivationAndGivenBack)
{
    FakeSoundPlayer bgm;
    FakeSoundPlayer ambience;
    FakeSoundPlayer sfx;
    RecordingContext& area = Make("area");
    RecordingContext& player = Make("player");
    area.SetPlayers(&bgm, &ambience, &sfx);
    // The two contexts share the music and ambience players, but player has no effects player.
    // That difference shows what happens to a sound player the newcomer does not claim.
    player.SetPlayers(&bgm, &ambience, nullptr);
    EXPECT_TRUE(area.AcceptsRequest(ContextRequestKind_SoundPlayer));
    EXPECT_FALSE(Make("silent").AcceptsRequest(ContextRequestKind_SoundPlayer));

    manager->PushTop(area.GetChildIndex(), true);
    EXPECT_EQ(bgm.owner, &area);
    EXPECT_EQ(sfx.owner, &area);
    manager->PushTop(player.GetChildIndex(), true);
    EXPECT_EQ(bgm.owner, &player);
    EXPECT_EQ(ambience.owner, &player);
    // The effects player was not claimed by the upper context, so it stays with the area although
    // the area is covered.
    EXPECT_EQ(sfx.owner, &area);

    // Pausing by owner: the area only touches the player it still owns.
    area.SetSoundsPaused(true);
    EXPECT_FALSE(bgm.paused);
    EXPECT_FALSE(ambience.paused);
    EXPECT_TRUE(sfx.paused);
    player.SetSoundsPaused(true);
    EXPECT_TRUE(bgm.paused);

    manager->PopTop();
    // Popping the upper context returns the shared players to the one below; with the last context
    // gone the owner becomes null.
    EXPECT_EQ(bgm.owner, &area);
    EXPECT_EQ(ambience.owner, &area);
    manager->PopTop();
    EXPECT_EQ(bgm.owner, nullptr);
}

TEST_F(CContextTest, RequestKindsFollowTheClass)
{
    // No sound players are set on this context, which is why the sound player kind is refused here
    // but accepted for the area in the test above.
    RecordingContext& game = Make("game");
    struct Case {
        int32_t kind;
        bool accepted;
    };
    const Case cases[] = {
        {ContextRequestKind_Any, true},          {ContextRequestKind_Game, true},
        {ContextRequestKind_Loaded, false},      {ContextRequestKind_SceneInteraction, false},
        {ContextRequestKind_SoundPlayer, false}, {ContextRequestKind_Area, false},
        {ContextRequestKind_Guided, true}};
    for (const Case& test : cases)
        EXPECT_EQ(game.AcceptsRequest(test.kind), test.accepted) << "kind " << test.kind;
}

} // namespace
