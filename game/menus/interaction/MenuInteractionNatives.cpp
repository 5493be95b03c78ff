/*
 * Lets scripts drive the menus through native callbacks, tables that pair names of the form
 * "Class::method" with those callbacks, and registrars that bind a table to a script machine. A
 * script object gets the address of its menu from a constructor callback; later callbacks read
 * that address back, check that it is live and, for calls of one kind of menu, cast it down. A
 * callback peeks its arguments first, then ends the call either with PopArguments or with one
 * Return call. Binding starts at InstallRegistrars, which hands out the registrars; each of those
 * finds its table by class name, and names without a table here are passed on to
 * ExplanationNatives.
 */
#include "game/menus/interaction/MenuInteractionNatives.h"

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/menus/explanation/ExplanationNatives.h"
#include "game/menus/indication/CMenuInteractionIndication.h"
#include "game/menus/interaction/CMenuInteractionGeneric.h"
#include "game/menus/loaded/CUIInteractionLoaded.h"
#include "game/menus/option/CMenuInteractionOption.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "game/menus/popup/CMenuInteractionPopup.h"

namespace MenuInteractionNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The live context the object holds; null (logged) otherwise.
CUIInteraction* ThisInteraction(KdLSInstance* instance, const char* native)
{
    // The native data is a bare address, put there by one of the constructor natives below. The
    // menu behind it may have gone since, so it is not yet treated as an object here.
    void* data = instance ? instance->GetNativeData() : nullptr;
    // The check comes before the cast because it takes only the address and needs no type. Calling
    // a method on the pointer first would already touch a menu that might no longer exist.
    if (!CUIInteraction::IsLive(data)) {
        KdLog::Printf("MenuInteraction::%s: the object holds no menu", native);
        return nullptr;
    }
    // A static_cast from void* is valid only when the stored address was that of the
    // CUIInteraction part. Constructor keeps this rule by converting to CUIInteraction* before it
    // returns the address; storing a T* instead could give a different address.
    return static_cast<CUIInteraction*>(data);
}

// Narrows the live context to the menu class a native needs. Null comes back both for no live menu
// and for a menu of another class, so a caller needs a single test.
template <class T> T* This(KdLSInstance* instance, const char* native)
{
    CUIInteraction* interaction = ThisInteraction(instance, native);
    T* menu = dynamic_cast<T*>(interaction);
    // A null interaction has already been logged by ThisInteraction, and dynamic_cast passes null
    // through as null. Testing both pointers keeps that case from being logged a second time as
    // "another menu".
    if (interaction && !menu)
        KdLog::Printf("MenuInteraction::%s: the object holds another menu", native);
    return menu;
}

// The constructors hand out the context as the user-interface context it is,
// the address the other natives check.
template <class T> void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Nothing is created here: the script object is given the instance the class already offers
    // through GetInstance, so several script objects of one class can refer to the same menu.
    stack->ReturnAddress(static_cast<CUIInteraction*>(T::GetInstance()));
}

// Bound as the destructor of the six classes that have a constructor native. It only clears the
// arguments: the constructor handed out an existing menu, so the end of a script object must not
// delete it.
void Destructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
}

// ---- the shared callbacks ----

void SetFinishedWanted(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Arguments are peeked by position, 0 being the first, and before PopArguments; no native here
    // peeks again after the pop. A new native has to keep this order.
    const bool flag = stack->PeekBool(0);
    // The pop comes before the menu is looked up, so a call on an object without a live menu still
    // clears its arguments and leaves the stack as a successful call would.
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetFinishedWanted"))
        menu->SetFinishedWanted(flag);
}

// Shared by six of the class tables, all but the one of the option menu. It asks only for a
// CUIInteraction and not for one menu class, which is what allows the same function in each of
// them.
void SetUIText(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy control, textId;
    // The texts are taken into local strings ahead of the pop, and the menu call after it works on
    // these, not on the stack.
    CopyText(stack, 0, control);
    CopyText(stack, 1, textId);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetUIText"))
        menu->SetUIText(control.GetText(), textId.GetText());
}

