/*
 * Builds and compiles chains of modifier definitions, and loads, saves and clones them. Editing
 * fills the entries and their connection tables; compileModifierNetwork then derives from them the
 * network's input and output lists, memory offsets, root inputs, write-back pairs and parameter
 * list, which the queries read. Editing does not refresh these derived tables, so a compile must
 * follow a change. A link between entries runs from an earlier one to a later one, and the walks
 * along the chain rely on that order to end. An open input has source entry -1, and the compile
 * stores its network input index as the source output.
 */
#include "engine/animation/modifier/PModifierNetwork.h"

#include <cstring>
#include <new>

#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PLoadingFlags.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

namespace Zaviz {

namespace {

const PLookupTableEntry kStreamingStrategies[] = {
    {"REDUCE_LATENCY", PModifierNetwork::kReduceLatency},
    {"LARGE_BATCHES", PModifierNetwork::kLargeBatches},
    {nullptr, PModifierNetwork::kReduceLatency},
};

PModifierNetwork* g_builtinNetworks[PModifierNetwork::kBuiltinNetworkCount] = {};

uint32_t elementSize(uint32_t dataType)
{
    const PDataTypeInfo* info = getDataTypeInfo(dataType);
    return info ? info->elementSize : 0;
}

uint32_t roundUp16(uint32_t value)
{
    // Gives the next multiple of 16 and keeps exact multiples: 20 + 15 = 35 becomes 32, and 32 +
    // 15 = 47 becomes 32 as well.
    return (value + 15u) & ~15u;
}

// The first stream at or after start with the render type; the count when
// none has it.
uint32_t findByRenderType(const PModifierStreamDefinition* streams, uint32_t count,
                          const PRenderDataType* type, uint32_t start)
{
    // The match is by pointer, and a null type finds the first untyped stream; connectByRenderType
    // uses this for its fallback.
    for (uint32_t i = start; i < count; ++i) {
        if (streams[i].renderType == type)
            return i;
    }
    return count;
}

int32_t networkAttribute(const char* name)
{
    return PRenderFile::attribute(PModifierNetwork::classDescriptor(), name);
}

// A null answer has two meanings, so callers test failed and not the pointer: a count of 0 gives
// null with failed false, and only a refused allocation sets failed. The elements are left for the
// caller to fill.
template <class T> T* allocateArray(uint32_t count, bool* failed)
{
    *failed = false;
    if (count == 0)
        return nullptr;
    T* array = new (std::nothrow) T[count];
    *failed = array == nullptr;
    return array;
}

} // namespace

PModifierNetwork::PModifierNetwork(PDatabase* database, const char* name) : PObject(database, name)
{
}

PModifierNetwork::~PModifierNetwork()
{
    // The connection tables hang on the entries, so they go first; deleting the entry array alone
    // would leak them. The definitions are only pointed to and stay alive.
    freeEntryTables(0);
    delete[] m_entries;
    m_entries = nullptr;
    m_entryCount = 0;
    freeCompiledTables();
    delete[] m_uniqueParameters;
    m_uniqueParameters = nullptr;
}

PClassDescriptor* PModifierNetwork::classDescriptor()
{
    return PElementSchema::find("MODIFIERNETWORK");
}

PClassDescriptor* PModifierNetwork::entryClass()
{
    return PElementSchema::find("MODIFIERNETWORKENTRY");
}

PClassDescriptor* PModifierNetwork::connectionClass()
{
    return PElementSchema::find("MODIFIERNETWORKCONNECTION");
}

const PClassDescriptor* PModifierNetwork::getType() const
{
    return classDescriptor();
}

PModifierNetwork* PModifierNetwork::createModifierNetwork(PDatabase* database, const char* name,
                                                          PResult* result)
{
    PResult code = P_NULL_POINTER;
    PModifierNetwork* network = nullptr;
    if (database) {
        PObject* object = database->createObject(classDescriptor(), name, &code);
        if (object) {
            // Until addObject succeeds this function owns the object, so a refusal deletes it here
            // and the caller gets null with the refusal's code.
            code = database->addObject(object);
            if (code == P_OK)
                network = static_cast<PModifierNetwork*>(object);
            else
                delete object;
        }
    }
    if (result)
        *result = code;
    return network;
}

// --- Content ---------------------------------------------------------------------------

void PModifierNetwork::freeEntryTables(uint32_t from)
{
    // The entries keep their place, and m_entryCount is the caller's to change. Nulling the
    // pointers makes a second pass over the same entries harmless, because delete[] accepts null.
    for (uint32_t i = from; i < m_entryCount; ++i) {
        delete[] m_entries[i].connections;
        m_entries[i].connections = nullptr;
        m_entries[i].definition = nullptr;
    }
}

void PModifierNetwork::freeCompiledTables()
{
    delete[] m_inputs;
    delete[] m_outputs;
    delete[] m_writebackPairs;
    delete[] m_rootInputs;
    m_inputs = m_outputs = nullptr;
    m_writebackPairs = nullptr;
    m_rootInputs = nullptr;
    m_inputCount = m_outputCount = m_writebackPairCount = m_rootInputCount = 0;
}

PResult PModifierNetwork::setModifierCount(uint32_t count)
{
    if (count == m_entryCount)
        return P_OK;
    // Shrinking keeps the larger array and frees only the connection tables of the entries cut
    // off. The remaining entries have no links to these, as sources are earlier entries.
    if (count < m_entryCount) {
        freeEntryTables(count);
        m_entryCount = count;
        return P_OK;
    }
    bool failed = false;
    Entry* entries = allocateArray<Entry>(count, &failed);
    if (failed)
        return P_OUT_OF_MEMORY;
    // The copies take over the connection tables by pointer, so the old array is deleted without
    // freeing them; freeEntryTables here would leave the new entries with dangling pointers. Added
    // entries start without definition and table.
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = i < m_entryCount ? m_entries[i] : Entry{nullptr, 0, 0, nullptr};
    delete[] m_entries;
    m_entries = entries;
    m_entryCount = count;
    return P_OK;
}

PResult PModifierNetwork::setModifier(uint32_t entry, const PModifierDefinition* definition)
{
    if (entry >= m_entryCount)
        return P_OUT_OF_RANGE;
    Entry& e = m_entries[entry];
    // The old table goes first because its length followed the old definition's input count. This
    // drops the links into the entry, even when the same definition is set again.
    delete[] e.connections;
    e.connections = nullptr;
    if (definition) {
        bool failed = false;
        Connection* connections = allocateArray<Connection>(definition->getInputCount(), &failed);
        if (failed) {
            // An entry without its table is left empty, so that nothing
            // reads a table that is not there.
            e.definition = nullptr;
            return P_OUT_OF_MEMORY;
        }
        // Every input starts open: source entry -1 marks it as an input of the network until
        // connect links it.
        for (uint32_t i = 0; i < definition->getInputCount(); ++i)
            connections[i] = {-1, -1};
        e.connections = connections;
    }
    e.definition = definition;
    return P_OK;
}

PResult PModifierNetwork::connect(uint32_t entry, uint32_t input, int32_t sourceEntry, int32_t sourceOutput)
{
    if (entry >= m_entryCount)
        return P_OUT_OF_RANGE;
    const PModifierDefinition* definition = m_entries[entry].definition;
    if (!definition)
        return P_INSUFFICIENT_DATA;
    if (input >= definition->getInputCount())
        return P_OUT_OF_RANGE;
    // -1 opens the input again, without checks on sourceOutput, since the next compile overwrites
    // that value with the network input index.
    if (sourceEntry != -1) {
        if (sourceEntry < 0 || uint32_t(sourceEntry) >= m_entryCount)
            return P_OUT_OF_RANGE;
        const PModifierDefinition* source = m_entries[sourceEntry].definition;
        if (!source)
            return P_INSUFFICIENT_DATA;
        if (sourceOutput < 0 || uint32_t(sourceOutput) >= source->getOutputCount())
            return P_OUT_OF_RANGE;
        // Only the data types must agree here; render types may differ, as an untyped stream can
        // be linked to a typed one.
        if (definition->getInput(input)->dataType != source->getOutput(uint32_t(sourceOutput))->dataType)
            return P_INVALID_ARGUMENT;
        // The source must come earlier in the chain: entry 2 may read from 0 or 1, but not from 2
        // or 3. This rules out cycles, on which the walks in compileModifierNetwork and the
        // resolve methods would never end.
        if (uint32_t(sourceEntry) >= entry)
            return P_INVALID_ARGUMENT;
    }
    m_entries[entry].connections[input] = {sourceEntry, sourceOutput};
    return P_OK;
}

// Entry a is the consumer and b the source. Each side is searched for its first stream of the
// type, and when just one side has it, the other side's first untyped stream stands in for it. The
// final connect still checks the data types.
PResult PModifierNetwork::connectByRenderType(uint32_t a, uint32_t b, const PRenderDataType* renderType)
{
    if (b >= a)
        return P_INVALID_ARGUMENT;
    if (a >= m_entryCount || !m_entries[a].definition || !m_entries[b].definition)
        return P_OUT_OF_RANGE;
    const PModifierDefinition* consumer = m_entries[a].definition;
    const PModifierDefinition* source = m_entries[b].definition;
    const PModifierStreamDefinition* inputs = consumer->getInput(0);
    const PModifierStreamDefinition* outputs = source->getOutput(0);
    const uint32_t inputCount = consumer->getInputCount();
    const uint32_t outputCount = source->getOutputCount();
    uint32_t input = findByRenderType(inputs, inputCount, renderType, 0);
    uint32_t output = findByRenderType(outputs, outputCount, renderType, 0);
    if (output < outputCount && input == inputCount)
        input = findByRenderType(inputs, inputCount, nullptr, 0);
    else if (input < inputCount && output == outputCount)
        output = findByRenderType(outputs, outputCount, nullptr, 0);
    if (input == inputCount || output == outputCount)
        return P_INSUFFICIENT_DATA;
    return connect(a, input, int32_t(b), int32_t(output));
}

// --- Compile ------------------------------------------------------------------------------

PResult PModifierNetwork::compileModifierNetwork()
{
    // The compile runs in dependent steps: cut the chain, count, number the open inputs, lay out
    // memory, find root inputs, list outputs, pair write-backs and gather parameters. Root inputs
    // and write-back pairs read the input numbering, so it must be done before them. A table that
    // cannot be allocated gets count 0, and the accessors then refuse every index into it.
    if (m_entryCount == 0)
        return P_OK;
    // The chain ends at its first empty entry.
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        // With one modifier, an empty entry and another modifier, only the first remains and the
        // last one's connection table is freed. A chain whose first entry is empty ends up with
        // none and is refused below.
        if (!m_entries[i].definition) {
            freeEntryTables(i);
            m_entryCount = i;
            break;
        }
    }
    const uint32_t count = m_entryCount;
    if (count == 0)
        return P_INSUFFICIENT_DATA;

