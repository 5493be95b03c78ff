// What the screens' tests share: a data root with the media engine running
// (UI scenes saved by the engine's writer, the UI manager on a recording
// device), the context manager with a test game context pushed on it, and a
// game machine whose "aeaDebug" object hears every event and prints
// "<event> <first parameter>".
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/script/KdLSMachineHost.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/UIScene.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace screentest {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// Both of the application's machines are the test's.
class TestHost : public KdLSMachineHost {
public:
    KdLSVirtualMachineQORV* GetApplicationMachine() override { return machine; }
    KdLSVirtualMachineQORV* GetGameMachine() override { return machine; }
    bool IsOnContextStack(KdLSEventContextKind) override { return false; }
    void StartScenario(const KdLSTriggerParamGroup&) override {}

    KdLSVirtualMachineQORV* machine = nullptr;
};

// A plain context standing for the game area.
class TestGame : public CContext {
public:
    TestGame() { SetName("AreaGame"); }
    CContextRole GetContextRole() const override { return CContextRole_AreaGame; }
};

// A plain context that covers the others (a pop-up).
class TestCover : public CContext {
public:
    TestCover() { SetName("Cover"); }
};

// The events the "aeaDebug" object hears, each with one text parameter or,
// for a name ending in "/2", two: each prints "<event> <first parameter>".
inline std::string EventPack(const std::vector<std::string>& events, const std::string& more = "")
{
    std::string source = "extern class DebugConsole\n  method Print\nend\nmachine aeaDebug\n";
    std::string code;
    for (const std::string& entry : events) {
        const bool two = entry.size() > 2 && entry.compare(entry.size() - 2, 2, "/2") == 0;
        const std::string event = two ? entry.substr(0, entry.size() - 2) : entry;
        const std::string locals = two ? "  local string a\n  store a\n  local string b\n  store b\n"
                                       : "  local string a\n  store a\n";
        source += "  trigger " + event + " @" + event + "Take @" + event + "Body\n";
        code += event + "Take:\n  open\n" + locals + "  bool true\n  close\n  return\n";
        code += event + "Body:\n  open\n" + locals;
        code += "  this\n  load console\n  str " + event + "\n  call 1 Print\n";
        code += "  this\n  load console\n  this\n  load a\n  call 1 Print\n  close\n  return\n";
    }
    source +=
        "end\n" + more + "global DebugConsole console autonew\nglobal aeaDebug aeaDebug autonew\ncode\n";
    return source + code;
}

class ScreenFixture : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        m_previousLog = KdLog::GetCurrent();
        KdLog::SetCurrent(&m_log);
        KdAnimatedObjectPool::Create();
        Zaviz::setAnimationClock(10.0f);
        m_root.Write("Common/Dictionary/UI/Menu.txt", "Key\tText\r\nNONE\t-\r\n" + menuTexts);
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n64\t256\t32\r\n");
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
        host.machine = &machine;
        KdLSVirtualMachineQORV::SetHost(&host);
        CreateContextCommandPool();
        CreateContextManager();
        manager = CQORVContextManager::GetInstance();
        game = new TestGame();
        manager->PushTop(game->GetChildIndex(), true);
    }
    void TearDown() override
    {
        delete game;
        DestroyContextManager();
        DestroyContextCommandPool();
        KdLSVirtualMachineQORV::SetHost(nullptr);
        m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        m_ui->Shutdown();
        KdDestroySingleton<KdUIManager>();
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        KdLog::SetCurrent(m_previousLog);
        MediaDataRoot::TearDown();
    }

    void LoadPack(const std::vector<std::string>& events, const std::string& more = "")
    {
        std::string error;
        ASSERT_TRUE(machine.LoadSource(EventPack(events, more), error)) << error;
        machine.SetGlobalActive("aeaDebug", true);
    }
    // The printed texts, pairs of event and parameter joined by a space.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> prints;
        for (const std::string& entry : machine.GetRecord()) {
            if (entry.rfind("print ", 0) == 0)
                prints.push_back(entry.substr(6));
        }
        machine.ClearRecord();
        std::vector<std::string> events;
        for (size_t i = 0; i + 1 < prints.size(); i += 2)
            events.push_back(prints[i] + " " + prints[i + 1]);
        return events;
    }
    // One frame: the queued commands, then the tree; the animation clock a
    // tenth of a second on.
    void Frame()
    {
        m_clock += 0.1f;
        Zaviz::setAnimationClock(m_clock);
        manager->ProcessCommands();
        manager->Update();
    }
    // A UI scene "UI/<folder>/<file>.ZAVZ" with a one-second intro and extro
    // on Root, and a node of that name at the virtual point (x, z).
    void SaveBox(const std::string& folder, const std::string& file, const char* nodeName, float x, float z)
    {
        Save("UI/" + folder, (file + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
            qorvtest::UISceneOptions options;
            options.wait = false;
            qorvtest::UIScene scene = qorvtest::MakeUIScene(database, options);
            auto* node = animtest::make<Zaviz::PNode>(database, (std::string(nodeName) + "Node").c_str());
            animtest::setColladaName(database, node, nodeName);
            Matrix4 local = Matrix4::constructIdentity();
            local.col[3].x = x;
            local.col[3].z = z;
            node->setLocalTransform(local);
            scene.sceneRoot->addChild(node);
        });
    }

    // More rows of the "Menu" table, set before SetUp.
    std::string menuTexts;
    Zaviz::PRecordingRenderInterface m_device{128, 128};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    QuietLog m_log;
    KdLog* m_previousLog = nullptr;
    float m_clock = 10.0f;
    qorvtest::RecordingGameMachine machine;
    TestHost host;
    CQORVContextManager* manager = nullptr;
    TestGame* game = nullptr;
};

} // namespace screentest