// Same argument layout as SetUIText, but the second argument is the text itself and no id is
// looked up for it.
void SetUITextByValue(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy control, text;
    CopyText(stack, 0, control);
    CopyText(stack, 1, text);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetUITextByValue"))
        menu->SetUITextByValue(control.GetText(), text.GetText());
}

// The control name is argument 0 and the colour parts are arguments 1 to 3. A call with ("title",
// 255, 128, 0) therefore sets red 255, green 128 and blue 0, while the alpha of the text stays as
// it was.
void SetUITextColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy control;
    CopyText(stack, 0, control);
    const int32_t red = stack->PeekInt(1);
    const int32_t green = stack->PeekInt(2);
    const int32_t blue = stack->PeekInt(3);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetUITextColor"))
        menu->SetUITextColor(control.GetText(), red, green, blue);
}

void SetUITextAlpha(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy control;
    CopyText(stack, 0, control);
    // Alpha uses the scale 0 to 255, like the colour parts, and not 0 to 1. It is handed on as an
    // integer exactly as the script gave it.
    const int32_t alpha = stack->PeekInt(1);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetUITextAlpha"))
        menu->SetUITextAlpha(control.GetText(), alpha);
}

void SetUITextShadowVisible(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy control;
    CopyText(stack, 0, control);
    // The control name takes position 0, so the flag is argument 1, unlike in SetFinishedWanted,
    // where the flag is the only argument.
    const bool visible = stack->PeekBool(1);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetUITextShadowVisible"))
        menu->SetUITextShadowVisible(control.GetText(), visible);
}

// Works on a node of the screen and everything below it, so hiding a parent node also hides its
// descendants. A single text is addressed through the SetUIText family instead.
void SetMenuNodeVisible(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy node;
    CopyText(stack, 0, node);
    const bool visible = stack->PeekBool(1);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetMenuNodeVisible"))
        menu->SetMenuNodeVisible(node.GetText(), visible);
}

void AlignMenuNodeToNode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The order matters to scripts: the first name is the node that stays, the second the one that
    // takes over its matrices. Swapping them would move the wrong node.
    KdStringCopy source, moved;
    CopyText(stack, 0, source);
    CopyText(stack, 1, moved);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "AlignMenuNodeToNode"))
        menu->AlignMenuNodeToNode(source.GetText(), moved.GetText());
}

// Returns a value, so it has no PopArguments: a native here finishes with either the pop or a
// Return call, and using both would end the same call twice.
void GetMenuNodeZ(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy node;
    CopyText(stack, 0, node);
    CUIInteraction* menu = ThisInteraction(instance, "GetMenuNodeZ");
    // Without a live menu the script gets 0, the same value as for a node the screen lacks. A
    // script cannot tell these from a node that really lies at depth 0; only the log shows the
    // difference.
    stack->ReturnFloat(menu ? menu->GetMenuNodeZ(node.GetText()) : 0.0f);
}

void SetMenuNodeZ(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy node;
    CopyText(stack, 0, node);
    // The float is argument 1, after the node name. It is the same depth that GetMenuNodeZ reads,
    // so a script can read it, add an offset and write it back.
    const float value = stack->PeekFloat(1);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetMenuNodeZ"))
        menu->SetMenuNodeZ(node.GetText(), value);
}

void SetMenuUIText(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy control, text;
    CopyText(stack, 0, control);
    CopyText(stack, 1, text);
    // Decides how argument 1 is understood: true has it looked up in the dictionary "Menu" before
    // it is shown, false uses it as the text itself.
    const bool isId = stack->PeekBool(2);
    stack->PopArguments();
    if (CUIInteraction* menu = ThisInteraction(instance, "SetMenuUIText"))
        menu->SetMenuUIText(control.GetText(), text.GetText(), isId);
}

// ---- "MenuInteractionGeneric" ----

void GenericPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The script passes only the menu name. The second argument of Play is fixed at 0 here and
    // cannot be chosen from a script.
    KdStringCopy menuName;
    CopyText(stack, 0, menuName);
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionGeneric>(instance, "Play"))
        menu->Play(menuName.GetText(), 0);
}

// Takes the name of a scene, where Play takes the name of a menu. UnloadMenu expects the same kind
// of name, so a script can pass one string to both.
void GenericLoadMenu(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy sceneName;
    CopyText(stack, 0, sceneName);
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionGeneric>(instance, "LoadMenu"))
        menu->LoadMenu(sceneName.GetText());
}

