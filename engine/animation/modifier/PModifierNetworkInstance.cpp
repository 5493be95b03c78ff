/*
 * Feeds a shader's parameter streams from a modifier network and runs the network's kernels to
 * fill the vertex and index memory of a draw. Binding chooses the dynamic streams and the {source,
 * stream} pair of each network input; compile() then derives sizes and tables, while load,
 * cloneInto and postClone restore and check the same tables without compiling again. For a draw,
 * prepare() gathers set-up data, beginProcessing() attaches memory, process() lays out a process
 * block and hands it to a runner, and finishProcessing() takes the resulting counts back. The
 * runners are shared function pointers that run a block at once or queue it on a thread pool, so a
 * block holds offsets into whichever work area the run receives. Networks with packet entries take
 * their own path, which cuts the inputs by packet lists and learns the vertex and index counts
 * from the kernels.
 */
#include "engine/animation/modifier/PModifierNetworkInstance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierOutputMemoryPool.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

namespace Zaviz {

namespace {

// An output of this data type takes no room in the draw's vertex memory: setMemorySizes() passes
// over it.
constexpr uint32_t kNullDataType = 36;
// Index outputs of this data type are reported as a negative count in s_indexCountForProcess.
constexpr uint32_t kUshortDataType = 12;
// An index holder with this primitive is not drawn as plain arrays; the multi-instance then uses
// the base class render.
constexpr uint32_t kNoPrimitive = 10;
constexpr uint32_t kNameSize = 96;

// Element names of the scene file. load() tests for the children in the order in which save()
// writes them, so both the names and the order belong to the file format and must change on both
// sides together.
const char* const kInstance = "MODIFIERNETWORKINSTANCE";
const char* const kModifierInput = "MODIFIERNETWORKINSTANCEMODIFIERINPUT";
const char* const kDynamicStream = "MODIFIERNETWORKINSTANCEDYNAMICSTREAM";
const char* const kCompile = "MODIFIERNETWORKINSTANCECOMPILE";
const char* const kUniqueInput = "MODIFIERNETWORKINSTANCEUNIQUEINPUT";
const char* const kUniqueModifierInput = "MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT";
const char* const kDynamicStreamType = "MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE";
const char* const kPacketSizeIds = "MODIFIERNETWORKINSTANCEPACKETSIZEIDS";
const char* const kPacketSizeSources = "MODIFIERNETWORKINSTANCEPACKETSIZESOURCES";
const char* const kPacket = "MODIFIERNETWORKINSTANCEPACKET";
const char* const kInputElementSizes = "MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES";
const char* const kInputRealignFlags = "MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS";

int32_t attribute(const char* element, const char* name)
{
    return PRenderFile::attribute(PRenderFile::element(element), name);
}

PClassDescriptor* element(const char* name)
{
    return PRenderFile::element(name);
}

// Callers may pass null for an ordinary link; the link resolver's instance does the work then.
PLinkHandler* linker(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

const PDataTypeInfo* uintType()
{
    return getDataTypeInfo(getDataTypeIndex("uint"));
}

// Rounds up to a multiple of step, which must not be 0: 130 with a step of 128 gives 256, while
// 128 stays 128. The sum is taken in 32 bits, so value + step - 1 has to fit them.
uint32_t roundUp(uint32_t value, uint32_t step)
{
    return (value + step - 1) / step * step;
}

// The 64-bit form serves stream sizes, where elements times element size can pass 32 bits before
// the limit is tested.
uint64_t roundUp64(uint64_t value, uint64_t step)
{
    return (value + step - 1) / step * step;
}

// Bit 0 of the type's value decides. A null type counts as not per instance, so an untyped stream
// is looked at in the first pass of bindModifierInputs().
bool isPerInstance(const PRenderDataType* type)
{
    return type && (type->getValue() & 1) != 0;
}

// An unknown data type gives 0 and so adds nothing to a sum of sizes.
uint32_t elementSizeOf(uint32_t dataType)
{
    const PDataTypeInfo* info = getDataTypeInfo(dataType);
    return info ? info->elementSize : 0;
}

// Zero-filled array of count records; the old one is freed. Null for 0.
template <class T> PResult reallocate(T** array, uint32_t count)
{
    T* fresh = nullptr;
    if (count) {
        // No constructor runs here, so T must be a record for which all-zero bytes are a usable
        // state.
        fresh = static_cast<T*>(std::calloc(count, sizeof(T)));
        if (!fresh)
            return P_OUT_OF_MEMORY;
    }
    // Reached once the new array exists: a failed allocation leaves the caller's array and its
    // contents as they were. On success the old contents are lost, so a caller that wants to keep
    // them has to copy them itself, as setModifierNetworkWith() does.
    std::free(*array);
    *array = fresh;
    return P_OK;
}

// The pointer becomes null, so releasing twice or testing the table afterwards works.
template <class T> void release(T** array)
{
    std::free(*array);
    *array = nullptr;
}

// Reads an optional int attribute, keeping the fallback when absent.
int32_t optionalInt(PParser* parser, const char* elementName, const char* name, int32_t fallback)
{
    int32_t value = fallback;
    // The fallback is stored again because a failed read need not leave the value untouched.
    if (!parser->readAttribute(attribute(elementName, name), &value))
        value = fallback;
    return value;
}

// False when the attribute cannot be read; the callers in this code answer that with
// P_CORRUPT_DATA.
bool requiredInt(PParser* parser, const char* elementName, const char* name, int32_t* value)
{
    return parser->readAttribute(attribute(elementName, name), value);
}

PResult writeInt(PParser* parser, const char* elementName, const char* name, int32_t value)
{
    return parser->writeAttribute(attribute(elementName, name), P_ATTRIBUTE_INT, &value);
}

// A count read from the file: at least 0 and never more than the input can
// still describe.
bool countFits(PParser* parser, int32_t count)
{
    // Each record takes at least one byte of the file, so with 100 bytes left a count of 100
    // passes and 101 is refused. This keeps a corrupt count from driving a huge allocation before
    // the first record is read.
    return count >= 0 && uint64_t(count) <= parser->getInputBytesLeft();
}

// Leaves the element after reading, so the caller can test the next sibling at once. The
// destination must already have room for count values.
PResult readUintChild(PParser* parser, uint32_t* destination, uint32_t count)
{
    PResult result = parser->readData(uintType(), destination, count);
    if (result == P_OK)
        result = PRenderFile::leaveElement(parser);
    return result;
}

// Stops at the first failing step, so after an error the element may still be open and the caller
// has to give up the whole save.
PResult writeUintChild(PParser* parser, const char* elementName, const uint32_t* values, uint32_t count)
{
    PResult result = parser->beginElement(element(elementName));
    if (result == P_OK)
        result = parser->writeData(uintType(), values, count);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

} // namespace

// --- Construction -----------------------------------------------------------------------

PModifierNetworkInstance::PModifierNetworkInstance(PDatabase* database, const char* name)
    : PRenderStreamInstance(database, name), PShaderParameterGroup(false)
{
}

PModifierNetworkInstance::~PModifierNetworkInstance()
{
    // A queued run still writes the block, the destinations and the kernel
    // instance memory: it ends before any of them goes.
    releaseProcessBlock();
    alignedFree(m_kernelInstanceMemory);
    m_kernelInstanceMemory = nullptr;
    releaseLinks();
    // The slots may point at the dynamic streams deleted below.
    releaseStreamLinks(0);
    // clearCompile() does nothing for an instance that never finished a compile, although a failed
    // compile can leave some tables behind. The explicit releases below take care of those; a
    // table already released is null by then.
    clearCompile();
    deleteIndexSource();
    release(&m_modifierInputs);
    release(&m_modifierStates);
    release(&m_uniqueModifierInputs);
    release(&m_uniqueInputs);
    freePacketTables();
    m_writebackStreams.destroy();
    m_dynamicStreams.destroy();
}

PClassDescriptor* PModifierNetworkInstance::classDescriptor()
{
    return PElementSchema::find(kInstance);
}

const PClassDescriptor* PModifierNetworkInstance::getType() const
{
    return classDescriptor();
}

// Null in gives null out, as does an object of another class, so callers such as cloneInto() need
// a single test.
PModifierNetworkInstance* asModifierNetworkInstance(PObject* object)
{
    return object && object->isA(PModifierNetworkInstance::classDescriptor())
               ? static_cast<PModifierNetworkInstance*>(object)
               : nullptr;
}

// The parameters are the network's unique parameters in the network's own order, so without a
// network no index has a definition.
const PShaderParameterDefinition* PModifierNetworkInstance::getParameterDefinition(uint32_t index) const
{
    return m_network ? m_network->getUniqueParameter(index) : nullptr;
}

PResult PModifierNetworkInstance::releaseLinks()
{
    // Each of the three releases is tried even after an earlier one failed, so one bad link does
    // not keep the others alive. The first failure is the one returned.
    PResult result = PRenderStreamInstance::releaseLinks();
    const PResult group = PShaderParameterGroup::releaseLinks(this);
    if (result == P_OK)
        result = group;
    const PResult network = unlinkField(this, &m_network);
    return result == P_OK ? network : result;
}

// --- Tables -----------------------------------------------------------------------------

PResult PModifierNetworkInstance::setDynamicStreamCount(uint32_t count)
{
    // Slots holding a dynamic stream are emptied before the resize, which may replace the stream
    // objects they point at. Slots fed straight from a source keep their stream. rebindStreams()
    // fills the emptied slots again from their source records.
    for (uint32_t i = 0; i < getStreamCount(); ++i) {
        if (asDynamicStream(getStream(i)))
            setStream(i, nullptr, nullptr);
    }
    return m_dynamicStreams.resize(this, count, true);
}

PResult PModifierNetworkInstance::setDynamicStreamId(uint32_t index, uint32_t id)
{
    if (index >= m_dynamicStreams.getCount())
        return P_OUT_OF_RANGE;
    // The id is the index of a network output. It is not compared with the network here because
    // cloneInto() sets the ids before the copy has its network, and load() before the link is
    // resolved; postClone() makes that check.
    PDynamicStream* stream = m_dynamicStreams.getStream(index);
    if (!stream)
        return P_NOT_INITIALISED;
    stream->id = id;
    return P_OK;
}

PResult PModifierNetworkInstance::setModifierInput(uint32_t index, int32_t source, int32_t stream)
{
    // A source of -1 leaves the input open. The stream index is not checked until compile(), which
    // refuses a pair that names no stream. Tables of an earlier compile keep describing the old
    // pair until clearCompile() and compile() have run.
    if (index >= m_modifierInputCount || !m_modifierInputs ||
        (source >= 0 && uint32_t(source) >= getSourceCount()))
        return P_OUT_OF_RANGE;
    m_modifierInputs[index] = ModifierInput{source, stream};
    return P_OK;
}

PRenderStream* PModifierNetworkInstance::getUniqueInputStream(uint32_t index) const
{
    // Walks from the unique input to its source and on to the stream. A gap at any step gives
    // null, so callers test one pointer.
    const UniqueInput* input = getUniqueInput(index);
    const PRenderDataSource* source =
        input && input->source >= 0 ? getSource(uint32_t(input->source)) : nullptr;
    return source && input->stream >= 0 ? source->getStream(uint32_t(input->stream)) : nullptr;
}

PResult PModifierNetworkInstance::setModifierCount(uint32_t count)
{
    // The count changes only when the new states exist, so it never claims more states than the
    // array holds. Earlier set-up states are dropped, and prepare() has to fill the new ones
    // before a run.
    const PResult result = reallocate(&m_modifierStates, count);
    if (result == P_OK)
        m_modifierCount = count;
    return result;
}

PResult PModifierNetworkInstance::allocateKernelMemory()
{
    alignedFree(m_kernelInstanceMemory);
    m_kernelInstanceMemory = nullptr;
    // One block serves the whole network; each entry finds its own part through
    // getEntryInstanceMemoryOffset(). Without instance memory the pointer stays null and the runs
    // pass null on to the kernels.
    const uint32_t bytes = m_network ? m_network->getTotalInstanceMemory() : 0;
    if (!bytes)
        return P_OK;
    // Size and alignment are both in steps of 16, so a network that needs 20 bytes gets 32.
    m_kernelInstanceMemory = alignedAllocate(roundUp(bytes, 16), 16);
    if (!m_kernelInstanceMemory)
        return P_OUT_OF_MEMORY;
    // Kernels find zeros on their first run after a network is set or an instance is completed,
    // since nothing is carried over from the old block.
    std::memset(m_kernelInstanceMemory, 0, roundUp(bytes, 16));
    return P_OK;
}

PResult PModifierNetworkInstance::rebuildWritebackStreams()
{
    if (!m_network)
        return P_OK;
    // Each write-back stream is pointed at the data block of the source stream bound to the pair's
    // input, so results land in the memory the input was read from. Unbound inputs are passed
    // over, which lets this run before the inputs are bound; it has to run again once the pairs
    // change.
    const uint32_t pairs = m_network->getWritebackPairCount();
    PResult result = m_writebackStreams.resize(this, pairs, false);
    for (uint32_t i = 0; result == P_OK && i < pairs; ++i) {
        const PModifierNetwork::WritebackPair* pair = m_network->getWritebackPair(i);
        const ModifierInput* input = getModifierInput(pair->input);
        if (!input || input->source < 0 || uint32_t(input->source) >= getSourceCount())
            continue;
        const PRenderDataSource* source = getSource(uint32_t(input->source));
        const PRenderStream* stream =
            source && input->stream >= 0 ? source->getStream(uint32_t(input->stream)) : nullptr;
        // The pair names a valid source but no stream of it, which differs from an input that is
        // simply not bound yet.
        if (!stream)
            return P_CORRUPT_DATA;
        result = m_writebackStreams.getStream(i)->setDataBlock(stream->getDataBlock(), stream->getSubStream(),
                                                               nullptr);
    }
    return result;
}

void PModifierNetworkInstance::deleteIndexSource()
{
    delete m_indexSource;
    m_indexSource = nullptr;
}

PResult PModifierNetworkInstance::makeIndexSource()
{
    // The object is created at first need and reconfigured on later calls, so setMemorySizes(),
    // setModifierNetworkWith(), cloneInto() and postClone() may all call this. A network without
    // index output makes nothing and that counts as success.
    const PModifierStreamDefinition* indices = m_network ? m_network->getIndexOutput() : nullptr;
    if (!indices)
        return P_OK;
    PDatabase* database = getDatabase();
    if (!m_indexSource) {
        if (!database || !getName())
            return P_NOT_INITIALISED;
        char base[kNameSize];
        char name[kNameSize];
        // The name is cut to 60 characters: with the four of "_RIS" that makes 64 at most, which
        // leaves 31 characters and the terminator of the 96 for what makeUniqueName() adds.
        std::snprintf(base, sizeof base, "%.60s_RIS", getName());
        if (database->makeUniqueName(name, base, sizeof name, -1) != P_OK)
            return P_OUT_OF_MEMORY;
        PResult result = P_OK;
        PObject* object = database->createObject(PRenderIndexSource::classDescriptor(), name, &result);
        if (!object)
            return result == P_OK ? P_OUT_OF_MEMORY : result;
        result = database->addObject(object);
        if (result != P_OK) {
            // The database has not taken the object, so nobody else would delete it.
            delete object;
            return result;
        }
        m_indexSource = static_cast<PRenderIndexSource*>(object);
        // The source belongs to this instance, which deletes it in deleteIndexSource(). It stays
        // out of the scene file because its size and format follow from the network: cloneInto()
        // and postClone() make it anew.
        m_indexSource->setOwner(this);
        m_indexSource->setNoSave(true);
        m_indexSource->setLocalData(false);
    }
    // The output definition's writebackId is handed over as the restart argument for this render
    // type.
    if (indices->renderType == PRenderDataType::vertexIndexWithRestart())
        m_indexSource->setPrimitiveRestart(true, indices->writebackId);
    // The primitive comes from the first packet entry, the same one render() asks when it draws
    // without an index source.
    const PModifierDefinition* first = m_network->getPacketModifier(0);
    const uint32_t primitive = first ? first->getPrimitive() : 0;
    // Null storage: only count and format are fixed here. The memory arrives with
    // beginProcessing() at each draw.
    const PResult result =
        m_indexSource->setIndexData(m_maxIndexCount, getDataTypeInfo(indices->dataType), nullptr);
    m_indexSource->setPrimitive(primitive);
    return result;
}

void PModifierNetworkInstance::recountOutputs()
{
    // An output is final when a dynamic stream or a write-back pair receives it and temporary
    // otherwise. It counts once however many streams take it: with three outputs and two dynamic
    // streams both of id 2 there are one final and two temporary outputs. layoutStreamRun()
    // derives its alignment slack from these counts, so they must be renewed whenever the ids
    // change.
    m_finalOutputCount = 0;
    m_temporaryOutputCount = 0;
    if (!m_network)
        return;
    for (uint32_t output = 0; output < m_network->getOutputCount(); ++output) {
        bool final = false;
        for (uint32_t d = 0; d < m_dynamicStreams.getCount() && !final; ++d)
            final = m_dynamicStreams.getStream(d) && m_dynamicStreams.getStream(d)->id == output;
        for (uint32_t w = 0; w < m_network->getWritebackPairCount() && !final; ++w)
            final = m_network->getWritebackPair(w)->output == output;
        ++(final ? m_finalOutputCount : m_temporaryOutputCount);
    }
}

uint32_t PModifierNetworkInstance::streamModeLayoutSize() const
{
    // Two unique inputs, one dynamic stream, three kernel inputs and two kernel outputs give 28 +
    // 24 + 12 + 12 + 8 = 84, rounded up to 128. The result is a lower bound for the block:
    // layoutStreamRun() takes its own record sizes when they come to more.
    const uint32_t outputStreams = m_dynamicStreams.getCount() + m_writebackStreams.getCount();
    const uint32_t kernelInputs = m_network ? m_network->getTotalInputCount() : 0;
    const uint32_t kernelOutputs = m_network ? m_network->getOutputCount() : 0;
    return roundUp(28 + 12 * m_uniqueInputCount + 12 * outputStreams + 4 * kernelInputs + 4 * kernelOutputs,
                   128);
}

uint32_t PModifierNetworkInstance::packetModeLayoutSize() const
{
    if (!m_network)
        return 0;
    // One packet entry with one unique input, one dynamic stream, one packet input, one packet
    // output, one packet list, one kernel input and one kernel output gives 112 + 8 + 16 + 12 + 12
    // + 4 + 4 + 4 + 4 = 176, rounded up to 256. m_packetSizeCount is part of the sum, so
    // compilePackets() or a load must have set it first.
    const uint32_t outputStreams = m_dynamicStreams.getCount() + m_writebackStreams.getCount();
    // The number of entries in front of the packet stage; a negative first index counts as none.
    const uint32_t before =
        m_network->getFirstPacketModifier() > 0 ? uint32_t(m_network->getFirstPacketModifier()) : 0;
    return roundUp(112 + 8 * m_network->getPacketModifierCount() + 16 * m_uniqueInputCount +
                       12 * outputStreams + 12 * m_network->getPacketInputCount() +
                       4 * m_network->getPacketOutputCount() + 4 * before + 4 * m_packetSizeCount +
                       4 * m_network->getTotalInputCount() + 4 * m_network->getOutputCount(),
                   128);
}

PRenderDataType* PModifierNetworkInstance::outputRenderType(uint32_t output) const
{
    // The network answers first. When its walk ends at a network input, the type is that of the
    // stream bound to that input, so the answer can differ between instances of one network and is
    // null while the input is unbound.
    const PRenderDataType* type = nullptr;
    uint32_t input = 0;
    if (!m_network || m_network->resolveOutputRenderType(output, &type, &input) != P_OK)
        return nullptr;
    if (type)
        return const_cast<PRenderDataType*>(type);
    const ModifierInput* bound = getModifierInput(input);
    const PRenderDataSource* source =
        bound && bound->source >= 0 ? getSource(uint32_t(bound->source)) : nullptr;
    const PRenderStream* stream =
        source && bound->stream >= 0 ? source->getStream(uint32_t(bound->stream)) : nullptr;
    return stream ? stream->getRenderType() : nullptr;
}

PResult PModifierNetworkInstance::setMemorySizes(uint32_t maxElements, uint32_t maxIndices)
{
    m_maxElementCount = maxElements;
    // Each dynamic stream is padded to 128 bytes, exactly as layoutDynamicBlock() places it. For
    // 100 elements a 12-byte stream takes 1200, padded to 1280, and a 16-byte stream 1600, padded
    // to 1664: 2944 bytes in all. If the two roundings differed, the layout would no longer fit
    // the reservation.
    uint64_t bytes = 0;
    for (uint32_t d = 0; d < m_dynamicStreams.getCount(); ++d) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(d);
        const PModifierStreamDefinition* output =
            stream && m_network ? m_network->getOutputDefinition(stream->id) : nullptr;
        if (!output || output->dataType == kNullDataType)
            continue;
        bytes += roundUp64(uint64_t(maxElements) * elementSizeOf(output->dataType), 128);
    }
    m_maxIndexCount = maxIndices;
    // Both sizes are kept and saved as signed 32-bit values. The index limit also leaves room for
    // the rounding below, so the rounded count can still be negated.
    if (bytes > 0x7FFFFFFFu || maxIndices > 0x7FFFFFF0u)
        return P_OUT_OF_RANGE;
    memorySizeForProcess = uint32_t(bytes);
    s_indexCountForProcess = 0;
    const PModifierStreamDefinition* indices = m_network ? m_network->getIndexOutput() : nullptr;
    if (indices) {
        const PResult made = makeIndexSource();
        if (made != P_OK)
            return made;
        // The sign tells the index size: ten ushort indices become -16, ten of another type 12.
        // For 2- and 4-byte indices both steps amount to 16 bytes.
        s_indexCountForProcess = indices->dataType == kUshortDataType ? -int32_t(roundUp(maxIndices, 8))
                                                                      : int32_t(roundUp(maxIndices, 4));
    }
    return P_OK;
}

PResult PModifierNetworkInstance::layoutDynamicBlock(uint32_t elementCount, uint32_t limit)
{
    PDataBlock* block = m_dynamicStreams.getDataBlock();
    if (!block)
        return P_OK;
    // Streams follow each other, each starting on a multiple of 128, with a stride equal to the
    // element size: dynamic streams are packed. The sum is tested after each stream, so the offset
    // given to the next one fits 32 bits.
    block->setElementCount(elementCount);
    uint64_t total = 0;
    for (uint32_t i = 0; i < block->getStreamCount(); ++i) {
        const PDataBlock::Stream* stream = block->getStream(i);
        const uint32_t stride = stream->dataType ? stream->dataType->elementSize : 0;
        block->setStreamLayout(i, stream->dataType, stream->renderType, stride, uint32_t(total));
        total += roundUp64(uint64_t(elementCount) * stride, 128);
        if (total > 0x7FFFFFFFu)
            return P_INSUFFICIENT_DATA;
    }
    block->setLayoutSize(uint32_t(total));
    // A limit of 0 means that there is no reservation to compare with; postClone() therefore
    // compares the size once more itself.
    if (limit != 0 && limit < total)
        return P_INSUFFICIENT_DATA;
    return P_OK;
}

// --- Network ----------------------------------------------------------------------------

PResult PModifierNetworkInstance::setModifierNetwork(PModifierNetwork* network, bool discardInputs)
{
    PResult result = setModifierNetworkWith(network, discardInputs, nullptr);
    if (result == P_OK && getShaderInstance()) {
        // bindToShader() ends in compile(), which returns at once while an older compile stands.
        // Clearing first makes the tables follow the new network. Without a shader instance
        // nothing is bound and the caller has to do so later.
        clearCompile();
        result = bindToShader(true);
    }
    return result;
}

PResult PModifierNetworkInstance::setModifierNetworkWith(PModifierNetwork* network, bool discardInputs,
                                                         PLinkHandler* handler)
{
    // Input, packet and parameter counts are results of the network's compile and size the tables
    // below.
    if (network && !network->isCompiled()) {
        const PResult compiled = network->compileModifierNetwork();
        if (compiled != P_OK)
            return compiled;
    }
    // Passing null ends here after the link is removed; the tables keep the sizes they had.
    PResult result = linker(handler)->linkField(this, network, &m_network);
    if (result != P_OK || !network)
        return result;
    result = setModifierCount(network->getModifierCount());
    if (result != P_OK)
        return result;
    m_packetModifierCount = network->getPacketModifierCount();

    const uint32_t inputs = network->getInputCount();
    // The array of pairs only grows. A network with fewer inputs keeps the larger array, and the
    // capacity remembers how many pairs it really holds.
    if (inputs > m_modifierInputCapacity || !m_modifierInputs) {
        ModifierInput* fresh =
            inputs ? static_cast<ModifierInput*>(std::calloc(inputs, sizeof(ModifierInput))) : nullptr;
        if (inputs && !fresh)
            return P_OUT_OF_MEMORY;
        const uint32_t kept = discardInputs || !m_modifierInputs ? 0 : m_modifierInputCount;
        // New pairs are set to {-1, -1} one by one, since the zeros of the allocation would mean
        // stream 0 of source 0. Growing from two inputs to four without discarding keeps the first
        // two pairs and leaves the other two open.
        for (uint32_t i = 0; i < inputs; ++i)
            fresh[i] = i < kept ? m_modifierInputs[i] : ModifierInput{-1, -1};
        std::free(m_modifierInputs);
        m_modifierInputs = fresh;
        m_modifierInputCapacity = inputs;
    } else if (discardInputs) {
        // The whole capacity is cleared, not just the inputs in use: a later network that still
        // fits the capacity would otherwise find old pairs behind the present count.
        for (uint32_t i = 0; i < m_modifierInputCapacity; ++i)
            m_modifierInputs[i] = ModifierInput{-1, -1};
    }

    const uint32_t parameters = network->getParameterCount();
    if (parameters) {
        // The group has to have its full size before the types are set, as the types are given by
        // index.
        result = PShaderParameterGroup::resize(parameters, this);
        for (uint32_t i = 0; result == P_OK && i < parameters; ++i) {
            const PShaderParameterDefinition* definition = network->getUniqueParameter(i);
            if (definition)
                result = setParameterTypeAt(i, definition->type, definition->format);
        }
        if (result != P_OK)
            return result;
    }

    if (inputs != m_modifierInputCount || !m_uniqueModifierInputs) {
        // The indices themselves are filled in by compile(); here they only get their size.
        result = reallocate(&m_uniqueModifierInputs, inputs);
        if (result != P_OK)
            return result;
        // The count changes here and not where the pairs are made, because the copying above still
        // needs the old one.
        m_modifierInputCount = inputs;
    }
    result = rebuildWritebackStreams();
    if (result != P_OK)
        return result;
    // An index source left from an earlier network goes when the new network has no index output.
    if (network->getIndexOutput())
        result = makeIndexSource();
    else
        deleteIndexSource();
    if (result == P_OK)
        result = allocateKernelMemory();
    return result;
}

PResult PModifierNetworkInstance::setShaderInstance(PShaderInstance* instance, bool rebind)
{
    // Read before the base class replaces the shader instance. Two shader instances of the same
    // group have the same parameter streams, so a rebind is needed only when the group changes.
    const PShaderGroup* oldGroup = getShaderInstance() ? getShaderInstance()->getShaderGroup() : nullptr;
    // The cast picks the overload that takes a link handler.
    PResult result = PRenderStreamInstance::setShaderInstance(instance, static_cast<PLinkHandler*>(nullptr));
    if (result != P_OK || !instance || instance->getShaderGroup() == oldGroup || !rebind)
        return result;
    // With a network the outputs are matched from the start; without one the slots are simply
    // resolved from the sources.
    result = bindToShader(m_network != nullptr);
    if (result != P_OK)
        return result;
    // If an older compile was still standing, the compile() at the end of bindToShader() did
    // nothing. Clearing and compiling once more makes the tables match the new binding.
    clearCompile();
    return compile();
}

// --- Binding ----------------------------------------------------------------------------

PResult PModifierNetworkInstance::bindToShader(bool reset)
{
    // There are two orders of choice. With reset each parameter stream takes a network output if
    // one matches, and sources serve the rest; without it resolveStreamSources() goes first and
    // outputs fill the slots it left open. Both ways then bind the modifier inputs and compile. A
    // slot or input that nothing serves ends in P_INSUFFICIENT_INFORMATION.
    const PShaderGroup* group = getShaderInstance() ? getShaderInstance()->getShaderGroup() : nullptr;
    if (!group)
        return P_NOT_INITIALISED;
    const uint32_t streams = getStreamCount();
    // A record {s, t} names stream t of source s, {-1, k} names dynamic stream k, and {-1, -1}
    // names nothing.
    for (uint32_t i = 0; i < streams; ++i)
        setStreamSource(i, StreamSource{-1, -1});
    // Inputs that kept an old pair would hide a failed match, so they all start open and
    // bindModifierInputs() fills them below.
    for (uint32_t i = 0; i < m_modifierInputCount; ++i)
        m_modifierInputs[i] = ModifierInput{-1, -1};

    // Which network output each parameter stream takes; -1 none.
    int32_t* outputOf = streams ? static_cast<int32_t*>(std::malloc(sizeof(int32_t) * streams)) : nullptr;
    // A scratch array for this call; each return from here on has to free it.
    if (streams && !outputOf)
        return P_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < streams; ++i)
        outputOf[i] = -1;

