/*
 * Links and unlinks device records through their own pointers, so both take constant time and
 * allocate nothing.
 */
#include "engine/d3d9/PCoreD3DBoundData.h"

namespace Zaviz {

void PCoreD3DBoundList::linkFront(PCoreD3DBoundData* record)
{
    if (!record)
        return;
    record->previous = nullptr;
    record->next = m_head;
    if (m_head)
        m_head->previous = record;
    m_head = record;
}

void PCoreD3DBoundList::unlink(PCoreD3DBoundData* record)
{
    // A record just unlinked has no predecessor and is not the head, so a second unlink stops
    // here.
    if (!record || (record != m_head && !record->previous))
        return;
    if (record->previous)
        record->previous->next = record->next;
    else
        m_head = record->next;
    if (record->next)
        record->next->previous = record->previous;
    record->previous = nullptr;
    record->next = nullptr;
}

} // namespace Zaviz
