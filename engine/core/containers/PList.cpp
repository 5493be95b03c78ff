/*
 * Links nodes between two sentinels that are members of the list, so a node has a neighbour on
 * both sides and neither insertion nor removal needs a case for an empty list or an end. Nodes
 * come from and go back to one source, the pool or the heap, chosen at construction.
 */
#include "engine/core/containers/PList.h"

#include <new>

#include "engine/core/memory/PBlockPool.h"

namespace Zaviz {

PList::PList() : PList(nullptr)
{
}

PList::PList(PBlockPool* nodePool) : m_nodePool(nodePool)
{
    m_front.next = &m_end;
    m_front.previous = nullptr;
    m_front.data = nullptr;
    m_end.next = nullptr;
    m_end.previous = &m_front;
    m_end.data = nullptr;
}

PList::~PList()
{
    while (!isEmpty())
        removeNode(m_front.next);
}

void PList::abandonNodes()
{
    if (!m_nodePool) {
        while (!isEmpty())
            removeNode(m_front.next);
        return;
    }
    // Only the sentinels are joined again; the nodes are not touched, and their blocks stay taken
    // until the pool releases them.
    m_front.next = &m_end;
    m_end.previous = &m_front;
}

PListNode* PList::allocateNode()
{
    if (!m_nodePool)
        return new PListNode;
    void* block = m_nodePool->allocate();
    return block ? ::new (block) PListNode : nullptr;
}

void PList::freeNode(PListNode* node)
{
    if (m_nodePool)
        m_nodePool->free(node);
    else
        delete node;
}

PListNode* PList::append(void* data)
{
    PListNode* node = allocateNode();
    if (!node)
        return nullptr;
    node->data = data;
    node->next = &m_end;
    node->previous = m_end.previous;
    m_end.previous->next = node;
    m_end.previous = node;
    return node;
}

PListNode* PList::prepend(void* data)
{
    PListNode* node = allocateNode();
    if (!node)
        return nullptr;
    node->data = data;
    node->previous = &m_front;
    node->next = m_front.next;
    m_front.next->previous = node;
    m_front.next = node;
    return node;
}

void PList::spliceBack(PList& other)
{
    // Splicing a list onto itself would end with its sentinels joined and its nodes lost. The
    // first node of an empty list is its own end sentinel, which must not be linked in here.
    if (&other == this || other.isEmpty())
        return;
    PListNode* first = other.m_front.next;
    PListNode* last = other.m_end.previous;
    first->previous = m_end.previous;
    m_end.previous->next = first;
    last->next = &m_end;
    m_end.previous = last;
    // The other list must end up empty, or its destructor would free nodes that this list now
    // owns.
    other.m_front.next = &other.m_end;
    other.m_end.previous = &other.m_front;
}

bool PList::isEmpty() const
{
    return m_front.next == &m_end;
}

void* PList::popBack()
{
    if (isEmpty())
        return nullptr;
    PListNode* last = m_end.previous;
    // Read before removeNode(), which frees the node.
    void* data = last->data;
    removeNode(last);
    return data;
}

void PList::removeNode(PListNode* node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
    freeNode(node);
}

bool PList::contains(const PListNode* node) const
{
    for (const PListNode* walk = m_front.next; walk->next; walk = walk->next) {
        if (walk == node)
            return true;
    }
    return false;
}

bool PList::removeIfListed(PListNode* node)
{
    if (!node || !contains(node))
        return false;
    removeNode(node);
    return true;
}

} // namespace Zaviz
