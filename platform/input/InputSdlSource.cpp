/*
 * Gathers SDL's keyboard, mouse and game controller events into states that are polled once a
 * frame. BeginFrame clears the motion of the last frame, drains the input events from SDL's queue
 * and passes each to Apply, which updates the keyboard, the mouse or a pad slot. Controllers enter
 * a slot through OpenPad when SDL announces them and leave it when removed. The devices read these
 * tables through a reference to the source, which must outlive them, and each pad device scales
 * the raw axes to its own range when its state is asked for.
 */
#include "platform/input/InputSdlSource.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A pad's slot is its device number less kFirstPadDevice, so device 3 reads slot 1.
constexpr uint32_t kKeyboardDevice = 0;
constexpr uint32_t kMouseDevice = 1;
constexpr uint32_t kFirstPadDevice = 2;

// SDL's input events: keyboard through touch and gestures. The window takes
// the bands below, and drops the ones above.
constexpr uint32_t kFirstInputEvent = SDL_KEYDOWN;
// SDL_PeepEvents takes both ends of the range as included, hence the 1 subtracted.
constexpr uint32_t kLastInputEvent = SDL_CLIPBOARDUPDATE - 1;

struct KeyPair {
    SDL_Scancode sdl;
    uint8_t scanCode;
};

// SDL scancode -> PC scan code (set 1; keys behind the 0xE0 prefix have the
// top bit set).
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},           {SDL_SCANCODE_4, 0x05},           {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},           {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},           {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},      {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_W, 0x11},           {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},           {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},           {SDL_SCANCODE_I, 0x17},           {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},           {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},      {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},           {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},           {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},           {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},  {SDL_SCANCODE_GRAVE, 0x29},       {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},   {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},           {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},           {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},       {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},        {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},    {SDL_SCANCODE_F1, 0x3B},          {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},          {SDL_SCANCODE_F4, 0x3E},          {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},          {SDL_SCANCODE_F7, 0x41},          {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},          {SDL_SCANCODE_F10, 0x44},         {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},  {SDL_SCANCODE_KP_7, 0x47},        {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},        {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},        {SDL_SCANCODE_KP_6, 0x4D},        {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},        {SDL_SCANCODE_KP_2, 0x50},        {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},        {SDL_SCANCODE_KP_PERIOD, 0x53},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},         {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},         {SDL_SCANCODE_F15, 0x66},         {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_KP_ENTER, 0x9C},    {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},        {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},        {SDL_SCANCODE_UP, 0xC8},          {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},        {SDL_SCANCODE_RIGHT, 0xCD},       {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},        {SDL_SCANCODE_PAGEDOWN, 0xD1},    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},      {SDL_SCANCODE_LGUI, 0xDB},        {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
};

// Turns the pairs into a table indexed by SDL scancode, so that a key event costs one lookup.
// Scancodes without a pair stay 0, which no pair uses and which therefore means "no such key".
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> MakeScanCodes()
{
    std::array<uint8_t, SDL_NUM_SCANCODES> codes{};
    for (const KeyPair& key : kKeys)
        codes[key.sdl] = key.scanCode;
    return codes;
}
// Built at compile time, so a pair whose index lay outside the table would stop the build.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kScanCodes = MakeScanCodes();

// SDL controller button -> pad button index, in the layout the input code
// reads: A, B, X, Y, left and right shoulders, back, start; indices 8 and 9
// are the triggers' (read from z), then the stick clicks and the guide.
constexpr int32_t kPadButtons[SDL_CONTROLLER_BUTTON_MAX] = {
    0,  // A
    1,  // B
    2,  // X
    3,  // Y
    6,  // back
    12, // guide
    7,  // start
    10, // left stick
    11, // right stick
    4,  // left shoulder
    5,  // right shoulder
    -1, // direction pad up
    -1, // down
    -1, // left
    -1, // right
    13, // misc (share)
    14, // paddles
    15, -1, -1,
    -1, // touchpad
};

// One bit for each direction held, kept in a pad's directions and turned into an angle by PadHat.
constexpr uint32_t kUp = 1;
constexpr uint32_t kDown = 2;
constexpr uint32_t kLeft = 4;
constexpr uint32_t kRight = 8;

