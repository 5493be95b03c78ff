// Fuzz target: scripts calling the exploration controllers' natives with
// arguments from the bytes (wrong kinds, calls before Start, angle events
// and colliders past their tables, long and path-like names, odd numbers),
// interleaved with frames of scripted keyboard and mouse input, focus and
// device changes, ends of modes and scene reloads. The pack's triggers stop
// and restart the controllers from inside their own events. Whatever the
// calls, nothing crashes or reads out of bounds, the tables stay within
// their sizes, and after a scene unload no controller runs.
//
// Input: one byte K, then K bytes of per-frame device states (bits 0-3 the
// arrows Left, Right, Up, Down, bit 4 mouse button 0, bits 5-7 the mouse
// place), then operations (a byte each, with operand bytes).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdInputManagerWin32.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/ControllerContainerNatives.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/continuous/CControllerContinuousRotation.h"
#include "game/exploration/controllers/continuous/CControllerContinuousTranslation.h"
#include "game/exploration/controllers/continuous/ControllerContinuousNatives.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

// Swallows the framework's log. Refused starts and full tables each log a warning, and the inputs
// provoke them in numbers.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// The same for the engine's own messages, which go through a separate callback.
class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Ends the process on a broken rule, which a fuzzer records as a crash. Unlike assert, it also
// works in builds with NDEBUG.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A native, its class and its arguments in call order ('f' float, 'i'
// int, 's' text, 'b' bool).
struct Native {
    // The script global that CallNative looks up; the pack gives each global the name of its
    // class.
    const char* global;
    const char* method;
    const char* arguments;
};
// Each row has its method line in kPack. Adding or moving rows changes which native a byte
// selects, so stored inputs then play differently.
const Native kNatives[] = {
    {"ControllerContinuousRotation", "Start", "ssfss"},
    {"ControllerContinuousRotation", "Stop", ""},
    {"ControllerContinuousRotation", "SetPositionInputParameters", "s"},
    {"ControllerContinuousRotation", "SetRotationInputParameters", "f"},
    {"ControllerContinuousRotation", "SetOutputParameters", "ff"},
    {"ControllerContinuousRotation", "AddAngleEvent", "fs"},
    {"ControllerContinuousRotation", "AddAngleEvents", "ffis"},
    {"ControllerContinuousRotation", "SetAngleEventName", "is"},
    {"ControllerContinuousRotation", "GetCurrentAbsoluteAngle", ""},
    {"ControllerContinuousRotation", "IsProcessing", ""},
    {"ControllerContinuousFree", "Start", "fsss"},
    {"ControllerContinuousFree", "Stop", ""},
    {"ControllerContinuousFree", "SetPositionInputParameters", "s"},
    {"ControllerContinuousFree", "SetRotationOutputParameters", "fff"},
    {"ControllerContinuousFree", "SetPositionOutputParameters", "ffffff"},
    {"ControllerContinuousTranslation", "Start", "sssfs"},
    {"ControllerContinuousTranslation", "Stop", ""},
    {"ControllerContinuousTranslation", "SetOutputParameters", "ffff"},
    {"ControllerContinuousTranslation", "AddCollider", "sf"},
    {"ControllerContinuousTranslation", "SetBoundaries", "ffff"},
    {"ControllerContinuousTranslation", "SetAlwaysStable", "b"},
    {"ControllerContinuousTranslation", "SetInputToSceneMatrix", "ffffff"},
};
// 22 rows, so a selecting byte of 23 wraps to row 1, the rotation controller's Stop.
constexpr size_t kNativeCount = sizeof(kNatives) / sizeof(kNatives[0]);

