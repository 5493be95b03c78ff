/*
 * Connects script method names to C++ functions for three script classes. A native reads its
 * arguments from the value stack by depth, then ends the call once, with a Return call that
 * carries the answer or with PopArguments when there is none. The natives look up the application,
 * area or manager at each call and fall back to a default answer, or do nothing, when it does not
 * exist. Tables pair the names with the functions, the Register functions bind a table to a
 * machine, and InstallRegistrars enters those functions in the registrar table.
 */
#include "app/application/CQORVApplicationNatives.h"

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGameNatives.h"
#include "app/areas/CAreaMenu.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CContextUserStateNatives.h"
#include "app/managers/CManagerNatives.h"
#include "app/platform/CPlatformScreenNatives.h"
#include "app/platform/KdUserManager.h"
#include "app/saveload/CContextSaveLoadNatives.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdOSManager.h"
#include "framework/media/KdUserCommandManagerNatives.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CQORVApplicationNatives {
namespace {

using KdLSBuiltInNatives::PopArgumentsOnly;

// Ends a native with a new "string" holding the text; an exhausted pool
// answers the null object.
void ReturnNewString(KdLSValueStack* stack, KdLSVirtualMachine* vm, const char* text)
{
    // Creation gives a handle, not a pointer; the lookup through GetString is what shows whether
    // there is a string to fill.
    const int32_t handle = vm->CreateInstance("string");
    KdLSString* string = vm->GetString(handle);
    if (!string) {
        stack->ReturnObject(nullptr);
        return;
    }
    // A null text becomes an empty string object, so a script can tell it from the null object of
    // a failed creation.
    string->Assign(text ? text : "");
    stack->ReturnObject(vm->GetInstance(handle));
}

// The text belongs to the string on the stack, so it may be used only while the argument is still
// there. Natives that pop before using it make a KdStringCopy first. An argument without a string
// reads as an empty text.
const char* PeekText(KdLSValueStack* stack, int32_t depth)
{
    const KdLSString* text = stack->PeekString(depth);
    return text ? text->GetText() : "";
}

// ---- "Application" ----

void ApplicationConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // No application is made here: the script object only carries the address of the existing one.
    // The destructor entry accordingly just pops its arguments and leaves the application alone.
    stack->ReturnAddress(CQORVApplication::GetInstance());
}

// The two cheat-code getters read the instance's own application.
CQORVApplication* InstanceApplication(KdLSInstance* instance)
{
    // The cast back is right only because ApplicationConstructor hands out a CQORVApplication
    // pointer; the two must change together. An instance without native data uses the single
    // application instead.
    void* data = instance ? instance->GetNativeData() : nullptr;
    return data ? static_cast<CQORVApplication*>(data) : CQORVApplication::GetInstance();
}

void GetCheatCodeActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CQORVApplication* application = InstanceApplication(instance);
    stack->ReturnBool(application && application->GetCheatCodeActive());
}

void GetDevCheatCodeActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CQORVApplication* application = InstanceApplication(instance);
    stack->ReturnBool(application && application->GetDevCheatCodeActive());
}

void IsShortcut(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CQORVApplication* application = CQORVApplication::GetInstance();
    stack->ReturnBool(application && application->IsShortcut());
}

void GetPlatformName(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    ReturnNewString(stack, vm, KdOSManager::GetPlatformName());
}

void GetCurrentArea(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CQORVApplication* application = CQORVApplication::GetInstance();
    // Without an application the script still gets a string, "None".
    ReturnNewString(stack, vm, application ? application->GetCurrentArea(nullptr) : "None");
}

void IsUserSignedIn(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t user = stack->PeekInt(0);
    KdUserManager* users = KdUserManager::GetInstance();
    // The range is tested before IsSignedIn is reached: with four users, 0 to 3 are looked up,
    // while -1 and 4 answer false at once.
    stack->ReturnBool(users && user >= 0 && user < users->GetUserCount() && users->IsSignedIn(user));
}

void SetActiveUser(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t user = stack->PeekInt(0);
    // The pop stands before the early returns, so a refused index ends the call properly too.
    stack->PopArguments();
    KdUserManager* users = KdUserManager::GetInstance();
    if (!users)
        return;
    // A script's index outside the users is ignored rather than kept.
    if (user != KdUserManager::kNoUser && (user < 0 || user >= users->GetUserCount()))
        return;
    // Besides the valid indices, kNoUser gets this far, which lets a script leave no user active.
    users->SetActiveUser(user);
}

