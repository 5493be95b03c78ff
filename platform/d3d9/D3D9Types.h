// Small value types shared by the memory-backed Direct3D-9-like device:
// result codes, pixel formats, rectangles, display modes and the
// presentation parameters.
#pragma once

#include <cstdint>

enum class D3D9Result : int32_t {
    Ok = 0,
    DeviceLost,        // the device was lost; present and draws do nothing
    DeviceNotReset,    // the device can be reset now
    InvalidCall,       // bad arguments
    NotAvailable,      // format or device type not supported
    OutOfMemory,
};

enum class D3D9Format : int32_t {
    Unknown = 0,
    X8R8G8B8,  // 32-bit colour, alpha byte ignored
    A8R8G8B8,
    D24S8,     // 24-bit depth, 8-bit stencil
};

enum class D3D9DeviceType : int32_t {
    Hardware,
    Reference,
};

enum class D3D9PresentInterval : int32_t {
    Immediate,
    One,
    Two,
    Three,
    Four,
};

enum class D3D9Filter : int32_t {
    Point,
    Linear,
};

// Pixels from left/top (inclusive) to right/bottom (exclusive).
struct D3D9Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct D3D9DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    D3D9Format format = D3D9Format::Unknown;
};

struct D3D9PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    D3D9Format backBufferFormat = D3D9Format::X8R8G8B8;
    uint32_t backBufferCount = 1;
    bool multisample = false;
    bool swapDiscard = true;
    bool windowed = true;
    bool autoDepthStencil = false;
    D3D9PresentInterval presentInterval = D3D9PresentInterval::Immediate;
};

// Bytes of one pixel of a format (0 for Unknown).
uint32_t D3D9BytesPerPixel(D3D9Format format);
