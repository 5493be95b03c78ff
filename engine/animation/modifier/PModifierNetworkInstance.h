// A render stream instance whose vertex streams are produced at draw time: a
// compiled modifier network runs over the streams of the instance's render
// data sources and writes into dynamic streams that the shader group reads
// like any other stream. The instance binds the network's inputs to source
// streams and its outputs to the group's parameter streams, collects the
// distinct input streams, and computes what one draw needs: the bytes of
// vertex data and the indices the render queue reserves, and the size of the
// process block. A compiled instance saves these results, so a loaded scene
// needs no compile; loaded tables are checked against the instance before
// anything sizes a buffer from them.
#pragma once

#include <cstdint>

#include "engine/animation/modifier/PDynamicStream.h"
#include "engine/core/threads/PFreelistAllocatedThreadPoolJob.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderParameterGroup.h"

namespace Zaviz {

class PModifierNetwork;
class PRenderIndexSource;
class PThreadPoolQueued;

class PModifierNetworkInstance : public PRenderStreamInstance, public PShaderParameterGroup {
public:
    // {source, stream} of this instance's data sources; {-1, -1} unbound.
    struct ModifierInput {
        int32_t source;
        int32_t stream;
    };
    struct UniqueInput {
        int32_t source;
        int32_t stream;
        uint32_t elementSize;
    };
    struct Packet {
        int32_t source;
        int32_t list;
    };
    // The per-draw data of a kernel's set-up and four words it may fill.
    struct ModifierState {
        void* data;
        uint32_t words[4];
    };

    PModifierNetworkInstance(PDatabase* database, const char* name);
    ~PModifierNetworkInstance() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    PResult postClone() override;

    void updateStreamKey() override;
    using PRenderStreamInstance::setShaderInstance;
    // Links the shader instance; a new group with rebind binds the streams
    // again and compiles.
    PResult setShaderInstance(PShaderInstance* instance, bool rebind);
    PResult compile() override;
    void clearCompile() override;
    // Compiles the network when needed, links it and sizes the instance's
    // tables to it; with a shader instance, binds and compiles afresh.
    virtual PResult setModifierNetwork(PModifierNetwork* network, bool discardInputs);
    PModifierNetwork* getModifierNetwork() const { return m_network; }

    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override;

    // --- Binding -----------------------------------------------------------------------
    // Binds the group's parameter streams to network outputs (through
    // dynamic streams) and source streams, then the modifier inputs, then
    // compiles.
    PResult bindToShader(bool reset);
    // 7 when a network input finds no source stream.
    PResult bindModifierInputs();
    // Sets each render stream from its record.
    PResult rebindStreams();

    // --- Tables ------------------------------------------------------------------------
    // Unsets the instance's dynamic render streams and resizes the set.
    PResult setDynamicStreamCount(uint32_t count);
    uint32_t getDynamicStreamCount() const { return m_dynamicStreams.getCount(); }
    // 3 out of range, 21 for a slot without stream.
    PResult setDynamicStreamId(uint32_t index, uint32_t id);
    PDynamicStream* getDynamicStream(uint32_t index) const { return m_dynamicStreams.getStream(index); }
    PDataBlock* getDynamicBlock() const { return m_dynamicStreams.getDataBlock(); }
    uint32_t getWritebackStreamCount() const { return m_writebackStreams.getCount(); }
    PDynamicStream* getWritebackStream(uint32_t index) const { return m_writebackStreams.getStream(index); }
    // 3 when the index is not below the input count or the source not below
    // the source count.
    PResult setModifierInput(uint32_t index, int32_t source, int32_t stream);
    const ModifierInput* getModifierInput(uint32_t index) const
    {
        return index < m_modifierInputCount && m_modifierInputs ? &m_modifierInputs[index] : nullptr;
    }
    uint32_t getModifierInputCount() const { return m_modifierInputCount; }
    uint32_t getModifierCount() const { return m_modifierCount; }
    uint32_t getPacketModifierCount() const { return m_packetModifierCount; }

    uint32_t getUniqueInputCount() const { return m_uniqueInputCount; }
    const UniqueInput* getUniqueInput(uint32_t index) const
    {
        return index < m_uniqueInputCount ? &m_uniqueInputs[index] : nullptr;
    }
    // The source stream of a unique input, looked up from its indices.
    PRenderStream* getUniqueInputStream(uint32_t index) const;
    const uint32_t* getUniqueModifierInputs() const { return m_uniqueModifierInputs; }
    uint32_t getUniqueInputElementSizeTotal() const { return m_uniqueInputElementSizeTotal; }
    uint32_t getFinalOutputCount() const { return m_finalOutputCount; }
    uint32_t getTemporaryOutputCount() const { return m_temporaryOutputCount; }
    uint32_t getProcessBlockSize() const { return m_processBlockSize; }
    uint32_t getPacketCount() const { return m_packetCount; }
    uint32_t getMaxElementCount() const { return m_maxElementCount; }
    uint32_t getMaxIndexCount() const { return m_maxIndexCount; }
    uint32_t getPacketSizeCount() const { return m_packetSizeCount; }
    uint32_t getPacketModifierInputCount() const { return m_packetModifierInputCount; }
    PRenderIndexSource* getIndexSource() const { return m_indexSource; }
    const void* getKernelInstanceMemory() const { return m_kernelInstanceMemory; }
    uint32_t getProcessedElementCount() const { return m_processedElementCount; }

