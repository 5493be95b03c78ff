// Render instances: one drawable thing of a scene. A render instance holds
// the render streams its shader group asks for, the shader instance that
// draws them, and what the render queue needs (a 12-bit stream key, the
// data it streams per draw, its layers); it hangs in the list of one render
// node. A render stream instance takes its streams from render data
// sources and draws with the index source or primitive of its "indices"
// source; the multi form draws that several times with one instanced draw.
#pragma once

#include <cstdint>

#include "engine/core/scene/PLayerSet.h"
#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

class PCameraNode;
class PLinkHandler;
class PRenderDataSource;
class PRenderStream;
class PShaderInstance;
class PVisibleRenderNode;

class PRenderInstance : public PRenderInterfaceBound {
public:
    PRenderInstance(PDatabase* database, const char* name);
    // Leaves its node's list, releases its links and device records.
    ~PRenderInstance() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // 22 when the stream count differs from the group's; else compiles.
    PResult postClone() override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface,
                                               PRenderInterfaceBoundData* data, uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;

    // --- Streams ------------------------------------------------------------------------
    // XOR of the name hashes of the named streams, >> 4, 12 bits.
    virtual void updateStreamKey();
    // 3 out of range; links the stream through the handler (null: the
    // default handler), then the key is made again.
    virtual PResult setStream(uint32_t index, PRenderStream* stream, PLinkHandler* handler);
    // Growing adds null slots; shrinking releases the dropped links: 0, 13.
    virtual PResult setStreamCount(uint32_t count);
    uint32_t getStreamCount() const { return m_streamCount; }
    PRenderStream* getStream(uint32_t index) const;
    uint32_t getStreamKey() const { return m_streamKey; }

    // The camera depth of the owner node's bounds centre; 0 outside a list.
    virtual float getSortDepth(const PCameraNode* camera) const;

    // --- Processing contract with the render queue ---------------------------------------
    virtual bool prepare(uint32_t traversalStamp, PCameraNode* camera);
    virtual bool beginProcessing(PRenderInterface* renderInterface, void* vertices, void* indices,
                                 uintptr_t* handle);
    virtual bool process(PRenderInterface* renderInterface, uint32_t** syncWord, uintptr_t handle);
    virtual bool renderProcessed(PRenderInterface* renderInterface, uintptr_t handle);
    virtual bool processImmediate(PRenderInterface* renderInterface, void* vertices, void* indices) = 0;
    virtual bool finishProcessing(PRenderInterface* renderInterface) = 0;
    virtual bool render(PRenderInterface* renderInterface) = 0;

    // --- Material -----------------------------------------------------------------------
    // 5 for a shader instance without group; a new group sizes the streams.
    virtual PResult setShaderInstance(PShaderInstance* instance, PLinkHandler* handler);
    PResult setShaderInstance(PShaderInstance* instance, bool resolve);
    PShaderInstance* getShaderInstance() const { return m_shaderInstance; }
    virtual PResult compile();
    virtual void clearCompile();
    bool isCompiled() const { return m_compiled != 0; }

    // Own layers ORed with the shader group's.
    void updateLayerMask();
    PLayerSet& getLayers() { return m_layers; }
    uint64_t getEffectiveLayers() const { return m_effectiveLayers; }

    // --- List of the owner node ---------------------------------------------------------
    PVisibleRenderNode* getOwnerNode() const { return m_ownerNode; }
    void setOwnerNode(PVisibleRenderNode* node) { m_ownerNode = node; }
    PRenderInstance* getNextInstance() const { return m_nextInstance; }
    void setNextInstance(PRenderInstance* next) { m_nextInstance = next; }

    // Bytes of vertex data and indices streamed per draw (negative: 16-bit
    // indices); 0 for static data.
    uint32_t memorySizeForProcess = 0;
    int32_t s_indexCountForProcess = 0;

protected:
    // The shader-instance link alone, for the stream instance's resolve
    // step.
    PResult setShaderInstanceBase(PShaderInstance* instance, PLinkHandler* handler);
    PResult releaseStreamLinks(uint32_t from);
    // For subclasses that key their streams by something else than names.
    void setStreamKeyValue(uint32_t key) { m_streamKey = key & 0xFFFu; }

