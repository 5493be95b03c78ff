// A group of hints of the button guide: up to eight slots hanging from one
// anchor of the screen. CGuideGroup is the base the on-screen groups share;
// CGuideGroupParam is the description that contexts and scripts fill, taken
// from the guide's pool of 64 or handed in (adopted) by its owner.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/core/KdAllocationPool.h"
#include "game/common/guide/CGuideSlot.h"

class CContextGuided;
class CController;
class CGuideLayoutParam;
class IGuideSceneContext;

class CGuideGroup {
public:
    static constexpr int32_t kMaxSlots = 8;

    virtual ~CGuideGroup() = default;
    // Clears the slot pointers (the slots themselves are left alone).
    virtual void Reset();

    int32_t GetSlotCount() const { return m_slotCount; }
    // Null outside 0..count-1.
    CGuideSlot* GetSlot(int32_t index) const
    {
        return index >= 0 && index < m_slotCount ? m_slots[index] : nullptr;
    }

protected:
    // False, storing nothing, when the group already holds eight slots.
    bool AppendSlot(CGuideSlot* slot);

    CGuideSlot* m_slots[kMaxSlots] = {};
    int32_t m_slotCount = 0;
};

class CGuideGroupParam : public CGuideGroup, public KdAllocationPoolElement<CGuideGroupParam> {
public:
    CGuideGroupParam();
    // Gives its slots back and leaves the layout that holds it.
    ~CGuideGroupParam() override;
    CGuideGroupParam(const CGuideGroupParam&) = delete;
    CGuideGroupParam& operator=(const CGuideGroupParam&) = delete;

    // Gives the slots back, then: name "", alignment BottomRight, anchor
    // BottomRight, floating position 0, disabled, slide, not changed, no
    // owner, not adopted, no scene context, style 0, side 1, not visible.
    void Reset() override;
    // Whether the group may be on screen now. A group shown only because the
    // scenario context sits right on top of its owner answers so one call
    // late, so that it does not flash up for a scenario that only passes.
    virtual bool IsVisible();
    void ClearVisibility();

    // The slots it holds; none once the pools they came from are gone.
    int32_t GetSlotCount() const { return GetLiveSlotCount(); }
    // Null outside 0..count-1.
    CGuideSlotParam* GetSlotParam(int32_t index) const
    {
        return index < GetLiveSlotCount() ? static_cast<CGuideSlotParam*>(GetSlot(index)) : nullptr;
    }

    // A slot from the pool, appended. Refused (null, with a log line) for a
    // command outside the table, a gesture below -1 or past the table, a
    // slot layout outside 0..7, a full group or an empty pool.
    CGuideSlotParam* AddSlot(int32_t command, const char* textId, int32_t gesture, int32_t slotLayout);
    void RemoveAllSlots();
    // Disabling also sets changed; enabling leaves it as it is.
    void SetEnabled(bool enabled);
    // The first slot with both equal; null when none.
    CGuideSlotParam* FindSlot(int32_t command, int32_t gesture) const;
    CGuideSlotParam* GetCancelSlot() const { return FindSlot(kGuideCancelCommand, GuideGesture_None); }
    // Sets it on every slot; a slot layout outside 0..7 is refused (false).
    bool SetSlotLayouts(int32_t slotLayout);
    // A text that contains "_" as it is, any other "HGuide_" and the text;
    // out holds kGuideTextSize characters.
    static void MakeTextId(const char* text, char* out);

    // Whether the anchor changed: a table name other than the current anchor
    // sets it and every slot's layout to its default; "Auto(c,r)" or a node
    // name of the scene context's user interface makes the group Floating at
    // that point. The changed flag is left alone: a group on screen keeps its
    // old anchor until it is rebuilt.
    bool SetAnchor(const char* name);
    // The point of the 1280 by 720 virtual screen (centred on 0, x to the
    // right, z up) that "Auto(c,r)" or a node name stands for: columns 100
    // apart from x = -500, rows 50 apart downwards from z = 250. False, out
    // unchanged, for a malformed "Auto", a point off the screen, or a node
    // that cannot be found or projected.
    bool ComputeFloatingPosition(const char* name, Vector3& out) const;
    // Adds the controller's hint when it has one (its command is not -1),
    // with the text made by MakeTextId; false when nothing was added.
    bool AddControllerSlot(CController* controller, const char* text, int32_t slotLayout);

