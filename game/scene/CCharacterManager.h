// Stands in for the character manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order. It answers the two questions the components' dialogue
// lines ask of it, for a manager that holds no character: no row, nothing
// shown. Both are virtual so that a test can stand a character in.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class CCharacterManager : public KdSingleton<CCharacterManager> {
public:
    CCharacterManager() = default;
    ~CCharacterManager() override = default;

    // The row of the character of that name; -1 when absent.
    virtual int32_t FindCharacter(const char*) const { return -1; }
    // Whether the character of that row shows its sub-object of that name.
    virtual bool GetSubObjectVisible(int32_t, const char*) const { return false; }
};
