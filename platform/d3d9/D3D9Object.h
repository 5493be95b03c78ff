// The Direct3D object of the memory-backed device: it answers the adapter's
// display modes, formats, multisample types and capabilities, and makes
// devices. Everything it answers can be set, so that tests (and runs
// without a display) choose the adapter and its failures. Only adapter 0
// exists.
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <functional>
#include <vector>

class D3D9Device;

class D3D9Object : public D3D9Unknown {
public:
    // A desktop of 1280 x 720 at 60 Hz with that one mode listed, and an
    // adapter that accepts the usual formats (see D3D9Object.cpp).
    D3D9Object();
    static D3D9Object* Create() { return new D3D9Object(); }

    D3D9Result GetAdapterDisplayMode(D3D9DisplayMode& mode) const;
    D3D9Result GetAdapterDisplayMode(uint32_t adapter, D3D9DisplayMode& mode) const;
    uint32_t GetAdapterModeCount(D3D9Format format) const;
    D3D9Result EnumAdapterModes(D3D9Format format, uint32_t index, D3D9DisplayMode& mode) const;
    // Ok when a device of the type accepts the formats; NotAvailable otherwise.
    D3D9Result CheckDeviceType(D3D9DeviceType type, D3D9Format displayFormat, D3D9Format backBufferFormat,
                               bool windowed) const;
    // Ok when the format is accepted as that resource type with every bit of usage.
    D3D9Result CheckDeviceFormat(uint32_t adapter, D3D9DeviceType type, D3D9Format adapterFormat,
                                 uint32_t usage, D3D9ResourceType resourceType, D3D9Format format) const;
    // Ok when the multisample type is accepted; qualityLevels (may be null) is then 1.
    D3D9Result CheckDeviceMultiSampleType(uint32_t adapter, D3D9DeviceType type, D3D9Format format,
                                          bool windowed, D3D9MultisampleType samples,
                                          uint32_t* qualityLevels) const;
    D3D9Result GetDeviceCaps(uint32_t adapter, D3D9DeviceType type, D3D9Caps& caps) const;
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
    void SetDisplayModeFails(bool fails) { m_displayModeFails = fails; }
    void SetDeviceCapsFails(bool fails) { m_capsFails = fails; }
    void SetCaps(const D3D9Caps& caps) { m_caps = caps; }
    const D3D9Caps& GetCaps() const { return m_caps; }
    // Accepts the format as the resource type with any combination of the
    // usage bits (replacing what was set for that pair).
    void SetFormatSupport(D3D9Format format, D3D9ResourceType resourceType, uint32_t usages);
    // Refuses the format as the resource type.
    void RemoveFormatSupport(D3D9Format format, D3D9ResourceType resourceType);
    void ClearFormatSupport() { m_formats.clear(); }
    // The multisample types accepted besides None.
    void SetMultisampleTypes(const std::vector<D3D9MultisampleType>& types) { m_multisample = types; }

    // What the last CreateDevice was asked.
    D3D9DeviceType GetLastDeviceType() const { return m_lastType; }
    uint32_t GetLastFlags() const { return m_lastFlags; }

private:
    struct FormatSupport {
        D3D9Format format;
        D3D9ResourceType resourceType;
        uint32_t usages;
    };

    D3D9DisplayMode m_current;
    std::vector<D3D9DisplayMode> m_modes;
    std::vector<FormatSupport> m_formats;
    std::vector<D3D9MultisampleType> m_multisample;
    std::function<bool(const D3D9DisplayMode&)> m_accepts;
    D3D9Caps m_caps;
    D3D9DeviceType m_lastType = D3D9DeviceType::Hardware;
    uint32_t m_lastFlags = 0;
    bool m_hardware = true;
    bool m_creationFails = false;
    bool m_displayModeFails = false;
    bool m_capsFails = false;
};