    const uint32_t outputs = m_network ? m_network->getOutputCount() : 0;
    const int32_t first = m_network ? m_network->getFirstPacketModifier() : 0;
    // The first entry behind the packet stage, for example 3 when the stage starts at entry 1 and
    // has two entries. Without a packet stage it is 0, and the entry test in matches then holds
    // for any output.
    const uint32_t stageEnd = m_network && m_network->getPacketModifierCount()
                                  ? uint32_t(first) + m_network->getPacketModifierCount()
                                  : 0;
    // Whether output o means render type T for this instance.
    auto matches = [&](uint32_t o, const PRenderDataType* type) {
        const PModifierNetwork::Stream* output = m_network->getOutput(o);
        const PRenderDataType* resolved = nullptr;
        uint32_t input = 0;
        if (m_network->resolveOutputRenderType(o, &resolved, &input) != P_OK)
            return false;
        // A typed output has to match exactly and must come from behind the packet stage when
        // there is one.
        if (resolved)
            return resolved == type && output->entry >= stageEnd;
        const PRenderDataType* inputType = nullptr;
        uint32_t dataType = 0;
        uint32_t back = 0;
        m_network->resolveInputRenderType(input, &inputType, &dataType, &back);
        // The walk left the network, so the output carries on a network input without a type of
        // its own. It matches when some source has a stream of the wanted render type in that
        // input's data type; bindModifierInputs() later picks the stream itself.
        const PModifierStreamDefinition* definition = m_network->getInputDefinition(input);
        if (!definition)
            return false;
        for (uint32_t s = 0; s < getSourceCount(); ++s) {
            const PRenderDataSource* source = getSource(s);
            for (uint32_t t = 0; source && t < source->getStreamCount(); ++t) {
                const PRenderStream* stream = source->getStream(t);
                const PDataBlock::Stream* record =
                    stream && stream->getDataBlock() && stream->getSubStream() >= 0
                        ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                        : nullptr;
                if (record && record->renderType == type && record->dataType &&
                    record->dataType->index == definition->dataType)
                    return true;
            }
        }
        return false;
    };

    PResult result = P_OK;
    uint32_t bound = 0;
    if (!reset) {
        resolveStreamSources(false);
        // Slots still without a source are the ones that network outputs have to fill.
        uint32_t open = 0;
        for (uint32_t i = 0; i < streams; ++i) {
            const StreamSource* record = getStreamSource(i);
            if (record && record->sourceID < 0)
                ++open;
        }
        if (open && m_network) {
            // One dynamic stream per open slot, even if two slots end up with the same output. The
            // reset path shares them instead.
            result = setDynamicStreamCount(open);
            uint32_t k = 0;
            for (uint32_t i = 0; result == P_OK && i < streams; ++i) {
                const StreamSource* record = getStreamSource(i);
                const PShaderGroup::ParameterStream* parameter = group->getParameterStream(i);
                if (!record || record->sourceID >= 0)
                    continue;
                if (parameter && parameter->renderType) {
                    int32_t found = -1;
                    // The lowest matching output wins here, whereas the reset path searches from
                    // the highest down.
                    for (uint32_t o = 0; o < outputs && found < 0; ++o) {
                        if (matches(o, parameter->renderType))
                            found = int32_t(o);
                    }
                    if (found < 0) {
                        std::free(outputOf);
                        return P_INSUFFICIENT_INFORMATION;
                    }
                    setDynamicStreamId(k, uint32_t(found));
                    setStreamSource(i, StreamSource{-1, int32_t(k)});
                }
                // The counter stands for open slots, so it also steps past a slot without render
                // type; that slot's stream is reserved but not connected.
                ++k;
            }
        }
    } else if (m_network) {
        for (uint32_t i = 0; i < streams; ++i) {
            const PShaderGroup::ParameterStream* parameter = group->getParameterStream(i);
            if (!parameter || !parameter->renderType)
                continue;
            // Searched downwards, so of several outputs with the same meaning the highest-numbered
            // one is taken.
            for (uint32_t o = outputs; o-- > 0;) {
                if (matches(o, parameter->renderType)) {
                    outputOf[i] = int32_t(o);
                    break;
                }
            }
        }
        // One dynamic stream per distinct output, in first-use order.
        int32_t* slotOf = outputs ? static_cast<int32_t*>(std::malloc(sizeof(int32_t) * outputs)) : nullptr;
        if (outputs && !slotOf) {
            std::free(outputOf);
            return P_OUT_OF_MEMORY;
        }
        for (uint32_t o = 0; o < outputs; ++o)
            slotOf[o] = -1;
        // Outputs {4, none, 2, 4} for four parameter streams give slot 0 to output 4 and slot 1 to
        // output 2, so two dynamic streams suffice and the first and last parameter stream share
        // slot 0.
        for (uint32_t i = 0; i < streams; ++i) {
            if (outputOf[i] >= 0 && slotOf[outputOf[i]] < 0)
                slotOf[outputOf[i]] = int32_t(bound++);
        }
        // Made before the ids are set, because a resize may replace the streams.
        result = setDynamicStreamCount(bound);
        for (uint32_t i = 0; result == P_OK && i < streams; ++i) {
            if (outputOf[i] < 0)
                continue;
            const int32_t slot = slotOf[outputOf[i]];
            setDynamicStreamId(uint32_t(slot), uint32_t(outputOf[i]));
            setStreamSource(i, StreamSource{-1, slot});
        }
        std::free(slotOf);
        // The rest from sources without packets.
        for (uint32_t i = 0; result == P_OK && i < streams; ++i) {
            const PShaderGroup::ParameterStream* parameter = group->getParameterStream(i);
            if (outputOf[i] >= 0 || !parameter || !parameter->renderType)
                continue;
            bool found = false;
            for (uint32_t s = 0; s < getSourceCount() && !found; ++s) {
                const PRenderDataSource* source = getSource(s);
                if (!source || source->getPacketCount() != 0)
                    continue;
                // An index at or past the stream count means that the source has no such stream.
                const uint32_t t = source->findStream(parameter->renderType, 0);
                if (t < source->getStreamCount()) {
                    setStreamSource(i, StreamSource{int32_t(s), int32_t(t)});
                    found = true;
                }
            }
            if (!found) {
                std::free(outputOf);
                return P_INSUFFICIENT_INFORMATION;
            }
        }
    }
    // Released ahead of the test, so success and failure both pass this one release.
    std::free(outputOf);
    if (result != P_OK)
        return result;
    if (m_network) {
        // Has to follow the assignment of dynamic streams and slots: an untyped input is
        // understood through the parameter stream that its output feeds.
        result = bindModifierInputs();
        if (result != P_OK)
            return result;
    }
    return compile();
}

PResult PModifierNetworkInstance::bindModifierInputs()
{
    if (!m_network)
        return P_OK;
    // Gives each network input a source stream with the same render type and data type. The first
    // input without one ends the search with an error, and pairs found before it stay set. Several
    // inputs may take the same stream; compile() folds those together.
    const PShaderGroup* group = getShaderInstance() ? getShaderInstance()->getShaderGroup() : nullptr;
    for (uint32_t i = 0; i < m_modifierInputCount; ++i) {
        const PRenderDataType* renderType = nullptr;
        uint32_t dataType = 0;
        uint32_t output = 0;
        if (m_network->resolveInputRenderType(i, &renderType, &dataType, &output) != P_OK)
            return P_INSUFFICIENT_INFORMATION;
        // The input's own definition has the last word on the data type; the type found by the
        // walk serves only when there is no definition.
        if (const PModifierStreamDefinition* definition = m_network->getInputDefinition(i))
            dataType = definition->dataType;
        if (!renderType && group) {
            // An untyped input means what the parameter stream fed by the
            // output it passes through to means.
            for (uint32_t slot = 0; slot < getStreamCount() && !renderType; ++slot) {
                // Looks for the slot whose dynamic stream shows this output and takes the render
                // type that the shader gives that slot. That is why the slots must be bound first.
                const StreamSource* record = getStreamSource(slot);
                const PDynamicStream* stream = record && record->sourceID < 0 && record->streamID >= 0
                                                   ? m_dynamicStreams.getStream(uint32_t(record->streamID))
                                                   : nullptr;
                const PShaderGroup::ParameterStream* parameter = group->getParameterStream(slot);
                if (stream && stream->id == output && parameter)
                    renderType = parameter->renderType;
            }
        }
        bool found = false;
        // Streams that are not per instance are preferred.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            for (uint32_t s = 0; s < getSourceCount() && !found; ++s) {
                const PRenderDataSource* source = getSource(s);
                for (uint32_t t = 0; source && t < source->getStreamCount() && !found; ++t) {
                    const PRenderStream* stream = source->getStream(t);
                    const PDataBlock::Stream* record =
                        stream && stream->getDataBlock() && stream->getSubStream() >= 0
                            ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                            : nullptr;
                    // Pass 0 accepts streams whose type is not per instance, pass 1 those whose
                    // type is. A per-instance stream is thus taken only when no other stream of
                    // any source fits.
                    if (!record || isPerInstance(record->renderType) != (pass == 1))
                        continue;
                    // Both types must be the same, without conversion: kernels read the raw
                    // elements. The first hit in source and stream order is kept.
                    if (record->renderType == renderType && record->dataType &&
                        record->dataType->index == dataType) {
                        m_modifierInputs[i] = ModifierInput{int32_t(s), int32_t(t)};
                        found = true;
                    }
                }
            }
        }
        if (!found)
            return P_INSUFFICIENT_INFORMATION;
    }
    // The write-back streams point into the streams just bound and have to follow them.
    return rebuildWritebackStreams();
}

PResult PModifierNetworkInstance::rebindStreams()
{
    // Turns the slot records into stream pointers: {-1, k} gives dynamic stream k and {s, t}
    // stream t of source s. A record that names nothing empties its slot. It is needed after each
    // change of the dynamic stream count, which clears slots.
    PResult result = P_OK;
    for (uint32_t i = 0; i < getStreamCount() && result == P_OK; ++i) {
        const StreamSource* record = getStreamSource(i);
        PRenderStream* stream = nullptr;
        if (record && record->sourceID < 0 && record->streamID >= 0)
            stream = m_dynamicStreams.getStream(uint32_t(record->streamID));
        else if (record && record->sourceID >= 0) {
            const PRenderDataSource* source = getSource(uint32_t(record->sourceID));
            stream =
                source && record->streamID >= 0 ? source->getStream(uint32_t(record->streamID)) : nullptr;
        }
        result = setStream(i, stream, nullptr);
    }
    return result;
}

void PModifierNetworkInstance::updateStreamKey()
{
    // Each bound input adds a hash of its source's name, seeded with 1973 times the stream index,
    // so stream 0 and stream 3 of one source give different values. The parts are joined by
    // exclusive or, so their order does not matter. Unbound inputs and unnamed sources add
    // nothing.
    uint32_t hash = 0;
    for (uint32_t i = 0; m_network && i < m_network->getInputCount() && i < m_modifierInputCount; ++i) {
        const ModifierInput& input = m_modifierInputs[i];
        const PRenderDataSource* source = input.source >= 0 ? getSource(uint32_t(input.source)) : nullptr;
        if (source && source->getName())
            hash ^= hashNameWithSeed(source->getName(), uint32_t(input.stream) * 1973u, 0);
    }
    // The lowest four bits are dropped, which leaves a 28-bit key; without a network the key is 0.
    setStreamKeyValue(m_network ? hash >> 4 : 0);
}

