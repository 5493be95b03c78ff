// The device's one swap chain: its present parameters and back buffers.
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

class D3D9Device;
class D3D9Surface;

enum class D3D9BackBufferType : uint32_t {
    Mono = 0,
};

class D3D9SwapChain : public D3D9Unknown {
public:
    // Holds a reference on the device for as long as it lives.
    explicit D3D9SwapChain(D3D9Device* device);

    D3D9Result GetPresentParameters(D3D9PresentParameters& parameters) const;
    D3D9Result GetBackBuffer(uint32_t index, D3D9BackBufferType type, D3D9Surface** surface);

protected:
    ~D3D9SwapChain() override;

private:
    D3D9Device* m_device;
};