    m_firstPacketModifier = -1;
    m_packetModifierCount = m_packetInputCount = m_packetOutputCount = 0;
    m_indexOutput = nullptr;
    m_totalInputCount = 0;
    uint32_t openInputs = 0;
    uint32_t outputCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PModifierDefinition* definition = m_entries[i].definition;
        if (definition->isPacket()) {
            if (m_firstPacketModifier == -1)
                m_firstPacketModifier = int32_t(i);
            ++m_packetModifierCount;
            m_packetInputCount += definition->getInputCount();
            m_packetOutputCount += definition->getOutputCount();
            if (!m_indexOutput)
                m_indexOutput = definition->getIndexOutput();
        }
        m_totalInputCount += definition->getInputCount();
        outputCount += definition->getOutputCount();
        for (uint32_t j = 0; j < definition->getInputCount(); ++j)
            openInputs += m_entries[i].connections[j].sourceEntry == -1 ? 1 : 0;
    }
    // The root walk follows input 0 of every entry before the packet stage.
    for (int32_t i = 0; i < m_firstPacketModifier; ++i) {
        // Without a packet modifier the bound is -1 and the loop does not run, so only chains with
        // a packet stage need an input on these entries. A missing one would make the walk read a
        // null connection table.
        if (m_entries[i].definition->getInputCount() == 0)
            return P_INSUFFICIENT_DATA;
    }

    bool failed = false;
    delete[] m_inputs;
    m_inputs = allocateArray<Stream>(openInputs, &failed);
    m_inputCount = failed ? 0 : openInputs;
    if (failed)
        return P_OUT_OF_MEMORY;
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PModifierDefinition* definition = m_entries[i].definition;
        for (uint32_t j = 0; j < definition->getInputCount(); ++j) {
            Connection& connection = m_entries[i].connections[j];
            if (connection.sourceEntry != -1)
                continue;
            const PModifierStreamDefinition* input = definition->getInput(j);
            m_inputs[next] = {input->renderType, i, j, elementSize(input->dataType)};
            // The open connection keeps source entry -1 and gets its position in m_inputs as
            // source output. The root walk and resolveOutputRenderType read it from there. With
            // two open inputs on entry 0 and one on entry 1, the one on entry 1 gets number 2.
            connection.sourceOutput = int32_t(next++);
        }
    }

    uint32_t instanceMemory = 0;
    uint32_t scratch = 0;
    // Each entry's offset is the sum of the rounded sizes before it, which keeps the offsets
    // multiples of 16. Instance sizes of 20, 0 and 8 bytes give offsets 0, 32 and 32 and a total
    // of 48.
    for (uint32_t i = 0; i < count; ++i) {
        m_entries[i].instanceMemoryOffset = instanceMemory;
        m_entries[i].scratchOffset = scratch;
        instanceMemory += roundUp16(m_entries[i].definition->getInstanceMemorySize());
        scratch += roundUp16(m_entries[i].definition->getScratchSize());
    }
    m_totalInstanceMemory = instanceMemory;
    m_totalScratch = scratch;

    delete[] m_rootInputs;
    m_rootInputs = nullptr;
    m_rootInputCount = 0;
    // Only the entries before the first packet modifier get a root input; with the packet modifier
    // in entry 0, or none at all, the table stays null and getRootInput answers -1.
    if (m_firstPacketModifier > 0) {
        m_rootInputs = allocateArray<uint32_t>(uint32_t(m_firstPacketModifier), &failed);
        if (failed)
            return P_OUT_OF_MEMORY;
        m_rootInputCount = uint32_t(m_firstPacketModifier);
        for (uint32_t m = 0; m < m_rootInputCount; ++m) {
            // Sources are always earlier entries, so the walk ends.
            uint32_t c = m;
            // Follows input 0 back to the network input that feeds it. If entry 1 reads entry 0
            // and input 0 of entry 0 is open with number 0, both entries get root input 0.
            while (m_entries[c].connections[0].sourceEntry != -1)
                c = uint32_t(m_entries[c].connections[0].sourceEntry);
            m_rootInputs[m] = uint32_t(m_entries[c].connections[0].sourceOutput);
        }
    }

    delete[] m_outputs;
    m_outputs = allocateArray<Stream>(outputCount, &failed);
    m_outputCount = failed ? 0 : outputCount;
    if (failed)
        return P_OUT_OF_MEMORY;
    m_totalOutputElementSize = 0;
    next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PModifierDefinition* definition = m_entries[i].definition;
        for (uint32_t k = 0; k < definition->getOutputCount(); ++k) {
            const PModifierStreamDefinition* output = definition->getOutput(k);
            // Every output of every entry is listed, whether or not a later entry reads it. This
            // is why findOutputConsumer searches for a consumer before it looks here.
            m_outputs[next++] = {output->renderType, i, k, elementSize(output->dataType)};
            m_totalOutputElementSize += elementSize(output->dataType);
        }
    }

    // Write-back pairs: a network input and the first output of an entry of
    // the same definition that carries the input's id.
    auto writebackOutput = [&](uint32_t r) -> int32_t {
        const PModifierDefinition* definition = m_entries[m_inputs[r].entry].definition;
        const uint32_t id = definition->getInput(m_inputs[r].stream)->writebackId;
        if (id == 0)
            return -1;
        // The answer is a position in m_outputs, or -1 when no output carries the id. The
        // definition is compared by pointer, so equal ids in different definitions do not pair.
        for (uint32_t o = 0; o < m_outputCount; ++o) {
            const PModifierDefinition* owner = m_entries[m_outputs[o].entry].definition;
            if (owner == definition && owner->getOutput(m_outputs[o].stream)->writebackId == id)
                return int32_t(o);
        }
        return -1;
    };
    uint32_t pairs = 0;
    for (uint32_t r = 0; r < m_inputCount; ++r)
        pairs += writebackOutput(r) >= 0 ? 1 : 0;
    delete[] m_writebackPairs;
    m_writebackPairs = allocateArray<WritebackPair>(pairs, &failed);
    m_writebackPairCount = failed ? 0 : pairs;
    if (failed)
        return P_OUT_OF_MEMORY;
    next = 0;
    for (uint32_t r = 0; r < m_inputCount; ++r) {
        const int32_t output = writebackOutput(r);
        if (output >= 0)
            m_writebackPairs[next++] = {r, uint32_t(output)};
    }

    // Parameters, one per name hash (unnamed ones, hash 0, all kept).
    uint32_t parameterCount = 0;
    // The sum over all entries is the upper bound for the list, so its array may be longer than
    // the final m_uniqueParameterCount. Two definitions with the hashes {5, 7} and {7, 0} need 4
    // places and use 3, for 5, 7 and 0.
    for (uint32_t i = 0; i < count; ++i)
        parameterCount += m_entries[i].definition->getParameterCount();
    m_uniqueParameterCount = parameterCount;
    if (parameterCount) {
        delete[] m_uniqueParameters;
        m_uniqueParameters = allocateArray<const PShaderParameterDefinition*>(parameterCount, &failed);
        if (failed) {
            m_uniqueParameterCount = 0;
            return P_OUT_OF_MEMORY;
        }
        uint32_t unique = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const PModifierDefinition* definition = m_entries[i].definition;
            for (uint32_t p = 0; p < definition->getParameterCount(); ++p) {
                const PShaderParameterDefinition* parameter = definition->getParameter(p);
                bool seen = false;
                // Hash 0 fails the loop condition at once, so seen stays false and the parameter
                // is added. Among equal hashes the parameter met first in chain order stays.
                for (uint32_t u = 0; u < unique && parameter->nameHash != 0 && !seen; ++u)
                    seen = m_uniqueParameters[u]->nameHash == parameter->nameHash;
                if (!seen)
                    m_uniqueParameters[unique++] = parameter;
            }
        }
        m_uniqueParameterCount = unique;
    }
    m_isCompiled = true;
    return P_OK;
}