int32_t Scale(int32_t value, int32_t minimum, int32_t maximum)
{
    // -32768 .. 32767 onto minimum .. maximum, 0 onto the middle.
    const int64_t span = int64_t(maximum) - minimum;
    // The doubled value and the later (scaled + 1) / 2 round to the nearest step. For 16384 on
    // -255 to 255 the exact offset is about 382.5: scaled is 765, the offset 383 and the result
    // 128, where plain division would give 127. The ends stay exact: -32768 gives -255 and 32767
    // gives 255. The 64-bit arithmetic holds the product even for the widest range.
    const int64_t scaled = (int64_t(value) + 32768) * span * 2 / 65535;
    return static_cast<int32_t>(minimum + (scaled + 1) / 2);
}

// The pad's devices read the source's tables.
class InputSdlDevice : public InputPlatformDevice {
public:
    InputSdlDevice(InputSdlSource& source, uint32_t device, InputDeviceKind kind)
        : m_source(source), m_device(device), m_kind(kind)
    {
    }

    InputDeviceKind GetKind() const override { return m_kind; }
    InputResult SetDataFormat(InputDeviceKind layout) override
    {
        // A layout of another kind is refused, and Acquire fails until the matching one has been
        // set.
        if (layout != m_kind)
            return InputResult::NotImplemented;
        m_formatSet = true;
        return InputResult::Ok;
    }
    InputResult SetCooperativeLevel(uintptr_t, uint32_t) override { return InputResult::Ok; }
    InputResult SetAxisRange(int32_t minimum, int32_t maximum) override
    {
        // The range matters to pads alone, and it must not be empty or reversed, since Scale maps
        // onto it from minimum to maximum.
        if (m_kind != InputDeviceKind::Pad || minimum >= maximum)
            return InputResult::NotImplemented;
        m_minimum = minimum;
        m_maximum = maximum;
        return InputResult::Ok;
    }
    InputResult Acquire() override
    {
        if (!m_formatSet || Missing())
            return InputResult::NotAcquired;
        m_acquired = true;
        // Remembers which controller was in the slot, so that Poll can notice a different one
        // there later.
        m_instance = Instance();
        return InputResult::Ok;
    }
    InputResult Unacquire() override
    {
        m_acquired = false;
        return InputResult::Ok;
    }
    InputResult Poll() override
    {
        // A pad pulled out, or another one put in its slot since the device
        // was acquired, is lost.
        if (Missing() || (m_acquired && Instance() != m_instance)) {
            // After a swap the loss is reported once and then becomes NotAcquired, until Acquire
            // takes the new controller. While the slot is empty, every poll reports InputLost.
            m_acquired = false;
            return InputResult::InputLost;
        }
        return m_acquired ? InputResult::Ok : InputResult::NotAcquired;
    }
    InputResult GetState(void* state, uint32_t size) override
    {
        // The state is read only if the poll succeeds, so the caller's buffer stays untouched
        // after a loss or before Acquire.
        const InputResult result = Poll();
        if (result != InputResult::Ok)
            return result;
        switch (m_kind) {
        case InputDeviceKind::Keyboard:
            return Copy(&m_source.GetKeyboard(), sizeof(InputKeyboardState), state, size);
        case InputDeviceKind::Mouse:
            return Copy(&m_source.GetMouse(), sizeof(InputMouseState), state, size);
        case InputDeviceKind::Pad: {
            // Scaling happens here and not when events arrive, because the range belongs to the
            // device while the slot holds SDL's raw values.
            const InputPadState pad = m_source.GetPadState(m_device - kFirstPadDevice, m_minimum, m_maximum);
            return Copy(&pad, sizeof pad, state, size);
        }
        }
        return InputResult::Failed;
    }
    InputResult SetVibration(uint8_t left, uint8_t right) override
    {
        if (m_kind != InputDeviceKind::Pad)
            return InputResult::NotImplemented;
        // Vibration needs a controller in the slot but no acquisition, unlike GetState.
        if (Missing())
            return InputResult::NotAcquired;
        m_source.SetVibration(m_device - kFirstPadDevice, left, right);
        return InputResult::Ok;
    }

private:
    int32_t Instance() const
    {
        // The keyboard and the mouse have the fixed instance 0, so they are neither missing nor
        // swapped and Poll never reports them lost.
        return m_kind == InputDeviceKind::Pad ? m_source.GetPad(m_device - kFirstPadDevice).instance : 0;
    }
    // A negative instance stands for an empty slot; OpenPad turns away controllers that have a
    // negative one.
    bool Missing() const { return m_kind == InputDeviceKind::Pad && Instance() < 0; }
    static InputResult Copy(const void* from, uint32_t fromSize, void* to, uint32_t toSize)
    {
        // The size must be exactly that of the state structure; a larger buffer is refused as
        // well.
        if (!to || toSize != fromSize)
            return InputResult::Failed;
        std::memcpy(to, from, fromSize);
        return InputResult::Ok;
    }

