/*
 * Checks the input device registry and its pads, mice and keyboards with sources that need no
 * hardware. A test sets a source, rebuilds the registry for a window, finds a device by kind and
 * index, and then polls. In the scripted tests the number that starts a script line is the poll it
 * belongs to, counted from 0, so each PollAll moves the script on by one frame. The source and the
 * registry are reached by static calls and outlast a test, so tests that set a source delete the
 * devices and then take the source away again.
 */
#include "app/input/FWInputDevice.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Devices from a script, on a headless 640 x 480 window; removed at the end.
class ScriptedDevices {
public:
    explicit ScriptedDevices(const std::string& script)
    {
        std::string error;
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so a bad
        // script is reported and the setup goes on.
        EXPECT_TRUE(source.LoadText(script, error)) << error;
        PlatformWindowCreateInfo info;
        info.width = 640;
        info.height = 480;
        window.Create(info);
        // The source comes before the reset, which fills the registry with the devices that this
        // source offers.
        FWInputDevice::SetSource(&source);
        FWInputDevice::ResetRegistry(&window);
    }
    ~ScriptedDevices()
    {
        // This body runs before the members are destroyed, so the devices go while their source
        // and window still exist, and no pointer to the source is left behind.
        FWInputDevice::DeleteAll();
        FWInputDevice::SetSource(nullptr);
    }
    InputScriptedSource source;
    PlatformWindowHeadless window;
};

// A source that offers more devices than the registry holds.
class ManyKeyboards : public InputPlatformSource {
public:
    uint32_t GetDeviceCount() const override { return 40; }
    InputDeviceKind GetDeviceKind(uint32_t) const override { return InputDeviceKind::Keyboard; }
    InputPlatformDevice* CreateDevice(uint32_t) override
    {
        // Counts the requests, so a test can tell a device that was never made from one that was
        // made and then dropped.
        ++made;
        return inner.CreateDevice(0);
    }
    void GetCursorPosition(int32_t& x, int32_t& y) const override { x = y = 0; }
    void BeginFrame() override { inner.BeginFrame(); }
    InputScriptedSource inner;
    int made = 0;
};

} // namespace

// No source is set here: the registry still offers one keyboard and one mouse, and Find gives null
// for a missing kind or index.
TEST(FWInputDevice, HeadlessRunsHaveOneKeyboardAndOneMouse)
{
    PlatformWindowHeadless window;
    FWInputDevice::ResetRegistry(&window);
    FWInputDevice* table[FWInputDevice::kRegistrySize];
    EXPECT_EQ(FWInputDevice::List(table), 2);
    EXPECT_NE(FWInputDevice::Find(FWInputDevice::kKeyboard, 0), nullptr);
    EXPECT_NE(FWInputDevice::Find(FWInputDevice::kMouse, 0), nullptr);
    EXPECT_EQ(FWInputDevice::Find(FWInputDevice::kPad, 0), nullptr);
    EXPECT_EQ(FWInputDevice::Find(FWInputDevice::kKeyboard, 1), nullptr);
    FWInputDevice::DeleteAll();
    EXPECT_EQ(FWInputDevice::List(table), 0);
}

TEST(FWInputDevice, ADeviceBeyondTheRegistryIsRefusedNotLeaked)
{
    ManyKeyboards source;
    FWInputDevice::SetSource(&source);
    FWInputDevice::ResetRegistry(nullptr);
    FWInputDevice* table[FWInputDevice::kRegistrySize];
    EXPECT_EQ(FWInputDevice::List(table), 32);
    // 40 keyboards are offered and 32 fit. The count of 32 made shows that the registry stops
    // asking once it is full, so there is no surplus device to free.
    EXPECT_EQ(source.made, 32);
    // The source is a local of this test, so the devices are deleted and the source is unset
    // before it goes out of scope.
    FWInputDevice::DeleteAll();
    FWInputDevice::SetSource(nullptr);
}

