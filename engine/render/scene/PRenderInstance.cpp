/*
 * Ties a shader instance to the streams it draws from and issues the draw calls. The base class
 * keeps one slot for each stream of the shader group and resizes them when the group changes. The
 * stream instance adds data sources and, for each slot, a record naming a source and a stream in
 * it: resolveStreamSources() chooses the records, compile() turns them into slot links, and
 * render() draws. The multi instance draws the same thing several times in one call. Links are
 * tied to the address of the field that holds them, so arrays of links are never simply copied or
 * freed.
 */
#include "engine/render/scene/PRenderInstance.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/core/datatypes/PHashName.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/links/PLinkProxy.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

namespace Zaviz {

namespace {

// An instance has a slot for each stream of its shader group. The file
// holds records for the linked ones only (a text keeps its own streams out
// of it), so the count is not bounded by the bytes left but by this, far
// above any group's streams, which bounds what a damaged file can allocate.
constexpr int32_t kMaxStreamCount = 65536;

// A link member without target whose text waits in the resolver (pending
// or failed).
template <class T> bool hasUnresolvedLink(T* const* member)
{
    // A member that has a target is settled at once by the first test. Empty text counts as no
    // link at all.
    PDynamicString text;
    return !*member && PLinkResolver::getLinkText(&text, PConstLinkProxy<T>(member)) == P_OK &&
           text.getText() && *text.getText();
}

// A data source whose getPrimitive() gives this value is not drawn as plain arrays.
constexpr uint32_t kNoPrimitive = 10;

int32_t attribute(const char* element, const char* name)
{
    return PRenderFile::attribute(PRenderFile::element(element), name);
}

// Callers may pass null as handler throughout this code; the link then goes through the shared
// resolver handler.
PLinkHandler* linker(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

// The lowest bit of the type's value decides, so odd values are per instance. A missing type
// counts as per vertex.
bool isPerInstance(const PRenderDataType* type)
{
    return type && (type->getValue() & 1) != 0;
}

// A missing stream and a stream without a block both count as 0 elements, which the callers treat
// as supplying nothing.
uint32_t elementCount(const PRenderStream* stream)
{
    const PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    return block ? block->getElementCount() : 0;
}

// Empty positions are passed over, so the result need not be stream 0. Null when the source is
// null or has no stream.
PRenderStream* firstStream(const PRenderDataSource* source)
{
    for (uint32_t i = 0; source && i < source->getStreamCount(); ++i) {
        if (PRenderStream* stream = source->getStream(i))
            return stream;
    }
    return nullptr;
}

PShaderGroup* groupOf(const PShaderInstance* instance)
{
    return instance ? instance->getShaderGroup() : nullptr;
}

// Reads the children of an element that has none onto what follows it.
PResult closeElement(PParser* parser)
{
    return PRenderFile::leaveElement(parser);
}

} // namespace

// --- PRenderInstance --------------------------------------------------------------------------

PRenderInstance::PRenderInstance(PDatabase* database, const char* name)
    : PRenderInterfaceBound(database, name)
{
}

// The owner node lets go first, while the instance is still whole. The links are then removed
// while their fields exist, and the slot array is freed last, because each link is registered by
// the address of its slot.
PRenderInstance::~PRenderInstance()
{
    if (m_ownerNode)
        m_ownerNode->removeRenderInstance(this);
    PObject::releaseLinks();
    unlinkField(this, &m_shaderInstance);
    releaseStreamLinks(0);
    releaseAllBoundData(&PRenderInterface::releaseRenderInstanceData);
    delete[] m_streams;
}

PClassDescriptor* PRenderInstance::classDescriptor()
{
    return PElementSchema::find("RENDERINSTANCE");
}

const PClassDescriptor* PRenderInstance::getType() const
{
    return classDescriptor();
}

PRenderInstance* asRenderInstance(PObject* object)
{
    return object && object->isA(PRenderInstance::classDescriptor()) ? static_cast<PRenderInstance*>(object)
                                                                     : nullptr;
}

PRenderStreamInstance* asRenderStreamInstance(PObject* object)
{
    return object && object->isA(PRenderStreamInstance::classDescriptor())
               ? static_cast<PRenderStreamInstance*>(object)
               : nullptr;
}

// The render interface does the work for this class of object; without an interface there is no
// data to bind.
PRenderInterfaceBoundData* PRenderInstance::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface ? renderInterface->createRenderInstanceData(this) : nullptr;
}

PRenderInterfaceBoundData* PRenderInstance::updateBoundData(PRenderInterface* renderInterface,
                                                            PRenderInterfaceBoundData* data, uint32_t dirty)
{
    // Without an interface the data is handed back untouched, so the caller keeps what it had.
    return renderInterface ? renderInterface->uploadRenderInstanceData(this, data, dirty) : data;
}

void PRenderInstance::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    if (renderInterface)
        renderInterface->releaseRenderInstanceData(data);
}

