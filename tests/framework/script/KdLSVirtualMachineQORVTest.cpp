/*
 * Checks how the game's script machine chooses which global machine answers an event, and how C++
 * and scripts raise events through it. Raising an event runs trigger conditions until one holds
 * and leaves that trigger pending; ContinueTrigger, or a call that runs at once, then executes its
 * body. The choice depends on the event context set on the machine, on the contexts below it, and
 * on whether the machine is the application's. Most tests load one pack in which each route global
 * is the same kind of machine, so the pending instance alone tells which route was taken.
 */
#include "framework/script/KdLSVirtualMachineQORV.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdBootManager.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstancePool.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/framework/script/ScriptFixture.h"

namespace {

using qorvtest::Arg;
using qorvtest::CallWith;
using qorvtest::FakeContext;
using qorvtest::FakeHost;
using qorvtest::GameMachine;

// Every route of the game has a machine global here, in this slot order.
const char* const RouteGlobals[] = {
    "aeaDebug",  "sceMain",   "lowMain",           "lowObject",      "mgdQuiz", "mgiLock",
    "mgiCommon", "cutIntro",  "appMain",           "appMainWindows", "aeaGame", "aeaMenu",
    "aeaPause",  "miOptions", "lowIPopUpCallback", "hqAnalyzer",
};

// Builds the pack shared by most tests here. A trigger names its condition first and its body
// second. "OnPing" adds 1 to "pings", the callbacks keep their first and third text, and
// "OnNextContext" raises "OnPing" from its body. A condition that is given texts has to store them
// away before it answers, or they would be left on the value stack; that is why "take2" and
// "take3" exist beside "yes".
std::string RoutePack()
{
    std::string pack = R"(
extern class VirtualMachine
  method GetActiveListener
  method SetTriggerParamCount
  method SetTriggerParamValue
  method MatchAndExecuteTrigger
  method SendCallbackEvent
  method SendExternalCallbackEvent
  method GetDebugActive
end
extern class DebugConsole
  method Print
end
machine Route
  property int pings
  property string got0
  property string got2
  trigger OnPing @yes @ping
  trigger OnCallback @take3 @keep3
  trigger OnExternalCallback @take3 @keep3
  trigger OnNextContext @take2 @relay
  trigger OnNotepadMapValidate @yes @ping
  trigger OnFailQTE @yes @ping
  listener Ears
  end
end
global VirtualMachine machine autonew
global DebugConsole console autonew
)";
    // The globals are declared in array order, which gives them the slot order that decides
    // between machines matching the same text.
    for (const char* name : RouteGlobals)
        pack += std::string("global Route ") + name + " autonew\n";
    pack += R"(
code
yes:
  open
  bool true
  close
  return
ping:
  open
  this
  load pings
  int 1
  add
  store pings
  close
  return
take3:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  bool true
  close
  return
keep3:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  this
  load a
  store got0
  this
  load c
  store got2
  close
  return
take2:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
relay:
  open
  local string a
  store a
  local string b
  store b
  this
  load machine
  int 0
  call 1 SetTriggerParamCount
  this
  load machine
  bool true
  str OnPing
  call 2 MatchAndExecuteTrigger
  close
  return
)";
    return pack;
}

// Gives each test a game machine with the route pack loaded and its routes switched on. The tests
// steer the routing by switching single globals off, so a route's fallback can be seen.
class GameMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vm.LoadSource(RoutePack()));
        Restart();
    }

    // Every route machine reset and active, except "aeaDebug".
    void Restart()
    {
        // Resetting leaves the machines inactive, so they are switched on again one by one.
        // "aeaDebug" stays off because it is asked before the other routes and would take the
        // events meant for them.
        vm.ResetAllMachines(false);
        for (const char* name : RouteGlobals)
            vm.SetGlobalActive(name, std::string(name) != "aeaDebug");
    }
    // The name of the global whose instance is pending, "" when none.
    std::string PendingGlobal()
    {
        // Compares instances, not names. With nothing pending the pointer is null, which equals
        // none of the loaded globals, and the result is "".
        for (const char* name : RouteGlobals) {
            if (vm.Global(name) == vm.GetPendingInstance())
                return name;
        }
        return "";
    }
    std::string Text(const char* global, const char* property)
    {
        KdLSString* text = vm.GetString(vm.Global(global)->GetPropertyByName(property));
        return text ? text->GetText() : "<none>";
    }

    GameMachine vm;
};