void GenericUnloadMenu(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy sceneName;
    CopyText(stack, 0, sceneName);
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionGeneric>(instance, "UnloadMenu"))
        menu->UnloadMenu(sceneName.GetText());
}

// Bound as "SetGuideContinuityEnabled" although the menu's own method is called
// SetGuideContinuity; the script name exists only in the table and in the log text.
void GenericSetGuideContinuityEnabled(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                      KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionGeneric>(instance, "SetGuideContinuityEnabled"))
        menu->SetGuideContinuity(flag);
}

// ---- "MenuInteractionPopup" ----

void PopupGetPopupMode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The popup getters share one pattern: look up the popup, then return its value or an empty
    // default. Something is returned even when the lookup fails, since the script expects a result
    // from the call.
    auto* popup = This<CMenuInteractionPopup>(instance, "GetPopupMode");
    // Scripts see the mode as a name, never as the number behind it. PopupPlay turns a name back
    // into a mode with ModeOfName, so the two conversions have to agree on the names.
    ReturnString(stack, popup ? CMenuInteractionPopup::GetModeName(popup->GetMode()) : "");
}

void PopupGetMessageId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* popup = This<CMenuInteractionPopup>(instance, "GetMessageId");
    ReturnString(stack, popup ? popup->GetMessageId() : "");
}

void PopupGetId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* popup = This<CMenuInteractionPopup>(instance, "GetId");
    ReturnString(stack, popup ? popup->GetId() : "");
}

void PopupGetChoice(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* popup = This<CMenuInteractionPopup>(instance, "GetChoice");
    ReturnString(stack, popup ? popup->GetChoice() : "");
}

// Writes the choice that GetChoice returns, so a popup's script can leave its answer on the popup,
// where another script holding the same popup can read it.
void PopupSetChoice(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy choice;
    CopyText(stack, 0, choice);
    stack->PopArguments();
    if (auto* popup = This<CMenuInteractionPopup>(instance, "SetChoice"))
        popup->SetChoice(choice.GetText());
}

void PopupPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // All three arguments are texts: the mode name, the message id, then the popup's own id. Since
    // they have the same type, a swapped order would not show up as a type error.
    KdStringCopy mode, messageId, id;
    CopyText(stack, 0, mode);
    CopyText(stack, 1, messageId);
    CopyText(stack, 2, id);
    stack->PopArguments();
    // The mode name is translated before the call. The last two arguments are fixed at null and 0,
    // so a popup started from a script brings no values of its own for them.
    if (auto* popup = This<CMenuInteractionPopup>(instance, "Play"))
        popup->Play(CMenuInteractionPopup::ModeOfName(mode.GetText()), messageId.GetText(), id.GetText(),
                    nullptr, 0);
}

// Gives a script the bound for a loop over GetElementId and GetElementTextId. With no popup the
// count is 0, so such a loop does not run at all.
void PopupGetElementCount(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* popup = This<CMenuInteractionPopup>(instance, "GetElementCount");
    stack->ReturnInt(popup ? popup->GetElementCount() : 0);
}

void PopupGetElementId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The index is peeked before the popup is looked up, and ReturnString then finishes the call.
    // It goes on exactly as the script gave it; the range is left to the popup.
    const int32_t index = stack->PeekInt(0);
    auto* popup = This<CMenuInteractionPopup>(instance, "GetElementId");
    ReturnString(stack, popup ? popup->GetElementId(index) : "");
}

void PopupGetElementTextId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t index = stack->PeekInt(0);
    auto* popup = This<CMenuInteractionPopup>(instance, "GetElementTextId");
    ReturnString(stack, popup ? popup->GetElementTextId(index) : "");
}

// ---- "MenuInteractionPause" ----

void PausePlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Nothing is read from the stack, yet the pop is still made: it is what ends a call that
    // returns no value.
    stack->PopArguments();
    if (auto* pause = This<CMenuInteractionPause>(instance, "Play"))
        pause->Play();
}

