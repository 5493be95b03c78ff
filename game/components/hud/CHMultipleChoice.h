// The HUD element of the answers of a multiple-choice or true-or-false page: an element of the component
// manager's group "HMultipleChoice", loaded from its scene. It shows the scene as it stands until its
// component drives it.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class CHMultipleChoice : public KdResourceUserInterface {
public:
    explicit CHMultipleChoice(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
};