// --- Compile ----------------------------------------------------------------------------

PResult PModifierNetworkInstance::compile()
{
    // A standing compile is kept as it is. Anything that changes the network, the pairs or the
    // stream ids has to call clearCompile() first or the tables stay those of the old state.
    if (m_compiled)
        return P_OK;
    // The states and pairs were sized when the network was set. If its counts have changed since,
    // indexing by the network's counts would leave the arrays, so the network has to be set again.
    if (m_network && (m_modifierCount != m_network->getModifierCount() ||
                      m_modifierInputCount != m_network->getInputCount()))
        return P_NOT_INITIALISED;
    PResult result = P_OK;
    // Nothing receives a result, so there is nothing to size: the instance counts as compiled with
    // no memory of its own, and the slots are still bound to their sources below.
    if (m_dynamicStreams.getCount() == 0 && m_writebackStreams.getCount() == 0) {
        m_maxElementCount = 0;
        m_maxIndexCount = 0;
        result = setMemorySizes(0, 0);
    } else {
        if (!m_network)
            return P_NOT_INITIALISED;
        m_uniqueInputElementSizeTotal = 0;
        // Room for the worst case, in which no two inputs name the same stream.
        result = reallocate(&m_uniqueInputs, m_modifierInputCount);
        if (result != P_OK)
            return result;
        if (!m_uniqueModifierInputs && reallocate(&m_uniqueModifierInputs, m_modifierInputCount) != P_OK)
            return P_OUT_OF_MEMORY;
        const bool packetMode = m_network->getPacketModifierCount() != 0;
        uint32_t found = 0;
        for (uint32_t i = 0; i < m_modifierInputCount; ++i) {
            const ModifierInput& input = m_modifierInputs[i];
            // A pair that names no stream of a source is unbound: processing
            // would have nothing to read for it.
            const PRenderDataSource* named = input.source >= 0 && uint32_t(input.source) < getSourceCount()
                                                 ? getSource(uint32_t(input.source))
                                                 : nullptr;
            if (!named || input.stream < 0 || !named->getStream(uint32_t(input.stream))) {
                release(&m_uniqueInputs);
                m_uniqueInputCount = 0;
                release(&m_uniqueModifierInputs);
                return P_INSUFFICIENT_INFORMATION;
            }
            // Inputs {0,1}, {0,2}, {0,1} give the unique inputs {0,1} and {0,2} and the indices 0,
            // 1, 0. An index equal to found means that the pair is new. Runs then gather and place
            // each stream once, however many entries read it.
            uint32_t index = found;
            for (uint32_t u = 0; u < found; ++u) {
                if (m_uniqueInputs[u].source == input.source && m_uniqueInputs[u].stream == input.stream)
                    index = u;
            }
            if (index == found && input.source >= 0 && uint32_t(input.source) < getSourceCount()) {
                const PRenderDataSource* source = getSource(uint32_t(input.source));
                const PRenderStream* stream =
                    source && input.stream >= 0 ? source->getStream(uint32_t(input.stream)) : nullptr;
                const PDataBlock::Stream* record =
                    stream && stream->getDataBlock() && stream->getSubStream() >= 0
                        ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                        : nullptr;
                const uint32_t size = record && record->dataType ? record->dataType->elementSize : 0;
                uint32_t factor = 1;
                if (packetMode) {
                    // In packet mode each input needs a packet list; a stream without one cannot
                    // be cut.
                    const int32_t list = source->getPacketSource(uint32_t(input.stream));
                    if (list < 0) {
                        release(&m_uniqueModifierInputs);
                        return P_NOT_INITIALISED;
                    }
                    factor = source->getPacketMaximum(uint32_t(list));
                }
                m_uniqueInputs[found] = UniqueInput{input.source, input.stream, size};
                // In stream mode this sums the bytes of one element over the unique inputs. In
                // packet mode each size is weighted with the largest packet of its list: 12 bytes
                // with a maximum of 32 elements add 384.
                m_uniqueInputElementSizeTotal += factor * size;
                ++found;
            }
            m_uniqueModifierInputs[i] = index;
        }
        m_uniqueInputCount = found;

        // A base of 44 bytes and 56 per entry; the part that depends on the mode is added below
        // before rounding. postClone() repeats this sum, and both must stay alike so that loaded
        // and compiled instances have blocks of the same size.
        m_processBlockSize = 44 + 56 * m_network->getModifierCount();
        m_processedIndexCount = 0;
        if (packetMode) {
            // Sets the vertex and index maxima and the packet list count, on which the block size
            // and the memory sizes below depend.
            result = compilePackets();
            if (result != P_OK)
                return result;
            m_processBlockSize = roundUp(m_processBlockSize + packetModeLayoutSize(), 128);
            // The order matters from here: the layout needs the reservation this computes, and the
            // slots are bound once the streams are laid out.
            result = setMemorySizes(m_maxElementCount, m_maxIndexCount);
            if (result == P_OK)
                result = layoutOwnStreams();
            if (result == P_OK)
                result = rebindStreams();
            if (result != P_OK)
                return result;
            updateStreamKey();
            recountOutputs();
            m_compiled = 1;
            return P_OK;
        }
        // A packet count of 0 marks stream mode for saveCompile() and checkUniqueInputs().
        m_packetCount = 0;
        m_maxIndexCount = 0;
        uint32_t elements = m_maxElementCount;
        for (uint32_t i = 0; i < m_modifierInputCount; ++i) {
            const PRenderDataSource* source =
                m_modifierInputs[i].source >= 0 ? getSource(uint32_t(m_modifierInputs[i].source)) : nullptr;
            const PRenderStream* stream = source && m_modifierInputs[i].stream >= 0
                                              ? source->getStream(uint32_t(m_modifierInputs[i].stream))
                                              : nullptr;
            // The first bound stream with a data block sets the element count of the draw. The
            // other inputs must be at least as long, which layoutStreamRun() tests at each draw.
            if (stream && stream->getDataBlock()) {
                elements = stream->getDataBlock()->getElementCount();
                break;
            }
        }
        m_processedElementCount = elements;
        m_processBlockSize = roundUp(m_processBlockSize + streamModeLayoutSize(), 128);
        result = setMemorySizes(elements, 0);
        if (result == P_OK)
            result = layoutOwnStreams();
    }
    if (result == P_OK)
        result = rebindStreams();
    if (result != P_OK)
        return result;
    updateStreamKey();
    recountOutputs();
    // Set last, so an error on the way leaves the instance uncompiled and a later call starts
    // over.
    m_compiled = 1;
    return P_OK;
}

PResult PModifierNetworkInstance::layoutOwnStreams()
{
    PDataBlock* block = getDynamicBlock();
    if (!block || !m_network)
        return P_OK;
    for (uint32_t d = 0; d < m_dynamicStreams.getCount(); ++d) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(d);
        const PModifierStreamDefinition* output =
            stream ? m_network->getOutputDefinition(stream->id) : nullptr;
        // Only the types are set here; stride and offset stay 0 until layoutDynamicBlock()
        // computes them. The render type may come from a bound source stream, so the modifier
        // inputs must be bound by now.
        block->setStreamLayout(d, output ? getDataTypeInfo(output->dataType) : nullptr,
                               stream ? outputRenderType(stream->id) : nullptr, 0, 0);
    }
    return layoutDynamicBlock(m_maxElementCount, memorySizeForProcess);
}

// Follows an entry's input back to the network input it stems from: an open input is its own
// answer, a connected one takes the root input of the entry that feeds it. The optional key
// identifies the data read. Open input 2 has key 2, while output 2 of entry 0 has key (1 << 32) |
// 2; the added 1 keeps entry 0 apart from the open inputs. When the network does not know the
// input, -1 is returned and the key stays as it was.
int32_t PModifierNetworkInstance::networkInputOf(uint32_t entry, uint32_t input, int64_t* dataKey) const
{
    int32_t sourceEntry = -1;
    int32_t sourceOutput = -1;
    if (m_network->getEntryInput(entry, input, &sourceEntry, &sourceOutput) != P_OK)
        return -1;
    if (sourceEntry < 0) {
        if (dataKey)
            *dataKey = sourceOutput;
        return sourceOutput;
    }
    // Readers of one kernel output read the same data.
    if (dataKey)
        *dataKey = (int64_t(sourceEntry + 1) << 32) | uint32_t(sourceOutput);
    return m_network->getRootInput(uint32_t(sourceEntry));
}

PResult PModifierNetworkInstance::compilePackets()
{
    // The loop below adds up and takes maxima, so they start from 0 at each compile.
    m_maxElementCount = m_maxIndexCount = 0;
    m_maxPacketOutputSize = m_maxPacketIndexOutputSize = m_maxTemporaryBufferSize = 0;
    m_packetSizeCount = 0;
    m_totalInputPacketSize = 0;
    m_packetModifierInputCount = m_network->getPacketInputCount();
    // The list table has room for one entry per unique input, the case in which no two share a
    // packet list; m_packetSizeCount tells how many are in use.
    PResult result = allocatePacketTables(m_uniqueInputCount, m_uniqueInputCount, m_packetModifierInputCount);
    if (result != P_OK)
        return result;
    m_packetCount = 0;
    // The first source present decides the packet count. Each input of a packet entry must then
    // come from a source with the same count.
    for (uint32_t s = 0; s < getSourceCount(); ++s) {
        if (const PRenderDataSource* source = getSource(s)) {
            m_packetCount = source->getPacketCount();
            break;
        }
    }

    const uint32_t first = uint32_t(m_network->getFirstPacketModifier());
    const uint32_t packetModifiers = m_network->getPacketModifierCount();
    // Sizes the arrays on the stack; a definition with more inputs is refused before they are
    // filled.
    constexpr uint32_t kMaxInputs = 16;
    for (uint32_t k = 0; k < packetModifiers; ++k) {
        const uint32_t entry = first + k;
        const PModifierDefinition* definition = m_network->getEntryDefinition(entry);
        if (!definition || definition->getInputCount() > kMaxInputs)
            return P_NOT_INITIALISED;
        const uint32_t inputs = definition->getInputCount();
        const uint8_t* data[kMaxInputs] = {};
        const uint32_t* lists[kMaxInputs] = {};
        uint32_t strides[kMaxInputs] = {};
        uint64_t remaining[kMaxInputs] = {};
        for (uint32_t j = 0; j < inputs; ++j) {
            // No kernel has run yet, so an input fed by an earlier entry is measured by the source
            // stream at the root of its chain.
            const ModifierInput* bound = getModifierInput(uint32_t(networkInputOf(entry, j, nullptr)));
            const PRenderDataSource* source =
                bound && bound->source >= 0 ? getSource(uint32_t(bound->source)) : nullptr;
            const PRenderStream* stream =
                source && bound->stream >= 0 ? source->getStream(uint32_t(bound->stream)) : nullptr;
            const int32_t list = stream ? source->getPacketSource(uint32_t(bound->stream)) : -1;
            const PDataBlock::Stream* record =
                stream && stream->getDataBlock() && stream->getSubStream() >= 0
                    ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                    : nullptr;
            if (list < 0 || !record || source->getPacketCount() != m_packetCount)
                return P_NOT_INITIALISED;
            data[j] = static_cast<const uint8_t*>(stream->getStreamData());
            lists[j] = source->getPacketList(uint32_t(list));
            strides[j] = record->stride;
            // Elements of the stream not yet given to a packet; each packet takes its share off.
            remaining[j] = stream->getDataBlock()->getElementCount();
        }
        for (uint32_t packet = 0; packet < m_packetCount; ++packet) {
            uint32_t counts[kMaxInputs] = {};
            const void* pointers[kMaxInputs] = {};
            for (uint32_t j = 0; j < inputs; ++j) {
                // With 10 elements and lists asking for 4, 4 and 4, the third packet finds 2 left
                // and the compile ends.
                counts[j] = lists[j][packet];
                // The packet lists must stay inside the stream they cut.
                if (counts[j] > remaining[j])
                    return P_CORRUPT_DATA;
                pointers[j] = data[j];
            }
            // A definition that gives no packet size, or fails to, counts as zero for this packet.
            PModifierPacketSize size = {0, 0, 0};
            if (definition->hasPacketSize() && definition->packetSize(pointers, counts, &size) != P_OK)
                size = PModifierPacketSize{0, 0, 0};
            // The first packet entry alone sets the vertex and index sizes. Packets of 32, 20 and
            // 12 vertices reserve 64 for the draw, while the largest single packet, 32, limits one
            // kernel call.
            if (k == 0) {
                m_maxElementCount += size.vertexCount;
                m_maxIndexCount += size.indexCount;
                m_maxPacketOutputSize =
                    size.vertexCount > m_maxPacketOutputSize ? size.vertexCount : m_maxPacketOutputSize;
                m_maxPacketIndexOutputSize = size.indexCount > m_maxPacketIndexOutputSize
                                                 ? size.indexCount
                                                 : m_maxPacketIndexOutputSize;
            }
            // One scratch region serves the packet entries in turn, so the largest demand of any
            // entry and packet is enough.
            if (size.scratchBytes > m_maxTemporaryBufferSize)
                m_maxTemporaryBufferSize = size.scratchBytes;
            for (uint32_t j = 0; j < inputs; ++j) {
                remaining[j] -= counts[j];
                // A stream whose data is not in memory keeps its null pointer instead of being
                // moved away from it.
                if (data[j])
                    data[j] += uint64_t(counts[j]) * strides[j];
            }
        }
    }

    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        const UniqueInput& input = m_uniqueInputs[u];
        const PRenderDataSource* source = input.source >= 0 && uint32_t(input.source) < getSourceCount()
                                              ? getSource(uint32_t(input.source))
                                              : nullptr;
        if (!source)
            continue;
        const Packet entry{input.source, source->getPacketSource(uint32_t(input.stream))};
        // Unique inputs that follow the same list of the same source share one entry: lists 0, 0,
        // 1 of source 0 give two entries and the ids 0, 0, 1.
        uint32_t index = m_packetSizeCount;
        for (uint32_t p = 0; p < m_packetSizeCount; ++p) {
            if (m_packets[p].source == entry.source && m_packets[p].list == entry.list)
                index = p;
        }
        if (index == m_packetSizeCount)
            m_packets[m_packetSizeCount++] = entry;
        m_packetSizeIds[u] = index;
        // The bytes of one largest packet, summed over the unique inputs.
        m_totalInputPacketSize += source->getPacketMaximum(uint32_t(entry.list)) * input.elementSize;
    }

    result = computePacketInputTables(true, true, true);
    m_processedElementCount = m_maxElementCount;
    return result;
}

PResult PModifierNetworkInstance::computePacketInputTables(bool sources, bool sizes, bool flags)
{
    // Fills up to three tables with one slot per input of each packet entry, in entry order.
    // compilePackets() asks for all three; postClone() asks only for those that the file left out
    // and never for the list ids, which a file must carry.
    if (!m_network || !m_packetModifierInputCount)
        return P_OK;
    const uint32_t first = uint32_t(m_network->getFirstPacketModifier());
    int64_t* keys = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * m_packetModifierInputCount));
    if (!keys)
        return P_OUT_OF_MEMORY;
    uint32_t at = 0;
    for (uint32_t k = 0; k < m_network->getPacketModifierCount(); ++k) {
        const PModifierDefinition* definition = m_network->getEntryDefinition(first + k);
        for (uint32_t j = 0; definition && j < definition->getInputCount() && at < m_packetModifierInputCount;
             ++j, ++at) {
            // The key tells which data the slot reads and is used for the flags below; the
            // returned network input leads to the packet list.
            const int32_t networkInput = networkInputOf(first + k, j, &keys[at]);
            const uint32_t unique = networkInput >= 0 && uint32_t(networkInput) < m_modifierInputCount
                                        ? m_uniqueModifierInputs[networkInput]
                                        : 0;
            if (sources)
                m_packetSizeSources[at] = unique < m_uniqueInputCount ? m_packetSizeIds[unique] : 0;
            // Taken from the entry's own definition, so a result of an earlier entry has its size
            // here too.
            if (sizes)
                m_inputElementSizes[at] = elementSizeOf(definition->getInput(j)->dataType);
        }
    }
    // The first reader of some data realigns it; later readers of the same
    // data do not.
    if (flags) {
        // The value 0xFFFFFFFF marks a slot not decided yet. Keys 5, 7, 5 become the flags 1, 1,
        // 0: the third slot reads the same data as the first. The first slot always ends as 1,
        // which postClone() relies on to recognise a missing table.
        for (uint32_t i = 0; i < m_packetModifierInputCount; ++i)
            m_inputRealignFlags[i] = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < m_packetModifierInputCount; ++i) {
            if (m_inputRealignFlags[i] != 0xFFFFFFFFu)
                continue;
            m_inputRealignFlags[i] = 1;
            for (uint32_t later = i + 1; later < m_packetModifierInputCount; ++later) {
                if (keys[later] == keys[i])
                    m_inputRealignFlags[later] = 0;
            }
        }
    }
    std::free(keys);
    return P_OK;
}

void PModifierNetworkInstance::clearCompile()
{
    // Drops the unique inputs and the packet tables. The index per modifier input stays allocated,
    // as its size follows from the network, and the next compile writes it anew.
    if (!m_compiled)
        return;
    m_compiled = 0;
    release(&m_uniqueInputs);
    m_uniqueInputCount = 0;
    freePacketTables();
}

void PModifierNetworkInstance::freePacketTables()
{
    // Works for a set that is only partly allocated, since tables never made are null.
    release(&m_packetSizeIds);
    release(&m_packets);
    release(&m_packetSizeSources);
    release(&m_inputElementSizes);
    release(&m_inputRealignFlags);
}

PResult PModifierNetworkInstance::allocatePacketTables(uint32_t uniqueCount, uint32_t packetEntries,
                                                       uint32_t modifierInputs)
{
    // On failure the tables already made stay until the next call or the destructor frees them.
    freePacketTables();
    if (reallocate(&m_packetSizeIds, uniqueCount) != P_OK || reallocate(&m_packets, packetEntries) != P_OK ||
        reallocate(&m_packetSizeSources, modifierInputs) != P_OK ||
        reallocate(&m_inputElementSizes, modifierInputs) != P_OK ||
        reallocate(&m_inputRealignFlags, modifierInputs) != P_OK)
        return P_OUT_OF_MEMORY;
    return P_OK;
}

// --- Scene file -------------------------------------------------------------------------

