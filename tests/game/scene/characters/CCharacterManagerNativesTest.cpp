// The script class "CharacterManager" on a pack built with the assembler:
// Anna loaded, added to the current scene, posed and unloaded by name; then
// every native on a name the table does not list, on a name that leaves the
// character folder and on a character that is not loaded, which answer
// false or "" with a log line and change nothing.
#include "game/scene/characters/CCharacterManagerNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSNativeRegistrars.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccharactermanagernativestest {

namespace {

using chartest::CharacterTable;
using qorvtest::Arg;

// The pack holds no script logic. It names the natives as methods of an extern class and gives the
// global "characters", which Call fetches as the receiver, so a method used in a step must be
// listed here too.
const char* const Pack = R"(
extern class CharacterManager
  method Load
  method Unload
  method LoadAnimations
  method UnloadAnimations
  method LoadVariableAnimation
  method AddToScene
  method RemoveFromScene
  method SetWantedAttitude
  method SetWantedAction
  method GetWantedAttitude
  method GetWantedAction
  method SetPositionOnNode
  method SetSubObjectVisible
  method GetSubObjectVisible
  method SetInteractive
  method SetInteractiveLock
  method IsLoaded
  method SetFollowPositionNode
end
global CharacterManager characters autonew
)";

// Adds a script machine to the character fixture. Being a member of the derived class, the machine
// is destroyed before the base destructor unloads the characters and ends the scene.
class CCharacterManagerNativesTest : public chartest::CharacterFixture {
protected:
    // The order matters: files before the table, the registrar before the pack that declares the
    // natives, and the log cleared last, so that a test sees only the lines its own calls produce.
    CCharacterManagerNativesTest()
    {
        WriteCharacter(
            {"Anna", {"Stand_Idle", "Stand_Walk", "Dia_TalkCalm-1"}, {}, {"PhoneAnna"}, false, false});
        LoadTables(CharacterTable(
            {{"Anna", "Stand", "Idle", "Stand_Idle(S),Stand_Walk(U)", "0"}, {"../x", "", "", "", "0"}}));
        CCharacterManagerNatives::InstallRegistrar();
        EXPECT_TRUE(m_vm.LoadSource(Pack));
        m_root.Log().lines.clear();
        // Scene() creates the scene on first use and the base fixture owns it; the current-scene
        // pointer only borrows it.
        ICharacterScene::SetCurrent(&Scene());
    }
    // Both settings are static and would outlive the fixture. This body runs before the base
    // destructor resets the scene, so the current-scene pointer is cleared while the scene still
    // exists.
    ~CCharacterManagerNativesTest() override
    {
        ICharacterScene::SetCurrent(nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_CharacterManager, nullptr);
    }

    // Runs one native and gives its result as text with the type in front, such as "bool true", or
    // "none" when the call left nothing on the value stack.
    std::string Call(const char* method, const std::vector<Arg>& args)
    {
        KdLSInstance* instance = m_vm.Global("characters");
        EXPECT_NE(instance, nullptr);
        // An EXPECT does not leave the function, and an ASSERT cannot be used in one that returns
        // a value, so the null case needs its own return.
        if (!instance)
            return "no instance";
        const int32_t top = m_vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(m_vm, instance, method, args)) << method;
        std::string result = m_vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(m_vm) : "none";
        // At most one value was popped above, so this catches a native that leaves more. With two
        // results the stack would still stand at top + 1 here.
        EXPECT_EQ(m_vm.GetValueStack().GetTop(), top) << method;
        return result;
    }

    qorvtest::GameMachine m_vm;
};

// One scripted call: the arguments in call order and the text Call must return for it.
struct Step {
    const char* method;
    std::vector<Arg> args;
    const char* result;
};

