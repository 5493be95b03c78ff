// Fuzz target: any bytes read as a save buffer. Each input is read as given
// and once more with its checksum made right, so that the structure checks
// behind the checksum are reached too. Every lookup must stay inside the
// buffer whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"

namespace {
// Swallows the refusal lines.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// Reads every field of every object under every stored name, as every kind.
void ReadEverything(const uint8_t* buffer, uint32_t size)
{
    KdSerializer serializer(40, 1024, 0, 512);
    if (serializer.BeginRead(buffer, size) < 0)
        return;
    for (uint32_t s = 0; s < serializer.GetSectionCount(); ++s) {
        KdSerializerSection* section = serializer.GetSection(s);
        serializer.FindSection(section->GetName());
        for (uint32_t o = 0; o < section->GetObjectCount(); ++o) {
            const KdSerializerObject* object = section->GetObject(o);
            section->FindObject(object->GetName());
            for (uint32_t n = 0; n < serializer.GetNameCount(); ++n) {
                const char* name = serializer.GetName(n);
                bool flag = false;
                int32_t number = 0;
                float real = 0.0f;
                char text[16];
                const char* inPlace = nullptr;
                KdSerializerObject* target = nullptr;
                object->ReadBool(name, flag);
                object->ReadInt(name, number);
                object->ReadFloat(name, real);
                object->ReadString(name, text, sizeof(text));
                if (object->GetStringPointer(name, inPlace))
                    (void)std::strlen(inPlace);
                if (object->ReadObjectRef(name, target) && target)
                    (void)target->GetName();
            }
        }
    }
}
} // namespace

// The entry, also called by the tests over their seed buffers.
int KdSerializerFuzzOne(const uint8_t* data, size_t size);

int KdSerializerFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);

    // A copy of exactly the input's size, so that reads past it are caught.
    std::vector<uint8_t> buffer(data, data + size);
    ReadEverything(buffer.data(), static_cast<uint32_t>(size));
    if (size >= KdSerializer::kHeaderSize) {
        KdSerializer::StoreChecksum(buffer.data(), static_cast<uint32_t>(size));
        ReadEverything(buffer.data(), static_cast<uint32_t>(size));
    }

    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdSerializerFuzzOne(data, size);
}
#endif
