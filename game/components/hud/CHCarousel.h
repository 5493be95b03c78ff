// The HUD element of the carousel of items: an element of the component manager's group
// "HCarousel", loaded from its scene. It shows the scene as it stands until its
// component drives it.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class CHCarousel : public KdResourceUserInterface {
public:
    explicit CHCarousel(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
};
