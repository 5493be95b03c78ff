// The modifier code's part in engine start and stop: the network class, the
// built-in modifier definitions in their fixed order, and the nine built-in
// networks of the internal database. The program adds the hooks before it
// starts the engine.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PEngineHooks;

class PModifierEngine {
public:
    static const PEngineHooks* hooks();
    // Adds the hooks to the engine's start and stop (0, also when they are
    // in already).
    static PResult addHooks();

    static PResult registerClasses();
    // Every built-in modifier definition, in order; 0.
    static PResult enterNamedRecords();
    // The built-in networks; their result is not a start failure: 0.
    static PResult makeBuiltInNetworks();
    // The output memory pool of the network instances' process blocks.
    static PResult makePools();
    static void destroyPools();
    static void forgetBuiltInObjects();
};

} // namespace Zaviz
