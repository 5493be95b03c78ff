// The script class "ItemManager" on a pack built with the assembler: each
// native on a known item, then every native on a name no table holds, a
// state no list names and a type no table knows, which answer false, -1 or
// "" with a log line and change nothing.
#include "game/scene/items/CItemManagerNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSNativeRegistrars.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/game/scene/ItemFixture.h"

namespace {

using itemtest::ItemTable;
using itemtest::Logged;
using qorvtest::Arg;

// Declares the thirteen natives that the tests call by name. The global "items" with autonew
// supplies the instance that Call looks up, so renaming it here means renaming it there too.
const char* const Pack = R"(
extern class ItemManager
  method SetWantedAnimState
  method GetCurrentAnimState
  method GetWantedAnimState
  method GetResetWantedAnimState
  method GetChainIdByStateName
  method SetInteractive
  method GetInteractive
  method SetInteractiveLock
  method GetInteractiveLock
  method SetInteractionType
  method GetInteractionType
  method SetVisible
  method GetVisible
end
global ItemManager items autonew
)";

class CItemManagerNativesTest : public itemtest::ItemFixture {
protected:
    CItemManagerNativesTest()
    {
        // The last column pairs each state with "S". Drawer_0 to Drawer_2 carry a number and Open
        // does not, which lets the chain id lookup be tried on both kinds of state.
        AddGroup("ItemGame", {ItemTable({{"Drawer", "Hall", "Mechanism", "1", "1", "Drawer_0",
                                          "Drawer_0,S,Drawer_1,S,Drawer_2,S,Open,S"}})});
        // The registrar goes in before the source is loaded, because loading binds the natives the
        // pack declares.
        CItemManagerNatives::InstallRegistrar();
        EXPECT_TRUE(m_vm.LoadSource(Pack));
        // The binding's report of the other classes' natives.
        m_log.lines.clear();
    }
    ~CItemManagerNativesTest() override
    {
        // The registrar slot outlives the fixture, so it is emptied here to keep this binding out
        // of tests that run later in the same process.
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ItemManager, nullptr);
    }

    // Calls a native on the global "items" and returns its answer as text with the kind in front,
    // such as "int 2" or "bool false". A native that pushes nothing gives "none", so a setter that
    // starts to return a value fails its step.
    std::string Call(const char* method, const std::vector<Arg>& args)
    {
        KdLSInstance* instance = m_vm.Global("items");
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return "no instance";
        // The height before the call tells whether a result was pushed. After the one pop the
        // stack must be back at this height, so a native that leaves a second value behind fails
        // too.
        const int32_t top = m_vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(m_vm, instance, method, args)) << method;
        std::string result = m_vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(m_vm) : "none";
        EXPECT_EQ(m_vm.GetValueStack().GetTop(), top) << method;
        return result;
    }

    qorvtest::GameMachine m_vm;
};

// One call and the text expected back from Call.
struct Step {
    const char* method;
    std::vector<Arg> args;
    const char* result;
};

