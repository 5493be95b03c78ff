// The continuous controllers as a scene interaction runs them: the kind table
// filled by the exploration library, a controller container loaded with a
// written scene, the game machine with a pack whose machine "sceDial" calls
// the controllers' natives and records every trigger they reach it with,
// scripted input through the application's devices, and a set frame time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "engine/core/scene/PNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdInputManagerWin32.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/ControllerContainerNatives.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/continuous/CControllerContinuousRotation.h"
#include "game/exploration/controllers/continuous/CControllerContinuousTranslation.h"
#include "game/exploration/controllers/continuous/ControllerContinuousNatives.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/game/RecordingGameMachine.h"
#include "tests/support/game/TemplateScene.h"

namespace continuoustest {

// A trigger condition and body taking the parameters declared.
inline std::string TriggerCode(const std::string& label, const std::vector<std::string>& types)
{
    // Each parameter becomes a local named by its position, a, b, c and so on, stored in the order
    // declared. The condition and the body both get this text, since each takes the parameters for
    // itself.
    std::string locals;
    for (size_t i = 0; i < types.size(); ++i) {
        const std::string name(1, char('a' + i));
        locals += "  local " + types[i] + " " + name + "\n  store " + name + "\n";
    }
    // The condition answers true whatever the parameters are, so it turns no trigger away.
    return label + "Cond:\n  open\n" + locals + "  bool true\n  close\n  return\n" + label +
           "Body:\n  open\n" + locals + "  close\n  return\n";
}

inline std::string PackSource()
{
    // Triggers with the same parameter list share one handler pair, so five TriggerCode calls
    // serve seven triggers. The labels after @ must match what TriggerCode builds: "oneFloat"
    // gives oneFloatCond and oneFloatBody.
    return R"(
extern class ControllerContinuousRotation
  method Start
  method Stop
  method SetPositionInputParameters
  method SetRotationInputParameters
  method SetOutputParameters
  method AddAngleEvent
  method AddAngleEvents
  method SetAngleEventName
  method GetCurrentAbsoluteAngle
  method IsProcessing
end
extern class ControllerContinuousFree
  method Start
  method Stop
  method SetPositionInputParameters
  method SetRotationOutputParameters
  method SetPositionOutputParameters
end
extern class ControllerContinuousTranslation
  method Start
  method Stop
  method SetOutputParameters
  method AddCollider
  method SetBoundaries
  method SetAlwaysStable
  method SetInputToSceneMatrix
end
machine sceDial
  trigger OnRotation @oneFloatCond @oneFloatBody
  trigger OnRotationEvent @rotationEventCond @rotationEventBody
  trigger OnPosition @positionCond @positionBody
  trigger OnControllerContinuousBeginProcess @noneCond @noneBody
  trigger OnControllerContinuousEndProcess @noneCond @noneBody
  trigger OnEnterCollision @oneTextCond @oneTextBody
  trigger OnExitCollision @oneTextCond @oneTextBody
end
global ControllerContinuousRotation ControllerContinuousRotation autonew
global ControllerContinuousFree ControllerContinuousFree autonew
global ControllerContinuousTranslation ControllerContinuousTranslation autonew
global sceDial sceDial autonew
code
)" + TriggerCode("oneFloat", {"float"}) +
           TriggerCode("rotationEvent", {"float", "int", "string", "int"}) +
           TriggerCode("position", {"float", "float", "float"}) + TriggerCode("none", {}) +
           TriggerCode("oneText", {"string"});
}

// The game machine recording each trigger it runs with its parameters
// ("OnRotationEvent 45.00 1 Notch1 1").
class EventMachine : public qorvtest::RecordingGameMachine {
public:
    void ContinueTrigger(bool runNow) override
    {
        // Without a pending trigger nothing is recorded, and the call still goes on to the base
        // class.
        if (const KdLSTriggerDef* trigger = GetPendingTrigger()) {
            std::string line = trigger->GetName();
            for (int32_t i = 0; i < GetTriggerParamCount(); ++i) {
                const KdLSTriggerParam* param = GetTriggerParam(i);
                const std::string type = param->m_typeName.GetText();
                // snprintf cuts a longer text to 63 characters, the leading space included, so an
                // expected line with a very long name has to be cut too.
                char text[64];
                if (type == "float") {
                    float value;
                    // m_value carries the float's bits in an integer; copying the bytes gives the
                    // number back, where a cast would convert the bit pattern as if it were a
                    // count.
                    std::memcpy(&value, &param->m_value, sizeof(value));
                    std::snprintf(text, sizeof(text), " %.2f", double(value));
                } else if (type == "string") {
                    std::snprintf(text, sizeof(text), " %s", param->m_text.GetText());
                } else {
                    std::snprintf(text, sizeof(text), " %d", param->m_value);
                }
                line += text;
            }
            events.push_back(line);
        }
        // Forwarded last, so that the trigger and its parameters are read before the base class
        // acts on them. The line is recorded whatever runNow is.
        qorvtest::RecordingGameMachine::ContinueTrigger(runNow);
    }
    // The recorded triggers of that event name.
    std::vector<std::string> Of(const std::string& name) const
    {
        std::vector<std::string> found;
        // The space after the name keeps "OnRotation" from also matching "OnRotationEvent 45.00 1
        // Notch1 1"; the comparison with the whole line finds triggers that have no parameters.
        for (const std::string& line : events)
            if (line.compare(0, name.size() + 1, name + " ") == 0 || line == name)
                found.push_back(line);
        return found;
    }
    std::vector<std::string> events;
};

