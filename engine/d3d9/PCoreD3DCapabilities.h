// What the Direct3D device can do, probed once per process from the
// adapter of the first render interface and shared by all of them: which
// device format holds each engine texel format as a texture and as a
// render target, which declaration type feeds each engine data type, and
// the vendor switches (alpha to coverage, the memoryless NULL target, the
// depth bounds test). Also the device and window surfaces published for
// code that has no render interface at hand.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3D9Types.h"

class D3D9Device;
class D3D9Object;
class D3D9Surface;

namespace Zaviz {

// An engine texel format and a device format that can hold it; several rows
// of one engine format are tried in order, the later ones as fall-backs.
struct PCoreD3DTexelFormatRow {
    uint32_t engineFormat;
    D3D9Format format; // Unknown: the engine format has no device form
    uint32_t flags;
};

// The device format chosen for an engine texel format (Unknown: none), and
// whether mipmaps can be made by the device and volumes be had in it.
struct PCoreD3DFormatCaps {
    uint32_t engineFormat = 0;
    D3D9Format format = D3D9Format::Unknown;
    uint8_t autogen = 0;
    uint8_t volume = 0;
};

class PCoreD3DCapabilities {
public:
    static constexpr uint32_t kTexelFormatRowCount = 34;
    static constexpr uint32_t kFormatCapsCount = 35;
    static constexpr uint32_t kVertexElementTypeCount = 37;
    // Engine texel formats 31 to 33 are the depth formats.
    static bool isDepthTexelFormat(uint32_t engineFormat) { return engineFormat >= 31 && engineFormat <= 33; }

    static const PCoreD3DTexelFormatRow* texelFormatTable();
    // Rows by engine texel format; an empty row past the table.
    static const PCoreD3DFormatCaps& textureFormatCaps(uint32_t engineFormat);
    static const PCoreD3DFormatCaps& renderTargetFormatCaps(uint32_t engineFormat);
    // The declaration type of an engine data type; Unused for a type that
    // cannot feed a vertex stream, and for every type past the built-in ones.
    static D3D9DeclType vertexElementTypeTable(uint32_t dataType);

    // Runs the probes on the adapter unless they ran already in this process:
    // alpha to coverage, the declaration types from the capabilities (caps
    // null: left as they start), the two format tables, the NULL target and
    // the depth bounds test. True when this call probed.
    static bool probe(D3D9Object* direct3D, D3D9Format adapterFormat, const D3D9Caps* caps);
    static bool areFormatsProbed();
    static bool isAlphaToCoverageAvailable();
    static bool isNullFormatAvailable();
    static bool isDepthBoundsAvailable();
    // Forgets the probes and restores the tables' first contents, so that a
    // device on another adapter (a test, a tool) is probed afresh.
    static void resetProbes();

    static void publish(D3D9Device* device, D3D9Surface* windowColour, D3D9Surface* windowDepth);
    static D3D9Device* getPublishedDevice();
    static D3D9Surface* getPublishedWindowColourSurface();
    static D3D9Surface* getPublishedWindowDepthSurface();
};

} // namespace Zaviz
