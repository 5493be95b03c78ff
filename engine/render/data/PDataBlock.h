// Interleaved vertex data: a number of elements, each made of one or more
// streams (what the stream means, how its values are encoded, where it lies
// in an element), stored in one byte buffer. It is uploaded as one vertex
// buffer per render interface and may keep a local copy of its bytes.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

class PRenderDataType;
struct PDataTypeInfo;

class PDataBlock : public PRenderInterfaceBound {
public:
    struct Stream {
        PRenderDataType* renderType;
        const PDataTypeInfo* dataType;
        // Bytes from one element to the next, and from an element's start.
        uint32_t stride;
        uint32_t offset;
    };
    // A stream to lay out: a data type and a render type.
    struct StreamType {
        const PDataTypeInfo* dataType;
        PRenderDataType* renderType;
    };
    struct StreamTypeIndex {
        uint32_t dataType;
        PRenderDataType* renderType;
    };

    PDataBlock(PDatabase* database, const char* name);
    // Frees owned data and the streams, then releases the device records.
    ~PDataBlock() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* streamClass();
    static PClassDescriptor* dataClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface,
                                               PRenderInterfaceBoundData* data, uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    using PRenderInterfaceBound::releaseBoundData;
    PResult createLocalData() override;
    void releaseLocalData() override;
    // With local data: a new buffer of bytes + 16, aligned to 128 (13, no
    // change, when it cannot be had). Marks the device records changed
    // (size changed when bytes differs) and stores the size.
    virtual PResult setDataSize(uint32_t bytes);

    // Releases the vertex buffers on every live render interface.
    void releaseAllBoundData();

    // New records ("NULL" types, stride and offset 0): 13 keeps the old ones.
    PResult setStreamCount(uint32_t count);
    // Lays the streams out interleaved in list order and sizes the data for
    // the elements: 1 for a null list.
    PResult setStreams(uint32_t elementCount, uint32_t streamCount, const StreamType* streams);
    // The same from data-type indices: 5 for an index without record or a
    // null render type.
    PResult initialize(uint32_t elementCount, uint32_t streamCount, const StreamTypeIndex* streams);
    PResult setStreamTypes(uint32_t elementCount, const PDataTypeInfo* dataType, PRenderDataType* renderType);
    PResult setElementCount(uint32_t count);
    // 3 for an index out of range.
    PResult setStreamRenderType(uint32_t index, PRenderDataType* renderType);
    // One stream's full record, for blocks whose data lies elsewhere (a
    // draw's dynamic vertex buffer): 3 for an index out of range.
    PResult setStreamLayout(uint32_t index, const PDataTypeInfo* dataType, PRenderDataType* renderType,
                            uint32_t stride, uint32_t offset);
    // The size of such a laid-out block; its data is left as it is.
    void setLayoutSize(uint32_t bytes) { m_size = bytes; }
    // Points such a block at memory it does not own (a draw's dynamic
    // vertex buffer; null detaches it), freeing owned data first.
    void setExternalData(void* data);

    // The data address, after the local-data manager was told.
    void* getData();
    const Stream* getStream(uint32_t index) const;
    uint32_t getStreamCount() const { return m_streamCount; }
    uint32_t getSize() const { return m_size; }
    uint32_t getElementCount() const { return m_elementCount; }

    // Swaps every 2- and 4-byte component of every stream in place (big-
    // to little-endian and back): 1 for null data, 6 when a stream does not
    // fit the size.
    PResult convertByteOrder(void* data) const;
    // 0 when every stream's elements lie inside the data; 6 otherwise.
    PResult checkLayout() const;

private:
    void freeData();

    Stream* m_streams = nullptr;
    uint32_t m_streamCount = 0;
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
    uint32_t m_elementCount = 0;
    // Set together with the element count; clones take theirs from it.
    uint32_t m_clonedElementCount = 0;
    bool m_owned = false;
};

// The object when it is a data block, else null.
PDataBlock* asDataBlock(PObject* object);
// A data block made under the name and entered in the database: 13 when it
// ends unnamed, or the database's refusal (the object is then deleted).
PDataBlock* createDataBlock(PDatabase* database, const char* name, PResult* result);

} // namespace Zaviz
