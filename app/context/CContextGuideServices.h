// What contexts ask of the button guide: whether the guide still runs its
// own animation, and switching a guided context's hint layout on or off.
// The guide manager installs the services; without them the guide counts
// as idle and layouts are left alone.
#pragma once

class CContextGuided;

class CContextGuideServices {
public:
    virtual ~CContextGuideServices() = default;

    virtual bool IsBusy() const = 0;
    virtual void SetLayoutEnabled(CContextGuided* context, bool enabled) = 0;

    static void Install(CContextGuideServices* services) { s_services = services; }
    static CContextGuideServices* Get() { return s_services; }

private:
    static inline CContextGuideServices* s_services = nullptr;
};
