/*
 * Connects the loading, saving and resetting of an episode to one named group of the item manager.
 * The group is loaded with the game area and looked up again by name on each use. Only the kItems
 * part carries data here; for the other parts saving just opens a named section, and resetting and
 * loading do nothing.
 */
#include "game/scene/items/CItemEpisodeServices.h"

#include "framework/core/KdSerializer.h"
#include "game/scene/items/CItemManager.h"

namespace {

// Indexed by Part in SavePart, so the order must follow that enum.
const char* const PartSectionNames[] = {"Item", "Notepad", "InfoMonitor"};

int32_t GameGroup()
{
    CItemManager* items = CItemManager::GetInstance();
    // Since -1 also stands for a missing manager, a result of 0 or more tells the callers that
    // GetInstance is not null.
    return items ? items->FindGroup(CItemEpisodeServices::kGroupName) : -1;
}

} // namespace

void CItemEpisodeServices::OnGameAreaLoad()
{
    if (CItemManager* items = CItemManager::GetInstance())
        items->LoadGroup(kGroupName);
}

void CItemEpisodeServices::OnGameAreaUnload()
{
    CItemManager* items = CItemManager::GetInstance();
    if (items && items->FindGroup(kGroupName) >= 0)
        items->UnloadGroup(kGroupName);
}

void CItemEpisodeServices::ResetPart(Part part)
{
    if (part == kItems && GameGroup() >= 0)
        CItemManager::GetInstance()->ResetGroupState(GameGroup());
}

bool CItemEpisodeServices::SavePart(Part part, KdSerializer& serializer)
{
    // Without the group the section is written empty, so that the episode
    // file keeps its layout.
    if (part == kItems && GameGroup() >= 0)
        return CItemManager::GetInstance()->SaveGroup(GameGroup(), serializer);
    // Tested before the name lookup, which would otherwise read outside the table.
    if (part < kItems || part >= kPartCount)
        return false;
    return serializer.BeginSection(PartSectionNames[part], 0) != nullptr;
}

void CItemEpisodeServices::LoadPart(Part part, KdSerializer& serializer)
{
    if (part == kItems && GameGroup() >= 0)
        CItemManager::GetInstance()->LoadGroupState(GameGroup(), serializer);
}
