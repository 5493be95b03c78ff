// Geometry as the renderer takes it: render streams (each one stream of a
// data block), an optional index source with the indices and the primitive,
// and the packet tables the modifier networks read. The source owns its
// streams and its index source.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PDataBlock;
class PRenderDataType;
class PRenderIndexSource;
class PRenderInterface;
class PRenderStream;

class PRenderDataSource : public PObject {
public:
    struct StreamTypeIndex {
        uint32_t dataType;
        PRenderDataType* renderType;
    };

    PRenderDataSource(PDatabase* database, const char* name);
    // Deletes the index source and every stream, frees the packet storage.
    ~PRenderDataSource() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* packetsClass();
    static PClassDescriptor* packetSourceClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    virtual PRenderIndexSource* getIndexSource() const { return m_indexSource; }

    // With keep, streams below the new count stay and those beyond it are
    // deleted; without, every old stream is deleted. New slots are null.
    PResult setStreamCount(uint32_t count, bool keep);
    uint32_t getStreamCount() const { return m_streamCount; }
    PRenderStream* getStream(uint32_t index) const
    {
        return index < m_streamCount ? m_streams[index] : nullptr;
    }
    // 3 out of range; 5 when the stream belongs to another owner. The
    // previous occupant is not deleted.
    PResult setStream(uint32_t index, PRenderStream* stream);
    void setIndexSource(PRenderIndexSource* source);
    // Clears every slot that holds the stream, or the index source (it is
    // going).
    void forgetStream(const PRenderStream* stream);
    void forgetIndexSource(const PRenderIndexSource* source)
    {
        if (m_indexSource == source)
            m_indexSource = nullptr;
    }
    // The first stream at or after start of the render type; the stream
    // count when none.
    uint32_t findStream(const PRenderDataType* renderType, uint32_t start) const;
    uint32_t getPrimitive() const { return m_primitive; }
    void setPrimitive(uint32_t primitive) { m_primitive = primitive; }

    // Streams for the new slots, each with a data block of its own.
    PResult createStreams(uint32_t count, bool keep);
    // One data block laid out from the list, and a stream per entry on it.
    PResult createInterleavedStreams(uint32_t streamCount, const StreamTypeIndex* streams,
                                     uint32_t elementCount);

    // Lists of packetCount entries (rounded up to a multiple of 4 in
    // memory): 4 when either count is 0, 13 when storage cannot be had.
    PResult allocatePackets(uint32_t packetCount, uint32_t packetListCount);
    PResult fillPacketList(uint32_t list, uint32_t value);
    // Copies packetCount values; the list's maximum becomes the largest.
    PResult setPacketList(uint32_t list, const uint32_t* values);
    // 3 when the stream or the list (or -1 for none) is out of range.
    PResult setPacketSource(uint32_t stream, int32_t list);
    uint32_t getPacketCount() const { return m_packetCount; }
    uint32_t getPacketListCount() const { return m_packetListCount; }
    const uint32_t* getPacketList(uint32_t list) const
    {
        return list < m_packetListCount ? m_packetLists[list] : nullptr;
    }
    uint32_t getPacketMaximum(uint32_t list) const
    {
        return list < m_packetListCount ? m_packetMaxima[list] : 0;
    }
    int32_t getPacketSource(uint32_t stream) const
    {
        return stream < m_streamCount && m_packetSources ? m_packetSources[stream] : -1;
    }

    // Device records of the index source and of every stream's data block.
    PResult bind(PRenderInterface* renderInterface);
    PResult unbind(PRenderInterface* renderInterface);

private:
    void freePackets();
    // Deletes the stream when this source owns it.
    void destroyStream(PRenderStream* stream);
    PResult makeStreamObject(PRenderStream** stream);

    PRenderStream** m_streams = nullptr;
    uint32_t m_streamCount = 0;
    uint32_t m_primitive;
    PRenderIndexSource* m_indexSource = nullptr;
    uint32_t** m_packetLists = nullptr;
    uint32_t* m_packetStorage = nullptr;
    uint32_t* m_packetMaxima = nullptr;
    // One per stream, sized with the packets.
    int32_t* m_packetSources = nullptr;
    uint32_t m_packetSourceCount = 0;
    uint32_t m_packetCount = 0;
    uint32_t m_packetListCount = 0;
};

} // namespace Zaviz
