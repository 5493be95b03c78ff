/*
 * Answers adapter queries from tables and switches held in the object instead of asking a real
 * driver, and creates the memory-backed device. The constructor fills the tables with a default
 * adapter, and the format entries can then be replaced or removed to imitate another one. Queries
 * copy from this state or search it, while failure switches and the hardware flag make chosen
 * calls refuse. Device creation checks its arguments itself and does not consult the format table,
 * so a caller that wants those answers must query first.
 */
#include "platform/d3d9/D3D9Object.h"

#include "platform/d3d9/D3D9Device.h"

D3D9Object::D3D9Object()
{
    // The current mode is also the only listed one, so enumeration starts with a single X8R8G8B8
    // mode and none for other formats.
    m_current = {1280, 720, 60, D3D9Format::X8R8G8B8};
    m_modes.push_back(m_current);
    m_multisample = {D3D9MultisampleType::Two, D3D9MultisampleType::Four, D3D9MultisampleType::Eight};

    // An adapter of the class the program was made for: the plain and float
    // texture formats with automatic mipmaps, render targets of the colour
    // and float formats, block formats as textures, the three depth formats,
    // and the vendor formats for alpha to coverage, a memoryless render
    // target and the depth bounds test.
    using Type = D3D9ResourceType;
    // Each mask lists the usage flags a request may carry, not flags it must carry. A mask of 0
    // therefore still supports the format, but only for requests without usage flags.
    const uint32_t autogen = D3D9Usage::AutoGenMipmap;
    const uint32_t target = D3D9Usage::RenderTarget | D3D9Usage::AutoGenMipmap;
    for (D3D9Format format :
         {D3D9Format::A8, D3D9Format::A8L8, D3D9Format::V8U8, D3D9Format::L16, D3D9Format::Q8W8V8U8})
        for (Type type : {Type::Texture, Type::CubeTexture, Type::VolumeTexture, Type::Surface})
            SetFormatSupport(format, type, type == Type::Surface ? 0u : autogen);
    for (D3D9Format format :
         {D3D9Format::A8R8G8B8, D3D9Format::X8R8G8B8, D3D9Format::R5G6B5, D3D9Format::A1R5G5B5,
          D3D9Format::X1R5G5B5, D3D9Format::A4R4G4B4, D3D9Format::G16R16, D3D9Format::A16B16G16R16,
          D3D9Format::R16F, D3D9Format::G16R16F, D3D9Format::A16B16G16R16F, D3D9Format::R32F,
          D3D9Format::G32R32F, D3D9Format::A32B32G32R32F}) {
        for (Type type : {Type::Texture, Type::CubeTexture})
            SetFormatSupport(format, type, target);
        // Volume textures get no RenderTarget flag, so a request to render into one is refused
        // even for formats that allow it on 2D and cube textures.
        SetFormatSupport(format, Type::VolumeTexture, autogen);
        SetFormatSupport(format, Type::Surface, D3D9Usage::RenderTarget);
    }
    for (D3D9Format format : {D3D9Format::DXT1, D3D9Format::DXT3, D3D9Format::DXT5})
        for (Type type : {Type::Texture, Type::CubeTexture, Type::VolumeTexture, Type::Surface})
            SetFormatSupport(format, type, 0);
    // Depth formats have no cube or volume entry, so CheckDeviceFormat reports those combinations
    // as unavailable.
    for (D3D9Format format : {D3D9Format::D16, D3D9Format::D24S8, D3D9Format::D32})
        for (Type type : {Type::Texture, Type::Surface})
            SetFormatSupport(format, type, D3D9Usage::DepthStencil);
    SetFormatSupport(D3D9Format::ATOC, Type::Surface, 0);
    SetFormatSupport(D3D9Format::NullTarget, Type::Texture, D3D9Usage::RenderTarget);
    SetFormatSupport(D3D9Format::NullTarget, Type::Surface, D3D9Usage::RenderTarget);
    SetFormatSupport(D3D9Format::NVDB, Type::Surface, 0);
}

// Overwrites an existing entry for the same format and resource type, so each pair has at most one
// entry here. The new mask replaces the old one; flags are not merged.
void D3D9Object::SetFormatSupport(D3D9Format format, D3D9ResourceType resourceType, uint32_t usages)
{
    for (FormatSupport& support : m_formats)
        if (support.format == format && support.resourceType == resourceType) {
            support.usages = usages;
            return;
        }
    m_formats.push_back({format, resourceType, usages});
}

