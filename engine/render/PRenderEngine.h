// The render subsystem's part in engine start and stop: the create callbacks
// and object sizes of its scene classes and its named records. The program
// adds the hooks before it starts the engine.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PEngineHooks;

class PRenderEngine {
public:
    static const PEngineHooks* hooks();
    // Adds the hooks to the engine's start and stop (0, also when they are
    // in already).
    static PResult addHooks();

    // Binds every scene class of the subsystem to its element type.
    static PResult registerClasses();
    // The render data types, in their fixed order.
    static PResult enterNamedRecords();
    // The "PShaderParameterValue" pool, compacted after each database goes.
    static PResult makePools();
    static void destroyPools();
    // The six default shader groups in the internal database.
    static void makeBuiltInObjects();
    static void forgetBuiltInObjects();
    // Image block types made while loading, with their pool.
    static void freeRunTimeRecords();
};

} // namespace Zaviz
