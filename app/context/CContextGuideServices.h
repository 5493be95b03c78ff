// What contexts ask of the button guide: whether the guide still runs its
// own animation, switching a guided context's hint layout on or off, and
// which context the guide shows for a request kind; and what the
// application asks of it: loading it with the application's context,
// running it while the menu or the game area runs, and its frame.
// The guide manager installs the services; without them the guide counts
// as idle, layouts are left alone and nothing is drawn.
#pragma once

#include <cstdint>

class CContext;
class CContextGuided;

class CContextGuideServices {
public:
    virtual ~CContextGuideServices() = default;

    virtual bool IsBusy() const = 0;
    virtual void SetLayoutEnabled(CContextGuided* context, bool enabled) = 0;
    // The context whose hints the guide shows for the request kind (-1: any
    // context); null when none. Without a guide that answers, none is.
    virtual CContext* GetGuidedContext(int32_t requestKind)
    {
        (void)requestKind;
        return nullptr;
    }

    // Load with the application's context, Unload with its unload; Start as
    // an area begins, Stop as it ends; Update and Render once a frame after
    // the context tree.
    virtual void Load() {}
    virtual void Unload() {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Update() {}
    virtual void Render() {}

    static void Install(CContextGuideServices* services) { s_services = services; }
    static CContextGuideServices* Get() { return s_services; }

private:
    static inline CContextGuideServices* s_services = nullptr;
};