TEST(FWInputDevicePad, TriggersHatAndDeadZone)
{
    ScriptedDevices devices("pads 1\n"
                            "0 pad0 axis z 101\n"
                            "0 pad0 pov 4500\n"
                            "0 pad0 axis x 20\n"
                            "0 pad0 axis y 40\n"
                            "0 pad0 button 3 down\n"
                            "1 pad0 axis z 100\n"
                            "1 pad0 pov centre\n");
    FWInputDevice* pad = FWInputDevice::Find(FWInputDevice::kPad, 0);
    ASSERT_NE(pad, nullptr);
    FWInputControl* stickX = pad->CreateControl();
    stickX->code = 0;
    stickX->deadZone = 0.1f;
    FWInputControl* stickY = pad->CreateControl();
    stickY->code = 1;
    stickY->deadZone = 0.1f;
    FWInputControl* button = pad->CreateControl();
    // Pad buttons start at code 10, so the script's button 3 is code 13.
    button->code = 13;

    FWInputDevice::PollAll();
    EXPECT_TRUE(pad->IsReady());
    // The trigger counts as down above 100: 101 reads 1 here, and 100 reads 0 on the next poll.
    EXPECT_EQ(pad->IsDown(18), 1);
    EXPECT_EQ(pad->IsDown(19), 0);
    // A hat at 4500 lies halfway between up and right, so both directions read as down at once.
    EXPECT_EQ(pad->IsDown(22), 1); // up
    EXPECT_EQ(pad->IsDown(23), 1); // right
    EXPECT_EQ(pad->IsDown(24), 0);
    EXPECT_EQ(pad->IsDown(25), 0);
    // 20 / 255 is about 0.078, inside the dead zone of 0.1, and gives 0. 40 / 255 is about 0.157,
    // outside it, and is passed on without being rescaled.
    EXPECT_FLOAT_EQ(stickX->value, 0.0f);
    EXPECT_NEAR(stickY->value, 0.156862f, 1e-6);
    // The raw value moves from -255..255 to 0..255 and ignores the dead zone: (40 + 255) / 2 is
    // 147 in whole numbers.
    EXPECT_EQ(stickY->mappedRaw, (40 + 255) / 2);
    EXPECT_EQ(button->down, 1);
    EXPECT_EQ(button->pressed, 1);

    FWInputDevice::PollAll();
    EXPECT_EQ(pad->IsDown(18), 0);
    EXPECT_EQ(pad->IsDown(19), 0);
    EXPECT_EQ(pad->IsDown(22), 0);
    // The button is still held, so down stays 1, while pressed lasts only for the poll on which it
    // went down.
    EXPECT_EQ(button->pressed, 0);
    EXPECT_EQ(button->down, 1);
    // The controls come off while the pad exists; it is deleted when devices goes out of scope.
    pad->RemoveControl(stickX);
    pad->RemoveControl(stickY);
    pad->RemoveControl(button);
}

TEST(FWInputDeviceMouse, AClientRelativePressOutsideIsNotTakenWhenMovingIn)
{
    ScriptedDevices devices("0 mouse move -10 20\n"
                            "0 mouse button 0 down\n"
                            "1 mouse move 30 40\n"
                            "3 mouse button 0 up\n"
                            "4 mouse button 0 down\n");
    // Find returns the base type, and asking for kMouse is what makes the cast valid. A null
    // result stays null through it, so the check below still works.
    auto* mouse = static_cast<FWInputDeviceMouse*>(FWInputDevice::Find(FWInputDevice::kMouse, 0));
    ASSERT_NE(mouse, nullptr);
    mouse->SetClientRelative(true);
    // The press at x = -10 is outside the client area and stays ignored on frames 1 and 2, though
    // the cursor is inside by then. It takes the release on frame 3 and a new press on frame 4 to
    // read 1.
    const uint8_t expectedLeft[] = {0, 0, 0, 0, 1};
    for (int frame = 0; frame < 5; ++frame) {
        FWInputDevice::PollAll();
        EXPECT_EQ(mouse->IsDown(10), expectedLeft[frame]) << "frame " << frame;
    }
    // The last move was three polls ago, so these are positions: a movement would read 0 by now.
    EXPECT_FLOAT_EQ(mouse->GetAxis(0), 30.0f);
    EXPECT_FLOAT_EQ(mouse->GetAxis(1), 40.0f);
}