PResult PModifierNetwork::buildForShaderInstance(const PRenderStreamInstance* source,
                                                 const PShaderInstance* shaderInstance, uint32_t slotCount)
{
    const PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    if (!group)
        return P_INVALID_ARGUMENT;
    // There are two passes over the sources: this one gives an upper bound for the stream table,
    // the later one fills in just the streams that have a data record. A null source instance
    // counts as no streams.
    uint32_t streamCount = 0;
    for (uint32_t s = 0; source && s < source->getSourceCount(); ++s) {
        if (const PRenderDataSource* data = source->getSource(s))
            streamCount += data->getStreamCount();
    }
    const uint32_t wantedCapacity = group->getParameterStreamCount();
    PModifierStreamDefinition* available = nullptr;
    const PRenderDataType** wanted = nullptr;
    if (streamCount) {
        available = new (std::nothrow) PModifierStreamDefinition[streamCount];
        if (!available)
            return P_OUT_OF_MEMORY;
    }
    if (wantedCapacity) {
        wanted = new (std::nothrow) const PRenderDataType*[wantedCapacity];
        if (!wanted) {
            delete[] available;
            return P_OUT_OF_MEMORY;
        }
    }
    uint32_t availableCount = 0;
    for (uint32_t s = 0; source && s < source->getSourceCount(); ++s) {
        const PRenderDataSource* data = source->getSource(s);
        for (uint32_t t = 0; data && t < data->getStreamCount(); ++t) {
            const PRenderStream* stream = data->getStream(t);
            const PDataBlock::Stream* record =
                stream && stream->getDataBlock() && stream->getSubStream() >= 0
                    ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream()))
                    : nullptr;
            if (record && record->dataType)
                available[availableCount++] =
                    PModifierStreamDefinition{record->renderType, record->dataType->index, 0};
        }
    }
    uint32_t wantedCount = 0;
    for (uint32_t i = 0; i < wantedCapacity; ++i) {
        const PShaderGroup::ParameterStream* parameter = group->getParameterStream(i);
        if (parameter && parameter->renderType)
            wanted[wantedCount++] = parameter->renderType;
    }
    // buildForStreams compares against both arrays but stores no pointer into them, so they are
    // freed right after it, whatever its result.
    const PResult result = buildForStreams(available, availableCount, wanted, wantedCount, slotCount);
    delete[] available;
    delete[] wanted;
    return result;
}

