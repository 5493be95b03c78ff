// Helpers of the guide description tests: the pools for one test, a scene
// context whose controllers and user-interface nodes the test sets, and
// controllers that report a given hint.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/common/controllers/CController.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/IGuideSceneContext.h"
#include "tests/framework/core/RecordingLog.h"

namespace guidetest {

// A controller that reports command and gesture as its hint.
class HintController : public CController {
public:
    HintController(int kind, int command, int gesture) : m_kind(kind), m_command(command), m_gesture(gesture)
    {
    }
    void Update() override {}
    int GetIndex() const override { return m_kind; }
    void GetGuideSlot(int& command, int& gesture) override
    {
        command = m_command;
        gesture = m_gesture;
    }

private:
    int m_kind;
    int m_command;
    int m_gesture;
};

// The focus controller hints "Validation" without a gesture, the input
// controller "SelectorControl" with "LeftRight".
inline CController* MakeFocusHint(int, int)
{
    return new HintController(ControllerKindFocus, 0, -1);
}
inline CController* MakeInputHint(int, int)
{
    return new HintController(ControllerKindInput, 29, 4);
}

// A scene with a controller container and named user-interface nodes at
// given projected positions.
class FakeSceneContext : public IGuideSceneContext {
public:
    FakeSceneContext()
    {
        ControllerKindTable::SetFactory(ControllerKindFocus, &MakeFocusHint);
        ControllerKindTable::SetFactory(ControllerKindInput, &MakeInputHint);
        m_container = new ControllerContainer(1, 1, 1);
    }
    ~FakeSceneContext() override
    {
        delete m_container;
        ControllerKindTable::Clear();
    }

    ControllerContainer* GetControllerContainer() override { return m_container; }
    Zaviz::PNode* FindUserInterfaceNode(const char* name) override
    {
        auto found = nodes.find(name ? name : "");
        // The guide never looks inside a node: its address stands for it.
        return found == nodes.end() ? nullptr : reinterpret_cast<Zaviz::PNode*>(&found->second);
    }
    bool ProjectUserInterfaceNode(Zaviz::PNode* node, float& x, float& y) override
    {
        const auto* at = reinterpret_cast<const std::pair<float, float>*>(node);
        x = at->first;
        y = at->second;
        return true;
    }

    std::map<std::string, std::pair<float, float>> nodes;

private:
    ControllerContainer* m_container = nullptr;
};

// The pools and a recording log for the length of a test.
class GuideTest : public ::testing::Test {
protected:
    GuideTest() { CGuidePools::Create(); }
    ~GuideTest() override { CGuidePools::Destroy(); }

    bool Logged(const std::string& part) const
    {
        for (const std::string& line : log.lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    RecordingLog log;
};

} // namespace guidetest