// Gives the container the written scene's database and null for the root node, animated object and
// script machine. A test changes focus and finishing between frames to play the loss of focus or
// the end of the interaction.
class Scene : public IControllerScene {
public:
    explicit Scene(qorvtest::TemplateScene& written) : m_written(written) {}
    Zaviz::PDatabase* GetDatabase() override { return m_written.GetDatabase(); }
    const char* GetFolder() override { return ""; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return focus; }
    bool IsOwnerFinishedWanted() override { return finishing; }

    bool focus = true;
    bool finishing = false;

private:
    qorvtest::TemplateScene& m_written;
};

class Commands : public KdUserCommandManagerQORV {
public:
    int32_t GetDeviceType() override { return deviceType; }
    int32_t deviceType = kDeviceTypeMouse;
};

// An argument of a native call.
struct Arg {
    char type; // 'f', 'i', 's', 'b'
    // Call reads just the field that type names; a bool travels in integer as 1 or 0.
    float number = 0.0f;
    int32_t integer = 0;
    std::string text;
};
inline Arg F(float value)
{
    return {'f', value, 0, {}};
}
inline Arg I(int32_t value)
{
    return {'i', 0.0f, value, {}};
}
inline Arg S(const std::string& value)
{
    return {'s', 0.0f, 0, value};
}
inline Arg B(bool value)
{
    return {'b', 0.0f, value ? 1 : 0, {}};
}

// Being inline, this is one variable for all test files that include the header, which is why the
// fixture's constructor resets it.
inline double g_frameSeconds = 1.0 / 30.0;
inline double FrameSeconds(void*)
{
    // Read anew at each call, so a test changes the frame time by assignment, without registering
    // the source again.
    return g_frameSeconds;
}

class ContinuousTest : public ::testing::Test {
protected:
    ContinuousTest()
    {
        std::string error;
        EXPECT_TRUE(m_vm.LoadSource(PackSource(), error)) << error;
        m_dial = m_vm.Global("sceDial");
        EXPECT_NE(m_dial, nullptr);
        // EXPECT_NE records a failure but lets the constructor go on, hence the test before the
        // use.
        if (m_dial)
            m_dial->SetActive(true, &m_vm);
        m_container.OnSceneLoad(&m_scene, &m_vm);
        // The globals to bind exist only once LoadSource has made the pack's objects, so this
        // stays after it.
        m_container.BindScriptGlobals(m_vm);
        KdAnimatedObject::SetFrameDurationSource(&FrameSeconds, nullptr);
        g_frameSeconds = 1.0 / 30.0;
        // Node finds nodes by their Collada name, so each one is given it here. Tests use names
        // outside this list, such as "Gone", for the missing node case.
        for (const char* name : {"Dial", "Slider", "PinA", "PinB"})
            SetColladaNodeName(m_written.AddNode(name), name);
    }
    ~ContinuousTest() override
    {
        // Done in the destructor's body, while the scene, the machine and the written nodes are
        // still alive; members are destroyed after it.
        m_container.OnSceneUnload();
        KdAnimatedObject::SetFrameDurationSource(nullptr, nullptr);
        DeleteInput();
        // The registrar and the kind table are global and outlive the fixture, so they are emptied
        // here; Installed fills them again for the next test.
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
        ControllerKindTable::Clear();
    }

    CControllerContinuousRotation* Rotation()
    {
        // The result is null when the container has no controller of this kind or one of another
        // class. Free and Translation work the same way.
        return dynamic_cast<CControllerContinuousRotation*>(
            m_container.GetController(ControllerKindContinuousRotation));
    }
    CControllerContinuousFree* Free()
    {
        return dynamic_cast<CControllerContinuousFree*>(
            m_container.GetController(ControllerKindContinuousFree));
    }
    CControllerContinuousTranslation* Translation()
    {
        return dynamic_cast<CControllerContinuousTranslation*>(
            m_container.GetController(ControllerKindContinuousTranslation));
    }
    Zaviz::PNode* Node(const char* name) { return FindNodeByColladaName(m_written.GetDatabase(), name); }
    void Place(const char* name, float x, float y, float z)
    {
        Zaviz::PNode* node = Node(name);
        // Starting from the current matrix keeps the node's rotation and scale; just the
        // translation is replaced.
        Matrix4 local = node->getLocalTransform();
        local.setTranslation(Vector3::constructXYZ(x, y, z));
        node->setLocalTransform(local);
        // Brings the world matrix in line with the new local one at once, without waiting for a
        // frame.
        node->updateWorldMatrix();
    }
    Vector3 Position(const char* name) { return Node(name)->getLocalTransform().getTranslation(); }

