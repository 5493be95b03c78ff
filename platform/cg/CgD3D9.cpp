/*
 * Holds one shared device and picks the highest Cg vertex or pixel profile its caps reach. Set the
 * device first: without one, both profile getters return CG_PROFILE_UNKNOWN. The stored error is
 * separate state, reset once read.
 */
#include "platform/cg/CgD3D9.h"

#include "platform/d3d9/D3D9Device.h"

namespace {

struct Layer {
    D3D9Device* device = nullptr;
    D3D9Result error = D3D9Result::Ok;
};

Layer& State()
{
    static Layer layer;
    return layer;
}

} // namespace

D3D9Result cgD3D9SetDevice(D3D9Device* device)
{
    Layer& layer = State();
    // Referencing the new device before releasing the old keeps it alive when both are the same;
    // null just clears the slot.
    if (device)
        device->AddRef();
    if (layer.device)
        layer.device->Release();
    layer.device = device;
    return D3D9Result::Ok;
}

D3D9Device* cgD3D9GetDevice()
{
    // No reference is added for the caller.
    return State().device;
}

namespace {

// The shader version word's low 16 bits: major << 8 | minor.
uint32_t Version(bool vertex)
{
    D3D9Caps caps;
    if (!State().device || State().device->GetDeviceCaps(caps) != D3D9Result::Ok)
        return 0;
    // Dropping the high word turns 0xFFFE0300 into 0x0300.
    return (vertex ? caps.vertexShaderVersion : caps.pixelShaderVersion) & 0xFFFFu;
}

} // namespace

CGprofile cgD3D9GetLatestVertexProfile()
{
    const uint32_t version = Version(true);
    if (version >= 0x0300)
        return CG_PROFILE_VS_3_0;
    if (version >= 0x0201)
        return CG_PROFILE_VS_2_X;
    if (version >= 0x0200)
        return CG_PROFILE_VS_2_0;
    if (version >= 0x0101)
        return CG_PROFILE_VS_1_1;
    return CG_PROFILE_UNKNOWN;
}

CGprofile cgD3D9GetLatestPixelProfile()
{
    const uint32_t version = Version(false);
    if (version >= 0x0300)
        return CG_PROFILE_PS_3_0;
    if (version >= 0x0201)
        return CG_PROFILE_PS_2_X;
    if (version >= 0x0200)
        return CG_PROFILE_PS_2_0;
    // Versions below 2.0, such as 0x0104, end here, as does Version's 0 on failure.
    return CG_PROFILE_UNKNOWN;
}

D3D9Result cgD3D9GetLastError()
{
    const D3D9Result error = State().error;
    State().error = D3D9Result::Ok;
    return error;
}

void CgD3D9InjectError(D3D9Result error)
{
    // Replaces any error not yet read.
    State().error = error;
}
