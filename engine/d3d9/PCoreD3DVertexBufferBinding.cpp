/*
 * Keeps a Direct3D vertex buffer in step with a data block, through a record that stands in one of
 * the renderer's lists. Creation links a new record and passes it to the upload, which makes the
 * buffer when needed and copies the block's bytes into it. Locking and unlocking reach the same
 * buffer through the block's bound data for this renderer. A record may have no buffer, so each
 * method checks for that before using it.
 */
#include "engine/d3d9/PCoreD3DVertexBufferBinding.h"

#include <cstring>
#include <new>

#include "engine/render/data/PDataBlock.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"

namespace Zaviz {

PCoreD3DRenderInterface::PCoreD3DVertexBufferBinding::~PCoreD3DVertexBufferBinding()
{
    if (buffer)
        buffer->Release();
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createVertexBufferBinding(PDataBlock* block)
{
    if (!block)
        return nullptr;
    PCoreD3DVertexBufferBinding* record = new (std::nothrow) PCoreD3DVertexBufferBinding(block);
    if (!record)
        return nullptr;
    // Linked before the upload, so a record whose buffer could not be made is still listed, and a
    // later upload tries again.
    linkRecord(kVertexBufferList, record);
    return uploadVertexBuffer(block, record, 0xFFFFFFFFu);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::uploadVertexBuffer(PDataBlock* block,
                                                                       PRenderInterfaceBoundData* data,
                                                                       uint32_t dirty)
{
    PCoreD3DVertexBufferBinding* record = static_cast<PCoreD3DVertexBufferBinding*>(data);
    if (!block || !record)
        return data;
    const uint32_t size = block->getSize();
    if (!record->buffer || (dirty & PRenderInterfaceBound::kDirtyLayout)) {
        if (record->buffer)
            record->buffer->Release();
        // Cleared before the creation attempt, so that a failure cannot leave a pointer to the
        // released buffer.
        record->buffer = nullptr;
        if (!m_device ||
            m_device->CreateVertexBuffer(size, 0, 0, D3D9Pool::Managed, &record->buffer) != D3D9Result::Ok)
            record->buffer = nullptr;
    }
    const void* source = block->getData();
    if (!record->buffer || !source)
        return record;
    // A buffer kept from an earlier, smaller layout takes what fits.
    D3D9BufferDesc desc;
    record->buffer->GetDesc(desc);
    // With a 96-byte block and a 64-byte buffer, 64 bytes are copied; the opposite case copies 64
    // and leaves the rest of the buffer alone.
    const uint32_t bytes = size < desc.size ? size : desc.size;
    void* mapped = nullptr;
    // Direct3D 9 takes a zero size as a request for the whole buffer, so an empty copy skips the
    // lock.
    if (bytes != 0 && record->buffer->Lock(0, bytes, &mapped, 0) == D3D9Result::Ok && mapped) {
        std::memcpy(mapped, source, bytes);
        record->buffer->Unlock();
    }
    return record;
}

void PCoreD3DRenderInterface::releaseVertexBuffer(PRenderInterfaceBoundData* data)
{
    PCoreD3DVertexBufferBinding* record = static_cast<PCoreD3DVertexBufferBinding*>(data);
    if (!record)
        return;
    // Taken off the list before the delete, so the list holds no dangling record; the destructor
    // then releases the buffer.
    unlinkRecord(kVertexBufferList, record);
    delete record;
}

void* PCoreD3DRenderInterface::lockDataBlock(PDataBlock* block)
{
    if (!block)
        return nullptr;
    PCoreD3DVertexBufferBinding* record =
        static_cast<PCoreD3DVertexBufferBinding*>(block->getBoundData(this));
    if (!record || !record->buffer)
        return nullptr;
    void* mapped = nullptr;
    // A successful lock stays open on return: the caller must pair it with unlockDataBlock.
    if (record->buffer->Lock(0, block->getSize(), &mapped, 0) != D3D9Result::Ok)
        return nullptr;
    return mapped;
}

void PCoreD3DRenderInterface::unlockDataBlock(PDataBlock* block)
{
    if (!block)
        return;
    const PRenderInterfaceBound::Binding* binding = block->findBoundData(this);
    PCoreD3DVertexBufferBinding* record =
        binding ? static_cast<PCoreD3DVertexBufferBinding*>(binding->data) : nullptr;
    if (record && record->buffer)
        record->buffer->Unlock();
}

} // namespace Zaviz
