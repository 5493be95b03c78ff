// Stands in for the shader manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdShaderManager : public KdSingleton<KdShaderManager> {
public:
    KdShaderManager() = default;
    ~KdShaderManager() override = default;
};
