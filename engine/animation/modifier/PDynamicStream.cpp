/*
 * Makes, resizes and deletes the streams that a modifier network instance writes, with the
 * optional data block behind them. createDynamicStream builds one stream and enters it in the
 * database. PDynamicStreamSet::resize calls it for the slots of a grown set, binds slot i to
 * sub-stream i of the block and gives block and streams the same owner. The set deletes what it
 * made, in destroy or when it shrinks or regrows.
 */
#include "engine/animation/modifier/PDynamicStream.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/data/PDataBlock.h"

namespace Zaviz {

namespace {

// Room for a base name and the letters that make it unique.
constexpr uint32_t kNameSize = 64;

} // namespace

PDynamicStream::PDynamicStream(PDatabase* database, const char* name) : PRenderStream(database, name)
{
}

PClassDescriptor* PDynamicStream::classDescriptor()
{
    return PElementSchema::find("DYNAMICSTREAM");
}

const PClassDescriptor* PDynamicStream::getType() const
{
    return classDescriptor();
}

PResult PDynamicStream::cloneInto(PObject* clone, PLinkHandler* handler)
{
    return PRenderStream::cloneInto(clone, handler);
}

PDynamicStream* asDynamicStream(PObject* object)
{
    return object && object->isA(PDynamicStream::classDescriptor()) ? static_cast<PDynamicStream*>(object)
                                                                    : nullptr;
}

// A null database leaves the initial P_NULL_POINTER; otherwise the status comes from createObject
// and then addObject. The result pointer may be null.
PDynamicStream* createDynamicStream(PDatabase* database, const char* name, PResult* result)
{
    PResult status = P_NULL_POINTER;
    PDynamicStream* stream = nullptr;
    if (database) {
        PObject* object = database->createObject(PDynamicStream::classDescriptor(), name, &status);
        if (object && !object->getName()) {
            delete object;
            status = P_OUT_OF_MEMORY;
        } else if (object) {
            status = database->addObject(object);
            if (status != P_OK)
                delete object;
            else
                stream = static_cast<PDynamicStream*>(object);
        }
    }
    if (result)
        *result = status;
    return stream;
}

// Growing from 2 to 5 replaces both old streams, so pointers and ids taken earlier are lost;
// shrinking from 5 to 2 keeps streams 0 and 1 untouched. Only growing needs an owner with a
// database.
PResult PDynamicStreamSet::resize(PObject* owner, uint32_t count, bool createBlock)
{
    const uint32_t current = m_streams.getCount();
    PDatabase* database = owner ? owner->getDatabase() : nullptr;
    if (count == current)
        return P_OK;
    if (count < current) {
        for (uint32_t i = count; i < current; ++i) {
            delete m_streams[i];
            m_streams[i] = nullptr;
        }
        const PResult cut = m_streams.resize(count);
        if (m_block)
            m_block->setStreamCount(count);
        return cut;
    }
    if (!database)
        return P_NULL_POINTER;

    // A grown set is made of fresh streams only.
    PSmallArray<PDynamicStream*> grown;
    // Allocated before an old stream is deleted, so a failure here leaves the set as it was.
    if (grown.resizeZeroed(count) != P_OK)
        return P_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < current; ++i) {
        delete m_streams[i];
        m_streams[i] = nullptr;
    }
    m_streams.resizeZeroed(0);

    PResult result = P_OK;
    // A block from an earlier call is kept and used again, even without createBlock.
    if (!m_block && createBlock) {
        char name[kNameSize];
        if (database->makeUniqueName(name, "dynamicBlock", kNameSize, -1) != P_OK)
            result = P_OUT_OF_MEMORY;
        else
            m_block = createDataBlock(database, name, &result);
        if (m_block) {
            m_block->setAutomaticBind(false);
            m_block->setNoSave(true);
            m_block->setOwner(owner);
        }
    }
    // The sub-streams must exist before the loop binds stream i to index i.
    if (result == P_OK && m_block)
        result = m_block->setStreamCount(count);
    for (uint32_t i = 0; i < count && result == P_OK; ++i) {
        char name[kNameSize];
        if (database->makeUniqueName(name, "dynamicStream", kNameSize, -1) != P_OK) {
            result = P_OUT_OF_MEMORY;
            break;
        }
        PDynamicStream* stream = createDynamicStream(database, name, &result);
        if (!stream)
            break;
        if (m_block)
            result = stream->setDataBlock(m_block, int32_t(i), nullptr);
        stream->setOwner(owner);
        stream->setNoSave(true);
        // Stored even when the binding failed: the loop then ends, and the set still deletes the
        // stream later.
        grown[i] = stream;
    }
    // Move the new pointers in: the set's own array takes the same count.
    if (m_streams.resizeZeroed(count) != P_OK) {
        for (uint32_t i = 0; i < count; ++i)
            delete grown[i];
        return P_OUT_OF_MEMORY;
    }
    // After an error part way the set has its new count all the same; slots not reached are null,
    // and getStream returns them as null.
    for (uint32_t i = 0; i < count; ++i)
        m_streams[i] = grown[i];
    return result;
}

void PDynamicStreamSet::destroy()
{
    for (uint32_t i = 0; i < m_streams.getCount(); ++i) {
        delete m_streams[i];
        m_streams[i] = nullptr;
    }
    m_streams.resizeZeroed(0);
    delete m_block;
    m_block = nullptr;
}

} // namespace Zaviz
