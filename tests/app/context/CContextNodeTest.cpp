/*
 * Checks how a context node starts, stops, suspends, updates and draws the contexts it holds.
 * Contexts join the manager as children when they are made, and the typical test puts some on its
 * stack with Stand, posts starts or stops, and calls ProcessCommands, since a posted command has
 * no effect on the stack before that. Results are read from Stack, bottom first, and from the
 * shared journal, where each entry is a context name and a code: A for activation, F for
 * foreground, S for suspension, U for update, R for render. Journal.Take also empties the journal,
 * so each expectation covers what happened since the previous one.
 */
#include "app/context/CContextNode.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "tests/app/context/ContextTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// Adds nothing to its base; it gives the tests here a suite name of their own while the manager,
// the journal and the helpers come from the base.
class CContextNodeTest : public ContextTreeTest {};

TEST_F(CContextNodeTest, StartsOnePerLayerInLayerOrderAndDropsTheRest)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    RecordingContext& c = Make("c");
    RecordingContext& d = Make("d");
    ASSERT_TRUE(manager->PostStart(a.GetChildIndex(), 0));
    ASSERT_TRUE(manager->PostStart(c.GetChildIndex(), 2));
    ASSERT_TRUE(manager->PostStart(b.GetChildIndex(), 0));
    // Layer 9 is accepted when posted, just like the second start on layer 0. Both are dropped
    // later, during processing, so all four posts hold a record until then.
    ASSERT_TRUE(manager->PostStart(d.GetChildIndex(), 9));
    EXPECT_EQ(CountContextCommandsInUse(), 4u);

    manager->ProcessCommands();

    // Layer 0 takes a, its earlier post, and drops b. Layer 2 takes c although it was posted
    // before b, so the layer decides the order on the stack and the posting order settles ties.
    EXPECT_EQ(Stack(), (Names{"a", "c"}));
    // The foreground moves up with each start: a gains it, then loses it before c is activated and
    // gains it in turn.
    EXPECT_EQ(journal.Take(), (Names{"a:A+", "a:F+", "a:F-", "c:A+", "c:F+"}));
    EXPECT_EQ(CountContextCommandsInUse(), 0u);
    EXPECT_EQ(manager->GetQueueCount(), 0u);
    // A dropped start must also clear its queued mark, because a child that counts as queued is
    // refused when it is posted again.
    EXPECT_FALSE(manager->IsStartQueued(b.GetChildIndex()));

    // The dropped starts are gone for good.
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"a", "c"}));
}

// A start posted by a context while it is being activated is seen in the
// same processing when it belongs to a later layer.
class ChainingContext : public RecordingContext {
public:
    using RecordingContext::RecordingContext;
    void Activate(bool flag) override
    {
        // The base records the activation first. The post that follows runs inside the parent's
        // ProcessCommands, so it reaches the queue while the layers are still being scanned.
        RecordingContext::Activate(flag);
        if (flag && next)
            GetParent()->PostStart(next->GetChildIndex(), nextLayer);
    }
    // Null means nothing is chained. The target is not owned and must be a child of the same
    // parent, because its index is handed to that parent.
    CContext* next = nullptr;
    // Whether the chained start runs in the same processing depends on this value compared with
    // the layer on which this context itself was started.
    int32_t nextLayer = 0;
};

TEST_F(CContextNodeTest, StartPostedDuringActivationAtALaterLayerStartsInTheSameFrame)
{
    ChainingContext first(journal, "first");
    RecordingContext& later = Make("later");
    RecordingContext& same = Make("same");
    first.next = &later;
    first.nextLayer = 3;
    manager->PostStart(first.GetChildIndex(), 1);
    manager->ProcessCommands();
    // The scan was at layer 1 when first posted later on layer 3, so it still had that layer ahead
    // of it.
    EXPECT_EQ(Stack(), (Names{"first", "later"}));

    manager->PostStop(later.GetChildIndex());
    manager->PostStop(first.GetChildIndex());
    // Deactivation posts nothing, as the chaining checks the flag, so both contexts leave and the
    // queue stays empty for the second half.
    manager->ProcessCommands();
    first.next = &same;
    first.nextLayer = 0;
    manager->PostStart(first.GetChildIndex(), 1);
    manager->ProcessCommands();
    // Layer 0 was already scanned when "first" posted it: dropped.
    EXPECT_EQ(Stack(), (Names{"first"}));
}

