// The record of the window's rendering device that the window hands to the
// render interface's initialize: the window, its device, and the off-screen
// colour and depth surfaces that frames are rendered into before they are
// stretched into the window's back buffer.
#pragma once

#include <cstdint>

class D3D9Device;
class D3D9Surface;

struct FWD3DWindowRecord {
    uintptr_t window = 0;
    D3D9Device* device = nullptr;
    // Set after every present; the render interface clears it when a frame begins.
    uint8_t presented = 1;
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0; // the render size
    int32_t viewportHeight = 0;
    D3D9Surface* colourSurface = nullptr;
    D3D9Surface* depthSurface = nullptr;
};