// The first four are the nodes that ContinuousNativesFuzzOne creates, so some starts succeed.
// "XYZ" begins like a valid axis but has to fail the comparison of the whole name, and the format
// specifiers would show up if a name were ever used as a format string.
const char* const kTexts[] = {
    "Dial",
    "Slider",
    "PinA",
    "PinB",
    "Nowhere",
    "X",
    "Y",
    "Z",
    "W",
    "",
    "XYZ",
    "Position",
    "Rotation",
    "Sideways",
    "ContinuousRotationActionControl",
    "ContinuousTranslationSelectionControl",
    "ContinuousTranslationActionControl",
    "ContinuousTranslationSelectorControl",
    "SelectionControl",
    "../Dial",
    "%s%n%d",
    "Notch",
    "A name of far more than thirty-one characters, long enough to be cut by every table it reaches",
};
// Also the source of frame lengths in Run, which picks with four bits, 0 to 15. The order matters
// for that: infinity and NaN, at 16 and 17, reach the natives as arguments but never become a
// frame length.
const float kFloats[] = {0.0f,
                         1.0f,
                         -1.0f,
                         0.5f,
                         45.0f,
                         90.0f,
                         180.0f,
                         360.0f,
                         -720.0f,
                         6.2831855f,
                         1e-6f,
                         1e9f,
                         -1e9f,
                         0.95f,
                         10.0f,
                         2.0f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
// Used as counts and indices: 63, 64 and 65 lie around the collider table's size of 64, and the
// last entries are far out of any range.
const int32_t kInts[] = {0, 1, 4, 63, 64, 65, 70, -1, 1000000000, std::numeric_limits<int32_t>::min()};

template <class T, size_t N> const T& Pick(const T (&table)[N], uint8_t byte)
{
    // The modulo makes any byte a valid index: with the ten ints, byte 13 selects entry 3, which
    // is 63.
    return table[byte % N];
}

// The conditions take their event's parameters and answer true, so the bodies run. Two bodies call
// back into the controllers: eventBody stops the rotation controller from inside its angle event,
// and enterBody restarts the translation controller from inside its enter event, which resets the
// tracker that is raising it. Arguments are pushed last to first, so enterBody calls Start with
// Slider, X, Y, 1 and the control name.
const char* const kPack = R"(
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
machine sceFuzz
  trigger OnRotation @oneFloatCond @oneFloatBody
  trigger OnRotationEvent @eventCond @eventBody
  trigger OnPosition @positionCond @positionBody
  trigger OnControllerContinuousBeginProcess @noneCond @noneBody
  trigger OnControllerContinuousEndProcess @noneCond @noneBody
  trigger OnEnterCollision @textCond @enterBody
  trigger OnExitCollision @textCond @textBody
end
global ControllerContinuousRotation ControllerContinuousRotation autonew
global ControllerContinuousFree ControllerContinuousFree autonew
global ControllerContinuousTranslation ControllerContinuousTranslation autonew
global sceFuzz sceFuzz autonew
code
oneFloatCond:
  open
  local float a
  store a
  bool true
  close
  return
oneFloatBody:
  open
  local float a
  store a
  close
  return
eventCond:
  open
  local float a
  store a
  local int b
  store b
  local string c
  store c
  local int d
  store d
  bool true
  close
  return
eventBody:
  open
  local float a
  store a
  local int b
  store b
  local string c
  store c
  local int d
  store d
  this
  load ControllerContinuousRotation
  call 0 Stop
  close
  return
positionCond:
  open
  local float a
  store a
  local float b
  store b
  local float c
  store c
  bool true
  close
  return
positionBody:
  open
  local float a
  store a
  local float b
  store b
  local float c
  store c
  close
  return
noneCond:
  open
  bool true
  close
  return
noneBody:
  open
  close
  return
textCond:
  open
  local string a
  store a
  bool true
  close
  return
textBody:
  open
  local string a
  store a
  close
  return
enterBody:
  open
  local string a
  store a
  this
  load ControllerContinuousTranslation
  str ContinuousTranslationActionControl
  float 1
  str Y
  str X
  str Slider
  call 5 Start
  close
  return
)";

// The least a scene has to offer the controllers: a database, which it does not own, and two
// switches that Run flips between frames.
class FuzzScene : public IControllerScene {
public:
    Zaviz::PDatabase* GetDatabase() override { return database; }
    const char* GetFolder() override { return ""; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    // The machine reaches the container as an argument of OnSceneLoad instead.
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return focus; }
    bool IsOwnerFinishedWanted() override { return finishing; }

    Zaviz::PDatabase* database = nullptr;
    bool focus = true;
    bool finishing = false;
};

