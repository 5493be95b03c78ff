// The input side of the controller tests: the application's devices played
// from an input script on a headless window, the input manager over them,
// the user commands set up from boot arguments and the pattern manager with
// its pools. Each Frame polls the devices and updates the input manager, as
// the application's loop does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "framework/media/KdInputManagerWin32.h"
#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "tests/framework/core/BootArguments.h"

namespace qorvtest {

class InputRig {
public:
    explicit InputRig(const std::string& script, std::vector<const char*> arguments = {})
        : m_boot(std::move(arguments))
    {
        std::string error;
        EXPECT_TRUE(m_source.LoadText(script, error)) << error;
        PlatformWindowCreateInfo info;
        info.width = 640;
        info.height = 480;
        m_window.Create(info);
        FWInputDevice::SetSource(&m_source);
        FWInputDevice::ResetRegistry(&m_window);
        KdInputManager::SetHost(&m_host);
        m_input = new KdInputManagerWin32();
        m_input->Init();
        m_commands = KdCreateSingleton<KdUserCommandManagerQORVWin32>();
        m_commands->Setup();
        m_patterns = new CInputPatternManager();
        m_patterns->Init();
    }
    ~InputRig()
    {
        delete m_patterns;
        KdDestroySingleton<KdUserCommandManager>();
        KdUserCommandManagerQORV::SetAnyButtonRange(9, 9);
        delete m_input;
        KdInputManager::SetHost(nullptr);
        FWInputDevice::DeleteAll();
        FWInputDevice::SetSource(nullptr);
    }
    InputRig(const InputRig&) = delete;
    InputRig& operator=(const InputRig&) = delete;

    void Frame()
    {
        FWInputDevice::PollAll();
        m_input->Update();
    }

private:
    BootArguments m_boot;
    InputScriptedSource m_source;
    PlatformWindowHeadless m_window;
    FWInputManagerHost m_host;
    KdInputManagerWin32* m_input = nullptr;
    KdUserCommandManagerQORVWin32* m_commands = nullptr;
    CInputPatternManager* m_patterns = nullptr;
};

} // namespace qorvtest
