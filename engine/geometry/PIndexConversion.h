// Index sources converted in place: to another primitive (every drawable
// read as a triangle list, for instance), to another index width, out of
// primitive restart, or from a triangle list into one stitched triangle
// strip. Also two reorderings for the vertex cache: primitives by a scored
// model of an LRU cache, and vertices into order of first use.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/attributes/PUtility.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PRenderDataSource;
class PRenderIndexSource;
class PRenderStream;
struct PDataTypeInfo;

// Walks an index source as another primitive and hands every index of the
// result to emit. Indices holding the restart index (when restart is on)
// break primitives as the conversion table says.
class PIndexConverterBase {
public:
    PIndexConverterBase(bool restartEnabled, uint32_t restartIndex)
        : m_restartEnabled(restartEnabled), m_restartIndex(restartIndex)
    {
    }
    virtual ~PIndexConverterBase() = default;

    // False when the pair of primitives is not converted; a source of a
    // width other than 32, 16 or 8 bits emits nothing.
    bool convert(const PRenderIndexSource* source, uint32_t targetPrimitive);
    uint32_t getEmittedCount() const { return m_emittedCount; }

protected:
    virtual void emit(uint32_t index) = 0;
    uint32_t m_emittedCount = 0;

private:
    bool isRestart(uint32_t index) const { return m_restartEnabled && index == m_restartIndex; }
    void line(uint32_t a, uint32_t b);
    // False when the triple holds a restart index.
    bool triangle(uint32_t a, uint32_t b, uint32_t c);
    void triangleEdges(uint32_t a, uint32_t b, uint32_t c);
    void quadEdges(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    bool m_restartEnabled;
    uint32_t m_restartIndex;
};

// Counts what a conversion emits.
class PIndexCounter : public PIndexConverterBase {
public:
    using PIndexConverterBase::PIndexConverterBase;

protected:
    void emit(uint32_t) override { ++m_emittedCount; }
};

// Keeps what a conversion emits, up to the capacity it was made for.
class PIndexAccumulator : public PIndexConverterBase {
public:
    PIndexAccumulator(bool restartEnabled, uint32_t restartIndex, uint32_t capacity)
        : PIndexConverterBase(restartEnabled, restartIndex), m_indices(capacity)
    {
    }
    const std::vector<uint32_t>& getIndices() const { return m_indices; }

protected:
    void emit(uint32_t index) override
    {
        if (m_emittedCount < m_indices.size())
            m_indices[m_emittedCount] = index;
        ++m_emittedCount;
    }

private:
    std::vector<uint32_t> m_indices;
};

// Converts the source in place to the primitive and the index type (null:
// the source's own). 5 for an unsupported pair of primitives or target
// width, or an index that does not fit the target width; 7 for a source of
// another width; 13 out of memory; for a triangle list into a triangle
// strip, 24 when the largest index is 65535 or more and 9 when the
// stripifier gives nothing. A failure leaves the source as it was.
PResult convertIndexSource(PRenderIndexSource* source, uint32_t targetPrimitive,
                           const PDataTypeInfo* targetType = nullptr);

// A vertex of the cache model and the primitive reordering.
struct PVCacheVertex {
    int32_t cachePosition = -1;
    float score = 0.0f;
    // The primitives not yet emitted that use the vertex, ascending.
    std::vector<uint32_t> remainingPrimitives;
};

class PVCacheOptimizer;

// A model of a post-transform vertex cache of a given size: slot 0 holds
// the vertex used last.
class PVCache {
public:
    PVCache(uint32_t size, PVCacheOptimizer* optimizer);
    virtual ~PVCache() = default;

    virtual void use(PVCacheVertex* vertex) = 0;
    uint32_t getSize() const { return uint32_t(m_slots.size()); }
    PVCacheVertex* getSlot(uint32_t slot) const { return m_slots[slot]; }
    // (1 - i / N)^2.06, times 1.1 for the four most recent slots.
    float getPositionScore(int32_t slot) const { return slot < 0 ? 0.0f : m_positionScores[slot]; }

protected:
    std::vector<PVCacheVertex*> m_slots;
    std::vector<float> m_positionScores;
    PVCacheOptimizer* m_optimizer;
};

// Least recently used: a vertex used moves to slot 0, pushing the others
// down, the last one out.
class PVCacheLRU : public PVCache {
public:
    using PVCache::PVCache;
    void use(PVCacheVertex* vertex) override;
};

// One reordering of a list of primitives (2, 3 or 4 indices each) for a
// cache of the given size.
class PVCacheOptimizer {
public:
    PVCacheOptimizer(std::vector<uint32_t> indices, uint32_t primitiveSize, uint32_t cacheSize)
        : m_indices(std::move(indices)), m_primitiveSize(primitiveSize), m_cacheSize(cacheSize)
    {
    }

    // 17 without indices, 9 when no candidate is left, 13 out of memory.
    PResult optimize();
    const std::vector<uint32_t>& getIndices() const { return m_indices; }
    // The vertex's score from its cache position and its remaining
    // primitives, and then the scores of those primitives.
    void rescore(PVCacheVertex* vertex);

private:
    struct Primitive {
        bool emitted = false;
        float score = 0.0f;
        PVCacheVertex* vertices[4] = {};
    };

    float vertexScore(const PVCacheVertex& vertex) const;
    void scorePrimitive(Primitive& primitive) const;

    std::vector<uint32_t> m_indices;
    uint32_t m_primitiveSize;
    uint32_t m_cacheSize;
    std::vector<PVCacheVertex> m_vertices;
    std::vector<Primitive> m_primitives;
    PVCache* m_cache = nullptr;
};

// Reorders the primitives of the source for a 32-entry LRU cache (strips,
// fans, loops and quad strips first become lists): 24 for points and other
// primitives, 7 for another index width; 0 for a source without indices.
PResult optimizePrimitiveOrder(PRenderIndexSource* source);

// Renumbers vertices into order of first use.
class PVertexRemap {
public:
    static constexpr uint32_t kNoRestart = 0xFFFFFFFFu;

    PVertexRemap(std::vector<uint32_t> indices, uint32_t restartIndex)
        : m_indices(std::move(indices)), m_restartIndex(restartIndex)
    {
    }

    // 17 without indices, 13 out of memory.
    PResult remap();
    // Moves the stream's first usedCount elements so that element i holds
    // the old element newToOld[i]: 7 before remap, 5 when the stream's data
    // holds fewer elements.
    PResult reorderStream(PRenderStream* stream) const;
    const std::vector<uint32_t>& getIndices() const { return m_indices; }
    uint32_t getUsedCount() const { return m_usedCount; }

private:
    std::vector<uint32_t> m_indices;
    std::vector<uint32_t> m_newToOld;
    uint32_t m_usedCount = 0;
    uint32_t m_restartIndex;
    bool m_remapped = false;
};

// Renumbers the source's vertices in order of first use and moves every
// stream's data along: 24 without index source, 7 for another index width,
// 5 for an index beyond a stream's elements; 0 without indices.
PResult optimizeVertexOrder(PRenderDataSource* source);

// "IndexSource" (priority 255): the conversions need no start or stop work.
class PUtilityIndex : public PUtility {
public:
    PUtilityIndex() : PUtility("IndexSource", 255) {}

    static PUtilityIndex* instance();
};

} // namespace Zaviz
