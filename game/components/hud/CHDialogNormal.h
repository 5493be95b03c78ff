// The normal dialogue HUD that the dialogue components share. Until the
// dialogue HUD draws its lines it loads no scene: Load answers true and the
// element shows nothing.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class CHDialogNormal : public KdResourceUserInterface {
public:
    CHDialogNormal() : KdResourceUserInterface("HDialog-Normal", 0, 1280, 1280) {}
    bool Load(KdLoadOptions) override { return true; }
};
