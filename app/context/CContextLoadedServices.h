// What a loaded context asks of the loader, the save/load screen and the
// application while it loads, unloads and autosaves. Their owners install
// an implementation; the defaults here record nothing, never autosave and
// count as idle, so that contexts run where those services are missing.
#pragma once

#include <cstdint>

class CContext;

// A context whose scene's render-device bindings can be given up while a
// loaded context covers it, and made again when it leaves.
class ISceneRenderDataOwner {
public:
    virtual ~ISceneRenderDataOwner() = default;
    virtual void ReleaseSceneRenderData() = 0;
    virtual void RestoreSceneRenderData() = 0;
};

// What the loader recorded during a load, so that the unload can release
// exactly that; filled and read by the loader only.
struct CContextLoadBatch {
    int32_t count = 0;
    void* entries = nullptr;
};

class CContextLoadedServices {
public:
    virtual ~CContextLoadedServices() = default;

    // The loader records every database, texture and shader loaded from now
    // on into the batch (emptied first unless keep is set).
    virtual void BeginLoadBatch(CContextLoadBatch& batch, bool keep) { (void)batch, (void)keep; }
    // Stops recording; with finalise the recorded render data is finished on this thread.
    virtual void EndLoadBatch(bool finalise) { (void)finalise; }
    // Takes the recorded list and drops the render-device bindings of what it holds.
    virtual void BeginUnloadBatch(CContextLoadBatch& batch) { (void)batch; }
    virtual void EndUnloadBatch() {}
    // Drops or gives back the render bindings of a scene interaction's
    // scene; a context that owns no scene render data is left alone.
    virtual void UnbindSceneOf(CContext* sceneInteraction);
    virtual void RebindSceneOf(CContext* sceneInteraction);

    // The save/load screen: whether an autosave can run now, start the
    // game's save, and whether that save still runs.
    virtual bool CanAutoSave() { return false; }
    virtual void StartAutoSave() {}
    virtual bool IsAutoSaveBusy() { return false; }

    // The application re-applies its debug console and debug text settings.
    virtual void ReapplyDebugSettings() {}

    static void Install(CContextLoadedServices* services) { s_services = services; }
    // The installed services, else the defaults.
    static CContextLoadedServices& Get();

private:
    static inline CContextLoadedServices* s_services = nullptr;
};
