// A render stream whose data a modifier network instance writes at draw
// time. It carries the index of the network output it receives. Instances
// keep two sets of them: their own output streams, backed by one data block
// of the set ("dynamicBlock"), and write-back streams that alias the source
// streams the network rewrites in place (no block of their own). Both are
// made and deleted by the instance only and never saved.
#pragma once

#include <cstdint>

#include "engine/core/containers/PSmallArray.h"
#include "engine/render/data/PRenderStream.h"

namespace Zaviz {

class PDataBlock;

class PDynamicStream : public PRenderStream {
public:
    PDynamicStream(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The render stream part only: the owning instance copies the id.
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult postClone() override { return P_OK; }

    uint32_t id = 0;
};

// The object when it is a dynamic stream, else null.
PDynamicStream* asDynamicStream(PObject* object);
// Made under the name and entered: 13 when it ends unnamed, or the
// database's refusal (the stream is then deleted).
PDynamicStream* createDynamicStream(PDatabase* database, const char* name, PResult* result);

class PDynamicStreamSet {
public:
    PDynamicStreamSet() = default;
    ~PDynamicStreamSet() { destroy(); }
    PDynamicStreamSet(const PDynamicStreamSet&) = delete;
    PDynamicStreamSet& operator=(const PDynamicStreamSet&) = delete;

    // Growing deletes every stream and makes n fresh ones (bound to the
    // block's sub-streams when there is a block; with createBlock, a block
    // is made first); shrinking deletes the streams from n on. The first
    // error met, 13 when storage or a name cannot be had.
    PResult resize(PObject* owner, uint32_t count, bool createBlock);
    // Every stream, then the block.
    void destroy();

    uint32_t getCount() const { return m_streams.getCount(); }
    PDynamicStream* getStream(uint32_t index) const
    {
        return index < m_streams.getCount() ? m_streams[index] : nullptr;
    }
    PDataBlock* getDataBlock() const { return m_block; }

private:
    PSmallArray<PDynamicStream*> m_streams;
    PDataBlock* m_block = nullptr;
};

} // namespace Zaviz
