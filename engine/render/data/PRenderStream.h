// One stream of a data block, as a render data source uses it: a link to
// the block and the index of the block's stream.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PDataBlock;
class PRenderDataType;
class PRenderInterface;
class PRenderInterfaceBoundData;

class PRenderStream : public PObject {
public:
    PRenderStream(PDatabase* database, const char* name);
    // Leaves the data source that owns it, then releases its links.
    ~PRenderStream() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Stores the sub-stream and links the block through the handler (null:
    // the default handler): the handler's result.
    PResult setDataBlock(PDataBlock* block, int32_t subStream, PLinkHandler* handler);
    PDataBlock* getDataBlock() const { return m_dataBlock; }
    int32_t getSubStream() const { return m_subStream; }
    // The sub-stream's render type; "NULL" without block or sub-stream.
    PRenderDataType* getRenderType() const;
    // The sub-stream's first element in the block's data; null without
    // block, data or sub-stream.
    void* getStreamData() const;
    // The block's device record on the interface (made on first use), and
    // its release.
    PRenderInterfaceBoundData* bind(PRenderInterface* renderInterface);
    void unbind(PRenderInterface* renderInterface);

private:
    PDataBlock* m_dataBlock = nullptr;
    int32_t m_subStream = -1;
};

// A render stream made under the name and entered in the database: 13 when
// it ends unnamed, or the database's refusal (the object is then deleted).
PRenderStream* createRenderStream(PDatabase* database, const char* name, PResult* result);

} // namespace Zaviz
