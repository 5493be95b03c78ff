// What the input manager needs of the application: its input devices, the
// window size, the frame duration and the current user. The application
// fills it at start-up; the input manager sits below the application and
// reaches none of it otherwise. Devices and axis readers are opaque handles.
#pragma once

#include <cstdint>

class KdInputManagerHost {
public:
    // Device kinds as the application's registry numbers them.
    enum DeviceKind : int32_t { kMouse = 0, kKeyboard = 1, kPad = 2 };

    virtual ~KdInputManagerHost() = default;

    // The index-th device of that kind, or null.
    virtual void* FindDevice(DeviceKind kind, int32_t index) = 0;
    // The device was read at the last poll.
    virtual bool IsConnected(void* device) = 0;
    // The button state of a channel code (10 and above).
    virtual bool IsButtonDown(void* device, int32_t code) = 0;
    // The analog pressure of a pad button 0..255 (0 when the device gives none).
    virtual uint8_t GetAnalogButton(void* device, int32_t code) = 0;
    // An axis value as the device scales it (the mouse: pixels in the client area).
    virtual float GetAxis(void* device, int32_t axis) = 0;
    // A reader of one axis, refreshed by the device at every poll.
    virtual void* CreateAxisReader(void* device, int32_t axis) = 0;
    // Deletes a reader made by CreateAxisReader, also after its device is gone.
    virtual void DeleteAxisReader(void* reader) = 0;
    virtual float GetReaderValue(void* reader) = 0;
    // The reader's raw integer (the sensors' 0..1023 scale).
    virtual int32_t GetReaderRaw(void* reader) = 0;
    // The mouse's mode flag (1: positions in the client area).
    virtual void SetMouseMode(void* device, int32_t mode) = 0;
    virtual void SetVibration(void* device, int32_t motor, uint8_t strength) = 0;

    // The part of the game window's client area that shows the picture, in
    // the client's pixels: all of it, or the letterbox that keeps the
    // picture's ratio in a client of another shape.
    virtual void GetPictureArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) = 0;
    // The last frame's duration in seconds.
    virtual float GetLastFrameDuration() = 0;
    // The current user index, -1 when there is none.
    virtual int32_t GetCurrentUser() = 0;
};