// A native's signature has no room for a mode number, so the mode is a template argument and each
// mode gets a function of its own. The pause table uses this for seven script methods; all of them
// report themselves as "GetMode" in the log.
template <int32_t Mode>
void PauseGetMode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* pause = This<CMenuInteractionPause>(instance, "GetMode");
    // The && stops at a null menu, so GetMode is called only on a real pause menu and a missing
    // one answers false.
    stack->ReturnBool(pause && pause->GetMode(Mode));
}

void PauseExitApplication(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    // The menu serves only as a permission here: the script object must hold the live pause menu,
    // but nothing is called on it. The work is done on the application.
    if (!This<CMenuInteractionPause>(instance, "ExitApplication"))
        return;
    // Without an application object the call ends quietly, with no log line.
    if (CQORVApplication* application = CQORVApplication::GetInstance())
        application->FinishAll();
}

// ---- "MenuInteractionOption" ----

void OptionPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* option = This<CMenuInteractionOption>(instance, "Play"))
        option->Play();
}

// Properties are reached by name and exchanged as integers, so one pair of natives serves all of
// them. A failed menu lookup returns 0, which a script cannot tell from a property whose value is
// 0.
void OptionGetPropertyByName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    auto* option = This<CMenuInteractionOption>(instance, "GetPropertyByName");
    stack->ReturnInt(option ? option->GetPropertyByName(name.GetText()) : 0);
}

void OptionSetPropertyByName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    // The value is argument 1, after the property name. ApplyProperties is a separate native, so a
    // script can set several properties in a row and then make that one call.
    const int32_t value = stack->PeekInt(1);
    stack->PopArguments();
    if (auto* option = This<CMenuInteractionOption>(instance, "SetPropertyByName"))
        option->SetPropertyByName(name.GetText(), value);
}

// Wraps any method of the option menu that takes nothing and returns nothing; the method is a
// template argument because a table entry can hold only a plain function. A new method of that
// shape needs just a table line. The log names all of them "operation".
template <void (CMenuInteractionOption::*Operation)()>
void OptionOperation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* option = This<CMenuInteractionOption>(instance, "operation"))
        (option->*Operation)();
}

void OptionIsChangeDetected(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* option = This<CMenuInteractionOption>(instance, "IsChangeDetected");
    // False also stands for "no option menu", so a script that asks before leaving the menu sees
    // no change to apply in that case.
    stack->ReturnBool(option && option->IsChangeDetected());
}

void OptionSetSampleVolumeReference(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                    KdLSVirtualMachine*)
{
    // Name and value are read as in SetPropertyByName, but they go to the sample's volume
    // reference and not to a property, so the two calls do not replace each other.
    KdStringCopy name;
    CopyText(stack, 0, name);
    const int32_t value = stack->PeekInt(1);
    stack->PopArguments();
    if (auto* option = This<CMenuInteractionOption>(instance, "SetSampleVolumeReference"))
        option->SetSampleVolumeReference(name.GetText(), value);
}

void OptionPlaySoundSample(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (auto* option = This<CMenuInteractionOption>(instance, "PlaySoundSample"))
        option->PlaySoundSample(name.GetText());
}

// Stops by name, so a script has to keep the name it gave to PlaySoundSample; no handle is
// returned by that call.
void OptionStopSoundSample(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (auto* option = This<CMenuInteractionOption>(instance, "StopSoundSample"))
        option->StopSoundSample(name.GetText());
}

// ---- "MenuInteractionIndication" ----

void IndicationPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy dialogId;
    CopyText(stack, 0, dialogId);
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionIndication>(instance, "Play"))
        menu->Play(dialogId.GetText());
}

// The counterpart of OptionOperation for the indication menu. The member pointer type names the
// class, so the two templates cannot be exchanged.
template <void (CMenuInteractionIndication::*Operation)()>
void IndicationOperation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionIndication>(instance, "operation"))
        (menu->*Operation)();
}