PResult PModifierNetwork::buildForStreams(const PModifierStreamDefinition* available, uint32_t availableCount,
                                          const PRenderDataType* const* wanted, uint32_t wantedCount,
                                          uint32_t slotCount)
{
    // Entries of an earlier build do not stay behind the chosen ones.
    setModifierCount(0);
    PResult result = setModifierCount(slotCount);
    if (result != P_OK)
        return result;
    auto served = [&](const PModifierStreamDefinition& stream) {
        for (uint32_t s = 0; s < availableCount; ++s) {
            // Render type and data type must both match, so an untyped input is served only by an
            // available stream that is untyped too.
            if (available[s].renderType == stream.renderType && available[s].dataType == stream.dataType)
                return true;
        }
        return false;
    };
    uint32_t next = 0;
    for (uint32_t w = 0; w < wantedCount; ++w) {
        bool present = false;
        // A wanted type that is present needs no modifier; here the data type plays no part,
        // unlike in served.
        for (uint32_t s = 0; s < availableCount && !present; ++s)
            present = available[s].renderType == wanted[w];
        if (present)
            continue;
        PList candidates;
        result = PModifierDefinition::findModifiersWithOutput(&candidates, wanted[w]);
        if (result != P_OK)
            return result;
        if (candidates.isEmpty())
            return P_INSUFFICIENT_INFORMATION;
        for (PListIterator it(candidates); it.isValid(); it.next()) {
            const auto* definition = static_cast<const PModifierDefinition*>(it.get());
            // Candidates that read shader parameters are passed over, and so are those with an
            // input that the available streams cannot serve. Outputs of modifiers already chosen
            // do not count as available, so the entries need no links between them.
            bool usable = definition->getParameterCount() == 0;
            for (uint32_t j = 0; usable && j < definition->getInputCount(); ++j)
                usable = served(*definition->getInput(j));
            if (!usable)
                continue;
            if (next >= m_entryCount)
                return P_OUT_OF_RANGE;
            result = setModifier(next++, definition);
            if (result != P_OK)
                return result;
            break;
        }
    }
    return compileModifierNetwork();
}

