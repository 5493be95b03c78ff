// Intrusive singly linked list: T derives from PSimpleListElement<T>, and a
// list is a head pointer (null when empty). The list owns nothing.
#pragma once

namespace Zaviz {

template <class T> class PSimpleListElement {
public:
    virtual ~PSimpleListElement() = default;

    T* getNext() const { return m_next; }

    // The element's link receives the old head; the head becomes the element.
    static void insertAtHead(T* element, T** head)
    {
        element->m_next = *head;
        *head = element;
    }

    // The element, unlinked; null when it was not in the list.
    static T* removeFromList(T* element, T** head)
    {
        for (T** link = head; *link; link = &(*link)->m_next) {
            if (*link == element) {
                *link = element->m_next;
                element->m_next = nullptr;
                return element;
            }
        }
        return nullptr;
    }

private:
    T* m_next = nullptr;
};

} // namespace Zaviz
