// The scene's part of the game area's load and unload: the item group (the
// base) and the character table "Feature/Character" with the facial lines
// of the dialogue tables the game area loaded just before. Unloading the
// table unloads every character still loaded.
#pragma once

#include "game/scene/items/CItemEpisodeServices.h"

class CCharacterEpisodeServices : public CItemEpisodeServices {
public:
    void OnGameAreaLoad() override;
    void OnGameAreaUnload() override;
};