PResult PModifierNetworkInstance::load(PParser* parser)
{
    // Reads in the order of save(): attributes, base class, input pairs, stream ids, parameters
    // and, when present, the compile tables. The network is only a requested link at this stage,
    // so whatever depends on it is checked in postClone().
    if (!parser)
        return P_NULL_POINTER;
    int32_t dynamicCount = 0;
    int32_t inputCount = 0;
    const char* networkText = nullptr;
    if (!requiredInt(parser, kInstance, "dynamicStreamCount", &dynamicCount) ||
        !countFits(parser, dynamicCount) ||
        !requiredInt(parser, kInstance, "modifierInputCount", &inputCount) || !countFits(parser, inputCount))
        return P_CORRUPT_DATA;
    const int32_t parameterCount = optionalInt(parser, kInstance, "parameterCount", 0);
    // A file without this attribute gives 0, and postClone() then takes both modifier counts from
    // the network.
    const int32_t modifierCount = optionalInt(parser, kInstance, "modifierCount", 0);
    const int32_t packetModifierCount = optionalInt(parser, kInstance, "packetModifierCount", 0);
    // The packet entries are part of the modifiers, so their number cannot exceed them.
    if (!countFits(parser, parameterCount) || !countFits(parser, modifierCount) || packetModifierCount < 0 ||
        packetModifierCount > modifierCount)
        return P_CORRUPT_DATA;
    if (!parser->getStringAttribute(attribute(kInstance, "network"), &networkText) || !networkText)
        return P_CORRUPT_DATA;
    PResult result = setDynamicStreamCount(uint32_t(dynamicCount));
    if (result == P_OK && parameterCount)
        result = PShaderParameterGroup::resize(uint32_t(parameterCount), this);
    if (result == P_OK)
        result = requestFieldLink(this, networkText, &m_network);
    if (result == P_OK)
        result = PRenderStreamInstance::load(parser);
    if (result != P_OK)
        return result;

    // Starts as zeros, so a compile element without this table still gives defined indices for
    // checkLoadedTables() to judge.
    if (reallocate(&m_uniqueModifierInputs, uint32_t(inputCount)) != P_OK)
        return P_OUT_OF_MEMORY;
    m_modifierInputCount = uint32_t(inputCount);
    result = setModifierCount(uint32_t(modifierCount));
    if (result != P_OK)
        return result;
    m_packetModifierCount = uint32_t(packetModifierCount);
    if (reallocate(&m_modifierInputs, uint32_t(inputCount)) != P_OK)
        return P_OUT_OF_MEMORY;
    m_modifierInputCapacity = uint32_t(inputCount);

    for (uint32_t i = 0; i < m_modifierInputCount; ++i) {
        // Both numbers are required; -1 in the file stands for an open input.
        ModifierInput input{-1, -1};
        if (!parser->isCurrentElement(element(kModifierInput)) ||
            !requiredInt(parser, kModifierInput, "source", &input.source) ||
            !requiredInt(parser, kModifierInput, "stream", &input.stream))
            return P_CORRUPT_DATA;
        // The pair indexes this instance's sources: nothing else is taken.
        if (input.source < -1 || input.stream < -1 ||
            (input.source >= 0 && uint32_t(input.source) >= getSourceCount()))
            return P_CORRUPT_DATA;
        m_modifierInputs[i] = input;
        result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    for (uint32_t i = 0; i < m_dynamicStreams.getCount(); ++i) {
        int32_t id = 0;
        if (!parser->isCurrentElement(element(kDynamicStream)) ||
            !requiredInt(parser, kDynamicStream, "id", &id) || id < 0)
            return P_CORRUPT_DATA;
        result = setDynamicStreamId(i, uint32_t(id));
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    result = PShaderParameterGroup::load(parser, this, uint32_t(parameterCount));
    // Without this element the instance is loaded uncompiled and has to be compiled before it can
    // be processed.
    if (result == P_OK && parser->isCurrentElement(element(kCompile)))
        result = loadCompile(parser);
    return result;
}

PResult PModifierNetworkInstance::loadCompile(PParser* parser)
{
    // Restores the results of a compile instead of computing them. The children have a fixed
    // order, and m_compiled is set only after the tables that index each other agree.
    int32_t uniqueCount = 0;
    int32_t maxElements = 0;
    int32_t memorySize = 0;
    if (!requiredInt(parser, kCompile, "uniqueInputCount", &uniqueCount) ||
        !requiredInt(parser, kCompile, "maxElementCount", &maxElements) ||
        !requiredInt(parser, kCompile, "memorySizeForProcess", &memorySize))
        return P_CORRUPT_DATA;
    // Every modifier input names at most one unique input of its own.
    if (uniqueCount < 0 || uint32_t(uniqueCount) > m_modifierInputCount || maxElements < 0 || memorySize < 0)
        return P_CORRUPT_DATA;
    const int32_t indexCount = optionalInt(parser, kCompile, "s_indexCountForProcess", 0);
    // This value has no positive counterpart in 32 bits, and the count is negated further down.
    if (indexCount == INT32_MIN)
        return P_CORRUPT_DATA;
    m_maxElementCount = uint32_t(maxElements);
    memorySizeForProcess = uint32_t(memorySize);
    s_indexCountForProcess = indexCount;

    int32_t packetCount = 0;
    m_packetCount = 0;
    // The presence of this attribute, with a value above 0, is what marks a packet mode compile.
    if (parser->readAttribute(attribute(kCompile, "packetCount"), &packetCount)) {
        int32_t values[4] = {};
        int32_t packetSizeCount = 0;
        int32_t modifierInputs = 0;
        if (packetCount < 0 || !requiredInt(parser, kCompile, "maxPacketOutputSize", &values[0]) ||
            !requiredInt(parser, kCompile, "maxTemporaryBufferSize", &values[1]) ||
            !requiredInt(parser, kCompile, "totalInputPacketSize", &values[2]) ||
            !requiredInt(parser, kCompile, "packetSizeCount", &packetSizeCount) ||
            !requiredInt(parser, kCompile, "packetModifierInputCount", &modifierInputs) ||
            !countFits(parser, packetSizeCount) || !countFits(parser, modifierInputs))
            return P_CORRUPT_DATA;
        values[3] = optionalInt(parser, kCompile, "maxPacketIndexOutputSize", 0);
        // The four sizes are checked together for a negative value before any is stored as
        // unsigned.
        for (int32_t value : values) {
            if (value < 0)
                return P_CORRUPT_DATA;
        }
        m_packetCount = uint32_t(packetCount);
        m_maxPacketOutputSize = uint32_t(values[0]);
        m_maxTemporaryBufferSize = uint32_t(values[1]);
        m_totalInputPacketSize = uint32_t(values[2]);
        m_maxPacketIndexOutputSize = uint32_t(values[3]);
        m_packetSizeCount = uint32_t(packetSizeCount);
        m_packetModifierInputCount = uint32_t(modifierInputs);
        // The sign only told the index type, so -16 gives 16. That is the rounded count, which can
        // be a little more than the compile itself worked with.
        m_maxIndexCount = indexCount < 0 ? uint32_t(-indexCount) : uint32_t(indexCount);
    }

    PResult result = PRenderFile::advance(parser);
    if (result != P_OK)
        return result;
    if (reallocate(&m_uniqueInputs, uint32_t(uniqueCount)) != P_OK)
        return P_OUT_OF_MEMORY;
    m_uniqueInputCount = uint32_t(uniqueCount);
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_uniqueInputCount; ++i) {
        // Only the form is checked here. Whether source and stream exist, and whether the size is
        // right, is tested by checkUniqueInputs() once the sources are linked.
        UniqueInput& input = m_uniqueInputs[i];
        int32_t size = 0;
        if (!parser->isCurrentElement(element(kUniqueInput)) ||
            !requiredInt(parser, kUniqueInput, "uniqueInputSource", &input.source) ||
            !requiredInt(parser, kUniqueInput, "uniqueInputStream", &input.stream) ||
            !requiredInt(parser, kUniqueInput, "uniqueInputElementSize", &size) || size < 0)
            return P_CORRUPT_DATA;
        input.elementSize = uint32_t(size);
        // Summed in 64 bits, so sizes that together pass 32 bits are noticed instead of wrapping.
        total += uint32_t(size);
        result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    if (total > 0xFFFFFFFFu)
        return P_CORRUPT_DATA;
    m_uniqueInputElementSizeTotal = uint32_t(total);
    if (parser->isCurrentElement(element(kUniqueModifierInput))) {
        result = readUintChild(parser, m_uniqueModifierInputs, m_modifierInputCount);
        if (result != P_OK)
            return result;
    }
    PDataBlock* block = getDynamicBlock();
    for (uint32_t i = 0; i < m_dynamicStreams.getCount(); ++i) {
        const char* name = nullptr;
        if (!parser->isCurrentElement(element(kDynamicStreamType)) ||
            !parser->getStringAttribute(attribute(kDynamicStreamType, "type"), &name) || !name || !*name)
            return P_CORRUPT_DATA;
        // The types are stored by name because finding them out needs the linked network and the
        // bound sources. postClone() keeps them when it lays the block out.
        PRenderDataType* type = PRenderDataType::find(name);
        if (!type)
            return P_CORRUPT_DATA;
        if (block)
            block->setStreamRenderType(i, type);
        result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    if (m_packetCount) {
        // Sized by the counts just read, which countFits() has limited; the children below fill
        // the tables.
        result = allocatePacketTables(m_uniqueInputCount, m_packetSizeCount, m_packetModifierInputCount);
        if (result != P_OK)
            return result;
        // The list ids may be missing only when there are no unique inputs.
        if (parser->isCurrentElement(element(kPacketSizeIds)))
            result = readUintChild(parser, m_packetSizeIds, m_uniqueInputCount);
        else if (m_uniqueInputCount)
            return P_CORRUPT_DATA;
        if (result == P_OK && m_packetModifierInputCount) {
            if (!parser->isCurrentElement(element(kPacketSizeSources)))
                return P_CORRUPT_DATA;
            result = readUintChild(parser, m_packetSizeSources, m_packetModifierInputCount);
        }
        for (uint32_t i = 0; result == P_OK && i < m_packetSizeCount; ++i) {
            Packet& packet = m_packets[i];
            if (!parser->isCurrentElement(element(kPacket)) ||
                !requiredInt(parser, kPacket, "packetInputSource", &packet.source) ||
                !requiredInt(parser, kPacket, "packetInputList", &packet.list))
                return P_CORRUPT_DATA;
            result = PRenderFile::leaveElement(parser);
        }
        // This table and the next may be missing. They are zero from the allocation, which
        // postClone() takes as the sign to build them from the network.
        if (result == P_OK && m_packetModifierInputCount &&
            parser->isCurrentElement(element(kInputElementSizes)))
            result = readUintChild(parser, m_inputElementSizes, m_packetModifierInputCount);
        if (result == P_OK && m_packetModifierInputCount &&
            parser->isCurrentElement(element(kInputRealignFlags)))
            result = readUintChild(parser, m_inputRealignFlags, m_packetModifierInputCount);
        if (result != P_OK)
            return result;
    } else {
        // Without "packetCount" the packet children are passed over unread.
        while (parser->isCurrentElement(element(kPacketSizeIds)) ||
               parser->isCurrentElement(element(kPacketSizeSources)) ||
               parser->isCurrentElement(element(kPacket)) ||
               parser->isCurrentElement(element(kInputElementSizes)) ||
               parser->isCurrentElement(element(kInputRealignFlags))) {
            result = PRenderFile::leaveElement(parser);
            if (result != P_OK)
                return result;
        }
    }
    // The end mark has to follow directly, so an unknown or misplaced child is refused.
    if (!parser->isCurrentElement(PObject::endOfChildrenClass()))
        return P_CORRUPT_DATA;
    result = PRenderFile::advance(parser);
    if (result == P_OK)
        result = checkLoadedTables();
    if (result == P_OK)
        m_compiled = 1;
    return result;
}

// The tables that index each other are checked as soon as they are read;
// what depends on the sources waits for the post-clone step.
PResult PModifierNetworkInstance::checkLoadedTables() const
{
    // The runs use these values as array indices without testing each of them there, so with two
    // unique inputs the values 0 and 1 pass and 2 is refused.
    if (m_uniqueInputCount) {
        for (uint32_t i = 0; i < m_modifierInputCount; ++i) {
            if (m_uniqueModifierInputs[i] >= m_uniqueInputCount)
                return P_CORRUPT_DATA;
        }
    } else if (m_modifierInputCount && (m_dynamicStreams.getCount() || m_writebackStreams.getCount())) {
        // There are inputs to read and streams to fill, but no unique input that could supply
        // them.
        return P_CORRUPT_DATA;
    }
    if (m_packetCount) {
        // Each unique input and each packet input must point at an existing packet list entry.
        for (uint32_t i = 0; i < m_uniqueInputCount; ++i) {
            if (m_packetSizeIds[i] >= m_packetSizeCount)
                return P_CORRUPT_DATA;
        }
        for (uint32_t i = 0; i < m_packetModifierInputCount; ++i) {
            if (m_packetSizeSources[i] >= m_packetSizeCount)
                return P_CORRUPT_DATA;
        }
    }
    return P_OK;
}

PResult PModifierNetworkInstance::save(PParser* parser)
{
    // Writes what load() reads, in the same order, and stops at the first error. The compile
    // tables go along only when a compile stands; otherwise the file describes the binding alone.
    if (!parser)
        return P_NULL_POINTER;
    PResult result = writeInt(parser, kInstance, "dynamicStreamCount", int32_t(m_dynamicStreams.getCount()));
    if (result == P_OK)
        result = writeInt(parser, kInstance, "modifierInputCount", int32_t(m_modifierInputCount));
    // Left out when there are none, as load() takes a missing count for 0.
    if (result == P_OK && getParameterCount())
        result = writeInt(parser, kInstance, "parameterCount", int32_t(getParameterCount()));
    if (result == P_OK)
        result = writeInt(parser, kInstance, "modifierCount", int32_t(m_modifierCount));
    if (result == P_OK)
        result = writeInt(parser, kInstance, "packetModifierCount", int32_t(m_packetModifierCount));
    if (result == P_OK)
        result = parser->writeLinkAttribute(attribute(kInstance, "network"), P_ATTRIBUTE_LINK, &m_network);
    if (result == P_OK)
        result = PRenderStreamInstance::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_modifierInputCount; ++i) {
        result = parser->beginElement(element(kModifierInput));
        if (result == P_OK)
            result = writeInt(parser, kModifierInput, "source", m_modifierInputs[i].source);
        if (result == P_OK)
            result = writeInt(parser, kModifierInput, "stream", m_modifierInputs[i].stream);
        if (result == P_OK)
            result = parser->endElement();
    }
    for (uint32_t i = 0; result == P_OK && i < m_dynamicStreams.getCount(); ++i) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(i);
        if (!stream)
            return P_NOT_INITIALISED;
        result = parser->beginElement(element(kDynamicStream));
        if (result == P_OK)
            result = writeInt(parser, kDynamicStream, "id", int32_t(stream->id));
        if (result == P_OK)
            result = parser->endElement();
    }
    if (result == P_OK)
        result = PShaderParameterGroup::save(parser);
    if (result == P_OK && m_compiled)
        result = saveCompile(parser);
    return result;
}

PResult PModifierNetworkInstance::saveCompile(PParser* parser)
{
    // The counts become attributes ahead of the tables, because loadCompile() sizes its arrays
    // before it reads the children.
    PResult result = parser->beginElement(element(kCompile));
    if (result == P_OK)
        result = writeInt(parser, kCompile, "uniqueInputCount", int32_t(m_uniqueInputCount));
    if (result == P_OK)
        result = writeInt(parser, kCompile, "maxElementCount", int32_t(m_maxElementCount));
    if (result == P_OK)
        result = writeInt(parser, kCompile, "memorySizeForProcess", int32_t(memorySizeForProcess));
    if (result == P_OK && s_indexCountForProcess)
        result = writeInt(parser, kCompile, "s_indexCountForProcess", s_indexCountForProcess);
    // Written for a packet compile only. loadCompile() tells the two modes apart by this
    // attribute.
    if (result == P_OK && m_packetCount) {
        result = writeInt(parser, kCompile, "packetCount", int32_t(m_packetCount));
        if (result == P_OK)
            result = writeInt(parser, kCompile, "maxPacketOutputSize", int32_t(m_maxPacketOutputSize));
        if (result == P_OK && m_maxPacketIndexOutputSize)
            result =
                writeInt(parser, kCompile, "maxPacketIndexOutputSize", int32_t(m_maxPacketIndexOutputSize));
        if (result == P_OK)
            result = writeInt(parser, kCompile, "maxTemporaryBufferSize", int32_t(m_maxTemporaryBufferSize));
        if (result == P_OK)
            result = writeInt(parser, kCompile, "totalInputPacketSize", int32_t(m_totalInputPacketSize));
        if (result == P_OK)
            result = writeInt(parser, kCompile, "packetSizeCount", int32_t(m_packetSizeCount));
        if (result == P_OK)
            result =
                writeInt(parser, kCompile, "packetModifierInputCount", int32_t(m_packetModifierInputCount));
    }
    for (uint32_t i = 0; result == P_OK && i < m_uniqueInputCount; ++i) {
        result = parser->beginElement(element(kUniqueInput));
        if (result == P_OK)
            result = writeInt(parser, kUniqueInput, "uniqueInputSource", m_uniqueInputs[i].source);
        if (result == P_OK)
            result = writeInt(parser, kUniqueInput, "uniqueInputStream", m_uniqueInputs[i].stream);
        if (result == P_OK)
            result = writeInt(parser, kUniqueInput, "uniqueInputElementSize",
                              int32_t(m_uniqueInputs[i].elementSize));
        if (result == P_OK)
            result = parser->endElement();
    }
    if (result == P_OK && m_uniqueModifierInputs && m_modifierInputCount)
        result = writeUintChild(parser, kUniqueModifierInput, m_uniqueModifierInputs, m_modifierInputCount);
    // One child per dynamic stream, since load() expects exactly as many as the stream count says.
    for (uint32_t i = 0; result == P_OK && i < m_dynamicStreams.getCount(); ++i) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(i);
        if (!stream)
            return P_NOT_INITIALISED;
        result = parser->beginElement(element(kDynamicStreamType));
        const PRenderDataType* type = stream->getRenderType();
        if (result == P_OK)
            result = parser->writeAttribute(attribute(kDynamicStreamType, "type"), P_ATTRIBUTE_STRING,
                                            type ? type->getName() : "NULL");
        if (result == P_OK)
            result = parser->endElement();
    }
    if (result == P_OK && m_packetCount) {
        if (m_packetSizeIds && m_uniqueInputCount)
            result = writeUintChild(parser, kPacketSizeIds, m_packetSizeIds, m_uniqueInputCount);
        if (result == P_OK && m_packetSizeSources && m_packetModifierInputCount)
            result =
                writeUintChild(parser, kPacketSizeSources, m_packetSizeSources, m_packetModifierInputCount);
        for (uint32_t i = 0; result == P_OK && i < m_packetSizeCount; ++i) {
            result = parser->beginElement(element(kPacket));
            if (result == P_OK)
                result = writeInt(parser, kPacket, "packetInputSource", m_packets[i].source);
            if (result == P_OK)
                result = writeInt(parser, kPacket, "packetInputList", m_packets[i].list);
            if (result == P_OK)
                result = parser->endElement();
        }
        if (result == P_OK && m_inputElementSizes && m_packetModifierInputCount)
            result =
                writeUintChild(parser, kInputElementSizes, m_inputElementSizes, m_packetModifierInputCount);
        if (result == P_OK && m_inputRealignFlags && m_packetModifierInputCount)
            result =
                writeUintChild(parser, kInputRealignFlags, m_inputRealignFlags, m_packetModifierInputCount);
    }
    if (result == P_OK)
        result = parser->endElementWithChildren(element(kCompile));
    return result;
}

// --- Copy and completion ----------------------------------------------------------------