// The steps share one character and build on each other, so their order is part of the test: the
// second IsLoaded and the getters after it depend on Load having run.
TEST_F(CCharacterManagerNativesTest, NativesLoadPlaceAndPoseACharacterByName)
{
    const Step steps[] = {
        {"IsLoaded", {Arg::T("Anna")}, "bool false"},
        {"Load", {Arg::T("Anna"), Arg::B(true), Arg::B(true)}, "none"},
        {"IsLoaded", {Arg::T("Anna")}, "bool true"},
        {"GetWantedAttitude", {Arg::T("Anna")}, "string \"Stand\""},
        {"GetWantedAction", {Arg::T("Anna")}, "string \"Idle\""},
        {"SetWantedAttitude", {Arg::T("Anna"), Arg::T("Dia")}, "none"},
        {"SetWantedAction", {Arg::T("Anna"), Arg::T("Walk")}, "none"},
        {"GetWantedAttitude", {Arg::T("Anna")}, "string \"Dia\""},
        {"GetWantedAction", {Arg::T("Anna")}, "string \"Walk\""},
        {"LoadVariableAnimation", {Arg::T("Anna"), Arg::T("Dia_TalkCalm")}, "none"},
        {"SetSubObjectVisible", {Arg::T("Anna"), Arg::T("PhoneAnna"), Arg::B(true)}, "none"},
        {"GetSubObjectVisible", {Arg::T("Anna"), Arg::T("PhoneAnna")}, "bool true"},
        {"SetInteractive", {Arg::T("Anna"), Arg::B(false)}, "none"},
        {"SetInteractiveLock", {Arg::T("Anna"), Arg::B(true)}, "none"},
        {"SetFollowPositionNode", {Arg::T("Anna"), Arg::B(true)}, "none"},
        {"UnloadAnimations", {Arg::T("Anna"), Arg::T("Stand_"), Arg::T("")}, "none"},
        {"LoadAnimations", {Arg::T("Anna"), Arg::T("Stand_"), Arg::T("Walk")}, "none"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(m_root.Log().lines.empty()) << m_root.Log().lines.front();
    CSceneCharacter* anna = m_characters->GetCharacter(0);
    ASSERT_NE(anna, nullptr);
    // No step calls AddToScene, so the attachment must come from Load, which was given true for
    // both flags.
    EXPECT_TRUE(anna->IsAttached()) << "added to the current scene";
    EXPECT_TRUE(anna->IsVisible());
    EXPECT_FALSE(anna->IsInteractive());
    EXPECT_TRUE(anna->IsInteractiveLock());
    EXPECT_TRUE(anna->IsFollowingMount());
    KdAnimatedObject* body = anna->GetFirstAnimatedObject();
    EXPECT_NE(body->FindAnimation("Dia_TalkCalm-1"), nullptr) << "the variable animation's variant";
    EXPECT_NE(body->FindAnimation("Stand_Idle"), nullptr);
    // UnloadAnimations dropped the clips starting with "Stand_"; LoadAnimations then took the same
    // prefix but excluded "Walk". That leaves Stand_Idle present and Stand_Walk absent, while
    // Dia_TalkCalm-1 does not match the prefix and stays.
    EXPECT_EQ(body->FindAnimation("Stand_Walk"), nullptr) << "unloaded, and excluded from the new load";

    EXPECT_EQ(Call("Unload", {Arg::T("Anna"), Arg::B(true)}), "none");
    EXPECT_EQ(Call("IsLoaded", {Arg::T("Anna")}), "bool false");
    // Unloading must also take the character out of the scene's entity list, or the scene would
    // keep a pointer to an unloaded character. Neither anna nor body is used after the Unload
    // call.
    EXPECT_TRUE(Scene().m_entities.empty());
}

// No character is loaded until the table of steps has run, so "Anna" stands for a listed row
// without a character and "Nobody" for no row at all.
TEST_F(CCharacterManagerNativesTest, UnknownNamesAndUnloadedCharactersAnswerNothing)
{
    const Step steps[] = {
        {"Load", {Arg::T("Nobody"), Arg::B(true), Arg::B(true)}, "none"},
        {"Load", {Arg::T("../x"), Arg::B(true), Arg::B(false)}, "none"},
        {"Unload", {Arg::T("Nobody"), Arg::B(true)}, "none"},
        {"LoadAnimations", {Arg::T("Nobody"), Arg::T(""), Arg::T("")}, "none"},
        {"UnloadAnimations", {Arg::T("Nobody"), Arg::T(""), Arg::T("")}, "none"},
        {"LoadVariableAnimation", {Arg::T("Nobody"), Arg::T("Walk")}, "none"},
        {"AddToScene", {Arg::T("Nobody")}, "none"},
        {"RemoveFromScene", {Arg::T("Nobody")}, "none"},
        {"SetWantedAttitude", {Arg::T("Nobody"), Arg::T("Stand")}, "none"},
        {"SetWantedAction", {Arg::T("Nobody"), Arg::T("Walk")}, "none"},
        {"GetWantedAttitude", {Arg::T("Nobody")}, "string \"\""},
        {"GetWantedAction", {Arg::T("Nobody")}, "string \"\""},
        {"SetPositionOnNode", {Arg::T("Nobody"), Arg::T("Spawn")}, "none"},
        {"SetSubObjectVisible", {Arg::T("Nobody"), Arg::T("PhoneAnna"), Arg::B(true)}, "none"},
        {"GetSubObjectVisible", {Arg::T("Nobody"), Arg::T("PhoneAnna")}, "bool false"},
        {"SetInteractive", {Arg::T("Nobody"), Arg::B(true)}, "none"},
        {"SetInteractiveLock", {Arg::T("Nobody"), Arg::B(true)}, "none"},
        {"IsLoaded", {Arg::T("Nobody")}, "bool false"},
        {"SetFollowPositionNode", {Arg::T("Nobody"), Arg::B(true)}, "none"},
        // Listed but not loaded.
        {"GetWantedAction", {Arg::T("Anna")}, "string \"\""},
        {"SetWantedAction", {Arg::T("Anna"), Arg::T("Walk")}, "none"},
        {"AddToScene", {Arg::T("Anna")}, "none"},
        {"GetSubObjectVisible", {Arg::T("Anna"), Arg::T("PhoneAnna")}, "bool false"},
        // Arguments of the wrong kind read as the empty name.
        {"IsLoaded", {Arg::I(7)}, "bool false"},
    };
    for (const Step& step : steps) {
        const size_t lines = m_root.Log().lines.size();
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
        // Counting lines around each call ties the report to that step: a native that answered
        // correctly but silently would fail here, even if an earlier step had logged the same
        // text.
        EXPECT_GT(m_root.Log().lines.size(), lines) << step.method;
    }
    EXPECT_TRUE(Logged("CharacterManager::Load: no character \"Nobody\""));
    // The constructor cleared the log after loading the table, so this line comes from the Load
    // step and not from reading the row.
    EXPECT_TRUE(Logged("\"../x\" cannot name a folder"));
    EXPECT_TRUE(Logged("CharacterManager::GetWantedAction: \"Anna\" is not loaded"));
    // The refused calls on "Anna", such as SetWantedAction and AddToScene, must not load her as a
    // side effect.
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Anna"));
    // A loaded character asked for a sub-object she does not have.
    EXPECT_EQ(Call("Load", {Arg::T("Anna"), Arg::B(false), Arg::B(false)}), "none");
    EXPECT_EQ(Call("SetSubObjectVisible", {Arg::T("Anna"), Arg::T("Umbrella"), Arg::B(true)}), "none");
    EXPECT_EQ(Call("GetSubObjectVisible", {Arg::T("Anna"), Arg::T("Umbrella")}), "bool false");
    EXPECT_TRUE(Logged("has no sub-object \"Umbrella\""));
    // A second Load of a loaded character still returns nothing to the script; the log line is the
    // only sign that it was refused.
    EXPECT_EQ(Call("Load", {Arg::T("Anna"), Arg::B(false), Arg::B(false)}), "none");
    EXPECT_TRUE(Logged("\"Anna\" is loaded already"));
}

} // namespace

} // namespace ccharactermanagernativestest