    InputSdlSource& m_source;
    uint32_t m_device;
    InputDeviceKind m_kind;
    int32_t m_minimum = -255;
    int32_t m_maximum = 255;
    int32_t m_instance = -1;
    bool m_formatSet = false;
    bool m_acquired = false;
};

} // namespace

// Returns 0 for scancodes out of range or without a pair. The right control key gives 0x9D, which
// is the left one's 0x1D with the top bit set.
uint8_t InputSdlMapping::ScanCode(int32_t sdlScancode)
{
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
        return 0;
    return kScanCodes[static_cast<size_t>(sdlScancode)];
}

int32_t InputSdlMapping::MouseButton(int32_t sdlButton)
{
    // The input code reads 0 as the left button, 1 as the right one and 2 as
    // the middle one.
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        // Further buttons have no index, and Apply leaves them out on seeing -1.
        return -1;
    }
}

// The direction pad's buttons give -1 because they are reported as a hat through PadHat and not as
// buttons.
int32_t InputSdlMapping::PadButton(int32_t sdlButton)
{
    if (sdlButton < 0 || sdlButton >= SDL_CONTROLLER_BUTTON_MAX)
        return -1;
    return kPadButtons[sdlButton];
}

// Gives the hat's angle in hundredths of a degree, clockwise from up: up and right together give
// 4500. Opposite directions cancel each other, so up, down and left together give 27000, and up
// with down alone gives the centred value.
uint32_t InputSdlMapping::PadHat(uint32_t directions)
{
    const bool up = (directions & kUp) && !(directions & kDown);
    const bool down = (directions & kDown) && !(directions & kUp);
    const bool left = (directions & kLeft) && !(directions & kRight);
    const bool right = (directions & kRight) && !(directions & kLeft);
    if (up)
        return right ? 4500 : left ? 31500 : 0;
    if (down)
        return right ? 13500 : left ? 22500 : 18000;
    if (right)
        return 9000;
    if (left)
        return 27000;
    return kInputPovCentred;
}

InputSdlSource::InputSdlSource()
{
    // Hints must be set before the subsystems start. This one keeps SDL from installing its own
    // handlers for SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Pads are read while the window is in the background too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Starting the controllers also starts SDL's events. If controllers are not available, events
    // alone are started so that the keyboard and mouse still work, and m_subsystems then makes
    // OpenPad ignore pads.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        m_subsystems = SDL_INIT_GAMECONTROLLER;
    else if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0)
        m_subsystems = SDL_INIT_EVENTS;
}

