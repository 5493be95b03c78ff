/*
 * Lets scripts query the game's user command manager. InstallRegistrar puts Register in the
 * registrar table, and Register binds the script names to the functions here. A native reads its
 * argument from the value stack, asks the singleton and returns a string object, or an address in
 * the case of the constructor. When there is no manager, the text natives still return a string,
 * so the script gets an answer either way.
 */
#include "framework/media/KdUserCommandManagerNatives.h"

#include "framework/core/KdString.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace KdUserCommandManagerNatives {
namespace {

// The name argument, copied (empty when the script passed none); returning pops the arguments.
KdStringCopy TakeName(KdLSValueStack* stack)
{
    KdLSString* text = stack->PeekString(0);
    return KdStringCopy(text ? text->GetText() : "");
}

void ReturnText(KdLSValueStack* stack, const char* text)
{
    // The cast only satisfies the parameter type. The text may be a string literal, so it must not
    // be written through this pointer.
    stack->ReturnNewObject("string", const_cast<char*>(text ? text : ""));
}

// Creates nothing: script objects all refer to the one manager. That is why the destructor is
// bound to a function that only pops the arguments.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(KdUserCommandManagerQORV::GetInstance());
}

// A name that no command has answers "": the table has no entry for it.
void GetInputChannelIdentifier(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = TakeName(stack);
    KdUserCommandManagerQORV* manager = KdUserCommandManagerQORV::GetInstance();
    // A missing manager also gives -1, so the test of command below protects the manager pointer
    // as well.
    const int32_t command = manager ? manager->FindCommand(name.GetText()) : -1;
    ReturnText(stack, command >= 0 ? manager->GetChannelName(command) : "");
}

// Takes no name argument, so nothing is read from the stack before returning.
void GetInputDeviceType(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdUserCommandManagerQORV* manager = KdUserCommandManagerQORV::GetInstance();
    ReturnText(stack, manager ? manager->GetDeviceName() : "");
}

void GetControlName(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = TakeName(stack);
    KdUserCommandManagerQORV* manager = KdUserCommandManagerQORV::GetInstance();
    // The kind is found without an instance. If there is no manager, device -1 lies outside the
    // device names and the script receives "Pad".
    const int32_t kind = KdUserCommandManagerQORV::FindControlKind(name.GetText());
    ReturnText(stack,
               manager ? manager->GetControlName(kind) : KdUserCommandManagerQORV::GetControlDeviceName(-1));
}

void GetSpecialCommandInputIdentifier(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = TakeName(stack);
    KdUserCommandManagerQORV* manager = KdUserCommandManagerQORV::GetInstance();
    // An unknown name becomes type -1 in the lookup, which is answered with an empty string.
    ReturnText(stack, manager ? manager->GetSpecialInputByName(name.GetText()) : "");
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    // The strings are the keys by which the script's functions are matched, so they must agree
    // with the script class. The count is taken from the array, so a new row needs no other
    // change.
    static const KdLSNativeBinding Bindings[] = {
        {"UserCommandManager::constructor", Constructor},
        {"UserCommandManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"UserCommandManager::GetInputChannelIdentifier", GetInputChannelIdentifier},
        {"UserCommandManager::GetInputDeviceType", GetInputDeviceType},
        {"UserCommandManager::GetControlName", GetControlName},
        {"UserCommandManager::GetSpecialCommandInputIdentifier", GetSpecialCommandInputIdentifier},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

void InstallRegistrar()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_UserCommandManager, &Register);
}

} // namespace KdUserCommandManagerNatives
