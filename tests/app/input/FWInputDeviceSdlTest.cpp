// The framework's input devices over the SDL window's devices: events of SDL's
// own queue read back through FWInputDevice, on SDL's dummy video driver
// (no display needed).
#include "app/input/FWInputDevice.h"
#include "app/window/FWD3DWindow.h"
#include "platform/input/InputSdlSource.h"
#include "platform/window/PlatformWindowSdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

class SdlDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(PlatformWindowSdl::CanOpen(reason)) << reason;
        PlatformWindowCreateInfo info;
        info.width = 640;
        info.height = 360;
        ASSERT_TRUE(m_window.Create(info));
        m_window.Show();
        // Resized to another ratio: client coordinates follow the new size.
        SDL_SetWindowSize(m_window.GetSdlWindow(), 400, 400);
        PlatformWindowMessage message;
        while (m_window.PeekMessage())
            m_window.GetMessage(message);
        m_source = std::make_unique<InputSdlSource>();
        FWInputDevice::SetSource(m_source.get());
        FWInputDevice::ResetRegistry(&m_window);
    }
    void TearDown() override
    {
        FWInputDevice::DeleteAll();
        FWInputDevice::SetSource(nullptr);
        m_source.reset();
    }
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void Mouse(uint32_t type, int32_t x, int32_t y)
    {
        SDL_Event event = {};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = SDL_GetWindowID(m_window.GetSdlWindow());
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.windowID = SDL_GetWindowID(m_window.GetSdlWindow());
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = x;
            event.button.y = y;
        }
        Push(event);
    }

    PlatformWindowSdl m_window;
    std::unique_ptr<InputSdlSource> m_source;
};

} // namespace

TEST_F(SdlDevices, KeyMouseWheelAndPadReachTheFrameworkDevicesWithTheirCodes)
{
    FWInputDevice* keyboard = FWInputDevice::Find(FWInputDevice::kKeyboard, 0);
    auto* mouse = static_cast<FWInputDeviceMouse*>(FWInputDevice::Find(FWInputDevice::kMouse, 0));
    FWInputDevice* pad = FWInputDevice::Find(FWInputDevice::kPad, 0);
    ASSERT_TRUE(keyboard && mouse && pad);
    mouse->SetClientRelative(true);

    // A pad plugged in after the devices were made is acquired on its own.
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    static uint16_t rumble[2];
    desc.Rumble = [](void*, Uint16 low, Uint16 high) {
        rumble[0] = low;
        rumble[1] = high;
        return 0;
    };
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);

    // Frame 1: the pointer moves into the client area, below the first
    // height of the window; a key goes down.
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_N;
    Push(key);
    Mouse(SDL_MOUSEMOTION, 350, 380);
    FWInputDevice::PollAll();
    const int32_t keyN = FWInputDevice::kFirstKey + ('N' - 'A');
    EXPECT_EQ(keyboard->IsDown(keyN), 1);
    EXPECT_EQ(FWInputDevice::GetAsciiCode('n'), keyN);
    EXPECT_EQ(mouse->IsDown(10), 0);
    EXPECT_FLOAT_EQ(mouse->GetAxis(0), 350.0f);
    EXPECT_FLOAT_EQ(mouse->GetAxis(1), 380.0f);

    // Frame 2: a click there, a wheel step, the pad's A button and stick.
    Mouse(SDL_MOUSEBUTTONDOWN, 350, 380);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Push(wheel);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    FWInputDevice::PollAll();
    EXPECT_EQ(mouse->IsDown(10), 1);
    EXPECT_FLOAT_EQ(mouse->GetAxis(0), 350.0f);
    EXPECT_FLOAT_EQ(mouse->GetAxis(1), 380.0f);
    EXPECT_FLOAT_EQ(mouse->GetAxis(2), float(InputSdlMapping::kWheelStep));
    FWInputDevice::PollAll(); // the pad, lost at its plugging, is read again
    EXPECT_TRUE(pad->IsReady());
    EXPECT_EQ(pad->IsDown(10), 1); // A
    EXPECT_EQ(pad->IsDown(17), 0); // start
    EXPECT_FLOAT_EQ(pad->GetAxis(0), 1.0f);
    // The game's vibration bytes drive the pad's motors.
    static_cast<FWInputDevicePad*>(pad)->SetVibration(200, 0);
    EXPECT_EQ(rumble[0], 200 * 257);
    EXPECT_EQ(rumble[1], 0);

    // Frame 4: the key and the button come up.
    key.type = SDL_KEYUP;
    Push(key);
    Mouse(SDL_MOUSEBUTTONUP, 350, 380);
    FWInputDevice::PollAll();
    EXPECT_EQ(keyboard->IsDown(keyN), 0);
    EXPECT_EQ(mouse->IsDown(10), 0);
    EXPECT_FLOAT_EQ(mouse->GetAxis(2), 0.0f);

    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    FWInputDevice::PollAll();
    EXPECT_FALSE(pad->IsReady());
}

// Every key the game's key table reads can be typed on the SDL keyboard.
TEST(SdlKeyTable, EveryKeyOfTheGameHasAnSdlKey)
{
    std::set<uint8_t> reachable;
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key)
        reachable.insert(InputSdlMapping::ScanCode(key));
    for (int32_t index = 0; index < FWInputDevice::kKeyIndexCount; ++index)
        EXPECT_TRUE(reachable.count(FWInputDevice::GetScanCode(index))) << "key index " << index;
}

// The window shows frames by the window layer's letterbox rule.
TEST(SdlFrameFit, TheWindowScalesFramesByTheLetterboxRule)
{
    const int32_t sizes[][2] = {{1280, 720}, {1000, 1000}, {2000, 720}, {333, 777}, {1281, 719}, {1, 1}};
    for (const auto& client : sizes) {
        int32_t rect[4];
        PlatformWindowSdl::FitFrame(1280, 720, client[0], client[1], rect);
        const D3D9Rect box = FWD3DWindow::ComputeLetterbox(1280, 720, client[0], client[1]);
        EXPECT_EQ(rect[0], box.left) << client[0] << "x" << client[1];
        EXPECT_EQ(rect[1], box.top) << client[0] << "x" << client[1];
        EXPECT_EQ(rect[0] + rect[2], box.right) << client[0] << "x" << client[1];
        EXPECT_EQ(rect[1] + rect[3], box.bottom) << client[0] << "x" << client[1];
    }
}
