/*
 * Translates the game's commands, control kinds and special commands into what the device in use
 * offers, both as input states and as names to display. Most answers branch on the device type,
 * pad or mouse, and give false, an empty string or null for any other type. Setup sizes the
 * binding table and must run before channels are bound, because unbound commands never read as
 * active. The name tables are indexed by the same numbers the queries take, so a table and its
 * numbers must change together. The text functions put the resulting names into strings and text
 * variables.
 */
#include "framework/media/KdUserCommandManagerQORV.h"

#include <cstring>
#include <string>

#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/core/KdTextVariableManager.h"
#include "framework/media/KdContinuousInputs.h"
#include "framework/media/KdInputManager.h"

namespace {

// Kept at file level, so a single range serves the whole program; both ends mean no channel until
// SetAnyButtonRange is called.
int32_t s_anyButtonFirst = KdInputManager::kNoChannel;
int32_t s_anyButtonLast = KdInputManager::kNoChannel;

// The device of each control kind on a pad and with keyboard and mouse.
using Device = KdUserCommandManagerQORV::ControlDevice;
// Indexed by control kind, so the order must follow ControlKindNames. The entry for the sensor
// control is not read, because GetControlDevice returns before indexing for that kind.
constexpr Device kPadDevices[KdUserCommandManagerQORV::kControlKindCount] = {
    Device::kLeftStick,  Device::kRightStick, Device::kRightStick, Device::kLeftStick, Device::kRightStick,
    Device::kRightStick, Device::kLeftStick,  Device::kRightStick, Device::kLeftStick};
// Exact, case-sensitive search; -1 stands for both a null and an unknown name, and the callers
// treat it as out of range.
int32_t FindName(const char* const* names, int32_t count, const char* name)
{
    if (!name)
        return -1;
    for (int32_t index = 0; index < count; ++index)
        if (std::strcmp(names[index], name) == 0)
            return index;
    return -1;
}

// The result can be null, so callers test it before use.
KdInputManager* Input()
{
    return KdInputManager::GetInstance();
}

} // namespace

// A name's position is its command number: FindCommand returns it and GetBinding takes it.
// Inserting or moving a name without the matching constant would attach it to another command's
// channel.
const char* const KdUserCommandManagerQORV::UserCommandNames[kCommandCount] = {"Validation",
                                                                               "ValidationConclusion",
                                                                               "ValidationMenuTitle",
                                                                               "SelectorMagnify",
                                                                               "SelectorUV",
                                                                               "Cancel",
                                                                               "Pause",
                                                                               "Quit",
                                                                               "ChangeView",
                                                                               "Cheatcode1",
                                                                               "Cheatcode2",
                                                                               "Cheatcode3",
                                                                               "Cheatcode4",
                                                                               "NotepadLaunch",
                                                                               "BookTabPrev",
                                                                               "BookTabNext",
                                                                               "ConclusionStepPrev",
                                                                               "ConclusionStepNext",
                                                                               "QteButton1",
                                                                               "QteButton2",
                                                                               "QteButton3",
                                                                               "QteButton4",
                                                                               "OptionReset",
                                                                               "OptionSaveQuit",
                                                                               "InformerHelp"};

// A name's position is the control kind that FindControlKind returns and that indexes kPadDevices.
const char* const KdUserCommandManagerQORV::ControlKindNames[kControlKindCount] = {
    "SelectionControl",
    "ActionControl",
    "SensorControl",
    "SelectorControl",
    "CameraControl",
    "ContinuousRotationActionControl",
    "ContinuousTranslationSelectionControl",
    "ContinuousTranslationActionControl",
    "ContinuousTranslationSelectorControl"};

// Indexed by device; GetControlDeviceName returns these strings, so scripts and texts see this
// exact spelling.
const char* const KdUserCommandManagerQORV::ControlDeviceNames[kControlDeviceCount] = {
    "LeftStick",     "RightStick",     "Sixaxis", "Arrows", "Mouse",
    "MouseLeftClic", "MouseRightClic", "Pad",     "Button"};

// A name's position is the special type, 0 to 2, on which IsSpecialCommandPressed and
// GetSpecialInput branch.
const char* const KdUserCommandManagerQORV::SpecialCommandNames[kSpecialCommandCount] = {
    "SelectorValidation1", "SelectorValidation2", "ExtendedValidation"};

// An index out of range gives an empty string, not null, so callers can compare or copy the result
// directly.
const char* KdUserCommandManagerQORV::GetCommandName(int32_t index)
{
    return index >= 0 && index < kCommandCount ? UserCommandNames[index] : "";
}

const char* KdUserCommandManagerQORV::GetDeviceName()
{
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        return "Pad";
    case kDeviceTypeMouse:
        return "Mouse";
    default:
        return "";
    }
}