// --- Queries ------------------------------------------------------------------------------

const PModifierDefinition* PModifierNetwork::getEntryDefinition(uint32_t entry) const
{
    return entry < m_entryCount ? m_entries[entry].definition : nullptr;
}

// For an open input the source entry is -1 and the source output is the network input index, once
// the network is compiled; before that it is whatever connect or setModifier stored.
PResult PModifierNetwork::getEntryInput(uint32_t entry, uint32_t input, int32_t* sourceEntry,
                                        int32_t* sourceOutput) const
{
    if (entry >= m_entryCount)
        return P_OUT_OF_RANGE;
    const PModifierDefinition* definition = m_entries[entry].definition;
    if (!definition)
        return P_INSUFFICIENT_DATA;
    if (input >= definition->getInputCount())
        return P_OUT_OF_RANGE;
    const Connection& connection = m_entries[entry].connections[input];
    if (sourceEntry)
        *sourceEntry = connection.sourceEntry;
    if (sourceOutput)
        *sourceOutput = connection.sourceOutput;
    return P_OK;
}

const PModifierNetwork::Connection* PModifierNetwork::getEntryConnections(uint32_t entry) const
{
    // The table has one element per input of the entry's definition and is null for an empty
    // entry. It stays the network's own, and setModifier on the entry or a count that cuts the
    // entry off frees it.
    return entry < m_entryCount ? m_entries[entry].connections : nullptr;
}

uint32_t PModifierNetwork::getEntryInstanceMemoryOffset(uint32_t entry) const
{
    return entry < m_entryCount ? m_entries[entry].instanceMemoryOffset : 0;
}

uint32_t PModifierNetwork::getEntryScratchOffset(uint32_t entry) const
{
    return entry < m_entryCount ? m_entries[entry].scratchOffset : 0;
}

const PModifierDefinition* PModifierNetwork::getPacketModifier(uint32_t index) const
{
    // Packet modifiers are addressed as one run of consecutive entries: with the first at entry 2,
    // index 1 means entry 3. The sign test comes before the cast, as -1 means that there is none.
    if (m_firstPacketModifier < 0 || index >= m_packetModifierCount)
        return nullptr;
    return getEntryDefinition(uint32_t(m_firstPacketModifier) + index);
}

PResult PModifierNetwork::getInputEntry(uint32_t index, uint32_t* entry, uint32_t* input) const
{
    if (index >= m_inputCount)
        return P_OUT_OF_RANGE;
    if (entry)
        *entry = m_inputs[index].entry;
    if (input)
        *input = m_inputs[index].stream;
    return P_OK;
}

PResult PModifierNetwork::getOutputEntry(uint32_t index, uint32_t* entry, uint32_t* output) const
{
    if (index >= m_outputCount)
        return P_OUT_OF_RANGE;
    if (entry)
        *entry = m_outputs[index].entry;
    if (output)
        *output = m_outputs[index].stream;
    return P_OK;
}

const PModifierStreamDefinition* PModifierNetwork::getInputDefinition(uint32_t index) const
{
    if (index >= m_inputCount)
        return nullptr;
    const PModifierDefinition* definition = getEntryDefinition(m_inputs[index].entry);
    return definition ? definition->getInput(m_inputs[index].stream) : nullptr;
}

