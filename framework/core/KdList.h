// The framework's doubly linked list, circular through a sentinel node.
// Nodes made by the list are allocated one per value; nodes embedded in other
// objects can be linked too and are never freed by the list.
#pragma once

#include <cstdint>

template <class T> class KdList {
public:
    struct NodeBase {
        NodeBase* previous;
        NodeBase* next;
        // Joins the neighbours of this node.
        void Unlink()
        {
            previous->next = next;
            next->previous = previous;
            previous = next = this;
        }
    };
    struct Node : NodeBase {
        T value;
        Node() : NodeBase{this, this}, value() {}
        explicit Node(const T& v) : NodeBase{this, this}, value(v) {}
    };

    class Iterator {
    public:
        explicit Iterator(NodeBase* node = nullptr) : m_node(node) {}
        bool operator!=(const Iterator& other) const { return m_node != other.m_node; }
        bool operator==(const Iterator& other) const { return m_node == other.m_node; }
        Iterator operator++(int)
        {
            Iterator old = *this;
            m_node = m_node->next;
            return old;
        }
        Iterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        T& operator*() const { return static_cast<Node*>(m_node)->value; }
        T* operator->() const { return &static_cast<Node*>(m_node)->value; }
        NodeBase* GetNode() const { return m_node; }

    private:
        NodeBase* m_node;
    };

    KdList() : m_count(0) { m_sentinel.previous = m_sentinel.next = &m_sentinel; }
    ~KdList() { Clear(); }
    KdList(const KdList&) = delete;
    KdList& operator=(const KdList&) = delete;

    Iterator Begin() { return Iterator(m_sentinel.next); }
    Iterator End() { return Iterator(&m_sentinel); }
    Iterator Last() { return Iterator(m_sentinel.previous); }
    Iterator begin() { return Begin(); }
    Iterator end() { return End(); }

    uint32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    void PushBack(const T& value) { InsertBefore(End(), value); }
    void InsertBefore(Iterator position, const T& value) { Link(position.GetNode(), new Node(value)); }

    // Unlinks and frees the node; returns the node that followed it.
    Iterator Erase(Iterator position)
    {
        NodeBase* node = position.GetNode();
        if (node == &m_sentinel)
            return End();
        NodeBase* next = node->next;
        node->Unlink();
        --m_count;
        delete static_cast<Node*>(node);
        return Iterator(next);
    }

    // Erases the first node holding value; false when there is none.
    bool Remove(const T& value)
    {
        for (Iterator it = Begin(); it != End(); ++it) {
            if (*it == value) {
                Erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear()
    {
        Iterator it = Begin();
        while (it != End())
            it = Erase(it);
    }

    // Embedded nodes: linked and unlinked, never freed by the list.
    void PushBackNode(Node* node) { Link(&m_sentinel, node); }
    void InsertNodeBefore(Iterator position, Node* node) { Link(position.GetNode(), node); }
    void RemoveNode(Node* node)
    {
        node->Unlink();
        --m_count;
    }

private:
    void Link(NodeBase* before, NodeBase* node)
    {
        node->previous = before->previous;
        node->next = before;
        before->previous->next = node;
        before->previous = node;
        ++m_count;
    }

    uint32_t m_count;
    NodeBase m_sentinel;
};
