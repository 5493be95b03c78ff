// Helpers of the platform-screen tests: the context tree with a game machine
// that the screens raise their events on, and a pop-up that starts a
// recording context at layer 7 the way the shared pop-up does.
#pragma once

#include <string>
#include <vector>

#include "app/platform/CPopupServices.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "tests/app/context/ContextTestSupport.h"

// The application's hooks with one game machine and no scenario.
class ScreenMachineHost : public KdLSMachineHost {
public:
    ScreenMachineHost() : machine(64, 256, false) { KdLSVirtualMachineQORV::SetHost(this); }
    ~ScreenMachineHost() override { KdLSVirtualMachineQORV::SetHost(nullptr); }

    KdLSVirtualMachineQORV* GetApplicationMachine() override { return nullptr; }
    KdLSVirtualMachineQORV* GetGameMachine() override { return &machine; }
    bool IsOnContextStack(KdLSEventContextKind) override { return false; }
    void StartScenario(const KdLSTriggerParamGroup&) override {}

    // The trigger parameters of the last event, as texts; cleared after reading.
    std::vector<std::string> TakeParams()
    {
        std::vector<std::string> params;
        for (int32_t i = 0; i < machine.GetTriggerParamCount(); ++i)
            params.push_back(machine.GetTriggerParam(i)->m_text.GetText());
        machine.SetTriggerParamCount(0);
        return params;
    }

    KdLSVirtualMachineQORV machine;
};

class StartingPopup : public CPopupServices {
public:
    explicit StartingPopup(CContext& context) : m_context(context) { CPopupServices::Install(this); }
    ~StartingPopup() override { CPopupServices::Install(nullptr); }

    void Play(int32_t mode, const char* messageId, const char* popupId) override
    {
        plays.push_back(std::to_string(mode) + " " + messageId + " " + popupId);
        CQORVContextManager::GetInstance()->PostStart(m_context.GetChildIndex(), 7);
    }
    std::vector<std::string> plays;

private:
    CContext& m_context;
};

class PlatformScreenTest : public ContextTreeTest {
protected:
    // Applies the queued commands, then updates the tree once: one frame.
    void Frame()
    {
        manager->ProcessCommands();
        manager->Update();
    }

    ScreenMachineHost host;
};
