// The Direct3D record of an index source: a managed index buffer of 32- or
// 16-bit indices (8-bit sources are widened), with restart markers turned
// into degenerate triangles since the device has no restart index.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/d3d9/PCoreD3DBoundData.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"

class D3D9IndexBuffer;

namespace Zaviz {

class PCoreD3DRenderInterface::PCoreD3DIndexBufferBinding : public PCoreD3DBoundData {
public:
    explicit PCoreD3DIndexBufferBinding(PRenderInterfaceBound* owner) : PCoreD3DBoundData(owner) {}
    ~PCoreD3DIndexBufferBinding() override;

    D3D9IndexBuffer* buffer = nullptr;
    // Indices the buffer holds after conversion.
    uint32_t count = 0;
    // While an 8-bit source is locked: the indices as the caller writes
    // them, widened into the buffer at unlock.
    std::vector<uint8_t> staging;
    // The buffer's memory mapped by the lock, widened into at unlock.
    void* stagingTarget = nullptr;
    bool staged = false;
};

// Writes the strip with every restart marker replaced by degenerate
// triangles and answers the number written (at most two more per marker
// than given). A marker at either end, or right after another marker, writes
// nothing; a marker between p and q writes p, p, q after an odd number of
// indices and p, q after an even one, so that later triangles keep their
// winding. 8-bit input compares the marker's low byte, 16-bit its low two.
uint32_t convertRestartIndices(const uint32_t* input, uint32_t count, uint32_t marker, uint32_t* output);
uint32_t convertRestartIndices(const uint16_t* input, uint32_t count, uint32_t marker, uint16_t* output);
uint32_t convertRestartIndices(const uint8_t* input, uint32_t count, uint32_t marker, uint16_t* output);

} // namespace Zaviz