// Null means either an index past the end or an empty slot; callers that need to tell them apart
// compare with getStreamCount().
PRenderStream* PRenderInstance::getStream(uint32_t index) const
{
    return index < m_streamCount ? streamSlots()[index] : nullptr;
}

// Combines the hashes of the stream names with XOR, so the order of the slots does not affect the
// key. Empty slots and unnamed streams add nothing. Bits 4 to 15 of the result are kept: 0x12345
// becomes 0x234.
void PRenderInstance::updateStreamKey()
{
    uint32_t hash = 0;
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        const PRenderStream* stream = streamSlots()[i];
        if (stream && stream->getName())
            hash ^= hashName(stream->getName(), uint32_t(std::strlen(stream->getName())));
    }
    m_streamKey = (hash >> 4) & 0xFFFu;
}

PResult PRenderInstance::setStream(uint32_t index, PRenderStream* stream, PLinkHandler* handler)
{
    if (index >= m_streamCount)
        return P_OUT_OF_RANGE;
    // The previous link of the slot is replaced here, so the key is computed again afterwards from
    // the names now in the slots.
    const PResult result = linker(handler)->linkField(this, stream, &streamSlots()[index]);
    updateStreamKey();
    return result;
}

// Goes through all slots from the given one even when an unlink fails, and returns the first
// failure. The slots themselves remain.
PResult PRenderInstance::releaseStreamLinks(uint32_t from)
{
    PResult first = P_OK;
    for (uint32_t i = from; i < m_streamCount; ++i) {
        const PResult result = unlinkField(this, &streamSlots()[i]);
        if (first == P_OK)
            first = result;
    }
    return first;
}

// Resizes the slots and keeps the links of those that survive. Up to one slot lives in
// m_inlineStream, more need a heap array: going from 1 to 3 moves the inline link into the new
// array, and going from 3 to 1 moves slot 0 back inline.
PResult PRenderInstance::setStreamCount(uint32_t count)
{
    if (count == m_streamCount)
        return P_OK;
    // Surplus links go while their slots still exist; the array holding them may be freed below.
    if (count < m_streamCount)
        releaseStreamLinks(count);
    PRenderStream** grown = nullptr;
    if (count > 1) {
        grown = new (std::nothrow) PRenderStream*[count]();
        if (!grown)
            return P_OUT_OF_MEMORY;
    }
    // Links are registered by the address of their slot, so slots that
    // change storage have their links moved.
    PRenderStream** from = streamSlots();
    PRenderStream** to = count > 1 ? grown : &m_inlineStream;
    const uint32_t kept = count < m_streamCount ? count : m_streamCount;
    // Both sides are the inline slot when the count changes between 0 and 1, and then nothing has
    // to move.
    if (from != to) {
        for (uint32_t i = 0; i < kept; ++i) {
            to[i] = nullptr;
            moveFieldLink(&from[i], &to[i]);
        }
    }
    delete[] m_streams;
    m_streams = grown;
    // The inline slot keeps its value just when it is the one surviving slot. Otherwise its link
    // has moved to the heap array or there was nothing to keep, and a leftover pointer would look
    // like a linked stream.
    if (count > 1 || kept == 0)
        m_inlineStream = nullptr;
    m_streamCount = count;
    updateStreamKey();
    return P_OK;
}

