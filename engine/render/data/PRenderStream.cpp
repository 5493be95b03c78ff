/*
 * Ties one stream inside a data block to the render data source that uses it. The object holds
 * only a link and a stream number; type, data pointer and device record are fetched from the block
 * at each call, so nothing here goes stale when the block's contents change. The link is made
 * through a link handler, or by a text request during load, and may still be unset when a getter
 * runs, so the getters test it first.
 */
#include "engine/render/data/PRenderStream.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"

namespace Zaviz {

namespace {

int32_t streamAttribute(const char* name)
{
    return PRenderFile::attribute(PRenderStream::classDescriptor(), name);
}

} // namespace

PRenderStream::PRenderStream(PDatabase* database, const char* name) : PObject(database, name)
{
}

PRenderStream::~PRenderStream()
{
    // The data source is told to forget the stream while the object is still whole. Other kinds of
    // owner are left alone, as the cast would be wrong for them.
    if (PObject* owner = getOwner()) {
        if (owner->isA(PRenderDataSource::classDescriptor()))
            static_cast<PRenderDataSource*>(owner)->forgetStream(this);
    }
    releaseLinks();
}

PClassDescriptor* PRenderStream::classDescriptor()
{
    return PElementSchema::find("RENDERSTREAM");
}

const PClassDescriptor* PRenderStream::getType() const
{
    return classDescriptor();
}

PRenderStream* createRenderStream(PDatabase* database, const char* name, PResult* result)
{
    PResult status = P_NULL_POINTER;
    PRenderStream* stream = nullptr;
    if (database) {
        PObject* object = database->createObject(PRenderStream::classDescriptor(), name, &status);
        // An object that came out without its name is treated as a failed allocation and never
        // reaches the database.
        if (object && !object->getName()) {
            delete object;
            status = P_OUT_OF_MEMORY;
        } else if (object) {
            // Once the database accepts the object it must not be deleted here; if it refuses, the
            // object still belongs to this function.
            status = database->addObject(object);
            if (status != P_OK)
                delete object;
            else
                stream = static_cast<PRenderStream*>(object);
        }
    }
    if (result)
        *result = status;
    return stream;
}

// The number is stored before linking and stays stored when linking fails. It is not checked
// against the block here; the getters do that when they look the stream up.
PResult PRenderStream::setDataBlock(PDataBlock* block, int32_t subStream, PLinkHandler* handler)
{
    m_subStream = subStream;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, block, &m_dataBlock);
}

PRenderDataType* PRenderStream::getRenderType() const
{
    // The sign is tested before the cast, because the initial -1 would turn into stream
    // 4294967295.
    const PDataBlock::Stream* stream =
        m_dataBlock && m_subStream >= 0 ? m_dataBlock->getStream(uint32_t(m_subStream)) : nullptr;
    return stream && stream->renderType ? stream->renderType : PRenderDataType::nullType();
}

void* PRenderStream::getStreamData() const
{
    if (!m_dataBlock || m_subStream < 0)
        return nullptr;
    // The result points into the block's own memory at the stream's byte offset, so it must not be
    // freed and is only good while that memory stays in place.
    const PDataBlock::Stream* stream = m_dataBlock->getStream(uint32_t(m_subStream));
    uint8_t* data = static_cast<uint8_t*>(m_dataBlock->getData());
    if (!stream || !data)
        return nullptr;
    return data + stream->offset;
}

PRenderInterfaceBoundData* PRenderStream::bind(PRenderInterface* renderInterface)
{
    // The device record belongs to the block, so streams of the same block share it.
    return m_dataBlock ? m_dataBlock->getBoundData(renderInterface) : nullptr;
}

void PRenderStream::unbind(PRenderInterface* renderInterface)
{
    // Releases the block's record on this interface, and so affects other streams that use the
    // same block.
    if (m_dataBlock)
        m_dataBlock->releaseBoundData(renderInterface);
}

PResult PRenderStream::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* text = nullptr;
    int32_t subStream = 0;
    // Both attributes are required; without either one the file is corrupt and the members are
    // left unchanged.
    if (!parser->getStringAttribute(streamAttribute("dataBlock"), &text) || !text || !*text ||
        !parser->readAttribute(streamAttribute("subStream"), &subStream))
        return P_CORRUPT_DATA;
    m_subStream = subStream;
    // Only a request for the link is made from the text, so m_dataBlock need not be set when
    // load() returns.
    const PResult result = requestFieldLink(this, text, &m_dataBlock);
    if (result != P_OK)
        return result;
    return PObject::load(parser);
}

PResult PRenderStream::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = parser->writeLinkAttribute(streamAttribute("dataBlock"), P_ATTRIBUTE_LINK, &m_dataBlock);
    if (result == P_OK)
        result = parser->writeAttribute(streamAttribute("subStream"), P_ATTRIBUTE_INT, &m_subStream);
    if (result == P_OK)
        result = PObject::save(parser);
    return result;
}

PResult PRenderStream::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone || !clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    // The handler decides what the clone's link ends up pointing to; the stream number is copied
    // as it is.
    return static_cast<PRenderStream*>(clone)->setDataBlock(m_dataBlock, m_subStream, handler);
}

PResult PRenderStream::releaseLinks()
{
    PResult result = PObject::releaseLinks();
    // Also drops a request still pending for the member.
    const PResult unlinked = unlinkField(this, &m_dataBlock);
    // Both steps run even if the first fails, and the earlier failure is the one reported.
    return result != P_OK ? result : unlinked;
}

} // namespace Zaviz
