// Fuzz target: the natives of the exploration controllers ("ControllerFocus")
// called with arguments from the bytes, between prepares of a scene's grid
// (its size, cell kinds and activity from the bytes), frames read from the
// bytes as user commands, screens that close and scenes that unload again.
// Strings reach the natives as objects that hold none (there is no pack), so
// grid names, sound names and texts are empty there; the controller's own
// prepares name the grid. Whatever the steps, nothing may crash or read out
// of bounds, the value stack must stay balanced, and once the controller is
// taken down no scroll record may stay lent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/exploration/controllers/CControllerFocus.h"
#include "game/exploration/controllers/ControllerFocusNatives.h"
#include "game/menus/focus/CGridFocusElement.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Small values most of the time, any 32-bit value now and then.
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

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class FuzzScene : public IControllerScene {
public:
    KdDatabase* GetDatabase() override { return nullptr; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return interact; }
    bool IsOwnerFinishedWanted() override { return finishing; }
    CGridContainer* GetGridContainer() override { return &grids; }
    bool IsMenuScene() override { return menu; }
    const char* GetOwnerName() override { return "IFuzz"; }

    CGridContainer grids;
    bool interact = true;
    bool finishing = false;
    bool menu = false;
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

class FuzzClock : public KdClock {
public:
    FuzzClock() { SetFixedStep(true, 40.0f); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

// The argument kinds of a native by the end of its name, first argument
// first: 's' text, 'i' int, 'b' bool, 'o' object.
const char* ArgumentsOf(const char* name)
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

void CallNative(Reader& in, KdLSVirtualMachineQORV& vm, KdLSInstance& instance)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = ControllerFocusNatives::GetBindings(count);
    const KdLSNativeBinding& binding = bindings[in.Byte() % count];
    const std::string arguments = ArgumentsOf(binding.m_name);
    KdLSValueStack& stack = vm.GetValueStack();
    const int32_t top = stack.GetTop();
    // The first argument ends on top, just below the count.
    int32_t values[8] = {};
    for (size_t i = 0; i < arguments.size(); ++i)
        values[i] = in.Int();
    for (size_t i = arguments.size(); i-- > 0;) {
        switch (arguments[i]) {
        case 'i':
            stack.PushInt(values[i]);
            break;
        case 'b':
            stack.PushBool(values[i] & 1);
            break;
        default:
            stack.PushObject(nullptr);
            break;
        }
    }
    stack.PushInt(int32_t(arguments.size()));
    binding.m_native(&instance, &stack, int32_t(arguments.size()), &vm);
    // A native leaves at most its result.
    if (stack.GetTop() > top + 1)
        __builtin_trap();
    while (stack.GetTop() > top)
        stack.Pop(true);
}

void MakeGrid(Reader& in, CGridContainer& grids)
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

void Run(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    FuzzScene scene;
    MakeGrid(in, scene.grids);
    KdLSVirtualMachineQORV vm(16, 64, false);
    // A machine without a pack has not emptied its stack yet.
    vm.GetValueStack().Reset();
    const uint8_t table = in.Byte();
    CControllerFocus controller(1 + table % 8, 1 + (table >> 3) % 8);
    KdLSInstance instance;
    instance.SetNativeData(static_cast<CController*>(&controller));
    KdLSInstance empty;
    ByteCommands* commands = KdUserCommandManager::GetInstance() ? nullptr : new ByteCommands;
    FuzzClock* clock = KdClock::GetInstance() ? nullptr : new FuzzClock;
    scene.menu = in.Byte() & 1;
    controller.Init(&scene, &vm);
    for (int step = 0; step < 400 && !in.AtEnd(); ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            CallNative(in, vm, op & 0x80 ? empty : instance);
            break;
        case 3: {
            const int32_t x = in.Int(), y = in.Int();
            controller.PrepareAndStart(op & 0x10 ? "Menu" : "Nope", x, y);
            break;
        }
        case 4: {
            const int32_t x = in.Int(), y = in.Int();
            controller.Prepare("Menu", x, y, op & 0x10, op & 0x20);
            break;
        }
        case 5:
            for (int frame = 0; frame < 1 + (op >> 4); ++frame) {
                if (commands)
                    commands->byte = in.Byte();
                controller.Update();
                const CGridFocus& focus = controller.GetFocus();
                if (focus.IsNavigating() && !focus.GetElement(focus.GetCurrent()))
                    __builtin_trap();
            }
            break;
        case 6:
            scene.finishing = op & 0x10;
            scene.interact = !(op & 0x20);
            controller.SetModeActive(false);
            controller.SetForeground(op & 0x40);
            break;
        default:
            // The scene goes and comes back.
            controller.Stop();
            controller.Uninit();
            if (CGridPools::CountUsed(3) != 0)
                __builtin_trap();
            scene.menu = op & 0x10;
            controller.Init(&scene, &vm);
            break;
        }
    }
    controller.StopAndUnprepare();
    if (CGridPools::CountUsed(3) != 0)
        __builtin_trap();
    controller.Uninit();
    delete clock;
    delete commands;
}

} // namespace

// The entry, also called by the replay of the seeds.
int ExplorationNativesFuzzOne(const uint8_t* data, size_t size);

int ExplorationNativesFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog log;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&log);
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