PResult PModifierNetworkInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    // Copies the binding and, when a compile stands, its results, so the copy need not compile.
    // Stream slots, write-back streams, kernel memory and the stream key are not copied;
    // postClone() makes them for the copy.
    PResult result = PRenderStreamInstance::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PModifierNetworkInstance* copy = asModifierNetworkInstance(clone);
    if (!copy)
        return P_WRONG_TYPE;
    result = copy->setDynamicStreamCount(m_dynamicStreams.getCount());
    for (uint32_t i = 0; result == P_OK && i < m_dynamicStreams.getCount(); ++i)
        result = copy->setDynamicStreamId(i, m_dynamicStreams.getStream(i) ? m_dynamicStreams.getStream(i)->id
                                                                           : 0);
    // The pairs are discarded because the original's are copied over below. The handler decides
    // how the link to the network is made.
    if (result == P_OK)
        result = copy->setModifierNetworkWith(m_network, true, handler);
    if (result != P_OK)
        return result;
    // With a null network the call above ends before it sizes anything, so the tables are brought
    // to the original's counts here.
    if (copy->m_modifierInputCapacity < m_modifierInputCount) {
        if (reallocate(&copy->m_modifierInputs, m_modifierInputCount) != P_OK)
            return P_OUT_OF_MEMORY;
        copy->m_modifierInputCapacity = m_modifierInputCount;
    }
    if (copy->m_modifierInputCount != m_modifierInputCount || !copy->m_uniqueModifierInputs) {
        if (reallocate(&copy->m_uniqueModifierInputs, m_modifierInputCount) != P_OK)
            return P_OUT_OF_MEMORY;
    }
    // Raised only after both arrays have room for that many inputs.
    copy->m_modifierInputCount = m_modifierInputCount;
    for (uint32_t i = 0; i < m_modifierInputCount; ++i)
        copy->m_modifierInputs[i] = m_modifierInputs[i];
    if (copy->m_modifierCount != m_modifierCount && copy->setModifierCount(m_modifierCount) != P_OK)
        return P_OUT_OF_MEMORY;
    copy->m_packetModifierCount = m_packetModifierCount;
    result = copy->PShaderParameterGroup::copyFrom(*this, copy, handler);
    // An uncompiled original gives an uncompiled copy.
    if (result != P_OK || !m_compiled)
        return result;

    // From here on the compile results are taken over as they stand. The copy is marked compiled
    // at the very end, so an error in between does not leave it marked.
    copy->m_maxElementCount = m_maxElementCount;
    copy->memorySizeForProcess = memorySizeForProcess;
    copy->s_indexCountForProcess = s_indexCountForProcess;
    copy->m_uniqueInputElementSizeTotal = m_uniqueInputElementSizeTotal;
    copy->m_processBlockSize = m_processBlockSize;
    if (reallocate(&copy->m_uniqueInputs, m_uniqueInputCount) != P_OK)
        return P_OUT_OF_MEMORY;
    copy->m_uniqueInputCount = m_uniqueInputCount;
    for (uint32_t i = 0; i < m_uniqueInputCount; ++i)
        copy->m_uniqueInputs[i] = m_uniqueInputs[i];
    for (uint32_t i = 0; m_uniqueModifierInputs && i < m_modifierInputCount; ++i)
        copy->m_uniqueModifierInputs[i] = m_uniqueModifierInputs[i];
    // The copy has its own data block and needs only the render types; data types, strides and
    // offsets are set in postClone().
    PDataBlock* from = getDynamicBlock();
    PDataBlock* to = copy->getDynamicBlock();
    for (uint32_t i = 0; from && to && i < from->getStreamCount(); ++i)
        to->setStreamRenderType(i, from->getStream(i)->renderType);
    if (m_network && m_network->getPacketModifierCount()) {
        copy->m_packetCount = m_packetCount;
        copy->m_packetModifierInputCount = m_packetModifierInputCount;
        copy->m_maxPacketOutputSize = m_maxPacketOutputSize;
        copy->m_maxPacketIndexOutputSize = m_maxPacketIndexOutputSize;
        copy->m_maxTemporaryBufferSize = m_maxTemporaryBufferSize;
        copy->m_totalInputPacketSize = m_totalInputPacketSize;
        copy->m_maxIndexCount = m_maxIndexCount;
        copy->m_packetSizeCount = m_packetSizeCount;
        result =
            copy->allocatePacketTables(m_uniqueInputCount, m_packetSizeCount, m_packetModifierInputCount);
        if (result != P_OK)
            return result;
        // Tables missing on either side are skipped, so an original without one of them leaves the
        // copy's zeros.
        auto copyArray = [](uint32_t* to, const uint32_t* from, uint32_t count) {
            for (uint32_t i = 0; to && from && i < count; ++i)
                to[i] = from[i];
        };
        copyArray(copy->m_packetSizeIds, m_packetSizeIds, m_uniqueInputCount);
        copyArray(copy->m_packetSizeSources, m_packetSizeSources, m_packetModifierInputCount);
        copyArray(copy->m_inputElementSizes, m_inputElementSizes, m_packetModifierInputCount);
        copyArray(copy->m_inputRealignFlags, m_inputRealignFlags, m_packetModifierInputCount);
        for (uint32_t i = 0; m_packets && i < m_packetSizeCount; ++i)
            copy->m_packets[i] = m_packets[i];
        // Each instance has its own index source, because the run writes its own indices and count
        // into it. m_maxIndexCount must be copied before this, as it gives the size.
        result = copy->makeIndexSource();
        if (result != P_OK)
            return result;
    }
    copy->m_compiled = 1;
    return P_OK;
}

// Loaded or copied unique inputs must name existing streams of the size the
// compile saw; the kernels read that many bytes per element.
PResult PModifierNetworkInstance::checkUniqueInputs() const
{
    // Called once the sources are linked. A stream that is absent is passed over; one that is
    // there must agree with the tables.
    for (uint32_t i = 0; i < m_uniqueInputCount; ++i) {
        const UniqueInput& input = m_uniqueInputs[i];
        if (input.source < 0 || uint32_t(input.source) >= getSourceCount())
            return P_CORRUPT_DATA;
        const PRenderDataSource* source = getSource(uint32_t(input.source));
        if (!source || input.stream < 0 || uint32_t(input.stream) >= source->getStreamCount())
            return P_CORRUPT_DATA;
        const PRenderStream* stream = source->getStream(uint32_t(input.stream));
        const PDataBlock::Stream* record =
            stream && stream->getDataBlock() && stream->getSubStream() >= 0
                ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                : nullptr;
        // A file that says 12 bytes for a stream whose elements now have 16 is refused: regions
        // and strides are computed from the recorded size.
        if (stream && (!record || !record->dataType || record->dataType->elementSize != input.elementSize))
            return P_CORRUPT_DATA;
        // A stream mode draw runs over every element of its inputs.
        if (stream && m_packetCount == 0 && stream->getDataBlock()->getElementCount() > m_maxElementCount)
            return P_CORRUPT_DATA;
    }
    if (m_packetCount) {
        // Each list must exist, and its source must have as many packets as the compile counted,
        // since a run reads one list value per packet.
        for (uint32_t i = 0; i < m_packetSizeCount; ++i) {
            const Packet& packet = m_packets[i];
            const PRenderDataSource* source = packet.source >= 0 && uint32_t(packet.source) < getSourceCount()
                                                  ? getSource(uint32_t(packet.source))
                                                  : nullptr;
            if (!source || packet.list < 0 || uint32_t(packet.list) >= source->getPacketListCount() ||
                source->getPacketCount() != m_packetCount)
                return P_CORRUPT_DATA;
        }
    }
    return P_OK;
}

// Finishes a loaded or copied instance once its links are in place. Tables are first compared with
// the network, the sources and the shader group; then whatever the file does not carry is rebuilt:
// kernel memory, block size, stream key, output counts and the index source. Checks come before
// the steps that index by the checked values.
PResult PModifierNetworkInstance::postClone()
{
    const PShaderGroup* group = getShaderInstance() ? getShaderInstance()->getShaderGroup() : nullptr;
    // The slots were made for another set of parameter streams than the group has now.
    if (group && getStreamCount() != group->getParameterStreamCount())
        return P_LINK_INVALIDATED;
    if ((group && group->getParameterStreamCount() && !getStreamSource(0)) ||
        (m_network && m_network->getInputCount() && !m_modifierInputs))
        return P_NOT_INITIALISED;
    // The counts were missing in the file and are taken from the network.
    if (m_network && m_modifierCount == 0 && m_network->getModifierCount()) {
        PResult counted = setModifierCount(m_network->getModifierCount());
        if (counted != P_OK)
            return counted;
        m_packetModifierCount = m_network->getPacketModifierCount();
    }
    // Both need the links of the sources, which did not exist while the file was read.
    PResult result = rebuildWritebackStreams();
    if (result == P_OK)
        result = rebindStreams();
    if (result != P_OK)
        return result;
    // Each modifier input names a stream its source has (the file's pair
    // was checked against the sources only, whose streams were not there).
    for (uint32_t i = 0; m_modifierInputs && i < m_modifierInputCount; ++i) {
        const ModifierInput& input = m_modifierInputs[i];
        // An open input is allowed at this point; a compile made later would refuse it.
        if (input.source < 0)
            continue;
        if (uint32_t(input.source) >= getSourceCount())
            return P_CORRUPT_DATA;
        const PRenderDataSource* source = getSource(uint32_t(input.source));
        if (source && input.stream >= 0 && !source->getStream(uint32_t(input.stream)))
            return P_CORRUPT_DATA;
    }
    result = checkUniqueInputs();
    if (result != P_OK)
        return result;
    if (m_network && m_network->getInputCount() && !m_uniqueModifierInputs)
        return P_NOT_INITIALISED;
    // The tables have the sizes the file gave, while the runs walk them by the network's counts,
    // so the two must agree.
    if (m_network && (m_network->getInputCount() != m_modifierInputCount ||
                      m_network->getModifierCount() != m_modifierCount ||
                      m_network->getPacketModifierCount() != m_packetModifierCount))
        return P_CORRUPT_DATA;
    for (uint32_t i = 0; i < m_dynamicStreams.getCount(); ++i) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(i);
        // The id selects a network output; a network with four outputs allows 0 to 3.
        if (m_network && stream && stream->id >= m_network->getOutputCount())
            return P_CORRUPT_DATA;
    }
    if (m_compiled && m_packetCount && m_network) {
        // The packet tables are read per packet modifier input of the
        // network; a file that sized them otherwise is refused.
        if (m_packetModifierInputCount != m_network->getPacketInputCount())
            return P_CORRUPT_DATA;
        // Tables the file left out are made from the network: a made size
        // is never 0 and the first made flag is always 1.
        bool sizes = true;
        bool flags = true;
        // A table counts as left out only when all its slots are 0; one other value keeps the
        // table as the file gave it.
        for (uint32_t i = 0; i < m_packetModifierInputCount; ++i) {
            sizes = sizes && m_inputElementSizes[i] == 0;
            flags = flags && m_inputRealignFlags[i] == 0;
        }
        result = computePacketInputTables(false, sizes, flags);
        if (result != P_OK)
            return result;
    }
    if (m_compiled && m_dynamicStreams.getCount()) {
        for (uint32_t i = 0; i < m_modifierInputCount; ++i) {
            // Each input must reach a stream of the data type that the network input expects,
            // because kernels read elements without conversion.
            const uint32_t unique = m_uniqueModifierInputs[i];
            if (unique >= m_uniqueInputCount)
                return P_CORRUPT_DATA;
            const PRenderStream* stream = getUniqueInputStream(unique);
            const PModifierStreamDefinition* definition =
                m_network ? m_network->getInputDefinition(i) : nullptr;
            const PDataBlock::Stream* record =
                stream && stream->getDataBlock() && stream->getSubStream() >= 0
                    ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                    : nullptr;
            if (record && definition &&
                (!record->dataType || record->dataType->index != definition->dataType))
                return P_CORRUPT_DATA;
        }
        if (PDataBlock* block = getDynamicBlock()) {
            // The draw's reservation must hold every stream the kernels
            // write for the vertices they write.
            const uint32_t reserved = memorySizeForProcess;
            const uint32_t elements = m_maxElementCount;
            for (uint32_t d = 0; d < m_dynamicStreams.getCount(); ++d) {
                const PDynamicStream* stream = m_dynamicStreams.getStream(d);
                const PModifierStreamDefinition* output =
                    m_network && stream ? m_network->getOutputDefinition(stream->id) : nullptr;
                // Data types come from the network and render types from the file or the original;
                // the offsets are computed next.
                block->setStreamLayout(d, output ? getDataTypeInfo(output->dataType) : nullptr,
                                       block->getStream(d)->renderType, 0, 0);
            }
            result = layoutDynamicBlock(elements, reserved);
            // Repeated here because the layout takes a limit of 0 as no limit at all. Together
            // with the next test, only a reservation equal to the computed size passes.
            if (result == P_OK && block->getSize() > reserved)
                result = P_INSUFFICIENT_DATA;
            // Nor more than they need: the render queue sets the whole
            // reservation aside at every draw.
            if (result == P_OK && reserved > block->getSize())
                result = P_CORRUPT_DATA;
            if (result != P_OK)
                return result;
        }
    }
    // An instance without dynamic streams writes nothing of its own.
    if (m_compiled && m_dynamicStreams.getCount() == 0 && memorySizeForProcess != 0)
        return P_CORRUPT_DATA;
    if (m_network) {
        // The same sum as in compile(). It needs the packet list count, which a loaded or copied
        // packet compile already has.
        m_processBlockSize = 44 + 56 * m_network->getModifierCount();
        m_processBlockSize +=
            m_network->getPacketModifierCount() ? packetModeLayoutSize() : streamModeLayoutSize();
        m_processBlockSize = roundUp(m_processBlockSize, 128);
    }
    // Sized by the network, which was not linked while the file was read.
    result = allocateKernelMemory();
    if (result != P_OK)
        return result;
    updateStreamKey();
    recountOutputs();
    // A count other than 0 shows that the compile had an index output. A copy in packet mode
    // already has its source from cloneInto().
    if (m_network && s_indexCountForProcess != 0 && !m_indexSource) {
        result = makeIndexSource();
        if (result != P_OK)
            return result;
    }
    updateLayerMask();
    return PObject::postClone();
}

// --- Multi-instance ---------------------------------------------------------------------

PModifierNetworkMultiInstance::PModifierNetworkMultiInstance(PDatabase* database, const char* name)
    : PModifierNetworkInstance(database, name)
{
}

PClassDescriptor* PModifierNetworkMultiInstance::classDescriptor()
{
    return PElementSchema::find("MODIFIERNETWORKMULTIINSTANCE");
}

const PClassDescriptor* PModifierNetworkMultiInstance::getType() const
{
    return classDescriptor();
}

// Reads its own attribute first and leaves the rest to the base class; save() keeps the same
// order.
PResult PModifierNetworkMultiInstance::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    if (!parser->readAttribute(attribute("MODIFIERNETWORKMULTIINSTANCE", "instanceCount"), &count) ||
        count < 0)
        return P_CORRUPT_DATA;
    instanceCount = uint32_t(count);
    return PModifierNetworkInstance::load(parser);
}

PResult PModifierNetworkMultiInstance::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const PResult result =
        writeInt(parser, "MODIFIERNETWORKMULTIINSTANCE", "instanceCount", int32_t(instanceCount));
    return result == P_OK ? PModifierNetworkInstance::save(parser) : result;
}

// The count is carried over only when the clone is of this class too; any other instance class
// gets the base part alone.
PResult PModifierNetworkMultiInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PModifierNetworkInstance::cloneInto(clone, handler);
    if (result == P_OK && clone->isA(classDescriptor()))
        static_cast<PModifierNetworkMultiInstance*>(clone)->instanceCount = instanceCount;
    return result;
}

PResult PModifierNetworkMultiInstance::setSource(uint32_t index, PRenderDataSource* source,
                                                 PLinkHandler* handler)
{
    if (index >= getSourceCount())
        return P_OUT_OF_RANGE;
    // Packet sources are refused here and packet networks in setModifierNetwork(): the instanced
    // array draw below uses getVertexCount() and not a count that a packet run would find out.
    if (isPacketSource(source))
        return P_INVALID_ARGUMENT;
    return linkSource(index, source, handler);
}

PResult PModifierNetworkMultiInstance::setModifierNetwork(PModifierNetwork* network, bool discardInputs)
{
    if (network && network->getPacketModifierCount())
        return P_INVALID_ARGUMENT;
    return PModifierNetworkInstance::setModifierNetwork(network, discardInputs);
}

// Prefers the index source, then plain arrays starting at vertex 0, each drawn instanceCount
// times. When neither applies the base class draws, and the instance count is not passed on to it.
bool PModifierNetworkMultiInstance::render(PRenderInterface* renderInterface)
{
    PRenderDataSource* indices = getIndices();
    if (indices && renderInterface) {
        if (PRenderIndexSource* indexSource = indices->getIndexSource())
            return renderInterface->drawIndexSourceInstanced(indexSource, instanceCount);
        if (indices->getPrimitive() != kNoPrimitive)
            return renderInterface->drawArraysInstanced(indices->getPrimitive(), 0, getVertexCount(),
                                                        instanceCount);
    }
    return PModifierNetworkInstance::render(renderInterface);
}

// --- Draw-time processing -------------------------------------------------------------------

namespace {

// What a run reads from its process block. The block holds only offsets
// into the work area, so a run on any worker's scratch finds the same
// layout; main-memory addresses are those of the draw's streams.
struct RunHeader {
    int32_t vertexCount; // -1 until the run has ended
    uint32_t indexCount;
    // Written to the completion address when the run ends; the layouts set it to 1.
    uint32_t completionValue;
    // Null when nobody asked for a completion word.
    uint32_t* completionAddress;
    // The instance's own memory, used in place: what a kernel stores there is still present in the
    // next batch and the next draw.
    uint8_t* kernelInstanceMemory;
    uint32_t entryCount;
    uint32_t uniqueCount;
    uint32_t outputCount;
    uint32_t elementTotal;
    // Elements per kernel call of a stream run, a multiple of 8 and never 0. 1000 elements with a
    // batch of 256 run as 256, 256, 256 and 232. Packet runs leave it at 0.
    uint32_t batch;
    // The five offsets count from the start of the block, and the tables they lead to follow the
    // header.
    uint32_t entriesOffset;
    uint32_t uniquesOffset;
    uint32_t outputsOffset;
    uint32_t inputIdsOffset;
    uint32_t outputIdsOffset;
};

struct RunEntry {
    const PModifierDefinition* definition;
    // Copied into the work area at the start of a run, so it has to stay valid until the run has
    // begun.
    const void* setUpData;
    uint32_t setUpSize;
    // Where the copy of the set-up data lies in the work area.
    uint32_t dataOffset;
    uint32_t instanceMemoryOffset;
    uint32_t inputCount;
    uint32_t outputCount;
    // The ids of the entries lie end to end in one table: entries with two and three inputs start
    // at 0 and 2.
    uint32_t firstInputId;
    uint32_t firstOutputId;
    // Packet runs: for an entry in front of the packet stage, the unique
    // input whose packet sizes it runs over.
    uint32_t countSource;
};

struct RunStream {
    uint8_t* address;
    // The offset of the stream's region in the work area, which also serves as its identity: entry
    // inputs and outputs name a stream by this number, and two output streams fed by one network
    // output have the same id.
    uint32_t id;
    uint32_t elementSize;
    // Bytes between elements in main memory: inputs interleaved with other
    // streams are gathered into their work region batch by batch, since
    // kernels read packed runs.
    uint32_t stride;
};

// Kernel arguments are gathered on the stack.
constexpr uint32_t kMaxKernelStreams = 32;
// What a packet run reads besides the common header: the packet stage's
// place in the entries, the packet-size list each unique input follows,
// and where the indices go.
struct PacketRunHeader {
    // Must stay the first member: releasing and finishing read any process block as a RunHeader
    // without asking for its mode.
    RunHeader run;
    uint32_t packetCount;
    uint32_t firstPacketEntry;
    uint32_t packetEntryCount;
    // The vertices and indices that the draw reserved in all; the two maxima after them limit a
    // single kernel call.
    uint32_t vertexCapacity;
    uint32_t indexCapacity;
    uint32_t maxPacketVertices;
    uint32_t maxPacketIndices;
    uint32_t scratchOffset;
    // A region of the work area that takes the indices when the draw gave no index memory.
    uint32_t indexBufferOffset;
    uint32_t indexElementSize;
    uint8_t* indexDestination;
    // Per unique input: its packet-size list and the elements its stream
    // holds.
    uint32_t listsOffset;
    // Limits the sum of a list's packets, while the region counts limit a single packet.
    uint32_t availableOffset;
    // Per unique input: the elements of one packet its work region holds.
    uint32_t regionCountsOffset;
    // What the kernels may use as scratch; a packet that asks for more ends the run.
    uint32_t scratchBytes;
};

// Calls of one packet that may ask again, at most.
constexpr uint32_t kMaxPacketCalls = 64;

// Takes 64 bits so that products of counts and sizes do not wrap before they are rounded; the
// result is cut to 32 bits.
uint32_t alignUp(uint64_t value, uint32_t alignment)
{
    return uint32_t((value + alignment - 1) / alignment * alignment);
}

// Neither bounds nor alignment are checked. The layouts place each table on a multiple of 16 for
// that reason.
template <class T> T* at(void* block, uint32_t offset)
{
    return reinterpret_cast<T*>(static_cast<uint8_t*>(block) + offset);
}

// The calling thread's work area.
alignas(128) uint8_t g_workArea[PModifierNetworkInstance::kWorkAreaSize];
// The completion record of immediate runs: nobody waits on it.
uint32_t g_dummyCompletion = 0;

// Pool, block pool and the two runner pointers change together in initModifierNetworkJobsOn() and
// shutdownModifierNetworkJobs(). While the pool is null, runs happen on the calling thread.
PThreadPoolQueued* g_jobPool = nullptr;
PBlockPool* g_jobBlocks = nullptr;
constexpr uint32_t kJobsPerChunk = 128;

// A returned job is still queued or running, and process() keeps it as the pending job. Null means
// that the run is already over.
PThreadPoolJob* runStreamAsJob(void* block, uint8_t* workArea, PRenderInterface* renderInterface)
{
    PThreadPoolJob* job = nullptr;
    if (g_jobPool && g_jobBlocks)
        job = new (g_jobBlocks) PModifierNetworkInstance::PMNIThreadPoolJobStream(block, renderInterface);
    if (job && g_jobPool->submit(job) == P_OK)
        return job;
    if (job) {
        // The job lives in the block pool, so its destructor is called by hand and the memory goes
        // back to that pool.
        job->~PThreadPoolJob();
        g_jobBlocks->free(job);
    }
    // No job block or a full batch: the run happens here instead, so that
    // nobody polls for a run that never comes.
    return PModifierNetworkInstance::runStreamDirect(block, workArea, renderInterface);
}

PModifierNetworkInstance::Runner g_streamRunner = &PModifierNetworkInstance::runStreamDirect;
// The packet form of runStreamAsJob(), with the same fallback and the same meaning of the result.
PThreadPoolJob* runPacketAsJob(void* block, uint8_t* workArea, PRenderInterface* renderInterface)
{
    PThreadPoolJob* job = nullptr;
    if (g_jobPool && g_jobBlocks)
        job = new (g_jobBlocks) PModifierNetworkInstance::PMNIThreadPoolJobPacket(block, renderInterface);
    if (job && g_jobPool->submit(job) == P_OK)
        return job;
    if (job) {
        job->~PThreadPoolJob();
        g_jobBlocks->free(job);
    }
    return PModifierNetworkInstance::runPacketDirect(block, workArea, renderInterface);
}

PModifierNetworkInstance::Runner g_packetRunner = &PModifierNetworkInstance::runPacketDirect;

uint8_t* resolve(uint32_t id, uint32_t first, const RunStream* primary, uint32_t primaryCount,
                 const RunStream* secondary, uint32_t secondaryCount, uint8_t* workArea)
{
    // A packed stream is used in place: with 12-byte elements and first = 256 the address moves on
    // by 3072 bytes. An interleaved stream, or an id found in neither list, stands for a region of
    // the work area that holds the current batch alone, so first is not added there. The first
    // entry with the id wins, which decides which of several streams with one output is really
    // written.
    for (uint32_t i = 0; i < primaryCount; ++i) {
        if (primary[i].id == id)
            return primary[i].stride == primary[i].elementSize
                       ? primary[i].address + uint64_t(first) * primary[i].elementSize
                       : workArea + id;
    }
    for (uint32_t i = 0; i < secondaryCount; ++i) {
        if (secondary[i].id == id)
            return secondary[i].stride == secondary[i].elementSize
                       ? secondary[i].address + uint64_t(first) * secondary[i].elementSize
                       : workArea + id;
    }
    return workArea + id;
}

} // namespace

