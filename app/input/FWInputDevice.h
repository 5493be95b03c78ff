// The framework's input devices: mouse, keyboard and pads, each keeping a
// flat array of axis values and button bytes addressed by input codes, kept
// in a registry of 32 devices that the window polls once per loop iteration.
//
// Codes: 0-5 axes (read / 255), 6-9 analog values (read / 1023; a pad's
// motion sensors), 10-25
// buttons (mouse 10 left, 11 middle, 12 right), 26-281 keys (26 + key index).
#pragma once

#include "app/input/FWInputControl.h"
#include "platform/input/PlatformInput.h"

#include <cstdint>

class PlatformWindow;

class FWInputDevice {
public:
    enum Kind : int32_t { kMouse = 0, kKeyboard = 1, kPad = 2 };

    static constexpr int32_t kRegistrySize = 32;
    static constexpr int32_t kControlCount = 256;
    static constexpr int32_t kAxisCount = 10;
    static constexpr int32_t kFirstButton = 10;
    static constexpr int32_t kButtonCount = 272; // codes 10-281
    static constexpr int32_t kFirstKey = 26;
    static constexpr int32_t kKeyIndexCount = 95;

    virtual ~FWInputDevice();
    FWInputDevice(const FWInputDevice&) = delete;
    FWInputDevice& operator=(const FWInputDevice&) = delete;

    virtual Kind GetKind() const = 0;
    // Reads the device; the base refreshes every bound control.
    virtual void Poll();

    // A new control bound to the first free slot (unbound when all 256 are taken).
    FWInputControl* CreateControl();
    // Binds an existing control to the first free slot; a bound control stays.
    void BindControl(FWInputControl* control);
    // Frees the control's slot and deletes it, when it belongs to this device.
    void RemoveControl(FWInputControl* control);

    // The button byte of a code 10-281, else 0.
    uint8_t IsDown(int32_t code) const;
    // The analog value of a button code 10-25 (never filled: 0), else 0.
    uint8_t GetAnalogButton(int32_t code) const;
    // Axis value / 255 (codes 0-5) or / 1023 (codes 6-9); other codes 0.
    float GetAxis(int32_t code) const;
    bool IsReady() const { return m_ready != 0; }

    // Registry.
    // The index-th registered device of that kind, in registry order, or null.
    static FWInputDevice* Find(Kind kind, int32_t index);
    // Copies the registry up to its first empty entry; returns the count.
    static int32_t List(FWInputDevice* table[kRegistrySize]);
    // Where devices come from; the caller keeps ownership. Without one,
    // ResetRegistry uses a scripted source of its own: one keyboard and one
    // mouse, playing the input script file when one is named.
    static void SetSource(InputPlatformSource* source);
    static InputPlatformSource* GetSource();
    // Clears the registry and creates a device for every device of the source.
    // Devices beyond the 32 entries are refused. False, with an error line
    // naming the file and the line, when a named input script cannot be read
    // or is badly formed (the devices are still made, without a script).
    static bool ResetRegistry(PlatformWindow* window, const char* inputScript = nullptr);
    // Starts a new frame of the source, then polls every registered device.
    static void PollAll();
    // Deletes every registered device, then drops the source made by ResetRegistry.
    static void DeleteAll();
    // Window-relative cursor of the last motion-mode mouse poll.
    static int32_t GetCursorX();
    static int32_t GetCursorY();
    static PlatformWindow* GetWindow();

    // Key tables. The scan code of a key index (0 for none), and the input
    // code of an ASCII character (0 for none).
    static uint8_t GetScanCode(int32_t keyIndex);
    static int32_t GetAsciiCode(int32_t character);

protected:
    explicit FWInputDevice(InputPlatformDevice* device);

    // Polls the device and reads its state; after a failed read, acquires it
    // again and answers false (ready cleared). True and ready set on success.
    bool ReadState(void* state, uint32_t size);
    int32_t& Axis(int32_t code);
    uint8_t& Button(int32_t code) { return m_buttons[code - kFirstButton]; }

    FWInputControl* m_controls[kControlCount] = {};
    int32_t m_axes[kAxisCount] = {};
    uint8_t m_buttons[kButtonCount] = {};
    InputPlatformDevice* m_device; // owned
    uint8_t m_ready = 0;
};

class FWInputDeviceMouse : public FWInputDevice {
public:
    explicit FWInputDeviceMouse(InputPlatformDevice* device) : FWInputDevice(device) {}
    Kind GetKind() const override { return kMouse; }
    void Poll() override;
    // 0: axes are motion; 1: axes are the pointer position in the client area.
    void SetClientRelative(bool clientRelative) { m_clientRelative = clientRelative ? 1 : 0; }
    bool IsClientRelative() const { return m_clientRelative != 0; }

private:
    uint8_t m_clientRelative = 0;
    uint8_t m_inside = 0;              // the pointer was in the client area at the last poll
    uint8_t m_previousButtons[3] = {}; // the buttons as read at the last poll
};

class FWInputDeviceKeyboard : public FWInputDevice {
public:
    explicit FWInputDeviceKeyboard(InputPlatformDevice* device) : FWInputDevice(device) {}
    Kind GetKind() const override { return kKeyboard; }
    void Poll() override;

    // Filled by the engine application for characters 0-255.
    uint8_t m_lastChangedTo[256] = {};
    uint8_t m_down[256] = {};
};

class FWInputDevicePad : public FWInputDevice {
public:
    explicit FWInputDevicePad(InputPlatformDevice* device) : FWInputDevice(device) {}
    Kind GetKind() const override { return kPad; }
    void Poll() override;
    // Stored for the game's input manager, and sent to the pad's rumble
    // motors (a device without them ignores it).
    void SetVibration(uint8_t left, uint8_t right)
    {
        m_vibration[0] = left;
        m_vibration[1] = right;
        if (m_device)
            m_device->SetVibration(left, right);
    }
    uint8_t GetVibration(int32_t motor) const { return m_vibration[motor & 1]; }

    // Four stick controls and four analog controls, bound by the engine
    // application; edge bytes of buttons 10-25 filled by it too.
    FWInputControl* m_sticks[4] = {};
    FWInputControl* m_analogs[4] = {};
    uint8_t m_lastChangedTo[16] = {};
    uint8_t m_down[16] = {};
    uint8_t m_analogButtons[16] = {};

private:
    uint8_t m_vibration[2] = {};
};
