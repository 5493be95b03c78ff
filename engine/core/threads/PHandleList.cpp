/*
 * Adds and removes records under one lock, so a handle's lookup and unlinking cannot interleave
 * with another thread's.
 */
#include "engine/core/threads/PHandleList.h"

namespace Zaviz {

PListNode* PHandleList::add(void* record)
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_list.append(record);
}

void* PHandleList::remove(PListNode* handle)
{
    std::lock_guard<std::mutex> guard(m_guard);
    if (!handle || !m_list.contains(handle))
        return nullptr;
    // Read first, because removeNode frees the node.
    void* record = handle->data;
    m_list.removeNode(handle);
    return record;
}

} // namespace Zaviz
