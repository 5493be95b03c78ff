/*
 * Checks the table of native registrars, one slot per script class, and how loading a pack uses
 * it. A load calls the filled slots in table order to bind functions to names such as
 * "Scene::Load", then reports the pack's natives that stayed unbound and the bound names that the
 * pack lacks. The table is static and outlives every machine, so FilledSlots fills slots for one
 * test and empties them afterwards. Record serves as the registrar and writes its slot's name to
 * the list that Calls shares.
 */
#include "framework/script/KdLSNativeRegistrars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/script/KdLSContainerDef.h"
#include "tests/framework/script/GameMachineFixture.h"

namespace {

using qorvtest::GameMachine;

std::vector<std::string>& Calls()
{
    // One list for the whole process, because a registrar is a plain function with no object to
    // write to. It keeps its entries between tests, so a test clears it before the load.
    static std::vector<std::string> calls;
    return calls;
}

// A registrar receives only the machine, so the slot is a template argument: each instantiation is
// a separate function that knows its own slot.
template <int Slot> void Record(KdLSVirtualMachineQORV* vm)
{
    Calls().push_back(KdLSNativeRegistrars::GetName(Slot));
    // Every registrar binds names of its own class, declared or not.
    std::string name = std::string(KdLSNativeRegistrars::GetName(Slot)) + "::constructor";
    // The lambda captures nothing and so converts to a plain function pointer. A null address is
    // enough, as no instance of these classes is created here.
    vm->GetDefinitions().BindNative(name.c_str(), [](KdLSInstance*, KdLSValueStack* stack, int32_t,
                                                     KdLSVirtualMachine*) { stack->ReturnAddress(nullptr); });
}

// Fills entries for the test's lifetime and empties them again.
class FilledSlots {
public:
    FilledSlots(std::initializer_list<std::pair<int32_t, KdLSNativeRegistrar>> slots)
    {
        for (const auto& slot : slots) {
            KdLSNativeRegistrars::Set(slot.first, slot.second);
            m_slots.push_back(slot.first);
        }
    }
    ~FilledSlots()
    {
        // Writes null, not the earlier value, so only slots that start empty may be listed. The
        // VirtualMachine slot is filled from the start and would stay empty for later tests.
        for (int32_t slot : m_slots)
            KdLSNativeRegistrars::Set(slot, nullptr);
    }

private:
    std::vector<int32_t> m_slots;
};

// An extern class has a constructor and a destructor without declaring them, so this pack holds 3
// * 2 + 2 = 8 native methods.
const char* const Pack = R"(
extern class Scene
  method Load
end
extern class AreaPause
end
extern class VirtualMachine
  method GetDebugActive
end
)";

TEST(KdLSNativeRegistrarsTest, TheTableHoldsTheRegistrarsInTheirOrder)
{
    const char* const expected[] = {
        "ItemManager",
        "InfoManager",
        "CharacterManager",
        "ComponentPlayerSimple",
        "ComponentPlayerSimpleNotepad",
        "ComponentPlayerMiniGame",
        "ConclusionManager",
        "MiniGameManager",
        "WorldInteraction",
        "ControllerContainer",
        "Explanation",
        "Scene",
        "MiniGameInteraction",
        "GridContainer",
        "StepComponentGroup",
        "StepComponent",
        "ComponentParamIn",
        "ComponentParamOut",
        "CutscenePlayer",
        "HQToolPlayer",
        "MiniRewardPlayer",
        "CreditsPlayer",
        "AreaGame",
        "ComponentPlayerBookNotepad",
        "ComponentPlayerBookConclusion",
        "AreaMenu",
        "MenuInteractionGeneric",
        "MenuInteractionPause",
        "MenuInteractionPopup",
        "MenuInteractionOption",
        "MenuInteractionIndication",
        "RewardFinal",
        "RewardNewspaper",
        "TrophyManager",
        "SoundManager",
        "InputListener",
        "InfoMonitor",
        "ContextSaveLoad",
        "Episode",
        "UserCommandManager",
        "ScorePlayer",
        "Grid",
        "GuideGroup",
        "GuideLayout",
        "Application",
        "ContextUserState",
        "ContextTrophyDisplay",
        "ContextStatistics",
        "ContextGamerCardDisplay",
        "UIInteractionLoaded",
        "AreaPause",
        "VirtualMachine",
        "UIInteraction",
    };
    ASSERT_EQ(int32_t(sizeof(expected) / sizeof(expected[0])), int32_t(KdLSNativeRegistrar_Count));
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        EXPECT_STREQ(KdLSNativeRegistrars::GetName(slot), expected[slot]) << slot;
    // The count is one past the last slot, and a lookup there gives an empty name, not null.
    EXPECT_STREQ(KdLSNativeRegistrars::GetName(KdLSNativeRegistrar_Count), "");
    // Only the machine's own natives are there from the start.
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        EXPECT_EQ(KdLSNativeRegistrars::Get(slot) != nullptr, slot == KdLSNativeRegistrar_VirtualMachine)
            << slot;
}