TEST_F(CItemManagerNativesTest, NativesReadAndChangeTheRowOfAnItem)
{
    // The order matters, since each getter reads what the setter before it left. After the change
    // to Drawer_2 the reset state must still be Drawer_0. Open is fourth in the list yet answers
    // -1, so the chain id is not simply the position.
    const Step steps[] = {
        {"GetWantedAnimState", {Arg::T("Drawer")}, "string \"Drawer_0\""},
        {"SetWantedAnimState", {Arg::T("Drawer"), Arg::T("Drawer_2")}, "none"},
        {"GetWantedAnimState", {Arg::T("Drawer")}, "string \"Drawer_2\""},
        {"GetResetWantedAnimState", {Arg::T("Drawer")}, "string \"Drawer_0\""},
        {"GetChainIdByStateName", {Arg::T("Drawer"), Arg::T("Drawer_2")}, "int 2"},
        {"GetChainIdByStateName", {Arg::T("Drawer"), Arg::T("Open")}, "int -1"},
        {"SetInteractive", {Arg::T("Drawer"), Arg::B(false)}, "none"},
        {"GetInteractive", {Arg::T("Drawer")}, "bool false"},
        {"SetInteractiveLock", {Arg::T("Drawer"), Arg::B(true)}, "none"},
        {"GetInteractiveLock", {Arg::T("Drawer")}, "bool true"},
        {"SetInteractionType", {Arg::T("Drawer"), Arg::T("ExitDoor")}, "none"},
        {"GetInteractionType", {Arg::T("Drawer")}, "string \"ExitDoor\""},
        {"SetVisible", {Arg::T("Drawer"), Arg::B(false)}, "none"},
        {"GetVisible", {Arg::T("Drawer")}, "bool false"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
    // Valid calls stay silent, and so does the chain id lookup that answers -1 for Open.
    EXPECT_TRUE(m_log.lines.empty());

    // The current state is the animated entity's in a loaded scene.
    CreateSceneItemPools();
    CSceneItemAnimState* entity = TakeSceneItemAnimState();
    // The entity picks up the wanted state left by the steps above, hence Drawer_2 and not the
    // table's Drawer_0.
    entity->Setup(Item("Drawer"), nullptr, nullptr, nullptr, nullptr);
    entity->Start();
    EXPECT_EQ(Call("GetCurrentAnimState", {Arg::T("Drawer")}), "string \"Drawer_2\"");
    // The entity goes back to its pool before the pools are destroyed.
    GiveSceneItemAnimState(entity);
    DestroySceneItemPools();
}

TEST_F(CItemManagerNativesTest, UnknownNamesAnswerNothingAndChangeNothing)
{
    const Step steps[] = {
        {"SetWantedAnimState", {Arg::T("Ghost"), Arg::T("Open")}, "none"},
        {"GetCurrentAnimState", {Arg::T("Ghost")}, "string \"\""},
        {"GetWantedAnimState", {Arg::T("Ghost")}, "string \"\""},
        {"GetResetWantedAnimState", {Arg::T("Ghost")}, "string \"\""},
        {"GetChainIdByStateName", {Arg::T("Ghost"), Arg::T("Drawer_2")}, "int -1"},
        {"SetInteractive", {Arg::T("Ghost"), Arg::B(true)}, "none"},
        {"GetInteractive", {Arg::T("Ghost")}, "bool false"},
        {"SetInteractiveLock", {Arg::T("Ghost"), Arg::B(true)}, "none"},
        {"GetInteractiveLock", {Arg::T("Ghost")}, "bool false"},
        {"SetInteractionType", {Arg::T("Ghost"), Arg::T("Look")}, "none"},
        {"GetInteractionType", {Arg::T("Ghost")}, "string \"\""},
        {"SetVisible", {Arg::T("Ghost"), Arg::B(true)}, "none"},
        {"GetVisible", {Arg::T("Ghost")}, "bool false"},
        // A known item with a type no table knows, or no scene entity.
        {"SetInteractionType", {Arg::T("Drawer"), Arg::T("Dance")}, "none"},
        {"GetInteractionType", {Arg::T("Drawer")}, "string \"Mechanism\""},
        {"GetCurrentAnimState", {Arg::T("Drawer")}, "string \"\""},
        // A state the list does not name is logged and still set.
        {"SetWantedAnimState", {Arg::T("Drawer"), Arg::T("Reopen")}, "none"},
        {"GetWantedAnimState", {Arg::T("Drawer")}, "string \"Reopen\""},
        // Arguments of the wrong kind read as the empty name.
        {"GetVisible", {Arg::I(7)}, "bool false"},
    };
    for (const Step& step : steps) {
        // Counted anew for each step, so that a line logged by an earlier step cannot satisfy the
        // check for this one.
        const size_t lines = m_log.lines.size();
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
        const std::string method = step.method;
        // These two getters also run on the drawer, where they succeed and need not log. The
        // exemption goes by method name, so it covers their Ghost steps as well.
        if (method != "GetInteractionType" && method != "GetWantedAnimState") {
            EXPECT_GT(m_log.lines.size(), lines) << step.method;
        }
    }
    EXPECT_TRUE(Logged(m_log, "ItemManager::SetWantedAnimState: no item \"Ghost\""));
    EXPECT_TRUE(Logged(m_log, "ItemManager::SetInteractionType: \"Dance\" is no interaction type"));
    EXPECT_TRUE(Logged(m_log, "ItemManager::SetWantedAnimState: \"Reopen\" is no state of \"Drawer\""));
    // No step hides the drawer, so the false answers above come from the unknown names and not
    // from its row.
    EXPECT_TRUE(m_items->GetVisible(Item("Drawer")));
}

} // namespace
