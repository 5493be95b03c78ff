/*
 * Builds and updates Direct3D index buffers from engine index sources. Creating a binding links a
 * record and then runs the upload, which sizes the buffer and copies, widens or converts the
 * indices into its locked memory. Conversion can change how many indices there are, so the record
 * keeps its own count beside the buffer. Between a lock and an unlock a caller writes indices
 * directly; for an 8-bit source the record holds a staging copy for that time, and the unlock
 * widens it into the mapped memory.
 */
#include "engine/d3d9/PCoreD3DIndexBufferBinding.h"

#include <cstring>
#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"

namespace Zaviz {

namespace {

// The output needs room for count plus two per marker: a marker's own slot goes away and at most
// three indices replace it. Comparing in the input's type means the marker must already be cut to
// that width.
template <typename In, typename Out>
uint32_t convertRestart(const In* input, uint32_t count, In marker, Out* output)
{
    uint32_t written = 0;
    // Parity of the indices written so far, not of those read.
    bool odd = false;
    for (uint32_t i = 0; i < count; ++i) {
        const In value = input[i];
        if (value != marker) {
            output[written++] = value;
            odd = !odd;
            continue;
        }
        // A run of markers restarts once; a marker at either end of the
        // strip (or of what is left after the run) joins nothing.
        if (i == 0 || input[i - 1] == marker)
            continue;
        // Looks past the whole run for the index that follows it. The outer loop still visits the
        // run's other markers and skips each because its predecessor is a marker.
        uint32_t after = i + 1;
        while (after < count && input[after] == marker)
            ++after;
        if (after == count)
            continue;
        const Out p = input[i - 1];
        const Out q = input[after];
        // With M as the marker, 0 1 2 M 3 4 5 becomes 0 1 2 2 2 3 3 4 5, and 0 1 2 3 M 4 5 6
        // becomes 0 1 2 3 3 4 4 5 6. The second copy of q comes from the main loop when it reaches
        // q itself.
        output[written++] = p;
        if (odd) {
            output[written++] = p;
            // Three indices on top of an odd number make an even one; the two written in the even
            // case leave the parity alone.
            odd = false;
        }
        output[written++] = q;
    }
    return written;
}

// Index width of a source format: 4, 2 or 1 bytes; 0 for one that does not
// hold indices.
uint32_t indexBytes(const PDataTypeInfo* format)
{
    if (!format)
        return 0;
    switch (format->componentType) {
    case PRenderIndexSource::kFormatUInt:
        return 4;
    case PRenderIndexSource::kFormatUShort:
        return 2;
    case PRenderIndexSource::kFormatUByte:
        return 1;
    default:
        return 0;
    }
}

// Expects a marker already narrowed to width: an uncut 0xFFFFFFFF would match no 16-bit index, and
// the upload would then copy the markers through as plain indices.
uint32_t countMarkers(const void* data, uint32_t width, uint32_t count, uint32_t marker)
{
    uint32_t markers = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (width == 4)
            value = static_cast<const uint32_t*>(data)[i];
        else if (width == 2)
            value = static_cast<const uint16_t*>(data)[i];
        else
            value = static_cast<const uint8_t*>(data)[i];
        markers += value == marker ? 1 : 0;
    }
    return markers;
}

// A restart index of 0xFFFFFFFF becomes 0xFFFF for 16-bit and 0xFF for 8-bit sources.
uint32_t narrowedMarker(uint32_t marker, uint32_t width)
{
    return width == 4 ? marker : width == 2 ? (marker & 0xFFFFu) : (marker & 0xFFu);
}

} // namespace

uint32_t convertRestartIndices(const uint32_t* input, uint32_t count, uint32_t marker, uint32_t* output)
{
    return convertRestart<uint32_t, uint32_t>(input, count, marker, output);
}

uint32_t convertRestartIndices(const uint16_t* input, uint32_t count, uint32_t marker, uint16_t* output)
{
    return convertRestart<uint16_t, uint16_t>(input, count, static_cast<uint16_t>(marker), output);
}

uint32_t convertRestartIndices(const uint8_t* input, uint32_t count, uint32_t marker, uint16_t* output)
{
    return convertRestart<uint8_t, uint16_t>(input, count, static_cast<uint8_t>(marker), output);
}