const PModifierStreamDefinition* PModifierNetwork::getOutputDefinition(uint32_t index) const
{
    if (index >= m_outputCount)
        return nullptr;
    const PModifierDefinition* definition = getEntryDefinition(m_outputs[index].entry);
    return definition ? definition->getOutput(m_outputs[index].stream) : nullptr;
}

int32_t PModifierNetwork::getRootInput(uint32_t entry) const
{
    return entry < m_rootInputCount ? int32_t(m_rootInputs[entry]) : -1;
}

const PShaderParameterDefinition* PModifierNetwork::getUniqueParameter(uint32_t index) const
{
    return index < m_uniqueParameterCount ? m_uniqueParameters[index] : nullptr;
}

// Walks backwards from a network output to the first stream with a render type. An untyped output
// has the meaning of its pass-through input, and that input has the meaning of the output linked
// to it. When the walk leaves through an open input, renderType becomes null and input gets the
// network input index; otherwise input is left untouched.
PResult PModifierNetwork::resolveOutputRenderType(uint32_t output, const PRenderDataType** renderType,
                                                  uint32_t* input) const
{
    if (output >= m_outputCount)
        return P_OUT_OF_RANGE;
    int32_t entry = int32_t(m_outputs[output].entry);
    int32_t stream = int32_t(m_outputs[output].stream);
    while (entry != -1) {
        const PModifierDefinition* definition = getEntryDefinition(uint32_t(entry));
        if (!definition)
            return P_INSUFFICIENT_DATA;
        const PModifierStreamDefinition* description = definition->getOutput(uint32_t(stream));
        if (!description)
            return P_OUT_OF_RANGE;
        if (description->renderType)
            break;
        uint32_t passThrough = 0;
        PResult result = definition->getPassThroughInput(uint32_t(stream), &passThrough);
        // Both walk variables are replaced in one call. An open connection gives entry -1, which
        // ends the loop, with the compiled input number in stream.
        if (result == P_OK)
            result = getEntryInput(uint32_t(entry), passThrough, &entry, &stream);
        if (result != P_OK)
            return result;
    }
    if (entry == -1) {
        if (renderType)
            *renderType = nullptr;
        if (input)
            *input = uint32_t(stream);
    } else if (renderType) {
        *renderType = getEntryDefinition(uint32_t(entry))->getOutput(uint32_t(stream))->renderType;
    }
    return P_OK;
}

// The mirror of resolveOutputRenderType: it walks forwards from a network input, through
// pass-through outputs, to the inputs that read them. When the walk ends at an output without
// reader, renderType becomes null and output gets the network output index. The data type is that
// of the starting input and is set before the walk begins, so it is there even when the walk
// fails.
PResult PModifierNetwork::resolveInputRenderType(uint32_t input, const PRenderDataType** renderType,
                                                 uint32_t* dataType, uint32_t* output) const
{
    if (input >= m_inputCount)
        return P_OUT_OF_RANGE;
    int32_t entry = int32_t(m_inputs[input].entry);
    int32_t stream = int32_t(m_inputs[input].stream);
    const PModifierDefinition* first = getEntryDefinition(uint32_t(entry));
    if (!first || !first->getInput(uint32_t(stream)))
        return P_INSUFFICIENT_DATA;
    if (dataType)
        *dataType = first->getInput(uint32_t(stream))->dataType;
    while (entry != -1) {
        const PModifierDefinition* definition = getEntryDefinition(uint32_t(entry));
        if (!definition)
            return P_INSUFFICIENT_DATA;
        const PModifierStreamDefinition* description = definition->getInput(uint32_t(stream));
        if (!description)
            return P_OUT_OF_RANGE;
        if (description->renderType)
            break;
        uint32_t passThrough = 0;
        PResult result = definition->getPassThroughOutput(uint32_t(stream), &passThrough);
        if (result != P_OK)
            return result;
        // Preset to the current place, because findOutputConsumer returns P_OK without writing
        // them when it finds neither a reader nor an output record.
        int32_t consumer = entry;
        int32_t consumerInput = stream;
        result = findOutputConsumer(uint32_t(entry), passThrough, &consumer, &consumerInput);
        if (result != P_OK)
            return result;
        // Without a consumer or output record (a network edited after its
        // compile) the walk would stand still.
        if (consumer == entry && consumerInput == stream)
            return P_NOT_FOUND;
        entry = consumer;
        stream = consumerInput;
    }
    if (entry == -1) {
        if (renderType)
            *renderType = nullptr;
        if (output)
            *output = uint32_t(stream);
    } else if (renderType) {
        *renderType = getEntryDefinition(uint32_t(entry))->getInput(uint32_t(stream))->renderType;
    }
    return P_OK;
}

