/*
 * Drives the four picture wheels of the profiler's HUD: finds their scene objects by name, turns
 * them, fills their pictures and tints them. OnInit stores the objects and picture nodes in two
 * tables indexed by slot and part, and the other methods work through these until Forget empties
 * them. Highlight and validated tint write the same shader colour, so whichever is called last is
 * the one shown.
 */
#include "game/components/profiler/CHProfiler.h"

#include <cstdio>

#include "framework/media/KdAnimatedObject.h"
#include "game/components/hud/CHudPicture.h"

namespace {

constexpr const char* kPartNames[CHProfiler::kPartCount] = {"Left", "Center", "Right"};

bool IsSlot(int32_t slot)
{
    return slot >= 0 && slot < CHProfiler::kSlotCount;
}

bool IsPart(int32_t part)
{
    return part >= 0 && part < CHProfiler::kPartCount;
}

void Tint(Zaviz::PRenderNode* node, float value)
{
    HudPicture::SetVector(node, "colAdditive", Vector4::constructXYZW(value, value, value, value));
}

} // namespace

// A kind other than the three constants, or a clip the slot lacks, leaves the slot as it is.
void CHProfiler::PlaySlotAnimation(int32_t slot, int32_t kind)
{
    if (!IsSlot(slot) || !m_slots[slot])
        return;
    if (kind == kNormal) {
        PoseSlotAtStart(slot);
        return;
    }
    const char* clip = kind == kTurnLeft ? "TurnLeft" : kind == kTurnRight ? "TurnRight" : nullptr;
    if (Zaviz::PAnimation* animation = clip ? m_slots[slot]->FindAnimation(clip) : nullptr)
        m_slots[slot]->PlayAnimation(animation, false, false);
}

// Counts a missing slot as finished, so a caller waiting for the turn to end is not held up by it.
bool CHProfiler::IsSlotAnimationFinished(int32_t slot) const
{
    return !IsSlot(slot) || !m_slots[slot] || m_slots[slot]->IsAnimationFinished();
}

void CHProfiler::PoseSlotAtStart(int32_t slot)
{
    KdAnimatedObject* object = IsSlot(slot) ? m_slots[slot] : nullptr;
    if (Zaviz::PAnimation* normal = object ? object->FindAnimation("Normal") : nullptr)
        object->PoseAtStart(normal);
}

void CHProfiler::SetSlotPicture(int32_t slot, int32_t part, Zaviz::PTexture* texture)
{
    if (IsSlot(slot) && IsPart(part))
        HudPicture::SetTexBase(m_pictures[slot][part], texture);
}

Zaviz::PTexture* CHProfiler::GetSlotPicture(int32_t slot, int32_t part) const
{
    return IsSlot(slot) && IsPart(part) ? HudPicture::TexBase(m_pictures[slot][part]) : nullptr;
}

Zaviz::PRenderNode* CHProfiler::GetSlotNode(int32_t slot, int32_t part) const
{
    return IsSlot(slot) && IsPart(part) ? m_pictures[slot][part] : nullptr;
}

// Leaves m_validated alone although it overwrites that tint.
void CHProfiler::HighlightSlot(int32_t slot)
{
    for (int32_t each = 0; each < kSlotCount; ++each)
        for (Zaviz::PRenderNode* node : m_pictures[each])
            Tint(node, each == slot ? 0.2f : 0.0f);
}

// Clearing sets the tint to 0 on the highlighted slot too, so a highlight has to be set again
// afterwards.
void CHProfiler::SetValidated(bool validated)
{
    m_validated = validated;
    for (auto& slot : m_pictures)
        for (Zaviz::PRenderNode* node : slot)
            Tint(node, validated ? 0.5f : 0.0f);
}

void CHProfiler::OnInit()
{
    char name[32];
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        std::snprintf(name, sizeof name, "Slot%d", int(slot));
        m_slots[slot] = FindAnimatedObject(name);
        for (int32_t part = 0; part < kPartCount; ++part) {
            // Slot 2, part 1 gives "Slot2_Center", kept in m_pictures[2][1].
            std::snprintf(name, sizeof name, "Slot%d_%s", int(slot), kPartNames[part]);
            m_pictures[slot][part] = FindRenderNode(name);
        }
    }
}

void CHProfiler::OnRelease()
{
    Forget();
}

// Takes the textures off but keeps the nodes, so SetSlotPicture can fill the same wheels again
// without another OnInit.
void CHProfiler::OnDisappearExit()
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        for (int32_t part = 0; part < kPartCount; ++part)
            SetSlotPicture(slot, part, nullptr);
}

void CHProfiler::Forget()
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        m_slots[slot] = nullptr;
        for (Zaviz::PRenderNode*& node : m_pictures[slot])
            node = nullptr;
    }
}
