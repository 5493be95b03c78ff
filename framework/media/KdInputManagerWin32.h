// The input manager of this platform: names the channels, maps the pad's
// stick axes (0, 1, 3, 4) and motion-sensor axes (6-9), turns the mouse into
// screen space from the game window's size and reports input as always
// available.
#pragma once

#include "framework/media/KdInputManager.h"

class KdInputManagerWin32 : public KdInputManager {
public:
    KdInputManagerWin32() = default;
    ~KdInputManagerWin32() override = default;

    static KdInputManagerWin32* GetInstance()
    {
        return static_cast<KdInputManagerWin32*>(KdInputManager::GetInstance());
    }

    bool IsAvailable(int32_t user) override;
    // -1 for the y axes of both sticks (1 and 3), whose devices count downwards.
    float GetAxisSign(int32_t axis) override;
    void GetMousePosition(float& x, float& y, float width, float height) override;
    const char* GetChannelName(int32_t code) override;
    int32_t GetStickAxisIndex(int32_t index) override;
    int32_t GetSensorAxisIndex(int32_t index) override;
};
