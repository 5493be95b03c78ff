// The seeds of the script fuzz targets (tests/data/fuzz/KdLSImageFuzz,
// KdLSInterpreterFuzz and KdLSNativesFuzz, given to the fuzzers by `make
// fuzz` and replayed by `make test`): packs of the assembler, code tables in
// the interpreter target's layout, and step programs of the natives target.
// They must stay what is made here today; QORV_UPDATE_FUZZ_SEEDS=1 rewrites
// them after a change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "framework/script/KdLSVirtualMachine.h"
#include "tests/support/TempDir.h"
#include "tools/pack/KdLSPackAssembler.h"

std::string KdLSNativesFuzzSource(const uint8_t* data, size_t size);
int KdLSNativesFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace scriptfuzzseedstest {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Assemble(const std::string& source)
{
    KdLSPackAssembler assembler;
    Bytes image;
    EXPECT_TRUE(assembler.Assemble(source, image)) << assembler.GetError();
    return image;
}

// The interpreter target runs its input as the code of Fuzz::Go; its string
// area holds "Fuzz", "Go", "fuzz", "autonew", "int", "n", "string", "x" at
// these offsets.
enum : uint32_t { TextGo = 5, TextInt = 21, TextN = 25, TextX = 34 };

class Code {
public:
    Code& Operand(uint8_t type, uint32_t value) { return Put(1, type, value); }
    Code& Operation(uint8_t operation, uint32_t value = 0) { return Put(0, operation, value); }
    Code& Int(int32_t value) { return Operand(3, uint32_t(value)); }
    Code& Text(uint32_t offset) { return Operand(0, offset); }
    const Bytes& Get() const { return m_bytes; }

private:
    Code& Put(uint8_t kind, uint8_t code, uint32_t value)
    {
        m_bytes.push_back(kind);
        m_bytes.push_back(code);
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(uint8_t(value >> shift));
        return *this;
    }
    Bytes m_bytes;
};

enum Operation : uint8_t {
    Store = 1,
    Load = 2,
    Call = 3,
    Less = 9,
    Add = 12,
    Sub = 13,
    This = 17,
    Open = 18,
    Close = 19,
    Local = 29,
    Return = 30,
    Jump = 31,
    JumpIfNot = 32
};

// n = 5; n = n + 3; return.
Bytes StoreAndAdd()
{
    return Code()
        .Operation(Open)
        .Int(5)
        .Text(TextN)
        .Operation(Store)
        .Operation(This)
        .Text(TextN)
        .Operation(Load)
        .Int(3)
        .Operation(Add)
        .Text(TextN)
        .Operation(Store)
        .Operation(Close)
        .Operation(Return)
        .Get();
}

// A local counted down in a loop, then a call of Go on itself.
Bytes LoopAndCall()
{
    return Code()
        .Operation(Open)
        .Text(TextInt)
        .Text(TextX)
        .Operation(Local)
        .Int(3)
        .Text(TextX)
        .Operation(Store)
        // loop: x = x - 1 while 0 < x
        .Int(0)
        .Operation(This)
        .Text(TextX)
        .Operation(Load)
        .Operation(Less)
        .Int(6)
        .Operation(JumpIfNot)
        .Operation(This)
        .Text(TextX)
        .Operation(Load)
        .Int(1)
        .Operation(Sub)
        .Text(TextX)
        .Operation(Store)
        .Int(-11)
        .Operation(Jump)
        .Operation(This)
        .Int(0)
        .Text(TextGo)
        .Operation(Call)
        .Operation(Close)
        .Operation(Return)
        .Get();
}

// Steps of the natives target: every native called once in Go with plain
// operands, properties and script calls in the trigger bodies, then events.
Bytes EveryNative()
{
    Bytes steps;
    // A call: the step, the native, its shape, the target text, four
    // operand slots of four bytes.
    for (uint8_t native = 0; native < 30; ++native) {
        const Bytes call = {3, native, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1};
        steps.insert(steps.end(), call.begin(), call.end());
    }
    const Bytes rest = {0xFF,
                        // Ping: n = 4 through Twice, then Floor given an
                        // int, with one argument too many.
                        8, 0, 0, 0, 2, 6, 0, 3, 23, 0x18, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,
                        0xFF,
                        // Pong: the machine switched off and a forward jump.
                        9, 0, 0, 0, 0, 10, 0xFF,
                        // Near: a text compared and stored.
                        0, 2, 0, 0, 0, 5, 2, 4, 6, 2, 0xFF,
                        // Events: Ping active with an int, Pong forced with a
                        // text, Ping to the listeners, an unknown one.
                        0x10, 0x01, 0x41, 0x0A, 0x30, 0x06, 0x12, 0x00};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

// Arithmetic and comparisons over every operand kind in Go, no triggers.
Bytes Operations()
{
    Bytes steps;
    for (uint8_t operation = 0; operation < 13; ++operation) {
        // Two operands of one kind (step, kind, four bytes) and the operation.
        const uint8_t kind = operation % 4;
        const Bytes step = {0, kind, 0, 0, 0, 1, 0, kind, 0, 0, 0, 2, 2, operation};
        steps.insert(steps.end(), step.begin(), step.end());
    }
    steps.push_back(0xFF);
    return steps;
}

void CheckSeed(const std::string& target, const std::string& file, const Bytes& bytes)
{
    const std::string folder = qorvtest::DataPath("fuzz/" + target);
    const std::string path = folder + "/" + file;
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS")) {
        std::filesystem::create_directories(folder);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string stored = qorvtest::TempDir::Read(path);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), bytes) << target << "/" << file << " is not current";
}

} // namespace

TEST(ScriptFuzzSeeds, SeedsAreMadeByTheProjectsToolsAndRun)
{
    const Bytes natives = EveryNative();
    const Bytes operations = Operations();
    const std::string demo = qorvtest::TempDir::Read(qorvtest::DataPath("script/sceDemo.lsa"));
    ASSERT_FALSE(demo.empty());

    // The image target starts from whole packs: the smallest, and the pack
    // of the natives target with its prelude, machine and listener.
    const Bytes packs[] = {Assemble(demo), Assemble(KdLSNativesFuzzSource(natives.data(), natives.size()))};
    for (const Bytes& pack : packs) {
        KdLSVirtualMachine vm(16, 64, 64, 64, 64, false);
        EXPECT_TRUE(vm.LoadFromMemory(pack.data(), pack.size()));
        vm.Unload();
    }
    CheckSeed("KdLSImageFuzz", "demo-machine.sccb", packs[0]);
    CheckSeed("KdLSImageFuzz", "natives-machine-listener.sccb", packs[1]);

    CheckSeed("KdLSInterpreterFuzz", "store-and-add", StoreAndAdd());
    CheckSeed("KdLSInterpreterFuzz", "loop-and-call", LoopAndCall());

    // The natives seed reaches most natives, and both seeds run.
    const std::string source = KdLSNativesFuzzSource(natives.data(), natives.size());
    std::set<std::string> called;
    for (size_t at = source.find("  call "); at != std::string::npos; at = source.find("  call ", at + 1))
        called.insert(source.substr(at, source.find('\n', at) - at));
    EXPECT_GE(called.size(), 20u) << source;
    for (const Bytes* seed : {&natives, &operations})
        EXPECT_EQ(KdLSNativesFuzzOne(seed->data(), seed->size()), 0);
    CheckSeed("KdLSNativesFuzz", "every-native", natives);
    CheckSeed("KdLSNativesFuzz", "operations", operations);
}

} // namespace scriptfuzzseedstest