TEST(FWInputDeviceMouse, MotionModeGivesDeltasAndTheWindowRelativeCursor)
{
    ScriptedDevices devices("1 mouse move 5 7\n1 mouse button 1 down\n");
    auto* mouse = static_cast<FWInputDeviceMouse*>(FWInputDevice::Find(FWInputDevice::kMouse, 0));
    // The first poll uses up frame 0, which has no events; the move and the press arrive with the
    // second.
    FWInputDevice::PollAll();
    FWInputDevice::PollAll();
    EXPECT_FLOAT_EQ(mouse->GetAxis(0), 5.0f);
    EXPECT_FLOAT_EQ(mouse->GetAxis(1), 7.0f);
    EXPECT_EQ(FWInputDevice::GetCursorX(), 5);
    EXPECT_EQ(mouse->IsDown(12), 1); // the second button is the right one
    EXPECT_EQ(mouse->IsDown(11), 0);
}

TEST(FWInputDeviceKeyboard, KeysMapThroughScanCodesAndReacquisitionKeepsTheLastState)
{
    ScriptedDevices devices("0 key 0x1E down\n" // A
                            "0 key 0xB8 down\n" // right Alt, key index 94
                            "0 key 0x56 down\n" // a scan code no key index uses
                            "1 keyboard lost\n"
                            "1 key 0x1E up\n");
    FWInputDevice* keyboard = FWInputDevice::Find(FWInputDevice::kKeyboard, 0);
    FWInputDevice::PollAll();
    EXPECT_TRUE(keyboard->IsReady());
    EXPECT_EQ(keyboard->IsDown(FWInputDevice::GetAsciiCode('a')), 1);
    EXPECT_EQ(keyboard->IsDown(FWInputDevice::kFirstKey + 94), 1);
    // Index 94 is the last one tied to a key, so scan code 0x56 must not show up at any index
    // above it.
    for (int32_t index = 95; index < 256; ++index)
        EXPECT_EQ(keyboard->IsDown(FWInputDevice::kFirstKey + index), 0) << index;
    FWInputDevice::PollAll(); // lost: not ready, last state kept
    EXPECT_FALSE(keyboard->IsReady());
    EXPECT_EQ(keyboard->IsDown(FWInputDevice::GetAsciiCode('A')), 1);
    FWInputDevice::PollAll(); // acquired again on this poll, read on the next
    FWInputDevice::PollAll();
    // The release of A came on the frame of the loss and is seen only now, two polls later, once
    // the state is read again.
    EXPECT_TRUE(keyboard->IsReady());
    EXPECT_EQ(keyboard->IsDown(FWInputDevice::GetAsciiCode('A')), 0);
}

TEST(FWInputDevice, CodesOutsideTheirRangesReadZero)
{
    ScriptedDevices devices("");
    FWInputDevice* keyboard = FWInputDevice::Find(FWInputDevice::kKeyboard, 0);
    EXPECT_EQ(keyboard->IsDown(9), 0);
    EXPECT_EQ(keyboard->IsDown(282), 0);
    EXPECT_FLOAT_EQ(keyboard->GetAxis(10), 0.0f);
    EXPECT_FLOAT_EQ(keyboard->GetAxis(-1), 0.0f);
    // A character without a key gives code 0, as does one beyond ASCII such as 200.
    EXPECT_EQ(FWInputDevice::GetAsciiCode('~'), 0);
    EXPECT_EQ(FWInputDevice::GetAsciiCode(200), 0);
    EXPECT_EQ(FWInputDevice::GetAsciiCode('0'), FWInputDevice::kFirstKey + 35);
    EXPECT_EQ(FWInputDevice::GetScanCode(95), 0);
}

