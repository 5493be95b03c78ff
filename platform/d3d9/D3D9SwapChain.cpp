/*
 * Forwards its queries to the device, which holds the parameters and back buffers, and keeps a
 * reference on it from construction to destruction so that the raw pointer stays valid.
 */
#include "platform/d3d9/D3D9SwapChain.h"

#include "platform/d3d9/D3D9Device.h"

D3D9SwapChain::D3D9SwapChain(D3D9Device* device) : m_device(device)
{
    m_device->AddRef();
}

D3D9SwapChain::~D3D9SwapChain()
{
    m_device->Release();
}

D3D9Result D3D9SwapChain::GetPresentParameters(D3D9PresentParameters& parameters) const
{
    parameters = m_device->GetPresentParameters();
    return D3D9Result::Ok;
}

D3D9Result D3D9SwapChain::GetBackBuffer(uint32_t index, D3D9BackBufferType type, D3D9Surface** surface)
{
    if (type != D3D9BackBufferType::Mono)
        return D3D9Result::InvalidCall;
    return m_device->GetBackBuffer(index, surface);
}