PResult PModifierNetworkInstance::PMNIThreadPoolJobStream::run(void* scratch, uint32_t scratchSize)
{
    // A pool without running workers runs its batch on the calling thread
    // with no scratch: the calling thread's own work area serves then.
    uint8_t* workArea = scratch && scratchSize >= kWorkAreaSize ? static_cast<uint8_t*>(scratch) : g_workArea;
    runStreamDirect(m_block, workArea, m_renderInterface);
    return P_OK;
}

PThreadPoolJob* PModifierNetworkInstance::runStreamDirect(void* block, uint8_t* workArea, PRenderInterface*)
{
    // Runs the network over all elements in batches. Each batch gathers the interleaved inputs and
    // then calls the entries in order, so an entry finds the results of those before it. Only the
    // block and the work area given are used, apart from the memory the block points to.
    RunHeader* header = static_cast<RunHeader*>(block);
    const RunEntry* entries = at<RunEntry>(block, header->entriesOffset);
    const RunStream* uniques = at<RunStream>(block, header->uniquesOffset);
    const RunStream* outputs = at<RunStream>(block, header->outputsOffset);
    const uint32_t* inputIds = at<uint32_t>(block, header->inputIdsOffset);
    const uint32_t* outputIds = at<uint32_t>(block, header->outputIdsOffset);

    // Each kernel reads its set-up data from the work area.
    for (uint32_t e = 0; e < header->entryCount; ++e) {
        if (entries[e].setUpData && entries[e].setUpSize)
            std::memcpy(workArea + entries[e].dataOffset, entries[e].setUpData, entries[e].setUpSize);
    }
    const void* inputs[kMaxKernelStreams];
    void* outs[kMaxKernelStreams];
    for (uint32_t first = 0; first < header->elementTotal; first += header->batch) {
        const uint32_t count =
            header->elementTotal - first < header->batch ? header->elementTotal - first : header->batch;
        for (uint32_t u = 0; u < header->uniqueCount; ++u) {
            const RunStream& input = uniques[u];
            if (input.stride == input.elementSize)
                continue;
            // Packs the batch of an interleaved stream: element first + n of the stream becomes
            // element n of the region.
            for (uint32_t n = 0; n < count; ++n)
                std::memcpy(workArea + input.id + uint64_t(n) * input.elementSize,
                            input.address + uint64_t(first + n) * input.stride, input.elementSize);
        }
        for (uint32_t e = 0; e < header->entryCount; ++e) {
            const RunEntry& entry = entries[e];
            // Unique inputs are searched first and output streams next, so an entry fed by a final
            // output reads it where the earlier kernel wrote it, in the draw's memory.
            for (uint32_t i = 0; i < entry.inputCount; ++i)
                inputs[i] = resolve(inputIds[entry.firstInputId + i], first, uniques, header->uniqueCount,
                                    outputs, header->outputCount, workArea);
            for (uint32_t o = 0; o < entry.outputCount; ++o)
                outs[o] = resolve(outputIds[entry.firstOutputId + o], first, outputs, header->outputCount,
                                  uniques, header->uniqueCount, workArea);
            // Gives the kernel its part of the instance memory and the number of the batch's first
            // element, since the pointers it gets already start at the batch.
            PModifierStreamCall call = {header->kernelInstanceMemory
                                            ? header->kernelInstanceMemory + entry.instanceMemoryOffset
                                            : nullptr,
                                        first};
            const PModifierStreamKernel kernel = entry.definition->getStreamKernel();
            if (kernel)
                kernel(entry.setUpSize ? workArea + entry.dataOffset : nullptr, count, inputs, outs, &call);
        }
    }
    // Streams that receive the same output get copies of the first one's
    // data: the kernels wrote only that one.
    for (uint32_t o = 1; o < header->outputCount; ++o) {
        // With the ids A, B, A the third stream is copied from the first. The search stops at the
        // first match because resolve() sent the kernels there.
        for (uint32_t earlier = 0; earlier < o; ++earlier) {
            if (outputs[earlier].id != outputs[o].id)
                continue;
            const uint32_t size = outputs[o].elementSize < outputs[earlier].elementSize
                                      ? outputs[o].elementSize
                                      : outputs[earlier].elementSize;
            // Two streams over the same memory need no copy.
            if (outputs[o].address != outputs[earlier].address)
                for (uint32_t n = 0; n < header->elementTotal; ++n)
                    std::memcpy(outputs[o].address + uint64_t(n) * outputs[o].elementSize,
                                outputs[earlier].address + uint64_t(n) * outputs[earlier].elementSize, size);
            break;
        }
    }
    // Stream runs produce no indices.
    header->indexCount = 0;
    if (header->completionAddress)
        *header->completionAddress = header->completionValue;
    // Last: the block may be given back as soon as the count shows.
    __atomic_store_n(&header->vertexCount, int32_t(header->elementTotal), __ATOMIC_RELEASE);
    return nullptr;
}

PResult PModifierNetworkInstance::PMNIThreadPoolJobPacket::run(void* scratch, uint32_t scratchSize)
{
    // The same choice of work area as for a stream job.
    uint8_t* workArea = scratch && scratchSize >= kWorkAreaSize ? static_cast<uint8_t*>(scratch) : g_workArea;
    runPacketDirect(m_block, workArea, m_renderInterface);
    return P_OK;
}

PThreadPoolJob* PModifierNetworkInstance::runPacketDirect(void* block, uint8_t* workArea, PRenderInterface*)
{
    // Works packet by packet. The lists cut each unique input, the entries in front run over their
    // share, the packet entries are called until they have no more to give, and the entries behind
    // run over the vertices kept by each call. Setting full ends the run early with the totals
    // reached so far, so the draw still has a consistent count.
    PacketRunHeader* packetHeader = static_cast<PacketRunHeader*>(block);
    RunHeader* header = &packetHeader->run;
    const RunEntry* entries = at<RunEntry>(block, header->entriesOffset);
    const RunStream* uniques = at<RunStream>(block, header->uniquesOffset);
    const RunStream* outputs = at<RunStream>(block, header->outputsOffset);
    const uint32_t* inputIds = at<uint32_t>(block, header->inputIdsOffset);
    const uint32_t* outputIds = at<uint32_t>(block, header->outputIdsOffset);
    const uint32_t* const* lists = at<const uint32_t* const>(block, packetHeader->listsOffset);
    const uint32_t* available = at<uint32_t>(block, packetHeader->availableOffset);
    const uint32_t* regionCounts = at<uint32_t>(block, packetHeader->regionCountsOffset);

    for (uint32_t e = 0; e < header->entryCount; ++e) {
        if (entries[e].setUpData && entries[e].setUpSize)
            std::memcpy(workArea + entries[e].dataOffset, entries[e].setUpData, entries[e].setUpSize);
    }
    // Per unique input, the first element of the current packet; the counts next to it hold the
    // packet's size.
    uint32_t starts[kMaxKernelStreams] = {};
    uint32_t counts[kMaxKernelStreams] = {};
    uint32_t inputCounts[kMaxKernelStreams] = {};
    const void* inputs[kMaxKernelStreams];
    // One place more than the streams, for the index destination that follows an entry's outputs.
    void* outs[kMaxKernelStreams + 1];
    uint32_t vertexTotal = 0;
    uint32_t indexTotal = 0;
    const uint32_t packetEnd = packetHeader->firstPacketEntry + packetHeader->packetEntryCount;
    bool full = false;
    for (uint32_t packet = 0; packet < packetHeader->packetCount && !full; ++packet) {
        // This packet's share of every input; a list running past its
        // stream ends the run.
        for (uint32_t u = 0; u < header->uniqueCount; ++u) {
            // With 100 elements available, a packet that starts at 96 and asks for 8 ends the run.
            // A packet larger than its work region ends it too, since gathering would write over
            // the next region.
            counts[u] = lists[u][packet];
            if (uint64_t(starts[u]) + counts[u] > available[u] || counts[u] > regionCounts[u]) {
                full = true;
                break;
            }
        }
        if (full)
            break;
        for (uint32_t u = 0; u < header->uniqueCount; ++u) {
            // Packed streams are read in place; the others are gathered for this packet alone.
            const RunStream& input = uniques[u];
            if (input.stride == input.elementSize)
                continue;
            for (uint32_t n = 0; n < counts[u]; ++n)
                std::memcpy(workArea + input.id + uint64_t(n) * input.elementSize,
                            input.address + uint64_t(starts[u] + n) * input.stride, input.elementSize);
        }
        // The entries in front of the packet stage run over this packet of
        // their list; their results stay in the work area.
        for (uint32_t e = 0; e < packetHeader->firstPacketEntry; ++e) {
            const RunEntry& entry = entries[e];
            // The unique input whose packet sizes give this entry its element count.
            const uint32_t u = entry.countSource;
            for (uint32_t i = 0; i < entry.inputCount; ++i) {
                const uint32_t id = inputIds[entry.firstInputId + i];
                uint32_t v = 0;
                // An id that belongs to no unique input is the result of an earlier entry in front
                // and lies in the work area.
                while (v < header->uniqueCount && uniques[v].id != id)
                    ++v;
                inputs[i] = v < header->uniqueCount && uniques[v].stride == uniques[v].elementSize
                                ? uniques[v].address + uint64_t(starts[v]) * uniques[v].elementSize
                                : workArea + id;
            }
            // Written to the work area without looking for an output stream: layoutPacketRun()
            // refuses to draw a result made in front of the packet stage.
            for (uint32_t o = 0; o < entry.outputCount; ++o)
                outs[o] = workArea + outputIds[entry.firstOutputId + o];
            PModifierStreamCall call = {header->kernelInstanceMemory
                                            ? header->kernelInstanceMemory + entry.instanceMemoryOffset
                                            : nullptr,
                                        starts[u]};
            const PModifierStreamKernel kernel = entry.definition->getStreamKernel();
            if (kernel)
                kernel(entry.setUpSize ? workArea + entry.dataOffset : nullptr, counts[u], inputs, outs,
                       &call);
        }
        bool again = true;
        // A packet kernel may ask to be called again for the same packet, and callCount tells it
        // which call this is. The limit ends a kernel that keeps asking.
        for (uint32_t callCount = 0; again && callCount < kMaxPacketCalls; ++callCount) {
            // What one call may write must fit what the draw reserved.
            if (uint64_t(vertexTotal) + packetHeader->maxPacketVertices > packetHeader->vertexCapacity ||
                uint64_t(indexTotal) + packetHeader->maxPacketIndices > packetHeader->indexCapacity) {
                // With 64 vertices reserved and 32 per call, a call may start at 32 but not at 33.
                // The test assumes the largest packet, because what the kernel will really write
                // is not known yet.
                full = true;
                break;
            }
            // Without a destination each call writes the same spare region, and only the number of
            // indices is kept.
            uint8_t* indexOut =
                packetHeader->indexDestination
                    ? packetHeader->indexDestination + uint64_t(indexTotal) * packetHeader->indexElementSize
                    : workArea + packetHeader->indexBufferOffset;
            uint32_t produced = 0;
            uint32_t indices = 0;
            again = false;
            for (uint32_t e = packetHeader->firstPacketEntry; e < packetEnd; ++e) {
                const RunEntry& entry = entries[e];
                for (uint32_t i = 0; i < entry.inputCount; ++i) {
                    const uint32_t id = inputIds[entry.firstInputId + i];
                    uint32_t u = 0;
                    while (u < header->uniqueCount && uniques[u].id != id)
                        ++u;
                    if (u < header->uniqueCount) {
                        // The input is the source stream itself, from the start of this packet and
                        // with the packet's own count.
                        inputs[i] = uniques[u].stride == uniques[u].elementSize
                                        ? uniques[u].address + uint64_t(starts[u]) * uniques[u].elementSize
                                        : workArea + id;
                        inputCounts[i] = counts[u];
                    } else {
                        // The result of an earlier entry. A final output is read from the draw's
                        // memory at the vertices of this call, any other from its region.
                        inputs[i] =
                            resolve(id, vertexTotal, outputs, header->outputCount, nullptr, 0, workArea);
                        // What the previous packet entry kept in this call is the element count
                        // for the next one.
                        inputCounts[i] = produced;
                        // A result of the stage in front has its list's count.
                        for (uint32_t b = 0; b < packetHeader->firstPacketEntry; ++b) {
                            const RunEntry& before = entries[b];
                            for (uint32_t o = 0; o < before.outputCount; ++o)
                                if (outputIds[before.firstOutputId + o] == id)
                                    inputCounts[i] = counts[before.countSource];
                        }
                    }
                }
                for (uint32_t o = 0; o < entry.outputCount; ++o)
                    outs[o] = resolve(outputIds[entry.firstOutputId + o], vertexTotal, outputs,
                                      header->outputCount, nullptr, 0, workArea);
                // The place behind the last output is the index destination, as packet kernels
                // expect.
                outs[entry.outputCount] = indexOut;
                PModifierPacketCall call = {header->kernelInstanceMemory
                                                ? header->kernelInstanceMemory + entry.instanceMemoryOffset
                                                : nullptr,
                                            workArea + packetHeader->scratchOffset,
                                            entry.outputCount ? outs[0] : nullptr, callCount, vertexTotal};
                // Lists that disagree with the compiled sizes (changed since,
                // or loaded apart) would let the kernel write past its
                // regions: the run ends with what it wrote.
                if (entry.definition->hasPacketSize()) {
                    PModifierPacketSize size = {0, 0, 0};
                    // Asked again with the actual pointers and counts, since the compile only
                    // measured the lists as they were then.
                    if (entry.definition->packetSize(inputs, inputCounts, &size) != P_OK ||
                        size.vertexCount > packetHeader->maxPacketVertices ||
                        size.indexCount > packetHeader->maxPacketIndices ||
                        size.scratchBytes > packetHeader->scratchBytes) {
                        full = true;
                        break;
                    }
                }
                const PModifierPacketKernel kernel = entry.definition->getPacketKernel();
                const uint64_t answer = kernel
                                            ? kernel(entry.setUpSize ? workArea + entry.dataOffset : nullptr,
                                                     inputCounts, inputs, outs, &call)
                                            : 0;
                // The answer packs three things: the low 31 bits hold the vertices kept, the upper
                // 32 bits the indices, and one flag asks for another call. (6 << 32) | 4 means
                // four vertices and six indices. The last packet entry decides, as each one
                // overwrites the values before it.
                produced = uint32_t(answer & 0x7fffffffu);
                indices = uint32_t(answer >> 32);
                again = (answer & kModifierPacketCallAgain) != 0;
            }
            if (full)
                break;
            // A kernel answering more than it may write is not believed.
            if (produced > packetHeader->maxPacketVertices || indices > packetHeader->maxPacketIndices) {
                // The totals are not raised, so nothing of this call is counted.
                full = true;
                break;
            }
            // The entries after the packet stage run over what it produced.
            for (uint32_t e = packetEnd; e < header->entryCount && produced; ++e) {
                // These entries use the vertices of this call alone, from vertexTotal on, and are
                // skipped when the call kept none.
                const RunEntry& entry = entries[e];
                for (uint32_t i = 0; i < entry.inputCount; ++i)
                    inputs[i] = resolve(inputIds[entry.firstInputId + i], vertexTotal, outputs,
                                        header->outputCount, nullptr, 0, workArea);
                for (uint32_t o = 0; o < entry.outputCount; ++o)
                    outs[o] = resolve(outputIds[entry.firstOutputId + o], vertexTotal, outputs,
                                      header->outputCount, nullptr, 0, workArea);
                PModifierStreamCall call = {header->kernelInstanceMemory
                                                ? header->kernelInstanceMemory + entry.instanceMemoryOffset
                                                : nullptr,
                                            vertexTotal};
                const PModifierStreamKernel kernel = entry.definition->getStreamKernel();
                if (kernel)
                    kernel(entry.setUpSize ? workArea + entry.dataOffset : nullptr, produced, inputs, outs,
                           &call);
            }
            // Raised only after the entries behind have run, because they address this call's
            // vertices through the old total.
            vertexTotal += produced;
            indexTotal += indices;
        }
        // Moved on once per packet and not per call: repeated calls for a packet read the same
        // input.
        for (uint32_t u = 0; u < header->uniqueCount; ++u)
            starts[u] += counts[u];
    }
    // Copies to streams that share an output, as at the end of a stream run, but only for the
    // vertices that were kept.
    for (uint32_t o = 1; o < header->outputCount; ++o) {
        for (uint32_t earlier = 0; earlier < o; ++earlier) {
            if (outputs[earlier].id != outputs[o].id)
                continue;
            const uint32_t size = outputs[o].elementSize < outputs[earlier].elementSize
                                      ? outputs[o].elementSize
                                      : outputs[earlier].elementSize;
            if (outputs[o].address != outputs[earlier].address)
                for (uint32_t n = 0; n < vertexTotal; ++n)
                    std::memcpy(outputs[o].address + uint64_t(n) * outputs[o].elementSize,
                                outputs[earlier].address + uint64_t(n) * outputs[earlier].elementSize, size);
            break;
        }
    }
    // Stored before the vertex count, whose release store makes the finished result visible to
    // other threads.
    header->indexCount = indexTotal;
    if (header->completionAddress)
        *header->completionAddress = header->completionValue;
    __atomic_store_n(&header->vertexCount, int32_t(vertexTotal), __ATOMIC_RELEASE);
    return nullptr;
}

