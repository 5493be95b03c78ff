// The user commands of this platform: the boot setting "DeviceTypeMouse"
// (default on) chooses keyboard and mouse, else a pad, and Setup binds the
// commands' default channels of that device. The four cheat commands are
// bound only with the developer cheat setting ("DevCheatcodeActive"):
// F9-F12 on the keyboard, LT, RT, L3, R3 on a pad.
#pragma once

#include "framework/media/KdUserCommandManagerQORV.h"

class KdUserCommandManagerQORVWin32 : public KdUserCommandManagerQORV {
public:
    KdUserCommandManagerQORVWin32() = default;
    ~KdUserCommandManagerQORVWin32() override = default;

    static KdUserCommandManagerQORVWin32* GetInstance()
    {
        return static_cast<KdUserCommandManagerQORVWin32*>(KdUserCommandManager::GetInstance());
    }

    void Setup() override;
    int32_t GetDeviceType() override { return m_deviceType; }
    // The pad column gives "SensorControl" the right stick.
    int32_t GetControlDevice(int32_t kind) override;

private:
    int32_t m_deviceType = kDeviceTypeMouse;
};