// An unknown name gives type -1, which GetSpecialInput answers with an empty string.
const char* KdUserCommandManagerQORV::GetSpecialInputByName(const char* name)
{
    return GetSpecialInput(FindSpecialCommand(name));
}

// Init discards earlier bindings, so channels must be bound after this call, not before.
void KdUserCommandManagerQORV::Setup()
{
    Init(kCommandCount);
}

bool KdUserCommandManagerQORV::IsValidationPressed()
{
    return IsCommandPressed(kValidation);
}

bool KdUserCommandManagerQORV::IsCancelPressed()
{
    return IsCommandPressed(kCancel);
}

// Must agree with GetSpecialInput, which names the input that is tested here. On a pad, types 0
// and 2 are the validation command and type 1 is the save-and-quit command; with the mouse, types
// 0 and 1 are the left and right buttons.
bool KdUserCommandManagerQORV::IsSpecialCommandPressed(int32_t type)
{
    KdInputManager* input = Input();
    if (!input)
        return false;
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        if (type == 0 || type == 2)
            return IsCommandPressed(kValidation);
        return type == 1 && IsCommandPressed(kOptionSaveQuit);
    case kDeviceTypeMouse:
        if (type == 0)
            return input->IsMouseButtonPressed(0);
        if (type == 1)
            return input->IsMouseButtonPressed(2);
        // Type 2 accepts either the validation command or the left button, in line with the name
        // "MouseLeftClicEnter" that GetSpecialInput gives it.
        return type == 2 && (IsCommandPressed(kValidation) || input->IsMouseButtonPressed(0));
    default:
        return false;
    }
}

// GetBinding returns kUnbound for an index outside the table too, so a bad command number reads as
// not pressed and its channel is never sent to the input manager.
bool KdUserCommandManagerQORV::IsCommandPressed(int32_t command)
{
    const int32_t channel = GetBinding(command);
    return channel != kUnbound && Input() && Input()->IsPressed(channel);
}

bool KdUserCommandManagerQORV::IsCommandReleased(int32_t command)
{
    const int32_t channel = GetBinding(command);
    return channel != kUnbound && Input() && Input()->IsReleased(channel);
}

bool KdUserCommandManagerQORV::IsCommandDown(int32_t command)
{
    const int32_t channel = GetBinding(command);
    return channel != kUnbound && Input() && Input()->IsDown(channel);
}

// An unbound command is not up either: this and IsCommandDown both answer false, so one cannot be
// used as the negation of the other.
bool KdUserCommandManagerQORV::IsCommandUp(int32_t command)
{
    const int32_t channel = GetBinding(command);
    return channel != kUnbound && Input() && Input()->IsUp(channel);
}

bool KdUserCommandManagerQORV::IsControlDirectionPressed(int32_t direction, bool allowRightStick)
{
    KdInputManager* input = Input();
    if (!input)
        return false;
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        // On a pad one source is enough: the left stick, the right stick if the caller allows it,
        // or the directional pad. With the mouse device the arrow keys are used and
        // allowRightStick has no effect.
        return input->IsDirectionPressed(direction, false) ||
               (allowRightStick && input->IsDirectionPressed(direction, true)) ||
               input->IsPadDirectionPressed(direction);
    case kDeviceTypeMouse:
        return input->IsArrowKeyPressed(direction);
    default:
        return false;
    }
}

// Uses the same sources as IsControlDirectionPressed but asks for the down state; a source added
// to one belongs in the other as well.
bool KdUserCommandManagerQORV::IsControlDirectionDown(int32_t direction, bool allowRightStick)
{
    KdInputManager* input = Input();
    if (!input)
        return false;
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        return input->IsDirectionDown(direction, false) ||
               (allowRightStick && input->IsDirectionDown(direction, true)) ||
               input->IsPadDirectionDown(direction);
    case kDeviceTypeMouse:
        return input->IsArrowKeyDown(direction);
    default:
        return false;
    }
}

int32_t KdUserCommandManagerQORV::GetControlDevice(int32_t kind)
{
    // The range test protects the array access, and the sensor control is turned away with it
    // because no stick or button stands for it.
    if (kind < 0 || kind >= kControlKindCount || kind == kSensorControl)
        return kNoDevice;
    return kPadDevices[kind];
}