// Takes the centre of the owner node's bounds into world space and asks the camera for its depth.
// Bounds from (0, 0, 0) to (2, 4, 6) give (1, 2, 3) before the matrix; the w of 1 lets the
// translation apply. Without a node or camera the depth is 0.
float PRenderInstance::getSortDepth(const PCameraNode* camera) const
{
    if (!m_ownerNode || !camera)
        return 0.0f;
    const Vector3& minimum = m_ownerNode->getBoundsMin();
    const Vector3& maximum = m_ownerNode->getBoundsMax();
    const Vector4 centre = m_ownerNode->getWorldMatrix().multiplyVector4(
        Vector4::constructXYZW((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                               (minimum.z + maximum.z) * 0.5f, 1.0f));
    return camera->getDepth(Vector3::constructXYZ(centre.x, centre.y, centre.z));
}

bool PRenderInstance::prepare(uint32_t, PCameraNode*)
{
    return true;
}

// The default does no processing: it reports false and clears the handle, so that the caller does
// not go on with a stale value.
bool PRenderInstance::beginProcessing(PRenderInterface*, void*, void*, uintptr_t* handle)
{
    if (handle)
        *handle = 0;
    return false;
}

bool PRenderInstance::process(PRenderInterface*, uint32_t**, uintptr_t)
{
    return true;
}

bool PRenderInstance::renderProcessed(PRenderInterface* renderInterface, uintptr_t)
{
    // Nothing was processed by default, so this is the ordinary draw and the handle is ignored.
    return render(renderInterface);
}

// Links the shader instance and, when its group differs from the old one, adapts the layer mask
// and the number of slots. Null unlinks the shader but leaves the slots and the mask alone.
PResult PRenderInstance::setShaderInstanceBase(PShaderInstance* instance, PLinkHandler* handler)
{
    if (instance == m_shaderInstance)
        return P_OK;
    markChanged(true, false);
    // The group determines how many slots there are, so an instance without one is refused before
    // the old link is touched.
    if (instance && !instance->getShaderGroup())
        return P_INVALID_ARGUMENT;
    // Read before linking, since linkField() overwrites the member it comes from.
    PShaderGroup* oldGroup = groupOf(m_shaderInstance);
    const PResult result = linker(handler)->linkField(this, instance, &m_shaderInstance);
    if (result != P_OK)
        return result;
    PShaderGroup* group = groupOf(instance);
    // Two instances of the same group need the same slots, so the streams already linked stay in
    // place.
    if (!instance || group == oldGroup)
        return P_OK;
    updateLayerMask();
    return setStreamCount(group->getParameterStreamCount());
}

PResult PRenderInstance::setShaderInstance(PShaderInstance* instance, PLinkHandler* handler)
{
    return setShaderInstanceBase(instance, handler);
}

PResult PRenderInstance::setShaderInstance(PShaderInstance* instance, bool)
{
    if (instance == m_shaderInstance)
        return P_OK;
    // The typed null selects the overload with a handler. The flag has no effect here;
    // PRenderStreamInstance gives it a meaning.
    return setShaderInstance(instance, static_cast<PLinkHandler*>(nullptr));
}

PResult PRenderInstance::compile()
{
    // There are no records to resolve at this level, so compiling is just setting the mark.
    m_compiled = 1;
    return P_OK;
}

void PRenderInstance::clearCompile()
{
    m_compiled = 0;
}

// The effective mask is the union of the instance's own layers and those of its shader group: 0001
// and 0100 give 0101. It has to be computed again when either side changes.
void PRenderInstance::updateLayerMask()
{
    m_effectiveLayers = m_layers.getMask();
    if (PShaderGroup* group = groupOf(m_shaderInstance))
        m_effectiveLayers |= group->getLayers().getMask();
}

// Finishes a clone once its links are in place. A slot count that differs from the shader group
// means the links no longer fit, and the clone is refused before compile() works on the slots.
PResult PRenderInstance::postClone()
{
    const PShaderGroup* group = groupOf(m_shaderInstance);
    if (group && m_streamCount != group->getParameterStreamCount())
        return P_LINK_INVALIDATED;
    const PResult result = compile();
    if (result != P_OK)
        return result;
    updateLayerMask();
    return PObject::postClone();
}

// Reads the slot count and shader link, then the base part, then the stream records, then the
// layers; save() writes in the same order. Links are requested by their text and may still be
// pending on return.
PResult PRenderInstance::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t streamCount = 0;
    const char* shader = nullptr;
    // The count is checked while still signed, so a negative one cannot turn into a huge unsigned
    // count. The shader attribute must be present but may be empty, which means no shader.
    if (!parser->readAttribute(attribute("RENDERINSTANCE", "streamCount"), &streamCount) || streamCount < 0 ||
        streamCount > kMaxStreamCount ||
        !parser->getStringAttribute(attribute("RENDERINSTANCE", "shader"), &shader) || !shader)
        return P_CORRUPT_DATA;
    // The slots must exist before the links are requested, because each request is given the
    // address of its slot.
    PResult result = setStreamCount(uint32_t(streamCount));
    if (result == P_OK && *shader)
        result = requestFieldLink(this, shader, &m_shaderInstance);
    if (result == P_OK)
        result = PRenderInterfaceBound::load(parser);
    const PClassDescriptor* streamElement = PRenderFile::element("RISTREAM");
    // Records may be missing for some slots, so the loop runs as long as there are records and the
    // id says which slot is meant.
    while (result == P_OK && parser->isCurrentElement(streamElement)) {
        int32_t id = -1;
        const char* text = nullptr;
        if (!parser->readAttribute(attribute("RISTREAM", "id"), &id) ||
            !parser->getStringAttribute(attribute("RISTREAM", "stream"), &text) || !text)
            return P_CORRUPT_DATA;
        // The slot comes from the file: nothing outside the array is written.
        if (id < 0 || uint32_t(id) >= m_streamCount)
            return P_CORRUPT_DATA;
        result = requestFieldLink(this, text, &streamSlots()[id]);
        if (result == P_OK)
            result = closeElement(parser);
    }
    if (result == P_OK)
        result = m_layers.load(parser);
    // Starts from the instance's own layers alone, as the shader link has merely been requested;
    // updateLayerMask() adds those of the group.
    m_effectiveLayers = m_layers.getMask();
    return result;
}