    uint8_t m_compiled = 0;

private:
    PRenderStream** streamSlots() { return m_streamCount <= 1 ? &m_inlineStream : m_streams; }
    PRenderStream* const* streamSlots() const { return m_streamCount <= 1 ? &m_inlineStream : m_streams; }

    // One stream is kept inline; more live on the heap.
    PRenderStream* m_inlineStream = nullptr;
    PRenderStream** m_streams = nullptr;
    uint32_t m_streamCount = 0;
    PVisibleRenderNode* m_ownerNode = nullptr;
    PShaderInstance* m_shaderInstance = nullptr;
    PRenderInstance* m_nextInstance = nullptr;
    uint32_t m_streamKey = 0;
    uint64_t m_effectiveLayers = 0;
    PLayerSet m_layers;
};

class PRenderStreamInstance : public PRenderInstance {
public:
    // Which source stream feeds a stream slot; -1 for none.
    struct StreamSource {
        int32_t sourceID;
        int32_t streamID;
    };

    PRenderStreamInstance(PDatabase* database, const char* name);
    ~PRenderStreamInstance() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    PResult setStreamCount(uint32_t count) override;
    bool processImmediate(PRenderInterface* renderInterface, void* vertices, void* indices) override;
    bool finishProcessing(PRenderInterface* renderInterface) override;
    // drawIndexSource, or drawArrays of the primitive: false without
    // "indices" or anything to draw.
    bool render(PRenderInterface* renderInterface) override;
    PResult setShaderInstance(PShaderInstance* instance, PLinkHandler* handler) override;
    using PRenderInstance::setShaderInstance;
    PResult setShaderInstance(PShaderInstance* instance, bool resolve);
    // Fills the empty slots from the records and rewrites the records of
    // filled ones; once.
    PResult compile() override;
    // Empties every slot; the records keep what to rebuild.
    void clearCompile() override;

    // 3 out of range; 5 when the source disagrees with the others (element
    // or packet counts).
    virtual PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler);
    PResult addSource(PRenderDataSource* source, PLinkHandler* handler);
    PResult setSourceCount(uint32_t count);
    uint32_t getSourceCount() const { return m_sourceCount; }
    PRenderDataSource* getSource(uint32_t index) const
    {
        return index < m_sourceCount ? m_sources[index] : nullptr;
    }
    PResult setIndices(PRenderDataSource* source, PLinkHandler* handler);
    PRenderDataSource* getIndices() const { return m_indices; }
    void unlinkSourceStreams(uint32_t index);
    // 3 for a slot or source out of range.
    PResult setStreamSource(uint32_t slot, const StreamSource& record);
    const StreamSource* getStreamSource(uint32_t slot) const
    {
        return slot < getStreamCount() && m_streamSources ? &m_streamSources[slot] : nullptr;
    }
    // Binds each parameter stream of the group to a source stream of the
    // same render type, least used first: 21 without shader instance, 17
    // without candidates, 7 when strict and one is unmatched.
    PResult resolveStreamSources(bool strict);
    // Elements of the first non-empty stream that is not per instance.
    uint32_t getVertexCount() const;
    // Whether the index source stays within the streams' elements.
    bool validate() const;

protected:
    // A source with packets cannot feed an instance that is not a network.
    static bool isPacketSource(const PRenderDataSource* source);
    PResult linkSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler);

private:
    PRenderDataSource** m_sources = nullptr;
    uint32_t m_sourceCount = 0;
    PRenderDataSource* m_indices = nullptr;
    StreamSource* m_streamSources = nullptr;
};

class PRenderStreamMultiInstance : public PRenderStreamInstance {
public:
    PRenderStreamMultiInstance(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    // Packet sources are refused (5).
    PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler) override;
    bool render(PRenderInterface* renderInterface) override;

    uint32_t instanceCount = 0;
};

// The object when its class is-a RENDERINSTANCE (RENDERSTREAMINSTANCE), else
// null.
PRenderInstance* asRenderInstance(PObject* object);
PRenderStreamInstance* asRenderStreamInstance(PObject* object);

} // namespace Zaviz