// Reports the device kind that Run switches between mouse and pad, possibly while a control is
// held.
class FuzzCommands : public KdUserCommandManagerQORV {
public:
    int32_t GetDeviceType() override { return deviceType; }
    int32_t deviceType = kDeviceTypeMouse;
};

// At file scope because the duration source is a plain function, called here with a null context.
// Run sets it back to 1/30 so that one input's frame length does not carry over to the next.
double g_frameSeconds = 1.0 / 30.0;
double FrameSeconds(void*)
{
    return g_frameSeconds;
}

// The device script: one state byte per frame, written as the changes from
// the frame before.
std::string InputScript(const uint8_t* states, size_t count)
{
    // In the order of state bits 0 to 3: Left, Right, Up, Down.
    static const int kArrows[4] = {0xCB, 0xCD, 0xC8, 0xD0};
    std::string script;
    // Everything counts as released before the first frame, so a bit set in the first state gives
    // a press.
    uint8_t previous = 0;
    for (size_t frame = 0; frame < count; ++frame) {
        const uint8_t state = states[frame];
        const std::string at = std::to_string(frame);
        for (int bit = 0; bit < 4; ++bit) {
            // The exclusive or leaves just the changed bits: going from state 1 to 3 at frame 5
            // writes "5 key 205 down" and nothing for the key still held.
            if (((state ^ previous) >> bit) & 1)
                script +=
                    at + " key " + std::to_string(kArrows[bit]) + ((state >> bit) & 1 ? " down\n" : " up\n");
        }
        if (((state ^ previous) >> 4) & 1)
            script += at + " mouse button 0" + ((state >> 4) & 1 ? " down\n" : " up\n");
        // Eight places, all inside the 640 by 480 window: place 3 gives x 240 and, as 9 modulo 8
        // is 1, y 60. Multiplying by 3 still visits eight different rows but breaks up the
        // straight diagonal. The move is written each frame, changed or not.
        const int place = state >> 5;
        script += at + " mouse move " + std::to_string(80 * place) + " " +
                  std::to_string(60 * ((place * 3) % 8)) + "\n";
        previous = state;
    }
    return script;
}

// Calls the native as code of sceFuzz does, with arguments from the bytes.
void CallNative(KdLSVirtualMachineQORV& vm, KdLSInstance* caller, const uint8_t* data, size_t size,
                size_t& at)
{
    if (at >= size)
        return;
    const Native& native = kNatives[data[at++] % kNativeCount];
    KdLSInstance* target = nullptr;
    if (KdLSGlobalVar* global = vm.GetVariables().GetGlobals().Find(native.global))
        target = vm.GetInstance(global->GetValue());
    if (!target)
        return;
    KdLSValueStack& stack = vm.GetValueStack();
    // The height to return to after the call, whatever the native leaves behind.
    const int32_t top = stack.GetTop();
    // Nothing has been pushed on the value stack yet, so a refused frame needs no cleanup.
    if (!vm.GetCallStack().Push(caller, "sceFuzz", "Fuzz", 0, top))
        return;
    const std::string types = native.arguments;
    // Pushed from the last argument to the first, as in the pack's own calls, so the first one
    // ends up right below the count.
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
        // Once the bytes run out, arguments read as 0: the declared type with the first table
        // entry, such as "Dial" for a text.
        const uint8_t byte = at < size ? data[at++] : 0;
        // The top bit gives an argument of the wrong type.
        const char type = byte & 0x80 ? "fisb"[byte & 3] : *it;
        // The same low bits choose type and value: 0x81 gives an int, entry 1 of kInts, which is
        // 1. The type drawn may also happen to be the declared one.
        if (type == 'f')
            stack.PushFloat(Pick(kFloats, byte & 0x7F));
        else if (type == 'i')
            stack.PushInt(Pick(kInts, byte & 0x7F));
        else if (type == 'b')
            stack.PushBool(byte & 1);
        else
            stack.PushString(Pick(kTexts, byte & 0x7F));
    }
    stack.PushInt(int32_t(types.size()));
    target->CallMethod(native.method, &vm);
    // Clears leftover arguments and any result, so that thousands of calls cannot fill the stack.
    while (stack.GetTop() > top)
        stack.Pop(true);
    vm.GetCallStack().Pop();
}

