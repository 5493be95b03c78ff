/*
 * Keeps a pending and a current copy of the device's streams, textures, declaration, index buffer
 * and shaders, so that only differences are sent. Setters change the pending side and touch no
 * device; apply sends what differs and then makes it current. Shader constants work differently:
 * writes mark registers dirty, and apply sends these in runs. Pointers are stored without taking a
 * reference, so an object must be unbound and applied before it is released.
 */
#include "engine/d3d9/PCoreD3DDeviceBindings.h"

#include <cstring>

#include "platform/d3d9/D3D9Device.h"

namespace Zaviz {

namespace {

// The mask has one bit per register: register 70 is bit 6 of word 2.
bool isDirty(const PCoreD3DDeviceBindings::ConstantShadow& shadow, uint32_t reg)
{
    return (shadow.dirtyBits[reg / 32] >> (reg % 32) & 1u) != 0;
}

using ConstantSetter = D3D9Result (D3D9Device::*)(uint32_t, const float*, uint32_t);

// One call per maximal run of dirty registers; runs may cross the 32-bit
// words of the dirty mask.
void sendDirtyRuns(D3D9Device* device, PCoreD3DDeviceBindings::ConstantShadow& shadow, ConstantSetter setter)
{
    if (!shadow.dirty)
        return;
    uint32_t reg = 0;
    while (reg < PCoreD3DDeviceBindings::kRegisterCount) {
        if (!isDirty(shadow, reg)) {
            ++reg;
            continue;
        }
        const uint32_t start = reg;
        while (reg < PCoreD3DDeviceBindings::kRegisterCount && isDirty(shadow, reg))
            ++reg;
        (device->*setter)(start, shadow.registers[start], reg - start);
    }
    // Cleared only after all runs are sent, since the scan above reads these bits.
    std::memset(shadow.dirtyBits, 0, sizeof shadow.dirtyBits);
    shadow.dirty = false;
}

// Compares addresses only, so a changed object at the same address is not sent again.
template <typename T, typename Setter>
void sendIfChanged(D3D9Device* device, PCoreD3DDeviceBindings::Pair<T>& pair, Setter setter)
{
    if (pair.pending == pair.current)
        return;
    (device->*setter)(pair.pending);
    pair.current = pair.pending;
}

} // namespace

// Registers are four floats each. A range running past the end is cut, and comparing count with
// the room left avoids the overflow that start + count could have. Values are marked dirty even
// when equal to the old ones.
void PCoreD3DDeviceBindings::ConstantShadow::write(uint32_t start, const float* values, uint32_t count)
{
    if (!values || start >= kRegisterCount)
        return;
    if (count > kRegisterCount - start)
        count = kRegisterCount - start;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t reg = start + i;
        std::memcpy(registers[reg], values + i * 4, sizeof registers[reg]);
        dirtyBits[reg / 32] |= 1u << (reg % 32);
    }
    if (count > 0)
        dirty = true;
}

void PCoreD3DDeviceBindings::setPendingStream(uint32_t stream, D3D9VertexBuffer* buffer, uint32_t offset,
                                              uint32_t stride)
{
    if (stream >= kStreamCount)
        return;
    StreamEntry& entry = m_streams[stream];
    entry.pendingBuffer = buffer;
    entry.pendingOffset = offset;
    entry.pendingStride = stride;
    const bool differs =
        buffer != entry.currentBuffer || offset != entry.currentOffset || stride != entry.currentStride;
    // The bit is also cleared, so going from A to B and back to A before apply sends nothing.
    if (differs)
        m_streamDirty |= 1u << stream;
    else
        m_streamDirty &= ~(1u << stream);
}

void PCoreD3DDeviceBindings::setPendingTexture(uint32_t sampler, D3D9BaseTexture* texture)
{
    if (sampler >= kSamplerCount)
        return;
    SamplerEntry& entry = m_samplers[sampler];
    entry.pending = texture;
    if (texture != entry.current)
        m_textureDirty |= 1u << sampler;
    else
        m_textureDirty &= ~(1u << sampler);
}

void PCoreD3DDeviceBindings::apply(D3D9Device* device)
{
    if (!device)
        return;
    // The loop ends when the mask is empty, not at a stream limit. This relies on setPendingStream
    // refusing streams out of range, so that each set bit has an entry.
    for (uint32_t stream = 0; m_streamDirty != 0; ++stream) {
        if (!(m_streamDirty >> stream & 1u))
            continue;
        StreamEntry& entry = m_streams[stream];
        device->SetStreamSource(stream, entry.pendingBuffer, entry.pendingOffset, entry.pendingStride);
        entry.currentBuffer = entry.pendingBuffer;
        entry.currentOffset = entry.pendingOffset;
        entry.currentStride = entry.pendingStride;
        m_streamDirty &= ~(1u << stream);
    }
    for (uint32_t sampler = 0; m_textureDirty != 0; ++sampler) {
        if (!(m_textureDirty >> sampler & 1u))
            continue;
        SamplerEntry& entry = m_samplers[sampler];
        device->SetTexture(sampler, entry.pending);
        entry.current = entry.pending;
        m_textureDirty &= ~(1u << sampler);
    }
    sendIfChanged(device, m_declaration, &D3D9Device::SetVertexDeclaration);
    sendIfChanged(device, m_indexBuffer, &D3D9Device::SetIndices);
    sendIfChanged(device, m_vertexShader, &D3D9Device::SetVertexShader);
    sendIfChanged(device, m_pixelShader, &D3D9Device::SetPixelShader);
    sendDirtyRuns(device, m_vertexConstants, &D3D9Device::SetVertexShaderConstantF);
    sendDirtyRuns(device, m_pixelConstants, &D3D9Device::SetPixelShaderConstantF);
}

} // namespace Zaviz