TEST(KdLSNativeRegistrarsTest, RegistrationCallsFilledEntriesInTableOrderAndSumsUpWhatItSkips)
{
    // Filled out of order: called in table order, after the built-in natives,
    // with the machine's own natives between AreaPause and UIInteraction.
    FilledSlots slots({{KdLSNativeRegistrar_UIInteraction, Record<KdLSNativeRegistrar_UIInteraction>},
                       {KdLSNativeRegistrar_AreaPause, Record<KdLSNativeRegistrar_AreaPause>},
                       {KdLSNativeRegistrar_ItemManager, Record<KdLSNativeRegistrar_ItemManager>},
                       {KdLSNativeRegistrar_Scene, Record<KdLSNativeRegistrar_Scene>}});
    Calls().clear();
    GameMachine vm;
    testing::internal::CaptureStderr();
    // "noprelude" keeps the declarations of the built-in classes out, so natives such as Math::Abs
    // find no method and end up among the skipped names.
    ASSERT_TRUE(vm.LoadSource(std::string("noprelude\n") + Pack));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ItemManager", "Scene", "AreaPause", "UIInteraction"}));
    KdLSContainerDef* scene = vm.GetDefinitions().Find("Scene");
    EXPECT_NE(static_cast<KdLSMethodDef*>(scene->FindMember(KdLSMemberKind_Method, "constructor", nullptr))
                  ->GetNative(),
              nullptr);
    KdLSContainerDef* machine = vm.GetDefinitions().Find("VirtualMachine");
    EXPECT_NE(
        static_cast<KdLSMethodDef*>(machine->FindMember(KdLSMemberKind_Method, "GetDebugActive", nullptr))
            ->GetNative(),
        nullptr);

    // One line: the pack's natives that nothing bound (Scene::destructor,
    // Scene::Load, AreaPause::destructor), and the names bound that the pack
    // lacks (the built-in natives, the machine natives it does not declare,
    // ItemManager's, UIInteraction's).
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Of the pack's 8 natives, Record binds the constructors of Scene and AreaPause, and the
    // machine's own slot binds the three of VirtualMachine: 8 - 5 = 3.
    EXPECT_NE(log.find("3 native methods of the pack have no native"), std::string::npos) << log;
    EXPECT_NE(log.find("names bound are not in the pack"), std::string::npos) << log;
    EXPECT_EQ(vm.GetDefinitions().CountUnboundNatives(false), 3);
}

TEST(KdLSNativeRegistrarsTest, AVerboseReportNamesEachSkippedName)
{
    GameMachine vm;
    // Has to come before the load, since binding and its report happen during LoadSource.
    vm.SetVerboseBinding(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(vm.LoadSource(std::string("noprelude\n") + Pack));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no native is bound to \"Scene::Load\""), std::string::npos) << log;
    EXPECT_NE(log.find("the pack declares no native \"Math::Abs\""), std::string::npos) << log;
    EXPECT_NE(log.find("the pack declares no native \"DebugConsole::Print\""), std::string::npos) << log;
    // Outside a load, a name the pack lacks is logged at once.
    testing::internal::CaptureStderr();
    // The result is false because no method of that name is declared. With no load in progress
    // there is no summary to wait for, so the line comes from this call.
    EXPECT_FALSE(vm.GetDefinitions().BindNative("Grid::Nothing", nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"Grid::Nothing\""), std::string::npos);
}

} // namespace