InputSdlSource::~InputSdlSource()
{
    // Controllers have to be closed while their subsystem is still running.
    for (Pad& pad : m_pads)
        if (pad.controller)
            SDL_GameControllerClose(pad.controller);
    // Only what the constructor managed to start is stopped. SDL counts the starts of each
    // subsystem, so other users of it keep theirs.
    if (m_subsystems)
        SDL_QuitSubSystem(m_subsystems);
    // The last part of SDL to stop frees what SDL keeps for the process.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

InputDeviceKind InputSdlSource::GetDeviceKind(uint32_t index) const
{
    if (index == kKeyboardDevice)
        return InputDeviceKind::Keyboard;
    if (index == kMouseDevice)
        return InputDeviceKind::Mouse;
    return InputDeviceKind::Pad;
}

// The caller owns the device returned; an index beyond the count gives null.
InputPlatformDevice* InputSdlSource::CreateDevice(uint32_t index)
{
    if (index >= GetDeviceCount())
        return nullptr;
    return new InputSdlDevice(*this, index, GetDeviceKind(index));
}

void InputSdlSource::GetCursorPosition(int32_t& x, int32_t& y) const
{
    int windowX = 0;
    int windowY = 0;
    // SDL reports the cursor relative to a window, so that window's position is added: a window at
    // 300, 200 and a cursor at 40, 25 give 340, 225. Before any mouse event, or once the window is
    // gone, the offset is 0. The window is looked up by its id each time because a stored pointer
    // could outlive it.
    if (SDL_Window* window = m_cursorWindow ? SDL_GetWindowFromID(m_cursorWindow) : nullptr)
        SDL_GetWindowPosition(window, &windowX, &windowY);
    x = static_cast<int32_t>(std::clamp<int64_t>(int64_t(windowX) + m_cursorX, INT32_MIN, INT32_MAX));
    y = static_cast<int32_t>(std::clamp<int64_t>(int64_t(windowY) + m_cursorY, INT32_MIN, INT32_MAX));
}

// Looks for an open controller by its instance id, which SDL uses in button, axis and removal
// events. Empty slots are skipped whatever their instance holds.
InputSdlSource::Pad* InputSdlSource::FindPad(int32_t instance)
{
    for (Pad& pad : m_pads)
        if (pad.controller && pad.instance == instance)
            return &pad;
    return nullptr;
}

// Takes a device index, which is what SDL sends when a controller is added. It puts the controller
// into the first free slot, and controllers already open keep theirs.
void InputSdlSource::OpenPad(int32_t deviceIndex)
{
    if (!(m_subsystems & SDL_INIT_GAMECONTROLLER) || !SDL_IsGameController(deviceIndex))
        return;
    // Device indices shift as controllers come and go, while the instance id stays with a
    // controller for as long as it is connected, so the slot is known by the latter.
    const int32_t instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // The same controller may be announced more than once; a second opening would fill another
    // slot with it.
    if (instance < 0 || FindPad(instance))
        return;
    for (Pad& pad : m_pads) {
        if (pad.controller)
            continue;
        SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
        if (!controller)
            return;
        // Clears what an earlier controller left in the slot. The controller and instance must be
        // set before the buttons below, since Apply finds the slot through them.
        pad = Pad();
        pad.controller = controller;
        pad.instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        // Events bring the changes from now on; the pad starts as it stands.
        for (int axis = 0; axis < 6; ++axis)
            pad.axes[axis] = SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(axis));
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
            // Buttons already held are fed through Apply as made-up events, so they take the same
            // mapping to indices and directions as real ones.
            SDL_Event event = {};
            event.type = SDL_GameControllerGetButton(controller, SDL_GameControllerButton(button))
                             ? SDL_CONTROLLERBUTTONDOWN
                             : SDL_CONTROLLERBUTTONUP;
            event.cbutton.which = pad.instance;
            event.cbutton.button = uint8_t(button);
            Apply(event);
        }
        return;
    }
    // Every slot is taken: the controller is left alone.
}

// Builds the state from the slot's stored buttons and its raw axes, scaled to the range given. A
// slot number out of range gives a state with its default values.
InputPadState InputSdlSource::GetPadState(uint32_t slot, int32_t minimum, int32_t maximum) const
{
    InputPadState state;
    if (slot >= kPadSlots)
        return state;
    const Pad& pad = m_pads[slot];
    state = pad.state;
    state.x = Scale(pad.axes[SDL_CONTROLLER_AXIS_LEFTX], minimum, maximum);
    state.y = Scale(pad.axes[SDL_CONTROLLER_AXIS_LEFTY], minimum, maximum);
    state.rx = Scale(pad.axes[SDL_CONTROLLER_AXIS_RIGHTX], minimum, maximum);
    state.ry = Scale(pad.axes[SDL_CONTROLLER_AXIS_RIGHTY], minimum, maximum);
    // Triggers are 0 .. 32767 each; together they span the whole axis.
    const int32_t triggers =
        std::clamp(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] - pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT],
                   -32768, 32767);
    // Both triggers share one axis: the left one pulls towards the maximum and the right one
    // towards the minimum. Fully pressed together they cancel and read as the middle, the same as
    // when both are released.
    state.z = Scale(triggers, minimum, maximum);
    // No SDL axis feeds this one, so it rests at the middle of the range instead of at 0, which
    // may lie elsewhere: a range of 0 to 1000 needs 500.
    state.rz = Scale(0, minimum, maximum);
    state.pov[0] = InputSdlMapping::PadHat(pad.directions);
    return state;
}

// Strengths are bytes, while SDL wants 16 bits. Multiplying by 257 maps both ends exactly, 0 to 0
// and 255 to 65535, and 128 becomes 32896. An empty slot is passed over silently.
void InputSdlSource::SetVibration(uint32_t slot, uint8_t left, uint8_t right)
{
    if (slot >= kPadSlots || !m_pads[slot].controller)
        return;
    Pad& pad = m_pads[slot];
    if (pad.vibration[0] == left && pad.vibration[1] == right)
        return;
    pad.vibration[0] = left;
    pad.vibration[1] = right;
    // The motors keep the strength until it changes (SDL's longest rumble).
    SDL_GameControllerRumble(pad.controller, uint16_t(left * 257), uint16_t(right * 257), 0xFFFF);
}

