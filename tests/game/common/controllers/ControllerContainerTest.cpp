/*
 * Tests ControllerContainer directly, without a script machine: how its sets are filled, lent
 * from, updated and carried from one scene to the next. Set 0 holds the global controllers and the
 * further sets hold a reduced choice of kinds. OnSceneLoad marks set 0 as allocated, so Allocate
 * hands out controllers from the other sets until a global one is freed. The kind table is static
 * and decides which class a container creates, so the fixture empties it around each test and a
 * test that wants its own class registers a factory before it builds the container.
 */
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/IControllerScene.h"

#include <gtest/gtest.h>

// This file's own names, apart from those of the files built with it.
namespace controllercontainertest {

namespace {

class FakeScene : public IControllerScene {
public:
    Zaviz::PDatabase* GetDatabase() override { return nullptr; }
    const char* GetFolder() override { return ""; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return true; }
    bool IsOwnerFinishedWanted() override { return false; }
};

// A timer whose idleness the test sets and whose updates it counts.
class ProbeTimer : public CController {
public:
    void Update() override { ++updates; }
    bool IsIdle() override { return idle; }
    int GetIndex() const override { return ControllerKindTimer; }
    bool idle = true;
    int updates = 0;
};

// Both arguments are ignored, so each timer made for the table starts idle with no updates
// counted.
CController* MakeProbeTimer(int, int)
{
    return new ProbeTimer;
}

class ControllerContainerTest : public ::testing::Test {
protected:
    void SetUp() override { ControllerKindTable::Clear(); }
    // A factory left in the table would give the containers of later tests ProbeTimers.
    void TearDown() override { ControllerKindTable::Clear(); }
    // Two scenes with different addresses let a test tell which load a controller was last
    // attached by.
    FakeScene scene;
    FakeScene nextScene;
};

TEST_F(ControllerContainerTest, KindNamesAreFoundExactlyAndUnknownNamesAreMinusOne)
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        EXPECT_EQ(FindControllerKind(ControllerKindNames[kind]), kind);
    }
    // A wrong case, a trailing blank, an empty text, a mere prefix and the container's own class
    // name: each is close to a kind name but none is one.
    for (const char* name :
         {"controllertimer", "ControllerTimer ", "", "Controller", "ControllerContainer"}) {
        EXPECT_EQ(FindControllerKind(name), -1) << name;
    }
    EXPECT_EQ(FindControllerKind(nullptr), -1);
}

TEST_F(ControllerContainerTest, SetsHoldTheFullAndReducedKinds)
{
    ControllerContainer container(4, 3, 2);
    ASSERT_EQ(container.GetSetCount(), 4);
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        // No scene is loaded yet, so even the global controllers are still free.
        EXPECT_EQ(container.GetSet(0)->GetState(kind), CControllerSet::StateFree);
        ASSERT_NE(container.GetController(kind), nullptr);
        EXPECT_EQ(container.GetController(kind)->GetIndex(), kind);
        // Sets 1 to 3 have a free controller for a reduced kind and report StateAbsent for the
        // others, while set 0 has every kind.
        const int expected =
            CControllerSet::IsInReducedSet(kind) ? CControllerSet::StateFree : CControllerSet::StateAbsent;
        for (int set = 1; set < 4; ++set) {
            EXPECT_EQ(container.GetSet(set)->GetState(kind), expected) << set << " " << kind;
        }
    }
    // A stand-in controller does nothing and is idle.
    EXPECT_TRUE(container.GetController(ControllerKindFocus)->IsIdle());
    int command = 0, gesture = 0;
    container.GetController(ControllerKindInput)->GetGuideSlot(command, gesture);
    EXPECT_EQ(command, -1);
    EXPECT_EQ(gesture, -2);
}

TEST_F(ControllerContainerTest, TimersComeFromSetsOneToThreeThenNoneAndAFreedOneComesBack)
{
    ControllerContainer container(4, 1, 1);
    container.OnSceneLoad(&scene, nullptr);
    CController* timers[3];
    // Loans are taken from the lowest set with a free timer. Set 0 is passed over because the
    // scene load has already allocated its timer.
    for (int set = 1; set <= 3; ++set) {
        timers[set - 1] = container.Allocate(ControllerKindTimer);
        EXPECT_EQ(timers[set - 1], container.GetSet(set)->GetController(ControllerKindTimer));
        EXPECT_EQ(timers[set - 1]->GetScene(), &scene);
    }
    EXPECT_EQ(container.Allocate(ControllerKindTimer), nullptr);
    container.Deallocate(timers[1]);
    EXPECT_EQ(container.GetSet(2)->GetState(ControllerKindTimer), CControllerSet::StateFree);
    EXPECT_EQ(container.Allocate(ControllerKindTimer), timers[1]);
    // Unknown kinds and foreign controllers change nothing.
    EXPECT_EQ(container.Allocate(-1), nullptr);
    EXPECT_EQ(container.Allocate(ControllerKindCount), nullptr);
    container.Deallocate(nullptr);
    // It reports the index of a real timer, so the container must tell its own controllers by
    // identity and not by kind.
    CControllerStub foreign(ControllerKindTimer);
    container.Deallocate(&foreign);
    for (int set = 0; set < 4; ++set) {
        EXPECT_EQ(container.GetSet(set)->GetState(ControllerKindTimer), CControllerSet::StateAllocated);
    }
}