// Each row sets up a context, raises one event and compares the global left pending. The rows
// follow each route through its fallbacks: for a mini-game interaction the named global comes
// first, then "mgiCommon", and with that one switched off "lowObject".
TEST_F(GameMachineTest, EachEventContextRoutesToItsGlobals)
{
    struct Case {
        const char* label;
        KdLSEventContextKind kind;
        const char* routing;
        KdLSEventContextKind below; // Other with no below name means no context below
        // Null and "" differ here: null puts no context below, while "" puts one there that has no
        // routing name.
        const char* belowRouting;
        const char* event;
        // Makes the tested machine the host's application machine, which changes the routing: a
        // context of kind Other then goes to the global it names instead of through game routing.
        bool applicationMachine;
        std::vector<std::string> toggles; // "-name" deactivates, "+name" activates
        const char* expected;             // "" when nothing matches
    };
    // Short name for the kind that fills the unused "below" column. It is also a tested kind, in
    // the rows without a special context and in the application machine rows.
    const KdLSEventContextKind Other = KdLSEventContextKind_Other;
    // Some events pass over the context's own global. With the player on "mgdQuiz", "OnPing" goes
    // to "mgdQuiz" but "OnNextContext" to "sceMain". For a pop-up whose own global is missing, the
    // context below decides: the menu area gives "aeaMenu", an option menu gives the global it
    // names, and another pop-up or the game area gives "lowIPopUpCallback".
    const Case cases[] = {
        {"no context: game routing", Other, "", Other, nullptr, "OnPing", false, {}, "sceMain"},
        {"game routing falls to low", Other, "", Other, nullptr, "OnPing", false, {"-sceMain"}, "lowMain"},
        {"game routing finds nothing",
         Other,
         "",
         Other,
         nullptr,
         "OnPing",
         false,
         {"-sceMain", "-lowMain", "-lowObject", "-lowIPopUpCallback"},
         ""},
        {"aeaDebug comes first",
         KdLSEventContextKind_AreaGame,
         "",
         Other,
         nullptr,
         "OnPing",
         false,
         {"+aeaDebug"},
         "aeaDebug"},
        {"mini-game player",
         KdLSEventContextKind_MiniGameComponentPlayer,
         "mgdQuiz",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "mgdQuiz"},
        {"mini-game player without its global",
         KdLSEventContextKind_MiniGameComponentPlayer,
         "mgdNone",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "lowObject"},
        {"mini-game player without a routing name",
         KdLSEventContextKind_MiniGameComponentPlayer,
         "",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "lowObject"},
        {"mini-game player, next context",
         KdLSEventContextKind_MiniGameComponentPlayer,
         "mgdQuiz",
         Other,
         nullptr,
         "OnNextContext",
         false,
         {},
         "sceMain"},
        {"mini-game player, map validation",
         KdLSEventContextKind_MiniGameComponentPlayer,
         "mgdQuiz",
         Other,
         nullptr,
         "OnNotepadMapValidate",
         false,
         {},
         "sceMain"},
        {"mini-game interaction",
         KdLSEventContextKind_MiniGameInteraction,
         "mgiLock",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "mgiLock"},
        {"mini-game interaction, common",
         KdLSEventContextKind_MiniGameInteraction,
         "mgiNone",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "mgiCommon"},
        {"mini-game interaction, object",
         KdLSEventContextKind_MiniGameInteraction,
         "mgiNone",
         Other,
         nullptr,
         "OnPing",
         false,
         {"-mgiCommon"},
         "lowObject"},
        {"mini-game interaction, external callback",
         KdLSEventContextKind_MiniGameInteraction,
         "mgiLock",
         Other,
         nullptr,
         "OnExternalCallback",
         false,
         {},
         "sceMain"},
        {"menu interaction",
         KdLSEventContextKind_MenuInteractionGeneric,
         "miOptions",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "miOptions"},
        {"save/load context",
         KdLSEventContextKind_SaveLoad,
         "miOptions",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "miOptions"},
        {"pop-up over the menu area",
         KdLSEventContextKind_MenuInteractionPopup,
         "miNone",
         KdLSEventContextKind_AreaMenu,
         "",
         "OnNextContext",
         false,
         {},
         "aeaMenu"},
        {"pop-up over the pause area",
         KdLSEventContextKind_MenuInteractionPopup,
         "miNone",
         KdLSEventContextKind_AreaPause,
         "",
         "OnNextContext",
         false,
         {},
         "aeaPause"},
        {"pop-up over an option menu",
         KdLSEventContextKind_MenuInteractionPopup,
         "miNone",
         KdLSEventContextKind_MenuInteractionOption,
         "miOptions",
         "OnNextContext",
         false,
         {},
         "miOptions"},
        {"pop-up over a pop-up",
         KdLSEventContextKind_MenuInteractionPopup,
         "miNone",
         KdLSEventContextKind_MenuInteractionPopup,
         "miOptions",
         "OnNextContext",
         false,
         {},
         "lowIPopUpCallback"},
        {"pop-up over the game area",
         KdLSEventContextKind_MenuInteractionPopup,
         "miNone",
         KdLSEventContextKind_AreaGame,
         "",
         "OnNextContext",
         false,
         {},
         "lowIPopUpCallback"},
        {"cutscene player",
         KdLSEventContextKind_CutscenePlayer,
         "cutIntro",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "cutIntro"},
        {"cutscene player, failed QTE",
         KdLSEventContextKind_CutscenePlayer,
         "cutIntro",
         Other,
         nullptr,
         "OnFailQTE",
         false,
         {},
         "sceMain"},
        {"cutscene player, next context",
         KdLSEventContextKind_CutscenePlayer,
         "cutIntro",
         Other,
         nullptr,
         "OnNextContext",
         false,
         {},
         "sceMain"},
        {"application", KdLSEventContextKind_Application, "", Other, nullptr, "OnPing", true, {}, "appMain"},
        {"application, platform global",
         KdLSEventContextKind_Application,
         "",
         Other,
         nullptr,
         "OnPing",
         true,
         {"-appMain"},
         "appMainWindows"},
        {"game area", KdLSEventContextKind_AreaGame, "", Other, nullptr, "OnPing", false, {}, "aeaGame"},
        {"game area, external callback",
         KdLSEventContextKind_AreaGame,
         "",
         Other,
         nullptr,
         "OnExternalCallback",
         false,
         {"-sceMain"},
         "lowMain"},
        {"menu area", KdLSEventContextKind_AreaMenu, "", Other, nullptr, "OnPing", true, {}, "aeaMenu"},
        {"pause area", KdLSEventContextKind_AreaPause, "", Other, nullptr, "OnPing", true, {}, "aeaPause"},
        {"HQ tool player: sce first",
         KdLSEventContextKind_HQToolPlayer,
         "hqAnalyzer",
         Other,
         nullptr,
         "OnPing",
         false,
         {},
         "sceMain"},
        {"HQ tool player: its tool",
         KdLSEventContextKind_HQToolPlayer,
         "hqAnalyzer",
         Other,
         nullptr,
         "OnPing",
         false,
         {"-sceMain"},
         "hqAnalyzer"},
        {"HQ tool player: then lowObject",
         KdLSEventContextKind_HQToolPlayer,
         "hqNone",
         Other,
         nullptr,
         "OnPing",
         false,
         {"-sceMain"},
         "lowObject"},
        {"application machine: own script name",
         Other,
         "miOptions",
         Other,
         nullptr,
         "OnPing",
         true,
         {},
         "miOptions"},
        {"application machine: next context over the pause area",
         Other,
         "miOptions",
         KdLSEventContextKind_AreaPause,
         "",
         "OnNextContext",
         true,
         {},
         "aeaPause"},
        {"application machine: next context with nothing below",
         Other,
         "miOptions",
         Other,
         nullptr,
         "OnNextContext",
         true,
         {},
         "lowIPopUpCallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Undoes the switches of the row before; they act on the one machine that all rows share.
        Restart();
        // The first character is the sign and the name starts after it: "-sceMain" switches
        // "sceMain" off.
        for (const std::string& toggle : c.toggles)
            vm.SetGlobalActive(toggle.c_str() + 1, toggle[0] == '+');
        // A fresh host for each row, so an application machine set for one row is gone in the
        // next.
        FakeHost host;
        if (c.applicationMachine)
            host.m_application = &vm;
        // This context is built for every row but linked under the other one only when the row
        // asks for it.
        FakeContext below(c.below, "Below", c.belowRouting ? c.belowRouting : "");
        FakeContext context(c.kind, "Context", c.routing, c.belowRouting ? &below : nullptr);
        vm.SetEventContext(&context);
        // Conditions and bodies take 2 or 3 parameters for some events.
        vm.SetTriggerParamCount(0);
        // The number of parameters has to fit what the condition stores away: two for "take2",
        // three for "take3". "OnPing" and the other events that use "yes" take none.
        if (std::string(c.event) == "OnNextContext") {
            vm.SetTriggerParamCount(2);
            vm.SetTriggerParamString(0, "Context");
            vm.SetTriggerParamString(1, "");
        } else if (std::string(c.event) == "OnExternalCallback") {
            vm.SetTriggerParamCount(3);
            for (int32_t i = 0; i < 3; ++i)
                vm.SetTriggerParamString(i, "x");
        }
        // Forgets the match of the row before. Without this, a row that expects no match would
        // still find the old instance pending.
        vm.SetPending(nullptr, nullptr, nullptr);
        // This runs conditions only. The matching body stays pending, so no "pings" count changes
        // during the table.
        bool matched = vm.RaiseEvent(c.event);
        EXPECT_EQ(matched, c.expected[0] != '\0');
        EXPECT_EQ(PendingGlobal(), c.expected);
        // Conditions that were tried must have used up their parameters and their answer, whether
        // they held or not.
        EXPECT_TRUE(vm.GetValueStack().IsEmpty());
        // The context lives in this pass of the loop while the machine outlives it, so the pointer
        // is taken back before the context goes away.
        vm.SetEventContext(nullptr);
    }
}

// Follows one event raised by a script from inside another event's trigger, with the same
// mini-game player as context throughout.
TEST_F(GameMachineTest, AnEventRaisedUnderAnOnNextContextTriggerRoutesLikeIt)
{
    // The mini-game player would take "OnPing" itself; raised from the body
    // of an "OnNextContext" trigger, it goes through game routing instead.
    FakeContext player(KdLSEventContextKind_MiniGameComponentPlayer, "Player", "mgdQuiz");
    vm.SetEventContext(&player);
    int32_t scePings = vm.Global("sceMain")->GetPropertyByName("pings");
    int32_t quizPings = vm.Global("mgdQuiz")->GetPropertyByName("pings");
    vm.SetTriggerParamCount(2);
    vm.SetTriggerParamString(0, "Player");
    vm.SetTriggerParamString(1, "Next");
    // Matches "sceMain", since this event passes over the player's own global. The body has not
    // run yet.
    ASSERT_TRUE(vm.RaiseEvent("OnNextContext"));
    // Runs "relay", which sets the parameter count to 0 and raises "OnPing" to run at once. That
    // nested event has to land in "sceMain" too, so its count rises by 1 while that of "mgdQuiz"
    // stays.
    vm.ContinueTrigger(true);
    EXPECT_EQ(vm.Global("sceMain")->GetPropertyByName("pings"), scePings + 1);
    EXPECT_EQ(vm.Global("mgdQuiz")->GetPropertyByName("pings"), quizPings);

    vm.SetTriggerParamCount(0);
    ASSERT_TRUE(vm.RaiseEvent("OnPing"));
    EXPECT_EQ(PendingGlobal(), "mgdQuiz") << "outside that trigger the player routes again";
    vm.SetEventContext(nullptr);
}

// With the setting at 0 no raised event may find a trigger, whatever the context, while a direct
// call of a trigger still works.
TEST(KdLSVirtualMachineQORVTest, AnInactiveScenarioAnswersNoEvent)
{
    // The setting is loaded before the machine is built. Being declared first, the boot manager
    // also outlives the machine.
    KdBootManager boot;
    const char* const arguments[] = {"Scenario_Active=0"};
    boot.LoadFile(nullptr, nullptr, arguments, 1);
    GameMachine vm;
    EXPECT_FALSE(vm.IsScenarioActive());
    ASSERT_TRUE(vm.LoadSource(RoutePack()));
    vm.ResetAllMachines(false);
    // All routes are on, "aeaDebug" included, so a refused event cannot be put down to an inactive
    // machine.
    for (const char* name : RouteGlobals)
        vm.SetGlobalActive(name, true);
    FakeContext area(KdLSEventContextKind_AreaGame, "AreaGame");
    // The casts give both entries one type, which the braced list needs. The first pass tests
    // without a context, the second with the game area.
    for (KdLSEventContext* context :
         {static_cast<KdLSEventContext*>(nullptr), static_cast<KdLSEventContext*>(&area)}) {
        vm.SetEventContext(context);
        // No condition runs here, so even the events that normally carry texts can be raised
        // without parameters.
        vm.SetTriggerParamCount(0);
        for (const char* event : {"OnPing", "OnNextContext", "OnExternalCallback", "OnCallback"})
            EXPECT_FALSE(vm.RaiseEvent(event)) << event;
    }
    EXPECT_EQ(vm.GetPendingTrigger(), nullptr);
    // Everything else still works.
    EXPECT_TRUE(vm.CallTrigger(vm.Global("sceMain"), "OnPing", false, false));
}

// Covers switching and resetting globals by name: the exact name, the name together with its
// platform variant, and all names containing a text.
TEST_F(GameMachineTest, GlobalsByNameWithThePlatformName)
{
    vm.ResetAllMachines(false);
    auto active = [&](const char* name) { return vm.Global(name)->IsActive(&vm); };
    // Acts on the plain name and on the name followed by the platform's, here "appMain" and
    // "appMainWindows".
    vm.SetGlobalActiveWithPlatform("appMain", true);
    EXPECT_TRUE(active("appMain"));
    EXPECT_TRUE(active("appMainWindows"));
    testing::internal::CaptureStderr();
    // "aeaGame" has no platform variant and "nothing" has neither form. Both calls stay silent,
    // unlike SetGlobalActive below, which logs a missing name.
    vm.SetGlobalActiveWithPlatform("aeaGame", true);
    vm.SetGlobalActiveWithPlatform("nothing", true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "missing globals are tested first";
    EXPECT_TRUE(active("aeaGame"));
    vm.SetGlobalActiveWithPlatform("appMain", false);
    EXPECT_FALSE(active("appMain"));
    EXPECT_FALSE(active("appMainWindows"));

    EXPECT_TRUE(vm.HasGlobal("lowObject"));
    // The whole name has to match; leaving off the last letter finds nothing.
    EXPECT_FALSE(vm.HasGlobal("lowObjec"));
    testing::internal::CaptureStderr();
    vm.SetGlobalActive("nothing", true);
    vm.ResetGlobal("nothing");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no global \"nothing\""), std::string::npos);

    // Resets reach machines only: the ones whose name contains the text, or all.
    vm.SetGlobalActive("lowMain", true);
    vm.SetGlobalActive("lowObject", true);
    vm.SetGlobalActive("sceMain", true);
    // Reaches "lowMain" and "lowObject" but not "sceMain". A reset machine is inactive, which is
    // how the checks tell it was reached.
    vm.ResetGlobalsContaining("low");
    EXPECT_FALSE(active("lowMain"));
    EXPECT_FALSE(active("lowObject"));
    EXPECT_TRUE(active("sceMain"));
    vm.ResetGlobal("sceMain");
    EXPECT_FALSE(active("sceMain"));
    vm.SetGlobalActive("aeaMenu", true);
    vm.ResetAllMachines(false);
    EXPECT_FALSE(active("aeaMenu"));
}

