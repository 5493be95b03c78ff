// The seeds of the script-state fuzz target (tests/data/fuzz/
// KdLSScriptStateFuzz, given to the fuzzer by `make fuzz` and replayed by
// `make test`): the state of the target's machine as SaveScriptState writes
// it, fresh and with numbers, a string and a cyclic graph of objects. They
// must stay what is written here today; QORV_UPDATE_FUZZ_SEEDS=1 rewrites
// them after a change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"
#include "tools/pack/KdLSPackAssembler.h"

int KdLSScriptStateFuzzOne(const uint8_t* data, size_t size);
const char* KdLSScriptStateFuzzPack();

namespace {

using Bytes = std::vector<uint8_t>;

// Each seed is made by a machine of its own: construct it, call Load, change values through Global
// and Set, then call Save. Nothing is shared between two machines, so the edits of one seed cannot
// show up in the other.
class StateMachine : public KdLSVirtualMachineQORV {
public:
    StateMachine() : KdLSVirtualMachineQORV(64, 256, false) {}
    void RegisterNatives() override
    {
        KdLSVirtualMachineQORV::RegisterNatives();
        // Both handlers are stock ones of KdLSBuiltInNatives, bound in addition to the base
        // class's natives, so the test supplies no native code of its own.
        GetDefinitions().BindNative("Gadget::constructor", KdLSBuiltInNatives::ReturnZeroAddress);
        GetDefinitions().BindNative("Gadget::destructor", KdLSBuiltInNatives::PopArgumentsOnly);
    }
    bool Load()
    {
        KdLSPackAssembler assembler;
        Bytes image;
        // The pack text comes from the fuzz target itself, so the seeds are made from the same
        // scripts that the target uses. Loading is tried only when assembling succeeded.
        return assembler.Assemble(KdLSScriptStateFuzzPack(), image) &&
               LoadFromMemory(image.data(), image.size());
    }
    // An unknown global name gives null, so the caller has to check the result before handing it
    // to Set.
    KdLSInstance* Global(const char* name)
    {
        KdLSGlobalVar* global = GetVariables().GetGlobals().Find(name);
        return global ? GetInstance(global->GetValue()) : nullptr;
    }
    // Takes the raw 32-bit value of a property: integers as they are, floats as their bits, object
    // references as instance indices. The fatal assertion needs a void function and leaves only
    // Set, so the caller runs on after an unknown name.
    void Set(KdLSInstance* instance, const char* name, int32_t value)
    {
        int32_t index = -1;
        ASSERT_NE(instance->FindProperty(name, &index), nullptr) << name;
        instance->SetProperty(index, value, this);
    }
    // The state as the episode's only section of a small buffer.
    Bytes Save()
    {
        // The buffer starts zeroed and is returned at its full 4096 bytes, not cut to the part in
        // use, so a stored seed must match the tail too.
        Bytes buffer(4096);
        KdSerializer serializer(32, 1024, 512, 512);
        // EXPECT is used here because gtest's ASSERT macros cannot return from a function that has
        // a result.
        EXPECT_TRUE(serializer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 1024));
        EXPECT_TRUE(SaveScriptState(serializer));
        EXPECT_TRUE(serializer.EndWrite());
        return buffer;
    }
};

Bytes FreshState()
{
    StateMachine machine;
    EXPECT_TRUE(machine.Load());
    return machine.Save();
}

Bytes GraphState()
{
    StateMachine machine;
    EXPECT_TRUE(machine.Load());
    KdLSInstance* main = machine.Global("sceMain");
    KdLSInstance* game = machine.Global("lowGame");
    EXPECT_NE(main, nullptr);
    EXPECT_NE(game, nullptr);
    // The expectations above only record a failure and go on, so this test is what keeps a null
    // instance from being used below.
    if (!main || !game)
        return {};
    machine.Set(main, "count", 7);
    float ratio = 2.5f;
    int32_t ratioBits = 0;
    // The bits are copied, not the value converted: 2.5f is stored as 0x40200000, while a
    // conversion to int32_t would store 2.
    std::memcpy(&ratioBits, &ratio, sizeof ratioBits);
    machine.Set(main, "ratio", ratioBits);
    machine.Set(main, "done", 1);
    machine.SetGlobalMemberString("sceMain", "title", "the lighthouse keeper");
    KdLSInstance* a = machine.GetInstance(machine.CreateInstance("Note"));
    KdLSInstance* b = machine.GetInstance(machine.CreateInstance("Note"));
    machine.Set(a, "n", 1);
    machine.Set(b, "n", 2);
    // From here on the links form the cycle a to b to a. The object b is also shared: a's "next",
    // main's "second" and game's "first" all refer to it. A restored state has to keep both the
    // loop and the one identity of b.
    machine.Set(main, "first", a->GetIndex());
    machine.Set(a, "next", b->GetIndex());
    machine.Set(b, "next", a->GetIndex());
    machine.Set(main, "second", b->GetIndex());
    machine.Set(game, "first", b->GetIndex());
    machine.GetVariables().GetGlobals().Find("sceCounter")->SetValue(42, &machine, false);
    machine.GetVariables().GetGlobals().Find("lowFlag")->SetValue(1, &machine, false);
    return machine.Save();
}

} // namespace

TEST(ScriptStateFuzzSeeds, TheSeedsAreTheWritersOutputAndReplayCleanly)
{
    RecordingLog log;
    const std::string folder = qorvtest::DataPath("fuzz/KdLSScriptStateFuzz");
    const struct {
        const char* file;
        Bytes bytes;
    } seeds[] = {
        {"fresh", FreshState()},
        {"graph", GraphState()},
    };
    // Only the presence of the variable counts, so setting it to 0 also rewrites the seeds.
    const bool update = std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds) {
        const std::string path = folder + "/" + seed.file;
        if (update) {
            std::filesystem::create_directories(folder);
            // The stream is a temporary that closes at the end of this statement, so the read
            // below sees the complete file. In an update run the comparison therefore checks what
            // was just written.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        }
        const std::string stored = qorvtest::TempDir::Read(path);
        EXPECT_EQ(Bytes(stored.begin(), stored.end()), seed.bytes) << seed.file;
        // Whole and intact: the fuzzer starts inside the state loader.
        KdSerializer reader(32, 1024, 512, 512);
        ASSERT_EQ(reader.BeginRead(seed.bytes.data(), uint32_t(seed.bytes.size())), 1) << seed.file;
        // Fatal, because the next line dereferences the section.
        ASSERT_NE(reader.FindSection("KdLSVirtualMachine"), nullptr);
        EXPECT_GE(reader.FindSection("KdLSVirtualMachine")->GetObjectCount(), 3u) << seed.file;
    }

    // Every input of the folder, the seeds and any kept finding, replays
    // through the fuzz entry without a fault.
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = qorvtest::TempDir::Read(entry.path().string());
        EXPECT_EQ(KdLSScriptStateFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << entry.path();
        ++replayed;
    }
    // Guards against a loop that passes because it found too little to replay: at least as many
    // inputs as there are seeds, here two, must have run.
    EXPECT_GE(replayed, std::size(seeds));
}