// Codes share one number space: the command numbers come first, then fixed codes for clicks,
// control kinds and directions. Codes that match nothing give an empty string.
const char* KdUserCommandManagerQORV::GetInputName(int32_t code)
{
    const int32_t type = GetDeviceType();
    // Without a known device even a bound command has no name, so this test comes before the
    // command lookup.
    if (type != kDeviceTypePad && type != kDeviceTypeMouse)
        return "";
    const bool mouse = type == kDeviceTypeMouse;
    if (code >= 0 && code < kCommandCount)
        return GetChannelName(code);
    switch (code) {
    case 27:
        // Codes 27 and 38 both mean validation on a pad; they differ only with the mouse, where 27
        // also mentions Enter.
        return mouse ? "MouseLeftClicEnter" : GetChannelName(kValidation);
    case 38:
        return mouse ? "MouseLeftClic" : GetChannelName(kValidation);
    case 28:
        return GetControlName(kSelectionControl);
    case 29:
        return GetControlName(kSelectorControl);
    case 30:
        return GetControlName(kActionControl);
    case 31:
        return mouse ? "Arrows" : "Stick";
    case 37:
        return GetControlName(kSensorControl);
    default:
        break;
    }
    // Code 32 is the camera control itself and 34 the kind two places after it. The camera control
    // and the four kinds behind it must therefore stay consecutive and in this order.
    if (code >= 32 && code <= 36)
        return GetControlName(kCameraControl + (code - 32));
    return "";
}

// Type 1 is the only one with a channel of its own on a pad; types 0 and 2 share the name of the
// validation channel.
const char* KdUserCommandManagerQORV::GetSpecialInput(int32_t type)
{
    if (type < 0 || type >= kSpecialCommandCount)
        return "";
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        return GetChannelName(type == 1 ? kOptionSaveQuit : kValidation);
    case kDeviceTypeMouse: {
        // Indexed by type, after the range test above; the order matches the buttons tested in
        // IsSpecialCommandPressed.
        static const char* const Names[kSpecialCommandCount] = {"MouseLeftClic", "MouseRightClic",
                                                                "MouseLeftClicEnter"};
        return Names[type];
    }
    default:
        return "";
    }
}

int32_t KdUserCommandManagerQORV::FindSpecialCommand(const char* name)
{
    return FindName(SpecialCommandNames, kSpecialCommandCount, name);
}

// Picks one of the caller's input objects, resets it and returns it; nothing is allocated, so it
// must not be deleted as a new object. Null means that the device has no input for this kind or
// that the object is not set.
KdContinuousInput* KdUserCommandManagerQORV::SelectTranslationInput(KdContinuousInputs& inputs, int32_t kind)
{
    KdContinuousInput* chosen = nullptr;
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        chosen = inputs.positionStick;
        // On a pad one object serves all kinds, so the stick is chosen at each call. Reset comes
        // first, so SetStick has the last word.
        if (chosen) {
            chosen->Reset();
            chosen->SetStick(GetStickForControl(kind));
        }
        return chosen;
    case kDeviceTypeMouse:
        // Selection and action move with the arrow keys, the selector with the mouse; other kinds
        // leave chosen null.
        if (kind == kContinuousTranslationSelectionControl || kind == kContinuousTranslationActionControl)
            chosen = inputs.positionArrows;
        else if (kind == kContinuousTranslationSelectorControl)
            chosen = inputs.positionMouse;
        break;
    default:
        break;
    }
    if (chosen)
        chosen->Reset();
    return chosen;
}

// Works like SelectTranslationInput, but with the mouse device only the continuous rotation action
// has an input; other kinds return null there, while a pad returns its stick object for any kind.
KdContinuousInput* KdUserCommandManagerQORV::SelectRotationInput(KdContinuousInputs& inputs, int32_t kind)
{
    KdContinuousInput* chosen = nullptr;
    switch (GetDeviceType()) {
    case kDeviceTypePad:
        chosen = inputs.rotationStick;
        if (chosen) {
            chosen->Reset();
            chosen->SetStick(GetStickForControl(kind));
        }
        return chosen;
    case kDeviceTypeMouse:
        if (kind == kContinuousRotationActionControl)
            chosen = inputs.rotationMouse;
        break;
    default:
        break;
    }
    if (chosen)
        chosen->Reset();
    return chosen;
}

int32_t KdUserCommandManagerQORV::FindControlKind(const char* name)
{
    return FindName(ControlKindNames, kControlKindCount, name);
}

// Any number outside the table gives "Pad", so callers get a usable name even for -1.
const char* KdUserCommandManagerQORV::GetControlDeviceName(int32_t device)
{
    if (device >= 0 && device < kControlDeviceCount)
        return ControlDeviceNames[device];
    return "Pad";
}

// Goes from kind to device to name: "CameraControl" is kind 4, whose entry in kPadDevices is the
// right stick, so the result is "RightStick".
const char* KdUserCommandManagerQORV::GetControlName(int32_t kind)
{
    return GetControlDeviceName(GetControlDevice(kind));
}

// 0 is the left stick and 1 the right, in agreement with the kPadDevices entries of these four
// kinds; changing one side alone would make the displayed stick differ from the one read. Other
// kinds give -1.
int32_t KdUserCommandManagerQORV::GetStickForControl(int32_t kind)
{
    switch (kind) {
    case kContinuousRotationActionControl:
    case kContinuousTranslationActionControl:
        return 1;
    case kContinuousTranslationSelectionControl:
    case kContinuousTranslationSelectorControl:
        return 0;
    default:
        return -1;
    }
}

