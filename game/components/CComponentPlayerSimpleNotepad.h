// Stands in for the notepad's simple component player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CComponentPlayerSimpleNotepad : public KdSingleton<CComponentPlayerSimpleNotepad> {
public:
    CComponentPlayerSimpleNotepad() = default;
    ~CComponentPlayerSimpleNotepad() override = default;
};
