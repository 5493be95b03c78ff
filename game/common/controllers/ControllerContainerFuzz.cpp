// Fuzz target: scripts' Allocate and Deallocate with kind names from the
// bytes, interleaved with scene loads and unloads, updates and starts. A
// controller is never lent twice, Deallocate of anything gives back at most
// what was lent, and after an unload no controller keeps the scene or runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/KdLog.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/IControllerScene.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class FuzzScene : public IControllerScene {
public:
    Zaviz::PDatabase* GetDatabase() override { return nullptr; }
    const char* GetFolder() override { return ""; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return true; }
    bool IsOwnerFinishedWanted() override { return false; }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Run(const uint8_t* data, size_t size)
{
    ControllerContainer container(4, 3, 3);
    FuzzScene scenes[2];
    IControllerScene* loaded = nullptr;
    std::vector<CController*> lent;
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 6) {
        case 0: { // Allocate with a name from the bytes (a kind name when the length byte is odd).
            if (at >= size)
                return;
            const uint8_t length = data[at++];
            std::string name;
            if (length & 1) {
                name = ControllerKindNames[(length >> 1) % ControllerKindCount];
            } else {
                const size_t count = std::min<size_t>(length >> 1, size - at);
                name.assign(reinterpret_cast<const char*>(data + at), count);
                at += count;
            }
            CController* controller = container.Allocate(FindControllerKind(name.c_str()));
            if (controller) {
                for (CController* other : lent)
                    Check(other != controller);
                lent.push_back(controller);
            }
            break;
        }
        case 1: // Deallocate a lent controller, or one never lent.
            if (!lent.empty()) {
                const size_t index = (op >> 3) % lent.size();
                container.Deallocate(lent[index]);
                lent.erase(lent.begin() + long(index));
            } else {
                container.Deallocate(container.GetController((op >> 3) % ControllerKindCount));
            }
            break;
        case 2:
            if (loaded)
                break;
            loaded = &scenes[(op >> 3) & 1];
            container.OnSceneLoad(loaded, nullptr);
            break;
        case 3:
            if (!loaded)
                break;
            container.OnSceneUnload();
            loaded = nullptr;
            // Set 0 is free again: what a script borrowed of it goes back.
            std::erase_if(lent, [&](CController* controller) {
                return container.GetController(controller->GetIndex()) == controller;
            });
            for (int set = 0; set < container.GetSetCount(); ++set) {
                for (int kind = 0; kind < ControllerKindCount; ++kind) {
                    if (CController* controller = container.GetSet(set)->GetController(kind))
                        Check(!controller->IsStarted() && controller->GetScene() == nullptr);
                }
            }
            break;
        case 4:
            if (!lent.empty())
                lent[(op >> 3) % lent.size()]->Start();
            break;
        default:
            container.Update();
            container.Render();
            container.SetModeActive(op & 8);
            (void)container.IsIdle();
            break;
        }
    }
    if (loaded)
        container.OnSceneUnload();
}

} // namespace

// The entry, also called by the tests over their seeds.
int ControllerContainerFuzzOne(const uint8_t* data, size_t size);

int ControllerContainerFuzzOne(const uint8_t* data, size_t size)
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
    return ControllerContainerFuzzOne(data, size);
}
#endif
