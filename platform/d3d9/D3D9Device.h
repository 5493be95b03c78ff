// A Direct3D-9-like device whose surfaces live in memory. It keeps the
// render targets and the back buffers, fills and stretches pixels, and
// presents the back buffer into a front image. A lost device can be
// injected: present then reports it until the device is reset.
#pragma once

#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <vector>

class D3D9Object;

// Receives every presented frame (a real window can show it).
class D3D9PresentSink {
public:
    virtual ~D3D9PresentSink() = default;
    virtual void PresentFrame(const D3D9Surface& frame) = 0;
};

class D3D9Device : public D3D9Unknown {
public:
    static constexpr uint32_t kRenderTargetCount = 4;

    D3D9Device(D3D9Object* direct3D, const D3D9PresentParameters& parameters);

    // The Direct3D object that made the device (one reference added).
    D3D9Result GetDirect3D(D3D9Object** direct3D);
    const D3D9PresentParameters& GetPresentParameters() const { return m_parameters; }

    D3D9Result CreateRenderTarget(uint32_t width, uint32_t height, D3D9Format format, bool multisample,
                                  bool lockable, D3D9Surface** surface);
    D3D9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, D3D9Format format, bool multisample,
                                         bool discard, D3D9Surface** surface);
    // Each answers the surface with one reference added for the caller.
    D3D9Result GetBackBuffer(uint32_t index, D3D9Surface** surface);
    D3D9Result GetRenderTarget(uint32_t index, D3D9Surface** surface);
    D3D9Result SetRenderTarget(uint32_t index, D3D9Surface* surface);
    D3D9Result GetDepthStencilSurface(D3D9Surface** surface);
    D3D9Result SetDepthStencilSurface(D3D9Surface* surface);

    // Fills a rectangle of a colour surface (the whole surface when null).
    D3D9Result ColorFill(D3D9Surface* surface, const D3D9Rect* rect, uint32_t argb);
    // Copies a rectangle of one surface into a rectangle of another, scaling
    // with the filter (null rectangles mean the whole surface).
    D3D9Result StretchRect(const D3D9Surface* source, const D3D9Rect* sourceRect, D3D9Surface* destination,
                           const D3D9Rect* destinationRect, D3D9Filter filter);

    // Copies back buffer 0 into the front image; DeviceLost once the loss
    // was injected (nothing is copied then).
    D3D9Result Present();
    // Ok, DeviceLost, or DeviceNotReset once a lost device may be reset.
    D3D9Result TestCooperativeLevel() const;
    // Makes the back buffers again for the parameters; the device works again.
    D3D9Result Reset(const D3D9PresentParameters& parameters);

    // Settings and observations of the stand-in.
    void InjectDeviceLost() { m_lost = true; }
    void SetPresentSink(D3D9PresentSink* sink) { m_sink = sink; }
    uint32_t GetPresentCount() const { return m_presentCount; }
    const D3D9Surface* GetFrontBuffer() const { return m_front; }

protected:
    ~D3D9Device() override;

private:
    void MakeBackBuffers();
    void ReleaseBackBuffers();

    D3D9PresentParameters m_parameters;
    D3D9Object* m_direct3D;
    std::vector<D3D9Surface*> m_backBuffers;
    D3D9Surface* m_front = nullptr;
    D3D9Surface* m_renderTargets[kRenderTargetCount] = {};
    D3D9Surface* m_depthStencil = nullptr;
    D3D9PresentSink* m_sink = nullptr;
    uint32_t m_presentCount = 0;
    bool m_lost = false;
};