// Each state must equal its argument, so false means "must not be active", not "ignored". With
// (true, true, false, false), the first must be pressed and the second down, while a third held
// down makes the check fail. The outer two are tested as pressed, the inner two as down.
bool KdUserCommandManagerQORV::IsCheatCodeInput(bool first, bool second, bool third, bool fourth)
{
    return IsCommandPressed(kCheatcode1) == first && IsCommandDown(kCheatcode2) == second &&
           IsCommandDown(kCheatcode3) == third && IsCommandPressed(kCheatcode4) == fourth;
}

// Works on a copy of the text and writes to result only at the end. Null text counts as empty, and
// false means that the buffer was unusable or the text was cut.
bool KdUserCommandManagerQORV::ReplaceInputNames(const char* text, char* result, uint32_t capacity)
{
    if (!result || capacity == 0)
        return false;
    std::string replaced = text ? text : "";
    // Only the first occurrence of a name is replaced; a second one in the same text stays. A null
    // or empty input removes the name.
    auto replaceFirst = [&replaced](const char* name, const char* input) {
        const size_t at = replaced.find(name);
        if (at != std::string::npos)
            replaced.replace(at, std::strlen(name), input ? input : "");
    };
    // Special commands go first because their names contain "Validation": replacing that command
    // earlier would turn "SelectorValidation1" into "Selector", the channel name and "1".
    for (int32_t type = 0; type < kSpecialCommandCount; ++type)
        replaceFirst(SpecialCommandNames[type], GetSpecialInput(type));
    for (int32_t kind = 0; kind < kControlKindCount; ++kind)
        replaceFirst(ControlKindNames[kind], GetControlName(kind));
    for (int32_t command = 0; command < kCommandCount; ++command)
        replaceFirst(UserCommandNames[command], GetChannelName(command));
    // One byte is kept for the terminator: with a capacity of 8, a text of 10 bytes is cut to 7
    // and the function returns false. The subtraction cannot wrap, since a capacity of 0 was
    // turned away above.
    const size_t length = replaced.size() < capacity - 1 ? replaced.size() : capacity - 1;
    std::memcpy(result, replaced.data(), length);
    result[length] = '\0';
    if (length < replaced.size()) {
        KdLog::Printf("KdUserCommandManagerQORV::ReplaceInputNames: the text is cut to %u bytes\n",
                      capacity - 1);
        return false;
    }
    return true;
}

// Reads channel names and device type as they are now, so bindings must be in place first, and the
// function has to be called again for a later change to reach the variables.
void KdUserCommandManagerQORV::RegisterButtonTexts()
{
    KdTextVariableManager* variables = KdTextVariableManager::GetInstance();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!variables || !dictionaries)
        return;
    // The input forms the dictionary key and the command forms the variable's name: if the channel
    // of Cancel were named "B", the "Menu" text of "B_Button" would be stored as "Cancel_Button".
    auto add = [&](const char* keyFormat, const char* input, const char* name) {
        KdStringCopy key;
        key.Format(keyFormat, input);
        // Starts as the key, so there is something to store if the lookup leaves it unchanged. It
        // may point into key, which therefore has to outlive the Add call.
        const char* found = key.GetText();
        dictionaries->LookupString("Menu", key.GetText(), found, 1);
        KdStringCopy variable;
        variable.Format(keyFormat, name);
        variables->Add(variable.GetText(), found);
    };
    for (int32_t command : {kValidation, kValidationMenuTitle, kCancel, kBookTabPrev, kBookTabNext,
                            kConclusionStepPrev, kConclusionStepNext, kInformerHelp})
        add("%s_Button", GetChannelName(command), UserCommandNames[command]);
    // Only special type 1 is registered, with a suffix of its own. With the mouse device the key
    // is "MouseRightClic_SpecialCommand" and the variable "SelectorValidation2_SpecialCommand".
    add("%s_SpecialCommand", GetSpecialInput(1), SpecialCommandNames[1]);
    for (int32_t command : {kNotepadLaunch, kSelectorMagnify, kSelectorUV})
        add("%s_Button", GetChannelName(command), UserCommandNames[command]);
}

// Both ends are stored as given, without checking their order; GetAnyButtonRange hands back the
// same pair.
void KdUserCommandManagerQORV::SetAnyButtonRange(int32_t first, int32_t last)
{
    s_anyButtonFirst = first;
    s_anyButtonLast = last;
}

void KdUserCommandManagerQORV::GetAnyButtonRange(int32_t& first, int32_t& last)
{
    first = s_anyButtonFirst;
    last = s_anyButtonLast;
}
