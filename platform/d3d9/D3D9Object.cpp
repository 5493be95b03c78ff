#include "platform/d3d9/D3D9Object.h"

#include "platform/d3d9/D3D9Device.h"

D3D9Object::D3D9Object()
{
    m_current = {1280, 720, 60, D3D9Format::X8R8G8B8};
    m_modes.push_back(m_current);
}

D3D9Result D3D9Object::GetAdapterDisplayMode(D3D9DisplayMode& mode) const
{
    mode = m_current;
    return D3D9Result::Ok;
}

uint32_t D3D9Object::GetAdapterModeCount(D3D9Format format) const
{
    uint32_t count = 0;
    for (const D3D9DisplayMode& mode : m_modes)
        if (mode.format == format)
            ++count;
    return count;
}

D3D9Result D3D9Object::EnumAdapterModes(D3D9Format format, uint32_t index, D3D9DisplayMode& mode) const
{
    for (const D3D9DisplayMode& candidate : m_modes) {
        if (candidate.format != format)
            continue;
        if (index == 0) {
            mode = candidate;
            return D3D9Result::Ok;
        }
        --index;
    }
    return D3D9Result::InvalidCall;
}

D3D9Result D3D9Object::CheckDeviceType(D3D9DeviceType type, D3D9Format displayFormat,
                                       D3D9Format backBufferFormat, bool) const
{
    if (type == D3D9DeviceType::Hardware && !m_hardware)
        return D3D9Result::NotAvailable;
    if (displayFormat == D3D9Format::Unknown || D3D9BytesPerPixel(backBufferFormat) == 0)
        return D3D9Result::NotAvailable;
    return D3D9Result::Ok;
}

bool D3D9Object::AcceptsFullScreenMode(const D3D9DisplayMode& mode) const
{
    if (!m_hardware)
        return false;
    return m_accepts ? m_accepts(mode) : true;
}

D3D9Result D3D9Object::CreateDevice(D3D9DeviceType type, uintptr_t window, uint32_t flags,
                                    const D3D9PresentParameters& parameters, D3D9Device** device)
{
    m_lastType = type;
    m_lastFlags = flags;
    if (!device)
        return D3D9Result::InvalidCall;
    *device = nullptr;
    if (m_creationFails || window == 0)
        return D3D9Result::NotAvailable;
    if (type == D3D9DeviceType::Hardware && !m_hardware)
        return D3D9Result::NotAvailable;
    if (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0 ||
        D3D9BytesPerPixel(parameters.backBufferFormat) == 0)
        return D3D9Result::InvalidCall;
    *device = new D3D9Device(this, parameters);
    return D3D9Result::Ok;
}
