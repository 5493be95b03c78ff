// A machine that runs packs made with the assembler: it continues a matched
// trigger at once, runs methods of global objects, calls natives with typed
// arguments and reads back what they leave on the value stack.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "tests/framework/script/PackFixture.h"

namespace qorvtest {

// Loads a pack assembled from the text form.
inline bool LoadPackSource(KdLSVirtualMachine& vm, const std::string& source)
{
    std::vector<uint8_t> image = AssemblePack(source);
    return vm.LoadFromMemory(image.data(), image.size());
}

// The instance a global holds, null when none.
inline KdLSInstance* GlobalInstance(KdLSVirtualMachine& vm, const char* name)
{
    KdLSGlobalVar* global = vm.GetVariables().GetGlobals().Find(name);
    return global ? vm.GetInstance(global->GetValue()) : nullptr;
}

class RunningMachine : public KdLSVirtualMachine {
public:
    RunningMachine(int32_t strings = 32, int32_t frames = 64, int32_t instances = 64, bool tracking = false)
        : KdLSVirtualMachine(strings, 64, 64, frames, instances, tracking)
    {
    }
    void ContinueTrigger(bool) override { RunPendingTrigger(); }

    bool LoadSource(const std::string& source) { return LoadPackSource(*this, source); }
    KdLSInstance* Global(const char* name) { return GlobalInstance(*this, name); }
    // Calls a method with no argument on the instance and runs it to its end.
    bool Run(KdLSInstance* instance, const char* method)
    {
        GetValueStack().PushInt(0);
        if (!instance->CallMethod(method, this))
            return false;
        GetInterpreter().Run();
        return true;
    }
};

// A native argument pushed by CallWith.
struct Arg {
    enum Kind { Int, Float, Bool, Text } m_kind;
    int32_t m_int = 0;
    float m_float = 0.0f;
    std::string m_text;

    static Arg I(int32_t value) { return Arg{Int, value, 0.0f, {}}; }
    static Arg F(float value) { return Arg{Float, 0, value, {}}; }
    static Arg B(bool value) { return Arg{Bool, value ? 1 : 0, 0.0f, {}}; }
    static Arg T(const std::string& text) { return Arg{Text, 0, 0.0f, text}; }
};

// Pushes the arguments last to first and their count, then calls the method.
inline bool CallWith(KdLSVirtualMachine& vm, KdLSInstance* instance, const char* method,
                     const std::vector<Arg>& args)
{
    KdLSValueStack& stack = vm.GetValueStack();
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        switch (it->m_kind) {
        case Arg::Int:
            stack.PushInt(it->m_int);
            break;
        case Arg::Float:
            stack.PushFloat(it->m_float);
            break;
        case Arg::Bool:
            stack.PushBool(it->m_int != 0);
            break;
        case Arg::Text:
            stack.PushString(it->m_text.c_str());
            break;
        }
    }
    stack.PushInt(int32_t(args.size()));
    return instance->CallMethod(method, &vm);
}

// The top cell as text ("int 3", "float 1.5", "bool true", "string \"ab\"",
// "object 4", "none" when the stack is empty), popped with release.
inline std::string PopAsText(KdLSVirtualMachine& vm)
{
    KdLSValueStack& stack = vm.GetValueStack();
    if (stack.IsEmpty())
        return "none";
    KdLSCell cell = stack.PeekCell(-1);
    std::string text;
    switch (cell.m_type) {
    case KdLSValueType_Int:
        text = "int " + std::to_string(cell.GetValue());
        break;
    case KdLSValueType_Float: {
        float value;
        int32_t word = cell.GetValue();
        std::memcpy(&value, &word, sizeof(value));
        char buffer[48];
        std::snprintf(buffer, sizeof(buffer), "float %g", double(value));
        text = buffer;
        break;
    }
    case KdLSValueType_Bool:
        text = cell.GetValue() == 1 ? "bool true" : "bool false";
        break;
    case KdLSValueType_Object: {
        KdLSString* string = vm.GetString(cell.GetValue());
        if (string)
            text = std::string("string \"") + string->GetText() + "\"";
        else if (KdLSValue::IsInvalid(cell.GetValue()))
            text = "object none";
        else
            text = "object " + std::to_string(cell.GetValue());
        break;
    }
    default:
        text = "type " + std::to_string(cell.m_type);
        break;
    }
    stack.Pop(true);
    return text;
}

} // namespace qorvtest
