// A guide HUD that draws nothing and records what the on-screen guide did
// to it: hints of 100 by 40 units, six per slot layout, sixteen anchor
// nodes, each anchor's template at a place of its own.
#pragma once

#include <array>
#include <string>

#include "game/common/guide/GuideTables.h"
#include "game/menus/guide/IGuideHud.h"

namespace guidetest {

// An anchor keeps what the HUD and the guide wrote to it. There is no scene node behind it, so
// GetNode gives null and a test reads the place from the position field.
struct RecordingAnchor : IGuideHudAnchor {
    Zaviz::PNode* GetNode() override { return nullptr; }
    bool taken = false;
    int anchor = -1;
    Vector3 position = Vector3::constructSplat(0.0f);
};

struct RecordingSlot : IGuideHudSlot {
    void SetVisible(bool flag) override { visible = flag; }
    // Null is recorded as empty text, because assigning a null pointer to a std::string is
    // undefined.
    void SetText(const char* value) override { text = value ? value : ""; }
    void SetIconTexture(Zaviz::PTexture* texture) override { icon = texture; }
    void SetGestureTexture(Zaviz::PTexture* texture) override { gesture = texture; }
    void SetIconVisible(bool flag) override { iconVisible = flag; }
    void SetGestureVisible(bool flag) override { gestureVisible = flag; }
    void SetSelectionVisible(bool flag) override { selectionVisible = flag; }
    // The width lies in x and the height in z, with y left at zero.
    Vector3 GetSize() const override { return Vector3::constructXYZ(100.0f, 0.0f, 40.0f); }
    void SetPosition(const Vector3& value) override { position = value; }
    void AttachTo(IGuideHudAnchor* anchor) override { parent = anchor; }
    void Detach() override { parent = nullptr; }
    void SetAlpha(float value) override { alpha = value; }

    // This flag belongs to the HUD's take and release; the guide's own calls do not change it. The
    // values below it stay readable after a release, until the slot is taken again.
    bool taken = false;
    int slotLayout = -1;
    bool visible = false;
    std::string text;
    Zaviz::PTexture* icon = nullptr;
    Zaviz::PTexture* gesture = nullptr;
    bool iconVisible = false;
    bool gestureVisible = false;
    bool selectionVisible = false;
    Vector3 position = Vector3::constructSplat(0.0f);
    IGuideHudAnchor* parent = nullptr;
    float alpha = 1.0f;
};

class RecordingGuideHud : public IGuideHud {
public:
    // A seventh slot of the same layout is refused with null until one of the six is given back.
    static constexpr int kSlotsPerLayout = 6;
    static constexpr int kAnchorCount = 16;
    // The command whose input has a gesture picture of its own.
    static constexpr int kReplacingCommand = 29;

    static Vector3 TemplatePosition(int anchor)
    {
        // Each anchor number gets its own x, so a test can tell from a position which template it
        // came from: anchor 3 lies at (300, 0, -300).
        return Vector3::constructXYZ(float(100 * anchor), 0.0f, -300.0f);
    }
    static Zaviz::PTexture* IconOf(int command) { return Fake(100 + command); }
    // Icons count from 100 and gestures from 200, so the two kinds stay apart only while commands
    // are below 100. Command 29 gives id 129, gesture 3 gives id 203.
    static Zaviz::PTexture* GestureOf(int gesture) { return Fake(200 + gesture); }

    bool LoadHud() override
    {
        ++loads;
        return true;
    }
    void UnloadHud() override { ++unloads; }
    void UpdateHud() override { ++updates; }
    void RenderHud() override { ++renders; }
    void SetHudVisible(bool flag) override { visible = flag; }

    IGuideHudSlot* TakeSlotInstance(int32_t slotLayout) override
    {
        // The check must come before the layout is used as an index, as a value outside the range
        // would reach past the slots array.
        if (slotLayout < 0 || slotLayout >= kGuideSlotLayoutCount)
            return nullptr;
        for (int index = 0; index < kSlotsPerLayout; ++index) {
            // The slots lie layout after layout in one flat array: layout 2, index 3 is element 2
            // * 6 + 3 = 15.
            RecordingSlot& slot = slots[slotLayout * kSlotsPerLayout + index];
            if (!slot.taken) {
                // The whole record is replaced before it is handed out, so that no text, texture
                // or parent of the former user shows up in the next one's checks. The taken flag
                // therefore has to be set after this line.
                slot = RecordingSlot();
                slot.taken = true;
                slot.slotLayout = slotLayout;
                slot.visible = true;
                return &slot;
            }
        }
        return nullptr;
    }
    void ReleaseSlotInstance(IGuideHudSlot* slot) override
    {
        // The cast holds only for slots handed out by TakeSlotInstance, and the pointer is used
        // without a null check.
        auto* recorded = static_cast<RecordingSlot*>(slot);
        recorded->visible = false;
        recorded->taken = false;
    }
    IGuideHudAnchor* TakeAnchorInstance(int32_t anchor) override
    {
        // Nodes are not tied to an anchor number: the first free one is used, so the same anchor
        // taken twice without a release gives two different nodes.
        for (RecordingAnchor& node : anchors)
            if (!node.taken) {
                node.taken = true;
                node.anchor = anchor;
                node.position = TemplatePosition(anchor);
                return &node;
            }
        return nullptr;
    }
    void ReleaseAnchorInstance(IGuideHudAnchor* anchor) override
    {
        static_cast<RecordingAnchor*>(anchor)->taken = false;
    }
    void SetAnchorPosition(IGuideHudAnchor* anchor, const Vector3& position) override
    {
        static_cast<RecordingAnchor*>(anchor)->position = position;
    }
    Vector3 GetAnchorTemplatePosition(IGuideHudAnchor* anchor) override
    {
        // The answer is worked out from the anchor number and not from the recorded position, so
        // it stays the same after SetAnchorPosition has moved the node.
        return TemplatePosition(static_cast<RecordingAnchor*>(anchor)->anchor);
    }
    Zaviz::PTexture* GetGestureTexture(int32_t gesture, int32_t command, bool& iconReplaced) override
    {
        // The flag is written on every call, so the caller's earlier value never survives.
        iconReplaced = command == kReplacingCommand;
        return GestureOf(gesture);
    }
    Zaviz::PTexture* GetCommandIconTexture(int32_t command) override { return IconOf(command); }

    int TakenSlots() const
    {
        int count = 0;
        // A bool adds as 0 or 1, so the sum is the number of slots not yet given back.
        for (const RecordingSlot& slot : slots)
            count += slot.taken;
        return count;
    }
    int TakenAnchors() const
    {
        int count = 0;
        for (const RecordingAnchor& anchor : anchors)
            count += anchor.taken;
        return count;
    }

    // Pointers into this array and the next are handed to the guide, so the HUD has to stay in
    // place and outlive their use.
    std::array<RecordingSlot, kGuideSlotLayoutCount * kSlotsPerLayout> slots;
    std::array<RecordingAnchor, kAnchorCount> anchors;
    bool visible = false;
    int loads = 0;
    int unloads = 0;
    int updates = 0;
    int renders = 0;

private:
    // Textures the guide only passes on: addresses stand for them.
    static Zaviz::PTexture* Fake(int id)
    {
        // The storage is static so that the same id gives the same address on each call, which
        // lets tests compare pointers. Ids must stay from 0 to 511, and the result must not be
        // used as a real texture.
        static char storage[512];
        return reinterpret_cast<Zaviz::PTexture*>(&storage[id]);
    }
};

} // namespace guidetest