void IndicationSetGameStringVarByName(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                      KdLSVirtualMachine*)
{
    // The three texts are the global's name, the member inside it and the new value. A call with
    // ("quest", "state", "done") sets the member "state" of the global "quest" to "done".
    KdStringCopy global, member, value;
    CopyText(stack, 0, global);
    CopyText(stack, 1, member);
    CopyText(stack, 2, value);
    stack->PopArguments();
    // Only checks that the caller holds the indication menu; the menu itself takes no part in the
    // write.
    if (!This<CMenuInteractionIndication>(instance, "SetGameStringVarByName"))
        return;
    // The target is the machine of the game area, not the machine that runs this native, whose
    // parameter is left unnamed. This is how a menu script reaches a variable of the game.
    CAreaGame* game = CAreaGame::GetInstance();
    KdLSVirtualMachineQORV* machine = game ? game->GetVirtualMachine() : nullptr;
    // No game area, no machine and an unknown global all end here with the same log line, so the
    // message does not prove that a game was running. The null test must stay in front of
    // HasGlobal.
    if (!machine || !machine->HasGlobal(global.GetText())) {
        KdLog::Printf("MenuInteraction::SetGameStringVarByName: the game has no global \"%s\"",
                      global.GetText());
        return;
    }
    machine->SetGlobalMemberString(global.GetText(), member.GetText(), value.GetText());
}

void IndicationGetBeginDialogUID(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* menu = This<CMenuInteractionIndication>(instance, "GetBeginDialogUID");
    ReturnString(stack, menu ? menu->GetBeginDialogUID() : "");
}

void IndicationGetLocation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* menu = This<CMenuInteractionIndication>(instance, "GetLocation");
    ReturnString(stack, menu ? menu->GetLocation() : "");
}

// Reads the flag that SetTalkInformer writes; false is also the answer when the object holds no
// indication menu.
void IndicationGetTalkInformer(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* menu = This<CMenuInteractionIndication>(instance, "GetTalkInformer");
    stack->ReturnBool(menu && menu->GetTalkInformer());
}

void IndicationSetTalkInformer(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (auto* menu = This<CMenuInteractionIndication>(instance, "SetTalkInformer"))
        menu->SetTalkInformer(flag);
}

// ---- "UIInteractionLoaded" ----

// Whether the script instance running the native has a trigger of that name.
bool CallerHasTrigger(KdLSVirtualMachine* vm, const char* eventName)
{
    // Takes the running instance from the call stack. It is not the object the native was called
    // on: that one is the screen's script object, while the triggers belong to the script that
    // made the call.
    KdLSInstance* caller = vm ? vm->GetCallStack().GetCurrentInstance() : nullptr;
    const KdLSContainerDef* definition = caller ? caller->GetDefinition() : nullptr;
    // With no machine, no caller or no definition the answer is false, which LoadedPlay turns into
    // an immediate start.
    if (!definition)
        return false;
    int32_t count = 0;
    // Asks for members of the trigger kind only, so a method or variable of the same name does not
    // count. The number of entries comes back through count.
    KdLSMemberDef* const* triggers = definition->GetMembers(KdLSMemberKind_Trigger, count);
    for (int32_t i = 0; i < count; ++i) {
        // Empty entries are skipped and the name must match exactly, including upper and lower
        // case.
        if (triggers[i] && std::strcmp(triggers[i]->GetName(), eventName) == 0)
            return true;
    }
    return false;
}

void LoadedPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy menuName, mode;
    CopyText(stack, 0, menuName);
    CopyText(stack, 1, mode);
    stack->PopArguments();
    // A script that does not chain on "OnNextContext" gets its screen at once.
    const bool immediate = !CallerHasTrigger(vm, "OnNextContext");
    // A caller with an "OnNextContext" trigger passes false here and any other passes true. The
    // search for the trigger uses the call stack and not the value stack, so it can run after the
    // pop.
    if (auto* screen = This<CUIInteractionLoaded>(instance, "Play"))
        screen->Play(menuName.GetText(), mode.GetText(), immediate);
}

void LoadedSetStackTransitionByName(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                    KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    // Argument 0 names the transition and argument 1 switches it; the setting is kept by name on
    // the loaded screen, apart from the arguments of Play.
    const bool value = stack->PeekBool(1);
    stack->PopArguments();
    if (auto* screen = This<CUIInteractionLoaded>(instance, "SetStackTransitionByName"))
        screen->SetStackTransitionByName(name.GetText(), value);
}

