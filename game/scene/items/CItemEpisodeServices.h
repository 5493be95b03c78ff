// The episode's item part: the group "ItemGame" is loaded and unloaded with
// the game area, reset for a new game and kept in the section "Item" of the
// episode save. The other parts of the episode services (notepad,
// information monitor, the world interaction's place) are written empty
// here; the layers that own them derive from this class and install theirs.
#pragma once

#include "app/episode/CEpisodeServices.h"

class CItemEpisodeServices : public CEpisodeServices {
public:
    static constexpr const char* kGroupName = "ItemGame";

    void OnGameAreaLoad() override;
    void OnGameAreaUnload() override;
    void ResetPart(Part part) override;
    bool SavePart(Part part, KdSerializer& serializer) override;
    void LoadPart(Part part, KdSerializer& serializer) override;
    const char* GetCurrentWorldId() override { return ""; }
    const char* GetCurrentViewId() override { return ""; }
};