TEST_F(CContextNodeTest, StopRemovesTheNamedChildAtItsOwnDepth)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    RecordingContext& c = Make("c");
    Stand({&a, &b, &c});

    manager->PostStop(b.GetChildIndex());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"a", "c"}));
    // Not the top: no foreground change, only the deactivation.
    EXPECT_EQ(journal.Take(), (Names{"b:A-"}));
    // Taking b out of position 1 closes the gap, so c moves from position 2 to 1. A position must
    // therefore be read again after a stop; the child index is what a command names.
    EXPECT_EQ(c.GetStackPosition(), 1);
    EXPECT_EQ(b.GetStackPosition(), -1);

    manager->PostStop(c.GetChildIndex());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"a"}));
    // The leaving top loses the foreground before it is deactivated, and the context below gains
    // it last.
    EXPECT_EQ(journal.Take(), (Names{"c:F-", "c:A-", "a:F+"}));
    // The snapshot dates from before the stop was carried out, so c still appears above a although
    // it has left the stack.
    EXPECT_EQ(manager->FindAboveInSnapshot(&a), &c);
}

TEST_F(CContextNodeTest, StopsThatNameNoActiveContextAreDropped)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    struct Case {
        const char* label;
        int32_t slot;
        bool standA;
    };
    // The order of the rows matters: the first needs an empty stack, and once a later row has put
    // a on it, a stays there for the rest.
    const Case cases[] = {
        {"empty stack", a.GetChildIndex(), false},
        {"child not active", b.GetChildIndex(), true},
        {"empty slot", 40, true},
        {"slot out of range", 99, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Standing a context that is already active must be avoided, so a is put on the stack by
        // the first row that asks for it and by no later one.
        if (test.standA && a.GetStackPosition() < 0)
            Stand({&a});
        Names before = Stack();
        manager->PostStop(test.slot);
        manager->ProcessCommands();
        EXPECT_EQ(Stack(), before);
        EXPECT_TRUE(journal.Take().empty());
        // A stop without a target must still give its record back, or repeated stray stops would
        // use up the shared records.
        EXPECT_EQ(CountContextCommandsInUse(), 0u);
    }
}

TEST_F(CContextNodeTest, StartOfAnActiveOrQueuedChildIsRefused)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    Stand({&a});
    EXPECT_FALSE(manager->PostStart(a.GetChildIndex(), 0));
    EXPECT_FALSE(manager->PostStartAfter(a.GetChildIndex(), -1, 0));
    EXPECT_TRUE(manager->PostStart(b.GetChildIndex(), 0));
    // Another layer makes no difference: b may have one start queued at a time, and the chained
    // form on the next line is refused for the same reason.
    EXPECT_FALSE(manager->PostStart(b.GetChildIndex(), 3));
    EXPECT_FALSE(manager->PostStartAfter(b.GetChildIndex(), a.GetChildIndex(), 0));
    // Slot 50 holds no child. A start needs an existing child when it is posted, whereas a stop
    // naming an empty slot is dropped without effect.
    EXPECT_FALSE(manager->PostStart(50, 0));
    EXPECT_EQ(manager->GetQueueCount(), 1u);
    // The refused chained starts must leave no pending command behind, or a later stop of a could
    // release one of them.
    EXPECT_FALSE(manager->HasPending());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"a", "b"}));
}

TEST_F(CContextNodeTest, StartAfterIsReleasedByTheStopOfItsContextInTheSameProcessing)
{
    RecordingContext& area = Make("area");
    RecordingContext& player = Make("player");
    RecordingContext& next = Make("next");
    Stand({&area, &player});

    ASSERT_TRUE(manager->PostStartAfter(next.GetChildIndex(), player.GetChildIndex(), 0));
    // Player has not been stopped, so this processing must leave the start of next pending rather
    // than run or drop it.
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"area", "player"}));
    EXPECT_TRUE(manager->HasPending());

    manager->PostStop(player.GetChildIndex());
    // Two steps happen in one call: the stop removes player, then the released start of next is
    // found by the same scan. The stack goes from area, player to area, next with no frame in
    // between.
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"area", "next"}));
    EXPECT_FALSE(manager->HasPending());
    // The filtered flags reached the started context.
    EXPECT_TRUE(next.GetTransitionFlag(0));
    EXPECT_TRUE(next.GetTransitionFlag(1));
    EXPECT_EQ(CountContextCommandsInUse(), 0u);
}