PResult PRenderInstance::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // All slots are counted, including those left out below, so the ids written stay valid when
    // the slots are rebuilt.
    const int32_t streamCount = int32_t(m_streamCount);
    PResult result =
        parser->writeAttribute(attribute("RENDERINSTANCE", "streamCount"), P_ATTRIBUTE_INT, &streamCount);
    if (result == P_OK)
        result = parser->writeLinkAttribute(attribute("RENDERINSTANCE", "shader"), P_ATTRIBUTE_LINK,
                                            &m_shaderInstance);
    if (result == P_OK)
        result = PRenderInterfaceBound::save(parser);
    const PClassDescriptor* streamElement = PRenderFile::element("RISTREAM");
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        PRenderStream* const* slot = &streamSlots()[i];
        // Streams made at run time are not written. An empty slot whose
        // link did not resolve keeps its text: left out, the slot would be
        // rebuilt from its record when the file is read again.
        if (*slot ? (*slot)->getNoSave() : !hasUnresolvedLink(slot))
            continue;
        const int32_t id = int32_t(i);
        result = parser->beginElement(streamElement);
        if (result == P_OK)
            result = parser->writeAttribute(attribute("RISTREAM", "id"), P_ATTRIBUTE_INT, &id);
        if (result == P_OK)
            result = parser->writeLinkAttribute(attribute("RISTREAM", "stream"), P_ATTRIBUTE_LINK, slot);
        if (result == P_OK)
            result = parser->endElement();
    }
    if (result == P_OK)
        result = m_layers.save(parser);
    return result;
}

// Copies the base part, the shader link and the layers. Stream links are not copied here; for a
// PRenderStreamInstance the records are copied and compile() fills the slots from them.
PResult PRenderInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PRenderInstance* copy = asRenderInstance(clone);
    if (!copy)
        return P_WRONG_TYPE;
    // A shader already set on the clone is kept. Setting one also gives the clone its slots when
    // it brings a new group.
    if (!copy->m_shaderInstance)
        result = copy->setShaderInstanceBase(m_shaderInstance, handler);
    // Copied after the shader is set, because that step computes the effective mask from the
    // clone's old layers.
    copy->m_layers = m_layers;
    copy->m_effectiveLayers = m_effectiveLayers;
    return result;
}

// All three groups of links are released whatever the others return; the first failure in this
// order is reported.
PResult PRenderInstance::releaseLinks()
{
    PResult result = PObject::releaseLinks();
    const PResult shader = unlinkField(this, &m_shaderInstance);
    const PResult streams = releaseStreamLinks(0);
    if (result == P_OK)
        result = shader;
    return result != P_OK ? result : streams;
}

// --- PRenderStreamInstance --------------------------------------------------------------------

PRenderStreamInstance::PRenderStreamInstance(PDatabase* database, const char* name)
    : PRenderInstance(database, name)
{
}

// Removes the links declared by this class before freeing their arrays. The base destructor then
// takes care of the stream slots and the shader.
PRenderStreamInstance::~PRenderStreamInstance()
{
    unlinkField(this, &m_indices);
    for (uint32_t i = 0; i < m_sourceCount; ++i)
        unlinkField(this, &m_sources[i]);
    delete[] m_sources;
    delete[] m_streamSources;
}

PClassDescriptor* PRenderStreamInstance::classDescriptor()
{
    return PElementSchema::find("RENDERSTREAMINSTANCE");
}

const PClassDescriptor* PRenderStreamInstance::getType() const
{
    return classDescriptor();
}

bool PRenderStreamInstance::isPacketSource(const PRenderDataSource* source)
{
    return source && source->getPacketCount() > 0;
}

// Keeps one record for each slot. Existing records are carried over and new ones start as -1, -1,
// meaning no source: growing from 2 to 4 keeps records 0 and 1 and adds two empty ones.
PResult PRenderStreamInstance::setStreamCount(uint32_t count)
{
    if (count != getStreamCount()) {
        StreamSource* records = nullptr;
        if (count > 0) {
            records = new (std::nothrow) StreamSource[count];
            if (!records)
                return P_OUT_OF_MEMORY;
            for (uint32_t i = 0; i < count; ++i)
                records[i] =
                    i < getStreamCount() && m_streamSources ? m_streamSources[i] : StreamSource{-1, -1};
        }
        delete[] m_streamSources;
        m_streamSources = records;
    }
    // Comes last because the code above needs the old count from getStreamCount() to know how many
    // records it may copy.
    return PRenderInstance::setStreamCount(count);
}

bool PRenderStreamInstance::processImmediate(PRenderInterface*, void*, void*)
{
    return true;
}

bool PRenderStreamInstance::finishProcessing(PRenderInterface*)
{
    return true;
}

// The first per-vertex stream that has elements sets the count. Per-instance streams are skipped,
// since their length counts instances and not vertices. 0 when there is none.
uint32_t PRenderStreamInstance::getVertexCount() const
{
    for (uint32_t i = 0; i < getStreamCount(); ++i) {
        const PRenderStream* stream = getStream(i);
        if (!stream || isPerInstance(stream->getRenderType()))
            continue;
        if (const uint32_t count = elementCount(stream))
            return count;
    }
    return 0;
}

