// The input manager over the application's devices, played from an input
// script on a headless window: each Frame polls the devices and updates the
// manager, as the application's loop does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "framework/media/KdInputManagerWin32.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"

namespace qorvtest {

// The application's host with a fixed frame duration.
class FixedStepInputHost : public FWInputManagerHost {
public:
    float GetLastFrameDuration() override { return frameDuration; }
    float frameDuration = 0.0f;
};

class ScriptedInput {
public:
    explicit ScriptedInput(const std::string& script, int32_t width = 640, int32_t height = 480)
    {
        std::string error;
        EXPECT_TRUE(source.LoadText(script, error)) << error;
        PlatformWindowCreateInfo info;
        info.width = width;
        info.height = height;
        window.Create(info);
        FWInputDevice::SetSource(&source);
        FWInputDevice::ResetRegistry(&window);
        KdInputManager::SetHost(&host);
        manager = new KdInputManagerWin32();
        manager->Init();
    }
    ~ScriptedInput()
    {
        delete manager;
        KdInputManager::SetHost(nullptr);
        FWInputDevice::DeleteAll();
        FWInputDevice::SetSource(nullptr);
    }
    ScriptedInput(const ScriptedInput&) = delete;
    ScriptedInput& operator=(const ScriptedInput&) = delete;

    void Frame()
    {
        FWInputDevice::PollAll();
        manager->Update();
    }

    InputScriptedSource source;
    PlatformWindowHeadless window;
    FixedStepInputHost host;
    KdInputManagerWin32* manager = nullptr;
};

} // namespace qorvtest
