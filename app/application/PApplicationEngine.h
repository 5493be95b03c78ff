// The engine services the application frame calls at start, every frame and
// at stop, gathered behind one replaceable object so that tests can watch
// the order of the calls. The defaults start and stop the engine and release
// the databases at exit; the others do nothing and succeed.
#pragma once

#include <cstdint>

namespace Zaviz {
class PRenderInterface;
}

class PApplicationEngine {
public:
    virtual ~PApplicationEngine() = default;

    // Start-up before the engine starts: the application initialised it, the
    // worker count (processors, when more than one), the utilities "CoreD3D",
    // "Cg" and "Semantic".
    virtual void setApplicationInitialised(bool) {}
    // The engine's worker count, read when its thread pool is made.
    virtual void setWorkerCount(uint32_t count);
    virtual void useUtilities() {}
    // Engine start (0 success) and stop: Zaviz::initialise and
    // Zaviz::terminate. A started engine with workers has its thread pool
    // running (made once per process, it lives until the process ends).
    virtual int32_t initialise();
    virtual void terminate();
    // The render interface the application draws through; null on failure.
    virtual Zaviz::PRenderInterface* createRenderInterface();
    // How the render queue places streamed render instances: dynamic buffers
    // on or off, and the process buffer used without them (size bytes,
    // aligned to 128 and owned by the queue; 0 success).
    virtual void setUseDynamicBuffers(bool use);
    virtual bool getUseDynamicBuffers();
    virtual bool hasProcessBuffer();
    virtual int32_t allocateProcessBuffer(uint32_t size);
    // Draws each scene root of the database from its camera, walking from
    // the cell ahead of the camera through the portals (0 success).
    virtual int32_t renderDatabaseThroughPortals(uint32_t databaseId,
                                                 Zaviz::PRenderInterface* renderInterface, uint32_t width,
                                                 uint32_t height, uint32_t passMask);
    // Binds every database to the render interface (0 success).
    virtual int32_t bindAllDatabases(Zaviz::PRenderInterface*) { return 0; }
    // The largest scratch need of the animation network instances, and the
    // block (entries of 32 bytes) that inline evaluation lays buffers in.
    virtual uint32_t scratchEntriesFromDatabases();
    virtual void setAnimationNetworkScratch(void* base, uint32_t entries);
    // The per-frame arena reset.
    virtual void beginFrame();
    // Exit: the application's holds on the databases, then unload every
    // database nothing links into any more.
    virtual void releaseAllApplicationHolds();
    virtual void unloadAllDatabases();
};