TEST_F(CContextNodeTest, AnActiveContextChainsItsOwnStartAfterItsStop)
{
    RecordingContext& area = Make("area");
    RecordingContext& player = Make("player");
    Stand({&area, &player});
    EXPECT_FALSE(manager->PostStartAfter(player.GetChildIndex(), player.GetChildIndex(), 0))
        << "the plain form refuses an active child";
    // This form accepts a child that is still active, because the start is held back until that
    // child has been stopped.
    ASSERT_TRUE(manager->PostStartAfterOwnStop(player.GetChildIndex(), 0));
    EXPECT_TRUE(manager->HasPending());
    // Empties the journal so that the entries examined below come from the restart.
    journal.Take();
    manager->PostStop(player.GetChildIndex());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"area", "player"}));
    // Stopped, then started again.
    const Names told = journal.Take();
    const auto stopped = std::find(told.begin(), told.end(), "player:A-");
    ASSERT_NE(stopped, told.end());
    // The search begins at the deactivation, so it succeeds only if the activation comes after it.
    // Finding both entries anywhere would not prove the order.
    EXPECT_NE(std::find(stopped, told.end(), "player:A+"), told.end());
    EXPECT_FALSE(manager->HasPending());
    EXPECT_FALSE(manager->PostStartAfterOwnStop(99, 0));
    EXPECT_EQ(CountContextCommandsInUse(), 0u);
}

TEST_F(CContextNodeTest, StartAfterWithNothingToWaitForIsQueuedAtOnceWithItsFlags)
{
    RecordingContext& area = Make("area");
    RecordingContext& player = Make("player");
    Stand({&area});
    // With -1 as the context to wait for, the start skips the pending state and goes straight into
    // the queue on layer 2.
    ASSERT_TRUE(manager->PostStartAfter(player.GetChildIndex(), -1, 2));
    EXPECT_FALSE(manager->HasPending());
    EXPECT_TRUE(manager->IsStartQueued(player.GetChildIndex()));
    EXPECT_EQ(manager->HighestQueuedStartLayer(), 2);
    // The flags are already set before ProcessCommands runs, so in this case they are applied by
    // the post itself.
    EXPECT_TRUE(player.GetTransitionFlag(0));
    EXPECT_TRUE(player.GetTransitionFlag(1));
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"area", "player"}));
}

TEST_F(CContextNodeTest, NewerStartAfterReplacesThePendingOne)
{
    RecordingContext& area = Make("area");
    RecordingContext& first = Make("first");
    RecordingContext& second = Make("second");
    Stand({&area});
    manager->PostStartAfter(first.GetChildIndex(), area.GetChildIndex(), 0);
    manager->PostStartAfter(second.GetChildIndex(), area.GetChildIndex(), 0);
    // One record in use shows that the replaced command was given back: a node holds a single
    // pending start, and the newer post wins.
    EXPECT_EQ(CountContextCommandsInUse(), 1u);
    ContextCommand pending;
    ASSERT_TRUE(manager->GetPending(pending));
    EXPECT_EQ(pending.child, second.GetChildIndex());

    manager->PostStop(area.GetChildIndex());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"second"}));
    EXPECT_EQ(first.GetStackPosition(), -1);
}

