// Fuzz target: what the scripts of a scene can ask of the controllers built
// here, in any order and with any names. The input is read as steps, each a
// byte choosing the operation (a controller's native, or the container's
// scene load and unload, updates, modes, suspension and focus) followed by
// its operand bytes; names come from a list of the scene's names, path-like
// names and long names, or straight from the bytes. The focus controller
// works on the scene's grid "Menu" (its size, cell kinds and activity from
// the bytes of the first focus step): its natives are called with arguments from the bytes
// (texts reach them as objects that hold none, as there is no pack), between
// prepares, starts, frames of commands read from the bytes and closing
// screens. The "WorldInteraction" natives act on a world without a scene,
// with their arguments, none, or one too many, and texts of any length; so
// do the "MiniGameInteraction" natives on a mini-game without a scene
// (unknown modes and player modes, short and long names), each followed by
// calls of its mode machines, guide building and questions in whatever state
// the calls before left.
// Whatever the order, no table grows past its size, the value stack
// stays balanced, nothing touches the scene after its unload (no controller
// started, no texture target left, no scroll record lent) and the run ends
// without a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/exploration/controllers/CControllerDiscreteRotation.h"
#include "game/exploration/controllers/CControllerDiscreteTranslation.h"
#include "game/exploration/controllers/CControllerFocus.h"
#include "game/exploration/controllers/CControllerInput.h"
#include "game/exploration/controllers/CControllerRumble.h"
#include "game/exploration/controllers/CControllerTexture.h"
#include "game/exploration/controllers/CControllerTimer.h"
#include "game/exploration/controllers/CControllerUpdate.h"
#include "game/exploration/controllers/ControllerFocusNatives.h"
#include "game/exploration/minigame/CMiniGameInteraction.h"
#include "game/exploration/minigame/CMiniGameInteractionNatives.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/exploration/world/CWorldInteractionNatives.h"
#include "game/menus/focus/CGridFocusElement.h"