bool PModifierNetworkInstance::prepare(uint32_t traversalStamp, PCameraNode* camera)
{
    // Gathers the set-up data that the layouts copy into the process block, so it has to run
    // before process(). The answer is true in each case, also when there is nothing to prepare.
    if (!m_compiled || !m_network || !m_modifierStates)
        return true;
    if (m_dynamicStreams.getCount() + m_writebackStreams.getCount() == 0)
        return true;
    for (uint32_t e = 0; e < m_modifierCount && e < m_network->getModifierCount(); ++e) {
        ModifierState& state = m_modifierStates[e];
        state.data = nullptr;
        std::memset(state.words, 0, sizeof(state.words));
        // The first word carries the entry's index into setUp() and the size of the data back out
        // of it; the layouts read it as that size.
        state.words[0] = e;
        const PModifierDefinition* definition = m_network->getEntryDefinition(e);
        if (definition && definition->hasSetUp())
            state.data = definition->setUp(traversalStamp, this, camera, &state.words[0]);
        else
            state.words[0] = 0;
        // Without data the size must not stay at the index put in above. An entry whose definition
        // has a set-up then keeps the layout from succeeding.
        if (!state.data)
            state.words[0] = 0;
    }
    return true;
}

bool PModifierNetworkInstance::beginProcessing(PRenderInterface* renderInterface, void* vertices,
                                               void* indices, uintptr_t* handle)
{
    // Cleared first, so each way out leaves a defined handle.
    if (handle)
        *handle = 0;
    if (m_dynamicStreams.getCount() == 0)
        return false;
    if (vertices) {
        // Points the dynamic streams' block at the memory of this draw. Null leaves the block as
        // it is, and likewise for the indices below.
        if (PDataBlock* block = getDynamicBlock())
            block->setExternalData(vertices);
    }
    // Gives the index source the memory for the largest count; finishProcessing() lowers the count
    // to what was written.
    if (indices && m_indexSource)
        m_indexSource->setIndexData(m_maxIndexCount, m_indexSource->getFormat(), indices);
    // Packet networks may write on the device: the render interface answers
    // its handle for that, or none.
    if (handle && renderInterface && m_network && m_network->getPacketModifierCount() != 0)
        *handle = renderInterface->allocateStreamOutput(
            m_maxIndexCount > m_maxElementCount ? m_maxIndexCount : m_maxElementCount, m_indexSource);
    return true;
}

void PModifierNetworkInstance::releaseProcessBlock()
{
    // Ends a queued run, saves its counts and gives the block back. It is used before a new
    // layout, after a run has ended and in the destructor, so it must work with any part missing.
    if (m_pendingJob) {
        if (g_jobPool) {
            // Starts the batch before waiting, since a job that is only queued would otherwise not
            // come to an end.
            g_jobPool->kick();
            g_jobPool->wait(m_pendingJob);
        }
        m_pendingJob->~PThreadPoolJob();
        if (g_jobBlocks)
            g_jobBlocks->free(m_pendingJob);
        m_pendingJob = nullptr;
    }
    if (m_processBlock) {
        const RunHeader* header = static_cast<const RunHeader*>(m_processBlock);
        // A count of -1 belongs to a block that was laid out but never ran; the counts of the last
        // finished run stay then.
        if (header->vertexCount >= 0) {
            m_processedElementCount = uint32_t(header->vertexCount);
            m_processedIndexCount = header->indexCount;
        }
        // The block is freed with the size it was allocated with, and m_processBlockSize may have
        // changed since through another compile.
        PModifierOutputMemoryPool::free(m_processBlock,
                                        m_heldBlockSize ? m_heldBlockSize : m_processBlockSize);
        m_processBlock = nullptr;
        m_heldBlockSize = 0;
    }
}

bool PModifierNetworkInstance::layoutStreamRun(uint32_t* completionAddress)
{
    // Fills the process block for a stream run: header, entries, unique inputs, output streams and
    // ids. It answers false when a part is missing or the regions do not fit the work area, and
    // process() then gives the block back. The instance must be compiled and prepare() must have
    // run.
    const PModifierNetwork* network = m_network;
    const uint32_t entryCount = network->getModifierCount();
    const uint32_t totalInputs = network->getTotalInputCount();
    const uint32_t networkOutputs = network->getOutputCount();
    const uint32_t writebacks = m_writebackStreams.getCount();
    const uint32_t dynamics = m_dynamicStreams.getCount();
    const uint32_t outputStreams = writebacks + dynamics;

    // The block: header, entries, unique inputs, output streams, ids.
    const uint32_t entriesOffset = alignUp(sizeof(RunHeader), 16);
    const uint32_t uniquesOffset = alignUp(entriesOffset + uint64_t(sizeof(RunEntry)) * entryCount, 16);
    const uint32_t outputsOffset =
        alignUp(uniquesOffset + uint64_t(sizeof(RunStream)) * m_uniqueInputCount, 16);
    const uint32_t inputIdsOffset = alignUp(outputsOffset + uint64_t(sizeof(RunStream)) * outputStreams, 16);
    const uint32_t outputIdsOffset = alignUp(inputIdsOffset + 4ull * totalInputs, 16);
    const uint32_t needed = alignUp(outputIdsOffset + 4ull * networkOutputs, 128);
    // The larger of the compiled size and what the records need here.
    const uint32_t blockSize = needed > m_processBlockSize ? needed : m_processBlockSize;

    // A block of the right size is used again for the next draw; another size means a new one.
    if (m_processBlock && m_heldBlockSize != blockSize)
        releaseProcessBlock();
    if (!m_processBlock) {
        m_processBlock = PModifierOutputMemoryPool::allocate(blockSize);
        if (!m_processBlock)
            return false;
        m_heldBlockSize = blockSize;
    }
    void* block = m_processBlock;
    RunHeader* header = static_cast<RunHeader*>(block);
    *header = RunHeader{};
    // Marks the result as missing until the run stores the real count.
    header->vertexCount = -1;
    header->completionValue = 1;
    header->completionAddress = completionAddress;
    header->kernelInstanceMemory = static_cast<uint8_t*>(m_kernelInstanceMemory);
    header->entryCount = entryCount;
    header->uniqueCount = m_uniqueInputCount;
    header->outputCount = outputStreams;
    header->elementTotal = m_maxElementCount;
    header->entriesOffset = entriesOffset;
    header->uniquesOffset = uniquesOffset;
    header->outputsOffset = outputsOffset;
    header->inputIdsOffset = inputIdsOffset;
    header->outputIdsOffset = outputIdsOffset;
    RunEntry* entries = at<RunEntry>(block, entriesOffset);
    RunStream* uniques = at<RunStream>(block, uniquesOffset);
    RunStream* outputs = at<RunStream>(block, outputsOffset);
    uint32_t* inputIds = at<uint32_t>(block, inputIdsOffset);
    uint32_t* outputIds = at<uint32_t>(block, outputIdsOffset);

    // The work area: set-up data, the kernels' scratch and instance
    // memory copy regions, then the batch's regions.
    uint64_t cursor = kWorkAreaReserved;
    uint32_t nextInput = 0;
    uint32_t nextOutput = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const PModifierDefinition* definition = network->getEntryDefinition(e);
        // Packet definitions have no place in a stream run, and the argument arrays of the runners
        // hold at most kMaxKernelStreams pointers.
        if (!definition || definition->isPacket() || definition->getInputCount() > kMaxKernelStreams ||
            definition->getOutputCount() > kMaxKernelStreams)
            return false;
        RunEntry& entry = entries[e];
        entry.definition = definition;
        entry.setUpData = m_modifierStates && e < m_modifierCount ? m_modifierStates[e].data : nullptr;
        // prepare() left the size of the set-up data in the first word.
        entry.setUpSize = entry.setUpData ? m_modifierStates[e].words[0] : 0;
        // A kernel with a set-up needs its data: without it nothing runs.
        if (definition->hasSetUp() && !entry.setUpData)
            return false;
        cursor = alignUp(cursor, 16);
        entry.dataOffset = uint32_t(cursor);
        cursor += entry.setUpSize;
        entry.instanceMemoryOffset = network->getEntryInstanceMemoryOffset(e);
        entry.inputCount = definition->getInputCount();
        entry.outputCount = definition->getOutputCount();
        entry.firstInputId = nextInput;
        entry.firstOutputId = nextOutput;
        nextInput += entry.inputCount;
        nextOutput += entry.outputCount;
        // The id tables were sized by the network's totals, so definitions with more streams than
        // those must not write into them.
        if (nextInput > totalInputs || nextOutput > networkOutputs)
            return false;
    }
    cursor = alignUp(cursor, 16) + alignUp(m_maxTemporaryBufferSize, 16);
    cursor = alignUp(cursor, 16) + alignUp(network->getTotalScratch(), 16);
    cursor = alignUp(cursor, 16) + alignUp(network->getTotalInstanceMemory(), 16);
    // The block's own size is counted against the work area as well, here and in the tests below.
    if (cursor + m_processBlockSize > kWorkAreaSize)
        return false;

    // Which network outputs some output stream receives.
    auto isFinal = [&](uint32_t output) {
        // Looks at the dynamic streams and then at the write-back pairs, by the same rule as
        // recountOutputs().
        for (uint32_t d = 0; d < dynamics; ++d) {
            const PDynamicStream* stream = m_dynamicStreams.getStream(d);
            if (stream && stream->id == output)
                return true;
        }
        for (uint32_t w = 0; w < network->getWritebackPairCount(); ++w) {
            if (network->getWritebackPair(w)->output == output)
                return true;
        }
        return false;
    };
    // Bytes of one element over all temporary and over all final outputs, used for the batch size.
    uint32_t temporaryBytes = 0;
    uint32_t finalBytes = 0;
    for (uint32_t o = 0; o < networkOutputs; ++o)
        (isFinal(o) ? finalBytes : temporaryBytes) += network->getOutput(o)->elementSize;

    // The batch: what is left after the fixed regions, per element.
    const int64_t left = int64_t(kWorkAreaSize) - int64_t(m_processBlockSize) - int64_t(cursor);
    // Covers what alignment can cost: at most 15 bytes for a temporary or unique region and 127
    // for a final one.
    const int64_t slack =
        16ll * m_temporaryOutputCount + 32ll * m_uniqueInputCount + 256ll * m_finalOutputCount;
    // Unique inputs and final outputs count twice, which is more than the one region each gets
    // below, so the estimate is on the large side.
    const int64_t perElement =
        int64_t(temporaryBytes) + 2ll * (int64_t(m_uniqueInputElementSizeTotal) + finalBytes);
    int64_t batch = streamBatchSize(left, slack, perElement);
    // No batch needs to be longer than the draw: for 100 elements it becomes 104, the next
    // multiple of 8.
    if (batch > int64_t(m_maxElementCount) + 7)
        batch = (int64_t(m_maxElementCount) + 7) & ~int64_t(7);
    // An empty draw would bring the batch to 0, and the runner steps forward by it.
    if (batch == 0)
        batch = 8;
    header->batch = uint32_t(batch);

    // Temporary outputs, then the unique inputs' regions, then the final
    // outputs (128-aligned).
    const uint64_t temporaryRegion = alignUp(cursor, 16);
    // Temporaries are placed by a cursor of their own inside the space that the next line sets
    // aside, with 16 bytes each for alignment. The test after the loops confirms that they stayed
    // inside.
    uint64_t temporaryCursor = temporaryRegion;
    cursor = temporaryRegion + 16ull * m_temporaryOutputCount + uint64_t(temporaryBytes) * uint64_t(batch);
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        PRenderStream* stream = getUniqueInputStream(u);
        PDataBlock* dataBlock = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* layout = dataBlock && stream->getSubStream() >= 0
                                               ? dataBlock->getStream(uint32_t(stream->getSubStream()))
                                               : nullptr;
        uint8_t* data = static_cast<uint8_t*>(stream ? stream->getStreamData() : nullptr);
        const uint32_t size = m_uniqueInputs[u].elementSize;
        // A stride below the element size is replaced by the size. The length test counts the last
        // element by its size and not by the stride: 100 elements of 12 bytes, 32 apart, need 32 *
        // 99 + 12 = 3180 bytes from the offset.
        const uint32_t stride = layout && layout->stride >= size ? layout->stride : size;
        // A stream shorter than the draw is not read at all.
        if (!data || !layout || size == 0 ||
            (m_maxElementCount &&
             uint64_t(layout->offset) + uint64_t(stride) * (m_maxElementCount - 1) + size >
                 dataBlock->getSize()))
            return false;
        cursor = alignUp(cursor, 16);
        // A packed stream gets a region as well, although it is read in place, because the
        // region's offset is its id. A size of 0 is refused above, so no two unique inputs share
        // an id.
        uniques[u] = {data, uint32_t(cursor), size, stride};
        cursor += uint64_t(size) * uint64_t(batch);
    }
    // Output ids: each entry output's region offset.
    uint32_t* regionOf = outputIds;
    for (uint32_t o = 0; o < networkOutputs; ++o) {
        uint32_t entry = 0, stream = 0;
        if (network->getOutputEntry(o, &entry, &stream) != P_OK || entry >= entryCount)
            return false;
        const uint32_t size = network->getOutput(o)->elementSize;
        uint64_t offset;
        // A final output also gets a region for the sake of its id; resolve() sends the kernels to
        // the draw's memory instead.
        if (isFinal(o)) {
            cursor = alignUp(cursor, 128);
            offset = cursor;
            cursor += uint64_t(size) * uint64_t(batch);
        } else {
            temporaryCursor = alignUp(temporaryCursor, 16);
            offset = temporaryCursor;
            temporaryCursor += uint64_t(size) * uint64_t(batch);
        }
        // Stored by entry and output, while the loop goes by network output, since the entries
        // find their ids through firstOutputId.
        regionOf[entries[entry].firstOutputId + stream] = uint32_t(offset);
    }
    if (cursor + m_processBlockSize > kWorkAreaSize || temporaryCursor > cursor)
        return false;
    // Input ids: a unique input's offset, or the feeding output's.
    for (uint32_t e = 0; e < entryCount; ++e) {
        for (uint32_t i = 0; i < entries[e].inputCount; ++i) {
            int32_t sourceEntry = -1, sourceOutput = -1;
            if (network->getEntryInput(e, i, &sourceEntry, &sourceOutput) != P_OK)
                return false;
            uint32_t id = 0;
            if (sourceEntry >= 0) {
                // The feeding entry must come earlier, otherwise its result would not exist when
                // it is read.
                if (uint32_t(sourceEntry) >= e || uint32_t(sourceOutput) >= entries[sourceEntry].outputCount)
                    return false;
                id = regionOf[entries[sourceEntry].firstOutputId + uint32_t(sourceOutput)];
            } else {
                if (sourceOutput < 0 || uint32_t(sourceOutput) >= m_modifierInputCount ||
                    !m_uniqueModifierInputs)
                    return false;
                // Leads from the network input to the unique input that holds its stream, whose id
                // is then shared by all its readers.
                const uint32_t unique = m_uniqueModifierInputs[sourceOutput];
                if (unique >= m_uniqueInputCount)
                    return false;
                id = uniques[unique].id;
            }
            inputIds[entries[e].firstInputId + i] = id;
        }
    }
    // Output streams: write-back streams first, then the own dynamic
    // streams laid out in the draw's vertex memory.
    auto outputIdOf = [&](uint32_t output) -> uint32_t {
        uint32_t entry = 0, stream = 0;
        if (network->getOutputEntry(output, &entry, &stream) != P_OK || entry >= entryCount)
            return 0;
        return regionOf[entries[entry].firstOutputId + stream];
    };
    // Write-back streams come first on purpose: when a dynamic stream takes the same output,
    // resolve() finds the write-back stream, the kernels write there and the dynamic stream gets a
    // copy afterwards.
    uint32_t n = 0;
    for (uint32_t w = 0; w < writebacks; ++w) {
        PDynamicStream* stream = m_writebackStreams.getStream(w);
        // Results are written back as packed runs: an interleaved stream
        // cannot take them.
        PDataBlock* writebackBlock = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* writebackLayout =
            writebackBlock && stream->getSubStream() >= 0
                ? writebackBlock->getStream(uint32_t(stream->getSubStream()))
                : nullptr;
        // The stride has to equal the size of the output, which is what a packed run writes per
        // element.
        const PModifierNetwork::WritebackPair* pair = network->getWritebackPair(w);
        if (!writebackLayout || !pair || pair->output >= networkOutputs ||
            writebackLayout->stride != network->getOutput(pair->output)->elementSize)
            return false;
        const uint32_t output = pair ? pair->output : networkOutputs;
        outputs[n++] = {static_cast<uint8_t*>(stream ? stream->getStreamData() : nullptr),
                        output < networkOutputs ? outputIdOf(output) : 0,
                        output < networkOutputs ? network->getOutput(output)->elementSize : 0, 0};
        outputs[n - 1].stride = outputs[n - 1].elementSize;
        if (!outputs[n - 1].address)
            return false;
    }
    PDataBlock* dynamicBlock = getDynamicBlock();
    // The memory given by beginProcessing(). Without it a dynamic stream has nowhere to go and the
    // layout fails.
    uint8_t* vertexMemory = dynamicBlock ? static_cast<uint8_t*>(dynamicBlock->getData()) : nullptr;
    for (uint32_t d = 0; d < dynamics; ++d) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(d);
        const PDataBlock::Stream* layout = dynamicBlock ? dynamicBlock->getStream(d) : nullptr;
        if (!stream || !layout || !vertexMemory)
            return false;
        const uint32_t output = stream->id;
        outputs[n++] = {vertexMemory + layout->offset, output < networkOutputs ? outputIdOf(output) : 0,
                        output < networkOutputs ? network->getOutput(output)->elementSize : layout->stride,
                        0};
        outputs[n - 1].stride = outputs[n - 1].elementSize;
    }
    return true;
}