TEST_F(ControllerContainerTest, TheFocusControllerIsLentOnlyAfterTheGlobalOneIsFreed)
{
    ControllerContainer container(4, 1, 1);
    container.OnSceneLoad(&scene, nullptr);
    // The focus controller exists in set 0 alone, and the scene load has allocated it there, so
    // there is none to lend.
    EXPECT_EQ(container.Allocate(ControllerKindFocus), nullptr);
    CController* focus = container.GetController(ControllerKindFocus);
    container.Deallocate(focus);
    EXPECT_EQ(container.Allocate(ControllerKindFocus), focus);
    // The freed controller can be lent once; after that the kind has run out again.
    EXPECT_EQ(container.Allocate(ControllerKindFocus), nullptr);
}

TEST_F(ControllerContainerTest, UnloadFreesSetZeroStopsEveryControllerAndKeepsLoans)
{
    ControllerContainer container(4, 1, 1);
    container.OnSceneLoad(&scene, nullptr);
    CController* first = container.Allocate(ControllerKindTimer);
    CController* second = container.Allocate(ControllerKindTimer);
    // Pins the second loan to set 2, which the state check after the unload depends on.
    ASSERT_EQ(second, container.GetSet(2)->GetController(ControllerKindTimer));
    first->Start();
    second->Start();
    container.GetController(ControllerKindPicking)->Start();

    container.OnSceneUnload();
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        EXPECT_EQ(container.GetSet(0)->GetState(kind), CControllerSet::StateFree);
        for (int set = 0; set < 4; ++set) {
            // The reduced sets have no controller for some kinds and answer null for them.
            if (CController* controller = container.GetSet(set)->GetController(kind)) {
                EXPECT_FALSE(controller->IsStarted());
                EXPECT_EQ(controller->GetScene(), nullptr);
            }
        }
    }
    // A loan outlives its scene: the controller was stopped and detached, but it stays allocated
    // until someone gives it back.
    EXPECT_EQ(container.GetSet(2)->GetState(ControllerKindTimer), CControllerSet::StateAllocated);

    container.OnSceneLoad(&nextScene, nullptr);
    // The next load attaches the lent timer and also set 3's timer, which was never lent, and it
    // allocates set 0 anew.
    EXPECT_EQ(second->GetScene(), &nextScene);
    EXPECT_EQ(container.GetSet(3)->GetController(ControllerKindTimer)->GetScene(), &nextScene);
    EXPECT_EQ(container.GetSet(0)->GetState(ControllerKindFocus), CControllerSet::StateAllocated);
}

TEST_F(ControllerContainerTest, IdleIsTheAndOfTheAllocatedControllersAndOnlyTheyAreUpdated)
{
    // The factory has to be in the table before the container is built; otherwise the casts to
    // ProbeTimer below would be wrong.
    ControllerKindTable::SetFactory(ControllerKindTimer, MakeProbeTimer);
    ControllerContainer container(4, 1, 1);
    auto* global = static_cast<ProbeTimer*>(container.GetController(ControllerKindTimer));
    auto* spare = static_cast<ProbeTimer*>(container.GetSet(1)->GetController(ControllerKindTimer));
    // Busy but not allocated, so it must not count against the container's idleness until it is
    // lent.
    spare->idle = false;
    EXPECT_TRUE(container.IsIdle()); // nothing allocated yet
    container.OnSceneLoad(&scene, nullptr);
    EXPECT_TRUE(container.IsIdle());
    global->idle = false;
    EXPECT_FALSE(container.IsIdle());
    global->idle = true;
    // Only set 0's timer is allocated at this point, so the spare one keeps its count of 0.
    container.Update();
    EXPECT_EQ(global->updates, 1);
    EXPECT_EQ(spare->updates, 0);
    // The spare timer is set 1's, the first to be lent. From here its idle flag and its updates
    // count.
    ASSERT_EQ(container.Allocate(ControllerKindTimer), spare);
    EXPECT_FALSE(container.IsIdle());
    container.Update();
    EXPECT_EQ(spare->updates, 1);
}

TEST_F(ControllerContainerTest, TheWorldContainerIsForgottenWhenDestroyed)
{
    {
        ControllerContainer world(4, 1, 1);
        ControllerContainer::SetWorldContainer(&world);
        EXPECT_EQ(ControllerContainer::GetWorldContainer(), &world);
    }
    // The destructor has to clear the static pointer, or it would go on naming an object whose
    // scope has ended.
    EXPECT_EQ(ControllerContainer::GetWorldContainer(), nullptr);
}

} // namespace

} // namespace controllercontainertest
