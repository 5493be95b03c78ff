// Line picking that keeps every hit: the boxes of the visible render nodes
// a line enters, as records sorted by entry distance in the caller's list,
// besides the nearest node that the line traversal keeps. The records come
// from a pool of 16: hits beyond them are not listed (the nearest is still
// kept).
#pragma once

#include <cstdint>

#include "engine/geometry/PTraversalIntersectLine.h"
#include "framework/core/KdList.h"

struct KdLineHit {
    Zaviz::PNode* node = nullptr;
    float distance = 0.0f;
};

class KdLineHitPool {
public:
    static constexpr uint32_t kRecordCount = 16;

    // A free record, or null when all 16 are in use.
    KdLineHit* Take();
    // Every record free again.
    void ReleaseAll() { m_used = 0; }
    uint32_t GetUsedCount() const { return m_used; }

private:
    KdLineHit m_records[kRecordCount];
    uint32_t m_used = 0;
};

class KdTraversalIntersectLineListSort : public Zaviz::PTraversalIntersectLine {
public:
    KdTraversalIntersectLineListSort(KdList<KdLineHit*>* list, KdLineHitPool* pool, const Vector3& lineStart,
                                     const Vector3& lineDirection);

    // Empties the list and the pool, then walks the root's subtree; true when
    // the walk ran to its end.
    bool Run(Zaviz::PNode* root);
    // Visible render nodes only: a hit becomes the nearest when nearer, and
    // a record inserted before the first record of a larger distance.
    int32_t visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext* context) override;

private:
    KdList<KdLineHit*>* m_list;
    KdLineHitPool* m_pool;
};
