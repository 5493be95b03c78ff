// One hint on screen: the slot description it shows, the HUD copy that
// draws it, the text id shown now, and a small machine that shows the
// copy's "Selection" highlight while the description is selected.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdStateGraph.h"
#include "game/common/guide/CGuideSlot.h"

class IGuideHud;
class IGuideHudAnchor;
class IGuideHudSlot;

class CGuideSlotUI : public CGuideSlot, public KdAllocationPoolElement<CGuideSlotUI> {
public:
    CGuideSlotUI();

    // No description, no text id shown.
    void Reset() override;

    void Attach(CGuideSlotParam* description) { m_description = description; }
    void Detach() { m_description = nullptr; }
    CGuideSlotParam* GetDescription() const { return m_description; }

    // Takes a copy of the description's slot layout from the HUD, sets its
    // pictures, text and selection and hangs it under the anchor. False,
    // with nothing taken, when the HUD has no free copy of that layout.
    bool Build(IGuideHud* hud, IGuideHudAnchor* anchor);
    // Gives the copy back to the HUD.
    void Unbuild();
    // While the group is shown: a changed text id is shown anew, then the
    // selection follows the description.
    void Update();

    IGuideHudSlot* GetInstance() const { return m_instance; }
    const char* GetShownTextId() const { return m_shownTextId; }

private:
    // Shows the selection highlight while the description is selected.
    class Selection : public KdStateGraph {
    public:
        Selection();
        void Begin(IGuideHudSlot* instance, CGuideSlotParam* description);
        void End();
        bool IsSelected() const { return GetState() == &m_selected; }

    private:
        void SelectedEnter();
        void SelectedUpdate();
        void UnselectedEnter();
        void UnselectedUpdate();

        KdState m_selected;
        KdState m_unselected;
        IGuideHudSlot* m_instance = nullptr;
        CGuideSlotParam* m_description = nullptr;
    };

    // The "Menu" table's text of the description's text id on the copy.
    void ApplyText();

    CGuideSlotParam* m_description = nullptr;
    IGuideHud* m_hud = nullptr;
    IGuideHudSlot* m_instance = nullptr;
    char m_shownTextId[kGuideTextSize] = {};
    Selection m_selection;
};