// Calls the natives of the script class VirtualMachine as a script would and follows what they do
// to the machine behind the object. The second argument of MatchAndExecuteTrigger decides whether
// a matched trigger runs at once or is handed to the host.
TEST_F(GameMachineTest, TheMachineNativesRaiseAndContinueEvents)
{
    KdLSInstance* machineObject = vm.Global("machine");
    ASSERT_NE(machineObject, nullptr);
    EXPECT_EQ(machineObject->GetNativeData(), &vm) << "the constructor returns the machine";
    KdLSValueStack& stack = vm.GetValueStack();

    // runNow true: the trigger runs at once.
    int32_t pings = vm.Global("sceMain")->GetPropertyByName("pings");
    // The count is machine state that stays between events, and the condition of "OnPing" takes no
    // parameter, so it is set to 0 first.
    vm.SetTriggerParamCount(0);
    ASSERT_TRUE(CallWith(vm, machineObject, "MatchAndExecuteTrigger", {Arg::T("OnPing"), Arg::B(true)}));
    EXPECT_EQ(vm.Global("sceMain")->GetPropertyByName("pings"), pings + 1);
    EXPECT_TRUE(stack.IsEmpty());

    // runNow false: the scenario takes the trigger, with the machine it belongs to.
    {
        // The host exists in this block only. The same call after the block finds no application
        // and takes the other path.
        FakeHost host;
        ASSERT_TRUE(CallWith(vm, machineObject, "MatchAndExecuteTrigger", {Arg::T("OnPing"), Arg::B(false)}));
        // Still one more than at the start: the trigger was handed over and its body has not run.
        EXPECT_EQ(vm.Global("sceMain")->GetPropertyByName("pings"), pings + 1);
        ASSERT_EQ(host.m_started.size(), 1u);
        EXPECT_EQ(host.m_started[0].GetPendingMachine(), &vm);
        EXPECT_EQ(host.m_started[0].GetPendingInstance(), vm.Global("sceMain"));
    }
    // With no application to host the scenario it runs at once.
    ASSERT_TRUE(CallWith(vm, machineObject, "MatchAndExecuteTrigger", {Arg::T("OnPing"), Arg::B(false)}));
    EXPECT_EQ(vm.Global("sceMain")->GetPropertyByName("pings"), pings + 2);

    // Callbacks carry their three texts, run at once.
    ASSERT_TRUE(
        CallWith(vm, machineObject, "SendCallbackEvent", {Arg::T("one"), Arg::T("two"), Arg::T("three")}));
    // "keep3" stores the first and third text, so these two checks also show that the texts arrive
    // in the order they were given.
    EXPECT_EQ(Text("sceMain", "got0"), "one");
    EXPECT_EQ(Text("sceMain", "got2"), "three");
    FakeContext area(KdLSEventContextKind_AreaGame, "AreaGame");
    vm.SetEventContext(&area);
    // With "sceMain" off, the callback has to fall through to the next choice. "aeaGame" is active
    // and has the trigger, so getting "lowMain" shows that the game area was passed over.
    vm.SetGlobalActive("sceMain", false);
    ASSERT_TRUE(
        CallWith(vm, machineObject, "SendExternalCallbackEvent", {Arg::T("a"), Arg::T("b"), Arg::T("c")}));
    EXPECT_EQ(Text("lowMain", "got2"), "c") << "an external callback skips aeaGame";
    vm.SetEventContext(nullptr);

    // Trigger parameters set from the script; a bad index is ignored.
    ASSERT_TRUE(CallWith(vm, machineObject, "SetTriggerParamCount", {Arg::I(3)}));
    ASSERT_TRUE(CallWith(vm, machineObject, "SetTriggerParamValue", {Arg::I(1), Arg::T("mid")}));
    // Index 12 lies beyond the three parameters. The call itself succeeds, and the count and the
    // text at index 1 stay as they were.
    ASSERT_TRUE(CallWith(vm, machineObject, "SetTriggerParamValue", {Arg::I(12), Arg::T("lost")}));
    EXPECT_EQ(vm.GetTriggerParamCount(), 3);
    EXPECT_STREQ(vm.GetTriggerParam(1)->m_text.GetText(), "mid");

    ASSERT_TRUE(CallWith(vm, machineObject, "GetDebugActive", {}));
    // Popping the answer also clears the stack for the check at the end.
    EXPECT_EQ(qorvtest::PopAsText(vm), "bool false");
    ASSERT_TRUE(CallWith(vm, vm.Global("console"), "Print", {Arg::T("ignored")}));
    EXPECT_TRUE(stack.IsEmpty());
}

