// An input source over SDL2: the keyboard, the mouse and up to four game
// controllers of the SDL window, in the same device states the scripted
// source fills. Each BeginFrame takes SDL's input events waiting since the
// last one (the window reads its own events apart) and applies them in
// order: key and button bytes hold until changed, mouse motion and wheel
// motion are the sums over the frame.
//
// Keys are stored at their PC scan codes, mouse buttons and pad buttons at
// the indices the input code reads (see InputSdlMapping below: the one table
// of each). Pads: the left stick is x and y, the right stick rx and ry, the
// two triggers together are z (the left one towards the maximum, the right
// one towards the minimum), the direction pad is the first hat; every axis is
// scaled to the range set on the device. A pad slot without a controller
// reads as lost; a controller plugged in takes the first free slot and is
// acquired again by its device.
#pragma once

#include "platform/input/PlatformInput.h"

#include <cstdint>

struct _SDL_GameController;
union SDL_Event;

// The mapping tables from SDL's codes to the codes the input code reads.
namespace InputSdlMapping {
// The PC scan code of an SDL scancode (0 for a key the keyboard state has no
// byte for).
uint8_t ScanCode(int32_t sdlScancode);
// The mouse button index of an SDL mouse button (1 left, 2 middle, 3 right,
// 4 and 5 the side buttons), or -1.
int32_t MouseButton(int32_t sdlButton);
// The pad button index of an SDL controller button, or -1 for the direction
// pad's buttons (which make the hat) and buttons with no index.
int32_t PadButton(int32_t sdlButton);
// The hat angle, in hundredths of a degree clockwise from up, of the
// direction pad's pressed buttons (a bit each: 1 up, 2 down, 4 left, 8
// right); kInputPovCentred when none or opposite ones only.
uint32_t PadHat(uint32_t directions);
// The wheel motion of one wheel step.
constexpr int32_t kWheelStep = 120;
} // namespace InputSdlMapping

class InputSdlSource : public InputPlatformSource {
public:
    static constexpr uint32_t kPadSlots = 4;

    // Starts SDL's game controller and event parts. Without them only the
    // window's keyboard and mouse events arrive.
    InputSdlSource();
    ~InputSdlSource() override;
    InputSdlSource(const InputSdlSource&) = delete;
    InputSdlSource& operator=(const InputSdlSource&) = delete;

    uint32_t GetDeviceCount() const override { return 2 + kPadSlots; }
    InputDeviceKind GetDeviceKind(uint32_t index) const override;
    InputPlatformDevice* CreateDevice(uint32_t index) override;
    // The pointer on the screen: its place in the client area of the window
    // it was last seen over, plus that window's position.
    void GetCursorPosition(int32_t& x, int32_t& y) const override;
    void BeginFrame() override;

    // Applies one SDL event (BeginFrame does it for each waiting one).
    void Apply(const SDL_Event& event);

    struct Pad {
        _SDL_GameController* controller = nullptr;
        int32_t instance = -1;
        int32_t axes[6] = {}; // SDL's raw values by SDL axis
        uint32_t directions = 0;
        InputPadState state;
        uint8_t vibration[2] = {};
    };
    const InputKeyboardState& GetKeyboard() const { return m_keyboard; }
    const InputMouseState& GetMouse() const { return m_mouse; }
    const Pad& GetPad(uint32_t slot) const { return m_pads[slot]; }
    // Pad axes scaled to minimum .. maximum.
    InputPadState GetPadState(uint32_t slot, int32_t minimum, int32_t maximum) const;
    // Drives the pad's rumble motors (0 stops them).
    void SetVibration(uint32_t slot, uint8_t left, uint8_t right);

private:
    Pad* FindPad(int32_t instance);
    void OpenPad(int32_t deviceIndex);

    InputKeyboardState m_keyboard;
    InputMouseState m_mouse;
    Pad m_pads[kPadSlots];
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    uint32_t m_cursorWindow = 0;
    uint32_t m_subsystems = 0;
};
