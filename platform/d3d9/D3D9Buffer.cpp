/*
 * Backs vertex and index buffers with one zero-filled byte vector and hands out raw pointers into
 * it. Lock and Unlock must alternate, which a single flag enforces, and both report to the
 * recorder when there is one. The vertex and index classes add only the description they pass down
 * and return.
 */
#include "platform/d3d9/D3D9Buffer.h"

#include "platform/d3d9/D3D9Recorder.h"

D3D9Buffer::D3D9Buffer(const D3D9BufferDesc& desc, std::shared_ptr<D3D9Recorder> recorder)
    : m_desc(desc), m_bits(desc.size, 0), m_recorder(std::move(recorder))
{
}

D3D9Result D3D9Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (m_recorder)
        m_recorder->Record("Lock", {reinterpret_cast<uintptr_t>(this), offset, size, flags});
    if (!data)
        return D3D9Result::InvalidCall;
    *data = nullptr;
    // Comparing with the remaining bytes keeps offset + size from wrapping: in a 100-byte buffer,
    // offset 60 with size 41 fails since 41 > 40. Offset 100 with size 0 passes.
    if (m_locked || offset > m_desc.size || (size != 0 && size > m_desc.size - offset))
        return D3D9Result::InvalidCall;
    if (m_recorder && m_recorder->TakeFault(D3D9Fault::Lock))
        return D3D9Result::Fail;
    if (flags & D3D9Lock::Discard) {
        // Fresh memory, allocated before the old goes so that its address differs.
        std::vector<uint8_t> fresh(m_desc.size, 0);
        // The old block is freed when fresh leaves this scope, so pointers from earlier locks
        // become invalid.
        m_bits.swap(fresh);
    }
    m_locked = true;
    *data = m_bits.data() + offset;
    return D3D9Result::Ok;
}

D3D9Result D3D9Buffer::Unlock()
{
    if (!m_locked)
        return D3D9Result::InvalidCall;
    m_locked = false;
    if (m_recorder)
        m_recorder->Record("Unlock", {reinterpret_cast<uintptr_t>(this)});
    return D3D9Result::Ok;
}

D3D9VertexBuffer::D3D9VertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, D3D9Pool pool,
                                   std::shared_ptr<D3D9Recorder> recorder)
    : D3D9Buffer({D3D9Format::Unknown, D3D9ResourceType::VertexBuffer, usage, pool, size, fvf},
                 std::move(recorder))
{
}

D3D9Result D3D9VertexBuffer::GetDesc(D3D9BufferDesc& desc) const
{
    desc = m_desc;
    return D3D9Result::Ok;
}

D3D9IndexBuffer::D3D9IndexBuffer(uint32_t size, uint32_t usage, D3D9Format format, D3D9Pool pool,
                                 std::shared_ptr<D3D9Recorder> recorder)
    : D3D9Buffer({format, D3D9ResourceType::IndexBuffer, usage, pool, size, 0}, std::move(recorder))
{
}

D3D9Result D3D9IndexBuffer::GetDesc(D3D9BufferDesc& desc) const
{
    desc = m_desc;
    return D3D9Result::Ok;
}
