// Fuzz target: the built-in natives ("string", "Convert", "Math"), script
// method calls, triggers and the routing of events to machines and their
// listeners, driven by a pack that the input describes. The input is read
// as steps (each step a byte, some with operand bytes): the steps up to a
// 0xFF byte make the body of Fuzz::Go, the next ones the bodies of the
// machine's triggers and of its listener's, and the bytes left over raise
// events with parameters. Every pack is assembled by the project's
// assembler, so the fuzzer spends its time in the machine, not in the
// loader. Whatever the steps do, a bounded run must end without a crash or
// an out-of-bounds access, and the unload must leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Int()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return int32_t(value);
    }
    // Steps end at a 0xFF byte or the end of the input.
    bool SegmentEnds()
    {
        if (AtEnd())
            return true;
        if (m_data[m_at] != 0xFF)
            return false;
        ++m_at;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char* const kTexts[] = {"\"\"",
                              "abc",
                              "12",
                              "-3.5",
                              "true",
                              "\"a b c\"",
                              "\"x\\\"y\"",
                              "9999999999",
                              "\""
                              "0123456789012345678901234567890123456789012345678901234567890123"
                              "\""};
const char* const kOperations[] = {"add", "sub", "mul", "div", "eq", "ne", "gt",
                                   "lt",  "ge",  "le",  "and", "or", "not"};
const char* const kProperties[] = {"n", "f", "s", "b"};

// A native and the kinds of its arguments in push order ('i' int, 'f'
// float, 's' text, 'b' bool); its target is a string constant or a global.
struct Native {
    const char* target;
    const char* name;
    const char* arguments;
};
const Native kNatives[] = {
    {"string", "operator+", "s"},
    {"string", "operator+=", "s"},
    {"string", "operator=", "s"},
    {"string", "operator==", "s"},
    {"string", "operator!=", "s"},
    {"string", "Find", "s"},
    {"string", "SubString", "ii"},
    {"string", "Replace", "sii"},
    {"string", "ToInt", ""},
    {"string", "ToFloat", ""},
    {"string", "ToBool", ""},
    {"string", "PrintInt", "i"},
    {"string", "PrintFloat", "f"},
    {"string", "GetLength", ""},
    {"string", "Serialize", "i"},
    {"string", "DeSerialize", "i"},
    {"convert", "IntToString", "i"},
    {"convert", "FloatToString", "f"},
    {"convert", "BoolToString", "b"},
    {"convert", "IntToFloat", "i"},
    {"convert", "FloatToInt", "f"},
    {"math", "RandomBetween", "ii"},
    {"math", "RandomSelect", "i"},
    {"math", "Floor", "f"},
    {"math", "Mod", "ii"},
    {"math", "Abs", "i"},
    {"math", "MinInt", "ii"},
    {"math", "MaxInt", "ii"},
    {"math", "MinFloat", "ff"},
    {"math", "MaxFloat", "ff"},
};

template <class T, size_t N> const T& Pick(const T (&table)[N], uint8_t byte)
{
    return table[byte % N];
}

// Every operand takes four bytes, whatever its kind, so that a step has one
// length and an input stays readable when one byte of it changes.
void Operand(Reader& in, char kind, std::string& code)
{
    const int32_t value = in.Int();
    switch (kind) {
    case 'i':
        code += "  int " + std::to_string(value) + "\n";
        return;
    case 'f': {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(int16_t(value)) / 64.0);
        code += std::string("  float ") + text + "\n";
        return;
    }
    case 's':
        code += std::string("  str ") + Pick(kTexts, uint8_t(value)) + "\n";
        return;
    default:
        code += value & 1 ? "  bool true\n" : "  bool false\n";
        return;
    }
}

// One segment of steps as code; `label` names the forward jump target
// placed at the segment's end.
std::string Steps(Reader& in, const std::string& label)
{
    std::string code;
    for (int step = 0; step < 64 && !in.SegmentEnds(); ++step) {
        const uint8_t kind = in.Byte();
        switch (kind % 12) {
        case 0:
        case 1:
            Operand(in, "ifsb"[in.Byte() % 4], code);
            break;
        case 2:
            code += std::string("  ") + Pick(kOperations, in.Byte()) + "\n";
            break;
        case 3:
        case 4:
        case 5: {
            const Native& native = Pick(kNatives, in.Byte());
            const uint8_t shape = in.Byte();
            const char* text = Pick(kTexts, in.Byte());
            code += native.target[0] == 's' ? std::string("  str ") + text + "\n"
                                            : std::string("  this\n  load ") + native.target + "\n";
            std::string arguments = native.arguments;
            // Now and then an argument of another kind, or one too many.
            if (shape & 0x10 && !arguments.empty())
                arguments[shape % arguments.size()] = "ifsb"[(shape >> 5) % 4];
            if (shape & 0x08)
                arguments += 'i';
            // Four operand slots, used or not.
            for (size_t slot = 0; slot < 4; ++slot) {
                if (slot < arguments.size())
                    Operand(in, arguments[slot], code);
                else
                    in.Int();
            }
            code += "  call " + std::to_string(arguments.size()) + " " + native.name + "\n";
            break;
        }
        case 6:
            code += std::string("  store ") + Pick(kProperties, in.Byte()) + "\n";
            break;
        case 7:
            code += std::string("  this\n  load ") + Pick(kProperties, in.Byte()) + "\n";
            break;
        case 8:
            code += "  this\n";
            Operand(in, 'i', code);
            code += "  call 1 Twice\n";
            break;
        case 9:
            code += "  this\n  load mach\n";
            Operand(in, 'b', code);
            code += "  call 1 setActive\n";
            break;
        case 10:
            code += "  jumpifnot @" + label + "\n";
            break;
        default:
            code += in.Byte() & 1 ? "  null\n" : "  this\n";
            break;
        }
    }
    return code + label + ":\n";
}

