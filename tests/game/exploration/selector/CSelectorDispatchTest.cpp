// The selector's validation dispatch with recording targets and a recording
// game machine: the interaction id, the validation sound, "OnInteract" taken
// or not, the target kinds and their guards; and the tool sounds.
#include "game/exploration/selector/CSelector.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/selector/CSelectorMode.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/scene/items/CSceneItem.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/game/RecordingGameMachine.h"
#include "tests/support/game/TemplateScene.h"

// The dispatch tests send items to the selector's validation and read back what it did from
// recorders. The fixture swaps the process-wide sound sink and target functions for recording
// ones, fills a table with one item per situation, and wraps the chosen row in a short-lived
// entity for each call. A validation then leaves three traces to compare: the sound asked for, the
// last interaction id, and the target followed. A scripted listener can take the interaction,
// which leaves the target unfollowed. The remaining tests cover the tool sounds, the magnifier's
// angle and damaged item tables.
int SelectorDispatchFuzzOne(const uint8_t* data, size_t size);

namespace {

// Long enough that "_" and a 60-character part overrun the id: 100 + 1 leaves room for 26 of the
// 60 before the 127-character cut.
const std::string kGear(100, 'G');

// Both blocks store the id they are handed into a local first. The @take block then leaves true as
// its answer, which makes the listener take the interaction; @run leaves nothing behind.
const char* const kTakingPack = R"(
machine Listener
  trigger OnInteract @take @run
end
global Listener aeaDebug autonew
code
take:
  open
  local string id
  store id
  bool true
  close
  return
run:
  open
  local string id
  store id
  close
  return
)";

// Installed through a global pointer, so whoever sets it must set null again before the recorder
// goes out of scope.
class RecordingSounds : public CSelectorSounds {
public:
    void Play(const char* name, bool loop) override
    {
        // The prefix keeps looped and one-shot sounds apart, so a test can tell which kind was
        // asked for and not just the name.
        calls.push_back((loop ? "loop " : "play ") + std::string(name));
    }
    void Stop(const char* name) override { calls.push_back("stop " + std::string(name)); }
    std::vector<std::string> calls;
};

// The targets are free functions with no object to record into, hence a file-wide list. It
// outlives each test, so the fixture clears it on construction.
std::vector<std::string> s_followed;

void World(const char* world, const char* view)
{
    s_followed.push_back("world " + std::string(world) + " " + view);
}
void View(const char* view)
{
    s_followed.push_back("view " + std::string(view));
}
bool HQTool(const char* name)
{
    s_followed.push_back("hq " + std::string(name));
    // The comparison is case sensitive: "map" is recorded as asked for, then refused, which is
    // what makes the selector log that it names no tool.
    return std::string(name) == "Map";
}
void Conclusion()
{
    s_followed.push_back("conclusion");
}

class DispatchArena : public CSceneInteractionArena {
public:
    bool IsUVLampAvailable() override { return true; }
};

// An item entity of any kind over a row and a node.
class DispatchItem : public CSceneItem {
public:
    // Fills the entity's fields directly, so a test can pair a row with a kind the row itself
    // would not suggest, such as "Key" with kind 3.
    DispatchItem(const ItemReference& item, int32_t kind, Zaviz::PNode* node)
    {
        m_item = item;
        m_kind = kind;
        m_node = node;
    }
};

class CSelectorDispatchTest : public itemtest::ItemFixture {
protected:
    CSelectorDispatchTest()
    {
        CSelectorSounds::Set(&m_sounds);
        // Saved before the overwrite below, so that the destructor can hand the next test the
        // targets it would have found.
        m_previous = CSelectorTargets::Get();
        CSelectorTargets::Get() = CSelectorTargets{&World, &View, &HQTool, &Conclusion};
        s_followed.clear();
        // The ninth column is the target's kind and the tenth its value. Commas separate a
        // machine's parts and "_" splits a World value in two, so "Paris_Hall" is followed as
        // "Paris" and "Hall".
        AddGroup("Dispatch",
                 {itemtest::ItemTable({
                     {"Key", "S", "Take", "1", "1", "", "", "", "World", "Paris_Hall"},
                     {"Door", "S", "Open", "1", "1", "", "", "", "View", "Hall", "", "", "Open"},
                     {"Machine", "S", "MachineAT", "1", "1", "", "", "", "View", "Lever,Wheel"},
                     {"Single", "S", "MachineAT", "1", "1", "", "", "", "View", ",Lever,"},
                     {"Map", "S", "Look", "1", "1", "", "", "", "HQTool", "map"},
                     {"Town", "S", "Look", "1", "1", "", "", "", "World", "Paris"},
                     {"Book", "S", "Look", "1", "1", "", "", "", "Conclusion", ""},
                     {"Toy", "S", "Look", "1", "1", "", "", "", "MiniGame", "Toy"},
                     {kGear, "S", "MachineAT", "1", "1", "", "", "", "View", std::string(60, 'p')},
                     {"Long", "S", "Look", "1", "1", "", "", "", "World",
                      std::string(40, 'w') + "_" + std::string(100, 'v')},
                 })});
        m_arena.GetSelector();
    }
    ~CSelectorDispatchTest() override
    {
        // Both globals are reset here, before the members are destroyed; otherwise the sound
        // pointer would outlive m_sounds.
        CSelectorTargets::Get() = m_previous;
        CSelectorSounds::Set(nullptr);
    }
    // The item's entity on a node of the item's COLLADA name.
    void Validate(const char* name, int32_t kind, bool primary, bool secondary)
    {
        // A reference into the map, so the node made on first use is stored for later calls.
        // "Machine" is validated twice in one test and gets the same node both times.
        Zaviz::PNode*& node = m_nodes[name];
        if (!node) {
            node = m_scene.AddNode((std::string(name) + "Node").c_str());
            EXPECT_TRUE(node && SetColladaNodeName(node, name));
        }
        // The entity lives only for this call, so what the tests check afterwards must come from
        // the selector or the recorders, not from the entity.
        DispatchItem entity(Item(name), kind, node);
        m_arena.GetSelector()->Validate(&entity, primary, secondary);
    }