bool PModifierNetworkInstance::layoutPacketRun(uint32_t* completionAddress)
{
    // Does for packet runs what layoutStreamRun() does for stream runs. Regions hold one packet
    // instead of a batch, so their size follows from the compiled maxima and there is no batch to
    // choose. It answers false when something is missing or does not fit.
    const PModifierNetwork* network = m_network;
    const uint32_t entryCount = network->getModifierCount();
    const uint32_t totalInputs = network->getTotalInputCount();
    const uint32_t networkOutputs = network->getOutputCount();
    const uint32_t dynamics = m_dynamicStreams.getCount();
    const uint32_t firstPacket = uint32_t(network->getFirstPacketModifier());
    const uint32_t packetEntries = network->getPacketModifierCount();
    // Write-back streams are not run in packets.
    if (network->getFirstPacketModifier() < 0 || packetEntries == 0 ||
        firstPacket + packetEntries > entryCount || m_writebackStreams.getCount() != 0 ||
        m_uniqueInputCount > kMaxKernelStreams || !m_packetSizeIds || !m_packets)
        return false;

    const uint32_t entriesOffset = alignUp(sizeof(PacketRunHeader), 16);
    const uint32_t uniquesOffset = alignUp(entriesOffset + uint64_t(sizeof(RunEntry)) * entryCount, 16);
    const uint32_t outputsOffset =
        alignUp(uniquesOffset + uint64_t(sizeof(RunStream)) * m_uniqueInputCount, 16);
    const uint32_t inputIdsOffset = alignUp(outputsOffset + uint64_t(sizeof(RunStream)) * dynamics, 16);
    const uint32_t outputIdsOffset = alignUp(inputIdsOffset + 4ull * totalInputs, 16);
    const uint32_t listsOffset = alignUp(outputIdsOffset + 4ull * networkOutputs, 16);
    // The lists are pointers into the sources, so the sources must keep them until the run has
    // ended.
    const uint32_t availableOffset = alignUp(listsOffset + uint64_t(sizeof(void*)) * m_uniqueInputCount, 16);
    const uint32_t regionCountsOffset = alignUp(availableOffset + 4ull * m_uniqueInputCount, 16);
    const uint32_t needed = alignUp(regionCountsOffset + 4ull * m_uniqueInputCount, 128);
    const uint32_t blockSize = needed > m_processBlockSize ? needed : m_processBlockSize;

    if (m_processBlock && m_heldBlockSize != blockSize)
        releaseProcessBlock();
    if (!m_processBlock) {
        m_processBlock = PModifierOutputMemoryPool::allocate(blockSize);
        if (!m_processBlock)
            return false;
        m_heldBlockSize = blockSize;
    }
    void* block = m_processBlock;
    PacketRunHeader* packetHeader = static_cast<PacketRunHeader*>(block);
    *packetHeader = PacketRunHeader{};
    RunHeader* header = &packetHeader->run;
    header->vertexCount = -1;
    header->completionValue = 1;
    header->completionAddress = completionAddress;
    header->kernelInstanceMemory = static_cast<uint8_t*>(m_kernelInstanceMemory);
    header->entryCount = entryCount;
    header->uniqueCount = m_uniqueInputCount;
    header->outputCount = dynamics;
    header->elementTotal = m_maxElementCount;
    header->entriesOffset = entriesOffset;
    header->uniquesOffset = uniquesOffset;
    header->outputsOffset = outputsOffset;
    header->inputIdsOffset = inputIdsOffset;
    header->outputIdsOffset = outputIdsOffset;
    packetHeader->packetCount = m_packetCount;
    packetHeader->firstPacketEntry = firstPacket;
    packetHeader->packetEntryCount = packetEntries;
    // The sum of the largest packets from the compile, for which the vertex memory was reserved.
    packetHeader->vertexCapacity = m_maxElementCount;
    packetHeader->maxPacketVertices = m_maxPacketOutputSize;
    packetHeader->maxPacketIndices = m_maxPacketIndexOutputSize;
    packetHeader->listsOffset = listsOffset;
    packetHeader->availableOffset = availableOffset;
    packetHeader->regionCountsOffset = regionCountsOffset;
    RunEntry* entries = at<RunEntry>(block, entriesOffset);
    RunStream* uniques = at<RunStream>(block, uniquesOffset);
    RunStream* outputs = at<RunStream>(block, outputsOffset);
    uint32_t* inputIds = at<uint32_t>(block, inputIdsOffset);
    uint32_t* outputIds = at<uint32_t>(block, outputIdsOffset);
    const uint32_t** lists = at<const uint32_t*>(block, listsOffset);
    uint32_t* available = at<uint32_t>(block, availableOffset);
    uint32_t* regionCounts = at<uint32_t>(block, regionCountsOffset);

    // The indices go to the index source's storage when the draw gave one.
    const PDataTypeInfo* indexFormat = m_indexSource ? m_indexSource->getFormat() : nullptr;
    // Four bytes per index are assumed when there is no format.
    packetHeader->indexElementSize = indexFormat && indexFormat->elementSize ? indexFormat->elementSize : 4;
    packetHeader->indexDestination = m_indexSource && m_indexSource->getIndices()
                                         ? static_cast<uint8_t*>(m_indexSource->getIndices())
                                         : nullptr;
    // The smaller of the storage and the compiled count. Without a destination the indices are not
    // kept, so there is no limit to enforce.
    packetHeader->indexCapacity =
        packetHeader->indexDestination
            ? (m_indexSource->getCapacity() < m_maxIndexCount ? m_indexSource->getCapacity()
                                                              : m_maxIndexCount)
            : UINT32_MAX;

    uint64_t cursor = kWorkAreaReserved;
    uint32_t nextInput = 0;
    uint32_t nextOutput = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const PModifierDefinition* definition = network->getEntryDefinition(e);
        // Packet definitions are allowed in the packet stage only, and stream definitions only in
        // front of it and behind it.
        const bool packetStage = e >= firstPacket && e < firstPacket + packetEntries;
        if (!definition || definition->isPacket() != packetStage ||
            definition->getInputCount() > kMaxKernelStreams ||
            definition->getOutputCount() > kMaxKernelStreams)
            return false;
        RunEntry& entry = entries[e];
        entry.definition = definition;
        entry.setUpData = m_modifierStates && e < m_modifierCount ? m_modifierStates[e].data : nullptr;
        entry.setUpSize = entry.setUpData ? m_modifierStates[e].words[0] : 0;
        if (definition->hasSetUp() && !entry.setUpData)
            return false;
        cursor = alignUp(cursor, 16);
        entry.dataOffset = uint32_t(cursor);
        cursor += entry.setUpSize;
        entry.instanceMemoryOffset = network->getEntryInstanceMemoryOffset(e);
        entry.inputCount = definition->getInputCount();
        entry.outputCount = definition->getOutputCount();
        entry.firstInputId = nextInput;
        entry.firstOutputId = nextOutput;
        nextInput += entry.inputCount;
        nextOutput += entry.outputCount;
        if (nextInput > totalInputs || nextOutput > networkOutputs)
            return false;
    }
    cursor = alignUp(cursor, 16);
    packetHeader->scratchOffset = uint32_t(cursor);
    // Scratch for the largest packet together with the network's own scratch; the runner compares
    // each packet's demand with this sum.
    packetHeader->scratchBytes =
        alignUp(m_maxTemporaryBufferSize, 16) + alignUp(network->getTotalScratch(), 16);
    cursor += packetHeader->scratchBytes;
    cursor = alignUp(cursor, 16);
    packetHeader->indexBufferOffset = uint32_t(cursor);
    // Room for the indices of one largest packet and 16 bytes beyond.
    cursor += uint64_t(m_maxPacketIndexOutputSize) * packetHeader->indexElementSize + 16;

    // Unique inputs: a packed region for interleaved streams, and the
    // packet-size list each follows.
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        PRenderStream* stream = getUniqueInputStream(u);
        PDataBlock* dataBlock = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* layout = dataBlock && stream->getSubStream() >= 0
                                               ? dataBlock->getStream(uint32_t(stream->getSubStream()))
                                               : nullptr;
        uint8_t* data = static_cast<uint8_t*>(stream ? stream->getStreamData() : nullptr);
        const uint32_t size = m_uniqueInputs[u].elementSize;
        const uint32_t stride = layout && layout->stride >= size ? layout->stride : size;
        // Finds the packet list of the input through the table made by the compile.
        const uint32_t sizeId = m_packetSizeIds[u];
        const PRenderDataSource* source = sizeId < m_packetSizeCount && m_packets[sizeId].source >= 0 &&
                                                  uint32_t(m_packets[sizeId].source) < getSourceCount()
                                              ? getSource(uint32_t(m_packets[sizeId].source))
                                              : nullptr;
        const uint32_t* list = source && m_packets[sizeId].list >= 0
                                   ? source->getPacketList(uint32_t(m_packets[sizeId].list))
                                   : nullptr;
        // At least one element must fit, which also keeps the subtraction below from wrapping.
        // 1200 bytes with 12-byte elements 16 apart hold (1200 - 12) / 16 + 1 = 75 elements.
        if (!data || !layout || size == 0 || !list || source->getPacketCount() < m_packetCount ||
            uint64_t(layout->offset) + size > dataBlock->getSize())
            return false;
        // The elements the stream holds from its offset: the run never
        // reads past them whatever the lists say.
        available[u] = uint32_t((dataBlock->getSize() - layout->offset - size) / stride + 1);
        lists[u] = list;
        cursor = alignUp(cursor, 16);
        uniques[u] = {data, uint32_t(cursor), size, stride};
        // The largest packet of the list; the run ends at a packet that asks for more.
        regionCounts[u] = source->getPacketMaximum(uint32_t(m_packets[sizeId].list));
        cursor += uint64_t(size) * regionCounts[u];
    }
    // Every entry output gets a region for one packet's vertices (in front
    // of the packet stage, for one packet of its list); final outputs are
    // written straight into the draw's vertex memory.
    uint32_t regionElements = m_maxPacketOutputSize;
    // One region size serves all outputs: with at most 32 vertices per call and at most 48
    // elements per input packet each region holds 48 elements.
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u)
        regionElements = regionCounts[u] > regionElements ? regionCounts[u] : regionElements;
    for (uint32_t o = 0; o < networkOutputs; ++o) {
        uint32_t entry = 0, stream = 0;
        if (network->getOutputEntry(o, &entry, &stream) != P_OK || entry >= entryCount)
            return false;
        cursor = alignUp(cursor, 16);
        outputIds[entries[entry].firstOutputId + stream] = uint32_t(cursor);
        cursor += uint64_t(network->getOutput(o)->elementSize) * regionElements;
    }
    // Tested after all regions are placed and before any run, so a layout that is too large never
    // reaches a kernel.
    if (cursor + blockSize > kWorkAreaSize)
        return false;
    for (uint32_t e = 0; e < entryCount; ++e) {
        for (uint32_t i = 0; i < entries[e].inputCount; ++i) {
            int32_t sourceEntry = -1, sourceOutput = -1;
            if (network->getEntryInput(e, i, &sourceEntry, &sourceOutput) != P_OK)
                return false;
            uint32_t id = 0;
            if (sourceEntry >= 0) {
                // The feeding entry must come earlier in the chain, as in a stream run.
                if (uint32_t(sourceEntry) >= e || uint32_t(sourceOutput) >= entries[sourceEntry].outputCount)
                    return false;
                id = outputIds[entries[sourceEntry].firstOutputId + uint32_t(sourceOutput)];
            } else {
                // Entries after the packet stage run over its vertices and
                // cannot read the draw's streams, which are cut otherwise.
                if (e >= firstPacket + packetEntries || sourceOutput < 0 ||
                    uint32_t(sourceOutput) >= m_modifierInputCount || !m_uniqueModifierInputs)
                    return false;
                const uint32_t unique = m_uniqueModifierInputs[sourceOutput];
                if (unique >= m_uniqueInputCount)
                    return false;
                id = uniques[unique].id;
            }
            // An entry in front of the packet stage runs over the packet
            // sizes of its first input's stream.
            if (e < firstPacket && i == 0) {
                if (sourceEntry >= 0) {
                    // The feeding entry has the same number of elements, and its own source is
                    // already known because it comes earlier.
                    entries[e].countSource = entries[sourceEntry].countSource;
                } else {
                    entries[e].countSource = m_uniqueModifierInputs[sourceOutput];
                }
            }
            inputIds[entries[e].firstInputId + i] = id;
        }
        // Without an input there is no packet list that could tell how many elements to run over.
        if (e < firstPacket && entries[e].inputCount == 0)
            return false;
    }
    PDataBlock* dynamicBlock = getDynamicBlock();
    uint8_t* vertexMemory = dynamicBlock ? static_cast<uint8_t*>(dynamicBlock->getData()) : nullptr;
    for (uint32_t d = 0; d < dynamics; ++d) {
        const PDynamicStream* stream = m_dynamicStreams.getStream(d);
        const PDataBlock::Stream* layout = dynamicBlock ? dynamicBlock->getStream(d) : nullptr;
        if (!stream || !layout || !vertexMemory || stream->id >= networkOutputs)
            return false;
        uint32_t entry = 0, index = 0;
        // Results in front of the packet stage are cut by other lists than
        // the kept vertices: they are not drawn.
        if (network->getOutputEntry(stream->id, &entry, &index) != P_OK || entry >= entryCount ||
            entry < firstPacket)
            return false;
        const uint32_t size = network->getOutput(stream->id)->elementSize;
        // Final outputs are packed in the draw's memory, so element size and stride are the same.
        outputs[d] = {vertexMemory + layout->offset, outputIds[entries[entry].firstOutputId + index], size,
                      size};
    }
    return true;
}

// The largest multiple of 8 whose regions fit the space: 10000 bytes left, 1000 of slack and 40
// per element give 225, cut to 224. The answer is never below 8, even when 8 do not fit, so the
// caller has to test the finished layout itself.
uint32_t PModifierNetworkInstance::streamBatchSize(int64_t spaceLeft, int64_t slack, int64_t perElement)
{
    // Signed: a space smaller than the slack must not wrap to a huge batch.
    const int64_t batch =
        perElement > 0 && spaceLeft > slack ? ((spaceLeft - slack) / perElement) & ~int64_t(7) : 0;
    if (batch <= 0)
        return 8;
    return batch > int64_t(UINT32_MAX & ~7u) ? (UINT32_MAX & ~7u) : uint32_t(batch);
}

bool PModifierNetworkInstance::process(PRenderInterface* renderInterface, uint32_t** syncWord, uintptr_t)
{
    // Lays out the block and starts the run. True means that a run was started, and
    // finishProcessing() collects its result; false means that nothing runs for this draw.
    uint32_t* completion = syncWord ? *syncWord : nullptr;
    if (m_dynamicStreams.getCount() + m_writebackStreams.getCount() == 0) {
        // There is nothing to wait for, so the completion is reported at once.
        if (completion)
            *completion = 1;
        return false;
    }
    if (!m_compiled || !m_network || m_network->getModifierCount() == 0)
        return false;
    // A run still queued must end before its block is laid out again.
    if (m_pendingJob)
        releaseProcessBlock();
    // The layout below resets the header, so the counts of a finished run are saved before it.
    if (m_processBlock) {
        const RunHeader* held = static_cast<const RunHeader*>(m_processBlock);
        if (held->vertexCount >= 0) {
            m_processedElementCount = uint32_t(held->vertexCount);
            m_processedIndexCount = held->indexCount;
        }
    }
    const bool packetMode = m_network->getPacketModifierCount() != 0;
    if (packetMode && !completion)
        m_processedElementCount = 0;
    if (!(packetMode ? layoutPacketRun(completion) : layoutStreamRun(completion))) {
        // Nothing runs: a block left showing no result would keep
        // finishProcessing answering false.
        if (m_processBlock) {
            // Freed directly: no job is pending here, and a header that was only partly laid out
            // has no counts to save.
            PModifierOutputMemoryPool::free(m_processBlock,
                                            m_heldBlockSize ? m_heldBlockSize : m_processBlockSize);
            m_processBlock = nullptr;
            m_heldBlockSize = 0;
        }
        return false;
    }
    // A runner that works at once answers null, and then no job is pending and the result is
    // already in the block.
    m_pendingJob =
        (packetMode ? g_packetRunner : g_streamRunner)(m_processBlock, g_workArea, renderInterface);
    return true;
}

bool PModifierNetworkInstance::processImmediate(PRenderInterface* renderInterface, void* vertices,
                                                void* indices)
{
    if (m_dynamicStreams.getCount() + m_writebackStreams.getCount() == 0)
        return true;
    // No handle is asked for, so the results go to the memory given here.
    beginProcessing(renderInterface, vertices, indices, nullptr);
    // The run gets a completion word that nobody reads. With the job runner active it may still be
    // queued on return, so finishProcessing() is needed before the results are used.
    uint32_t* dummy = &g_dummyCompletion;
    return process(renderInterface, &dummy, 0);
}

bool PModifierNetworkInstance::finishProcessing(PRenderInterface*)
{
    // Waits for a queued run and then takes its counts and gives the block back. It answers true
    // when there was nothing to finish, and false when the block still shows no result, in which
    // case nothing is released.
    if (m_pendingJob) {
        if (g_jobPool) {
            // The batch may not have been started yet: start it, so that
            // waiting here never waits for a run nobody starts.
            g_jobPool->kick();
            g_jobPool->wait(m_pendingJob);
        }
        // The acquiring load matches the release store at the end of a run, so the counts and data
        // written before it are visible here.
        const RunHeader* header = static_cast<const RunHeader*>(m_processBlock);
        if (header && __atomic_load_n(&header->vertexCount, __ATOMIC_ACQUIRE) < 0)
            return false;
        m_pendingJob->~PThreadPoolJob();
        if (g_jobBlocks)
            g_jobBlocks->free(m_pendingJob);
        m_pendingJob = nullptr;
    }
    if (!m_processBlock)
        return true;
    const RunHeader* header = static_cast<const RunHeader*>(m_processBlock);
    if (header->vertexCount < 0)
        return false;
    // Copies the counts out of the header before the block goes; the index source below uses them.
    releaseProcessBlock();
    if (m_indexSource) {
        // The count drawn is what the run wrote, never more than the
        // storage holds.
        if (m_indexSource->getIndices() && m_processedIndexCount <= m_indexSource->getCapacity())
            m_indexSource->setIndexData(m_processedIndexCount, m_indexSource->getFormat(),
                                        m_indexSource->getIndices());
        // The indices refer to the vertices that were kept: 40 vertices give the range 0 to 39,
        // and none gives 0 to 0.
        m_indexSource->setIndexRange(0, m_processedElementCount ? m_processedElementCount - 1 : 0);
    }
    return true;
}

bool PModifierNetworkInstance::renderProcessed(PRenderInterface* renderInterface, uintptr_t handle)
{
    // The count of a stream network is known before the run, so the base class can draw it without
    // waiting here.
    if (!m_network || m_network->getPacketModifierCount() == 0)
        return PRenderStreamInstance::renderProcessed(renderInterface, handle);
    // A device with an output ring draws what it wrote through the handle.
    if (handle && renderInterface && renderInterface->getStreamOutputBase()) {
        renderInterface->submitStreamOutput(handle);
        return true;
    }
    // Otherwise the run wrote the dynamic buffers: how many vertices and
    // indices it kept is known once it has ended.
    if (!finishProcessing(renderInterface))
        return false;
    return render(renderInterface);
}

bool PModifierNetworkInstance::render(PRenderInterface* renderInterface)
{
    if (!m_network || m_network->getPacketModifierCount() == 0)
        return PRenderStreamInstance::render(renderInterface);
    // Nothing was kept, or the run has not been finished yet, so there is nothing to draw.
    if (!renderInterface || m_processedElementCount == 0)
        return false;
    if (!m_indexSource) {
        // Without an index source the kept vertices are drawn as arrays, with the primitive of the
        // first packet entry.
        const PModifierDefinition* first = m_network->getPacketModifier(0);
        return renderInterface->drawArrays(first ? first->getPrimitive() : 0, 0, m_processedElementCount);
    }
    return renderInterface->drawIndexSource(m_indexSource);
}

PResult PModifierNetworkInstance::initModifierNetworkJobs()
{
    return initModifierNetworkJobsOn(PThreadPoolQueued::getInstance());
}

PResult PModifierNetworkInstance::initModifierNetworkJobsOn(PThreadPoolQueued* pool)
{
    // Calling this again for another pool starts from the inline state, so an early return below
    // leaves the runs inline.
    shutdownModifierNetworkJobs();
    // Jobs lay their temporaries in the worker's scratch: a pool whose
    // scratch cannot hold a work area keeps the runs inline.
    if (!pool || (pool->getEnabledWorkerCount() != 0 && pool->getScratchSize() < kWorkAreaSize))
        return P_OK;
    // One block pool serves both kinds of job, so a block has the size of the larger one.
    constexpr uint32_t jobSize = sizeof(PMNIThreadPoolJobStream) > sizeof(PMNIThreadPoolJobPacket)
                                     ? uint32_t(sizeof(PMNIThreadPoolJobStream))
                                     : uint32_t(sizeof(PMNIThreadPoolJobPacket));
    g_jobBlocks = new PBlockPool(jobSize, kJobsPerChunk, "MNIThreadPoolJobs");
    if (!g_jobBlocks)
        return P_OUT_OF_MEMORY;
    // The pool and the runners are set only after the job blocks exist; until then runs stay on
    // the calling thread.
    g_jobPool = pool;
    g_streamRunner = &runStreamAsJob;
    g_packetRunner = &runPacketAsJob;
    // The render queue starts the queued runs once a buffer set is filled.
    setStreamJobKick(&kickModifierNetworkJobs);
    return P_OK;
}

PResult PModifierNetworkInstance::shutdownModifierNetworkJobs()
{
    // The render queue's hook is taken back first, and only if it was installed here. Instances
    // must have finished their pending runs before this: afterwards there is no pool left to wait
    // on, and the memory of the jobs is gone.
    if (g_jobPool)
        setStreamJobKick(nullptr);
    g_jobPool = nullptr;
    g_streamRunner = &runStreamDirect;
    g_packetRunner = &runPacketDirect;
    if (g_jobBlocks) {
        // Frees the memory of the block pool, in which the job objects live.
        g_jobBlocks->destroyAndFree(1);
        g_jobBlocks = nullptr;
    }
    return P_OK;
}

void PModifierNetworkInstance::kickModifierNetworkJobs()
{
    // Does nothing while runs are made inline, so the hook may be called at any time.
    if (g_jobPool)
        g_jobPool->kick();
}

bool PModifierNetworkInstance::usesModifierNetworkJobs()
{
    return g_jobPool != nullptr;
}

} // namespace Zaviz