// An index source with indices draws through them. An empty one still supplies the primitive for
// drawing the vertices in order. Without an index source the primitive comes from the data source
// itself, and kNoPrimitive there means nothing is drawn. The source in m_indices is needed in all
// of these cases.
bool PRenderStreamInstance::render(PRenderInterface* renderInterface)
{
    const uint32_t vertexCount = getVertexCount();
    if (!m_indices || !renderInterface)
        return false;
    if (PRenderIndexSource* indexSource = m_indices->getIndexSource()) {
        if (indexSource->getCount() != 0)
            return renderInterface->drawIndexSource(indexSource);
        return renderInterface->drawArrays(indexSource->getPrimitive(), 0, vertexCount);
    }
    if (m_indices->getPrimitive() != kNoPrimitive)
        return renderInterface->drawArrays(m_indices->getPrimitive(), 0, vertexCount);
    return false;
}

// Checks that no index reaches past the shortest per-vertex stream. Counts of 24, 0 and 20 give
// 20, so indices 0 to 19 are allowed; empty streams are left out. Without an index link or slots
// there is nothing to check and the result is true.
bool PRenderStreamInstance::validate() const
{
    if (!m_indices || getStreamCount() == 0)
        return true;
    uint32_t smallest = 0;
    for (uint32_t i = 0; i < getStreamCount(); ++i) {
        const PRenderStream* stream = getStream(i);
        const uint32_t count = stream && !isPerInstance(stream->getRenderType()) ? elementCount(stream) : 0;
        if (count != 0 && (smallest == 0 || count < smallest))
            smallest = count;
    }
    // Returning here also keeps smallest - 1 below from wrapping around.
    if (smallest == 0) {
        Zaviz::printf("Streams supply no vertices but index source references some\n");
        return false;
    }
    const PRenderIndexSource* indexSource = m_indices->getIndexSource();
    if (indexSource && !indexSource->validate(0, smallest - 1)) {
        Zaviz::printf("Render stream instance validation failed\n");
        return false;
    }
    return true;
}

PResult PRenderStreamInstance::setShaderInstance(PShaderInstance* instance, PLinkHandler* handler)
{
    return PRenderInstance::setShaderInstance(instance, handler);
}

PResult PRenderStreamInstance::setShaderInstance(PShaderInstance* instance, bool resolve)
{
    // The old group has to be read before the new instance is linked, or the change of group could
    // not be seen.
    const PShaderGroup* oldGroup = groupOf(getShaderInstance());
    PResult result = setShaderInstance(instance, static_cast<PLinkHandler*>(nullptr));
    if (result != P_OK || !instance || groupOf(instance) == oldGroup || !resolve)
        return result;
    // Strict, so the change is reported as failed when some stream of the new group finds no
    // match. The shader is already linked by then.
    result = resolveStreamSources(true);
    if (result != P_OK)
        return result;
    // compile() returns at once while the mark is set. Clearing it also empties the slots, which
    // makes compile() fill them from the new records.
    clearCompile();
    return compile();
}

// Brings slots and records into line, in either direction: an empty slot is filled from its
// record, and a filled slot has its record rewritten to say where its stream comes from. Does
// nothing when already compiled.
PResult PRenderStreamInstance::compile()
{
    if (m_compiled)
        return P_OK;
    for (uint32_t i = 0; i < getStreamCount(); ++i) {
        StreamSource& record = m_streamSources[i];
        PRenderStream* stream = getStream(i);
        if (!stream) {
            // A record without a source leaves the slot empty, which is no error.
            PRenderDataSource* source = record.sourceID >= 0 ? getSource(uint32_t(record.sourceID)) : nullptr;
            PRenderStream* taken = nullptr;
            if (source) {
                taken = record.streamID >= 0 ? source->getStream(uint32_t(record.streamID)) : nullptr;
                // A named source that lacks the stream is an error. The mark stays clear, and
                // slots handled earlier keep what they got.
                if (!taken)
                    return P_INSUFFICIENT_DATA;
            }
            setStream(i, taken, nullptr);
            continue;
        }
        // A stream that does not belong to a data source cannot be described by a record, so the
        // record stays as it is.
        PObject* owner = stream->getOwner();
        if (!owner || !owner->isA(PRenderDataSource::classDescriptor()))
            continue;
        const PRenderDataSource* source = static_cast<PRenderDataSource*>(owner);
        // Finds the positions of the source in this instance and of the stream in its source.
        // Without a match the field keeps its old value.
        for (uint32_t s = 0; s < m_sourceCount; ++s) {
            if (m_sources[s] == source)
                record.sourceID = int32_t(s);
        }
        for (uint32_t s = 0; s < source->getStreamCount(); ++s) {
            if (source->getStream(s) == stream)
                record.streamID = int32_t(s);
        }
    }
    m_compiled = 1;
    return P_OK;
}

// Empties the slots but keeps the records, so a later compile() can fill them again. Does nothing
// unless compiled, which leaves streams set by hand before compiling in place.
void PRenderStreamInstance::clearCompile()
{
    if (!m_compiled)
        return;
    m_compiled = 0;
    for (uint32_t i = 0; i < getStreamCount(); ++i)
        setStream(i, nullptr, nullptr);
}

