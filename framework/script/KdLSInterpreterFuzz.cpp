// Runs arbitrary code through the interpreter: the input becomes the code
// table of a small pack (a class "Fuzz" with a property "n" and a method
// "Go" at code index 0, held by an autonew global). Whatever the code does,
// a bounded number of steps must end without a crash or an out-of-bounds
// access, and the unload must leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace {

// The string area; code operands may name these texts by offset.
const char Strings[] =
    "Fuzz\0Go\0fuzz\0autonew\0int\0n\0string\0x\0constructor\0destructor\0address\0getActive";
enum : uint32_t { Fuzz = 0, Go = 5, FuzzGlobal = 8, AutoNew = 13, Int = 21, N = 25 };

void PutU32(std::vector<uint8_t>& image, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        image.push_back(uint8_t(value >> shift));
}

void PutInstruction(std::vector<uint8_t>& image, uint8_t kind, uint8_t code, uint32_t value)
{
    image.push_back(kind);
    image.push_back(code);
    PutU32(image, value);
}

std::vector<uint8_t> MakeImage(const uint8_t* code, size_t size)
{
    const uint32_t codeCount = uint32_t(size / 6);
    std::vector<uint8_t> image;
    image.insert(image.end(), {'F', 'U', 'Z', 'Z'});
    const uint32_t stringOffset = 16;
    const uint32_t codeOffset = stringOffset + uint32_t(sizeof(Strings));
    const uint32_t definitionOffset = codeOffset + 4 + codeCount * 6;
    PutU32(image, stringOffset);
    PutU32(image, codeOffset);
    PutU32(image, definitionOffset);
    image.insert(image.end(), Strings, Strings + sizeof(Strings));
    PutU32(image, codeCount);
    image.insert(image.end(), code, code + codeCount * 6);
    const uint8_t Operand = 1, Operation = 0;
    std::vector<uint8_t> definitions;
    PutInstruction(definitions, Operand, 0, Fuzz);
    PutInstruction(definitions, Operand, 3, 4);
    PutInstruction(definitions, Operation, 22, 0);
    PutInstruction(definitions, Operand, 0, Go);
    PutInstruction(definitions, Operand, 7, 0);
    PutInstruction(definitions, Operation, 24, 0);
    PutInstruction(definitions, Operand, 0, Int);
    PutInstruction(definitions, Operand, 0, N);
    PutInstruction(definitions, Operation, 29, 0);
    PutInstruction(definitions, Operation, 25, 0);
    PutInstruction(definitions, Operand, 0, AutoNew);
    PutInstruction(definitions, Operand, 0, Fuzz);
    PutInstruction(definitions, Operand, 0, FuzzGlobal);
    PutInstruction(definitions, Operation, 29, 0);
    PutU32(image, uint32_t(definitions.size() / 6));
    image.insert(image.end(), definitions.begin(), definitions.end());
    return image;
}

} // namespace

// The entry, also called by the tests over their seed code tables.
int KdLSInterpreterFuzzOne(const uint8_t* data, size_t size);

int KdLSInterpreterFuzzOne(const uint8_t* data, size_t size)
{
    static KdLSVirtualMachine vm(8, 16, 32, 32, 32, false);
    if (size < 6)
        return 0;
    std::vector<uint8_t> image = MakeImage(data, size);
    if (vm.LoadFromMemory(image.data(), image.size())) {
        KdLSGlobalVar* global = vm.GetVariables().GetGlobals().Find("fuzz");
        KdLSInstance* instance = global ? vm.GetInstance(global->GetValue()) : nullptr;
        if (instance && vm.GetValueStack().PushInt(0) && instance->CallMethod("Go", &vm)) {
            KdLSInterpreter& interpreter = vm.GetInterpreter();
            for (int step = 0; step < 2000 && !vm.GetCallStack().IsEmpty(); ++step)
                interpreter.Step();
        }
    }
    vm.Unload();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdLSInterpreterFuzzOne(data, size);
}
#endif
