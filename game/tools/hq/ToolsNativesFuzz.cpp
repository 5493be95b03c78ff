// Fuzz target: what the scripts can ask of "HQToolPlayer", in any order and
// with any arguments. The input is read as steps: a byte choosing one of the
// nine natives (or, above them, frames of the context manager), then its
// arguments, each of the type the native expects or, when the byte says so,
// another: texts from a list of the tool names, names that differ only in
// case, unknown, format-like, path-like and long names, bools, ints and
// floats. The player starts, runs its tools without their components and
// stops as the frames go. Whatever the order, every native leaves at most its
// result on the stack, no tool outside the table becomes current, and the run
// ends without a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/tools/hq/CHQTool.h"
#include "game/tools/hq/CHQToolPlayer.h"
#include "game/tools/hq/HQToolPlayerNatives.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The argument types of the natives, in table order: 's' text, 'b' bool.
const char* const kArguments[] = {"", "", "b", "", "s", "", "b", "b", "s"};

const char* Text(uint8_t byte)
{
    static const std::string kLong(300, 'M');
    static const char* const kTexts[] = {"Analyzer", "Comparator", "ArchiveFile", "Map",  "map", "ANALYZER",
                                         "Map ",     "",           "%s%n%x",      "../x", "a/b", "hqMap",
                                         "BGM_Hq",   kLong.c_str()};
    return kTexts[byte % (sizeof(kTexts) / sizeof(kTexts[0]))];
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void CallNative(Reader& in, KdLSVirtualMachineQORV& vm, const KdLSNativeBinding& binding, const char* types)
{
    KdLSInstance instance;
    KdLSValueStack& stack = vm.GetValueStack();
    const int32_t top = stack.GetTop();
    const size_t count = std::strlen(types);
    for (size_t i = count; i-- > 0;) {
        const uint8_t byte = in.Byte();
        // The top bit gives an argument of another type.
        const char type = byte & 0x80 ? "sbif"[byte & 3] : types[i];
        if (type == 'b')
            stack.PushBool(byte & 1);
        else if (type == 'i')
            stack.PushInt(int32_t(int8_t(byte)) * 1000);
        else if (type == 'f')
            stack.PushFloat(float(int8_t(byte)) * 2.5f);
        else
            stack.PushString(Text(byte & 0x7F));
    }
    stack.PushInt(int32_t(count));
    binding.m_native(&instance, &stack, int32_t(count), &vm);
    Check(stack.GetTop() <= top + 1);
    while (stack.GetTop() > top)
        stack.Pop(true);
}

void Frames(Reader& in, CQORVContextManager& manager, CHQToolPlayer& player)
{
    const uint8_t byte = in.Byte();
    for (int frame = 0; frame < 1 + (byte & 15); ++frame) {
        manager.ProcessCommands();
        manager.Update();
    }
    if (byte & 0x10)
        player.SetFinishedWanted(true);
    const CHQTool* current = player.GetCurrentTool();
    bool known = current == nullptr;
    for (int32_t index = 0; index < CHQToolPlayer::kToolCount; ++index)
        known = known || current == player.GetTool(index);
    Check(known);
}

// The pack holds the prelude's classes, "string" among them.
const char* const kPack = "code\nstart:\n  open\n  close\n  return\n";

void Run(const uint8_t* data, size_t size)
{
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    Check(assembler.Assemble(kPack, image));
    KdLSVirtualMachineQORV vm(64, 256, false);
    Check(vm.LoadFromMemory(image.data(), image.size()));
    CreateContextCommandPool();
    CreateContextManager();
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    {
        auto* player = new CHQToolPlayer();
        player->SetMachine(&vm);
        player->SetUseLoadThread(false);
        int count = 0;
        const KdLSNativeBinding* bindings = HQToolPlayerNatives::GetBindings(count);
        Check(count == int(sizeof(kArguments) / sizeof(kArguments[0])));
        Reader in(data, size);
        for (int steps = 0; steps < 4096 && !in.AtEnd(); ++steps) {
            // Nine in twelve steps call a native, the others run frames.
            const uint8_t choice = in.Byte() % 12;
            if (choice < count)
                CallNative(in, vm, bindings[choice], kArguments[choice]);
            else
                Frames(in, *manager, *player);
        }
        delete player;
    }
    DestroyContextManager();
    DestroyContextCommandPool();
}

} // namespace

// The entry, also called by the tests over their seeds.
int ToolsNativesFuzzOne(const uint8_t* data, size_t size);

int ToolsNativesFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    Run(data, size);
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ToolsNativesFuzzOne(data, size);
}
#endif
