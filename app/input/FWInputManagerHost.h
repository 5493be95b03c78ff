// The application's side of the input manager: the registered input devices
// with their controls as axis readers, where the game window shows its picture, the
// application's frame duration and the user manager's current user.
#pragma once

#include "framework/media/KdInputManagerHost.h"

class PApplication;

class FWInputManagerHost : public KdInputManagerHost {
public:
    // The application whose frame duration is read; null reads 0.
    explicit FWInputManagerHost(const PApplication* application = nullptr) : m_application(application) {}

    void* FindDevice(DeviceKind kind, int32_t index) override;
    bool IsConnected(void* device) override;
    bool IsButtonDown(void* device, int32_t code) override;
    uint8_t GetAnalogButton(void* device, int32_t code) override;
    float GetAxis(void* device, int32_t axis) override;
    void* CreateAxisReader(void* device, int32_t axis) override;
    void DeleteAxisReader(void* reader) override;
    float GetReaderValue(void* reader) override;
    int32_t GetReaderRaw(void* reader) override;
    void SetMouseMode(void* device, int32_t mode) override;
    void SetVibration(void* device, int32_t motor, uint8_t strength) override;
    // The window's letterbox; without one, the platform window's client
    // area, or else the window settings' size.
    void GetPictureArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) override;
    float GetLastFrameDuration() override;
    int32_t GetCurrentUser() override;

private:
    const PApplication* m_application;
};
