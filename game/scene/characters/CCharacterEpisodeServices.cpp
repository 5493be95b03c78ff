/*
 * Extends the item services with the character table, loaded after the base's part and unloaded
 * before it, so the two nest; without a character manager only the base's part runs.
 */
#include "game/scene/characters/CCharacterEpisodeServices.h"

#include "game/scene/characters/CCharacterManager.h"

void CCharacterEpisodeServices::OnGameAreaLoad()
{
    CItemEpisodeServices::OnGameAreaLoad();
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->LoadTable();
}

void CCharacterEpisodeServices::OnGameAreaUnload()
{
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->UnloadTable();
    CItemEpisodeServices::OnGameAreaUnload();
}
