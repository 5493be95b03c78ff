/*
 * Finds the carousel's scene nodes by name, keeps plain pointers to them and turns the callers'
 * requests into enabled flags, textures, tints, texts and clips. OnInit does the lookups and ends
 * in mode 0; OnRelease forgets the pointers, and between the two the setters work on whatever was
 * found. The scene may lack a node, so enabling, clips and texts test the pointer first and then
 * do nothing. Item slots run from 0 to 4, while the pairs are indexed 0 for left and 1 for right.
 */
#include "game/components/carousel/CHCarousel.h"

#include <cstdio>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

namespace {

constexpr const char* kSideNames[2] = {"Left", "Right"};

bool IsSlot(int32_t slot)
{
    return slot >= 0 && slot < CHCarousel::kItemCount;
}

void EnableNode(Zaviz::PNode* node, bool enabled)
{
    if (node)
        node->setEnabled(enabled);
}

// A missing object and a missing clip both end as a null animation, and the object then keeps the
// clip it had.
void Play(KdAnimatedObject* object, const char* clip)
{
    if (Zaviz::PAnimation* animation = object ? object->FindAnimation(clip) : nullptr)
        object->PlayAnimation(animation, false, false);
}

// A flag rather than a factor: both states write absolute values, so dimming twice gives the same
// result as dimming once.
void Dim(Zaviz::PRenderNode* node, bool dimmed)
{
    const float tint = dimmed ? 0.5f : 1.0f;
    HudPicture::SetVector(node, "colEmissive", Vector4::constructXYZW(tint, tint, tint, tint));
    HudPicture::SetFloat(node, "fAlpha", dimmed ? 0.75f : 1.0f);
}

} // namespace

void CHCarousel::SetMode(int32_t mode)
{
    m_mode = mode;
    for (Zaviz::PNode* frame : m_selectionFrames)
        if (frame)
            SetNodeEnabledRecursive(frame, mode == 2);
    EnableNode(m_halo, false);
    // The title is looked up twice under one name, as a text and as a bare node. When no text
    // object was found, the node itself is switched, so the title still follows the mode.
    if (m_title)
        m_title->SetNodeEnabled(mode != 0);
    else
        EnableNode(m_titleNode, mode != 0);
    for (Zaviz::PRenderNode* mark : m_itemMarks)
        EnableNode(mark, false);
    for (Zaviz::PRenderNode* mark : m_ghostMarks)
        EnableNode(mark, false);
}

void CHCarousel::PlayAnimation(int32_t kind)
{
    // The two turn kinds have the same numbers as kTurnNext (0) and kTurnPrevious (2) of
    // CComponentCarousel; 1 falls to the default and plays nothing.
    switch (kind) {
    case kTurnLeft:
        Play(m_turn, "TurnLeft");
        break;
    case kTurnRight:
        Play(m_turn, "TurnRight");
        break;
    case kLeftAppear:
    case kLeftDisappear:
    case kLeftNormal:
    case kRightAppear:
    case kRightDisappear:
    case kRightNormal: {
        static const char* const clips[3] = {"Appear", "Disappear", "Normal"};
        const bool right = kind >= kRightAppear;
        // Depends on the enum's order, three left kinds from 3 and then the three right ones in
        // the same sequence. kRightNormal is 8: right is true and (8 - 3) % 3 = 2 picks "Normal";
        // kLeftDisappear is 4 and picks clip 1.
        Play(m_selectionObjects[right ? 1 : 0], clips[(kind - kLeftAppear) % 3]);
        break;
    }
    default:
        break;
    }
}

void CHCarousel::PoseTurnAtStart()
{
    if (Zaviz::PAnimation* normal = m_turn ? m_turn->FindAnimation("Normal") : nullptr)
        m_turn->PoseAtStart(normal);
}

bool CHCarousel::IsTurnFinished() const
{
    // A scene without the turn object counts as finished, so a caller that waits for the turn is
    // not held up for good.
    return !m_turn || m_turn->IsAnimationFinished();
}

bool CHCarousel::IsSelectionPlaying() const
{
    for (const KdAnimatedObject* object : m_selectionObjects)
        if (object && object->IsPlaying())
            return true;
    return false;
}

void CHCarousel::SetItemPicture(int32_t slot, Zaviz::PTexture* texture)
{
    if (IsSlot(slot))
        HudPicture::SetTexBase(m_items[slot], texture);
}

void CHCarousel::ShowItem(int32_t slot, bool show)
{
    if (IsSlot(slot))
        EnableNode(m_items[slot], show);
}

void CHCarousel::SetGhostPicture(bool right, Zaviz::PTexture* texture)
{
    HudPicture::SetTexBase(m_ghosts[right ? 1 : 0], texture);
}

void CHCarousel::ShowGhost(bool right, bool show)
{
    EnableNode(m_ghosts[right ? 1 : 0], show);
}

void CHCarousel::SetSlotPicture(int32_t side, Zaviz::PTexture* texture)
{
    if (side == 0 || side == 1)
        HudPicture::SetTexBase(m_slots[side], texture);
}

void CHCarousel::ShowSlot(int32_t side, bool show)
{
    // A slot picture is switched with its sub-tree, as the selection frames are, whereas items and
    // ghosts go through EnableNode.
    if ((side == 0 || side == 1) && m_slots[side])
        SetNodeEnabledRecursive(m_slots[side], show);
}

void CHCarousel::SetItemDimmed(int32_t slot, bool dimmed)
{
    if (IsSlot(slot))
        Dim(m_items[slot], dimmed);
}