void LoadedGetMode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* screen = This<CUIInteractionLoaded>(instance, "GetMode");
    ReturnString(stack, screen ? screen->GetMode() : "");
}

// ---- the tables ----

const KdLSNativeBinding kUIInteraction[] = {
    {"UIInteraction::SetFinishedWanted", SetFinishedWanted},
    {"UIInteraction::SetUIText", SetUIText},
    {"UIInteraction::SetUITextByValue", SetUITextByValue},
};

// The text before "::" repeats the script class and the text after it the script method. These
// strings are what a script refers to, so renaming a C++ function is harmless while changing a
// string breaks its scripts.
const KdLSNativeBinding kGeneric[] = {
    {"MenuInteractionGeneric::constructor", Constructor<CMenuInteractionGeneric>},
    {"MenuInteractionGeneric::destructor", Destructor},
    {"MenuInteractionGeneric::Play", GenericPlay},
    {"MenuInteractionGeneric::SetFinishedWanted", SetFinishedWanted},
    {"MenuInteractionGeneric::SetUIText", SetUIText},
    {"MenuInteractionGeneric::SetUITextByValue", SetUITextByValue},
    {"MenuInteractionGeneric::SetUITextColor", SetUITextColor},
    {"MenuInteractionGeneric::SetUITextAlpha", SetUITextAlpha},
    {"MenuInteractionGeneric::SetUITextShadowVisible", SetUITextShadowVisible},
    {"MenuInteractionGeneric::LoadMenu", GenericLoadMenu},
    {"MenuInteractionGeneric::UnloadMenu", GenericUnloadMenu},
    {"MenuInteractionGeneric::SetGuideContinuityEnabled", GenericSetGuideContinuityEnabled},
    {"MenuInteractionGeneric::SetMenuNodeVisible", SetMenuNodeVisible},
};

// Adds the popup's own calls to two shared ones, SetFinishedWanted and SetUIText. The colour,
// alpha and node natives are not bound for this class, so its scripts cannot use them.
const KdLSNativeBinding kPopup[] = {
    {"MenuInteractionPopup::constructor", Constructor<CMenuInteractionPopup>},
    {"MenuInteractionPopup::destructor", Destructor},
    {"MenuInteractionPopup::GetPopupMode", PopupGetPopupMode},
    {"MenuInteractionPopup::GetMessageId", PopupGetMessageId},
    {"MenuInteractionPopup::GetId", PopupGetId},
    {"MenuInteractionPopup::GetChoice", PopupGetChoice},
    {"MenuInteractionPopup::SetChoice", PopupSetChoice},
    {"MenuInteractionPopup::Play", PopupPlay},
    {"MenuInteractionPopup::SetFinishedWanted", SetFinishedWanted},
    {"MenuInteractionPopup::GetElementCount", PopupGetElementCount},
    {"MenuInteractionPopup::GetElementId", PopupGetElementId},
    {"MenuInteractionPopup::GetElementTextId", PopupGetElementTextId},
    {"MenuInteractionPopup::SetUIText", SetUIText},
};

// Each GetMode entry instantiates PauseGetMode with one constant, so the script name and the
// constant on the same line have to belong together; nothing checks the pairing.
const KdLSNativeBinding kPause[] = {
    {"MenuInteractionPause::constructor", Constructor<CMenuInteractionPause>},
    {"MenuInteractionPause::destructor", Destructor},
    {"MenuInteractionPause::Play", PausePlay},
    {"MenuInteractionPause::GetModeContinue", PauseGetMode<CMenuInteractionPause::kModeContinue>},
    {"MenuInteractionPause::GetModeCancelGame", PauseGetMode<CMenuInteractionPause::kModeCancelGame>},
    {"MenuInteractionPause::GetModeReplay", PauseGetMode<CMenuInteractionPause::kModeReplay>},
    {"MenuInteractionPause::GetModeSave", PauseGetMode<CMenuInteractionPause::kModeSave>},
    {"MenuInteractionPause::GetModeExitAreaGame", PauseGetMode<CMenuInteractionPause::kModeExitAreaGame>},
    {"MenuInteractionPause::GetModeExitApplication",
     PauseGetMode<CMenuInteractionPause::kModeExitApplication>},
    {"MenuInteractionPause::GetModeSaveEnabled", PauseGetMode<CMenuInteractionPause::kModeSaveEnabled>},
    {"MenuInteractionPause::ExitApplication", PauseExitApplication},
    {"MenuInteractionPause::SetUIText", SetUIText},
    {"MenuInteractionPause::SetFinishedWanted", SetFinishedWanted},
};