    qorvtest::TemplateScene m_scene{"DispatchScene"};
    std::map<std::string, Zaviz::PNode*> m_nodes;
    RecordingSounds m_sounds;
    CSelectorTargets m_previous;
    DispatchArena m_arena;
};

} // namespace

TEST_F(CSelectorDispatchTest, AnUntakenValidationPlaysItsSoundAndFollowsTheItemsTarget)
{
    struct Case {
        const char* item;
        int32_t kind;
        bool secondary;
        std::string sound;
        std::string id;
        std::vector<std::string> followed;
    };
    // With the value "Lever,Wheel" the primary command picks the first part and the secondary the
    // second, and the part also names the sound and ends the id. Only kind 0 follows a target.
    // "Key" loses its Take sound under the other kinds, while "Door" keeps Open. "Long" keeps 63
    // characters: 40 of 'w', the "_" and 22 of 'v'.
    const Case cases[] = {
        {"Key", 0, false, "play Selector_Take", "Key", {"world Paris Hall"}},
        {"Door", 0, false, "play Selector_Open", "Door", {"view Hall"}},
        {"Machine", 0, false, "play Selector_Lever", "Machine_Lever", {"view Lever"}},
        {"Machine", 0, true, "play Selector_Wheel", "Machine_Wheel", {"view Wheel"}},
        {"Book", 0, false, "play Selector_Validate", "Book", {"conclusion"}},
        {"Toy", 0, false, "play Selector_Validate", "Toy", {}},
        {"Map", 0, false, "play Selector_Validate", "Map", {"hq map"}},
        {"Town", 0, false, "play Selector_Validate", "Town", {}},
        {"Door", 1, false, "play Selector_Open", "Door", {}},
        {"Key", 1, false, "play Selector_Validate", "Key", {}},
        {"Key", 2, false, "play Selector_Validate", "Key", {}},
        {"Key", 3, false, "play Selector_Validate", "Key", {}},
        {"Long",
         0,
         false,
         "play Selector_Validate",
         "Long",
         {"world " + std::string(40, 'w') + " " + std::string(22, 'v')}},
        // A MachineAT id past 127 characters is cut there.
        {kGear.c_str(),
         0,
         false,
         "play Selector_" + std::string(60, 'p'),
         kGear + "_" + std::string(26, 'p'),
         {"view " + std::string(60, 'p')}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.item) + " kind " + std::to_string(row.kind));
        // The recorders only ever append, so each row starts them empty to be compared with its
        // own calls alone.
        m_sounds.calls.clear();
        s_followed.clear();
        Validate(row.item, row.kind, !row.secondary, row.secondary);
        EXPECT_EQ(m_sounds.calls, std::vector<std::string>{row.sound});
        EXPECT_EQ(m_arena.GetSelector()->GetLastInteractionId(), row.id);
        EXPECT_EQ(s_followed, row.followed);
    }
    // The long target is cut to its part's 63 characters before the split.
    EXPECT_TRUE(itemtest::Logged(m_log, "is cut to 63 characters"));
    // The log gathers messages over the whole loop, so one look after it covers the rows that
    // cause them: the long machine id, then "Town" and "Map".
    EXPECT_TRUE(itemtest::Logged(m_log, "the interaction id"));
    EXPECT_TRUE(itemtest::Logged(m_log, "\"Paris\" holds no \"_\""));
    EXPECT_TRUE(itemtest::Logged(m_log, "\"map\" names no tool; refused"));
}

