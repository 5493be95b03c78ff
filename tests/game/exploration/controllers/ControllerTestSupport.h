// The controller tests' rig: a scene of named nodes that a controller works
// on, with the owning context's answers settable, and the game machine with
// a listener whose triggers print every controller event with its
// parameters, so that a test reads back "OnRotationEnd(Dial)" lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/controllers/ControllerContainerNatives.h"
#include "game/common/controllers/IControllerScene.h"
#include "tests/support/game/FrameStep.h"
#include "tests/support/game/RecordingGameMachine.h"
#include "tests/support/game/TemplateScene.h"

namespace qorvtest {

class ControllerScene : public IControllerScene {
public:
    explicit ControllerScene(const char* folder = "MiniGame/MG_Test") : m_folder(folder) {}

    // A node below the root with that COLLADA name.
    Zaviz::PNode* AddNode(const char* name)
    {
        Zaviz::PNode* node = m_scene.AddNode(name);
        EXPECT_TRUE(node && SetColladaNodeName(node, name)) << name;
        return node;
    }

    Zaviz::PDatabase* GetDatabase() override { return m_scene.GetDatabase(); }
    const char* GetFolder() override { return m_folder.c_str(); }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return m_canInteract; }
    bool IsOwnerFinishedWanted() override { return m_finishWanted; }

    TemplateScene m_scene{"ControllerScene"};
    std::string m_folder;
    bool m_canInteract = true;
    bool m_finishWanted = false;
};

// The kinds' natives bound by every game machine made while it lives (make
// it before the machine): the container's registrar, which runs the kinds'.
class KindNatives {
public:
    explicit KindNatives(std::vector<void (*)()> installs)
    {
        ControllerKindTable::Clear();
        for (auto install : installs)
            install();
        ControllerContainerNatives::Install();
    }
    ~KindNatives()
    {
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
        ControllerKindTable::Clear();
    }
    KindNatives(const KindNatives&) = delete;
    KindNatives& operator=(const KindNatives&) = delete;
};

// An event heard by the listener and how many text parameters it brings.
struct HeardEvent {
    const char* name;
    int parameters;
};

// The controller events with their parameters.
inline std::vector<HeardEvent> ControllerEvents()
{
    return {{"OnRotationBegin", 1},  {"OnRotationEnd", 1},   {"OnTranslationBegin", 2},
            {"OnTranslationEnd", 2}, {"OnInputMatched", 3},  {"OnInputBegin", 3},
            {"OnInputEnd", 3},       {"OnTimerFinished", 1}, {"OnUpdate", 0}};
}

// Code run by the listener after printing an event's parameters.
struct EventBody {
    std::string event;
    std::string code;
};

// A pack with the "sceListen" machine hearing the events (each printing its
// parameters, then running its extra body), after the extra declarations.
inline std::string ListenerPack(const std::string& declarations = "",
                                const std::vector<EventBody>& bodies = {})
{
    std::string source = "extern class DebugConsole\n  method Print\nend\n" + declarations;
    source += "machine sceListen\n";
    for (const HeardEvent& event : ControllerEvents())
        source +=
            std::string("  trigger ") + event.name + " @take" + event.name + " @heard" + event.name + "\n";
    source += "end\nglobal DebugConsole console autonew\nglobal sceListen sceListen autonew\ncode\n";
    for (const HeardEvent& event : ControllerEvents()) {
        std::string locals;
        for (int p = 0; p < event.parameters; ++p)
            locals += "  local string p" + std::to_string(p) + "\n  store p" + std::to_string(p) + "\n";
        source +=
            std::string("take") + event.name + ":\n  open\n" + locals + "  bool true\n  close\n  return\n";
        source += std::string("heard") + event.name + ":\n  open\n" + locals;
        for (int p = 0; p < event.parameters; ++p)
            source += "  this\n  load console\n  this\n  load p" + std::to_string(p) + "\n  call 1 Print\n";
        for (const EventBody& body : bodies)
            if (body.event == event.name)
                source += body.code;
        source += "  close\n  return\n";
    }
    return source;
}

// The game machine with the listener loaded and active.
class ListeningMachine : public RecordingGameMachine {
public:
    explicit ListeningMachine(const std::string& declarations = "", const std::vector<EventBody>& bodies = {})
    {
        std::string error;
        EXPECT_TRUE(LoadSource(ListenerPack(declarations, bodies), error)) << error;
        ResetAllMachines(false);
        SetGlobalActive("sceListen", true);
    }

    // The events heard since the last call, as "Name(p0,p1)", in order.
    std::vector<std::string> TakeHeard()
    {
        std::vector<std::string> heard;
        int printed = 0;
        const std::string prefix = "trigger sceListen::";
        for (const std::string& line : GetRecord()) {
            if (line.rfind(prefix, 0) == 0) {
                heard.push_back(line.substr(prefix.size()) + "()");
                printed = 0;
            } else if (line.rfind("print ", 0) == 0 && !heard.empty()) {
                std::string& last = heard.back();
                last.insert(last.size() - 1, (printed++ == 0 ? "" : ",") + line.substr(6));
            }
        }
        ClearRecord();
        return heard;
    }
};

} // namespace qorvtest