// Removing the entry refuses even a request with usage 0, which setting its mask to 0 would still
// accept. A pair that is not listed is ignored, and stopping at the first match is enough because
// SetFormatSupport adds no duplicates.
void D3D9Object::RemoveFormatSupport(D3D9Format format, D3D9ResourceType resourceType)
{
    for (size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i].format == format && m_formats[i].resourceType == resourceType) {
            m_formats.erase(m_formats.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

D3D9Result D3D9Object::GetAdapterDisplayMode(D3D9DisplayMode& mode) const
{
    return GetAdapterDisplayMode(0, mode);
}

D3D9Result D3D9Object::GetAdapterDisplayMode(uint32_t adapter, D3D9DisplayMode& mode) const
{
    // Only ordinal 0 exists. This check comes first, so a wrong ordinal gives InvalidCall even
    // while the failure switch is on, and mode is left untouched on either failure.
    if (adapter != 0)
        return D3D9Result::InvalidCall;
    if (m_displayModeFails)
        return D3D9Result::NotAvailable;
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

// The index counts only modes of the requested format, so valid values run from 0 to
// GetAdapterModeCount minus 1. With modes X8R8G8B8, A8R8G8B8, X8R8G8B8, index 1 for X8R8G8B8 skips
// the second entry and returns the third.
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
    // Only the hardware type depends on the flag; other device types pass on to the format checks.
    if (type == D3D9DeviceType::Hardware && !m_hardware)
        return D3D9Result::NotAvailable;
    // The display format need only be known. It is not compared with the back buffer format or the
    // current mode.
    if (displayFormat == D3D9Format::Unknown || !D3D9IsBackBufferFormat(backBufferFormat))
        return D3D9Result::NotAvailable;
    return D3D9Result::Ok;
}

D3D9Result D3D9Object::CheckDeviceFormat(uint32_t adapter, D3D9DeviceType type, D3D9Format adapterFormat,
                                         uint32_t usage, D3D9ResourceType resourceType,
                                         D3D9Format format) const
{
    if (adapter != 0 || adapterFormat == D3D9Format::Unknown)
        return D3D9Result::InvalidCall;
    if (type == D3D9DeviceType::Hardware && !m_hardware)
        return D3D9Result::NotAvailable;
    // The request passes when no usage bit lies outside the mask. A DXT1 texture with usage 0
    // succeeds, while the same texture with AutoGenMipmap leaves a bit over and is unavailable.
    for (const FormatSupport& support : m_formats)
        if (support.format == format && support.resourceType == resourceType &&
            (usage & ~support.usages) == 0)
            return D3D9Result::Ok;
    return D3D9Result::NotAvailable;
}

D3D9Result D3D9Object::CheckDeviceMultiSampleType(uint32_t adapter, D3D9DeviceType, D3D9Format format, bool,
                                                  D3D9MultisampleType samples, uint32_t* qualityLevels) const
{
    // Cleared before the checks so that every failure reports zero levels. The pointer is
    // optional.
    if (qualityLevels)
        *qualityLevels = 0;
    if (adapter != 0)
        return D3D9Result::InvalidCall;
    if (format == D3D9Format::Unknown)
        return D3D9Result::NotAvailable;
    // No multisampling is accepted whatever the list holds. Apart from Unknown, the format does
    // not affect the answer.
    bool accepted = samples == D3D9MultisampleType::None;
    for (D3D9MultisampleType type : m_multisample)
        if (type == samples)
            accepted = true;
    if (!accepted)
        return D3D9Result::NotAvailable;
    if (qualityLevels)
        *qualityLevels = 1;
    return D3D9Result::Ok;
}

D3D9Result D3D9Object::GetDeviceCaps(uint32_t adapter, D3D9DeviceType type, D3D9Caps& caps) const
{
    if (adapter != 0)
        return D3D9Result::InvalidCall;
    if (m_capsFails)
        return D3D9Result::NotAvailable;
    caps = m_caps;
    // Written after the copy, so the caller's type and ordinal replace whatever m_caps holds in
    // these two fields.
    caps.deviceType = type;
    caps.adapterOrdinal = adapter;
    return D3D9Result::Ok;
}

bool D3D9Object::AcceptsFullScreenMode(const D3D9DisplayMode& mode) const
{
    if (!m_hardware)
        return false;
    // The callback is optional, and without one every mode is accepted. It is not asked at all
    // when hardware is off.
    return m_accepts ? m_accepts(mode) : true;
}

D3D9Result D3D9Object::CreateDevice(D3D9DeviceType type, uintptr_t window, uint32_t flags,
                                    const D3D9PresentParameters& parameters, D3D9Device** device)
{
    // Recorded before any check, so the values of a refused attempt can be read as well.
    m_lastType = type;
    m_lastFlags = flags;
    if (!device)
        return D3D9Result::InvalidCall;
    *device = nullptr;
    // The output pointer is already null here, so the failures below leave the caller without a
    // stale device. This test precedes the parameter checks, so a zero window gives NotAvailable
    // even when the back buffer size is also wrong.
    if (m_creationFails || window == 0)
        return D3D9Result::NotAvailable;
    if (type == D3D9DeviceType::Hardware && !m_hardware)
        return D3D9Result::NotAvailable;
    // A zero size is refused, not filled in from the window, so windowed callers must pass real
    // dimensions too.
    if (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0 ||
        !D3D9IsBackBufferFormat(parameters.backBufferFormat))
        return D3D9Result::InvalidCall;
    *device = new D3D9Device(this, parameters, {0, type, window, flags});
    return D3D9Result::Ok;
}
