// The animation subsystem's part in engine start and stop: the create
// callbacks and object sizes of its scene classes. The program adds the
// hooks before it starts the engine.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PEngineHooks;

class PAnimationEngine {
public:
    static const PEngineHooks* hooks();
    // Adds the hooks to the engine's start and stop (0, also when they are
    // in already).
    static PResult addHooks();

    // Binds every animation data class to its element type.
    static PResult registerClasses();
};

} // namespace Zaviz
