// The Direct3D object of the memory-backed device: it answers the adapter's
// display modes and makes devices. Everything it answers can be set, so that
// tests (and runs without a display) choose the modes and the failures.
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <functional>
#include <vector>

class D3D9Device;

class D3D9Object : public D3D9Unknown {
public:
    // A desktop of 1280 x 720 at 60 Hz with that one mode listed.
    D3D9Object();
    static D3D9Object* Create() { return new D3D9Object(); }

    D3D9Result GetAdapterDisplayMode(D3D9DisplayMode& mode) const;
    uint32_t GetAdapterModeCount(D3D9Format format) const;
    D3D9Result EnumAdapterModes(D3D9Format format, uint32_t index, D3D9DisplayMode& mode) const;
    // Ok when a device of the type accepts the formats; NotAvailable otherwise.
    D3D9Result CheckDeviceType(D3D9DeviceType type, D3D9Format displayFormat, D3D9Format backBufferFormat,
                               bool windowed) const;
    // Whether the hardware device accepts a full-screen mode of this size.
    bool AcceptsFullScreenMode(const D3D9DisplayMode& mode) const;
    D3D9Result CreateDevice(D3D9DeviceType type, uintptr_t window, uint32_t flags,
                            const D3D9PresentParameters& parameters, D3D9Device** device);

    // Settings of the stand-in.
    void SetCurrentMode(const D3D9DisplayMode& mode) { m_current = mode; }
    void SetModes(const std::vector<D3D9DisplayMode>& modes) { m_modes = modes; }
    void SetHardwareAvailable(bool available) { m_hardware = available; }
    void SetFullScreenAcceptance(std::function<bool(const D3D9DisplayMode&)> accepts) { m_accepts = accepts; }
    void SetDeviceCreationFails(bool fails) { m_creationFails = fails; }

    // What the last CreateDevice was asked.
    D3D9DeviceType GetLastDeviceType() const { return m_lastType; }
    uint32_t GetLastFlags() const { return m_lastFlags; }

private:
    D3D9DisplayMode m_current;
    std::vector<D3D9DisplayMode> m_modes;
    std::function<bool(const D3D9DisplayMode&)> m_accepts;
    D3D9DeviceType m_lastType = D3D9DeviceType::Hardware;
    uint32_t m_lastFlags = 0;
    bool m_hardware = true;
    bool m_creationFails = false;
};
