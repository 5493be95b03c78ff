// A modifier network: a database object that chains modifier definitions.
// Every input of an entry is connected to an output of an earlier entry or
// left open; open inputs become the network's inputs, and every output of
// every entry becomes a network output. Compiling builds the tables that
// network instances read: inputs, outputs, write-back pairs, per-entry
// memory offsets, the packet summary and the shader parameters.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PModifierDefinition;
class PRenderDataType;
class PRenderStreamInstance;
class PShaderInstance;
struct PModifierStreamDefinition;
struct PShaderParameterDefinition;

class PModifierNetwork : public PObject {
public:
    enum StreamingStrategy : int32_t { kReduceLatency = 0, kLargeBatches = 1 };
    static constexpr uint32_t kBuiltinNetworkCount = 9;

    // {sourceEntry, sourceOutput}: an earlier entry's output, or {-1, k}
    // for an open input (k the network input it became, -1 before a
    // compile).
    struct Connection {
        int32_t sourceEntry;
        int32_t sourceOutput;
    };
    struct Entry {
        const PModifierDefinition* definition;
        uint32_t instanceMemoryOffset;
        uint32_t scratchOffset;
        // One per input of the definition; null for an empty entry.
        Connection* connections;
    };
    // A network input (an open entry input) or output (an entry output).
    struct Stream {
        const PRenderDataType* renderType;
        uint32_t entry;
        uint32_t stream;
        uint32_t elementSize;
    };
    struct WritebackPair {
        uint32_t input;
        uint32_t output;
    };

    PModifierNetwork(PDatabase* database, const char* name);
    ~PModifierNetwork() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* entryClass();
    static PClassDescriptor* connectionClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // Creates and enters a network in the database; null with the result.
    static PModifierNetwork* createModifierNetwork(PDatabase* database, const char* name, PResult* result);

    // --- Content ----------------------------------------------------------------
    // Growing appends empty entries; shrinking frees the dropped tables.
    PResult setModifierCount(uint32_t count);
    uint32_t getModifierCount() const { return m_entryCount; }
    // 3 past the count; a new table of open inputs (13 without storage:
    // the entry keeps its definition without table); null empties it.
    PResult setModifier(uint32_t entry, const PModifierDefinition* definition);
    // 3 for an index past a count, 17 for an empty entry, 5 for a data-type
    // mismatch or a source that is not earlier. A source of -1 opens the
    // input with {-1, output}.
    PResult connect(uint32_t entry, uint32_t input, int32_t sourceEntry, int32_t sourceOutput);
    // Connects a's first input of the render type to b's first output of
    // it (the first untyped stream serving when one side has none): 5 when
    // b is not before a, 3 for a missing or empty entry, 17 when no pair.
    PResult connectByRenderType(uint32_t a, uint32_t b, const PRenderDataType* renderType);
    void setStreamingStrategy(int32_t strategy) { m_streamingStrategy = strategy; }
    int32_t getStreamingStrategy() const { return m_streamingStrategy; }

    // 0 for no entry (nothing changes); 17 when the chain is empty after the
    // cut at the first empty entry, or when an entry before the first
    // packet entry has no input; 13 without storage.
    PResult compileModifierNetwork();
    bool isCompiled() const { return m_isCompiled; }

    // The chain that makes the wanted render types from the available
    // streams (each {render type, data type}): the entry count becomes
    // slotCount; for each wanted type that no available stream has, the
    // first registered definition (newest first) with an output of that
    // type, without parameters, whose every input an available stream of
    // the same render and data type serves, takes the next entry. 7 when no
    // definition outputs a wanted type, 3 when the slots run out; else the
    // compile's result. No connections are made: every input stays open.
    PResult buildForStreams(const PModifierStreamDefinition* available, uint32_t availableCount,
                            const PRenderDataType* const* wanted, uint32_t wantedCount, uint32_t slotCount);

    // The same for an instance and a material: the available streams are
    // every stream of the instance's sources, the wanted types those of the
    // shader group's parameter streams. 5 without shader group; 13 without
    // storage for the lists.
    PResult buildForShaderInstance(const PRenderStreamInstance* source, const PShaderInstance* shaderInstance,
                                   uint32_t slotCount);

