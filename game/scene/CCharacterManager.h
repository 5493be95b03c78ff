// Stands in for the character manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CCharacterManager : public KdSingleton<CCharacterManager> {
public:
    CCharacterManager() = default;
    ~CCharacterManager() override = default;
};
