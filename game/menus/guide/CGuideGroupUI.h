// One group of hints on screen: it follows its description (appearing,
// shown, disappearing, hidden), builds one CGuideSlotUI per hint under an
// anchor node of the HUD, stacked by the group's alignment, and runs the
// description's slide or fade as it comes and goes. A group is rebuilt
// each time it appears, so a description that changed comes back with its
// new hints.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdStateGraph.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/menus/guide/CGuideEffect.h"
#include "game/menus/guide/CGuideSlotUI.h"

class CGuideGroupParam;
class CGuideManager;
class IGuideHudAnchor;

class CGuideGroupUI : public CGuideGroup, public KdStateGraph, public KdAllocationPoolElement<CGuideGroupUI> {
public:
    // Hints stack this far apart, in virtual-screen units.
    static constexpr float kSlotSpacing = 15.0f;

    CGuideGroupUI();

    // No description, no anchor, no slots, no state.
    void Reset() override;
    // The manager whose HUD and slot pool the group uses.
    void SetManager(CGuideManager* manager) { m_manager = manager; }

    void Attach(CGuideGroupParam* description) { m_description = description; }
    void Detach() { m_description = nullptr; }
    CGuideGroupParam* GetDescription() const { return m_description; }

    // Appearing when the description is enabled and visible, else Hidden.
    void Begin();
    // Leaves the state it is in (an appearing or disappearing group stops
    // its effect and gives back what it built) and stops.
    void End();

    CGuideSlotUI* GetSlotUI(int32_t index) const { return static_cast<CGuideSlotUI*>(GetSlot(index)); }
    IGuideHudAnchor* GetAnchorInstance() const { return m_anchor; }
    CGuideEffect* GetEffect() const { return m_effect; }

    bool IsHidden() const { return GetState() == &m_hidden; }
    bool IsAppearing() const { return GetState() == &m_appearing; }
    bool IsShown() const { return GetState() == &m_shown; }
    bool IsDisappearing() const { return GetState() == &m_disappearing; }

    // The offset of a slot of that size from the running point, by
    // alignment; x to the right, z up.
    static Vector3 GetAlignmentOffset(int32_t alignment, const Vector3& size);

private:
    void HiddenUpdate();
    void AppearingEnter();
    void AppearingUpdate();
    void AppearingExit();
    void ShownUpdate();
    void DisappearingEnter();
    void DisappearingUpdate();
    void DisappearingExit();

    bool IsDescriptionShowable() const;
    void Build();
    void Unbuild();

    KdState m_hidden;
    KdState m_appearing;
    KdState m_shown;
    KdState m_disappearing;
    CGuideManager* m_manager = nullptr;
    CGuideGroupParam* m_description = nullptr;
    IGuideHudAnchor* m_anchor = nullptr;
    // The slide or the fade, by the description's effect kind; null for
    // any other kind: the group then comes and goes at once.
    CGuideEffect* m_effect = nullptr;
    CGuideEffectTranslate m_slide{nullptr};
    CGuideEffectAlpha m_fade{nullptr};
};