    // Value semantics: the slots are copied into new slots from the pool.
    void CopyFrom(const CGuideGroupParam& other);
    bool IsEqual(const CGuideGroupParam& other) const;

    // The operations behind the "GuideGroup" natives; names come from
    // scripts and are looked up in the tables.
    void BuildAndEnable(const char* focusText, const char* inputText, const char* anchorName,
                        const char* alignmentName);
    bool BuildSlot(const char* commandName, const char* text, const char* gestureName,
                   const char* slotLayoutName);
    bool BuildOneCancelSlot(const char* text);
    void Enable(const char* anchorName, const char* alignmentName);
    void Disable() { SetEnabled(false); }
    void DisableAndUnbuild();
    void SetAnchorParameters(const char* anchorName, const char* alignmentName);
    // The slot of that command and gesture gets the text (made into a text id
    // unless raw); no matching slot, nothing changes.
    void SetSlotTextId(const char* commandName, const char* gestureName, const char* text, bool raw);

    const char* GetName() const { return m_name; }
    void SetName(const char* name);
    int32_t GetAlignment() const { return m_alignment; }
    void SetAlignment(int32_t alignment) { m_alignment = alignment; }
    int32_t GetAnchor() const { return m_anchor; }
    // Stores the index as it is (the layout's AddGroup); SetAnchor is the
    // by-name form that also sets the slot layouts.
    void SetAnchorIndex(int32_t anchor) { m_anchor = anchor; }
    const Vector3& GetFloatingPosition() const { return m_floatingPosition; }
    // Stores the point as it is (the components place their action group on
    // their HUD's "Guide_Action" node); the anchor is left alone.
    void SetFloatingPosition(const Vector3& position) { m_floatingPosition = position; }
    bool IsEnabled() const { return m_enabled; }
    int32_t GetEffectKind() const { return m_effectKind; }
    void SetEffectKind(int32_t kind) { m_effectKind = kind; }
    // Cleared by the on-screen group when it builds the group.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    CContextGuided* GetOwner() const { return m_owner; }
    void SetOwner(CContextGuided* owner) { m_owner = owner; }
    bool IsAdopted() const { return m_adopted; }
    void SetAdopted(bool adopted) { m_adopted = adopted; }
    IGuideSceneContext* GetSceneContext() const { return m_sceneContext; }
    void SetSceneContext(IGuideSceneContext* context) { m_sceneContext = context; }
    // Read by the components to choose their hints' slot layouts through
    // GetGuideSlotLayout; the guide itself never reads them.
    int32_t GetSlotStyle() const { return m_slotStyle; }
    void SetSlotStyle(int32_t style) { m_slotStyle = style; }
    int32_t GetSide() const { return m_side; }
    void SetSide(int32_t side) { m_side = side; }
    bool IsVisibleNow() const { return m_visibleNow; }
    bool IsVisibleBefore() const { return m_visibleBefore; }

    // The layout that holds the group (kept by the layout).
    CGuideLayoutParam* GetLayout() const { return m_layout; }
    void SetLayout(CGuideLayoutParam* layout) { m_layout = layout; }

private:
    // Whether the slots held came from the pools there are now: pools
    // destroyed (or made anew) since took them away.
    bool AreSlotsLive() const;
    // The slots held when they are live, else none.
    int32_t GetLiveSlotCount() const { return AreSlotsLive() ? m_slotCount : 0; }
    // Forgets slots that are not live, so that nothing reads or frees them.
    void ForgetStaleSlots();

    char m_name[kGuideTextSize] = {};
    int32_t m_alignment = GuideAlignment_BottomRight;
    int32_t m_anchor = GuideAnchor_BottomRight;
    Vector3 m_floatingPosition = Vector3::constructSplat(0.0f);
    bool m_enabled = false;
    int32_t m_effectKind = GuideEffect_Slide;
    bool m_changed = false;
    CContextGuided* m_owner = nullptr;
    bool m_adopted = false;
    IGuideSceneContext* m_sceneContext = nullptr;
    int32_t m_slotStyle = 0;
    int32_t m_side = 1;
    bool m_visibleNow = false;
    bool m_visibleBefore = false;
    CGuideLayoutParam* m_layout = nullptr;
    // The pools' generation when the slots held now were taken.
    uint32_t m_slotGeneration = 0;
};
