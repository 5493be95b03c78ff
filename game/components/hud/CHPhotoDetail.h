// The HUD element of the photo whose details the player points at: an element of the component manager's
// group "HPhotoDetail", loaded from its scene. It shows the scene as it stands until its component drives it.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class CHPhotoDetail : public KdResourceUserInterface {
public:
    explicit CHPhotoDetail(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
};
