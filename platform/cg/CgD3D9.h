// The Cg runtime's Direct3D 9 layer: the device the programs are for and
// the best profiles it runs. cgD3D9SetDevice holds a reference on the
// device until it is replaced (cgD3D9SetDevice(nullptr) lets it go).
#pragma once

#include "platform/cg/Cg.h"
#include "platform/d3d9/D3D9Types.h"

class D3D9Device;

D3D9Result cgD3D9SetDevice(D3D9Device* device);
D3D9Device* cgD3D9GetDevice();
// From the device's shader versions; CG_PROFILE_UNKNOWN without a device.
CGprofile cgD3D9GetLatestVertexProfile();
CGprofile cgD3D9GetLatestPixelProfile();
// The last Direct3D failure of the layer (Ok when none), cleared by reading it.
D3D9Result cgD3D9GetLastError();

// Setting of the stand-in: the next cgD3D9GetLastError answers this.
void CgD3D9InjectError(D3D9Result error);
