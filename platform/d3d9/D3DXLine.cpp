/*
 * Tracks a Begin/End pair and records each call on the device's recorder, rejected calls included.
 * Draw is accepted only between the two; a second Begin, or an End without one, returns
 * InvalidCall. The device reference taken in the constructor is given back in the destructor,
 * since every method goes through the device.
 */
#include "platform/d3d9/D3DXLine.h"

#include "platform/d3d9/D3D9Device.h"

#include <cstring>

D3DXLine::D3DXLine(D3D9Device* device) : m_device(device)
{
    m_device->AddRef();
}

D3DXLine::~D3DXLine()
{
    m_device->Release();
}

D3D9Result D3DXLine::Begin()
{
    m_device->GetRecorder().Record("D3DXLine::Begin", {});
    if (m_begun)
        return D3D9Result::InvalidCall;
    m_begun = true;
    return D3D9Result::Ok;
}

D3D9Result D3DXLine::Draw(const D3DXVector2* points, uint32_t count, uint32_t argb)
{
    // A rejected Draw records these two words without its points.
    std::vector<uint64_t> args = {count, argb};
    if (!m_begun || (!points && count > 0)) {
        m_device->GetRecorder().Record("D3DXLine::Draw", std::move(args));
        return D3D9Result::InvalidCall;
    }
    // The points follow as float bits, two words each.
    for (uint32_t i = 0; i < count; ++i)
        for (float value : {points[i].x, points[i].y}) {
            uint32_t bits;
            // Keeps the exact bits: 1.0f is recorded as 0x3F800000.
            std::memcpy(&bits, &value, 4);
            args.push_back(bits);
        }
    m_device->GetRecorder().Record("D3DXLine::Draw", std::move(args));
    return D3D9Result::Ok;
}

D3D9Result D3DXLine::End()
{
    m_device->GetRecorder().Record("D3DXLine::End", {});
    if (!m_begun)
        return D3D9Result::InvalidCall;
    m_begun = false;
    return D3D9Result::Ok;
}

D3D9Result D3DXCreateLine(D3D9Device* device, D3DXLine** line)
{
    if (!line)
        return D3D9Result::InvalidCall;
    *line = nullptr;
    if (!device)
        return D3D9Result::InvalidCall;
    *line = new D3DXLine(device);
    return D3D9Result::Ok;
}
