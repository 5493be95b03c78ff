/*
 * Keeps one vertex declaration per shader pass for a render instance, built from the render
 * streams that feed the pass's inputs. Creating a record links it into the interface's list and
 * then runs the same upload path that later refreshes it. That path sizes the record to the
 * shader's pass count, asks the source for each pass's inputs and stores the entry acquired from
 * the shared declaration cache. The record holds a reference on its entries and gives them back to
 * that cache when they are replaced, when the pass count changes or when it is destroyed.
 */
#include "engine/d3d9/PCoreD3DRenderInstanceData.h"

#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DVertexDeclarationCache.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderStream.h"

namespace Zaviz {

PCoreD3DRenderInstanceData::~PCoreD3DRenderInstanceData()
{
    resize(0);
}

bool PCoreD3DRenderInstanceData::resize(uint32_t passCount)
{
    // With an unchanged count the passes keep their entries until setPass replaces them one by
    // one.
    if (passCount == m_passCount)
        return true;
    PCoreD3DVertexDeclarationEntry** passes = nullptr;
    if (passCount != 0) {
        // Allocated before anything is released, so a failure leaves the old passes intact; the
        // trailing parentheses start every entry at null.
        passes = new (std::nothrow) PCoreD3DVertexDeclarationEntry*[passCount]();
        if (!passes)
            return false;
    }
    for (uint32_t pass = 0; pass < m_passCount; ++pass)
        m_cache->release(m_passes[pass]);
    delete[] m_passes;
    m_passes = passes;
    m_passCount = passCount;
    return true;
}

void PCoreD3DRenderInstanceData::setPass(uint32_t pass, PCoreD3DVertexDeclarationEntry* entry)
{
    if (pass >= m_passCount) {
        // The caller has already handed over its reference, so an entry with no pass to go to is
        // released here or it would leak.
        m_cache->release(entry);
        return;
    }
    PCoreD3DVertexDeclarationEntry* old = m_passes[pass];
    m_passes[pass] = entry;
    m_cache->release(old);
}

} // namespace Zaviz

// --- The render interface's render-instance records -----------------------------------------

namespace Zaviz {

namespace {

// Element arrays hold the end marker too, so a program reads at most 63 inputs.
constexpr uint32_t kElementLimit = 64;

// The declaration of one pass; null when an input's data type cannot feed
// a vertex stream, when the program reads more inputs than a declaration
// holds, or when the device makes no declaration.
PCoreD3DVertexDeclarationEntry* buildPassDeclaration(PCoreD3DVertexDeclarationCache& cache,
                                                     D3D9Device* device, bool slotsShareStreams,
                                                     const PCoreD3DPassInput* inputs, uint32_t count)
{
    // The last element is kept for the end marker: 63 inputs fill 0 to 62 and the marker takes 63.
    // This also turns away a count larger than the inputs array before any input is read.
    if (count >= kElementLimit)
        return nullptr;
    D3D9VertexElement keys[kElementLimit] = {};
    D3D9VertexElement reals[kElementLimit] = {};
    PCoreD3DStreamSlot slots[kElementLimit] = {};
    const PDataBlock* slotBlocks[kElementLimit] = {};
    uint32_t slotCount = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const PCoreD3DPassInput& input = inputs[j];
        D3D9VertexElement& key = keys[j];
        key.usage = input.usage;
        key.usageIndex = input.usageIndex;
        reals[j] = key;
        PDataBlock* block = input.stream ? input.stream->getDataBlock() : nullptr;
        const int32_t subStream = input.stream ? input.stream->getSubStream() : -1;
        const PDataBlock::Stream* layout =
            block && subStream >= 0 ? block->getStream(uint32_t(subStream)) : nullptr;
        // An input without data stays in both element lists with only its usage set and takes no
        // slot, which leaves slotCount below count.
        if (!layout || !layout->dataType)
            continue;
        const D3D9DeclType type = PCoreD3DCapabilities::vertexElementTypeTable(layout->dataType->index);
        if (type == D3D9DeclType::Unused)
            return nullptr;
        key.stream = static_cast<uint16_t>(j);
        key.type = type;
        uint32_t slot = slotCount;
        // Only the most recent slot is tried, so inputs alternating between two blocks open a new
        // slot each time. Three inputs in a row from one block with stride 32 and offsets 0, 12
        // and 24 share slot 0 and keep those offsets.
        if (slotsShareStreams && slotCount > 0 && slotBlocks[slotCount - 1] == block &&
            slots[slotCount - 1].stride == layout->stride && layout->offset < layout->stride) {
            slot = slotCount - 1;
        } else {
            slots[slotCount] = PCoreD3DStreamSlot{layout->stride, j};
            slotBlocks[slotCount] = block;
            ++slotCount;
        }
        reals[j] = key;
        reals[j].stream = static_cast<uint16_t>(slot);
        reals[j].offset = static_cast<uint16_t>(layout->offset);
    }
    keys[count] = kD3D9DeclEnd;
    reals[count] = kD3D9DeclEnd;
    // Every input on a stream of its own: the key form, which the per-draw
    // binding feeds input by input.
    if (slotCount == count)
        return cache.acquire(device, count, keys, 0, nullptr);
    return cache.acquire(device, count, reals, slotCount, slots);
}

} // namespace

PCoreD3DRenderInstanceData*
PCoreD3DRenderInterface::createRenderInstancePasses(PRenderInterfaceBound* owner,
                                                    PCoreD3DPassInputSource& source)
{
    if (!source.hasShader())
        return nullptr;
    PCoreD3DRenderInstanceData* record =
        new (std::nothrow) PCoreD3DRenderInstanceData(owner, &m_declarations);
    if (!record)
        return nullptr;
    // Linked before the upload, so a record whose resize fails is still returned and tracked, just
    // without passes.
    linkRecord(kRenderInstanceList, record);
    return uploadRenderInstancePasses(record, source);
}

PCoreD3DRenderInstanceData*
PCoreD3DRenderInterface::uploadRenderInstancePasses(PCoreD3DRenderInstanceData* record,
                                                    PCoreD3DPassInputSource& source)
{
    if (!record || !source.hasShader())
        return record;
    if (!record->resize(source.getPassCount()))
        return record;
    const bool slotsShareStreams =
        (m_caps.devCaps2 & D3D9DevCaps2Bits::VertexElementsCanShareStreamOffset) != 0;
    PCoreD3DPassInput inputs[kElementLimit];
    for (uint32_t pass = 0; pass < record->getPassCount(); ++pass) {
        const int32_t count = source.getPassInputs(pass, inputs, kElementLimit);
        if (count < 0)
            continue;
        PCoreD3DVertexDeclarationEntry* entry = buildPassDeclaration(
            m_declarations, m_device, slotsShareStreams, inputs, static_cast<uint32_t>(count));
        // A null entry is stored too, so a pass that can no longer be built drops its previous
        // declaration.
        record->setPass(pass, entry);
    }
    return record;
}

void PCoreD3DRenderInterface::releaseRenderInstanceData(PRenderInterfaceBoundData* data)
{
    PCoreD3DRenderInstanceData* record = static_cast<PCoreD3DRenderInstanceData*>(data);
    if (!record)
        return;
    // Empties the record first, which makes the resize in the destructor return at once.
    record->resize(0);
    unlinkRecord(kRenderInstanceList, record);
    delete record;
}

} // namespace Zaviz