class QuietMachine : public KdLSVirtualMachine {
public:
    QuietMachine() : KdLSVirtualMachine(64, 64, 64, 32, 64, false) {}
    void Print(const char*) override {}
};

const char* const kEvents[] = {"Ping", "Pong", "Other"};

} // namespace

// The assembler text an input describes.
std::string KdLSNativesFuzzSource(const uint8_t* data, size_t size);

std::string KdLSNativesFuzzSource(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const std::string go = Steps(in, "goEnd");
    const std::string ping = Steps(in, "pingEnd");
    const std::string pong = Steps(in, "pongEnd");
    const std::string near = Steps(in, "nearEnd");
    return "class Fuzz\n"
           "  property int n\n"
           "  property float f\n"
           "  property string s\n"
           "  property bool b\n"
           "  method Go @go\n"
           "  method Twice @twice\n"
           "end\n"
           "machine Mach\n"
           "  property int count\n"
           "  trigger Ping @yes @ping pinged\n"
           "  trigger Pong @yes @pong\n"
           "  listener Near\n"
           "    trigger Ping @yes @near\n"
           "  end\n"
           "end\n"
           "global Fuzz fuzz autonew\n"
           "global Mach mach autonew\n"
           "global Math math autonew\n"
           "global Convert convert autonew\n"
           "code\n"
           "go:\n  open\n" +
           go +
           "  close\n  return\n"
           "twice:\n  open\n  local int k\n  store k\n  this\n  load k\n  this\n  load k\n  add\n  close\n  "
           "return\n"
           "yes:\n  open\n  bool true\n  return\n"
           "ping:\n  open\n" +
           ping +
           "  close\n  return\n"
           "pong:\n  open\n" +
           pong +
           "  close\n  return\n"
           "near:\n  open\n" +
           near + "  close\n  return\n";
}

// The entry, also called by the tests over their seeds.
int KdLSNativesFuzzOne(const uint8_t* data, size_t size);

int KdLSNativesFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    if (!assembler.Assemble(KdLSNativesFuzzSource(data, size), image))
        return 0;
    QuietMachine vm;
    if (!vm.LoadFromMemory(image.data(), image.size()))
        return 0;
    KdLSGlobalVar* fuzzGlobal = vm.GetVariables().GetGlobals().Find("fuzz");
    KdLSGlobalVar* machGlobal = vm.GetVariables().GetGlobals().Find("mach");
    KdLSInstance* fuzz = fuzzGlobal ? vm.GetInstance(fuzzGlobal->GetValue()) : nullptr;
    KdLSInstance* mach = machGlobal ? vm.GetInstance(machGlobal->GetValue()) : nullptr;
    if (fuzz && vm.GetValueStack().PushInt(0) && fuzz->CallMethod("Go", &vm)) {
        for (int step = 0; step < 4000 && !vm.GetCallStack().IsEmpty(); ++step)
            vm.GetInterpreter().Step();
    }

    // The bytes after the four segments raise events, two bytes each, with
    // up to three parameters.
    Reader events(data, size);
    for (int segment = 0; segment < 4; ++segment) {
        while (!events.SegmentEnds())
            events.Byte();
    }
    for (int event = 0; mach && event < 16 && !events.AtEnd(); ++event) {
        const uint8_t choice = events.Byte();
        const uint8_t parameters = events.Byte();
        vm.SetTriggerParamCount(parameters % 4);
        for (int32_t index = 0; index < parameters % 4; ++index) {
            switch ((parameters >> (2 + 2 * index)) % 4) {
            case 0:
                vm.SetTriggerParamInt(index, int32_t(choice) - 100);
                break;
            case 1:
                vm.SetTriggerParamFloat(index, float(choice) / 8.0f);
                break;
            case 2:
                vm.SetTriggerParamString(index, Pick(kTexts, choice));
                break;
            default:
                vm.SetTriggerParamBool(index, choice & 1);
                break;
            }
        }
        if (choice & 0x10)
            mach->SetActive(true, &vm);
        if (vm.CallTrigger(mach, Pick(kEvents, choice), choice & 0x20, choice & 0x40))
            vm.RunPendingTrigger();
    }
    vm.Unload();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdLSNativesFuzzOne(data, size);
}
#endif
