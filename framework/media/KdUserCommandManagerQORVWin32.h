// Stands in for the user-command manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdUserCommandManagerQORVWin32 : public KdSingleton<KdUserCommandManagerQORVWin32> {
public:
    KdUserCommandManagerQORVWin32() = default;
    ~KdUserCommandManagerQORVWin32() override = default;
};
