/*
 * Checks how SDL input turns into the game's device states, first in the plain mapping functions,
 * then in a live source. The fixture builds one source and creates, formats and acquires a device
 * for each index it reports. A test then pushes SDL events or moves a virtual pad, calls
 * BeginFrame, and reads the result with GetState. That order matters: input queued after a
 * BeginFrame is looked for only after the next one. The virtual pad also takes the other
 * direction, recording the rumble values SDL sends back to it.
 */
#include "platform/input/InputSdlSource.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// A game controller made by SDL itself: its buttons and axes are set from
// the test and arrive as the controller events of a real pad.
class VirtualPad {
public:
    // Attaching can fail, which leaves m_joystick null; a test must check Attached before it
    // drives the pad.
    VirtualPad()
    {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "qorv test pad";
        // SDL hands this pointer back to the rumble callback, so the object must stay at one
        // address while the pad is attached.
        desc.userdata = this;
        // The lambda captures nothing, so it converts to the plain function pointer SDL stores.
        // Returning 0 tells SDL that the rumble worked.
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumble[0] = low;
            static_cast<VirtualPad*>(self)->rumble[1] = high;
            return 0;
        };
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        m_joystick = m_index >= 0 ? SDL_JoystickOpen(m_index) : nullptr;
    }
    ~VirtualPad() { Detach(); }
    bool Attached() const { return m_joystick != nullptr; }
    // Does nothing the second time, so a test may pull the pad out itself and still let the
    // destructor run.
    void Detach()
    {
        if (!m_joystick)
            return;
        // Device indices shift as devices come and go, so the pad is found again by its instance
        // ID. The ID has to be read before the joystick is closed.
        const int32_t instance = SDL_JoystickInstanceID(m_joystick);
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance)
                SDL_JoystickDetachVirtual(i);
    }
    void Button(SDL_GameControllerButton button, bool down)
    {
        SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0);
    }
    void Axis(SDL_GameControllerAxis axis, int16_t value)
    {
        SDL_JoystickSetVirtualAxis(m_joystick, axis, value);
    }

    uint16_t rumble[2] = {};

private:
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

// Uses EXPECT because a gtest ASSERT returns without a value and does not compile in a function
// that returns one. After a failed read the caller still gets a state and goes on.
InputPadState ReadPad(InputPlatformDevice& device)
{
    InputPadState state;
    EXPECT_EQ(device.GetState(&state, sizeof state), InputResult::Ok);
    return state;
}

} // namespace

TEST(InputSdlMapping, KeysGetTheirPcScanCodesAndNoTwoKeysShareOne)
{
    struct Case {
        SDL_Scancode key;
        uint8_t scanCode;
    };
    // Some pairs differ by 0x80 alone: Return is 0x1C and keypad Enter 0x9C. A key with no scan
    // code gives 0.
    const Case cases[] = {
        {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_N, 0x31},        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_BACKSPACE, 0x0E},
        {SDL_SCANCODE_F9, 0x43},     {SDL_SCANCODE_F12, 0x58},      {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_RCTRL, 0x9D},  {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_AC_BACK, 0},   {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputSdlMapping::ScanCode(c.key), c.scanCode) << SDL_GetScancodeName(c.key);
    // One below and one past the valid range both count as keys without a code.
    EXPECT_EQ(InputSdlMapping::ScanCode(-1), 0);
    EXPECT_EQ(InputSdlMapping::ScanCode(SDL_NUM_SCANCODES), 0);
    std::set<uint8_t> seen;
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
        // Zero is left out because the unmapped keys share it. For the rest, insert reports false
        // in second when a code is already in the set.
        if (const uint8_t code = InputSdlMapping::ScanCode(key)) {
            EXPECT_TRUE(seen.insert(code).second) << "scan code " << int(code) << " given twice";
        }
    }
}