// Resizes the list of sources and keeps the links of those that remain. New places start out null,
// and a count of 0 leaves no array.
PResult PRenderStreamInstance::setSourceCount(uint32_t count)
{
    if (count == m_sourceCount)
        return P_OK;
    for (uint32_t i = count; i < m_sourceCount; ++i)
        unlinkField(this, &m_sources[i]);
    PRenderDataSource** sources = nullptr;
    if (count > 0) {
        sources = new (std::nothrow) PRenderDataSource*[count]();
        if (!sources)
            return P_OUT_OF_MEMORY;
    }
    // The links have to follow their fields into the new array before the old one is freed.
    for (uint32_t i = 0; i < count && i < m_sourceCount; ++i)
        moveFieldLink(&m_sources[i], &sources[i]);
    delete[] m_sources;
    m_sources = sources;
    m_sourceCount = count;
    return P_OK;
}

PResult PRenderStreamInstance::linkSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    // Streams taken from the source being replaced would otherwise stay linked in their slots. The
    // caller must have checked the index.
    unlinkSourceStreams(index);
    return linker(handler)->linkField(this, source, &m_sources[index]);
}

// Sources drawn together must match: two sources with 24 and 20 elements in their first streams
// are refused, and so are different packet counts. Null is accepted and clears the place.
PResult PRenderStreamInstance::setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    if (index >= m_sourceCount)
        return P_OUT_OF_RANGE;
    if (source) {
        const PRenderStream* first = firstStream(source);
        for (uint32_t j = 0; j < m_sourceCount; ++j) {
            const PRenderDataSource* other = m_sources[j];
            if (j == index || !other)
                continue;
            const PRenderStream* otherFirst = firstStream(other);
            // Element counts are compared for sources without packets, and just when both have a
            // stream to measure.
            if (!isPacketSource(source) && first && otherFirst &&
                elementCount(first) != elementCount(otherFirst))
                return P_INVALID_ARGUMENT;
            if (source->getPacketCount() != other->getPacketCount())
                return P_INVALID_ARGUMENT;
        }
    }
    return linkSource(index, source, handler);
}

// Makes room first, because setSource() accepts existing places alone, and takes the place back
// when the source is refused.
PResult PRenderStreamInstance::addSource(PRenderDataSource* source, PLinkHandler* handler)
{
    const uint32_t index = m_sourceCount;
    PResult result = setSourceCount(index + 1);
    if (result != P_OK)
        return result;
    result = setSource(index, source, handler);
    if (result != P_OK)
        setSourceCount(index);
    return result;
}

PResult PRenderStreamInstance::setIndices(PRenderDataSource* source, PLinkHandler* handler)
{
    return linker(handler)->linkField(this, source, &m_indices);
}

// Resets the records that name this source and empties their slots. Slots fed by other sources are
// left alone.
void PRenderStreamInstance::unlinkSourceStreams(uint32_t index)
{
    for (uint32_t i = 0; m_streamSources && i < getStreamCount(); ++i) {
        if (m_streamSources[i].sourceID == int32_t(index)) {
            m_streamSources[i] = StreamSource{-1, -1};
            setStream(i, nullptr, nullptr);
        }
    }
}

// Changes the record alone; the slot takes it over when compile() finds it empty. A negative
// source means none, so just the upper end is checked against the sources.
PResult PRenderStreamInstance::setStreamSource(uint32_t slot, const StreamSource& record)
{
    if (slot >= getStreamCount() || !m_streamSources ||
        (record.sourceID >= 0 && uint32_t(record.sourceID) >= m_sourceCount))
        return P_OUT_OF_RANGE;
    m_streamSources[slot] = record;
    return P_OK;
}

// Chooses a source and stream for each stream the shader group wants, by equal render type. The
// slots are not touched; compile() fills them. When strict, a stream without a match ends the
// search with an error, and records written up to then remain. Otherwise that slot keeps its old
// record.
PResult PRenderStreamInstance::resolveStreamSources(bool strict)
{
    const PShaderInstance* instance = getShaderInstance();
    if (!instance)
        return P_NOT_INITIALISED;
    struct Candidate {
        int32_t source;
        int32_t stream;
        PRenderDataType* renderType;
        // Index of the last definition that took this candidate, -1 while unused.
        int32_t mark;
    };
    std::vector<Candidate> candidates;
    for (uint32_t s = 0; s < m_sourceCount; ++s) {
        const PRenderDataSource* source = m_sources[s];
        if (!source || isPacketSource(source))
            continue;
        for (uint32_t t = 0; t < source->getStreamCount(); ++t) {
            const PRenderStream* stream = source->getStream(t);
            // An empty stream is listed too, without a render type.
            candidates.push_back({int32_t(s), int32_t(t), stream ? stream->getRenderType() : nullptr, -1});
        }
    }
    if (candidates.empty())
        return P_INSUFFICIENT_DATA;
    const PShaderGroup* group = instance->getShaderGroup();
    const uint32_t definitions = group ? group->getParameterStreamCount() : 0;
    for (uint32_t i = 0; i < definitions; ++i) {
        const PShaderGroup::ParameterStream* definition = group->getParameterStream(i);
        Candidate* best = nullptr;
        // The candidate with the lowest mark wins, the earlier one on ties, so equal types are
        // shared out in turn. With two candidates A and B of one type, definitions 0, 1 and 2 get
        // A, B and A again.
        for (Candidate& candidate : candidates) {
            if (candidate.renderType != definition->renderType || candidate.mark >= 1000)
                continue;
            if (!best || candidate.mark < best->mark)
                best = &candidate;
        }
        if (!best) {
            if (strict)
                return P_INSUFFICIENT_INFORMATION;
            continue;
        }
        best->mark = int32_t(i);
        // The group may ask for more streams than there are slots or records, for instance before
        // the slots have been sized.
        if (m_streamSources && i < getStreamCount())
            m_streamSources[i] = StreamSource{best->source, best->stream};
    }
    return P_OK;
}