PResult PModifierNetwork::findOutputConsumer(uint32_t entry, uint32_t output, int32_t* consumerEntry,
                                             int32_t* consumerInput) const
{
    if (entry >= m_entryCount)
        return P_OUT_OF_RANGE;
    const PModifierDefinition* definition = m_entries[entry].definition;
    if (!definition)
        return P_INSUFFICIENT_DATA;
    if (output >= definition->getOutputCount())
        return P_OUT_OF_RANGE;
    if (!consumerEntry || !consumerInput)
        return P_NULL_POINTER;
    // Readers can only be later entries, so the search starts behind the entry. The first match in
    // chain order wins when several inputs read the output.
    for (uint32_t e = entry + 1; e < m_entryCount; ++e) {
        const PModifierDefinition* consumer = m_entries[e].definition;
        for (uint32_t j = 0; consumer && j < consumer->getInputCount(); ++j) {
            const Connection& connection = m_entries[e].connections[j];
            if (connection.sourceEntry == int32_t(entry) && connection.sourceOutput == int32_t(output)) {
                *consumerEntry = int32_t(e);
                *consumerInput = int32_t(j);
                return P_OK;
            }
        }
    }
    // Nothing reads the output, so it is reported as a network output: entry -1 with its position
    // in m_outputs. The position comes from the last compile.
    for (uint32_t o = 0; o < m_outputCount; ++o) {
        if (m_outputs[o].entry == entry && m_outputs[o].stream == output) {
            *consumerEntry = -1;
            *consumerInput = int32_t(o);
            return P_OK;
        }
    }
    return P_OK;
}

// --- Scene files and clones -----------------------------------------------------------------

PResult PModifierNetwork::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t modifierCount = 0;
    // Every entry is an element of the file, so the count is bounded by it.
    if (!parser->readAttribute(networkAttribute("modifierCount"), &modifierCount) || modifierCount < 0 ||
        uint64_t(modifierCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    const char* strategy = nullptr;
    if (parser->getStringAttribute(networkAttribute("streamingStrategy"), &strategy))
        m_streamingStrategy = lookupValueByName(kStreamingStrategies, strategy);
    // The network's own attributes are read before PObject::load, after which the loop expects the
    // parser at the first entry element.
    PResult result = setModifierCount(uint32_t(modifierCount));
    if (result == P_OK)
        result = PObject::load(parser);
    if (result != P_OK)
        return result;
    const int32_t nameAttribute = PRenderFile::attribute(entryClass(), "name");
    const int32_t modifierAttribute = PRenderFile::attribute(connectionClass(), "modifier");
    const int32_t streamAttribute = PRenderFile::attribute(connectionClass(), "stream");
    bool complete = true;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        const char* name = nullptr;
        if (!parser->isCurrentElement(entryClass()) || !parser->getStringAttribute(nameAttribute, &name) ||
            !name)
            return P_CORRUPT_DATA;
        const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(name);
        // An unknown modifier name fails the load unless loading is lenient. In that case the
        // entry stays empty, its connection elements are skipped below, and the network is not
        // compiled.
        if (!definition && !isLenientLoading())
            return P_CORRUPT_DATA;
        complete = complete && definition;
        result = setModifier(i, definition);
        if (result == P_OK)
            result = PRenderFile::advance(parser);
        if (result != P_OK)
            return result;
        if (definition) {
            for (uint32_t j = 0; j < definition->getInputCount(); ++j) {
                int32_t source = 0;
                int32_t stream = 0;
                if (!parser->isCurrentElement(connectionClass()) ||
                    !parser->readAttribute(modifierAttribute, &source) ||
                    !parser->readAttribute(streamAttribute, &stream))
                    return P_CORRUPT_DATA;
                // connect checks the range and the order of what the file holds. A link to an
                // entry left empty by lenient loading is refused there, and the input stays open
                // as setModifier made it.
                connect(i, j, source, stream);
                result = PRenderFile::leaveElement(parser);
                if (result != P_OK)
                    return result;
            }
        } else {
            // Without a definition the number of inputs is unknown, so connection elements are
            // skipped until another element comes.
            while (result == P_OK && parser->isCurrentElement(connectionClass()))
                result = PRenderFile::leaveElement(parser);
            if (result != P_OK)
                return result;
        }
        if (!parser->isCurrentElement(PObject::endOfChildrenClass()))
            return P_CORRUPT_DATA;
        result = PRenderFile::advance(parser);
        if (result != P_OK)
            return result;
    }
    // A compile would cut the chain at the first empty entry and lose the entries behind it, so an
    // incomplete network is left as it was read.
    if (complete)
        compileModifierNetwork();
    return P_OK;
}

PResult PModifierNetwork::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // All entries are checked before anything is written, so this refusal leaves no half-written
    // element.
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        // The loader reads one entry element per count, each naming a
        // definition.
        if (!m_entries[i].definition)
            return P_NOT_INITIALISED;
    }
    const int32_t modifierCount = int32_t(m_entryCount);
    PResult result =
        parser->writeAttribute(networkAttribute("modifierCount"), P_ATTRIBUTE_INT, &modifierCount);
    if (result == P_OK)
        result = parser->writeAttribute(networkAttribute("streamingStrategy"), P_ATTRIBUTE_STRING,
                                        lookupNameByValue(kStreamingStrategies, m_streamingStrategy));
    if (result == P_OK)
        result = PObject::save(parser);
    const int32_t nameAttribute = PRenderFile::attribute(entryClass(), "name");
    const int32_t modifierAttribute = PRenderFile::attribute(connectionClass(), "modifier");
    const int32_t streamAttribute = PRenderFile::attribute(connectionClass(), "stream");
    for (uint32_t i = 0; result == P_OK && i < m_entryCount; ++i) {
        const PModifierDefinition* definition = m_entries[i].definition;
        result = parser->beginElement(entryClass());
        if (result == P_OK)
            result = parser->writeAttribute(nameAttribute, P_ATTRIBUTE_STRING, definition->getName());
        // Open inputs are written too, with modifier -1, because load expects one connection
        // element for each input of the definition.
        for (uint32_t j = 0; result == P_OK && j < definition->getInputCount(); ++j) {
            const Connection& connection = m_entries[i].connections[j];
            result = parser->beginElement(connectionClass());
            if (result == P_OK)
                result = parser->writeAttribute(modifierAttribute, P_ATTRIBUTE_INT, &connection.sourceEntry);
            if (result == P_OK)
                result = parser->writeAttribute(streamAttribute, P_ATTRIBUTE_INT, &connection.sourceOutput);
            if (result == P_OK)
                result = parser->endElement();
        }
        if (result == P_OK)
            result = definition->getInputCount() ? parser->endElementWithChildren(entryClass())
                                                 : parser->endElement();
    }
    return result;
}