PCoreD3DRenderInterface::PCoreD3DIndexBufferBinding::~PCoreD3DIndexBufferBinding()
{
    if (buffer)
        buffer->Release();
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createIndexBufferBinding(PRenderIndexSource* source)
{
    if (!source)
        return nullptr;
    PCoreD3DIndexBufferBinding* record = new (std::nothrow) PCoreD3DIndexBufferBinding(source);
    if (!record)
        return nullptr;
    linkRecord(kIndexBufferList, record);
    // All bits set includes the layout bit, which makes the upload create the buffer. The record
    // is returned even if that fails, with a null buffer and a count of 0.
    return uploadIndexBuffer(source, record, 0xFFFFFFFFu);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::uploadIndexBuffer(PRenderIndexSource* source,
                                                                      PRenderInterfaceBoundData* data,
                                                                      uint32_t dirty)
{
    PCoreD3DIndexBufferBinding* record = static_cast<PCoreD3DIndexBufferBinding*>(data);
    if (!source || !record)
        return data;
    const uint32_t width = indexBytes(source->getFormat());
    if (width == 0)
        return record;
    // 8-bit indices are held as 16-bit ones.
    const uint32_t outWidth = width == 1 ? 2 : width;
    const D3D9Format format = width == 4 ? D3D9Format::Index32 : D3D9Format::Index16;
    const uint32_t count = source->getCount();
    const void* indices = source->getIndices();
    const bool restart = source->getPrimitiveRestart();
    const uint32_t marker = narrowedMarker(source->getRestartIndex(), width);

    uint32_t extra = 0;
    // With restart on, the buffer is rebuilt at every upload, because the space needed depends on
    // how many markers the current data has.
    if (restart || (dirty & PRenderInterfaceBound::kDirtyLayout)) {
        if (record->buffer)
            record->buffer->Release();
        record->buffer = nullptr;
        record->count = 0;
        // A source handed indices without owning them has a capacity of their count.
        uint32_t capacity = source->getCapacity() > count ? source->getCapacity() : count;
        if (restart && indices)
            extra = 2 * countMarkers(indices, width, count, marker);
        capacity += extra;
        // Worked out in 64 bits: 0x40000000 indices of 4 bytes would wrap to 0 in 32 bits and pass
        // the size check below.
        const uint64_t bytes = static_cast<uint64_t>(capacity) * outWidth;
        if (!m_device || bytes > 0xFFFFFFFFull ||
            m_device->CreateIndexBuffer(static_cast<uint32_t>(bytes), D3D9Usage::WriteOnly, format,
                                        D3D9Pool::Managed, &record->buffer) != D3D9Result::Ok)
            record->buffer = nullptr;
    }
    if (!record->buffer || !indices)
        return record;
    D3D9BufferDesc desc;
    record->buffer->GetDesc(desc);
    // A buffer kept from an earlier upload takes no more than it holds.
    if (static_cast<uint64_t>(count + extra) * outWidth > desc.size)
        return record;
    void* mapped = nullptr;
    if (record->buffer->Lock(0, (count + extra) * outWidth, &mapped, 0) != D3D9Result::Ok || !mapped)
        return record;
    // A restart strip without markers has no extra indices and takes the plain copy below.
    if (extra > 0) {
        if (width == 4)
            record->count = convertRestartIndices(static_cast<const uint32_t*>(indices), count, marker,
                                                  static_cast<uint32_t*>(mapped));
        else if (width == 2)
            record->count = convertRestartIndices(static_cast<const uint16_t*>(indices), count, marker,
                                                  static_cast<uint16_t*>(mapped));
        else
            record->count = convertRestartIndices(static_cast<const uint8_t*>(indices), count, marker,
                                                  static_cast<uint16_t*>(mapped));
    } else {
        if (width == 1) {
            const uint8_t* narrow = static_cast<const uint8_t*>(indices);
            uint16_t* wide = static_cast<uint16_t*>(mapped);
            for (uint32_t i = 0; i < count; ++i)
                wide[i] = narrow[i];
        } else {
            std::memcpy(mapped, indices, static_cast<size_t>(count) * width);
        }
        record->count = count;
    }
    record->buffer->Unlock();
    return record;
}

void PCoreD3DRenderInterface::releaseIndexBuffer(PRenderInterfaceBoundData* data)
{
    PCoreD3DIndexBufferBinding* record = static_cast<PCoreD3DIndexBufferBinding*>(data);
    if (!record)
        return;
    // Clearing the pending buffer alone is not enough; the states have to be applied before the
    // delete, whose destructor releases the record's reference.
    if (record->buffer) {
        // The device lets go of the buffer before it goes.
        m_bindings.setPendingIndexBuffer(nullptr);
        applyDeviceStates();
    }
    unlinkRecord(kIndexBufferList, record);
    delete record;
}

void* PCoreD3DRenderInterface::lockIndexSource(PRenderIndexSource* source)
{
    if (!source)
        return nullptr;
    PCoreD3DIndexBufferBinding* record = static_cast<PCoreD3DIndexBufferBinding*>(source->getBoundData(this));
    // A staged record is still locked, so a second lock is refused until the unlock has written
    // the staging copy back.
    if (!record || !record->buffer || record->staged)
        return nullptr;
    const uint32_t width = indexBytes(source->getFormat());
    if (width == 0)
        return nullptr;
    const uint32_t capacity =
        source->getCapacity() > source->getCount() ? source->getCapacity() : source->getCount();
    // Sized for the whole capacity at the buffer's index width: 100 8-bit indices need 200 bytes.
    const uint64_t needed = static_cast<uint64_t>(capacity) * (width == 1 ? 2 : width);
    if (needed == 0 || needed > 0xFFFFFFFFull)
        return nullptr;
    D3D9BufferDesc desc;
    if (record->buffer->GetDesc(desc) == D3D9Result::Ok && desc.size < needed) {
        // The larger buffer is created before the old one is released, so a failed creation leaves
        // the record as it was. It takes the old buffer's format, which keeps the index width.
        D3D9IndexBuffer* grown = nullptr;
        if (!m_device ||
            m_device->CreateIndexBuffer(static_cast<uint32_t>(needed), D3D9Usage::WriteOnly, desc.format,
                                        D3D9Pool::Managed, &grown) != D3D9Result::Ok)
            return nullptr;
        record->buffer->Release();
        record->buffer = grown;
    }
    void* mapped = nullptr;
    if (record->buffer->Lock(0, static_cast<uint32_t>(needed), &mapped, 0) != D3D9Result::Ok || !mapped)
        return nullptr;
    // What the caller writes is drawn as it stands: the source's count of
    // indices, even when an upload without data left none in the buffer.
    record->count = source->getCount();
    if (width != 1)
        return mapped;
    // The caller writes 8-bit indices: it gets them in a copy of its own
    // width, starting from what the buffer holds.
    record->staging.resize(capacity);
    const uint16_t* wide = static_cast<const uint16_t*>(mapped);
    for (uint32_t i = 0; i < capacity; ++i)
        record->staging[i] = static_cast<uint8_t>(wide[i]);
    record->staged = true;
    // The buffer stays mapped while the caller works on the staging copy, so the unlock can write
    // through this pointer without locking again.
    record->stagingTarget = mapped;
    return record->staging.data();
}

void PCoreD3DRenderInterface::unlockIndexSource(PRenderIndexSource* source)
{
    if (!source)
        return;
    const PRenderInterfaceBound::Binding* binding = source->findBoundData(this);
    PCoreD3DIndexBufferBinding* record =
        binding ? static_cast<PCoreD3DIndexBufferBinding*>(binding->data) : nullptr;
    if (!record || !record->buffer)
        return;
    // Widening has to come before the buffer's Unlock, after which the mapped pointer is no longer
    // valid. All staged entries are written back, up to the capacity and not just the source's
    // count.
    if (record->staged) {
        uint16_t* wide = static_cast<uint16_t*>(record->stagingTarget);
        for (size_t i = 0; i < record->staging.size(); ++i)
            wide[i] = record->staging[i];
        record->staged = false;
        record->stagingTarget = nullptr;
    }
    record->buffer->Unlock();
}

} // namespace Zaviz
