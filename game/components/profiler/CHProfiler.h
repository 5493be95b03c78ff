// The profiler's HUD element: an element of the group "HProfiler" that the
// profiler makes when it is opened. Each of the four slots has its wheel,
// the animated object "Slot%d" (clips "TurnLeft", "Normal", "TurnRight"),
// and the three pictures "Slot%d_Left", "Slot%d_Center" and "Slot%d_Right":
// the previous, the current and the next candidate.
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"

class KdAnimatedObject;

namespace Zaviz {
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHProfiler : public KdResourceUserInterface {
public:
    static constexpr int32_t kSlotCount = 4;
    // The parts of a slot's wheel.
    static constexpr int32_t kPartCount = 3;
    // PlaySlotAnimation's kinds.
    static constexpr int32_t kTurnLeft = 0;
    static constexpr int32_t kNormal = 1;
    static constexpr int32_t kTurnRight = 2;

    explicit CHProfiler(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // 0 plays "TurnLeft", 1 poses the slot at the start of "Normal", 2 plays
    // "TurnRight"; slots outside 0..3 are ignored.
    void PlaySlotAnimation(int32_t slot, int32_t kind);
    // True without a slot object.
    bool IsSlotAnimationFinished(int32_t slot) const;
    void PoseSlotAtStart(int32_t slot);
    // The wheel's picture 0 (left), 1 (centre) or 2 (right); a null texture shows none.
    void SetSlotPicture(int32_t slot, int32_t part, Zaviz::PTexture* texture);
    Zaviz::PTexture* GetSlotPicture(int32_t slot, int32_t part) const;
    // "colAdditive" 0.2 on the slot's three pictures, 0 on the others'.
    void HighlightSlot(int32_t slot);
    // "colAdditive" 0.5 on all twelve pictures when set, 0 when clear.
    void SetValidated(bool validated);
    bool IsValidated() const { return m_validated; }
    Zaviz::PRenderNode* GetSlotNode(int32_t slot, int32_t part) const;

    void OnInit() override;
    void OnRelease() override;
    void OnDisappearExit() override;

private:
    void Forget();

    KdAnimatedObject* m_slots[kSlotCount] = {};
    Zaviz::PRenderNode* m_pictures[kSlotCount][kPartCount] = {};
    bool m_validated = false;
};