// Asks for a route's active listener before and after one is switched on. Having none is an
// ordinary answer, the invalid handle, and not a failed call.
TEST_F(GameMachineTest, GetActiveListenerAnswersTheInvalidHandleWithoutOne)
{
    KdLSInstance* machineObject = vm.Global("machine");
    KdLSInstance* route = vm.Global("sceMain");
    KdLSValueStack& stack = vm.GetValueStack();
    auto ask = [&]() {
        stack.PushObject(route);
        stack.PushInt(1);
        EXPECT_TRUE(machineObject->CallMethod("GetActiveListener", &vm));
        return qorvtest::PopAsText(vm);
    };
    EXPECT_EQ(ask(), "object none");
    // A listener is an instance of its own, and its machine keeps the handle in a property with
    // the listener's name.
    KdLSInstance* ears = vm.GetInstance(route->GetPropertyByName("Ears"));
    ears->SetActive(true, &vm);
    EXPECT_EQ(ask(), "object " + std::to_string(vm.GetHandle(ears)));
    EXPECT_TRUE(stack.IsEmpty());
}

// Loads the pack, makes it hold more instances than a fresh one, then unloads and loads it again.
// The pool's live count shows whether anything of the first load stayed behind.
TEST_F(GameMachineTest, ReloadingAPackLeavesNoInstanceOfTheOldOne)
{
    KdLSInstancePool& pool = vm.GetInstancePool();
    // The count of a freshly started pack, which the second load has to reach exactly. A larger
    // number there would mean leftovers.
    int32_t live = pool.CountLive();
    // Instances that only the old pack's objects hold (a cycle through a listener).
    vm.SetTriggerParamCount(3);
    for (int32_t i = 0; i < 3; ++i)
        vm.SetTriggerParamString(i, "held");
    ASSERT_TRUE(vm.RaiseEvent("OnCallback"));
    // Runs "keep3", which leaves two strings in properties of the answering machine, so the live
    // count goes up.
    vm.ContinueTrigger(true);
    EXPECT_GT(pool.CountLive(), live);
    vm.Unload();
    // Zero, not just the former count: the auto-new globals and their listeners have to go as
    // well.
    EXPECT_EQ(pool.CountLive(), 0);
    // A trigger left pending would belong to the pack that was just unloaded.
    EXPECT_EQ(vm.GetPendingTrigger(), nullptr);
    ASSERT_TRUE(vm.LoadSource(RoutePack()));
    EXPECT_EQ(pool.CountLive(), live);
    // The reloaded machines have to be switched on again before they can answer events.
    Restart();
    vm.SetTriggerParamCount(0);
    EXPECT_TRUE(vm.RaiseEvent("OnPing"));
    vm.ContinueTrigger(true);
    // Running the trigger does not clear the pending instance, so it can still be read afterwards.
    EXPECT_EQ(PendingGlobal(), "sceMain");
}