void CheckTables(ControllerContainer& container)
{
    auto* rotation = dynamic_cast<CControllerContinuousRotation*>(
        container.GetController(ControllerKindContinuousRotation));
    auto* translation = dynamic_cast<CControllerContinuousTranslation*>(
        container.GetController(ControllerKindContinuousTranslation));
    // The casts give null for a missing controller or one of another class, so both have to be
    // present even while no scene is loaded.
    Check(rotation && translation);
    // The output is there to check just while it is the current one.
    if (CControllerContinuousOutputRotation* output = rotation->GetRotationOutput()) {
        Check(output->GetEventCount() <= CControllerContinuousOutputRotation::kMaxEvents);
        Check(output->GetRangeCount() >= 1 && output->GetRangeCount() <= 3);
    }
    Check(translation->GetTracker().GetColliderCount() <= CControllerContinuousEventManager::kMaxColliders);
}

void Run(const uint8_t* data, size_t size, Zaviz::PDatabase* database)
{
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    Check(assembler.Assemble(kPack, image));
    // The table outlives a run, so it is emptied here and again at the end, and each input starts
    // from the same state.
    ControllerKindTable::Clear();
    ControllerContainerNatives::Install();
    ControllerContinuousNatives::Install();
    KdLSVirtualMachineQORV vm(64, 256, false);
    Check(vm.LoadFromMemory(image.data(), image.size()));
    // The script object that CallNative names as the caller; its machine holds the triggers for
    // the controllers' events.
    KdLSGlobalVar* global = vm.GetVariables().GetGlobals().Find("sceFuzz");
    KdLSInstance* caller = global ? vm.GetInstance(global->GetValue()) : nullptr;
    Check(caller != nullptr);
    caller->SetActive(true, &vm);

    // Limited to the bytes present: a first byte of 200 in an input of 50 bytes gives 49 states
    // and leaves no operations.
    const size_t stateCount = size > 0 ? std::min<size_t>(data[0], size - 1) : 0;
    InputScriptedSource source;
    std::string error;
    // An empty input has no bytes, and may come as no pointer at all.
    Check(source.LoadText(InputScript(size > 0 ? data + 1 : data, stateCount), error));
    PlatformWindowHeadless window;
    PlatformWindowCreateInfo info;
    info.width = 640;
    info.height = 480;
    window.Create(info);
    FWInputDevice::SetSource(&source);
    FWInputDevice::ResetRegistry(&window);
    FWInputManagerHost host;
    KdInputManager::SetHost(&host);
    KdInputManagerWin32* input = new KdInputManagerWin32();
    input->Init();
    FuzzCommands commands;
    KdAnimatedObject::SetFrameDurationSource(&FrameSeconds, nullptr);
    g_frameSeconds = 1.0 / 30.0;

    FuzzScene scene;
    scene.database = database;
    {
        // The inner block ends the container's life before the teardown below, while the machine,
        // the input manager and the scene still exist.
        ControllerContainer container(4, 1, 1);
        container.OnSceneLoad(&scene, &vm);
        container.BindScriptGlobals(vm);
        bool loaded = true;
        // The first operation byte follows the states. For an empty input this is 1, past the end,
        // and the loop does not run.
        size_t at = 1 + stateCount;
        // Bounds the running time: an input may hold up to 16384 bytes, and an operation can take
        // as little as one.
        for (int steps = 0; at < size && steps < 4096; ++steps) {
            const uint8_t op = data[at++];
            // The low three bits select the operation and the upper five are its parameters.
            // Native calls have three of the eight values.
            switch (op % 8) {
            case 0:
            case 1:
            case 2:
                CallNative(vm, caller, data, size, at);
                break;
            case 3: // frames
                // One to four frames: byte 27 selects this case, and 27 >> 3 is 3, which gives
                // four. Devices are polled before the input manager and the container, so the
                // controllers see the input of the same frame.
                for (int frame = 0; frame <= (op >> 3) % 4; ++frame) {
                    FWInputDevice::PollAll();
                    input->Update();
                    container.Update();
                    container.Render();
                }
                break;
            case 4:
                scene.focus = !scene.focus;
                commands.deviceType = (op >> 3) & 1 ? KdUserCommandManagerQORV::kDeviceTypePad
                                                    : KdUserCommandManagerQORV::kDeviceTypeMouse;
                // The upper four bits select the length, so byte 0x84 gives entry 8, a frame of
                // -720 seconds: zero, negative and huge lengths are all tried.
                g_frameSeconds = Pick(kFloats, uint8_t(op >> 4));
                break;
            case 5:
                scene.finishing = (op >> 3) & 1;
                // Independent of the finishing flag, so a mode can be switched on again while its
                // owner still asks to finish.
                container.SetModeActive((op >> 4) & 1);
                (void)container.IsIdle();
                break;
            case 6: // the scene goes, and comes back
                // Natives can still be called between the unload and the next load, so starts
                // without a loaded scene are tried as well.
                if (loaded) {
                    container.OnSceneUnload();
                    // Covers each controller kind in the container, not just the continuous ones.
                    for (int kind = 0; kind < ControllerKindCount; ++kind)
                        Check(!container.GetController(kind)->IsStarted());
                    loaded = false;
                } else {
                    // The same scene and database come back, so nodes keep the places and turns
                    // that earlier operations gave them.
                    container.OnSceneLoad(&scene, &vm);
                    container.BindScriptGlobals(vm);
                    loaded = true;
                }
                break;
            default:
                container.Suspend((op >> 3) & 1);
                container.SetForeground((op >> 4) & 1);
                break;
            }
            // After each operation, so a broken table is caught next to the call that broke it.
            CheckTables(container);
        }
        // Skipped when the last operation of this kind was an unload, so no scene is unloaded
        // twice.
        if (loaded)
            container.OnSceneUnload();
    }
    KdAnimatedObject::SetFrameDurationSource(nullptr, nullptr);
    // Users go before what they use: the input manager before its host, and the devices before
    // their source, which is a local of this function.
    delete input;
    KdInputManager::SetHost(nullptr);
    FWInputDevice::DeleteAll();
    FWInputDevice::SetSource(nullptr);
    vm.Unload();
    ControllerKindTable::Clear();
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
}

} // namespace