// Brings the tables up to date with one event. BeginFrame calls it for queued events and OpenPad
// for the buttons held at opening.
void InputSdlSource::Apply(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Keys without a PC scan code give 0 and are dropped, so entry 0 of the key table is never
        // written here.
        if (const uint8_t code = InputSdlMapping::ScanCode(event.key.keysym.scancode))
            m_keyboard.keys[code] = event.type == SDL_KEYDOWN ? kInputDown : 0;
        break;
    case SDL_MOUSEMOTION:
        // A frame may bring many motion events, so their relative steps are added up; the sum is
        // formed in 64 bits and held to the range of 32.
        m_mouse.x = std::clamp<int64_t>(int64_t(m_mouse.x) + event.motion.xrel, INT32_MIN, INT32_MAX);
        m_mouse.y = std::clamp<int64_t>(int64_t(m_mouse.y) + event.motion.yrel, INT32_MIN, INT32_MAX);
        m_cursorX = event.motion.x;
        m_cursorY = event.motion.y;
        m_cursorWindow = event.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // A click carries a position too, so the cursor is right even if no motion event came
        // before it.
        m_cursorX = event.button.x;
        m_cursorY = event.button.y;
        m_cursorWindow = event.button.windowID;
        const int32_t button = InputSdlMapping::MouseButton(event.button.button);
        if (button >= 0)
            m_mouse.buttons[button] = event.type == SDL_MOUSEBUTTONDOWN ? kInputDown : 0;
        break;
    }
    case SDL_MOUSEWHEEL: {
        int64_t steps = event.wheel.y;
        // With a flipped wheel SDL reports the opposite sign; negating it gives one direction of
        // turning the same sign in either setting.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            steps = -steps;
        m_mouse.z =
            std::clamp<int64_t>(m_mouse.z + steps * InputSdlMapping::kWheelStep, INT32_MIN, INT32_MAX);
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
        // Here "which" is a device index, whereas in the removal, button and axis events below it
        // is an instance id.
        OpenPad(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (Pad* pad = FindPad(event.cdevice.which)) {
            // The slot is emptied but the others do not move up, so pad devices keep their numbers
            // and the next controller may take this place.
            SDL_GameControllerClose(pad->controller);
            *pad = Pad();
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Pad* pad = FindPad(event.cbutton.which)) {
            const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
            uint32_t direction = 0;
            switch (event.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP:
                direction = kUp;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                direction = kDown;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                direction = kLeft;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                direction = kRight;
                break;
            default:
                break;
            }
            // Each direction has a bit of its own, so releasing one of two held directions leaves
            // the other in force.
            if (direction)
                pad->directions = down ? (pad->directions | direction) : (pad->directions & ~direction);
            const int32_t button = InputSdlMapping::PadButton(event.cbutton.button);
            if (button >= 0)
                pad->state.buttons[button] = down ? kInputDown : 0;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        // Events of controllers without a slot are ignored, and the check of the axis number keeps
        // the write within the six axes stored.
        if (Pad* pad = FindPad(event.caxis.which))
            if (event.caxis.axis < 6)
                pad->axes[event.caxis.axis] = event.caxis.value;
        break;
    default:
        break;
    }
}

// To be called once a frame before the devices are read. Keys, buttons and axes keep their values
// between calls, because SDL reports only their changes.
void InputSdlSource::BeginFrame()
{
    // Motion and wheel are what moved during the frame.
    m_mouse.x = 0;
    m_mouse.y = 0;
    m_mouse.z = 0;
    // SDL_PeepEvents does not collect new events itself, so they are pumped into the queue first.
    SDL_PumpEvents();
    SDL_Event events[32];
    for (;;) {
        // Takes only the input range out of the queue and leaves other events, such as the
        // window's, for their own reader.
        const int count = SDL_PeepEvents(events, 32, SDL_GETEVENT, kFirstInputEvent, kLastInputEvent);
        for (int i = 0; i < count; ++i)
            Apply(events[i]);
        // A batch that is not full means the queue holds no more: 40 events come as 32 and then 8.
        // An error gives -1, which skips the loop above and ends here too.
        if (count < 32)
            break;
    }
}
