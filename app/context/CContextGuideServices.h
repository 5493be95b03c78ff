// What contexts ask of the button guide: whether the guide still runs its
// own animation, switching a guided context's hint layout on or off, and
// which context the guide shows for a request kind.
// The guide manager installs the services; without them the guide counts
// as idle and layouts are left alone.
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

    static void Install(CContextGuideServices* services) { s_services = services; }
    static CContextGuideServices* Get() { return s_services; }

private:
    static inline CContextGuideServices* s_services = nullptr;
};
