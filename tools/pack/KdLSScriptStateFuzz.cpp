// Fuzz target: the game's script state read back from an episode buffer. A
// machine holds saved globals of every kind (numbers, a string, objects that
// point at each other, an extern object that cannot write itself); each
// input is read as the buffer once as given and once with its checksum made
// right, so that the structure checks behind the checksum and the state
// loader itself are reached. Whatever was loaded is then saved again: the
// machine must stay whole whatever the buffer held.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "tools/pack/KdLSPackAssembler.h"

namespace {

// The episode serializer's capacities: sections, objects, fix-ups, names.
constexpr uint32_t kSections = 32;
constexpr uint32_t kObjects = 1024;
constexpr uint32_t kFixups = 512;
constexpr uint32_t kNames = 512;
constexpr uint32_t kBufferSize = 64 * 1024;
constexpr uint32_t kNameArea = 4096;

const char* const kStatePack = R"(
extern class Gadget
  method Ping
end
class Note
  property int n
  property string text
  property Note next
end
machine Story
  property int count
  property float ratio
  property bool done
  property string title
  property Note first
  property Note second
  property Gadget gadget
end
global Story sceMain autonew
global Story lowGame autonew
global Story aeaGame autonew
global Story aeaMenu autonew
global int sceCounter
global float hqLevel
global bool lowFlag
global Gadget lowGadget autonew
)";

// Swallows the refusal lines.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// "Gadget" is an extern class without "Serialize": its objects cannot write
// themselves.
class StateMachine : public KdLSVirtualMachineQORV {
public:
    StateMachine() : KdLSVirtualMachineQORV(64, 256, false) {}
    void RegisterNatives() override
    {
        KdLSVirtualMachineQORV::RegisterNatives();
        GetDefinitions().BindNative("Gadget::constructor", KdLSBuiltInNatives::ReturnZeroAddress);
        GetDefinitions().BindNative("Gadget::destructor", KdLSBuiltInNatives::PopArgumentsOnly);
    }
};

const std::vector<uint8_t>& StatePackImage()
{
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes;
        KdLSPackAssembler assembler;
        assembler.Assemble(kStatePack, bytes);
        return bytes;
    }();
    return image;
}

void LoadThenSave(const uint8_t* buffer, uint32_t size)
{
    const std::vector<uint8_t>& image = StatePackImage();
    StateMachine machine;
    if (image.empty() || !machine.LoadFromMemory(image.data(), image.size()))
        return;
    KdSerializer reader(kSections, kObjects, kFixups, kNames);
    if (reader.BeginRead(buffer, size) < 0)
        return;
    machine.LoadScriptState(reader);
    std::vector<uint8_t> saved(kBufferSize);
    KdSerializer writer(kSections, kObjects, kFixups, kNames);
    if (writer.BeginWrite(saved.data(), kBufferSize, 1, kNameArea)) {
        machine.SaveScriptState(writer);
        writer.EndWrite();
    }
}

} // namespace

// The entry, also called by the tests over their seed buffers.
int KdLSScriptStateFuzzOne(const uint8_t* data, size_t size);
// The source of the machine's pack, from which the tests make the seeds.
const char* KdLSScriptStateFuzzPack();

const char* KdLSScriptStateFuzzPack()
{
    return kStatePack;
}

int KdLSScriptStateFuzzOne(const uint8_t* data, size_t size)
{
    if (size > kBufferSize)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    // A copy of exactly the input's size, so that reads past it are caught.
    std::vector<uint8_t> buffer(data, data + size);
    LoadThenSave(buffer.data(), uint32_t(size));
    if (size >= KdSerializer::kHeaderSize) {
        KdSerializer::StoreChecksum(buffer.data(), uint32_t(size));
        LoadThenSave(buffer.data(), uint32_t(size));
    }
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdLSScriptStateFuzzOne(data, size);
}
#endif
