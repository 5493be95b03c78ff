// Stands in for the notepad book player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CComponentPlayerBookNotepad : public KdSingleton<CComponentPlayerBookNotepad> {
public:
    CComponentPlayerBookNotepad() = default;
    ~CComponentPlayerBookNotepad() override = default;
};
