/*
 * Turns the raw state of mice, keyboards and pads into one common set of axis and button codes,
 * and from these refreshes the controls bound to each device. ResetRegistry chooses the source,
 * makes the devices and fills the shared registry; PollAll then starts a source frame and polls
 * them once per call; DeleteAll releases them. Each device type's Poll reads its state, stores it
 * under the common codes and ends with the base Poll, which derives values and button edges. When
 * a read fails the stored codes keep their last values, and the base Poll still runs.
 */
#include "app/input/FWInputDevice.h"

#include "framework/core/KdLog.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Filled from the front without gaps by ResetRegistry. List depends on that, as it stops at the
// first null.
FWInputDevice* s_registry[FWInputDevice::kRegistrySize] = {};
// A source set from outside is only borrowed, whereas s_ownSource is created and deleted here.
InputPlatformSource* s_source = nullptr;
InputScriptedSource* s_ownSource = nullptr;
PlatformWindow* s_window = nullptr;
// Pointer position relative to the window, updated by the mouse only while it is not in
// client-relative mode.
int32_t s_cursorX = 0;
int32_t s_cursorY = 0;

// Storage position of each axis code: the axes are kept in the order of
// codes 0, 3, 6, 1, 4, 7, 2, 5, 8, 9.
constexpr int32_t kAxisStorage[FWInputDevice::kAxisCount] = {0, 3, 6, 1, 4, 7, 2, 5, 8, 9};

// Scan code of each key index (the standard PC keyboard set).
constexpr uint8_t kScanCodes[FWInputDevice::kKeyIndexCount] = {
    // A-Z
    0x1E,
    0x30,
    0x2E,
    0x20,
    0x12,
    0x21,
    0x22,
    0x23,
    0x17,
    0x24,
    0x25,
    0x26,
    0x32,
    0x31,
    0x18,
    0x19,
    0x10,
    0x13,
    0x1F,
    0x14,
    0x16,
    0x2F,
    0x11,
    0x2D,
    0x15,
    0x2C,
    // 1-9, 0
    0x02,
    0x03,
    0x04,
    0x05,
    0x06,
    0x07,
    0x08,
    0x09,
    0x0A,
    0x0B,
    // Escape, F1-F10, F11, F12
    0x01,
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x57,
    0x58,
    // Enter, Backspace, Tab, Space, - = [ ] \ ; ' , . /
    0x1C,
    0x0E,
    0x0F,
    0x39,
    0x0C,
    0x0D,
    0x1A,
    0x1B,
    0x2B,
    0x27,
    0x28,
    0x33,
    0x34,
    0x35,
    // Left, Right, Up, Down, Home, End, Page Up, Page Down, Insert, Delete
    0xCB,
    0xCD,
    0xC8,
    0xD0,
    0xC7,
    0xCF,
    0xC9,
    0xD1,
    0xD2,
    0xD3,
    // numeric pad 1-9, 0, divide, multiply, subtract, add, Enter, decimal
    0x4F,
    0x50,
    0x51,
    0x4B,
    0x4C,
    0x4D,
    0x47,
    0x48,
    0x49,
    0x52,
    0xB5,
    0x37,
    0x4A,
    0x4E,
    0x9C,
    0x53,
    // left Ctrl, right Ctrl, left Shift, right Shift, left Alt, right Alt
    0x1D,
    0x9D,
    0x2A,
    0x36,
    0x38,
    0xB8,
};

// Key index of the ASCII punctuation and control characters.
struct CharacterKey {
    // The key index is a position in kScanCodes, not a scan code. Escape is 36 because 26 letters
    // and 10 digits stand before it.
    char character;
    int32_t keyIndex;
};
// These indices must move along with any change to the order of kScanCodes.
constexpr CharacterKey kCharacterKeys[] = {
    {' ', 52}, {'\r', 49}, {27, 36},  {'\b', 50}, {'\t', 51}, {'-', 53}, {'=', 54}, {'[', 55},
    {']', 56}, {'\\', 57}, {';', 58}, {'\'', 59}, {',', 60},  {'.', 61}, {'/', 62},
};

bool Down(uint8_t stateByte)
{
    return (stateByte & kInputDown) != 0;
}