void GetActiveUser(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdUserManager* users = KdUserManager::GetInstance();
    stack->ReturnInt(users ? users->GetActiveUser() : KdUserManager::kNoUser);
}

void SetImmediateFinishWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    // The request starts at position 0 of the context stack, not at the context on top.
    if (CContextManager* manager = CContextManager::GetInstance())
        manager->SetImmediateFinishWantedFrom(0, true);
}

// The answer is prepared before the lookup, and GetScriptInt may write over it; its result is not
// looked at, so a missing key relies on the value staying untouched. With a default of 5 a missing
// key then answers 5, or 0 if the third argument is true.
void GetBootIntProperty(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // No copy is needed here, because the key is used before ReturnInt ends the call.
    const char* key = PeekText(stack, 0);
    const int32_t defaultValue = stack->PeekInt(1);
    const bool noDefault = stack->PeekBool(2);
    int32_t value = noDefault ? 0 : defaultValue;
    KdBootManager::GetScriptInt(key, value);
    stack->ReturnInt(value);
}

// A script reaches a native by its full "Class::method" text, so a new function needs a line here
// as well. The order of the lines carries no meaning in this code.
const KdLSNativeBinding kApplication[] = {
    {"Application::constructor", ApplicationConstructor},
    {"Application::destructor", PopArgumentsOnly},
    {"Application::GetCheatCodeActive", GetCheatCodeActive},
    {"Application::GetDevCheatCodeActive", GetDevCheatCodeActive},
    {"Application::IsShortcut", IsShortcut},
    {"Application::GetPlatformName", GetPlatformName},
    {"Application::GetCurrentArea", GetCurrentArea},
    {"Application::IsUserSignedIn", IsUserSignedIn},
    {"Application::SetActiveUser", SetActiveUser},
    {"Application::GetActiveUser", GetActiveUser},
    {"Application::SetImmediateFinishWanted", SetImmediateFinishWanted},
    {"Application::GetBootIntProperty", GetBootIntProperty},
};

// ---- "AreaMenu" ----

void AreaMenuConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CAreaMenu::GetInstance());
}

void AreaMenuLoadMenu(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The copy must be made before PopArguments, as the menu is given the name only after the
    // argument is gone. The other natives below that take a name follow the same order.
    KdStringCopy name(PeekText(stack, 0));
    stack->PopArguments();
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->LoadMenuScene(name.GetText(), nullptr);
}

void AreaMenuUnloadMenu(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name(PeekText(stack, 0));
    stack->PopArguments();
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->UnloadMenuScene(name.GetText());
}

// This native and AreaMenuExit differ only in the flag given to Finish. Once the menu area is
// gone, the Menu state of CQORVApplicationContext asks IsGoToGame whether Game or Menu comes next.
void AreaMenuGoToGame(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->Finish(true);
}

void AreaMenuExit(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->Finish(false);
}

// GoToTitle of CQORVApplicationContext writes "ITitle" to this same setting, so a script's choice
// holds only until the next write from either side.
void AreaMenuSetWantedLaunchMode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy mode(PeekText(stack, 0));
    stack->PopArguments();
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->SetWantedLaunchMode(mode.GetText());
}

void AreaMenuGetWantedLaunchMode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CAreaMenu* menu = CAreaMenu::GetInstance();
    // Each call makes a new string object, so the script does not hold the menu's own text.
    ReturnNewString(stack, vm, menu ? menu->GetWantedLaunchMode() : "");
}

void AreaMenuSetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name(PeekText(stack, 0));
    stack->PopArguments();
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->SetWantedBGM(name.GetText());
}

void AreaMenuGetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CAreaMenu* menu = CAreaMenu::GetInstance();
    ReturnNewString(stack, vm, menu ? menu->GetWantedBGM() : "");
}

// Does what SetWantedBGM does and then also starts the sound. Without a player only the wanted
// name changes.
void AreaMenuSetCrossFadeBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name(PeekText(stack, 0));
    stack->PopArguments();
    CAreaMenu* menu = CAreaMenu::GetInstance();
    if (!menu)
        return;
    menu->SetWantedBGM(name.GetText());
    if (CContextSoundPlayer* bgm = menu->GetBgmPlayer()) {
        // PlayWanted takes no name, so the player must be told the wanted sound first.
        bgm->SetWantedSound(name.GetText());
        bgm->PlayWanted();
    }
}