    // --- Draw-time processing -------------------------------------------------------------
    // Bytes of the work area a run lays its temporary outputs in; the first
    // kWorkAreaReserved are kept free.
    static constexpr uint32_t kWorkAreaSize = 0x3bfd0;
    static constexpr uint32_t kWorkAreaReserved = 0x4a00;
    // A run of a process block on a work area: answers the job to wait for,
    // or null when the run finished on return (or could not be queued).
    using Runner = PThreadPoolJob* (*)(void* block, uint8_t* workArea, PRenderInterface* renderInterface);

    // A job carrying one stream run to a worker.
    class PMNIThreadPoolJobStream : public PFreelistAllocatedThreadPoolJob {
    public:
        PMNIThreadPoolJobStream(void* block, PRenderInterface* renderInterface)
            : m_block(block), m_renderInterface(renderInterface)
        {
        }
        PResult run(void* scratch, uint32_t scratchSize) override;

    private:
        void* m_block;
        PRenderInterface* m_renderInterface;
    };

    // A job carrying one packet run to a worker.
    class PMNIThreadPoolJobPacket : public PFreelistAllocatedThreadPoolJob {
    public:
        PMNIThreadPoolJobPacket(void* block, PRenderInterface* renderInterface)
            : m_block(block), m_renderInterface(renderInterface)
        {
        }
        PResult run(void* scratch, uint32_t scratchSize) override;

    private:
        void* m_block;
        PRenderInterface* m_renderInterface;
    };

    // Runs each entry's set-up for the draw when the instance is compiled
    // and has output streams. True.
    bool prepare(uint32_t traversalStamp, PCameraNode* camera) override;
    // Points the dynamic block at the vertex destination; false without own
    // dynamic streams.
    bool beginProcessing(PRenderInterface* renderInterface, void* vertices, void* indices,
                         uintptr_t* handle) override;
    // Lays out the draw's process block and runs it (inline or as a job);
    // the completion word, when given, receives 1 once the run ends. False
    // when nothing was set up.
    bool process(PRenderInterface* renderInterface, uint32_t** syncWord, uintptr_t handle) override;
    bool processImmediate(PRenderInterface* renderInterface, void* vertices, void* indices) override;
    // Waits for a queued run and gives the process block back: false only
    // while a held block has not been run.
    bool finishProcessing(PRenderInterface* renderInterface) override;
    // Packet networks: with a handle on a device with an output ring the
    // interface draws what it wrote; else the run is waited for and its
    // vertices and indices are drawn.
    bool renderProcessed(PRenderInterface* renderInterface, uintptr_t handle) override;
    // Packet networks draw the run's vertices through the index source (or
    // as the packet modifier's primitive without one); nothing when the run
    // kept no vertex.
    bool render(PRenderInterface* renderInterface) override;
    uint32_t getProcessedIndexCount() const { return m_processedIndexCount; }
    bool hasPendingJob() const { return m_pendingJob != nullptr; }

    // Engine start: runs go to the engine's queued pool as jobs when it has
    // one whose worker scratch holds a work area; else they run inline.
    // 13 when the job blocks cannot be made.
    static PResult initModifierNetworkJobs();
    // The same on a given pool (null: inline runs).
    static PResult initModifierNetworkJobsOn(PThreadPoolQueued* pool);
    static PResult shutdownModifierNetworkJobs();
    // Starts the queued runs (nothing without a pool).
    static void kickModifierNetworkJobs();
    static bool usesModifierNetworkJobs();
    // Elements per batch of a stream run: what is left after the slack,
    // divided by the bytes per element, a multiple of 8; 8 when that gives
    // 0 (also when less than the slack is left).
    static uint32_t streamBatchSize(int64_t spaceLeft, int64_t slack, int64_t perElement);
    // The stream runner on the calling thread.
    static PThreadPoolJob* runStreamDirect(void* block, uint8_t* workArea, PRenderInterface* renderInterface);
    // The packet runner on the calling thread: the draw's packets one by
    // one, the indices after each other with the vertex base added. A run
    // stops with what it wrote once the next call might not fit the
    // vertices or indices the draw reserved.
    static PThreadPoolJob* runPacketDirect(void* block, uint8_t* workArea, PRenderInterface* renderInterface);