// Device values come from outside: scalings and differences of them are
// made in 64 bits and held to the 32-bit range.
int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// Axis codes below 6 are divided by 255 when read, so scaling by 255 here lets a mouse movement of
// 3 read as 3.0. A value of 10000000 would give 2550000000 and is held at INT32_MAX.
int32_t Scaled(int64_t value)
{
    return Saturate(value * 255);
}

} // namespace

// Takes ownership of the platform device, which the destructor releases and deletes.
FWInputDevice::FWInputDevice(InputPlatformDevice* device) : m_device(device)
{
}

FWInputDevice::~FWInputDevice()
{
    // The controls are detached, not deleted. A null device and slot -1 show their holders that
    // the binding has ended.
    for (FWInputControl*& control : m_controls)
        if (control) {
            control->device = nullptr;
            control->slot = -1;
            control = nullptr;
        }
    // Removes the device from the registry, so that Find and PollAll cannot reach it after its
    // deletion.
    for (FWInputDevice*& entry : s_registry)
        if (entry == this)
            entry = nullptr;
    if (m_device) {
        m_device->Unacquire();
        delete m_device;
    }
}

// The code is not checked here, so callers must pass 0 to 9. Code 1, for example, is stored at
// position 3.
int32_t& FWInputDevice::Axis(int32_t code)
{
    return m_axes[kAxisStorage[code]];
}

// Returns true only if this call filled the state. After a successful Acquire it still returns
// false, and the fresh state is read at the next poll.
bool FWInputDevice::ReadState(void* state, uint32_t size)
{
    m_ready = 0;
    InputResult result = m_device->Poll();
    if (result == InputResult::Ok)
        result = m_device->GetState(state, size);
    if (result == InputResult::Ok) {
        m_ready = 1;
        return true;
    }
    // Acquire again, repeating while the device answers input lost (a few
    // times at most, so that a device that never comes back cannot stall
    // the frame). The arrays keep their last values meanwhile.
    result = InputResult::InputLost;
    // The result is preset to InputLost so that at least one attempt is made. Any other answer,
    // good or bad, ends the loop.
    for (int32_t attempt = 0; attempt < 4 && result == InputResult::InputLost; ++attempt)
        result = m_device->Acquire();
    return false;
}

// Must run after the derived class has stored its new codes. It also runs after a failed read: the
// unchanged buttons then give no edges, so a press is not reported twice.
void FWInputDevice::Poll()
{
    for (FWInputControl* control : m_controls) {
        if (!control)
            continue;
        const int32_t code = control->code;
        if (code >= kFirstButton && code < kFirstButton + kButtonCount) {
            const uint8_t now = Button(code);
            // Edges come from comparing the new state with the one kept in the control, so this
            // has to happen before down is overwritten.
            control->pressed = (control->down == 0 && now == 1) ? 1 : 0;
            control->released = (control->down == 1 && now == 0) ? 1 : 0;
            control->down = now;
        } else if (code >= 0 && code < kAxisCount) {
            const int32_t raw = Axis(code);
            // Codes 0 to 5 span -255 to 255, and codes 6 to 9 span -1023 to 1023.
            const float range = code < 6 ? 255.0f : 1023.0f;
            const float scaled = (raw / range) * control->scale + control->offset;
            // The dead zone is applied after scale and offset, so it is measured in the units of
            // the final value. A value exactly on the limit passes.
            control->value = std::fabs(scaled) < control->deadZone ? 0.0f : scaled;
            // Moves -255..255 to 0..255, with 0 giving 127. The sum is made in 64 bits because a
            // mouse axis may already sit at the 32-bit limit.
            control->mappedRaw = static_cast<int32_t>((int64_t(raw) + static_cast<int64_t>(range)) / 2);
        }
    }
}

FWInputControl* FWInputDevice::CreateControl()
{
    // When no slot is free the control is still returned, but unbound, with a null device.
    FWInputControl* control = new FWInputControl();
    BindControl(control);
    return control;
}

void FWInputDevice::BindControl(FWInputControl* control)
{
    // A control belongs to one device at a time, so one that is already bound is left where it is.
    if (!control || control->device)
        return;
    for (int32_t slot = 0; slot < kControlCount; ++slot)
        if (!m_controls[slot]) {
            m_controls[slot] = control;
            control->device = this;
            control->slot = slot;
            return;
        }
}