TEST_F(CSelectorDispatchTest, TheSecondCommandActsOnlyOnAMachineWithASecondPart)
{
    // Three validations in a row that must do nothing: a secondary command on a plain item, one on
    // a machine with a single non-empty part, and a call with neither command. Nothing is cleared
    // in between, so the empty lists speak for all three.
    Validate("Key", 0, false, true);
    Validate("Single", 0, false, true);
    Validate("Key", 0, false, false);
    EXPECT_TRUE(m_sounds.calls.empty());
    EXPECT_TRUE(s_followed.empty());
    Validate("Single", 0, true, false);
    EXPECT_EQ(s_followed, std::vector<std::string>{"view Lever"}) << "empty parts are skipped";
}

TEST_F(CSelectorDispatchTest, ATakenOnInteractContinuesThroughTheScenarioAndFollowsNoTarget)
{
    qorvtest::RecordingGameMachine machine;
    std::string error;
    ASSERT_TRUE(machine.LoadSource(kTakingPack, error)) << error;
    machine.SetGlobalActive("aeaDebug", true);
    m_arena.SetScriptMachine(&machine);
    Validate("Machine", 0, false, true);
    EXPECT_EQ(machine.GetRecord(), std::vector<std::string>{"trigger Listener::OnInteract"});
    EXPECT_STREQ(m_arena.GetSelector()->GetLastInteractionId(), "Machine_Wheel");
    // Taking the interaction suppresses the target only; the sound is still played.
    EXPECT_EQ(m_sounds.calls, std::vector<std::string>{"play Selector_Wheel"});
    EXPECT_TRUE(s_followed.empty());
    // The arena belongs to the fixture and outlives this local machine, so it must let go of the
    // pointer first.
    m_arena.SetScriptMachine(nullptr);
    machine.Unload();
}

TEST_F(CSelectorDispatchTest, UnfilledTargetsAreLoggedAndIgnored)
{
    // Leaves every target without a function. The fixture's destructor still restores the saved
    // set, so the change ends with this test.
    CSelectorTargets::Get() = CSelectorTargets{};
    for (const char* item : {"Key", "Door", "Map", "Book"})
        Validate(item, 0, true, false);
    for (const char* target : {"World", "View", "HQTool", "Conclusion"})
        EXPECT_TRUE(itemtest::Logged(m_log, std::string("no one takes the ") + target)) << target;
}

TEST(CSelectorMode, StartAndStopSoundsPlayOutAndOnlyTheLoopStops)
{
    RecordingSounds sounds;
    CSelectorSounds::Set(&sounds);
    CSelector selector(nullptr);
    CSelectorMode& mode = selector.GetMode();
    mode.Start(&selector);
    mode.Update();
    // The mode rests in its loop state even with no tool chosen, and no sound has been asked for
    // by then.
    EXPECT_TRUE(mode.IsIn(mode.m_loopState));
    selector.SetTool(CSelector::kToolUV);
    // Several updates, because a tool change passes through more than one state: the lamp's On
    // sound first, then its loop.
    for (int frame = 0; frame < 4; ++frame)
        mode.Update();
    EXPECT_EQ(mode.GetSoundName(), std::string("Selector_UVLoop"));
    selector.SetTool(CSelector::kToolMagnify);
    for (int frame = 0; frame < 4; ++frame)
        mode.Update();
    // The magnifier's sound was played once and not looped, so stopping here adds no further
    // "stop" to the record.
    mode.Stop();
    EXPECT_EQ(sounds.calls,
              (std::vector<std::string>{"play Selector_UVOn", "loop Selector_UVLoop", "stop Selector_UVLoop",
                                        "play Selector_UVOff", "play Selector_Magnify"}));
    // Locals die in reverse order, so the selector is destroyed before the recorder; by then the
    // global already points at neither.
    CSelectorSounds::Set(nullptr);
}

TEST(CSelectorDispatch, TheMagnifierSeesASixthOfTheSceneCamerasAngle)
{
    EXPECT_NEAR(CSelector::MagnifyFov(60.0f), 5.86f, 0.005f);
}

TEST(SelectorDispatchFuzz, DamagedTablesDispatchOrFailCleanly)
{
    // The 300-character values run well past the 63 characters kept of a target, and "A_B,C_D"
    // needs both the comma and the "_" split, so damage lands on rows that already exercise the
    // cutting and splitting.
    const std::string table = itemtest::ItemTable({
        {"Key", "S", "Take", "1", "1", "", "", "", "World", "Paris_Hall"},
        {"Machine", "S", "MachineAT", "1", "1", "", "", "", "World", "A_B,C_D", "", "", "Lever"},
        {"Map", "S", "Look", "1", "1", "", "", "", "HQTool", std::string(300, 'm')},
        {"Town", "S", "Look", "1", "1", "", "", "", "World", std::string(300, '_')},
    });
    qorvtest::expectDamageSurvived(table, &SelectorDispatchFuzzOne, 3, 64);
    // The lambda supplies the undamaged table as the seed's content, and the last check demands
    // that the entry point returns 0 for the seed.
    const std::string seed =
        qorvtest::readFuzzSeed("SelectorDispatchFuzz", "dispatch.txt", [&] { return table; });
    EXPECT_EQ(SelectorDispatchFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
}
