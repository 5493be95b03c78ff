// "CoreD3D" (priority 128): starting it lists the HLSL and Cg program
// handlers with the engine's code handlers (the Cg one also with the
// profile-checking handlers); stopping it takes them out again.
#pragma once

#include "engine/core/attributes/PUtility.h"

namespace Zaviz {

class PUtilityCoreD3D : public PUtility {
public:
    PUtilityCoreD3D() : PUtility("CoreD3D", 128) {}
    static PUtilityCoreD3D* instance();

    // A handler listed already stays as it is. 0.
    PResult initialise() override;
    PResult shutdown() override;
};

} // namespace Zaviz
