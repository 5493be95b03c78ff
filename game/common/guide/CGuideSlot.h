// One hint of the button guide: a command, an optional gesture, the text id
// of its label and the slot layout that draws it. CGuideSlot is the base the
// on-screen slots share; CGuideSlotParam is the description, taken from the
// guide's pool of 64.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "game/common/guide/GuideTables.h"

class CGuideSlot {
public:
    virtual ~CGuideSlot() = default;
    virtual void Reset() {}
};

class CGuideSlotParam : public CGuideSlot, public KdAllocationPoolElement<CGuideSlotParam> {
public:
    CGuideSlotParam() { CGuideSlotParam::Reset(); }

    // Command 0, text id "", gesture -1, slot layout -1, not selected.
    void Reset() override;
    virtual int32_t GetGesture() const { return m_gesture; }

    // Gesture, command, slot layout and text id (not the selection).
    void CopyFrom(const CGuideSlotParam& other);
    bool IsEqual(const CGuideSlotParam& other) const;

    int32_t GetCommand() const { return m_command; }
    const char* GetTextId() const { return m_textId; }
    int32_t GetSlotLayout() const { return m_slotLayout; }
    bool IsSelected() const { return m_selected; }
    // While set, the hint shows its selection highlight.
    void SetSelected(bool selected) { m_selected = selected; }

    // The group checks the ranges before it stores anything here.
    void Set(int32_t command, const char* textId, int32_t gesture, int32_t slotLayout);
    void SetTextId(const char* textId);
    void SetSlotLayout(int32_t slotLayout) { m_slotLayout = slotLayout; }

private:
    int32_t m_command = 0;
    char m_textId[kGuideTextSize] = {};
    int32_t m_gesture = GuideGesture_None;
    int32_t m_slotLayout = -1;
    bool m_selected = false;
};
