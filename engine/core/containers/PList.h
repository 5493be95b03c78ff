// The engine's doubly linked list of data pointers. The list owns its nodes
// (allocated on the engine heap, or from a block pool the owner of a long
// list gives it), not the data they point to.
#pragma once

#include <new>

#include "engine/core/memory/PMemoryBase.h"

namespace Zaviz {

class PBlockPool;

// A real node has a non-null next link; the end sentinel's next link is null.
struct PListNode : public PMemoryBase {
    PListNode* next;
    PListNode* previous;
    void* data;
};

class PList {
public:
    PList();
    // Nodes come from the pool (blocks of at least sizeof(PListNode)), which
    // must outlive the list; a null pool means the heap.
    explicit PList(PBlockPool* nodePool);
    // Removes and frees every node.
    ~PList();
    PList(const PList&) = delete;
    PList& operator=(const PList&) = delete;

    // The new node at the end (or front), null when out of memory.
    PListNode* append(void* data);
    PListNode* prepend(void* data);
    // append with the node made in `block`, a block the caller took from the
    // list's pool itself: a caller that holds the pool by its own type takes
    // the block without a call.
    PListNode* appendInBlock(void* block, void* data)
    {
        PListNode* node = ::new (block) PListNode;
        node->data = data;
        node->next = &m_end;
        node->previous = m_end.previous;
        m_end.previous->next = node;
        m_end.previous = node;
        return node;
    }
    bool isEmpty() const;
    // The last node's data (the node is freed); null on an empty list.
    void* popBack();
    // Unlinks and frees a node of this list.
    void removeNode(PListNode* node);
    // Whether the node is one of this list's (linear walk).
    bool contains(const PListNode* node) const;
    // Removes the node when it is one of this list's.
    bool removeIfListed(PListNode* node);
    // Moves every node of the other list, in its order, to the end of this
    // one, which frees them from now on: their memory must be this list's
    // to free (both lists on the heap, or the other's pool handed to this
    // list's pool first).
    void spliceBack(PList& other);
    // Empties the list without giving its nodes back one by one, for a list
    // whose pool is about to release its chunks (a list on the heap frees
    // them).
    void abandonNodes();

    PListNode* first() const { return m_front.next; }

private:
    PListNode* allocateNode();
    void freeNode(PListNode* node);

    PBlockPool* m_nodePool = nullptr;
    // Front sentinel: next is the first node, previous is null.
    PListNode m_front;
    // End sentinel: next is null, previous is the last node.
    PListNode m_end;
};

class PListIterator {
public:
    PListIterator() = default;
    explicit PListIterator(const PList& list) { begin(list); }

    void begin(const PList& list) { m_node = list.first(); }
    bool isValid() const { return m_node && m_node->next; }
    void* get() const { return m_node->data; }
    PListNode* getNode() const { return m_node; }
    void next() { m_node = m_node->next; }

private:
    PListNode* m_node = nullptr;
};

} // namespace Zaviz
