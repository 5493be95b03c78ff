// Engine start and stop: initialise brings the engine from its constructed
// state to a working one (schema and class sizes, named records, allocators,
// pools, locks, link resolver, class order, utilities, built-in objects, job
// pools); terminate undoes it in a fixed order. The subsystems above the
// engine core take part through hook tables, so that the core starts and
// stops on its own.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PScratchHeap;

// The part of a subsystem in engine start and stop. Null members are passed
// over; a start hook's non-zero result stops the start and is returned.
struct PEngineHooks {
    // Start, in the order they run.
    PResult (*registerClasses)();     // object sizes and create callbacks
    PResult (*enterNamedRecords)();   // render-data types, kernels, conversions
    PResult (*startLists)();          // global lists and their locks
    PResult (*makePools)();           // the subsystem's named pools
    PResult (*startRegistries)();     // further locked registries
    void (*makeBuiltInObjects)();     // objects of the internal database; reports nothing
    PResult (*makeBuiltInNetworks)(); // after the utilities started
    PResult (*startJobs)();           // job pools of the thread-pool users
    // Stop, in the order they run.
    void (*stopJobs)();
    void (*forgetBuiltInObjects)(); // before the internal database goes
    void (*freeRunTimeRecords)();   // records made at run time, with their pools
    void (*destroyPools)();         // pools, registries and lists
};

// Adds a subsystem's hooks (they run in the order added): 0; 1 null; 14 when
// eight tables are in; 18 when the table is in already.
PResult addEngineHooks(const PEngineHooks* hooks);
void removeEngineHooks(const PEngineHooks* hooks);

// 0 when started (also when it was already); the first failing step's
// result otherwise, the engine then staying not initialised (a later call
// starts again from the beginning).
PResult initialise();
// Does nothing (0) when not initialised; 0.
PResult terminate();
bool isInitialised();

// The engine's scratch heap (blocks of at least 4,096 bytes, alignment 16);
// terminate releases its blocks.
PScratchHeap& getEngineScratchHeap();

} // namespace Zaviz