PResult PRenderStreamInstance::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t sourceCount = 0;
    // Each source has an element of its own further on, so there cannot be more sources than bytes
    // left. This bounds the allocation that follows.
    if (!parser->readAttribute(attribute("RENDERSTREAMINSTANCE", "sourceCount"), &sourceCount) ||
        sourceCount < 0 || uint64_t(sourceCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    // The places for the sources must exist before links are requested for them below.
    PResult result = setSourceCount(uint32_t(sourceCount));
    const char* text = nullptr;
    if (result == P_OK && parser->getStringAttribute(attribute("RENDERSTREAMINSTANCE", "indices"), &text) &&
        text && *text)
        result = requestFieldLink(this, text, &m_indices);
    // Sets the number of slots and with it the number of records, which the last loop relies on.
    if (result == P_OK)
        result = PRenderInstance::load(parser);
    const PClassDescriptor* sourceElement = PRenderFile::element("RENDERINSTANCESOURCE");
    // Unlike the stream records of the base class, there must be exactly one element for each
    // source.
    for (uint32_t i = 0; result == P_OK && i < m_sourceCount; ++i) {
        if (!parser->isCurrentElement(sourceElement) ||
            !parser->getStringAttribute(attribute("RENDERINSTANCESOURCE", "source"), &text) || !text)
            return P_CORRUPT_DATA;
        result = requestFieldLink(this, text, &m_sources[i]);
        if (result == P_OK)
            result = closeElement(parser);
    }
    const PClassDescriptor* streamElement = PRenderFile::element("RENDERINSTANCESTREAM");
    for (uint32_t i = 0; result == P_OK && i < getStreamCount(); ++i) {
        StreamSource record{-1, -1};
        if (!parser->isCurrentElement(streamElement) ||
            !parser->readAttribute(attribute("RENDERINSTANCESTREAM", "sourceID"), &record.sourceID) ||
            !parser->readAttribute(attribute("RENDERINSTANCESTREAM", "streamID"), &record.streamID))
            return P_CORRUPT_DATA;
        // With 2 sources, -1, 0 and 1 are valid and 2 is refused. A lower bound of -1 keeps "none"
        // as the one negative value.
        if (record.sourceID >= int32_t(m_sourceCount) || record.sourceID < -1 || record.streamID < -1)
            return P_CORRUPT_DATA;
        m_streamSources[i] = record;
        result = closeElement(parser);
    }
    return result;
}

PResult PRenderStreamInstance::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t sourceCount = int32_t(m_sourceCount);
    PResult result = parser->writeAttribute(attribute("RENDERSTREAMINSTANCE", "sourceCount"), P_ATTRIBUTE_INT,
                                            &sourceCount);
    // The attribute is left out when there is no link, which load() accepts. A link that did not
    // resolve still has its text written.
    if (result == P_OK && (m_indices || hasUnresolvedLink(&m_indices)))
        result = parser->writeLinkAttribute(attribute("RENDERSTREAMINSTANCE", "indices"), P_ATTRIBUTE_LINK,
                                            &m_indices);
    if (result == P_OK)
        result = PRenderInstance::save(parser);
    const PClassDescriptor* sourceElement = PRenderFile::element("RENDERINSTANCESOURCE");
    // Written for each place, linked or not, because load() expects as many elements as
    // sourceCount says. The same holds for the slot records below.
    for (uint32_t i = 0; result == P_OK && i < m_sourceCount; ++i) {
        result = parser->beginElement(sourceElement);
        if (result == P_OK)
            result = parser->writeLinkAttribute(attribute("RENDERINSTANCESOURCE", "source"), P_ATTRIBUTE_LINK,
                                                &m_sources[i]);
        if (result == P_OK)
            result = parser->endElement();
    }
    const PClassDescriptor* streamElement = PRenderFile::element("RENDERINSTANCESTREAM");
    for (uint32_t i = 0; result == P_OK && i < getStreamCount(); ++i) {
        result = parser->beginElement(streamElement);
        if (result == P_OK)
            result = parser->writeAttribute(attribute("RENDERINSTANCESTREAM", "sourceID"), P_ATTRIBUTE_INT,
                                            &m_streamSources[i].sourceID);
        if (result == P_OK)
            result = parser->writeAttribute(attribute("RENDERINSTANCESTREAM", "streamID"), P_ATTRIBUTE_INT,
                                            &m_streamSources[i].streamID);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

// Copies the index link, the sources and the slot records on top of the base part. The stream
// links are not copied; compile() makes them from the records.
PResult PRenderStreamInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderInstance::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PRenderStreamInstance* copy = asRenderStreamInstance(clone);
    if (!copy)
        return P_WRONG_TYPE;
    result = copy->setIndices(m_indices, handler);
    // The records travel with the slots they describe.
    if (result == P_OK && copy->getStreamCount() != getStreamCount())
        result = copy->setStreamCount(getStreamCount());
    if (result == P_OK)
        result = copy->setSourceCount(m_sourceCount);
    // The sources come before the records: linkSource() resets records that name its index, and
    // setStreamSource() refuses a source past the count. linkSource() is used directly, without
    // comparing the sources again.
    for (uint32_t i = 0; result == P_OK && i < m_sourceCount; ++i)
        result = copy->linkSource(i, m_sources[i], handler);
    for (uint32_t i = 0; result == P_OK && i < getStreamCount(); ++i)
        result = copy->setStreamSource(i, m_streamSources[i]);
    return result;
}

// Releases the base links, the indices and the sources, going on after a failure and returning the
// first one. The arrays and the records remain.
PResult PRenderStreamInstance::releaseLinks()
{
    PResult result = PRenderInstance::releaseLinks();
    const PResult indices = unlinkField(this, &m_indices);
    if (result == P_OK)
        result = indices;
    for (uint32_t i = 0; i < m_sourceCount; ++i) {
        const PResult source = unlinkField(this, &m_sources[i]);
        if (result == P_OK)
            result = source;
    }
    return result;
}

// --- PRenderStreamMultiInstance ---------------------------------------------------------------

PRenderStreamMultiInstance::PRenderStreamMultiInstance(PDatabase* database, const char* name)
    : PRenderStreamInstance(database, name)
{
}

PClassDescriptor* PRenderStreamMultiInstance::classDescriptor()
{
    return PElementSchema::find("RENDERSTREAMMULTIINSTANCE");
}

const PClassDescriptor* PRenderStreamMultiInstance::getType() const
{
    return classDescriptor();
}

// Sources may differ in element count here, since per-instance data has its own length, so the
// comparison made by the base class is left out. Packet sources are refused. Null passes and
// clears the place.
PResult PRenderStreamMultiInstance::setSource(uint32_t index, PRenderDataSource* source,
                                              PLinkHandler* handler)
{
    if (index >= getSourceCount())
        return P_OUT_OF_RANGE;
    if (isPacketSource(source))
        return P_INVALID_ARGUMENT;
    return linkSource(index, source, handler);
}

// Draws instanceCount copies, through the index source when there is one and otherwise from the
// vertices in order. Where neither applies, the base class decides.
bool PRenderStreamMultiInstance::render(PRenderInterface* renderInterface)
{
    PRenderDataSource* indices = getIndices();
    if (indices && renderInterface) {
        if (PRenderIndexSource* indexSource = indices->getIndexSource())
            return renderInterface->drawIndexSourceInstanced(indexSource, instanceCount);
        if (indices->getPrimitive() != kNoPrimitive)
            return renderInterface->drawArraysInstanced(indices->getPrimitive(), 0, getVertexCount(),
                                                        instanceCount);
    }
    return PRenderStreamInstance::render(renderInterface);
}

PResult PRenderStreamMultiInstance::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    if (!parser->readAttribute(attribute("RENDERSTREAMMULTIINSTANCE", "instanceCount"), &count))
        return P_CORRUPT_DATA;
    // The attribute is signed and the member unsigned; save() converts back. It is read before the
    // base part, as it belongs to this element.
    instanceCount = uint32_t(count);
    return PRenderStreamInstance::load(parser);
}

PResult PRenderStreamMultiInstance::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(instanceCount);
    const PResult result = parser->writeAttribute(attribute("RENDERSTREAMMULTIINSTANCE", "instanceCount"),
                                                  P_ATTRIBUTE_INT, &count);
    return result == P_OK ? PRenderStreamInstance::save(parser) : result;
}

PResult PRenderStreamMultiInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PRenderStreamInstance::cloneInto(clone, handler);
    // The count is copied when the clone is of this class; another kind of stream instance gets
    // the base part without an error.
    if (result == P_OK && clone->isA(classDescriptor()))
        static_cast<PRenderStreamMultiInstance*>(clone)->instanceCount = instanceCount;
    return result;
}

} // namespace Zaviz
