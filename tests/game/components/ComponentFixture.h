// Helpers of the components' tests: the component manager with its pools
// and stand-in kinds, dialogue tables written into a data root and loaded
// by the dialogue manager, and a log that keeps its lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/managers/CDialogManager.h"
#include "game/components/manager/CComponentManager.h"
#include "tests/app/managers/ManagerFixture.h"

namespace qorvtest {

class ComponentFixture : public ::testing::Test {
protected:
    ComponentFixture()
    {
        m_manager = KdCreateSingleton<CComponentManager>();
        m_dialogs = KdCreateSingleton<CDialogManager>();
    }
    ~ComponentFixture() override
    {
        KdDestroySingleton<CDialogManager>();
        KdDestroySingleton<CComponentManager>();
    }

    // A dialogue table "Dialog/<name>.txt" with the header's columns, loaded.
    void WriteDialogs(const std::string& name, const std::string& text)
    {
        m_root.WriteTable("Dialog", name, text);
        m_dialogs->LoadTables();
    }
    CComponentPools& Pools() { return m_manager->GetPools(); }
    bool Logged(const std::string& text) { return qorvtest::Logged(m_root.Log(), text); }

    DataRoot m_root;
    CComponentManager* m_manager = nullptr;
    CDialogManager* m_dialogs = nullptr;
};

} // namespace qorvtest
