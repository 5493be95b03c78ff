/*
 * Covers the rules the game's context manager adds on top of the plain tree: which context new
 * ones chain behind, when they fade in, what lies above the game area, and when wanted requests
 * are served. Contexts get their meaning from the role passed to Make, and a stack is built with
 * Stand or by pushing directly. The manager identifies contexts by child index and answers -1 for
 * none. Requests are marked as wanted first and acted on in PollRequests, whose starts and stops
 * still need ProcessCommands to take effect.
 */
#include "app/context/CQORVContextManager.h"

#include "tests/app/context/ContextTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class CQORVContextManagerTest : public ContextTreeTest {};

TEST_F(CQORVContextManagerTest, ManagerIsTheSingletonRootWithNineLayers)
{
    EXPECT_EQ(CContextManager::GetInstance(), manager);
    EXPECT_FALSE(manager->IsFinishedWanted());
    EXPECT_EQ(manager->GetStartLayerCount(), 9);
    // A second creation must keep the existing instance, or the pointer held by the fixture would
    // no longer be the singleton.
    CreateContextManager();
    EXPECT_EQ(CQORVContextManager::GetInstance(), manager);
}

TEST_F(CQORVContextManagerTest, StartAfterAnInterruptibleContextTakesOverItsSounds)
{
    RecordingContext& area = Make("area", CContextRole_AreaGame);
    RecordingContext& miniGame = Make("miniGame", CContextRole_MiniGamePlayer);
    RecordingContext& reward = Make("reward");
    Stand({&area, &miniGame});
    // Flag 1 is set on the running context to see whether the start posted after it picks the flag
    // up.
    miniGame.SetTransitionFlag(1, true);

    ASSERT_TRUE(manager->PostStartAfter(reward.GetChildIndex(), miniGame.GetChildIndex(), 0));
    ContextCommand pending;
    ASSERT_TRUE(manager->GetPending(pending));
    // In the pending command flag 0 asks for the fade in and flag 1 is the one taken over. It is
    // moved and not copied: the mini game no longer has it afterwards.
    EXPECT_EQ(pending.transitionFlags[0], 0);
    EXPECT_EQ(pending.transitionFlags[1], 1);
    EXPECT_FALSE(miniGame.GetTransitionFlag(1));

    // Behind a context that is not interruptible the new one fades in.
    RecordingContext& popup = Make("popup", CContextRole_PopupMenuInteraction);
    RecordingContext& next = Make("next");
    manager->PushTop(popup.GetChildIndex(), false);
    popup.SetTransitionFlag(1, true);
    // The start behind the mini game was never carried out. GetPending now reports this newer one,
    // as the changed flag 0 shows.
    manager->PostStartAfter(next.GetChildIndex(), popup.GetChildIndex(), 0);
    ASSERT_TRUE(manager->GetPending(pending));
    EXPECT_EQ(pending.transitionFlags[0], 1);
    // No takeover happens here, so the popup keeps its own flag.
    EXPECT_TRUE(popup.GetTransitionFlag(1));
}