void FWInputDevice::RemoveControl(FWInputControl* control)
{
    // The slot must really hold this control before it is freed, so one bound to another device is
    // refused.
    if (!control || control->device != this || control->slot < 0 || control->slot >= kControlCount ||
        m_controls[control->slot] != control)
        return;
    m_controls[control->slot] = nullptr;
    // The control is deleted whether it came from CreateControl or was bound later, so it must
    // have been made with new. The caller's pointer is invalid afterwards.
    delete control;
}

uint8_t FWInputDevice::IsDown(int32_t code) const
{
    // Codes outside the button range, axes included, read as up.
    if (code < kFirstButton || code >= kFirstButton + kButtonCount)
        return 0;
    return m_buttons[code - kFirstButton];
}

uint8_t FWInputDevice::GetAnalogButton(int32_t) const
{
    // No device here reports pressure on its buttons.
    return 0;
}

float FWInputDevice::GetAxis(int32_t code) const
{
    if (code < 0 || code >= kAxisCount)
        return 0.0f;
    // The plain axis value, without the scale, offset and dead zone that belong to a control.
    const int32_t raw = m_axes[kAxisStorage[code]];
    return code < 6 ? raw / 255.0f : raw / 1023.0f;
}

FWInputDevice* FWInputDevice::Find(Kind kind, int32_t index)
{
    // The index counts only devices of the wanted kind, as it is lowered only after the kind
    // matched. Index 1 for pads is the second pad, wherever the mouse and keyboard stand. A
    // negative index finds nothing.
    for (FWInputDevice* device : s_registry)
        if (device && device->GetKind() == kind && index-- == 0)
            return device;
    return nullptr;
}

int32_t FWInputDevice::List(FWInputDevice* table[kRegistrySize])
{
    int32_t count = 0;
    while (count < kRegistrySize && s_registry[count]) {
        table[count] = s_registry[count];
        ++count;
    }
    return count;
}

void FWInputDevice::SetSource(InputPlatformSource* source)
{
    // Takes effect on device creation at the next ResetRegistry. While a source is set, no source
    // of our own is made there.
    s_source = source;
}

InputPlatformSource* FWInputDevice::GetSource()
{
    return s_source ? s_source : s_ownSource;
}

PlatformWindow* FWInputDevice::GetWindow()
{
    return s_window;
}

bool FWInputDevice::ResetRegistry(PlatformWindow* window, const char* inputScript)
{
    // The entries are only forgotten here. Deleting the devices is the work of DeleteAll.
    for (FWInputDevice*& entry : s_registry)
        entry = nullptr;
    s_window = window;
    bool scriptRead = true;
    if (!s_source) {
        delete s_ownSource;
        s_ownSource = new InputScriptedSource();
        std::string error;
        // A null or empty script name is allowed and counts as read. An unusable script is logged
        // and makes the result false, but the devices are still created.
        if (inputScript && *inputScript && !s_ownSource->LoadFile(inputScript, error)) {
            KdLog::Error("FWInputDevice", "the input script \"%s\" (InputScript=) cannot be used: %s",
                         inputScript, error.c_str());
            scriptRead = false;
        }
    }
    InputPlatformSource* source = GetSource();
    const uintptr_t handle = window ? window->GetHandle() : 0;
    int32_t free = 0;
    for (uint32_t index = 0; index < source->GetDeviceCount(); ++index) {
        if (free == kRegistrySize)
            break; // refused: the registry is full, and nothing is made
        const InputDeviceKind kind = source->GetDeviceKind(index);
        InputPlatformDevice* device = source->CreateDevice(index);
        if (!device)
            continue;
        // A device whose layout cannot be set, or that cannot share the
        // window, is skipped.
        if (device->SetDataFormat(kind) != InputResult::Ok ||
            device->SetCooperativeLevel(handle, 6) == InputResult::NotImplemented ||
            (kind == InputDeviceKind::Pad && device->SetAxisRange(-255, 255) != InputResult::Ok)) {
            delete device;
            continue;
        }
        // The result is not needed: if this fails, ReadState tries to acquire the device again
        // while polling.
        device->Acquire();
        FWInputDevice* made = nullptr;
        // A new device kind needs its own case here. Otherwise a null would take a slot, and List
        // would stop there.
        switch (kind) {
        case InputDeviceKind::Mouse:
            made = new FWInputDeviceMouse(device);
            break;
        case InputDeviceKind::Keyboard:
            made = new FWInputDeviceKeyboard(device);
            break;
        case InputDeviceKind::Pad:
            made = new FWInputDevicePad(device);
            break;
        }
        // The index advances only for devices that were kept, so skipped ones leave no gap.
        s_registry[free++] = made;
    }
    return scriptRead;
}