TEST_F(CContextNodeTest, EveryLimitIsRefusedWithoutChangingTheTree)
{
    // 64 children fill the manager; the 65th finds no slot.
    std::vector<std::unique_ptr<RecordingContext>> filler;
    // Counts by the highest slot rather than by a fixed number, so it stops once slot 63 is taken.
    while (manager->GetHighestChild() < CContextNode::kMaxChildren - 1)
        filler.push_back(std::make_unique<RecordingContext>(journal, "filler"));
    RecordingContext extra(journal, "extra");
    EXPECT_EQ(extra.GetChildIndex(), -1);
    EXPECT_EQ(extra.GetParent(), nullptr);

    // 16 queued commands a frame: the 17th is refused.
    for (int32_t slot = 0; slot < 16; ++slot)
        ASSERT_TRUE(manager->PostStart(slot, slot % 9));
    EXPECT_FALSE(manager->PostStart(16, 0));
    EXPECT_FALSE(manager->PostStop(0));
    EXPECT_EQ(manager->GetQueueCount(), 16u);
    EXPECT_FALSE(manager->IsStartQueued(16));

    // 32 records in all: fill the rest with queues of two other nodes.
    RecordingContext side(journal, "side");
    // Side has no children, yet the stops are queued, because their targets are not checked when
    // they are posted. Together with the manager's 16 and the one in other this makes 16 + 15 + 1
    // = 32 records.
    for (int32_t i = 0; i < 15; ++i)
        ASSERT_TRUE(side.PostStop(i));
    RecordingContext other(journal, "other");
    ASSERT_TRUE(other.PostStop(0));
    EXPECT_EQ(CountContextCommandsInUse(), 32u);
    // Other has just one command queued, far below its own limit of 16, so this refusal comes from
    // the shared records.
    EXPECT_FALSE(other.PostStop(1));
    EXPECT_EQ(other.GetQueueCount(), 1u);
    EXPECT_FALSE(manager->PostStartAfter(20, 0, 0));
    EXPECT_FALSE(manager->HasPending());

    // Each node empties its own queue. Side and other are not below the manager, so all three
    // calls are needed to bring the count back to zero.
    manager->ProcessCommands();
    side.ProcessCommands();
    other.ProcessCommands();
    EXPECT_EQ(CountContextCommandsInUse(), 0u);

    // A slot freed by a destroyed context is found again.
    filler.pop_back();
    RecordingContext last(journal, "last");
    EXPECT_EQ(last.GetChildIndex(), CContextNode::kMaxChildren - 1);

    // 32 modal levels: the 33rd is refused.
    for (int32_t level = 0; level < CContextNode::kMaxModalLevels; ++level)
        ASSERT_TRUE(side.PushModalLevel(level));
    EXPECT_FALSE(side.PushModalLevel(40));
    EXPECT_EQ(side.GetModalLevel(), 31);
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(CContextNodeTest, ModalLevelsSuspendRangesAndResumeThemInReverse)
{
    RecordingContext& c0 = Make("c0");
    RecordingContext& c1 = Make("c1");
    RecordingContext& c2 = Make("c2");
    RecordingContext& c3 = Make("c3");
    Stand({&c0, &c1, &c2, &c3});

    // A level at position p suspends what stands below p and is not suspended yet. Level 1 takes
    // c0; level 3 then adds c1 and c2 without telling c0 a second time.
    ASSERT_TRUE(manager->PushModalLevel(1));
    EXPECT_EQ(journal.Take(), (Names{"c0:S+"}));
    ASSERT_TRUE(manager->PushModalLevel(3));
    EXPECT_EQ(journal.Take(), (Names{"c1:S+", "c2:S+"}));
    EXPECT_EQ(manager->GetModalLevel(), 3);

    // Below the modal level: drawn, not updated.
    manager->Update();
    EXPECT_EQ(journal.Take(), (Names{"c3:U"}));
    manager->Render();
    EXPECT_EQ(journal.Take(), (Names{"c0:R", "c1:R", "c2:R", "c3:R"}));

    manager->PopModalLevel();
    EXPECT_EQ(journal.Take(), (Names{"c1:S-", "c2:S-"}));
    manager->Update();
    EXPECT_EQ(journal.Take(), (Names{"c1:U", "c2:U", "c3:U"}));
    manager->PopModalLevel();
    EXPECT_EQ(journal.Take(), (Names{"c0:S-"}));
    EXPECT_EQ(manager->GetModalLevel(), -1);
    // Popping with no level left must do nothing, so an extra pop neither resumes a context twice
    // nor moves the level below -1.
    manager->PopModalLevel();
    EXPECT_TRUE(journal.Take().empty());
}

// A context that holds a modal level at its own position while it is active,
// as the pause and the system contexts do.
class ModalOwnerContext : public RecordingContext {
public:
    using RecordingContext::RecordingContext;
    // Pushing its own position needs the context to be on the stack before it is activated. The
    // pop names no level and takes the newest one, so owners that overlap have to close in reverse
    // order.
    void Activate(bool flag) override
    {
        RecordingContext::Activate(flag);
        if (flag)
            GetParent()->PushModalLevel(GetStackPosition());
        else
            GetParent()->PopModalLevel();
    }
};

TEST_F(CContextNodeTest, StopBelowAModalOwnerMovesItsLevelDownWithIt)
{
    RecordingContext& c0 = Make("c0");
    RecordingContext& c1 = Make("c1");
    ModalOwnerContext pause(journal, "pause");
    Stand({&c0, &c1});
    // Activation pushes level 2, the position of pause above c0 and c1, and so suspends both of
    // them.
    manager->PushTop(pause.GetChildIndex(), true);
    journal.Take();
    ASSERT_EQ(manager->GetModalLevel(), 2);

    manager->PostStop(c0.GetChildIndex());
    manager->ProcessCommands();
    EXPECT_EQ(Stack(), (Names{"c1", "pause"}));
    // With c0 gone, pause stands at position 1. Had the level stayed at 2, pause would be below
    // its own level and would no longer be updated.
    EXPECT_EQ(manager->GetModalLevel(), 1);
    // The stopped context leaves running; the one still below the pause stays suspended.
    EXPECT_EQ(journal.Take(), (Names{"c0:A-", "c0:S-"}));
    EXPECT_EQ(c0.GetModalTop(), -1);
    manager->Update();
    EXPECT_EQ(journal.Take(), (Names{"pause:U"}));

    // The pause can still close, and what it froze runs again.
    manager->PostStop(pause.GetChildIndex());
    manager->ProcessCommands();
    EXPECT_EQ(manager->GetModalLevel(), -1);
    // The level is popped during the deactivation, so c1 is resumed before it gets the foreground
    // back.
    EXPECT_EQ(journal.Take(), (Names{"pause:F-", "pause:A-", "c1:S-", "c1:F+"}));
    manager->Update();
    EXPECT_EQ(journal.Take(), (Names{"c1:U"}));
}

TEST_F(CContextNodeTest, ContextsTakenOffTheStackSilentlyKeepTheModalLevelsTrue)
{
    struct Case {
        const char* label;
        bool move;          // MoveChild to a side node, else RemoveChild
        int32_t removed;    // position taken off the stack of c0 c1 c2 c3
        int32_t levelAfter; // the manager's modal level afterwards
        Names suspensions;  // what the contexts were told
        Names updated;      // what the next update reaches
    };
    // The level starts at 2, owned by c2, with c0 and c1 suspended. Removing from below lowers it
    // to 1, removing c2 ends it and resumes both, and removing c3 leaves it alone. No row expects
    // an A or F entry: these removals are silent.
    const Case cases[] = {
        {"below the owner", false, 0, 1, {"c0:S-"}, {"c2:U", "c3:U"}},
        {"below the owner, moved", true, 1, 1, {"c1:S-"}, {"c2:U", "c3:U"}},
        {"the owner itself", false, 2, -1, {"c0:S-", "c1:S-"}, {"c0:U", "c1:U", "c3:U"}},
        {"above the owner", false, 3, 2, {}, {"c2:U"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        contexts.clear();
        RecordingContext& c0 = Make("c0");
        RecordingContext& c1 = Make("c1");
        RecordingContext& c2 = Make("c2");
        RecordingContext& c3 = Make("c3");
        RecordingContext* all[] = {&c0, &c1, &c2, &c3};
        Stand({&c0, &c1, &c2, &c3});
        ASSERT_TRUE(manager->PushModalLevel(2));
        journal.Take();

        RecordingContext* removed = all[test.removed];
        RecordingContext side(journal, "side");
        if (test.move)
            manager->MoveChild(removed, &side);
        else
            manager->RemoveChild(removed->GetChildIndex());
        EXPECT_EQ(manager->GetModalLevel(), test.levelAfter);
        EXPECT_EQ(journal.Take(), test.suspensions);
        EXPECT_EQ(removed->GetModalTop(), -1);
        manager->Update();
        EXPECT_EQ(journal.Take(), test.updated);
        // Side is destroyed at the end of this row, before the moved context, so the child goes
        // back to the manager while its parent still exists.
        if (test.move)
            manager->MoveChild(removed, manager);
        // Some rows leave a modal level and all leave contexts on the stack. Both are cleared, and
        // the journal emptied, so that the next row starts from nothing.
        while (manager->GetModalTop() >= 0)
            manager->PopModalLevel();
        while (manager->HasActiveChildren())
            manager->Pop(0, false, false);
        journal.Take();
    }
}

TEST_F(CContextNodeTest, SuspendedContextFreezesItsOwnChildren)
{
    RecordingContext& parent = Make("parent");
    RecordingContext& top = Make("top");
    Stand({&parent, &top});
    RecordingContext& child = Make("child");
    // Make attaches the child to the manager, so it has to be moved before it can go on the stack
    // of parent.
    manager->MoveChild(&child, &parent);
    ASSERT_EQ(child.GetParent(), &parent);
    parent.PushTop(child.GetChildIndex(), false);

    manager->Update();
    EXPECT_EQ(journal.Take(), (Names{"parent:U", "child:U", "top:U"}));
    manager->PushModalLevel(1);
    manager->Update();
    // One level on the manager reaches down through parent: the child is told first, then parent,
    // and neither is updated. Rendering still draws both.
    EXPECT_EQ(journal.Take(), (Names{"child:S+", "parent:S+", "top:U"}));
    manager->Render();
    EXPECT_EQ(journal.Take(), (Names{"parent:R", "child:R", "top:R"}));
}

TEST_F(CContextNodeTest, RenderSkipsContextsPoppedSinceTheUpdate)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    Stand({&a, &b});
    manager->Update();
    // Removes b between the two passes. Render must check what is still on the stack instead of
    // relying on what the last update reached.
    manager->Pop(0, false, false);
    journal.Take();
    manager->Render();
    EXPECT_EQ(journal.Take(), (Names{"a:R"}));
}

TEST_F(CContextNodeTest, ProcessingAnEmptyQueueOnlyRefreshesTheSnapshot)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    Stand({&a});
    manager->ProcessCommands();
    EXPECT_EQ(manager->FindAboveInSnapshot(&a), nullptr);
    manager->PushTop(b.GetChildIndex(), false);
    // The push changes the live stack at once, but the snapshot stays as it was until the next
    // ProcessCommands, even one with nothing queued.
    EXPECT_EQ(manager->FindAboveInSnapshot(&a), nullptr);
    journal.Take();
    manager->ProcessCommands();
    EXPECT_EQ(manager->FindAboveInSnapshot(&a), &b);
    EXPECT_EQ(Stack(), (Names{"a", "b"}));
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(CContextNodeTest, QueriesAndBulkSettersCoverThePositionUpToTheTop)
{
    RecordingContext& a = Make("a");
    RecordingContext& b = Make("b");
    RecordingContext& c = Make("c");
    Stand({&a, &b, &c});
    // The setters work from the given position up to the top: from 1 they reach b and c, and from
    // 2 only c.
    manager->SetFinishedWantedFrom(1, true);
    manager->SetTransitionFlagFrom(2, 1, true);
    manager->SetImmediateFinishWantedFrom(1, true);
    EXPECT_EQ((std::vector<bool>{a.IsFinishedWanted(), b.IsFinishedWanted(), c.IsFinishedWanted()}),
              (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(b.GetTransitionFlag(1));
    EXPECT_TRUE(c.GetTransitionFlag(1));
    EXPECT_TRUE(b.IsImmediateFinishWanted());
    EXPECT_FALSE(a.IsImmediateFinishWanted());

    b.canFinish = false;
    EXPECT_FALSE(manager->AllCanFinishFrom(0));
    EXPECT_TRUE(manager->AllCanFinishFrom(2));

    c.SetPlayers(nullptr, nullptr, nullptr);
    // The answer is a stack position: 2 is c, so a second argument of -1 does not exclude the top.
    // On the next line a result of -1 means that no context accepts.
    EXPECT_EQ(manager->FindBelowAccepting(ContextRequestKind_Guided, -1), 2);
    EXPECT_EQ(manager->FindBelowAccepting(ContextRequestKind_Area, -1), -1);

    b.idle = false;
    EXPECT_FALSE(manager->IsIdleNoPending());
    b.idle = true;
    EXPECT_TRUE(manager->IsIdleNoPending());

    a.SetState(CContext::kStateRunning);
    b.SetState(CContext::kStateInactive);
    // The position itself is left out: a is at 0 and its state is not counted, so the inactive b
    // gives the result.
    EXPECT_EQ(manager->LowestStateAbove(0), CContext::kStateInactive);
    // The four calls show both switches: for a, turning on the last argument changes the answer
    // from true to false; for b, turning on the middle one changes it from false to true.
    EXPECT_FALSE(manager->IsUncovered(0, false, true));
    EXPECT_TRUE(manager->IsUncovered(0, false, false));
    EXPECT_FALSE(manager->IsUncovered(1, false, false));
    EXPECT_TRUE(manager->IsUncovered(1, true, false));

    manager->PostStart(manager->GetHighestChild(), 4);
    ContextCommand pattern = ContextCommand::Start(-1, 4);
    EXPECT_EQ(manager->FindQueuedCommand(pattern), -1);
}

TEST_F(CContextNodeTest, DestroyedActiveContextLeavesTheStack)
{
    RecordingContext& a = Make("a");
    // Held by the test instead of the fixture, so that it can be destroyed while it is on the
    // stack.
    auto b = std::make_unique<RecordingContext>(journal, "b");
    RecordingContext& c = Make("c");
    Stand({&a, b.get(), &c});
    manager->Update();
    // Destruction has to take b off the stack and out of whatever the last update left for Render,
    // which would otherwise use a dead object.
    b.reset();
    EXPECT_EQ(Stack(), (Names{"a", "c"}));
    EXPECT_EQ(c.GetStackPosition(), 1);
    journal.Take();
    manager->Render();
    EXPECT_EQ(journal.Take(), (Names{"a:R", "c:R"}));
}

TEST_F(CContextNodeTest, PostsFromTwoThreadsAreAllQueued)
{
    std::vector<RecordingContext*> children;
    for (int i = 0; i < 8; ++i)
        children.push_back(&Make("child"));
    // Each child gets a layer of its own, 0 to 7, so all eight can start in one processing
    // whichever thread posts first. The children are made beforehand and merely read here.
    auto post = [&](int first) {
        for (int i = first; i < first + 4; ++i)
            manager->PostStart(children[i]->GetChildIndex(), i);
    };
    std::thread loading(post, 0);
    post(4);
    loading.join();
    EXPECT_EQ(manager->GetQueueCount(), 8u);
    EXPECT_EQ(CountContextCommandsInUse(), 8u);
    manager->ProcessCommands();
    EXPECT_EQ(manager->GetTopPosition(), 7);
    EXPECT_EQ(CountContextCommandsInUse(), 0u);
}

// Contexts are made on the boot and loading threads while the main thread
// runs the tree's frames: they join the manager as they are made, and some
// move on to a node of their own at once. None of them stands on a stack.
TEST_F(CContextNodeTest, ContextsMadeMovedAndDeletedOnAnotherThreadLeaveTheRunningTreeWhole)
{
    RecordingContext& bottom = Make("bottom");
    RecordingContext& holder = Make("holder");
    RecordingContext& held = Make("held");
    manager->MoveChild(&held, &holder);
    holder.PushTop(held.GetChildIndex(), true);
    Stand({&bottom, &holder});
    int32_t highestBefore = manager->GetHighestChild();

    std::atomic<bool> done{false};
    std::thread loading([&] {
        // A separate journal keeps this thread's contexts away from the one the main thread is
        // filling. Declared outside the loop, it outlives the contexts that refer to it.
        ContextJournal quiet;
        for (int round = 0; round < 200; ++round) {
            std::vector<std::unique_ptr<RecordingContext>> made;
            for (int i = 0; i < 6; ++i) {
                made.push_back(std::make_unique<RecordingContext>(quiet, "made"));
                if (i % 2 == 0) {
                    // Contexts 0, 2 and 4 of each round leave the manager and join holder in two
                    // separate steps, so for a moment they have no parent while frames are
                    // running.
                    manager->RemoveChild(made.back()->GetChildIndex());
                    holder.AddChild(made.back().get());
                }
            }
        }
        // Set after the last round's contexts have been destroyed, so the main loop ends with none
        // of them left.
        done = true;
    });
    int frames = 0;
    // Runs at least ten frames even if the other thread finishes before the first one.
    while (!done || frames < 10) {
        manager->ProcessCommands();
        manager->Update();
        manager->Render();
        ++frames;
    }
    loading.join();

    // The highest slots return to their earlier values only if each temporary context has left the
    // node it was on, the manager or holder.
    EXPECT_EQ(manager->GetHighestChild(), highestBefore);
    EXPECT_EQ(holder.GetHighestChild(), held.GetChildIndex());
    EXPECT_EQ(Stack(), (Names{"bottom", "holder"}));
    EXPECT_EQ(holder.GetTop(), &held);
    Names updates;
    for (const std::string& entry : journal.Take())
        if (entry.back() == 'U')
            updates.push_back(entry);
    // Bottom, holder and held are each updated once a frame, so 10 frames give 30 entries. A
    // missed or repeated update would change the total.
    EXPECT_EQ(updates.size(), size_t(3 * frames));
}

} // namespace
