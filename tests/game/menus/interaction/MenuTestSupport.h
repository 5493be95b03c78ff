// What the menu tests share: the context manager with its command pool, the
// application's machine (a recording game machine, the events its triggers
// see printed as "<event> <context> <menu>") handed out by a test host, and
// a screen whose appear and disappear the test ends by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "framework/media/KdUserInterface.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "game/menus/interaction/MenuInteractionNatives.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace menutest {

class TestHost : public KdLSMachineHost {
public:
    KdLSVirtualMachineQORV* GetApplicationMachine() override { return application; }
    KdLSVirtualMachineQORV* GetGameMachine() override { return game; }
    bool IsOnContextStack(KdLSEventContextKind) override { return false; }
    void StartScenario(const KdLSTriggerParamGroup&) override {}

    KdLSVirtualMachineQORV* application = nullptr;
    KdLSVirtualMachineQORV* game = nullptr;
};

// Appear and disappear last until the test calls Shown or Gone.
class TestScreen : public KdUserInterface {
public:
    TestScreen() : KdUserInterface("ITest", 0, 1280, 720) {}
    Zaviz::PDatabase* GetDatabase() override { return nullptr; }
    uint32_t GetDatabaseKey() override { return 0; }
    void Shown() { SetIdleState(); }
    void Gone() { LeaveState(); }
};

// A machine of that name whose triggers print what they see.
inline std::string MenuMachine(const std::string& name)
{
    return "machine " + name +
           "\n  trigger OnBeginAppear @take @appear\n  trigger OnBeginPlay @take @play\n"
           "  trigger OnEndPlay @take @endPlay\n  trigger OnNextContext @take @next\nend\n";
}

// The code of the triggers above.
inline std::string TriggerCode()
{
    std::string code = "take:\n  open\n  local string a\n  store a\n  local string b\n  store b\n"
                       "  bool true\n  close\n  return\n";
    for (const char* event : {"appear", "play", "endPlay", "next"}) {
        code += std::string(event) + ":\n  open\n  local string a\n  store a\n  local string b\n  store b\n";
        code += std::string("  this\n  load console\n  str ") + event + "\n  call 1 Print\n";
        code += "  this\n  load console\n  this\n  load a\n  call 1 Print\n";
        code += "  this\n  load console\n  this\n  load b\n  call 1 Print\n  close\n  return\n";
    }
    return code;
}

class MenuFixture : public ::testing::Test {
protected:
    MenuFixture()
    {
        CreateContextCommandPool();
        CreateContextManager();
        manager = CQORVContextManager::GetInstance();
        host.application = &machine;
        KdLSVirtualMachineQORV::SetHost(&host);
    }
    ~MenuFixture() override
    {
        KdLSVirtualMachineQORV::SetHost(nullptr);
        DestroyContextManager();
        DestroyContextCommandPool();
    }

    // Loads the pack: the console, the printing machines, each held by a
    // global of its name, and more declarations.
    void LoadPack(const std::vector<std::string>& machines, const std::string& more = "")
    {
        std::string source = "extern class DebugConsole\n  method Print\nend\n";
        for (const std::string& name : machines)
            source += MenuMachine(name);
        source += more;
        source += "global DebugConsole console autonew\n";
        for (const std::string& name : machines)
            source += "global " + name + " " + name + " autonew\n";
        source += "code\n" + TriggerCode();
        std::string error;
        ASSERT_TRUE(machine.LoadSource(source, error)) << error;
    }
    bool IsGlobalActive(const char* name)
    {
        KdLSInstance* instance = machine.Global(name);
        return instance && instance->IsActive(&machine);
    }
    // The printed texts, in order, the record emptied.
    std::vector<std::string> TakePrints()
    {
        std::vector<std::string> prints;
        for (const std::string& entry : machine.GetRecord()) {
            if (entry.rfind("print ", 0) == 0)
                prints.push_back(entry.substr(6));
        }
        machine.ClearRecord();
        return prints;
    }
    void Frame()
    {
        manager->ProcessCommands();
        manager->Update();
    }

    qorvtest::RecordingGameMachine machine;
    TestHost host;
    CQORVContextManager* manager = nullptr;
};

} // namespace menutest

namespace menutest {

struct Arg {
    enum Kind { Int, Bool, Text } kind;
    int32_t value = 0;
    std::string text;

    static Arg I(int32_t value) { return {Int, value, {}}; }
    static Arg B(bool value) { return {Bool, value ? 1 : 0, {}}; }
    static Arg T(const std::string& text) { return {Text, 0, text}; }
};

// Calls a native of the class's table as the interpreter does, on an object
// holding the data: the arguments pushed last to first, then their count.
// Answers how many cells it left on the stack.
inline int32_t CallNative(KdLSVirtualMachineQORV& vm, const char* className, const char* name, void* data,
                          const std::vector<Arg>& args = {})
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = MenuInteractionNatives::GetBindings(className, count);
    KdLSNativeFunction native = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(bindings[i].m_name, name) == 0)
            native = bindings[i].m_native;
    }
    if (!native) {
        ADD_FAILURE() << "no native " << name;
        return 0;
    }
    KdLSValueStack& stack = vm.GetValueStack();
    stack.Clear();
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (it->kind == Arg::Int)
            stack.PushInt(it->value);
        else if (it->kind == Arg::Bool)
            stack.PushBool(it->value != 0);
        else
            stack.PushString(it->text.c_str());
    }
    stack.PushInt(int32_t(args.size()));
    KdLSInstance instance;
    instance.SetNativeData(data);
    native(&instance, &stack, int32_t(args.size()), &vm);
    return stack.GetTop() < 0 ? 0 : stack.GetTop() + 1;
}

// The text a native returned; "<none>" when it left no string.
inline std::string TextResult(KdLSVirtualMachineQORV& vm)
{
    KdLSValueStack& stack = vm.GetValueStack();
    KdLSString* text = stack.GetTop() >= 0 ? stack.PeekString(-1) : nullptr;
    std::string result = text ? text->GetText() : "<none>";
    stack.Clear();
    return result;
}

} // namespace menutest
