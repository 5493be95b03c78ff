// The line drawer of the utility library: Begin, a number of polylines,
// End. It draws nothing itself; each Draw is recorded on the device.
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

class D3D9Device;

struct D3DXVector2 {
    float x = 0.0f;
    float y = 0.0f;
};

class D3DXLine : public D3D9Unknown {
public:
    // Holds a reference on the device for as long as it lives.
    explicit D3DXLine(D3D9Device* device);

    D3D9Result Begin();
    // A polyline through the points (fewer than two draw nothing); needs Begin first.
    D3D9Result Draw(const D3DXVector2* points, uint32_t count, uint32_t argb);
    D3D9Result End();

protected:
    ~D3DXLine() override;

private:
    D3D9Device* m_device;
    bool m_begun = false;
};

D3D9Result D3DXCreateLine(D3D9Device* device, D3DXLine** line);
