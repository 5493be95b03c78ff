/*
 * Calls the script-visible UserCommandManager methods through a small script machine and compares
 * each result, rendered as text, with the expected name. UserCommandNatives holds one device mode
 * together: boot arguments, scripted input, the command manager and the machine. A table of Step
 * rows runs once for the mouse and once for the pad. The manager is a singleton and the any-button
 * range is static, so the first fixture must be gone before the second is built.
 */
#include "framework/media/KdUserCommandManagerNatives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/framework/media/ScriptedInput.h"
#include "tests/framework/script/GameMachineFixture.h"

namespace {

using qorvtest::Arg;

const char* const Pack = R"(
extern class UserCommandManager
  method GetInputChannelIdentifier
  method GetInputDeviceType
  method GetControlName
  method GetSpecialCommandInputIdentifier
end
global UserCommandManager commands autonew
)";

class UserCommandNatives {
public:
    explicit UserCommandNatives(std::vector<const char*> arguments) : m_boot(std::move(arguments))
    {
        // The manager and the registrar must be in place before the machine loads Pack, whose
        // autonew global needs the native class behind it.
        KdCreateSingleton<KdUserCommandManagerQORVWin32>()->Setup();
        KdUserCommandManagerNatives::InstallRegistrar();
        m_vm = std::make_unique<qorvtest::GameMachine>();
        EXPECT_TRUE(m_vm->LoadSource(Pack));
    }
    ~UserCommandNatives()
    {
        // The machine goes first, while the manager its natives use still exists. The range is
        // static and outlives the singleton, so it is put back by hand.
        m_vm.reset();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_UserCommandManager, nullptr);
        KdDestroySingleton<KdUserCommandManager>();
        KdUserCommandManagerQORV::SetAnyButtonRange(9, 9);
    }

    std::string Call(const char* method, const std::vector<Arg>& args)
    {
        KdLSInstance* instance = m_vm->Global("commands");
        if (!instance)
            return "no instance";
        // The height before the call tells a method that returned nothing ("none") from one that
        // left a value, and shows afterwards that exactly one was popped.
        const int32_t top = m_vm->GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(*m_vm, instance, method, args)) << method;
        std::string result = m_vm->GetValueStack().GetTop() > top ? qorvtest::PopAsText(*m_vm) : "none";
        EXPECT_EQ(m_vm->GetValueStack().GetTop(), top) << method;
        return result;
    }

private:
    BootArguments m_boot;
    qorvtest::ScriptedInput m_input{"pads 1\n"};
    std::unique_ptr<qorvtest::GameMachine> m_vm;
};

struct Step {
    const char* method;
    std::vector<Arg> args;
    const char* result;
};

TEST(KdUserCommandManagerNatives, NamesAreLookedUpAndUnknownNamesAnswerSafely)
{
    // Unknown commands and specials answer with an empty string, but an unknown control kind reads
    // "Pad" even in mouse mode.
    const Step mouse[] = {
        {"GetInputChannelIdentifier", {Arg::T("Cancel")}, "string \"Backspace\""},
        {"GetInputChannelIdentifier", {Arg::T("Quit")}, "string \"Escape\""},
        {"GetInputChannelIdentifier", {Arg::T("NoSuchCommand")}, "string \"\""},
        {"GetInputChannelIdentifier", {Arg::T("")}, "string \"\""},
        {"GetInputDeviceType", {}, "string \"Mouse\""},
        {"GetControlName", {Arg::T("SensorControl")}, "string \"MouseLeftClic\""},
        {"GetControlName", {Arg::T("NoSuchKind")}, "string \"Pad\""},
        {"GetSpecialCommandInputIdentifier", {Arg::T("ExtendedValidation")}, "string \"MouseLeftClicEnter\""},
        {"GetSpecialCommandInputIdentifier", {Arg::T("NoSuchSpecial")}, "string \"\""},
    };
    {
        UserCommandNatives natives({});
        for (const Step& step : mouse)
            EXPECT_EQ(natives.Call(step.method, step.args), step.result) << step.method;
    }
    // Quit is a known command without a pad channel, so it gives the same empty string as an
    // unknown name.
    const Step pad[] = {
        {"GetInputChannelIdentifier", {Arg::T("Cancel")}, "string \"B\""},
        {"GetInputChannelIdentifier", {Arg::T("Quit")}, "string \"\""},
        {"GetInputDeviceType", {}, "string \"Pad\""},
        {"GetControlName", {Arg::T("SensorControl")}, "string \"RightStick\""},
        {"GetSpecialCommandInputIdentifier", {Arg::T("SelectorValidation2")}, "string \"X\""},
    };
    UserCommandNatives natives({"DeviceTypeMouse=0"});
    for (const Step& step : pad)
        EXPECT_EQ(natives.Call(step.method, step.args), step.result) << step.method;
}

} // namespace
