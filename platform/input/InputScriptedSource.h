// An input source that plays a script of device states, one loop iteration
// (one poll of all devices) per frame. It always offers one keyboard and one
// mouse, plus the pads the script asks for, so that headless runs have the
// devices the program expects.
//
// Script text, one entry per line (LF, CR LF or CR; a UTF-8 byte-order mark
// is skipped; '#' starts a comment); numbers are decimal (never octal),
// scan codes and sensor readings may also be "0x.." hexadecimal; a change
// made at a frame holds until changed again:
//   pads <count>                              pads offered (0-7)
//   <frame> key <scan code> down|up           scan code 0-255, decimal or 0x..
//   <frame> mouse move <x> <y>                cursor in the window's client area
//   <frame> mouse wheel <motion>              wheel motion for that frame only
//   <frame> mouse button <0-7> down|up
//   <frame> pad<n> axis x|y|z|rx|ry|rz <value>
//   <frame> pad<n> button <0-127> down|up
//   <frame> pad<n> pov <hundredths of a degree>|centre
//   <frame> pad<n> sensor <0-3> <0-1023>      one motion sensor (512 at rest)
//   <frame> pad<n> sensor <x> <y> <z> <w>     all four motion sensors, each held to 0-1023
//   <frame> keyboard|mouse|pad<n> lost        the device is lost for that frame
// Frames count from 0: the first BeginFrame starts frame 0. Coordinates,
// wheel motions and axis values are held to +-1,048,576. The two sensor forms
// differ by their count of values: one sensor by index takes only a value in
// range, while the four-value form holds each value to the range a real
// reading has, as the pad's own sensors do.
#pragma once

#include "platform/input/PlatformInput.h"

#include <string>
#include <vector>

class InputScriptedSource : public InputPlatformSource {
public:
    static constexpr uint32_t kMaxPads = 7;

    InputScriptedSource() = default;

    // Replaces the script; false with a message naming the line when the
    // text is not understood (the source is then left without a script).
    bool LoadText(const std::string& text, std::string& error);
    bool LoadFile(const std::string& path, std::string& error);

    uint32_t GetDeviceCount() const override { return 2 + m_padCount; }
    InputDeviceKind GetDeviceKind(uint32_t index) const override;
    InputPlatformDevice* CreateDevice(uint32_t index) override;
    void GetCursorPosition(int32_t& x, int32_t& y) const override;
    void BeginFrame() override;

    // The frame now playing (-1 before the first BeginFrame).
    int64_t GetFrame() const { return m_frame; }

    // Device state as it stands (read by the scripted devices).
    struct DeviceState {
        InputMouseState mouse;
        InputKeyboardState keyboard;
        InputPadState pad;
        bool lost = false;
    };
    const DeviceState& GetState(uint32_t device) const { return m_states[device]; }

private:
    enum class Field : int32_t { Key, Move, Wheel, MouseButton, Axis, PadButton, Pov, Sensor, Sensors, Lost };
    struct Change {
        int64_t frame = 0;
        uint32_t device = 0; // 0 keyboard, 1 mouse, 2.. pads
        Field field = Field::Key;
        int32_t index = 0;
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0; // the third and fourth values of the four sensors
        int32_t d = 0;
    };

    void Apply(const Change& change);
    bool ParseLine(const std::string& line, Change& change, bool& hasChange, std::string& error);

    std::vector<Change> m_changes; // ordered by frame
    DeviceState m_states[2 + kMaxPads];
    size_t m_next = 0;
    int64_t m_frame = -1;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    uint32_t m_padCount = 0;
};