TEST_F(CQORVContextManagerTest, TransitionInWithNothingToWaitFor)
{
    RecordingContext& world = Make("world", CContextRole_WorldInteraction);
    RecordingContext& cutscene = Make("cutscene", CContextRole_CutscenePlayer);
    RecordingContext& player = Make("player");
    // The table varies the child to be started, whether the world is on top, and the mode of the
    // world's last play. The cutscene and the world are refused with the world off the stack and
    // mode 0, so their own role decides.
    struct Case {
        const char* label;
        RecordingContext* child;
        bool worldOnTop;
        int32_t playMode;
        bool transitionIn;
    };
    const Case cases[] = {
        {"world on top after a play in mode 1", &player, true, 1, false},
        {"world on top after a play in mode 0", &player, true, 0, true},
        {"world not on top", &player, false, 1, true},
        {"a cutscene never fades in", &cutscene, false, 0, false},
        {"nor does the world", &world, false, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        world.playMode = test.playMode;
        // The world stays on the stack from one case to the next, so it is pushed or popped only
        // when the wanted position differs from the present one.
        if (test.worldOnTop && world.GetStackPosition() < 0)
            manager->PushTop(world.GetChildIndex(), false);
        if (!test.worldOnTop && world.GetStackPosition() >= 0)
            manager->PopTop();
        EXPECT_EQ(manager->WantsTransitionIn(test.child->GetChildIndex(), -1), test.transitionIn);
    }
}

TEST_F(CQORVContextManagerTest, QueriesAboveTheGameArea)
{
    RecordingContext& app = Make("app", CContextRole_Application);
    RecordingContext& game = Make("game", CContextRole_AreaGame);
    RecordingContext& world = Make("world", CContextRole_WorldInteraction);
    RecordingContext& tool = Make("tool", CContextRole_HQToolPlayer);
    Stand({&app, &game});
    // The area is on top here, so there is no context above it to report.
    EXPECT_EQ(manager->GetContextAboveGameArea(1), -1);
    EXPECT_EQ(manager->GetContextAboveCurrentArea(), -1);
    // The slot pointer is optional. The text returned is that of the area and not the context's
    // own name, which is written in lower case here.
    EXPECT_STREQ(manager->GetCurrentArea(nullptr), "Game");

    Stand({&world, &tool});
    // The argument is the furthest distance above the area. The tool is two above, so 5 stops at
    // the tool as the topmost context, while 1 gives the direct neighbour.
    EXPECT_EQ(manager->GetContextAboveGameArea(5), tool.GetChildIndex());
    EXPECT_EQ(manager->GetContextAboveGameArea(1), world.GetChildIndex());
    EXPECT_EQ(manager->GetContextAboveCurrentArea(), world.GetChildIndex());
    EXPECT_TRUE(manager->IsPlayerAboveWorld());
    // The tool player is itself on top, so it counts as a player above the world but has no player
    // above it.
    EXPECT_FALSE(manager->IsPlayerAboveHQTool());

    // Both calls reach each context above the area and leave the area itself alone.
    manager->SetFinishedWantedAboveGameArea(true);
    manager->SetTransitionFlagAboveGameArea(true);
    EXPECT_FALSE(game.IsFinishedWanted());
    EXPECT_TRUE(world.IsFinishedWanted());
    EXPECT_TRUE(tool.IsFinishedWanted());
    EXPECT_TRUE(tool.GetTransitionFlag(1));
    EXPECT_FALSE(game.GetTransitionFlag(1));

    // The tool player chains only while it is finishing.
    EXPECT_EQ(manager->GetTopToChainAfter(), tool.GetChildIndex());
    tool.SetFinishedWanted(false);
    EXPECT_EQ(manager->GetTopToChainAfter(), -1);
    EXPECT_EQ(manager->GetTopScenarioOrMiniGame(), -1);

    int32_t slot = 0;
    // The three pops remove the tool, the world and the game area in that order, so the
    // application context is left by itself.
    manager->PopTop();
    manager->PopTop();
    manager->PopTop();
    EXPECT_STREQ(manager->GetCurrentArea(&slot), "None");
    EXPECT_EQ(slot, -1);
    // Without an area the search begins at the bottom of the stack, so the lowest active context
    // is the answer and not -1.
    EXPECT_EQ(manager->GetContextAboveCurrentArea(), app.GetChildIndex());
    // Without the game area every active context is covered.
    manager->SetCloseWantedAboveGameArea(true);
    EXPECT_TRUE(app.IsCloseWanted());
}

TEST_F(CQORVContextManagerTest, TopContextsThatChainAndInterrupt)
{
    struct Case {
        CContextRole role;
        bool chains;
        bool scenarioOrMiniGame;
        bool interruptible;
    };
    // The three properties are independent. The popup menu chains without being interruptible, and
    // the world is interruptible without chaining; only the scenario and the two mini game roles
    // count for the third query.
    const Case cases[] = {
        {CContextRole_Scenario, true, true, false},
        {CContextRole_MiniGameInteraction, true, true, true},
        {CContextRole_MiniGamePlayer, true, true, true},
        {CContextRole_PopupMenuInteraction, true, false, false},
        {CContextRole_NewspaperReward, true, false, true},
        {CContextRole_WorldInteraction, false, false, true},
        {CContextRole_CutscenePlayer, false, false, true},
        {CContextRole_ConclusionBookPlayer, false, false, true},
        {CContextRole_NotepadBookPlayer, false, false, false},
        {CContextRole_Other, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.role);
        // A new context is made for each role, so its index changes from case to case and the
        // expected answers are built from it.
        RecordingContext& top = Make("top", test.role);
        manager->PushTop(top.GetChildIndex(), false);
        int32_t slot = top.GetChildIndex();
        EXPECT_EQ(manager->GetTopToChainAfter(), test.chains ? slot : -1);
        EXPECT_EQ(manager->GetTopScenarioOrMiniGame(), test.scenarioOrMiniGame ? slot : -1);
        EXPECT_EQ(manager->IsInterruptible(slot), test.interruptible);
        // Popped again so that the next role is examined alone on the stack.
        manager->PopTop();
    }
    // The index for none is accepted and counts as not interruptible, so callers may pass on a
    // failed lookup.
    EXPECT_FALSE(manager->IsInterruptible(-1));
}

TEST_F(CQORVContextManagerTest, WantedRequestIsAppliedOnlyWhenTheTreeIsIdle)
{
    RecordingContext& game = Make("game", CContextRole_AreaGame);
    RecordingContext& loading = Make("loading");
    RecordingContext& system = Make("system", CContextRole_System);
    RecordingContext& other = Make("other");
    Stand({&game, &loading});
    // A single context that is not idle is enough to hold back the request, even though nothing is
    // queued.
    loading.idle = false;
    manager->SetRequestWanted(1, true);
    EXPECT_TRUE(manager->IsRequestWanted(1));

    manager->PollRequests();
    EXPECT_FALSE(manager->IsStartQueued(system.GetChildIndex())) << "a context is busy";
    loading.idle = true;
    // All contexts are idle now, so this pending start is the one remaining reason for the request
    // to wait.
    manager->PostStartAfter(other.GetChildIndex(), loading.GetChildIndex(), 0);
    manager->PollRequests();
    EXPECT_FALSE(manager->IsStartQueued(system.GetChildIndex())) << "a start-after is pending";

    // The pending start waits for loading to stop, so other comes up in its place and has to be
    // stopped as well before the tree is quiet.
    manager->PostStop(loading.GetChildIndex());
    manager->ProcessCommands();
    manager->PostStop(other.GetChildIndex());
    manager->ProcessCommands();
    manager->PollRequests();
    EXPECT_TRUE(manager->IsStartQueued(system.GetChildIndex()));
    // The system context is started on layer 8, the highest of the nine, so it outranks starts
    // queued on the lower layers.
    EXPECT_EQ(manager->HighestQueuedStartLayer(), 8);
    // In progress: a second poll posts nothing more.
    manager->PollRequests();
    // The request remembers that it is in progress; otherwise every poll before ProcessCommands
    // would queue another start.
    EXPECT_EQ(manager->GetQueueCount(), 1u);
    manager->ProcessCommands();
    EXPECT_TRUE(system.IsOnTop());

    // No longer wanted while shown: the system context is asked to finish.
    manager->SetRequestWanted(1, false);
    manager->PollRequests();
    // The request does not pop the context. It sets the wish to finish and leaves the closing to
    // the context itself.
    EXPECT_TRUE(system.IsFinishedWanted());
}

TEST_F(CQORVContextManagerTest, RequestsWaitForOneAnotherAndTheMessageStaysDormant)
{
    RecordingContext& app = Make("app", CContextRole_Application);
    RecordingContext& system = Make("system", CContextRole_System);
    RecordingContext& message = Make("message", CContextRole_SystemMessage);
    Stand({&app});

    manager->SetRequestWanted(2, true);
    manager->PollRequests();
    // Polling clears the wish for the message and starts nothing, so it cannot hold back later
    // requests.
    EXPECT_FALSE(manager->IsRequestWanted(2));
    EXPECT_FALSE(manager->IsStartQueued(message.GetChildIndex()));

    // The sign-out is raised (no machine here), then holds the others back.
    manager->SetRequestWanted(0, true);
    manager->SetRequestWanted(1, true);
    // Both requests are wanted in the same poll. Request 0 goes into progress, and that alone
    // keeps request 1 from posting its start.
    manager->PollRequests();
    EXPECT_TRUE(manager->GetRequest(0)->IsInProgress());
    EXPECT_FALSE(manager->IsStartQueued(system.GetChildIndex()));
    EXPECT_FALSE(manager->NoOtherRequestInProgress(manager->GetRequest(1)));

    // Back at the application context the sign-out is no longer wanted and ends.
    manager->PollRequests();
    EXPECT_FALSE(manager->IsRequestWanted(0));
    EXPECT_FALSE(manager->GetRequest(0)->IsInProgress());
    manager->PollRequests();
    EXPECT_TRUE(manager->IsStartQueued(system.GetChildIndex()));
    // Numbers outside the range are allowed: the lookup gives null and the query gives false.
    EXPECT_EQ(manager->GetRequest(7), nullptr);
    EXPECT_FALSE(manager->IsRequestWanted(-1));
}

} // namespace