    // Calls a native on the global's object as code of sceDial does; the
    // float or bool it answers (0 when none).
    float Call(const char* global, const char* method, const std::vector<Arg>& args = {})
    {
        KdLSInstance* target = m_vm.Global(global);
        EXPECT_NE(target, nullptr) << global;
        KdLSValueStack& stack = m_vm.GetValueStack();
        // The height before the arguments serves twice: to tell whether the native left an answer,
        // and to check that the stack is balanced afterwards.
        const int32_t top = stack.GetTop();
        // The code of sceDial runs: the natives see it as their caller.
        EXPECT_TRUE(m_vm.GetCallStack().Push(m_dial, "sceDial", "Test", 0, top));
        // Pushed last to first, so the first argument ends up nearest the top, under the count.
        // SetBoundaries with (0, 2, 10, 12) pushes 12, 10, 2, 0 and then 4.
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            if (it->type == 'f')
                stack.PushFloat(it->number);
            else if (it->type == 'i')
                stack.PushInt(it->integer);
            else if (it->type == 'b')
                stack.PushBool(it->integer != 0);
            else
                stack.PushString(it->text.c_str());
        }
        stack.PushInt(int32_t(args.size()));
        EXPECT_TRUE(target->CallMethod(method, &m_vm)) << method;
        float result = 0.0f;
        // The native takes its arguments and their count off the stack, so whatever is still above
        // the old height is its answer.
        if (stack.GetTop() > top) {
            const KdLSCell cell = stack.PeekCell(-1);
            if (cell.m_type == KdLSValueType_Bool)
                result = stack.PeekBool(-1) ? 1.0f : 0.0f;
            else
                result = stack.PeekFloat(-1);
            stack.Pop(true);
        }
        // Fails when a native takes too few or too many values, which would otherwise upset later
        // calls.
        EXPECT_EQ(stack.GetTop(), top) << method;
        m_vm.GetCallStack().Pop();
        return result;
    }

    // The application's devices played from the script, the input manager over them.
    void Input(const std::string& script)
    {
        // Removes the devices and manager of an earlier call, so a test may load a second script.
        DeleteInput();
        std::string error;
        EXPECT_TRUE(m_source.LoadText(script, error)) << error;
        PlatformWindowCreateInfo info;
        info.width = 640;
        info.height = 480;
        m_window.Create(info);
        // The source, the registry and the host are in place before the manager is made and
        // initialised over them.
        FWInputDevice::SetSource(&m_source);
        FWInputDevice::ResetRegistry(&m_window);
        KdInputManager::SetHost(&m_host);
        m_input = new KdInputManagerWin32();
        m_input->Init();
    }
    // One frame: the devices polled, then the container's update.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // A test that never called Input still gets its container updates, without devices.
            if (m_input) {
                // The order matters: the poll reads the script, the manager takes up the device
                // states, and the container then sees the input of this same frame.
                FWInputDevice::PollAll();
                m_input->Update();
            }
            m_container.Update();
        }
    }
    bool Logged(const std::string& text) const
    {
        // Searches all lines logged since the fixture was made, so a match does not tell which
        // call wrote it.
        for (const std::string& line : m_log.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The kind table and the registrars are filled before the container is made.
    struct Installed {
        Installed()
        {
            // Drops kinds that other tests in the same program may have left before filling the
            // table.
            ControllerKindTable::Clear();
            ControllerContainerNatives::Install();
            ControllerContinuousNatives::Install();
        }
    } m_installed;
    // Declared before m_scene, which keeps a reference to it, so it is made earlier and destroyed
    // later.
    qorvtest::TemplateScene m_written{"ContinuousScene"};
    Scene m_scene{m_written};
    RecordingLog m_log;
    Commands m_commands;
    EventMachine m_vm;
    KdLSInstance* m_dial = nullptr;
    // Declared last of the protected members, so it is made after the kind table, the scene and
    // the machine, and destroyed before them.
    ControllerContainer m_container{1, 1, 1};

private:
    void DeleteInput()
    {
        // A null m_input means that nothing is installed, which makes the call from the destructor
        // harmless in tests without input.
        if (!m_input)
            return;
        // The manager goes first, then the host, the devices and the source they read from, so
        // nothing is taken away while its user remains.
        delete m_input;
        m_input = nullptr;
        KdInputManager::SetHost(nullptr);
        FWInputDevice::DeleteAll();
        FWInputDevice::SetSource(nullptr);
    }

    // The source, the window and the host are handed out by address, so they must live until
    // DeleteInput has run; the destructor's body sees to that.
    InputScriptedSource m_source;
    PlatformWindowHeadless m_window;
    FWInputManagerHost m_host;
    KdInputManagerWin32* m_input = nullptr;
};

} // namespace continuoustest
