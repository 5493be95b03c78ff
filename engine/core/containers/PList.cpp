#include "engine/core/containers/PList.h"

namespace Zaviz {

PList::PList()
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

PListNode* PList::append(void* data)
{
    PListNode* node = new PListNode;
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
    PListNode* node = new PListNode;
    if (!node)
        return nullptr;
    node->data = data;
    node->previous = &m_front;
    node->next = m_front.next;
    m_front.next->previous = node;
    m_front.next = node;
    return node;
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
    void* data = last->data;
    removeNode(last);
    return data;
}

void PList::removeNode(PListNode* node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
    delete node;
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