void FWInputDevice::PollAll()
{
    // The source begins its frame before any device reads from it, so that all devices see the
    // same frame.
    if (InputPlatformSource* source = GetSource())
        source->BeginFrame();
    for (FWInputDevice* device : s_registry)
        if (device)
            device->Poll();
}

void FWInputDevice::DeleteAll()
{
    for (FWInputDevice*& entry : s_registry) {
        // The devices go first and the source that made them last. A source set from outside stays
        // set.
        FWInputDevice* device = entry;
        entry = nullptr;
        delete device;
    }
    delete s_ownSource;
    s_ownSource = nullptr;
    s_window = nullptr;
}

int32_t FWInputDevice::GetCursorX()
{
    return s_cursorX;
}

int32_t FWInputDevice::GetCursorY()
{
    return s_cursorY;
}

uint8_t FWInputDevice::GetScanCode(int32_t keyIndex)
{
    // 0 stands for no key, and the keyboard's Poll treats it as a key that is up.
    if (keyIndex < 0 || keyIndex >= kKeyIndexCount)
        return 0;
    return kScanCodes[keyIndex];
}

int32_t FWInputDevice::GetAsciiCode(int32_t character)
{
    // Both cases of a letter give the same key: 'b' and 'B' are kFirstKey + 1. The digit 0 is
    // handled apart because its key follows 9.
    if (character >= 'a' && character <= 'z')
        return kFirstKey + (character - 'a');
    if (character >= 'A' && character <= 'Z')
        return kFirstKey + (character - 'A');
    if (character >= '1' && character <= '9')
        return kFirstKey + 26 + (character - '1');
    if (character == '0')
        return kFirstKey + 35;
    for (const CharacterKey& key : kCharacterKeys)
        if (key.character == character)
            return kFirstKey + key.keyIndex;
    // 0 means that no key matches. It cannot be mistaken for a key, since key codes start at
    // kFirstKey.
    return 0;
}

void FWInputDeviceMouse::Poll()
{
    InputMouseState state;
    if (!ReadState(&state, sizeof state)) {
        FWInputDevice::Poll();
        return;
    }
    InputPlatformSource* source = GetSource();
    PlatformWindow* window = GetWindow();
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t windowX = 0;
    int32_t windowY = 0;
    if (source)
        source->GetCursorPosition(cursorX, cursorY);
    if (window)
        window->GetPosition(windowX, windowY);
    // The device reports left, right, middle, while the codes 10, 11, 12 mean left, middle, right.
    // That is why indices 2 and 1 are swapped.
    const uint8_t left = Down(state.buttons[0]) ? 1 : 0;
    const uint8_t middle = Down(state.buttons[2]) ? 1 : 0;
    const uint8_t right = Down(state.buttons[1]) ? 1 : 0;
    if (!m_clientRelative) {
        // Subtracted in 64 bits and then limited, as positions at opposite ends of the range would
        // overflow 32 bits.
        s_cursorX = Saturate(int64_t(cursorX) - windowX);
        s_cursorY = Saturate(int64_t(cursorY) - windowY);
        Axis(0) = Scaled(state.x);
        Axis(1) = Scaled(state.y);
        Axis(2) = Scaled(state.z);
        Button(10) = left;
        Button(11) = middle;
        Button(12) = right;
    } else {
        // Without a window these stay 0. The client area is then empty, so no press is accepted.
        int32_t frameWidth = 0;
        int32_t frameHeight = 0;
        int32_t caption = 0;
        int32_t clientWidth = 0;
        int32_t clientHeight = 0;
        if (window) {
            frameWidth = window->GetFrameWidth();
            frameHeight = window->GetFrameHeight();
            caption = window->GetCaptionHeight();
            window->GetClientSize(clientWidth, clientHeight);
        }
        // Frame and caption are taken off to reach the client area: a pointer at 500 with the
        // window at 100 and a frame of 8 gives 392, which GetAxis(0) returns as 392.0.
        const int64_t x = int64_t(cursorX) - windowX - frameWidth;
        const int64_t y = int64_t(cursorY) - windowY - frameHeight - caption;
        Axis(0) = Scaled(x);
        Axis(1) = Scaled(y);
        Axis(2) = Scaled(state.z);
        const bool inside = x >= 0 && x < clientWidth && y >= 0 && y < clientHeight;
        const uint8_t buttons[3] = {left, middle, right};
        for (int32_t i = 0; i < 3; ++i) {
            // Holds the accepted state, while m_previousButtons holds the physical one. Both are
            // needed to tell a new press from a button that was held on the way in.
            uint8_t& stored = Button(10 + i);
            // A press is taken only when it begins while the pointer stays in
            // the client area: a button pressed outside and held while moving
            // in stays up until pressed again inside. Releases are always seen.
            if (!buttons[i])
                stored = 0;
            else if (!stored && inside && m_inside && !m_previousButtons[i])
                stored = 1;
            m_previousButtons[i] = buttons[i];
        }
        // Updated after the loop, because the test above needs the value of the previous poll. A
        // press in the very poll in which the pointer enters is therefore not taken.
        m_inside = inside ? 1 : 0;
    }
    FWInputDevice::Poll();
}

