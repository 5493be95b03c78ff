/*
 * Gives each command its default channel and tells which device stands for a control kind. Both
 * depend on m_deviceType, which starts as the mouse and is set by Setup, so Setup has to run
 * before GetControlDevice can answer for a pad. Setup calls Init with the command count, binds one
 * of the two default columns, then lays the cheat channels over their unbound entries. Last it
 * sets the channel range that counts as any button on the chosen device.
 */
#include "framework/media/KdUserCommandManagerQORVWin32.h"

#include "framework/core/KdBootManager.h"
#include "framework/media/KdInputManager.h"

namespace {

using Input = KdInputManager;
constexpr int32_t kUnbound = KdUserCommandManager::kUnbound;

// Default channels of the 25 commands: pad, then keyboard and mouse. The cheat
// commands (9-12) are bound apart.
constexpr int32_t kPadBindings[KdUserCommandManagerQORV::kCommandCount] = {
    Input::kPadA,  Input::kPadBack,  Input::kPadStart, Input::kPadRB,   Input::kPadLB,
    Input::kPadB,  Input::kPadStart, kUnbound,         Input::kPadX,    kUnbound,
    kUnbound,      kUnbound,         kUnbound,         Input::kPadBack, Input::kPadLB,
    Input::kPadRB, Input::kPadLT,    Input::kPadRT,    Input::kPadA,    Input::kPadX,
    Input::kPadY,  Input::kPadB,     Input::kPadY,     Input::kPadX,    Input::kPadY};

constexpr int32_t Key(char letter)
{
    // Relies on the letter channels following each other from A: 'N' gives kKeyA + 13. Only
    // capital letters fit.
    return Input::kKeyA + (letter - 'A');
}

// The entries follow the order of the Command enum. One key may serve several commands: N stands
// for commands 1, 8, 13, 21 and 24.
constexpr int32_t kKeyboardBindings[KdUserCommandManagerQORV::kCommandCount] = {
    Input::kKeyEnter,  Key('N'),          Input::kKeyEnter, Key('V'), Key('B'), Input::kKeyBackspace,
    Input::kKeyEscape, Input::kKeyEscape, Key('N'),         kUnbound, kUnbound, kUnbound,
    kUnbound,          Key('N'),          Key('V'),         Key('B'), Key('F'), Key('G'),
    Input::kKeySpace,  Key('V'),          Key('B'),         Key('N'), Key('V'), Input::kKeyEnter,
    Key('N')};

constexpr int32_t kPadCheatBindings[4] = {Input::kPadLT, Input::kPadRT, Input::kPadL3, Input::kPadR3};
constexpr int32_t kKeyboardCheatBindings[4] = {Input::kKeyF9, Input::kKeyF9 + 1, Input::kKeyF9 + 2,
                                               Input::kKeyF9 + 3};

} // namespace

void KdUserCommandManagerQORVWin32::Setup()
{
    Init(kCommandCount);
    bool mouse = true;
    KdBootManager::GetBool("DeviceTypeMouse", mouse, true);
    m_deviceType = mouse ? kDeviceTypeMouse : kDeviceTypePad;
    const int32_t* bindings = mouse ? kKeyboardBindings : kPadBindings;
    for (int32_t command = 0; command < kCommandCount; ++command)
        SetBinding(command, bindings[command]);
    bool cheats = false;
    KdBootManager::GetBool("DevCheatcodeActive", cheats, false);
    if (cheats) {
        const int32_t* cheatBindings = mouse ? kKeyboardCheatBindings : kPadCheatBindings;
        // The four cheat commands are consecutive in the enum, so i = 3 reaches 9 + 3 = 12,
        // kCheatcode4.
        for (int32_t i = 0; i < 4; ++i)
            SetBinding(kCheatcode1 + i, cheatBindings[i]);
    }
    if (mouse)
        SetAnyButtonRange(Input::kFirstKeyChannel, Input::kLastChannel);
    else
        SetAnyButtonRange(Input::kPadA, Input::kPadY);
}

int32_t KdUserCommandManagerQORVWin32::GetControlDevice(int32_t kind)
{
    if (kind < 0 || kind >= kControlKindCount)
        return kNoDevice;
    if (m_deviceType == kDeviceTypePad && kind == kSensorControl)
        return kRightStick;
    if (m_deviceType == kDeviceTypeMouse) {
        // Indexed by ControlKind: kind 3 (selector) gives the mouse, kind 4 (camera) the arrows.
        // The range check above keeps the index inside the table.
        static const ControlDevice MouseDevices[kControlKindCount] = {
            kArrows, kMouseLeftClic, kMouseLeftClic, kMouse, kArrows, kMouse, kArrows, kArrows, kMouse};
        return MouseDevices[kind];
    }
    return KdUserCommandManagerQORV::GetControlDevice(kind);
}