const KdLSNativeBinding kAreaMenu[] = {
    {"AreaMenu::constructor", AreaMenuConstructor},
    {"AreaMenu::destructor", PopArgumentsOnly},
    {"AreaMenu::LoadMenu", AreaMenuLoadMenu},
    {"AreaMenu::UnloadMenu", AreaMenuUnloadMenu},
    {"AreaMenu::GoToGame", AreaMenuGoToGame},
    {"AreaMenu::Exit", AreaMenuExit},
    {"AreaMenu::SetWantedLaunchMode", AreaMenuSetWantedLaunchMode},
    {"AreaMenu::GetWantedLaunchMode", AreaMenuGetWantedLaunchMode},
    {"AreaMenu::SetWantedBGM", AreaMenuSetWantedBGM},
    {"AreaMenu::GetWantedBGM", AreaMenuGetWantedBGM},
    {"AreaMenu::SetCrossFadeBGM", AreaMenuSetCrossFadeBGM},
};

// ---- "AreaPause" ----

void AreaPauseConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The address carries no type, so the pointer is made a CContext pointer first, and code that
    // reads it back must take it as one. With several base classes that part may lie at another
    // address than the whole object.
    stack->ReturnAddress(static_cast<CContext*>(CAreaPause::GetInstance()));
}

void AreaPauseSetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The flag is a plain value, so reading it before the pop is enough and no copy is kept.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CAreaPause* pause = CAreaPause::GetInstance())
        pause->SetFinishedWanted(flag);
}

void AreaPauseCancelGame(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaPause* pause = CAreaPause::GetInstance())
        pause->CancelGame();
}

void AreaPauseReplay(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaPause* pause = CAreaPause::GetInstance())
        pause->Replay();
}

const KdLSNativeBinding kAreaPause[] = {
    {"AreaPause::constructor", AreaPauseConstructor},
    {"AreaPause::destructor", PopArgumentsOnly},
    {"AreaPause::SetFinishedWanted", AreaPauseSetFinishedWanted},
    {"AreaPause::CancelGame", AreaPauseCancelGame},
    {"AreaPause::Replay", AreaPauseReplay},
};

// The length comes from the array's type, so the count cannot drift from the table: the five lines
// of kAreaPause give 5. This works for true arrays only, not for pointers to them.
template <size_t N> const KdLSNativeBinding* Table(const KdLSNativeBinding (&table)[N], int32_t& count)
{
    count = int32_t(N);
    return table;
}

template <size_t N> void Bind(KdLSVirtualMachineQORV* vm, const KdLSNativeBinding (&table)[N])
{
    vm->GetDefinitions().BindNatives(table, int32_t(N));
}

} // namespace

// The table is constant and lives as long as the program; the caller reads it and must not free
// it.
const KdLSNativeBinding* GetApplicationBindings(int32_t& count)
{
    return Table(kApplication, count);
}

const KdLSNativeBinding* GetAreaMenuBindings(int32_t& count)
{
    return Table(kAreaMenu, count);
}

const KdLSNativeBinding* GetAreaPauseBindings(int32_t& count)
{
    return Table(kAreaPause, count);
}

// The three Register functions share one signature so that their addresses fit the registrar
// table. The machine is used without a test and must not be null.
void RegisterApplication(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kApplication);
}

void RegisterAreaMenu(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kAreaMenu);
}

void RegisterAreaPause(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kAreaPause);
}

// No machine is at hand here: the Set calls only store functions that are later given one. This
// therefore has to run before a machine goes through the registrar table.
void InstallRegistrars()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Application, &RegisterApplication);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_AreaMenu, &RegisterAreaMenu);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_AreaPause, &RegisterAreaPause);
    CAreaGameNatives::InstallRegistrars();
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ContextSaveLoad, &CContextSaveLoadNatives::Register);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ContextUserState, &CContextUserStateNatives::Register);
    // Unlike the Register functions above, this one is called at once and is given no machine.
    CManagerNatives::Register();
    CPlatformScreenNatives::InstallRegistrars();
    KdUserCommandManagerNatives::InstallRegistrar();
    QORVSoundManager::InstallRegistrar();
}

} // namespace CQORVApplicationNatives