// The only table with SetMenuUIText, AlignMenuNodeToNode and the two depth natives. It has no
// SetUIText entry: scripts of this class set texts through SetMenuUIText.
const KdLSNativeBinding kOption[] = {
    {"MenuInteractionOption::constructor", Constructor<CMenuInteractionOption>},
    {"MenuInteractionOption::destructor", Destructor},
    {"MenuInteractionOption::Play", OptionPlay},
    {"MenuInteractionOption::GetPropertyByName", OptionGetPropertyByName},
    {"MenuInteractionOption::SetPropertyByName", OptionSetPropertyByName},
    {"MenuInteractionOption::RestoreDefaultValues",
     OptionOperation<&CMenuInteractionOption::RestoreDefaultValues>},
    {"MenuInteractionOption::RestoreInitialValues",
     OptionOperation<&CMenuInteractionOption::RestoreInitialValues>},
    {"MenuInteractionOption::ApplyProperties", OptionOperation<&CMenuInteractionOption::ApplyProperties>},
    {"MenuInteractionOption::IsChangeDetected", OptionIsChangeDetected},
    {"MenuInteractionOption::SetSampleVolumeReference", OptionSetSampleVolumeReference},
    {"MenuInteractionOption::PlaySoundSample", OptionPlaySoundSample},
    {"MenuInteractionOption::StopSoundSample", OptionStopSoundSample},
    {"MenuInteractionOption::SetFinishedWanted", SetFinishedWanted},
    {"MenuInteractionOption::SetMenuUIText", SetMenuUIText},
    {"MenuInteractionOption::SetMenuNodeVisible", SetMenuNodeVisible},
    {"MenuInteractionOption::AlignMenuNodeToNode", AlignMenuNodeToNode},
    {"MenuInteractionOption::GetMenuNodeZ", GetMenuNodeZ},
    {"MenuInteractionOption::SetMenuNodeZ", SetMenuNodeZ},
    {"MenuInteractionOption::SetUITextColor", SetUITextColor},
    {"MenuInteractionOption::SetUITextAlpha", SetUITextAlpha},
    {"MenuInteractionOption::SetUITextShadowVisible", SetUITextShadowVisible},
};

// The two focus element entries share IndicationOperation and differ only in the member pointer
// given to it.
const KdLSNativeBinding kIndication[] = {
    {"MenuInteractionIndication::constructor", Constructor<CMenuInteractionIndication>},
    {"MenuInteractionIndication::destructor", Destructor},
    {"MenuInteractionIndication::Play", IndicationPlay},
    {"MenuInteractionIndication::SetFinishedWanted", SetFinishedWanted},
    {"MenuInteractionIndication::FillControllerFocusElements",
     IndicationOperation<&CMenuInteractionIndication::FillControllerFocusElements>},
    {"MenuInteractionIndication::UpdateControllerFocusElements",
     IndicationOperation<&CMenuInteractionIndication::UpdateControllerFocusElements>},
    {"MenuInteractionIndication::SetGameStringVarByName", IndicationSetGameStringVarByName},
    {"MenuInteractionIndication::SetUIText", SetUIText},
    {"MenuInteractionIndication::GetBeginDialogUID", IndicationGetBeginDialogUID},
    {"MenuInteractionIndication::GetLocation", IndicationGetLocation},
    {"MenuInteractionIndication::GetTalkInformer", IndicationGetTalkInformer},
    {"MenuInteractionIndication::SetTalkInformer", IndicationSetTalkInformer},
};