    // --- Queries -----------------------------------------------------------------
    const PModifierDefinition* getEntryDefinition(uint32_t entry) const;
    PResult getEntryInput(uint32_t entry, uint32_t input, int32_t* sourceEntry, int32_t* sourceOutput) const;
    const Connection* getEntryConnections(uint32_t entry) const;
    uint32_t getEntryInstanceMemoryOffset(uint32_t entry) const;
    uint32_t getEntryScratchOffset(uint32_t entry) const;
    int32_t getFirstPacketModifier() const { return m_firstPacketModifier; }
    uint32_t getPacketModifierCount() const { return m_packetModifierCount; }
    uint32_t getPacketInputCount() const { return m_packetInputCount; }
    uint32_t getPacketOutputCount() const { return m_packetOutputCount; }
    const PModifierStreamDefinition* getIndexOutput() const { return m_indexOutput; }
    const PModifierDefinition* getPacketModifier(uint32_t index) const;
    uint32_t getTotalInputCount() const { return m_totalInputCount; }
    uint32_t getInputCount() const { return m_inputCount; }
    uint32_t getOutputCount() const { return m_outputCount; }
    const Stream* getInput(uint32_t index) const { return index < m_inputCount ? &m_inputs[index] : nullptr; }
    const Stream* getOutput(uint32_t index) const
    {
        return index < m_outputCount ? &m_outputs[index] : nullptr;
    }
    PResult getInputEntry(uint32_t index, uint32_t* entry, uint32_t* input) const;
    PResult getOutputEntry(uint32_t index, uint32_t* entry, uint32_t* output) const;
    const PModifierStreamDefinition* getInputDefinition(uint32_t index) const;
    const PModifierStreamDefinition* getOutputDefinition(uint32_t index) const;
    uint32_t getWritebackPairCount() const { return m_writebackPairCount; }
    const WritebackPair* getWritebackPair(uint32_t index) const
    {
        return index < m_writebackPairCount ? &m_writebackPairs[index] : nullptr;
    }
    uint32_t getTotalOutputElementSize() const { return m_totalOutputElementSize; }
    uint32_t getTotalInstanceMemory() const { return m_totalInstanceMemory; }
    uint32_t getTotalScratch() const { return m_totalScratch; }
    // The network input feeding entry's first input through the chain; -1
    // for an entry that is not before the first packet entry.
    int32_t getRootInput(uint32_t entry) const;
    uint32_t getParameterCount() const { return m_uniqueParameterCount; }
    const PShaderParameterDefinition* getUniqueParameter(uint32_t index) const;

    // The meaning of an untyped stream through its pass-through partners: a
    // null render type with the network input (output) where the walk
    // leaves the network.
    PResult resolveOutputRenderType(uint32_t output, const PRenderDataType** renderType,
                                    uint32_t* input) const;
    PResult resolveInputRenderType(uint32_t input, const PRenderDataType** renderType, uint32_t* dataType,
                                   uint32_t* output) const;
    // The first later entry input fed by {entry, output}, else {-1, the
    // network output}; the outputs stay as they were when neither exists.
    PResult findOutputConsumer(uint32_t entry, uint32_t output, int32_t* consumerEntry,
                               int32_t* consumerInput) const;

    // --- The engine's own networks ----------------------------------------------
    // Creates the nine in the internal database under its write lock: 14
    // when it cannot be locked, else the first failing creation's result.
    static PResult createBuiltinModifierNetworks();
    static void clearBuiltinModifierNetworks();
    // Slot 0 "transform" ... 8 "skinTangentTransformLocal"; null when empty.
    static PModifierNetwork* getBuiltinModifierNetwork(uint32_t slot);

private:
    void freeEntryTables(uint32_t from);
    void freeCompiledTables();

    Entry* m_entries = nullptr;
    uint32_t m_entryCount = 0;
    uint32_t m_totalInputCount = 0;
    Stream* m_inputs = nullptr;
    uint32_t m_inputCount = 0;
    Stream* m_outputs = nullptr;
    uint32_t m_outputCount = 0;
    WritebackPair* m_writebackPairs = nullptr;
    uint32_t m_writebackPairCount = 0;
    uint32_t m_totalOutputElementSize = 0;
    uint32_t m_totalInstanceMemory = 0;
    uint32_t m_totalScratch = 0;
    int32_t m_streamingStrategy = kReduceLatency;
    bool m_isCompiled = false;
    int32_t m_firstPacketModifier = 0;
    uint32_t m_packetModifierCount = 0;
    uint32_t m_packetInputCount = 0;
    uint32_t m_packetOutputCount = 0;
    const PModifierStreamDefinition* m_indexOutput = nullptr;
    uint32_t* m_rootInputs = nullptr;
    uint32_t m_rootInputCount = 0;
    uint32_t m_uniqueParameterCount = 0;
    const PShaderParameterDefinition** m_uniqueParameters = nullptr;
};

} // namespace Zaviz
