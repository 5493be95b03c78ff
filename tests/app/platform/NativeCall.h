// Calls a native of a binding table the way the interpreter does: the
// arguments pushed last to first, then their count; the native leaves its
// result (if any) on the value stack.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace qorvtest {

struct NativeArg {
    enum Kind { Int, Bool, Text } kind;
    int32_t value = 0;
    std::string text;

    static NativeArg I(int32_t value) { return {Int, value, {}}; }
    static NativeArg B(bool value) { return {Bool, value ? 1 : 0, {}}; }
    static NativeArg T(const std::string& text) { return {Text, 0, text}; }
};

inline KdLSNativeFunction FindNative(const KdLSNativeBinding* bindings, int32_t count, const char* name)
{
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(bindings[i].m_name, name) == 0)
            return bindings[i].m_native;
    }
    ADD_FAILURE() << "no native " << name;
    return nullptr;
}

// Runs the native; answers how many cells it left on the stack.
inline int32_t CallNative(KdLSVirtualMachineQORV& vm, const KdLSNativeBinding* bindings, int32_t count,
                          const char* name, const std::vector<NativeArg>& args = {})
{
    KdLSNativeFunction native = FindNative(bindings, count, name);
    if (!native)
        return 0;
    KdLSValueStack& stack = vm.GetValueStack();
    stack.Clear();
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        switch (it->kind) {
        case NativeArg::Int:
            stack.PushInt(it->value);
            break;
        case NativeArg::Bool:
            stack.PushBool(it->value != 0);
            break;
        case NativeArg::Text:
            stack.PushString(it->text.c_str());
            break;
        }
    }
    stack.PushInt(int32_t(args.size()));
    native(nullptr, &stack, int32_t(args.size()), &vm);
    return stack.GetTop() < 0 ? 0 : stack.GetTop() + 1;
}

} // namespace qorvtest