// Scripts can set stack transitions and read the mode, but there is no native to set the mode: it
// is the second argument of Play.
const KdLSNativeBinding kLoaded[] = {
    {"UIInteractionLoaded::constructor", Constructor<CUIInteractionLoaded>},
    {"UIInteractionLoaded::destructor", Destructor},
    {"UIInteractionLoaded::Play", LoadedPlay},
    {"UIInteractionLoaded::SetFinishedWanted", SetFinishedWanted},
    {"UIInteractionLoaded::SetStackTransitionByName", LoadedSetStackTransitionByName},
    {"UIInteractionLoaded::GetMode", LoadedGetMode},
    {"UIInteractionLoaded::SetUIText", SetUIText},
};

// Describes one script class for the lookup. It owns nothing: name and bindings point at constants
// that last as long as the program.
struct ClassTable {
    const char* name;
    const KdLSNativeBinding* bindings;
    int32_t count;
};

// Takes the table by reference to an array, so the compiler supplies its length: kUIInteraction
// with three lines gives a count of 3. Adding a line to a table needs no change here.
template <size_t N> constexpr ClassTable Table(const char* name, const KdLSNativeBinding (&bindings)[N])
{
    return {name, bindings, int32_t(N)};
}

// A new class must be entered here besides having its table, or GetBindings will not find it.
// "UIInteraction" is the one class whose table has no constructor and no destructor.
const ClassTable kClasses[] = {
    Table("UIInteraction", kUIInteraction),  Table("MenuInteractionGeneric", kGeneric),
    Table("MenuInteractionPopup", kPopup),   Table("MenuInteractionPause", kPause),
    Table("MenuInteractionOption", kOption), Table("MenuInteractionIndication", kIndication),
    Table("UIInteractionLoaded", kLoaded),
};

// The common body of the registrars. The name has to equal one in kClasses or one that
// ExplanationNatives knows.
void Bind(KdLSVirtualMachineQORV* vm, const char* className)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = GetBindings(className, count);
    // Both tests guard the same call: a null machine or a name without bindings leaves everything
    // unbound, and no log line is written.
    if (vm && bindings)
        vm->GetDefinitions().BindNatives(bindings, count);
}

} // namespace

const KdLSNativeBinding* GetBindings(const char* className, int32_t& count)
{
    for (const ClassTable& table : kClasses) {
        // The null test stands before strcmp, which must not be given null. A null name thus
        // matches no entry and goes on to ExplanationNatives.
        if (className && std::strcmp(table.name, className) == 0) {
            // count is written only on a match, so it belongs to the table returned beside it. The
            // pointer refers to a constant table and the caller must not free it.
            count = table.count;
            return table.bindings;
        }
    }
    // Makes this function a single entry point for both groups of classes. Names are tried here
    // first, so an equal name in ExplanationNatives would be hidden.
    return ExplanationNatives::GetBindings(className, count);
}

// A registrar takes nothing but the machine, so each class needs a small function that supplies
// its name. The name is repeated as a string and has to match kClasses letter for letter.
void UIInteractionNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "UIInteraction");
}

void MenuInteractionGenericNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "MenuInteractionGeneric");
}

void MenuInteractionPopupNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "MenuInteractionPopup");
}

void MenuInteractionPauseNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "MenuInteractionPause");
}

void MenuInteractionOptionNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "MenuInteractionOption");
}

void MenuInteractionIndicationNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "MenuInteractionIndication");
}

void UIInteractionLoadedNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "UIInteractionLoaded");
}

// Fills ten registrar slots, seven with functions from here and three from ExplanationNatives.
// Only function addresses are handed over and no machine is needed yet; the tables are looked up
// when a registrar is called. It therefore has to run before the slots are used.
void InstallRegistrars()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_UIInteraction, &UIInteractionNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MenuInteractionGeneric, &MenuInteractionGenericNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MenuInteractionPopup, &MenuInteractionPopupNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MenuInteractionPause, &MenuInteractionPauseNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MenuInteractionOption, &MenuInteractionOptionNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MenuInteractionIndication,
                              &MenuInteractionIndicationNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_UIInteractionLoaded, &UIInteractionLoadedNatives);
    // These three are entered directly and do not go through Bind, so their classes need no line
    // in kClasses.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Explanation, &ExplanationNatives::ExplanationRegistrar);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_InputListener, &ExplanationNatives::InputListenerRegistrar);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_CreditsPlayer, &ExplanationNatives::CreditsPlayerRegistrar);
}

} // namespace MenuInteractionNatives