    // Sets the maximum counts and the bytes and indices one draw reserves.
    PResult setMemorySizes(uint32_t maxElements, uint32_t maxIndices);
    // Lays the dynamic block's sub-streams out one after another for the
    // vertices: 17 when limit is not 0 and smaller than the total.
    PResult layoutDynamicBlock(uint32_t elementCount, uint32_t limit);

protected:
    PResult setModifierNetworkWith(PModifierNetwork* network, bool discardInputs, PLinkHandler* handler);

private:
    PResult setModifierCount(uint32_t count);
    PResult rebuildWritebackStreams();
    PResult makeIndexSource();
    void deleteIndexSource();
    PResult allocateKernelMemory();
    void recountOutputs();
    uint32_t streamModeLayoutSize() const;
    uint32_t packetModeLayoutSize() const;
    // The render type that an output means, following untyped outputs to
    // the source stream that feeds them.
    PRenderDataType* outputRenderType(uint32_t output) const;
    PResult checkLoadedTables() const;
    PResult compilePackets();
    // Per packet modifier input: its packet-size list, element size and
    // realign flag, each table when asked.
    PResult computePacketInputTables(bool sources, bool sizes, bool flags);
    PResult layoutOwnStreams();
    // The network input that feeds an entry's input (through the chain for
    // a connected input), and a key naming the data it reads.
    int32_t networkInputOf(uint32_t entry, uint32_t input, int64_t* dataKey) const;
    PResult checkUniqueInputs() const;
    PResult loadCompile(PParser* parser);
    PResult saveCompile(PParser* parser);
    void freePacketTables();
    PResult allocatePacketTables(uint32_t uniqueCount, uint32_t packetEntries, uint32_t modifierInputs);
    // Fills a stream-mode process block for the draw: false when it cannot.
    bool layoutStreamRun(uint32_t* completionAddress);
    // The same for a packet network: false for write-back streams or stream
    // entries in front of the packet stage.
    bool layoutPacketRun(uint32_t* completionAddress);
    void releaseProcessBlock();

    PModifierNetwork* m_network = nullptr;
    ModifierInput* m_modifierInputs = nullptr;
    uint32_t m_modifierInputCapacity = 0;
    uint32_t m_modifierInputCount = 0;
    uint32_t m_modifierCount = 0;
    uint32_t m_packetModifierCount = 0;
    PDynamicStreamSet m_dynamicStreams;
    PDynamicStreamSet m_writebackStreams;
    uint32_t m_processBlockSize = 0;
    UniqueInput* m_uniqueInputs = nullptr;
    uint32_t m_uniqueInputCount = 0;
    uint32_t* m_uniqueModifierInputs = nullptr;
    uint32_t m_uniqueInputElementSizeTotal = 0;
    uint32_t m_finalOutputCount = 0;
    uint32_t m_temporaryOutputCount = 0;
    ModifierState* m_modifierStates = nullptr;
    uint32_t m_packetCount = 0;
    uint32_t m_maxElementCount = 0;
    uint32_t m_maxIndexCount = 0;
    uint32_t m_maxPacketOutputSize = 0;
    uint32_t m_maxPacketIndexOutputSize = 0;
    uint32_t m_maxTemporaryBufferSize = 0;
    uint32_t m_totalInputPacketSize = 0;
    uint32_t m_packetSizeCount = 0;
    uint32_t m_packetModifierInputCount = 0;
    uint32_t* m_packetSizeIds = nullptr;
    Packet* m_packets = nullptr;
    uint32_t* m_packetSizeSources = nullptr;
    uint32_t* m_inputElementSizes = nullptr;
    uint32_t* m_inputRealignFlags = nullptr;
    PRenderIndexSource* m_indexSource = nullptr;
    uint32_t m_processedElementCount = 0;
    uint32_t m_processedIndexCount = 0;
    void* m_processBlock = nullptr;
    // The bytes the held process block was taken with.
    uint32_t m_heldBlockSize = 0;
    uint16_t m_processFlags = 0;
    void* m_kernelInstanceMemory = nullptr;
    PThreadPoolJob* m_pendingJob = nullptr;
};

class PModifierNetworkMultiInstance : public PModifierNetworkInstance {
public:
    PModifierNetworkMultiInstance(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    // Packet sources are refused (5).
    PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler) override;
    // Networks with packet modifiers are refused (5).
    PResult setModifierNetwork(PModifierNetwork* network, bool discardInputs) override;
    bool render(PRenderInterface* renderInterface) override;

    uint32_t instanceCount = 0;
};

PModifierNetworkInstance* asModifierNetworkInstance(PObject* object);

} // namespace Zaviz
