// A segment set groups the render data sources that make one piece of
// geometry (element SEGMENTSET). The set owns its segments: it deletes them
// with itself and when a shrink drops them.
#pragma once

#include "engine/core/containers/PSmallArray.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PRenderDataSource;

class PSegmentSet : public PObject {
public:
    PSegmentSet(PDatabase* database, const char* name);
    // Deletes every segment.
    ~PSegmentSet() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "segmentCount" and one data-source element per segment: 6 otherwise.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // Grows with empty slots (13 when the storage cannot be had) or shrinks,
    // deleting the segments beyond the new count: 0.
    PResult setSegmentCount(uint32_t count);
    // 3 out of range; 5 when the source has an owner already (the set
    // itself included); else the set owns it. A segment the slot held
    // before leaves the set (it loses its owner, it is not deleted). Null
    // clears the slot.
    PResult setSegment(uint32_t index, PRenderDataSource* source);
    uint32_t getSegmentCount() const { return m_segments.getCount(); }
    PRenderDataSource* getSegment(uint32_t index) const
    {
        return index < m_segments.getCount() ? m_segments[index] : nullptr;
    }
    bool isInline() const { return m_segments.isInline(); }

private:
    PSmallArray<PRenderDataSource*> m_segments;
};

} // namespace Zaviz