namespace {

using namespace Zaviz;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

class QuietEngine : public PPrintfCallback {
public:
    void print(const char*) override {}
};

// 30 frames a second, whatever the machine.
class FuzzClock : public KdClock {
public:
    FuzzClock() { SetFixedStep(true, 30.0f); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool Bool() { return Byte() & 1; }
    // Small values most of the time (-2..9), any 32-bit value after 0xF0.
    int32_t Int()
    {
        const uint8_t kind = Byte();
        if (kind < 0xF0)
            return int32_t(kind % 12) - 2;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return int32_t(value);
    }
    // -128..127 scaled: angles, speeds, seconds, velocities.
    float Float(float scale) { return float(int8_t(Byte())) * scale; }
    // A name from the list, or up to 255 bytes of the input.
    std::string Name()
    {
        static const char* const kNames[] = {
            "Dial",       "Drawer", "Open",       "Screen",    "Bare",      "",
            "../x",       "a/b",    "..",         "Glow",      "X",         "Y",
            "Z",          "W",      "diffuseMap", "Button",    "Rotation",  "Translation",
            "Validation", "Left",   "Right",      "Clockwise", "Selection", "QteTranslation",
        };
        constexpr uint8_t kCount = sizeof(kNames) / sizeof(kNames[0]);
        const uint8_t choice = Byte();
        if (choice < kCount)
            return kNames[choice];
        if (choice == 0xFE)
            return std::string(200, 'L');
        if (choice != 0xFF)
            return kNames[choice % kCount];
        const size_t length = Byte();
        std::string name;
        for (size_t i = 0; i < length && !AtEnd(); ++i)
            name.push_back(char(Byte()));
        return name;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class FuzzScene : public IControllerScene {
public:
    PDatabase* GetDatabase() override { return m_database; }
    const char* GetFolder() override { return "MiniGame/MG_Fuzz"; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return m_canInteract; }
    bool IsOwnerFinishedWanted() override { return m_finishWanted; }
    CGridContainer* GetGridContainer() override { return &m_grids; }
    bool IsMenuScene() override { return m_menu; }
    const char* GetOwnerName() override { return "IFuzz"; }

    PDatabase* m_database = nullptr;
    CGridContainer m_grids;
    bool m_canInteract = true;
    bool m_finishWanted = false;
    bool m_menu = false;
};

// A frame's user commands from one byte (bits 0-1 the direction, 2 pressed,
// 3 held, 4 validation, 5 cancel).
class ByteCommands : public KdUserCommandManagerQORV {
public:
    bool IsControlDirectionPressed(int32_t direction, bool) override
    {
        return (byte & 4) && (byte & 3) == direction;
    }
    bool IsControlDirectionDown(int32_t direction, bool) override
    {
        return (byte & 8) && (byte & 3) == direction;
    }
    bool IsValidationPressed() override { return (byte & 16) != 0; }
    bool IsCancelPressed() override { return (byte & 32) != 0; }
    uint8_t byte = 0;
};

// What the focus controller's steps need besides the container.
struct FocusRig {
    KdLSVirtualMachineQORV* machine = nullptr;
    ByteCommands* commands = nullptr;
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The scene: nodes to turn and slide, a render node whose shader has a
// texture parameter, and one that draws with no shader.
void BuildScene(PDatabase* database)
{
    PRootNode* root = createAndAddObject<PRootNode>(database, "root");
    if (!root)
        return;
    for (const char* name : {"Dial", "Drawer", "Open"}) {
        if (PNode* node = createChild<PNode>(root, name))
            SetColladaNodeName(node, name);
    }
    if (PRenderNode* bare = createChild<PRenderNode>(root, "bare"))
        SetColladaNodeName(bare, "Bare");
    PRenderNode* screen = createChild<PRenderNode>(root, "screen");
    PShaderGroup* group = createAndAddObject<PShaderGroup>(database, "group");
    if (!screen || !group || group->setParameterCount(1) != P_OK ||
        group->setParameterDefinition(0, "diffuseMap", 3, 37) != P_OK || group->setPassCount(1) != P_OK)
        return;
    SetColladaNodeName(screen, "Screen");
    PResult result = P_OK;
    PShaderInstance* shader = createShaderInstance(database, "shader", group, &result);
    auto* instance = createAndAddObject<PRenderStreamInstance>(database, "instance");
    PTexture* texture = createAndAddObject<PTexture>(database, "Original.dds");
    if (!shader || !instance || !texture)
        return;
    texture->initialize2D(4, 4, PTexelFormat::kU8, 1);
    instance->setShaderInstance(shader, nullptr);
    screen->addRenderInstance(instance);
    shader->setTextureParameter("diffuseMap", texture, 0, nullptr);
}

// The grid "Menu" of the scene: 1 to 4 columns, 1 to 6 rows, text and
// render-node cells, some missing, some inactive.
void BuildGrid(Reader& in, CGridContainer& grids)
{
    CGrid* grid = grids.AddGrid("Menu");
    if (!grid)
        return;
    const uint8_t shape = in.Byte();
    const int32_t columns = 1 + shape % 4;
    const int32_t rows = 1 + (shape >> 2) % 6;
    grid->SetSize(CVectorInt2(columns, rows));
    for (int32_t x = 0; x < columns; ++x) {
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t look = in.Byte();
            if (look % 7 == 0)
                continue;
            CGridCell* cell =
                CGridPools::CreateCell(look & 1 ? CGridCell::kKindRenderNode : CGridCell::kKindText);
            if (!cell)
                continue;
            cell->SetNamedProperty("Id", std::to_string(x * rows + y).c_str());
            if (look & 2)
                cell->SetNamedProperty("Active", "0");
            grid->SetCell(x, y, cell);
        }
    }
}

// The argument kinds of a focus native by the end of its name, first
// argument first: 's' text, 'i' int, 'b' bool, 'o' object.
const char* FocusArguments(const char* name)
{
    struct Entry {
        const char* native;
        const char* arguments;
    };
    static const Entry entries[] = {
        {"::PrepareAndStart", "sii"},
        {"::PrepareAndStartSingleObject", "s"},
        {"::Prepare", "siibb"},
        {"::Start", "ii"},
        {"::SetInputActive", "b"},
        {"::GetElementActive", "ii"},
        {"::SetElementActive", "iib"},
        {"::SetSound", "ss"},
        {"::SetWantedFocusedElement", "ii"},
        {"::SetStep", "ii"},
        {"::AddTextElement", "iissbbi"},
        {"::SetHighlightColor", "ob"},
        {"::SetActiveColor", "o"},
        {"::SetInactiveColor", "o"},
    };
    const char* member = std::strstr(name, "::");
    for (const Entry& entry : entries)
        if (member && std::strcmp(member, entry.native) == 0)
            return entry.arguments;
    return "";
}

// One "ControllerFocus" native on an object holding the controller (or
// nothing), its arguments pushed as a script's call pushes them.
void CallFocusNative(Reader& in, KdLSVirtualMachineQORV& machine, CController* controller)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = ControllerFocusNatives::GetBindings(count);
    const KdLSNativeBinding& binding = bindings[in.Byte() % count];
    const std::string arguments = FocusArguments(binding.m_name);
    KdLSInstance instance;
    instance.SetNativeData(controller);
    KdLSValueStack& stack = machine.GetValueStack();
    const int32_t top = stack.GetTop();
    int32_t values[8] = {};
    for (size_t i = 0; i < arguments.size(); ++i)
        values[i] = in.Int();
    // The first argument ends on top, just below the count.
    for (size_t i = arguments.size(); i-- > 0;) {
        if (arguments[i] == 'i')
            stack.PushInt(values[i]);
        else if (arguments[i] == 'b')
            stack.PushBool(values[i] & 1);
        else
            stack.PushObject(nullptr);
    }
    stack.PushInt(int32_t(arguments.size()));
    binding.m_native(&instance, &stack, int32_t(arguments.size()), &machine);
    // A native leaves at most its result.
    Check(stack.GetTop() <= top + 1);
    while (stack.GetTop() > top)
        stack.Pop(true);
}

constexpr uint8_t kFocusStep = 0xFE;

void FocusStep(Reader& in, CControllerFocus* focus, FuzzScene& scene, FocusRig& rig)
{
    const uint8_t op = in.Byte();
    switch (op % 8) {
    case 0:
    case 1:
    case 2:
        CallFocusNative(in, *rig.machine, op & 0x80 ? nullptr : focus);
        break;
    case 3: {
        const int32_t x = in.Int();
        const int32_t y = in.Int();
        focus->PrepareAndStart(op & 0x10 ? "Menu" : in.Name().c_str(), x, y);
        break;
    }
    case 4: {
        const int32_t x = in.Int();
        const int32_t y = in.Int();
        focus->Prepare("Menu", x, y, op & 0x10, op & 0x20);
        if (op & 0x40)
            focus->StartAt(in.Int(), in.Int());
        break;
    }
    case 5:
        for (int frame = 0; frame < 1 + (op >> 4); ++frame) {
            if (rig.commands)
                rig.commands->byte = in.Byte();
            if (KdClock* clock = KdClock::GetInstance())
                clock->Tick();
            focus->Update();
            const CGridFocus& grid = focus->GetFocus();
            Check(!grid.IsNavigating() || grid.GetElement(grid.GetCurrent()));
        }
        break;
    case 6:
        scene.m_menu = op & 0x10;
        focus->SetModeActive(false);
        break;
    default: {
        int command = 0;
        int gesture = 0;
        focus->GetGuideSlot(command, gesture);
        Check(gesture >= -2 && gesture <= 13);
        break;
    }
    }
}

// The argument kinds of a "WorldInteraction" native, first argument first:
// 's' text, 'b' bool.
const char* WorldArguments(const char* name)
{
    struct Entry {
        const char* native;
        const char* arguments;
    };
    static const Entry entries[] = {
        {"::Play", "ss"},
        {"::Load", "ss"},
        {"::SetWantedBGM", "s"},
        {"::SetNextViewId", "s"},
        {"::SetSelectorEnabled", "b"},
        {"::SetInputListeningForced", "b"},
        {"::SetSelectorForceUsage", "b"},
    };
    const char* member = std::strstr(name, "::");
    for (const Entry& entry : entries)
        if (member && std::strcmp(member, entry.native) == 0)
            return entry.arguments;
    return "";
}

constexpr uint8_t kWorldStep = 0xFD;

// One "WorldInteraction" native on the world (which has no scene and no
// context tree here), with its arguments, none of them, or one too many;
// texts from the names (long, path-like, unknown). Then the world's camera
// steps. The ids stay bounded whatever the texts.
void WorldStep(Reader& in, KdLSVirtualMachineQORV& machine)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = CWorldInteractionNatives::GetBindings(count);
    const KdLSNativeBinding& binding = bindings[in.Byte() % count];
    const uint8_t shape = in.Byte();
    std::string arguments = WorldArguments(binding.m_name);
    if (shape & 1)
        arguments.clear();
    else if (shape & 2)
        arguments += "s";
    std::string texts[4];
    int32_t flags[4] = {};
    for (size_t i = 0; i < arguments.size() && i < 4; ++i) {
        if (arguments[i] == 's')
            texts[i] = in.Name();
        else
            flags[i] = in.Byte() & 1;
    }
    KdLSValueStack& stack = machine.GetValueStack();
    const int32_t top = stack.GetTop();
    for (size_t i = arguments.size(); i-- > 0;) {
        if (arguments[i] == 's')
            stack.PushString(texts[i].c_str());
        else
            stack.PushBool(flags[i] != 0);
    }
    stack.PushInt(int32_t(arguments.size()));
    KdLSInstance instance;
    instance.SetNativeData(CWorldInteraction::GetInstance());
    binding.m_native(&instance, &stack, int32_t(arguments.size()), &machine);
    Check(stack.GetTop() <= top + 1);
    while (stack.GetTop() > top)
        stack.Pop(true);
    if (CWorldInteraction* world = CWorldInteraction::GetInstance()) {
        world->GetCamera()->Update();
        Check(std::strlen(world->GetNextWorldId()) < size_t(CWorldInteraction::kIdSize));
        Check(std::strlen(world->GetCamera()->GetNextViewId()) < size_t(CWorldCamera::kViewIdSize));
        Check(std::strlen(world->GetWantedBGM()) < size_t(CContextLoaded::kWantedBgmSize));
    }
}

// The argument kinds of a "MiniGameInteraction" native, as for the world's.
const char* MiniGameArguments(const char* name)
{
    struct Entry {
        const char* native;
        const char* arguments;
    };
    static const Entry entries[] = {
        {"::Play", "s"},
        {"::SetNextMode", "sss"},
        {"::SetFinishedWanted", "b"},
        {"::SetParamsObservationDefault", "ss"},
        {"::SetPlayerMode", "s"},
        {"::SetWantedBGM", "s"},
        {"::SetManipulationBackEnabled", "b"},
        {"::SetManipulationBackAvailable", "b"},
        {"::SetSelectorEnabled", "b"},
        {"::SetSelectorForceUsage", "b"},
        {"::SetPauseAmbienceSound", "b"},
        {"::SetAutoBuildGuideObservationGroup", "b"},
        {"::SetAutoBuildGuideMainGroup", "b"},
        {"::SetInformerHelpAvailable", "b"},
        {"::SetCancelAvailable", "b"},
        {"::SetMustAutoSave", "b"},
    };
    const char* member = std::strstr(name, "::");
    for (const Entry& entry : entries)
        if (member && std::strcmp(member, entry.native) == 0)
            return entry.arguments;
    return "";
}

constexpr uint8_t kMiniGameStep = 0xFC;

// One "MiniGameInteraction" native on the mini-game (no scene, no context
// tree), its arguments shaped as the world's; mode names come from the
// names too, so unknown ones are the rule. Then, by the shape's high bits,
// the mode machines start or step, the guides are built or cleared, and the
// questions are asked. The ids and modes stay in their ranges.
void MiniGameStep(Reader& in, KdLSVirtualMachineQORV& machine)
{
    CMiniGameInteraction* miniGame = CMiniGameInteraction::GetInstance();
    int32_t count = 0;
    const KdLSNativeBinding* bindings = CMiniGameInteractionNatives::GetBindings(count);
    const KdLSNativeBinding& binding = bindings[in.Byte() % count];
    const uint8_t shape = in.Byte();
    std::string arguments = MiniGameArguments(binding.m_name);
    if (shape & 1)
        arguments.clear();
    else if (shape & 2)
        arguments += "s";
    std::string texts[4];
    int32_t flags[4] = {};
    for (size_t i = 0; i < arguments.size() && i < 4; ++i) {
        if (arguments[i] != 's')
            flags[i] = in.Byte() & 1;
        else if (shape & 4)
            texts[i] = (in.Byte() & 1) ? "Manipulation" : "Observation";
        else
            texts[i] = in.Name();
    }
    KdLSValueStack& stack = machine.GetValueStack();
    const int32_t top = stack.GetTop();
    for (size_t i = arguments.size(); i-- > 0;) {
        if (arguments[i] == 's')
            stack.PushString(texts[i].c_str());
        else
            stack.PushBool(flags[i] != 0);
    }
    stack.PushInt(int32_t(arguments.size()));
    KdLSInstance instance;
    instance.SetNativeData(miniGame);
    binding.m_native(&instance, &stack, int32_t(arguments.size()), &machine);
    Check(stack.GetTop() <= top + 1);
    while (stack.GetTop() > top)
        stack.Pop(true);
    if (!miniGame)
        return;
    switch (shape >> 5) {
    case 0:
        miniGame->GetObservation().Start();
        break;
    case 1:
        miniGame->GetManipulation().Start();
        break;
    case 2:
        miniGame->GetObservation().Update();
        miniGame->GetManipulation().Update();
        break;
    case 3:
        miniGame->RebuildGuides();
        miniGame->SetCancelHintSelected(shape & 8);
        break;
    case 4:
        miniGame->ClearGuides();
        miniGame->BuildMainGroup(true);
        break;
    case 5:
        miniGame->Update();
        miniGame->UpdateInput();
        break;
    default:
        (void)miniGame->CanCancel();
        (void)miniGame->CanShowHelp();
        (void)miniGame->IsChangeModeReady();
        break;
    }
    Check(std::strlen(miniGame->GetNextModeId()) < size_t(CMiniGameInteraction::kModeIdSize));
    Check(std::strlen(miniGame->GetCurrentModeId()) < size_t(CMiniGameInteraction::kModeIdSize));
    Check(miniGame->GetNextMode() >= -1 && miniGame->GetNextMode() <= 1);
    Check(miniGame->GetCurrentMode() >= -1 && miniGame->GetCurrentMode() <= 1);
    Check(std::strlen(miniGame->GetObservation().GetDefaultModeId()) <
          size_t(CMiniGameInteractionObservation::kTextSize));
    Check(std::strlen(miniGame->GetCamera().GetNextCameraName()) < size_t(CMiniGameCamera::kNameSize));
    Check(std::strlen(miniGame->GetWantedMiniGameName()) < size_t(CMiniGame::kNameSize));
}

template <class T> T* Kind(ControllerContainer& container, int kind)
{
    return dynamic_cast<T*>(container.GetController(kind));
}

void CheckLimits(ControllerContainer& container)
{
    CControllerInput* input = Kind<CControllerInput>(container, ControllerKindInput);
    CControllerTexture* texture = Kind<CControllerTexture>(container, ControllerKindTexture);
    CControllerDiscreteRotation* rotation =
        Kind<CControllerDiscreteRotation>(container, ControllerKindDiscreteRotation);
    Check(input && texture && rotation);
    Check(input->GetReferenceCount() <= CControllerInput::kMaxReferences);
    Check(input->GetPendingRequestCount() == 0);
    Check(texture->GetTargetCount() <= CControllerTexture::kMaxTargets);
    Check(rotation->GetQueueCount() <= CControllerDiscreteRotation::kQueueSize);
}

void CheckUnloaded(ControllerContainer& container)
{
    for (int set = 0; set < container.GetSetCount(); ++set) {
        for (int kind = 0; kind < ControllerKindCount; ++kind) {
            if (CController* controller = container.GetSet(set)->GetController(kind))
                Check(!controller->IsStarted() && controller->GetScene() == nullptr);
        }
    }
    Check(Kind<CControllerTexture>(container, ControllerKindTexture)->GetTargetCount() == 0);
    // A focus prepared when its scene went gave its elements back.
    Check(Kind<CControllerFocus>(container, ControllerKindFocus)->GetMode() == CControllerFocus::kModeIdle);
    Check(CGridPools::CountUsed(3) == 0);
}

void Step(Reader& in, ControllerContainer& container, FuzzScene& scene, bool& loaded, FocusRig& rig)
{
    auto* rotation = Kind<CControllerDiscreteRotation>(container, ControllerKindDiscreteRotation);
    auto* translation = Kind<CControllerDiscreteTranslation>(container, ControllerKindDiscreteTranslation);
    auto* input = Kind<CControllerInput>(container, ControllerKindInput);
    auto* texture = Kind<CControllerTexture>(container, ControllerKindTexture);
    auto* rumble = Kind<CControllerRumble>(container, ControllerKindRumble);
    auto* timer = Kind<CControllerTimer>(container, ControllerKindTimer);
    auto* update = Kind<CControllerUpdate>(container, ControllerKindUpdate);
    const uint8_t op = in.Byte();
    // The focus controller's steps take the one byte the other steps leave
    // alone (it made eight frames before the focus came), so that the seeds
    // written before keep their meaning.
    if (op == kWorldStep) {
        WorldStep(in, *rig.machine);
        return;
    }
    if (op == kMiniGameStep) {
        MiniGameStep(in, *rig.machine);
        return;
    }
    if (op == kFocusStep) {
        if (!scene.m_grids.FindGrid("Menu"))
            BuildGrid(in, scene.m_grids);
        if (loaded)
            FocusStep(in, Kind<CControllerFocus>(container, ControllerKindFocus), scene, rig);
        CheckLimits(container);
        return;
    }
    switch (op % 32) {
    case 0: {
        const std::string node = in.Name();
        const std::string axis = in.Name();
        rotation->StartRotation(node.c_str(), axis.c_str(), in.Float(0.1f));
        break;
    }
    case 1:
        rotation->IncrementDestinationAngle(in.Float(0.05f));
        break;
    case 2:
        rotation->Stop();
        break;
    case 3:
        translation->SetTargetedNode(in.Name().c_str());
        break;
    case 4:
        translation->SetDestinationNode(in.Name().c_str());
        break;
    case 5:
        translation->SetVelocity(in.Float(1.0f));
        break;
    case 6:
        op & 0x20 ? translation->Stop() : translation->Start();
        break;
    case 7:
    case 8: {
        const std::string kind = in.Name();
        const std::string direction = in.Name();
        const std::string command = in.Name();
        op % 32 == 7 ? input->QueueAdd(kind.c_str(), direction.c_str(), command.c_str())
                     : input->QueueRemove(kind.c_str(), direction.c_str(), command.c_str());
        break;
    }
    case 9:
        op & 0x20 ? input->QueueStop() : input->QueueStart();
        break;
    case 10: {
        const std::string kind = in.Name();
        const std::string direction = in.Name();
        const std::string command = in.Name();
        const float value = in.Float(0.5f);
        switch (op >> 5) {
        case 0:
            input->SetTimeRequired(kind.c_str(), direction.c_str(), command.c_str(), value);
            break;
        case 1:
            input->SetAccelerationRequired(kind.c_str(), direction.c_str(), command.c_str(), value);
            break;
        case 2:
            input->SetSpeedLimit(kind.c_str(), direction.c_str(), command.c_str(), value);
            break;
        case 3:
            input->SetAngleRequired(kind.c_str(), direction.c_str(), command.c_str(), value);
            break;
        default:
            input->SetTolerance(kind.c_str(), direction.c_str(), command.c_str(), value);
            break;
        }
        break;
    }
    case 11:
        input->GetCurrentDirection(in.Name().c_str());
        break;
    case 12:
    case 13: {
        const std::string node = in.Name();
        const std::string parameter = in.Name();
        op % 32 == 12 ? texture->AddTarget(node.c_str(), parameter.c_str())
                      : texture->RemoveTarget(node.c_str(), parameter.c_str());
        break;
    }
    case 14:
        op & 0x20 ? texture->UnloadTexture(in.Name().c_str()) : texture->LoadTexture(in.Name().c_str());
        break;
    case 15: {
        const std::string node = in.Name();
        const std::string parameter = in.Name();
        texture->SetTexture(node.c_str(), parameter.c_str(), in.Name().c_str());
        break;
    }
    case 16: {
        const bool motor1 = in.Bool();
        const bool motor2 = in.Bool();
        rumble->SetRumble(motor1, motor2, int32_t(in.Byte()) * 20 - 100);
        rumble->Start();
        break;
    }
    case 17: {
        const std::string name = in.Name();
        const bool countDown = in.Bool();
        timer->Prepare(name.c_str(), countDown, in.Float(0.05f));
        if (op & 0x20)
            timer->Start();
        break;
    }
    case 18:
        op & 0x20 ? timer->Stop() : timer->Unprepare();
        break;
    case 19:
        timer->SetPaused(in.Bool());
        timer->SetDuration(in.Float(0.05f));
        (void)timer->GetTime();
        break;
    case 20:
        op & 0x20 ? update->Stop() : update->Start();
        break;
    case 21:
        if (!loaded) {
            container.OnSceneLoad(&scene, nullptr);
            loaded = true;
        }
        break;
    case 22:
        if (loaded) {
            container.OnSceneUnload();
            loaded = false;
            CheckUnloaded(container);
        }
        break;
    case 23:
        container.SetModeActive(op & 0x20);
        break;
    case 24:
        container.Suspend(op & 0x20);
        break;
    case 25:
        container.SetForeground(op & 0x20);
        break;
    case 26:
        scene.m_canInteract = op & 0x20;
        scene.m_finishWanted = op & 0x40;
        break;
    case 27: {
        // Forty targets in a row: the table holds 32.
        for (int i = 0; i < 40; ++i)
            texture->AddTarget("Screen", "diffuseMap");
        break;
    }
    case 28: {
        int command = 0;
        int gesture = 0;
        input->GetGuideSlot(command, gesture);
        Check(gesture >= -2 && gesture <= 13);
        break;
    }
    case 29: {
        // A spare controller of a shared kind borrowed and driven.
        CController* spare =
            container.Allocate(op & 0x20 ? ControllerKindTimer : ControllerKindDiscreteRotation);
        if (spare) {
            spare->Start();
            spare->Update();
            if (op & 0x40)
                container.Deallocate(spare);
        }
        break;
    }
    default: {
        const int frames = 1 + (op >> 5);
        for (int i = 0; i < frames; ++i) {
            if (KdClock* clock = KdClock::GetInstance())
                clock->Tick();
            container.Update();
            container.Render();
        }
        (void)container.IsIdle();
        break;
    }
    }
    CheckLimits(container);
}

void Run(const uint8_t* data, size_t size)
{
    QuietEngine quietEngine;
    setPrintCallback(&quietEngine);
    PRenderEngine::addHooks();
    const bool startedEngine = !isInitialised();
    if (startedEngine)
        initialise();
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("ExplorationNativesFuzz", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    if (result == P_OK && database) {
        database->setLoaded();
        BuildScene(database);
        FuzzClock clock;
        FuzzScene scene;
        scene.m_database = database;
        Reader in(data, size);
        // The focus's events go to a machine without a pack (nothing hears
        // them); its commands come from the bytes when the program has none.
        KdLSVirtualMachineQORV machine(16, 64, false);
        machine.GetValueStack().Reset();
        FocusRig rig;
        rig.machine = &machine;
        rig.commands = KdUserCommandManager::GetInstance() ? nullptr : new ByteCommands;
        // The world the "WorldInteraction" natives act on.
        CWorldInteraction world;
        // And the mini-game the "MiniGameInteraction" natives act on.
        CMiniGameInteraction miniGame;
        miniGame.SetGameMachine(&machine);
        {
            ControllerContainer container(4, 4, 8);
            container.OnSceneLoad(&scene, &machine);
            bool loaded = true;
            for (int steps = 0; steps < 4096 && !in.AtEnd(); ++steps)
                Step(in, container, scene, loaded, rig);
            // Scripts may start controllers between scenes: the next unload
            // stops them all the same.
            container.OnSceneUnload();
            CheckUnloaded(container);
        }
        delete rig.commands;
        // "SetMustAutoSave" may have left the program-wide wish set.
        CContextLoaded::SetAutoSaveWanted(false);
        scene.m_grids.Unload();
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(id);
    }
    PDatabase::releaseAllApplicationHolds();
    while (PDatabase::destroyOneUnreferenced()) {
    }
    if (startedEngine)
        terminate();
    resetPrintCallback();
}

} // namespace

// The entry, also called by the tests over their seeds.
int ExplorationNativesFuzzOne(const uint8_t* data, size_t size);

int ExplorationNativesFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // The controller kinds built here, in every container the run makes.
    CControllerFocus::Install();
    CControllerDiscreteTranslation::Install();
    CControllerDiscreteRotation::Install();
    CControllerInput::Install();
    CControllerTexture::Install();
    CControllerRumble::Install();
    CControllerUpdate::Install();
    CControllerTimer::Install();
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    CGridPools::CreateGridPools();
    CreateFocusElementPools();
    Run(data, size);
    DestroyFocusElementPools();
    CGridPools::DestroyGridPools();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ExplorationNativesFuzzOne(data, size);
}
#endif