// The entry, also called by the tests over their seeds.
int ContinuousNativesFuzzOne(const uint8_t* data, size_t size);

// Runs one input in a world of its own: a new database with four named nodes, taken down again at
// the end, so the result does not depend on the inputs before it.
int ContinuousNativesFuzzOne(const uint8_t* data, size_t size)
{
    // 16384 bytes still run; anything longer is skipped without a result.
    if (size > 1 << 14)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    // The engine is set up once per process and stays up for later inputs.
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedControllers", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result == 0 && database) {
        database->setLoaded();
        Zaviz::PNode* root = createAndAddObject<Zaviz::PRootNode>(database, "root");
        // Slider stands 0.5 from PinA and about 1.41 from PinB. As a collider is reached within
        // twice its radius, radius 0.5 puts PinA within reach of Slider from the start but not
        // PinB, while radius 1 reaches both and lets the table order decide.
        const float places[4][3] = {{0, 0, 0}, {2, 0, 0}, {2.5f, 0, 0}, {3, 1, 0}};
        const char* const names[4] = {"Dial", "Slider", "PinA", "PinB"};
        for (int i = 0; root && i < 4; ++i) {
            Zaviz::PNode* node = createChild<Zaviz::PNode>(root, names[i]);
            if (!node)
                continue;
            // The controllers look nodes up by their COLLADA name, so it is set besides the object
            // name.
            SetColladaNodeName(node, names[i]);
            SetNodeWorldPosition(node, Vector3::constructXYZ(places[i][0], places[i][1], places[i][2]));
        }
        Run(data, size, database);
        // Lets go of this function's hold on the database before destroying it.
        database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(id);
    }
    Zaviz::PDatabase::releaseAllApplicationHolds();
    // Repeats until nothing is left to destroy, so no database carries over to the next input.
    while (Zaviz::PDatabase::destroyOneUnreferenced()) {
    }
    // The callback and the log are locals of this function, so both have to be withdrawn before it
    // returns.
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// The entry point that libFuzzer calls. A build with QORV_FUZZ_REPLAY leaves it out and calls
// ContinuousNativesFuzzOne directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ContinuousNativesFuzzOne(data, size);
}
#endif
