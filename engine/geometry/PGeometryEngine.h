// The geometry subsystem's part in engine start and stop: its utilities
// (and the classes they bind) registered in their fixed order. The program
// adds the hooks before it starts the engine.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PEngineHooks;

class PGeometryEngine {
public:
    static const PEngineHooks* hooks();
    // Adds the hooks to the engine's start and stop (0, also when they are
    // in already).
    static PResult addHooks();

    // Registers the attribute tables' class and the sky box node, and lists the utilities
    // "Semantic", "Unique", "IndexSource" and "Mesh" (which binds the mesh
    // class when the utilities start); binds the triangle-tree class and
    // lists "IntersectMesh". A utility listed already stays as it is.
    static PResult registerClasses();
};

} // namespace Zaviz