TEST(InputSdlMapping, MouseAndPadButtonsAndTheDirectionPad)
{
    EXPECT_EQ(InputSdlMapping::MouseButton(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(InputSdlMapping::MouseButton(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(InputSdlMapping::MouseButton(SDL_BUTTON_MIDDLE), 2);
    EXPECT_EQ(InputSdlMapping::MouseButton(SDL_BUTTON_X2), 4);
    EXPECT_EQ(InputSdlMapping::MouseButton(9), -1);

    struct PadCase {
        SDL_GameControllerButton button;
        int32_t index;
    };
    // The indices jump from 7 to 10 at the stick clicks. The direction pad has no button index,
    // since it is reported as a hat angle instead.
    const PadCase pads[] = {
        {SDL_CONTROLLER_BUTTON_A, 0},
        {SDL_CONTROLLER_BUTTON_B, 1},
        {SDL_CONTROLLER_BUTTON_X, 2},
        {SDL_CONTROLLER_BUTTON_Y, 3},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
        {SDL_CONTROLLER_BUTTON_BACK, 6},
        {SDL_CONTROLLER_BUTTON_START, 7},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 10},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 11},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, -1},
        {SDL_CONTROLLER_BUTTON_INVALID, -1},
    };
    for (const PadCase& c : pads)
        EXPECT_EQ(InputSdlMapping::PadButton(c.button), c.index) << int(c.button);

    struct HatCase {
        uint32_t directions; // 1 up, 2 down, 4 left, 8 right
        uint32_t angle;
    };
    // Angles are hundredths of a degree, clockwise from up: right is 9000, and down with left is
    // 22500. Opposite directions cancel, so 1 | 2 is centred and 1 | 2 | 8 leaves right alone,
    // 9000.
    const HatCase hats[] = {
        {0, kInputPovCentred}, {1, 0},
        {1 | 8, 4500},         {8, 9000},
        {2 | 8, 13500},        {2, 18000},
        {2 | 4, 22500},        {4, 27000},
        {1 | 4, 31500},        {1 | 2, kInputPovCentred},
        {1 | 2 | 8, 9000},
    };
    for (const HatCase& c : hats)
        EXPECT_EQ(InputSdlMapping::PadHat(c.directions), c.angle) << c.directions;
}

class InputSdlSourceTest : public ::testing::Test {
protected:
    // The data format is set before Acquire. Results are not checked here, because a pad slot
    // without a pad refuses to be acquired and the tests still need its device.
    void SetUp() override
    {
        m_source = std::make_unique<InputSdlSource>();
        for (uint32_t i = 0; i < m_source->GetDeviceCount(); ++i) {
            m_devices.emplace_back(m_source->CreateDevice(i));
            m_devices.back()->SetDataFormat(m_source->GetDeviceKind(i));
            m_devices.back()->Acquire();
        }
    }
    void TearDown() override
    {
        // Devices go before the source that created them.
        m_devices.clear();
        m_source.reset();
    }
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error. A failed ASSERT leaves only this helper, not the test that called it.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void Key(SDL_Scancode key, bool down)
    {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = key;
        Push(event);
    }

    std::unique_ptr<InputSdlSource> m_source;
    std::vector<std::unique_ptr<InputPlatformDevice>> m_devices; // keyboard, mouse, pads
};

TEST_F(InputSdlSourceTest, KeysHoldUntilReleasedAndMouseMotionIsPerFrame)
{
    Key(SDL_SCANCODE_N, true);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 40;
    motion.motion.y = 30;
    motion.motion.xrel = 5;
    motion.motion.yrel = -2;
    Push(motion);
    // The same event is sent again with yrel still -2, so the frame adds up to x = 5 + 3 = 8 and y
    // = -2 + -2 = -4.
    motion.motion.xrel = 3;
    Push(motion);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    Push(wheel);
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_RIGHT;
    // One pixel away from the motion's 40, 30, so the cursor check below proves that a click moves
    // the cursor position too.
    click.button.x = 41;
    click.button.y = 31;
    Push(click);
    m_source->BeginFrame();

    InputKeyboardState keyboard;
    ASSERT_EQ(m_devices[0]->GetState(&keyboard, sizeof keyboard), InputResult::Ok);
    EXPECT_EQ(keyboard.keys[0x31], kInputDown);
    InputMouseState mouse;
    ASSERT_EQ(m_devices[1]->GetState(&mouse, sizeof mouse), InputResult::Ok);
    EXPECT_EQ(mouse.x, 8);
    EXPECT_EQ(mouse.y, -4);
    EXPECT_EQ(mouse.z, -2 * InputSdlMapping::kWheelStep);
    EXPECT_EQ(mouse.buttons[1], kInputDown);
    int32_t x = 0;
    int32_t y = 0;
    m_source->GetCursorPosition(x, y); // no window: the client position itself
    EXPECT_EQ(x, 41);
    EXPECT_EQ(y, 31);

    // The second frame brings a key release and no mouse events. Motion and wheel must fall back
    // to 0, while the button, which got no release, stays down.
    Key(SDL_SCANCODE_N, false);
    m_source->BeginFrame();
    ASSERT_EQ(m_devices[0]->GetState(&keyboard, sizeof keyboard), InputResult::Ok);
    EXPECT_EQ(keyboard.keys[0x31], 0);
    ASSERT_EQ(m_devices[1]->GetState(&mouse, sizeof mouse), InputResult::Ok);
    EXPECT_EQ(mouse.x, 0);
    EXPECT_EQ(mouse.z, 0);
    EXPECT_EQ(mouse.buttons[1], kInputDown); // held until released
    // A state record of the wrong size is refused.
    EXPECT_EQ(m_devices[0]->GetState(&mouse, sizeof mouse), InputResult::Failed);
}

TEST_F(InputSdlSourceTest, APadFillsItsSlotWithButtonsSticksTriggersAndHat)
{
    InputPlatformDevice& pad = *m_devices[2];
    // The range is set while the slot is still empty and must hold for the pad that arrives later.
    ASSERT_EQ(pad.SetAxisRange(-255, 255), InputResult::Ok);
    // No pad yet: the slot reads as lost and cannot be acquired.
    m_source->BeginFrame();
    InputPadState state;
    EXPECT_EQ(pad.GetState(&state, sizeof state), InputResult::InputLost);
    EXPECT_EQ(pad.Acquire(), InputResult::NotAcquired);

    VirtualPad virtualPad;
    ASSERT_TRUE(virtualPad.Attached()) << SDL_GetError();
    // The source has to run a frame to notice the new pad; until then Acquire has nothing to take.
    m_source->BeginFrame();
    ASSERT_EQ(pad.Acquire(), InputResult::Ok);
    virtualPad.Button(SDL_CONTROLLER_BUTTON_A, true);
    virtualPad.Button(SDL_CONTROLLER_BUTTON_START, true);
    // Up and right together are 1 | 8 in the hat mapping, which gives the 4500 expected below.
    virtualPad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    virtualPad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    virtualPad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    virtualPad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    // About half of full travel: 16384 * 255 / 32767 is just over 127.5, and the expected 128
    // shows that scaling rounds to the nearest value.
    virtualPad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 16384);
    virtualPad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    m_source->BeginFrame();
    state = ReadPad(pad);
    EXPECT_EQ(state.buttons[0], kInputDown);
    EXPECT_EQ(state.buttons[7], kInputDown);
    EXPECT_EQ(state.buttons[1], 0);
    EXPECT_EQ(state.x, 255);
    EXPECT_EQ(state.y, -255);
    EXPECT_EQ(state.rx, 0);
    EXPECT_EQ(state.ry, 128);
    EXPECT_EQ(state.z, 255); // left trigger towards the maximum
    EXPECT_EQ(state.pov[0], 4500u);

    // The virtual pad's raw axes span the whole range; its triggers read
    // 0 .. 32767 through the controller.
    virtualPad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // Both triggers share z and pull it opposite ways, so the right one alone at full travel gives
    // -255.
    virtualPad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    virtualPad.Button(SDL_CONTROLLER_BUTTON_A, false);
    m_source->BeginFrame();
    state = ReadPad(pad);
    EXPECT_EQ(state.z, -255);
    EXPECT_EQ(state.buttons[0], 0);

    // The vibration bytes drive the pad's motors.
    EXPECT_EQ(pad.SetVibration(255, 128), InputResult::Ok);
    // A vibration byte is multiplied by 257 to fill 16 bits: 255 becomes 65535 and 128 becomes
    // 32896. The first argument reaches the low motor, the second the high one.
    EXPECT_EQ(virtualPad.rumble[0], 0xFFFF);
    EXPECT_EQ(virtualPad.rumble[1], 128 * 257);
    EXPECT_EQ(m_devices[0]->SetVibration(1, 1), InputResult::NotImplemented);

    // Pulled out, the pad is lost; plugged in again, it is acquired again.
    virtualPad.Detach();
    m_source->BeginFrame();
    EXPECT_EQ(pad.GetState(&state, sizeof state), InputResult::InputLost);
    EXPECT_EQ(pad.Acquire(), InputResult::NotAcquired);
    VirtualPad again;
    ASSERT_TRUE(again.Attached());
    m_source->BeginFrame();
    EXPECT_EQ(pad.Acquire(), InputResult::Ok);
    state = ReadPad(pad);
    EXPECT_EQ(state.buttons[0], 0);
    // The first pad was pulled out with up and right still held. A centred hat shows that the slot
    // did not keep its old state.
    EXPECT_EQ(state.pov[0], kInputPovCentred);
}
