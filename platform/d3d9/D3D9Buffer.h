// Vertex and index buffers of the memory-backed device. A lock maps a byte
// range of the buffer's memory; a DISCARD lock first swaps in fresh memory
// (the old contents are gone, the pointer differs), as a renaming driver does.
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <memory>
#include <vector>

class D3D9Recorder;

class D3D9Buffer : public D3D9Unknown {
public:
    // Maps size bytes from offset (size 0: to the end). Fails when the range
    // is outside the buffer, the buffer is locked, or a lock failure was injected.
    D3D9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    D3D9Result Unlock();
    bool IsLocked() const { return m_locked; }
    uint32_t GetSize() const { return m_desc.size; }
    // The memory, for the device and tests.
    const uint8_t* GetData() const { return m_bits.data(); }

protected:
    D3D9Buffer(const D3D9BufferDesc& desc, std::shared_ptr<D3D9Recorder> recorder);

    D3D9BufferDesc m_desc;

private:
    std::vector<uint8_t> m_bits;
    std::shared_ptr<D3D9Recorder> m_recorder;
    bool m_locked = false;
};

class D3D9VertexBuffer : public D3D9Buffer {
public:
    D3D9VertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, D3D9Pool pool,
                     std::shared_ptr<D3D9Recorder> recorder);
    D3D9Result GetDesc(D3D9BufferDesc& desc) const;
};

class D3D9IndexBuffer : public D3D9Buffer {
public:
    D3D9IndexBuffer(uint32_t size, uint32_t usage, D3D9Format format, D3D9Pool pool,
                    std::shared_ptr<D3D9Recorder> recorder);
    D3D9Result GetDesc(D3D9BufferDesc& desc) const;
};
