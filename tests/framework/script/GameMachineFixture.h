// The game machine for tests: loads packs made with the assembler, finds
// globals, and stands in for the application's hooks and contexts.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "tests/framework/script/ScriptFixture.h"

namespace qorvtest {

class GameMachine : public KdLSVirtualMachineQORV {
public:
    GameMachine() : KdLSVirtualMachineQORV(64, 256, false) {}
    using KdLSTriggerParamGroup::SetPending;

    bool LoadSource(const std::string& source) { return LoadPackSource(*this, source); }
    KdLSInstance* Global(const char* name) { return GlobalInstance(*this, name); }
};

// A context of the given kind with its routing name and the context below it.
struct FakeContext : KdLSEventContext {
    FakeContext(KdLSEventContextKind kind, std::string name, std::string routing = "",
                KdLSEventContext* below = nullptr)
        : m_kind(kind), m_name(std::move(name)), m_routing(std::move(routing)), m_below(below)
    {
    }
    KdLSEventContextKind GetEventContextKind() const override { return m_kind; }
    const char* GetEventContextName() const override { return m_name.c_str(); }
    const char* GetEventRoutingName() const override { return m_routing.c_str(); }
    KdLSEventContext* GetEventContextBelow() const override { return m_below; }

    KdLSEventContextKind m_kind;
    std::string m_name;
    std::string m_routing;
    KdLSEventContext* m_below;
};

// The application's hooks, installed for the test's lifetime.
struct FakeHost : KdLSMachineHost {
    FakeHost() { KdLSVirtualMachineQORV::SetHost(this); }
    ~FakeHost() override { KdLSVirtualMachineQORV::SetHost(nullptr); }

    KdLSVirtualMachineQORV* GetApplicationMachine() override { return m_application; }
    KdLSVirtualMachineQORV* GetGameMachine() override { return m_game; }
    bool IsOnContextStack(KdLSEventContextKind kind) override { return m_onStack.count(kind) != 0; }
    void StartScenario(const KdLSTriggerParamGroup& group) override { m_started.push_back(group); }

    KdLSVirtualMachineQORV* m_application = nullptr;
    KdLSVirtualMachineQORV* m_game = nullptr;
    std::set<KdLSEventContextKind> m_onStack;
    std::vector<KdLSTriggerParamGroup> m_started;
};

} // namespace qorvtest
