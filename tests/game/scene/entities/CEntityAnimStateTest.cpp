// The animation-state machine on clips of a test's own (which exist, and
// whether the playing one has finished): numbered states walked one step at
// a time through their transition clips, jumps between unrelated states,
// variants, looping against non-looping states, states without clips, the
// actors' rules, and the events an animated item raises, in order, through a
// real game machine.
#include "game/scene/entities/CEntityAnimState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/core/KdRandom.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "game/scene/items/CSceneItem.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/game/RecordingGameMachine.h"
#include "tests/support/game/TemplateScene.h"

namespace {

using itemtest::ItemTable;

// A machine whose clips are names in a set; a clip plays until the test
// finishes it.
template <class Base> class WithTestClips : public Base {
public:
    std::set<std::string> clips;
    std::vector<std::string> played; // "name", with " loop" and " blend" when asked
    bool finished = false;
    int32_t stops = 0;

    // Ends the playing clip, then runs one update.
    void FinishAndUpdate()
    {
        finished = true;
        this->Update();
    }

protected:
    bool HasClip(const char* name) override { return clips.count(name) != 0; }
    void PlayClip(const char* name, bool loop, bool blend) override
    {
        played.push_back(std::string(name) + (loop ? " loop" : "") + (blend ? " blend" : ""));
        finished = false;
    }
    void StopClip() override { ++stops; }
    bool IsClipFinished() override { return finished; }
    void PoseAtFirstClipStart() override {}
    void PoseAtClipEnd(const char* name) override { played.push_back(std::string("pose end ") + name); }
};

using TestItem = WithTestClips<CSceneItemAnimState>;
using TestActor = WithTestClips<CSceneActorAnimState>;

// Prints "<event> <entity> <state>" for the three events of the machines.
const char* const EventPack = R"(
extern class DebugConsole
  method Print
end
machine SceItems
  trigger OnInitAnimState @take @init
  trigger OnRequestWantedAnimState @take @request
  trigger OnTerminateAnimState @take @terminate
end
global DebugConsole console autonew
global SceItems sceItems autonew
code
take:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
init:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "init"
  call 1 Print
  jump @names
request:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "request"
  call 1 Print
  jump @names
terminate:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "terminate"
  call 1 Print
  jump @names
names:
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

class CEntityAnimStateTest : public itemtest::ItemFixture {
protected:
    CEntityAnimStateTest()
    {
        std::string error;
        EXPECT_TRUE(m_machine.LoadSource(EventPack, error)) << error;
        // Without an event context, events go to the scene's globals.
        m_machine.ResetAllMachines(false);
        m_machine.SetGlobalActive("sceItems", true);
    }

    // An animated item of the row, set up on a node named after it.
    void SetUpItem(TestItem& item, const char* name, std::set<std::string> clips)
    {
        Zaviz::PNode* node = m_scene.AddNode(name);
        ASSERT_TRUE(SetColladaNodeName(node, name));
        item.clips = std::move(clips);
        item.Setup(Item(name), node, nullptr, nullptr, &m_machine);
    }
    void Want(const char* item, const char* state) { m_items->SetWantedAnimState(Item(item), state); }

    // The events printed since the last call, "init Drawer Open" each.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        std::string event;
        int parts = 0;
        for (const std::string& line : m_machine.GetRecord()) {
            if (line.rfind("print ", 0) != 0)
                continue;
            event += (parts ? " " : "") + line.substr(6);
            if (++parts == 3) {
                events.push_back(event);
                event.clear();
                parts = 0;
            }
        }
        m_machine.ClearRecord();
        return events;
    }

    qorvtest::TemplateScene m_scene{"AnimStateScene"};
    qorvtest::RecordingGameMachine m_machine;
};

TEST_F(CEntityAnimStateTest, NumberedStatesAreWalkedOneStepAtATimeAndOtherStatesAreJumpedTo)
{
    AddGroup("ItemGame", {ItemTable({{"Door", "Hall", "Mechanism", "1", "1", "Door_0",
                                      "Door_0,S,Door_1,S,Door_2,S,Open,S"}})});
    TestItem door;
    SetUpItem(door, "Door", {"Door_0", "Door_1", "Door_2", "Open", "Door_0ToDoor_1", "Door_1ToDoor_2"});
    door.Start();
    EXPECT_EQ(door.played, (std::vector<std::string>{"Door_0 loop"}));
    door.played.clear();

    Want("Door", "Door_2");
    door.Update();
    EXPECT_TRUE(door.IsInTransitionState());
    door.FinishAndUpdate();
    EXPECT_STREQ(door.GetCurrentState(), "Door_1");
    door.Update();
    door.FinishAndUpdate();
    EXPECT_STREQ(door.GetCurrentState(), "Door_2");
    EXPECT_EQ(door.played,
              (std::vector<std::string>{"Door_0ToDoor_1", "Door_1 loop", "Door_1ToDoor_2", "Door_2 loop"}));

    // From a numbered state to another name: one jump, no chain walked back.
    door.played.clear();
    Want("Door", "Open");
    door.Update();
    EXPECT_STREQ(door.GetCurrentState(), "Open");
    EXPECT_EQ(door.played, (std::vector<std::string>{"Open loop"}));
}

