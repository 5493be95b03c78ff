// The Direct3D record of a render instance: for each pass of its shader,
// the shared vertex declaration that feeds the pass's program from the
// instance's render streams (none where the pass cannot be drawn). What
// every pass's program reads comes from a pass-input source, which the
// render instance's shader provides.
#pragma once

#include <cstdint>

#include "engine/d3d9/PCoreD3DBoundData.h"
#include "platform/d3d9/D3D9States.h"

namespace Zaviz {

class PCoreD3DVertexDeclarationCache;
class PCoreD3DVertexDeclarationEntry;
class PRenderStream;

// One input of a pass's program: its usage and usage index, and the render
// stream of the instance feeding it (null when the instance has none).
struct PCoreD3DPassInput {
    D3D9DeclUsage usage = D3D9DeclUsage::Position;
    uint8_t usageIndex = 0;
    PRenderStream* stream = nullptr;
};

class PCoreD3DPassInputSource {
public:
    virtual ~PCoreD3DPassInputSource() = default;
    // False when the instance has no shader to draw with (the record is
    // then left as it is).
    virtual bool hasShader() const = 0;
    virtual uint32_t getPassCount() const = 0;
    // Fills at most capacity inputs of the pass's program and answers how
    // many it has; -1 when the pass has no program binding.
    virtual int32_t getPassInputs(uint32_t pass, PCoreD3DPassInput* inputs, uint32_t capacity) = 0;
};

class PCoreD3DRenderInstanceData : public PCoreD3DBoundData {
public:
    PCoreD3DRenderInstanceData(PRenderInterfaceBound* owner, PCoreD3DVertexDeclarationCache* cache)
        : PCoreD3DBoundData(owner), m_cache(cache)
    {
    }
    // Lets go of every pass's entry.
    ~PCoreD3DRenderInstanceData() override;

    uint32_t getPassCount() const { return m_passCount; }
    // The pass's entry, or null.
    PCoreD3DVertexDeclarationEntry* getPass(uint32_t pass) const
    {
        return pass < m_passCount ? m_passes[pass] : nullptr;
    }
    // A new count releases every entry and leaves the passes empty; false
    // (nothing changed) when out of memory.
    bool resize(uint32_t passCount);
    // Takes the entry's reference and releases the one it replaces.
    void setPass(uint32_t pass, PCoreD3DVertexDeclarationEntry* entry);

private:
    PCoreD3DVertexDeclarationCache* m_cache;
    uint32_t m_passCount = 0;
    PCoreD3DVertexDeclarationEntry** m_passes = nullptr;
};

} // namespace Zaviz
