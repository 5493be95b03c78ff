// The render states of one shader pass as the device takes them: the
// pass's state mask (which groups it sets at all) and its states
// translated into Direct3D values.
#pragma once

#include <cstdint>

#include "engine/d3d9/PCoreD3DPassState.h"

namespace Zaviz {

class PShaderGroupPass;

struct PCoreD3DStateBlock {
    // Rebuilds mask and block from the pass. A code without a device value
    // (a constant blend factor, a code past its table) leaves that state
    // at its default.
    void fillFromPass(const PShaderGroupPass& pass);

    // Low 16 bits: the state groups of PCoreD3DDeviceStateCache.
    uint32_t dirtyMask = 0;
    PCoreD3DPassState state;
};

} // namespace Zaviz