TEST_F(CEntityAnimStateTest, ChainNumbersAndBasesComeFromTheFirstNumberedPart)
{
    const struct {
        const char* name;
        int32_t number;
        const char* base;
    } cases[] = {
        {"Drawer_2", 2, "Drawer"},
        {"Open", -1, "Open"},
        {"Door_12_Left", 12, "Door"},
        {"Lid-3", 3, "Lid-3"},
        {"_7", 7, ""},
        {"Box2_1", 1, "Box2"},
        {"", -1, ""},
        {"Door_99999999999", 2147483647, "Door_99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CEntityAnimState::GetChainNumber(c.name), c.number);
        char base[64];
        CEntityAnimState::GetChainBase(c.name, c.number, base, sizeof base);
        EXPECT_STREQ(base, c.base);
    }
}

TEST_F(CEntityAnimStateTest, VariantsPlayTheFirstThenSeededRandomOnes)
{
    AddGroup("ItemGame", {ItemTable({{"Fan", "Hall", "Look", "1", "1", "Spin", "Spin,S,3"}})});
    Zaviz::PNode* node = m_scene.AddNode("Fan");
    auto run = [&](uint32_t seed) {
        SeedRandom(seed);
        TestItem fan;
        fan.clips = {"Spin-1", "Spin-2", "Spin-3"};
        fan.Setup(Item("Fan"), node, nullptr, nullptr, &m_machine);
        fan.Start();
        for (int i = 0; i < 12; ++i)
            fan.FinishAndUpdate();
        return fan.played;
    };
    const std::vector<std::string> played = run(7);
    ASSERT_EQ(played.size(), 13u);
    // The first plays once, like every replay: variants never loop.
    EXPECT_EQ(played[0], "Spin-1");
    std::set<std::string> seen(played.begin(), played.end());
    EXPECT_EQ(seen, (std::set<std::string>{"Spin-1", "Spin-2", "Spin-3"}));
    EXPECT_EQ(run(7), played);
}

TEST_F(CEntityAnimStateTest, ALoopingStateLeavesAtOnceAndANonLoopingOneFinishesItsClipFirst)
{
    AddGroup("ItemGame", {ItemTable({{"Wheel", "Hall", "Look", "1", "1", "Turn", "Turn,S,Rest,S"},
                                     {"Swing", "Hall", "Look", "1", "1", "Sway", "Sway,S,N,Rest,S"}})});
    TestItem wheel;
    SetUpItem(wheel, "Wheel", {"Turn", "Rest"});
    wheel.Start();
    Want("Wheel", "Rest");
    wheel.Update();
    EXPECT_STREQ(wheel.GetCurrentState(), "Rest");

    TestItem swing;
    SetUpItem(swing, "Swing", {"Sway", "Rest"});
    swing.Start();
    EXPECT_EQ(swing.played, (std::vector<std::string>{"Sway"}));
    Want("Swing", "Rest");
    swing.Update();
    EXPECT_STREQ(swing.GetCurrentState(), "Sway");
    swing.FinishAndUpdate();
    EXPECT_STREQ(swing.GetCurrentState(), "Rest");
}

TEST_F(CEntityAnimStateTest, StatesWithoutClipsStepOnAndNeverHang)
{
    AddGroup("ItemGame",
             {ItemTable({{"Hatch", "Hall", "Look", "1", "1", "Ajar", "Ajar,S,N,Shut,S,Poke,U"}})});
    TestItem hatch;
    SetUpItem(hatch, "Hatch", {"Shut"});
    hatch.Start();
    EXPECT_FALSE(hatch.IsClipFound());
    EXPECT_EQ(hatch.stops, 1);
    // A non-looping stable state without a clip has nothing that could
    // finish: the next wanted state is taken at once.
    Want("Hatch", "Shut");
    hatch.Update();
    EXPECT_STREQ(hatch.GetCurrentState(), "Shut");
    // A one-shot without a clip does not wait for the looping clip before it.
    Want("Hatch", "Poke");
    hatch.Update();
    EXPECT_TRUE(hatch.IsInOneShotState());
    EXPECT_FALSE(hatch.finished);
    hatch.Update();
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Hatch")), "");
    hatch.Update();
    EXPECT_TRUE(hatch.IsInStableState());
    EXPECT_STREQ(hatch.GetCurrentState(), "");
    EXPECT_TRUE(hatch.IsIdle());
}

TEST_F(CEntityAnimStateTest, ARestoredStateIsPosedAtTheEndOfItsTransition)
{
    AddGroup("ItemGame", {ItemTable({{"Safe", "Hall", "Look", "1", "1", "Closed", "Closed,S,Open,S"}})});
    TestItem safe;
    SetUpItem(safe, "Safe", {"Closed", "ClosedToOpen"});
    Want("Safe", "Open");
    safe.Start();
    EXPECT_EQ(safe.played, (std::vector<std::string>{"pose end ClosedToOpen"}));
    EXPECT_STREQ(safe.GetCurrentState(), "Open");
    EXPECT_TRUE(safe.IsIdle());
}

TEST_F(CEntityAnimStateTest, AnActorStartsInactiveRestsAfterAOneShotAndRaisesNoEvents)
{
    Zaviz::PNode* node = m_scene.AddNode("Guard");
    ASSERT_TRUE(SetColladaNodeName(node, "Guard"));
    TestActor actor;
    actor.clips = {"Inactive", "Walk"};
    actor.Setup(node, nullptr, &m_machine);
    actor.SetWantedState("Walk");
    actor.Start();
    EXPECT_STREQ(actor.GetCurrentState(), "Inactive");
    EXPECT_STREQ(actor.GetWantedState(), "Inactive");

    actor.SetWantedState("Walk");
    actor.Update();
    EXPECT_STREQ(actor.GetCurrentState(), "Walk");
    actor.FinishAndUpdate();
    EXPECT_STREQ(actor.GetWantedState(), "");
    actor.Update();
    EXPECT_STREQ(actor.GetCurrentState(), "");
    // It keeps its last pose: nothing plays until a new state is given.
    EXPECT_EQ(actor.played, (std::vector<std::string>{"Inactive loop", "Walk"}));
    actor.Update();
    EXPECT_EQ(actor.played.size(), 2u);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(CEntityAnimStateTest, ABlendingMachineSkipsTheBlendOfOnePlayWhenAsked)
{
    TestActor actor;
    actor.clips = {"Inactive", "Wave", "Bow"};
    actor.Setup(nullptr, nullptr, nullptr);
    actor.SetBlend(true);
    actor.SetSkipBlendOnce(true);
    actor.Start();
    actor.SetWantedState("Wave");
    actor.Update();
    actor.SetWantedState("Bow");
    actor.Update();
    EXPECT_EQ(actor.played, (std::vector<std::string>{"Inactive loop", "Wave blend", "Bow blend"}));
}

TEST_F(CEntityAnimStateTest, AnAnimatedItemRaisesItsEventsInOrder)
{
    AddGroup("ItemGame",
             {ItemTable({{"Drawer", "Hall", "Mechanism", "1", "1", "Closed", "Closed,S,Open,S,Shake,U"}})});
    TestItem drawer;
    SetUpItem(drawer, "Drawer", {"Closed", "Open", "Shake"});
    // Start and Stop raise nothing.
    drawer.Start();
    EXPECT_TRUE(TakeEvents().empty());

    Want("Drawer", "Open");
    drawer.Update();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"terminate Drawer Closed", "init Drawer Open"}));

    Want("Drawer", "Shake");
    drawer.Update();
    drawer.Update();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"terminate Drawer Open", "init Drawer Shake"}));
    // The one-shot ends without a new request: the row's wanted state is
    // emptied, and the machine rests in the empty state.
    drawer.FinishAndUpdate();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"request Drawer Shake"}));
    EXPECT_STREQ(m_items->GetWantedAnimState(Item("Drawer")), "");
    EXPECT_FALSE(drawer.IsIdle());
    drawer.Update();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"terminate Drawer Shake", "init Drawer "}));
    EXPECT_TRUE(drawer.IsIdle());

    drawer.Stop();
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(drawer.KdStateGraph::IsIdle());
}

} // namespace