void CHCarousel::SetGhostDimmed(bool right, bool dimmed)
{
    Dim(m_ghosts[right ? 1 : 0], dimmed);
}

void CHCarousel::ShowButton(bool show)
{
    EnableNode(m_button, show);
}

void CHCarousel::ShowItemMark(int32_t slot, bool show)
{
    if (IsSlot(slot))
        EnableNode(m_itemMarks[slot], show);
}

void CHCarousel::ShowGhostMark(bool right, bool show)
{
    EnableNode(m_ghostMarks[right ? 1 : 0], show);
}

void CHCarousel::SetTitle(const char* text)
{
    if (m_title)
        m_title->SetText(text ? text : "");
}

void CHCarousel::SetItemName(const char* text)
{
    if (m_itemName)
        m_itemName->SetText(text ? text : "");
}

void CHCarousel::SetValidated(bool validated)
{
    // The flag is stored before the text is tested, so IsValidated answers correctly in a scene
    // without the name text.
    m_validated = validated;
    if (!m_itemName)
        return;
    if (validated)
        m_itemName->SetColor(255, 150, 0, 255);
    else
        m_itemName->SetColor(255, 255, 255, 255);
}

Zaviz::PRenderNode* CHCarousel::GetItemNode(int32_t slot) const
{
    return IsSlot(slot) ? m_items[slot] : nullptr;
}

Zaviz::PTexture* CHCarousel::GetItemPicture(int32_t slot) const
{
    return IsSlot(slot) ? HudPicture::TexBase(m_items[slot]) : nullptr;
}

Zaviz::PTexture* CHCarousel::GetGhostPicture(bool right) const
{
    return HudPicture::TexBase(m_ghosts[right ? 1 : 0]);
}

bool CHCarousel::IsItemShown(int32_t slot) const
{
    // The range test has to stay first: it keeps a bad slot from indexing m_items.
    return IsSlot(slot) && m_items[slot] && m_items[slot]->isEnabled();
}

bool CHCarousel::IsGhostShown(bool right) const
{
    const Zaviz::PRenderNode* ghost = m_ghosts[right ? 1 : 0];
    return ghost && ghost->isEnabled();
}

void CHCarousel::OnInit()
{
    Forget();
    m_turn = FindAnimatedObject("Turn");
    char name[64];
    for (int32_t side = 0; side < 2; ++side) {
        std::snprintf(name, sizeof name, "Selection%s", kSideNames[side]);
        // One name serves two lookups: the animated object plays the clips, the node is what
        // SetMode enables.
        m_selectionObjects[side] = FindAnimatedObject(name);
        m_selectionFrames[side] = FindNode(name);
        std::snprintf(name, sizeof name, "Ghost%s", kSideNames[side]);
        m_ghosts[side] = FindRenderNode(name);
        std::snprintf(name, sizeof name, "Ghost%s_Analyzed", kSideNames[side]);
        m_ghostMarks[side] = FindRenderNode(name);
    }
    for (int32_t slot = 0; slot < kItemCount; ++slot) {
        std::snprintf(name, sizeof name, "Item%d", int(slot));
        m_items[slot] = FindRenderNode(name);
        // The mark's name follows its item node's own name.
        std::snprintf(name, sizeof name, "Item%d_Analyzed", int(slot));
        m_itemMarks[slot] = FindRenderNode(name);
    }
    m_halo = FindRenderNode("SelectionHalo");
    m_slots[0] = FindRenderNode("SlotFullL");
    m_slots[1] = FindRenderNode("SlotFullR");
    m_button = FindRenderNode("ButtonL");
    m_itemName = FindHudText(*this, "ObjetName_Text");
    m_title = FindHudText(*this, "MinigameName_Text");
    m_titleNode = FindNode("MinigameName_Text");
    m_validated = false;
    // Comes after the lookups because it writes to the nodes just found; called earlier, it would
    // leave the frames, halo, title and marks as the scene file has them.
    SetMode(0);
}

void CHCarousel::OnRelease()
{
    Forget();
}

// The tint lives in the nodes and outlasts a showing, so an item dimmed last time would otherwise
// come back dimmed.
void CHCarousel::OnAppearEnter()
{
    for (int32_t slot = 0; slot < kItemCount; ++slot)
        SetItemDimmed(slot, false);
}

// Takes the textures off the item, ghost and slot nodes, so that these do not go on referring to
// pictures that may be released while the element is hidden.
void CHCarousel::OnDisappearExit()
{
    for (int32_t slot = 0; slot < kItemCount; ++slot)
        SetItemPicture(slot, nullptr);
    for (bool right : {false, true})
        SetGhostPicture(right, nullptr);
    for (int32_t side = 0; side < 2; ++side)
        SetSlotPicture(side, nullptr);
}

// Clears pointers without deleting anything. The mode and the validated flag stay; OnInit resets
// those two itself.
void CHCarousel::Forget()
{
    m_turn = nullptr;
    for (int32_t side = 0; side < 2; ++side) {
        m_selectionObjects[side] = nullptr;
        m_selectionFrames[side] = nullptr;
        m_ghosts[side] = nullptr;
        m_ghostMarks[side] = nullptr;
        m_slots[side] = nullptr;
    }
    for (int32_t slot = 0; slot < kItemCount; ++slot) {
        m_items[slot] = nullptr;
        m_itemMarks[slot] = nullptr;
    }
    m_halo = nullptr;
    m_button = nullptr;
    m_itemName = nullptr;
    m_title = nullptr;
    m_titleNode = nullptr;
}