PResult PModifierNetwork::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PModifierNetwork* copy = static_cast<PModifierNetwork*>(clone);
    copy->m_streamingStrategy = m_streamingStrategy;
    copy->freeEntryTables(0);
    result = copy->setModifierCount(m_entryCount);
    for (uint32_t i = 0; result == P_OK && i < m_entryCount; ++i) {
        // Definitions are shared, connection tables are not: setModifier gives the copy a table of
        // its own of the same length, which then takes over the links as they stand. They need no
        // connect, as they were checked when they were made.
        result = copy->setModifier(i, m_entries[i].definition);
        if (result == P_OK && m_entries[i].definition)
            std::memcpy(copy->m_entries[i].connections, m_entries[i].connections,
                        sizeof(Connection) * m_entries[i].definition->getInputCount());
    }
    if (result != P_OK)
        return result;
    // The derived tables are not copied; the clone builds its own from the same entries.
    copy->compileModifierNetwork();
    return P_OK;
}

// --- The engine's own networks -------------------------------------------------------------------

PResult PModifierNetwork::createBuiltinModifierNetworks()
{
    PDatabaseWriteLock lock(PDatabase::getInternalDatabase(), true);
    PDatabase* database = lock.get();
    if (!database)
        return P_RESOURCE_UNAVAILABLE;
    clearBuiltinModifierNetworks();

    struct Link {
        uint32_t entry, input, source, output;
    };
    struct Layout {
        const char* name;
        const char* entries[3];
        uint32_t entryCount;
        Link links[3];
        uint32_t linkCount;
    };
    // The position in this table is the slot number that getBuiltinModifierNetwork takes, so
    // reordering rows changes which network a slot gives. A link reads entry, input, source,
    // output: {2, 1, 0, 1} feeds input 1 of the third modifier from output 1 of the first.
    // Modifiers without a link, as in "transformLight", read network inputs only.
    static const Layout kLayouts[kBuiltinNetworkCount] = {
        {"transform", {"ScreenTransform"}, 1, {}, 0},
        {"transformLight", {"ScreenTransform", "BasicLight"}, 2, {}, 0},
        {"transformColorLight", {"ScreenTransform", "BasicMaterialLight"}, 2, {}, 0},
        {"skinTransform", {"Skin", "WorldScreenTransform"}, 2, {{1, 0, 0, 0}}, 1},
        {"skinTransformLight",
         {"Skin", "WorldScreenTransform", "BasicWorldLight"},
         3,
         {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 1}},
         3},
        {"skinTransformColorLight",
         {"Skin", "WorldScreenTransform", "BasicWorldMaterialLight"},
         3,
         {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 1}},
         3},
        {"skinTransformLocal", {"SkinLocal"}, 1, {}, 0},
        {"skinVertexTransformLocal", {"SkinVertexLocal"}, 1, {}, 0},
        {"skinTangentTransformLocal", {"SkinLocalTangent"}, 1, {}, 0},
    };
    for (uint32_t slot = 0; slot < kBuiltinNetworkCount; ++slot) {
        const Layout& layout = kLayouts[slot];
        PResult result = P_OK;
        PModifierNetwork* network = createModifierNetwork(database, layout.name, &result);
        if (network)
            result = network->setModifierCount(layout.entryCount);
        if (result != P_OK)
            return result;
        // A name missing from the registry gives an empty entry, at which the compile ends the
        // chain; the definitions must therefore be registered before.
        for (uint32_t i = 0; i < layout.entryCount; ++i)
            network->setModifier(i, PModifierDefinition::findModifierDefinition(layout.entries[i]));
        for (uint32_t i = 0; i < layout.linkCount; ++i) {
            const Link& link = layout.links[i];
            network->connect(link.entry, link.input, int32_t(link.source), int32_t(link.output));
        }
        network->compileModifierNetwork();
        g_builtinNetworks[slot] = network;
    }
    return P_OK;
}

void PModifierNetwork::clearBuiltinModifierNetworks()
{
    // Only the pointers are dropped. The networks were added to the internal database and are not
    // deleted here.
    for (PModifierNetwork*& network : g_builtinNetworks)
        network = nullptr;
}

PModifierNetwork* PModifierNetwork::getBuiltinModifierNetwork(uint32_t slot)
{
    return slot < kBuiltinNetworkCount ? g_builtinNetworks[slot] : nullptr;
}

} // namespace Zaviz
