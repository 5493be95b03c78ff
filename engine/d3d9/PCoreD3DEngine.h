// The Direct3D back end's part in engine start and stop, made by explicit
// calls in a fixed order (never by static construction): the "D3DSHADER"
// class, the "CoreD3D" and "Cg" utilities (started later by priority, Cg
// first), the two skinning parameter-source entries and the Cg compiler
// option semantics. The program adds the hooks before it starts the engine.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PEngineHooks;

class PCoreD3DEngine {
public:
    static const PEngineHooks* hooks();
    // 0, also when the hooks are in already.
    static PResult addHooks();

    // The registrations in their order: 0 or the first failure.
    static PResult registerBackEnd();
    // Undoes them in the reverse order.
    static void unregisterBackEnd();
};

} // namespace Zaviz