// Covers the two static lookups: the current machine, chosen by the areas on the host's context
// stack, and the machine for a given context, chosen by what lies below it.
TEST(KdLSVirtualMachineQORVTest, MachinesAreFoundThroughTheApplication)
{
    EXPECT_EQ(KdLSVirtualMachineQORV::GetCurrentMachine(), nullptr) << "no application";
    GameMachine application;
    GameMachine game;
    // Declared after both machines, so it goes away before the machines it points to.
    FakeHost host;
    host.m_application = &application;
    host.m_game = &game;
    // Knowing both machines is not enough: with neither area on the stack there is no current one.
    EXPECT_EQ(KdLSVirtualMachineQORV::GetCurrentMachine(), nullptr);
    host.m_onStack = {KdLSEventContextKind_AreaGame};
    EXPECT_EQ(KdLSVirtualMachineQORV::GetCurrentMachine(), &game);
    host.m_onStack = {KdLSEventContextKind_AreaGame, KdLSEventContextKind_AreaPause};
    // The game area is still on the stack, but the pause area takes precedence and gives the
    // application's machine.
    EXPECT_EQ(KdLSVirtualMachineQORV::GetCurrentMachine(), &application);
    host.m_onStack = {KdLSEventContextKind_AreaMenu};
    EXPECT_EQ(KdLSVirtualMachineQORV::GetCurrentMachine(), &application);

    struct Case {
        const char* label;
        KdLSEventContextKind belowKind;
        const char* belowName;
        bool application;
    };
    // Two rows have kind Other and differ by name alone: "MenuInteractionGeneric" leads to the
    // application's machine, "ComponentPlayerSimple" to the game's. The other rows are told apart
    // by their kind.
    const Case cases[] = {
        {"a menu interaction by name", KdLSEventContextKind_Other, "MenuInteractionGeneric", true},
        {"the loaded UI interaction", KdLSEventContextKind_UIInteractionLoaded, "UIInteraction", true},
        {"the menu area", KdLSEventContextKind_AreaMenu, "AreaMenu", true},
        {"the pause area", KdLSEventContextKind_AreaPause, "AreaPause", true},
        {"the application", KdLSEventContextKind_Application, "Application", true},
        {"the game area", KdLSEventContextKind_AreaGame, "AreaGame", false},
        {"a component player", KdLSEventContextKind_Other, "ComponentPlayerSimple", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the row before may have set, so the last check of the loop judges this row's
        // lookup.
        application.SetEventContext(nullptr);
        FakeContext below(c.belowKind, c.belowName);
        // The context asked about is the same in each row; only the one below it varies.
        FakeContext context(KdLSEventContextKind_Other, "Popup", "", &below);
        KdLSVirtualMachineQORV* machine = KdLSVirtualMachineQORV::GetMachineForContext(&context);
        EXPECT_EQ(machine, c.application ? static_cast<KdLSVirtualMachineQORV*>(&application) : &game);
        // The lookup has a side effect: when it picks the application's machine it also sets the
        // context there. When it picks the game's, the application's machine is left without one.
        EXPECT_EQ(application.GetEventContext(), c.application ? &context : nullptr);
    }
    FakeContext alone(KdLSEventContextKind_Other, "Alone");
    EXPECT_EQ(KdLSVirtualMachineQORV::GetMachineForContext(&alone), &game) << "nothing below";
}

// Raises "OnNextContext" from C++ through the static entry, which finds the machine itself, passes
// the context's name and the next one's, and runs the trigger before it returns.
TEST(KdLSVirtualMachineQORVTest, RaiseOnNextContextRunsTheTriggerAtOnceWithBothNames)
{
    GameMachine game;
    ASSERT_TRUE(game.LoadSource(RoutePack()));
    game.ResetAllMachines(false);
    game.SetGlobalActive("sceMain", true);
    FakeHost host;
    host.m_game = &game;
    FakeContext area(KdLSEventContextKind_AreaGame, "AreaGame");
    // The step lies over the game area, so the lookup picks the game's machine. No application
    // machine is set on the host.
    FakeContext step(KdLSEventContextKind_Other, "StepContext", "", &area);
    int32_t pings = game.Global("sceMain")->GetPropertyByName("pings");
    KdLSVirtualMachineQORV::RaiseOnNextContext(&step, "Next");
    // Both texts can still be read although "relay" set the count to 0: lowering the count does
    // not erase the parameters.
    EXPECT_STREQ(game.GetTriggerParam(0)->m_text.GetText(), "StepContext");
    EXPECT_STREQ(game.GetTriggerParam(1)->m_text.GetText(), "Next");
    // The relay body raised "OnPing" (with no parameter), which ran at once too.
    EXPECT_EQ(game.GetTriggerParamCount(), 0);
    EXPECT_EQ(game.Global("sceMain")->GetPropertyByName("pings"), pings + 1);
    // Nothing was handed to the host to run later, and the call stack is empty again, so both
    // triggers finished within the call.
    EXPECT_TRUE(host.m_started.empty());
    EXPECT_TRUE(game.GetCallStack().IsEmpty());
}

// Compares two behaviours of the game's machine with the base machine: it filters out three event
// names and prints nothing to the standard output.
TEST(KdLSVirtualMachineQORVTest, FilterAndPrint)
{
    GameMachine vm;
    for (const char* name : {"OnPosition", "OnRotation", "OnUpdate"})
        EXPECT_FALSE(vm.FilterEvent(name)) << name;
    EXPECT_TRUE(vm.FilterEvent("OnPing"));
    testing::internal::CaptureStdout();
    vm.Print("text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    KdLSVirtualMachine base(8, 8, 8, 8, 8, false);
    EXPECT_TRUE(base.FilterEvent("OnUpdate"));
    testing::internal::CaptureStdout();
    // The percent sign has to come out unchanged, so the text must not be used as a format string.
    base.Print("100% text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% text");
}

} // namespace

namespace {

// Machines "sceFirst" (lower slot) and "sceSecond" answer "OnAsk" while
// their "willing" holds; "xsceThird" matches "sce" only when contained;
// "sceNote" holds a class, which no event reaches.
const char* const SlotPack = R"(
class Note
  property int n
end
machine Asker
  property bool willing
  property int asked
  trigger OnAsk @willing @count
end
global Note sceNote autonew
global Asker sceFirst autonew
global Asker sceSecond autonew
global Asker xsceThird autonew
code
willing:
  open
  this
  load willing
  close
  return
count:
  open
  this
  load asked
  int 1
  add
  store asked
  close
  return
)";

// Raises one event straight on the globals whose names match "sce", without a context, to check
// the order in which they are asked, how the names are compared, and that a single trigger runs.
TEST(KdLSVirtualMachineQORVTest, EventsGoToTheFirstMachineInSlotOrderWhoseTriggerHolds)
{
    GameMachine vm;
    ASSERT_TRUE(vm.LoadSource(SlotPack));
    vm.ResetAllMachines(false);
    const char* const askers[] = {"sceFirst", "sceSecond", "xsceThird"};
    for (const char* name : askers)
        vm.SetGlobalActive(name, true);
    struct Case {
        const char* label;
        // In the order of "askers", which is also their slot order.
        bool willing[3];
        bool prefixOnly;
        const char* expected; // "" when nothing matches
    };
    // In the second row "sceFirst" is asked, answers false, and "sceSecond" takes the event. In
    // the third only "xsceThird" is willing, but its name does not start with "sce", so nobody
    // takes it; the fourth allows a contained match and finds it.
    const Case cases[] = {
        {"the lower slot wins", {true, true, true}, true, "sceFirst"},
        {"a false condition passes the event on", {false, true, true}, true, "sceSecond"},
        {"a prefix match skips a name that only contains the text", {false, false, true}, true, ""},
        {"a contained match takes it", {false, false, true}, false, "xsceThird"},
        {"nobody willing", {false, false, false}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int32_t i = 0; i < 3; ++i)
            vm.Global(askers[i])->SetBoolProperty("willing", c.willing[i], &vm);
        // As in the routing table, a match left from the row before would be taken for this row's.
        vm.SetPending(nullptr, nullptr, nullptr);
        vm.SetTriggerParamCount(0);
        bool matched = vm.RaiseOnInstances("OnAsk", "sce", c.prefixOnly);
        EXPECT_EQ(matched, c.expected[0] != '\0');
        std::string pending;
        for (const char* name : askers) {
            if (vm.Global(name) == vm.GetPendingInstance())
                pending = name;
        }
        EXPECT_EQ(pending, c.expected);
        EXPECT_TRUE(vm.GetValueStack().IsEmpty());
    }
    // One event fires one trigger: only the pending one runs.
    for (const char* name : askers) {
        KdLSInstance* asker = vm.Global(name);
        asker->SetBoolProperty("willing", true, &vm);
        // SetProperty works by index, so the index is looked up by name first. It starts at -1,
        // which is no property.
        int32_t asked = -1;
        asker->FindProperty("asked", &asked);
        asker->SetProperty(asked, 0, &vm);
    }
    vm.SetTriggerParamCount(0);
    // All three are willing and all three names contain "sce", so each could have taken the event.
    // The count of 1 for "sceFirst" and 0 for the others shows that the search ended at the first
    // match.
    ASSERT_TRUE(vm.RaiseOnInstances("OnAsk", "sce", false));
    vm.ContinueTrigger(true);
    EXPECT_EQ(vm.Global("sceFirst")->GetPropertyByName("asked"), 1);
    EXPECT_EQ(vm.Global("sceSecond")->GetPropertyByName("asked"), 0);
    EXPECT_EQ(vm.Global("xsceThird")->GetPropertyByName("asked"), 0);
}

} // namespace
