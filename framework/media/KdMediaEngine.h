// The framework media subsystem's part in engine start: the create
// callbacks and object sizes of the engine element types it owns (the
// animation transition controller and the target blender), bound by one
// explicit call in a fixed order. The program adds the hooks before it
// starts the engine.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {
struct PEngineHooks;
}

class KdMediaEngine {
public:
    static const Zaviz::PEngineHooks* hooks();
    // Adds the hooks to the engine's start and stop (0, also when they are
    // in already).
    static Zaviz::PResult addHooks();

    // Binds "ANIMATIONTRANSITIONCONTROLLER" and "KADRISTARGETBLENDER".
    static Zaviz::PResult registerClasses();
};