namespace {

// A mouse at the far ends of the 32-bit range, as a broken or hostile device
// layer could report it.
class ExtremeMouseSource : public InputPlatformSource {
public:
    class Device : public InputPlatformDevice {
    public:
        InputDeviceKind GetKind() const override { return InputDeviceKind::Mouse; }
        InputResult SetDataFormat(InputDeviceKind) override { return InputResult::Ok; }
        InputResult SetCooperativeLevel(uintptr_t, uint32_t) override { return InputResult::Ok; }
        InputResult SetAxisRange(int32_t, int32_t) override { return InputResult::NotImplemented; }
        InputResult Acquire() override { return InputResult::Ok; }
        InputResult Unacquire() override { return InputResult::Ok; }
        InputResult Poll() override { return InputResult::Ok; }
        InputResult GetState(void* state, uint32_t size) override
        {
            // The state arrives as an untyped pointer, so its size is the one sign that the caller
            // expects a mouse state; it is checked before anything is written.
            if (size != sizeof(InputMouseState))
                return InputResult::Failed;
            InputMouseState mouse;
            mouse.x = INT32_MAX;
            mouse.y = INT32_MIN;
            mouse.z = INT32_MIN;
            *static_cast<InputMouseState*>(state) = mouse;
            return InputResult::Ok;
        }
    };
    uint32_t GetDeviceCount() const override { return 1; }
    InputDeviceKind GetDeviceKind(uint32_t) const override { return InputDeviceKind::Mouse; }
    InputPlatformDevice* CreateDevice(uint32_t) override { return new Device(); }
    void GetCursorPosition(int32_t& x, int32_t& y) const override
    {
        // The cursor's signs are the reverse of the movement's in GetState, so a test can tell
        // which of the two an axis was taken from.
        x = INT32_MIN;
        y = INT32_MAX;
    }
    void BeginFrame() override {}
};

} // namespace

TEST(FWInputDeviceMouse, ExtremeDeviceValuesSaturateInsteadOfOverflowing)
{
    ExtremeMouseSource source;
    PlatformWindowHeadless window;
    PlatformWindowCreateInfo info;
    // Both subtractions leave the 32-bit range: INT32_MIN - 100 falls below it and INT32_MAX + 100
    // rises above it.
    info.x = 100; // the window's position is taken off the cursor
    info.y = -100;
    info.width = 640;
    info.height = 480;
    window.Create(info);
    FWInputDevice::SetSource(&source);
    FWInputDevice::ResetRegistry(&window);
    auto* mouse = static_cast<FWInputDeviceMouse*>(FWInputDevice::Find(FWInputDevice::kMouse, 0));
    ASSERT_NE(mouse, nullptr);
    FWInputControl* x = mouse->CreateControl();
    x->code = 0;
    const float most = float(INT32_MAX) / 255.0f;
    const float least = INT32_MIN / 255.0f;
    struct Case {
        bool clientRelative;
        float x, y, wheel;
    };
    // Without client-relative mode the axes follow the device's movement (x at the top, y at the
    // bottom); with it they follow the cursor, the other way round. The wheel comes from the
    // device in both cases.
    for (const Case& c : {Case{false, most, least, least}, Case{true, least, most, least}}) {
        mouse->SetClientRelative(c.clientRelative);
        FWInputDevice::PollAll();
        EXPECT_FLOAT_EQ(mouse->GetAxis(0), c.x) << c.clientRelative;
        EXPECT_FLOAT_EQ(mouse->GetAxis(1), c.y) << c.clientRelative;
        EXPECT_FLOAT_EQ(mouse->GetAxis(2), c.wheel) << c.clientRelative;
        // INT32_MAX + 255 does not fit in 32 bits, so the expected value is worked out in 64:
        // 2147483902 / 2 is 1073741951. The sign of the expected x tells which end the control was
        // fed.
        EXPECT_EQ(x->mappedRaw, c.x > 0 ? (int64_t(INT32_MAX) + 255) / 2 : (int64_t(INT32_MIN) + 255) / 2);
    }
    EXPECT_EQ(FWInputDevice::GetCursorX(), INT32_MIN); // the window's x taken off, held at the end
    EXPECT_EQ(FWInputDevice::GetCursorY(), INT32_MAX);
    mouse->RemoveControl(x);
    FWInputDevice::DeleteAll();
    FWInputDevice::SetSource(nullptr);
}