void FWInputDeviceKeyboard::Poll()
{
    InputKeyboardState state;
    if (!ReadState(&state, sizeof state)) {
        FWInputDevice::Poll();
        return;
    }
    // Runs to the end of the button table. Indices beyond the known keys get scan code 0 and are
    // stored as up.
    for (int32_t index = 0; index < kButtonCount - (kFirstKey - kFirstButton); ++index) {
        const uint8_t scanCode = GetScanCode(index);
        Button(kFirstKey + index) = (scanCode != 0 && Down(state.keys[scanCode])) ? 1 : 0;
    }
    FWInputDevice::Poll();
}

void FWInputDevicePad::Poll()
{
    InputPadState state;
    if (!ReadState(&state, sizeof state)) {
        FWInputDevice::Poll();
        return;
    }
    // The sticks use codes 0, 1, 3 and 4; codes 2 and 5 are not written here.
    Axis(0) = state.x;
    Axis(1) = state.y;
    Axis(3) = state.rx;
    Axis(4) = state.ry;
    // The motion sensors (0..1023) as the analog axes 6-9, centred like the
    // sticks so that a control's mapped raw value reads the sensor back.
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t sensor = std::clamp(state.sensors[i], 0, kInputSensorMax);
        // A sensor value of 512 is stored as 1, and the base Poll turns it back with (1 + 1023) /
        // 2 = 512.
        Axis(6 + i) = 2 * sensor - kInputSensorMax;
    }
    for (int32_t i = 0; i < 16; ++i)
        Button(kFirstButton + i) = Down(state.buttons[i]) ? 1 : 0;
    // The z axis is the two triggers.
    Button(18) = state.z > 100 ? 1 : 0;
    // Both triggers share one axis, so buttons 18 and 19 cannot be down in the same poll. Values
    // from -100 to 100 count as neither.
    Button(19) = state.z < -100 ? 1 : 0;
    const uint32_t pov = state.pov[0];
    // The direction is an angle in hundredths of a degree, and a diagonal sets two buttons: 4500
    // puts both 22 and 23 down. Any value not listed, such as that of a centred pad, leaves all
    // four up.
    Button(22) = (pov == 0 || pov == 4500 || pov == 31500) ? 1 : 0;
    Button(23) = (pov == 4500 || pov == 9000 || pov == 13500) ? 1 : 0;
    Button(24) = (pov == 13500 || pov == 18000 || pov == 22500) ? 1 : 0;
    Button(25) = (pov == 22500 || pov == 27000 || pov == 31500) ? 1 : 0;
    FWInputDevice::Poll();
}
