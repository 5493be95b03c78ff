/*
 * Gathers the visible nodes whose bounds a line enters into a list sorted by distance. Run resets
 * the list and the pool together, then the traversal calls visitBeforeChildren, which updates the
 * nearest hit and links a pool record into the list.
 */
#include "framework/media/KdTraversalIntersectLineListSort.h"

#include "engine/core/scene/PNode.h"

KdLineHit* KdLineHitPool::Take()
{
    if (m_used == kRecordCount)
        return nullptr;
    KdLineHit* record = &m_records[m_used++];
    *record = KdLineHit();
    return record;
}

KdTraversalIntersectLineListSort::KdTraversalIntersectLineListSort(KdList<KdLineHit*>* list,
                                                                   KdLineHitPool* pool,
                                                                   const Vector3& lineStart,
                                                                   const Vector3& lineDirection)
    : PTraversalIntersectLine(lineStart, lineDirection), m_list(list), m_pool(pool)
{
}

bool KdTraversalIntersectLineListSort::Run(Zaviz::PNode* root)
{
    // The list's pointers refer to pool records, which Take overwrites from the first one again,
    // so both are emptied together.
    if (m_list)
        m_list->Clear();
    if (m_pool)
        m_pool->ReleaseAll();
    return traverse(root);
}

int32_t KdTraversalIntersectLineListSort::visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext*)
{
    if (!node->isVisibleRenderNode())
        return kContinue;
    node->updateWorldMatrix();
    float distance = 0.0f;
    if (!Zaviz::intersectNodeBounds(lineStart, Vector3::add(lineStart, lineDirection), node, &distance))
        return kContinue;
    // This comes before a record is taken, so the nearest hit stays right when the pool has run
    // out.
    if (distance < nearestDistance) {
        nearestDistance = distance;
        nearestNode = node;
    }
    KdLineHit* record = m_list && m_pool ? m_pool->Take() : nullptr;
    if (!record)
        return kContinue;
    record->node = node;
    record->distance = distance;
    auto position = m_list->Begin();
    // Equal distances are stepped past, so ties keep visiting order: 2 put into 1, 2, 3 lands just
    // before 3.
    while (position != m_list->End() && (*position)->distance <= distance)
        ++position;
    m_list->InsertBefore(position, record);
    return kContinue;
}
