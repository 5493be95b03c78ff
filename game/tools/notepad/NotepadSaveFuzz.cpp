// Fuzz target: any bytes as an episode save buffer (its checksum repaired,
// so that the checks behind it are reached), read by the notepad with its
// six tab steps made on the component manager's kinds and by the
// information monitor. What was read is saved again; the steps go back to
// their pools, and none may stay taken.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "game/components/manager/CComponentManager.h"
#include "game/tools/infomonitor/CInfoMonitor.h"
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void Run(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    KdSerializer::StoreChecksum(bytes.data(), uint32_t(bytes.size()));
    KdSerializer serializer(16, 256, 16, 256);
    auto* notepad = new CComponentPlayerBookNotepad();
    notepad->LoadPages();
    notepad->Reset();
    serializer.BeginRead(bytes.data(), uint32_t(bytes.size()));
    notepad->Load(serializer);
    auto* monitor = new CInfoMonitor();
    monitor->Load(serializer);
    // Whatever was read is written again whole.
    std::vector<uint8_t> again(4096, 0);
    KdSerializer writer(4, 16, 0, 16);
    Check(writer.BeginWrite(again.data(), uint32_t(again.size()), 2, 256));
    Check(notepad->Save(writer));
    Check(monitor->Save(writer));
    Check(writer.EndWrite());
    delete monitor;
    notepad->UnloadPages();
    delete notepad;
}

} // namespace

// The entry, also called by the tests over their seeds.
int NotepadSaveFuzzOne(const uint8_t* data, size_t size);

int NotepadSaveFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    const bool ownManager = !CComponentManager::GetInstance();
    if (ownManager)
        new CComponentManager();
    Run(data, size);
    if (ownManager) {
        CComponentManager* manager = CComponentManager::GetInstance();
        CComponentPools& pools = manager->GetPools();
        Check(!pools.GetStepsInUse() && !pools.GetGroupsInUse() && !pools.GetParamsInUse());
        delete manager;
    }
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return NotepadSaveFuzzOne(data, size);
}
#endif
