// Vertex attribute tables: attribute values (a fixed number of components)
// mapped to dense indices 0, 1, 2 ... in order of first insertion, so that
// identical values share one index. Values are compared as bit patterns (no
// tolerance: +0.0 and -0.0 differ, NaNs of one pattern are equal) and kept
// by pointer: an inserted value must stay in place and unchanged for the
// table's life. This is the welding engine under the run-time meshes and
// makeRenderDataSourceUnique.
#pragma once

#include <cstdint>

#include "engine/core/attributes/PUtility.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PBase.h"

namespace Zaviz {

class PBlockPool;
class PRenderDataSource;

// The byte table: values of valueSize bytes, hashed and compared byte by
// byte.
class PVertexAttributeTable : public PBase {
public:
    static constexpr uint32_t kBucketCount = 1024;
    // A bucket that has taken more inserts than this since its last
    // rebalance is rebuilt perfectly balanced.
    static constexpr uint32_t kRebalanceInserts = 50;
    static constexpr uint32_t kNodesPerChunk = 1000;
    // addValue's answer when no node could be had.
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    PVertexAttributeTable(uint32_t componentCount, uint32_t componentSize);
    ~PVertexAttributeTable() override;
    PVertexAttributeTable(const PVertexAttributeTable&) = delete;
    PVertexAttributeTable& operator=(const PVertexAttributeTable&) = delete;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The index of the value among the distinct values (a new value gets the
    // next index); kNoIndex when the node pool cannot grow (or could not be
    // made), the table then unchanged.
    uint32_t addValue(const void* value);
    uint32_t getCount() const { return m_count; }
    uint32_t getComponentCount() const { return m_componentCount; }
    uint32_t getValueSize() const { return m_valueSize; }
    // Writes every distinct value at destination + index * valueSize: the
    // count.
    uint32_t copyValues(void* destination) const;

protected:
    struct Node {
        Node* sameHash;
        Node* left;
        Node* right;
        const void* value;
        uint32_t hash;
        uint32_t index;
    };

    // True when any element of the two values differs.
    virtual bool isDifferent(const void* stored, const void* candidate) const;
    virtual uint32_t hash(const void* candidate) const;
    virtual void copy(void* destination, const void* source) const;

    // Calls visit(node) for every node, chains included, in no set order.
    template <class Visit> void forEachNode(Visit visit) const;

private:
    void rebalance(uint32_t bucket);

    PBlockPool* m_nodePool;
    uint32_t m_componentCount;
    uint32_t m_valueSize;
    Node* m_buckets[kBucketCount];
    uint32_t m_insertsSinceBalance[kBucketCount];
    uint32_t m_count = 0;
};

// Values of componentCount components of the unsigned type T (32- or 16-bit),
// hashed and compared component by component.
template <class T> class PVertexTypeAttributeTable : public PVertexAttributeTable {
public:
    explicit PVertexTypeAttributeTable(uint32_t componentCount)
        : PVertexAttributeTable(componentCount, uint32_t(sizeof(T)))
    {
    }

    // As copyValues; with a component destination, component k of each
    // value is also written there at the value's index.
    uint32_t copyValuesAndComponent(void* destination, uint32_t component, T* componentDestination) const;

protected:
    bool isDifferent(const void* stored, const void* candidate) const override;
    uint32_t hash(const void* candidate) const override;
    void copy(void* destination, const void* source) const override;
};

extern template class PVertexTypeAttributeTable<unsigned int>;
extern template class PVertexTypeAttributeTable<unsigned short>;

// The 32-bit table the mesh builders make for 32-bit data and corner tuples.
class PVertexIntAttributeTable : public PVertexTypeAttributeTable<unsigned int> {
public:
    explicit PVertexIntAttributeTable(uint32_t componentCount) : PVertexTypeAttributeTable(componentCount) {}
};

// Welds the vertices of a source in place: vertices equal in every stream
// become one, every stream's block holds the distinct vertices only, the
// indices name them, primitives made degenerate are dropped and the index
// width becomes the narrowest that holds the distinct count. 5 for a source
// with packets, without index source or indices, with indices of another
// width or at or beyond the vertex count, or whose streams share a data
// block (or lie in blocks of several streams); 0 with nothing changed when
// the streams' element counts are not one common non-zero value or a
// stream has no data; a block that cannot be laid out again gives its
// result.
PResult makeRenderDataSourceUnique(PRenderDataSource* source);

// "Unique" (priority 255): welding needs no start or stop work.
class PUtilityUnique : public PUtility {
public:
    PUtilityUnique() : PUtility("Unique", 255) {}

    static PUtilityUnique* instance();
};

} // namespace Zaviz
