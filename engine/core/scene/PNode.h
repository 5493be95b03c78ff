// The scene-graph node every node class of the engine derives from: a parent
// (the object's owner link), an ordered list of children, a local transform
// and the world matrix made from it, bounds, a node mask and flags. It reads
// and writes itself as the element NODE with the data children TRANSFORM and
// BOUNDINGBOX, and tells its ancestors when its subtree changes.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

struct PDataTypeInfo;
class PTraversal;
class PTraversalContext;
class PVisibleTraversal;

// A node's values read from a file in one step (PBinaryParser::
// readPlainElement), from which it is made whole: its name, numbers,
// transform and bounds (minimum, then maximum).
struct PLoadedNode {
    PObject::PLoadedName name;
    uint32_t nodeMask;
    uint8_t stopTraversal;
    uint8_t isEnabled;
    Matrix4 localTransform;
    // Minimum then maximum; the last two floats are room for reading each
    // three as four, and are never taken as values.
    float bounds[8];
};

class PNode : public PObject {
public:
    PNode(PDatabase* database, const char* name);
    // A node as its load makes it from the values, without parent or
    // children: its world matrix is its transform. Unnamed when out of
    // memory; not entered.
    PNode(PDatabase* database, const PLoadedNode& loaded);
    // Leaves the parent; releases the links of the whole subtree, then
    // deletes the subtree bottom-up.
    ~PNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    // The data children of NODE: records without class of their own.
    static PClassDescriptor* transformClass();
    static PClassDescriptor* boundingBoxClass();
    // The data type of a transform's and a bounding box's values (float).
    static const PDataTypeInfo* dataType();
    // Registers NODE, TRANSFORM and BOUNDINGBOX, in that order.
    static PResult registerClasses();
    static void unregisterClasses();
    static int32_t s_stopTraversalAttribute;
    static int32_t s_nodeMaskAttribute;
    static int32_t s_nicknameAttribute;
    static int32_t s_isEnabledAttribute;

    // Children are read in file order and each is put first, so a loaded
    // node holds its children in the reverse of the file's order; saving
    // writes memory order.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    // Copies everything but the world matrix; children are cloned through
    // the handler and keep their order.
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    // A copy of the subtree through a scene cloner: links between nodes of
    // the subtree point at the copies, links out of it at the originals.
    // The database defaults to the node's own. Null with the result on
    // failure.
    PObject* clone(PDatabase* database, PResult* result) override;
    // A plain node (exactly this class) hands over its nickname: its
    // destructor frees nothing more than the nickname and its block, and
    // its subtree's nodes are each asked in turn.
    bool leavesInItsPool(PStringFreeBatch& strings, bool alone) override;
    bool leavesInItsPoolOnAnyThread(PStringFreeBatch& strings) override;
    // A node with a parent: the parent deletes it with its subtree.
    bool isDeletedByItsOwner() const override;
    void cutLinksAcrossDatabases() override;

    // --- Operations the node classes override ------------------------------
    // Stores the parent link: 0, or 5 when the parent lives in another
    // database or is this node or one of its descendants.
    virtual PResult setParent(PNode* parent);
    // Visible-traversal visit: the context for the children.
    virtual PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal);
    // Visible-traversal cull test: non-zero when the node tests itself.
    virtual int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal);
    // Visible-traversal visit without culling: the context for the children.
    virtual PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal);
    // True for nodes the render code draws (visible render nodes).
    virtual bool isVisibleRenderNode() const;
    // The context handed to the children.
    virtual PTraversalContext* makeChildContext(PTraversalContext* context, uint32_t flag);
    // Told by the generic traversal walk after each visit: answers the value.
    virtual PTraversalContext* onTraversalVisit(PTraversal* traversal, PTraversalContext* context);
    // Told by the visible traversal when it has tested the node against the
    // view: answers the value.
    virtual PTraversalContext* onInsideView(PVisibleTraversal* traversal, PTraversalContext* context);
    // Told on the attaching node and every ancestor when a child joins.
    virtual void onSubtreeAttached(PNode* attachingNode, PNode* child);
    // Told on the detaching node and every ancestor when a child leaves.
    virtual void onSubtreeDetached(PNode* detachingNode, PNode* child);
    // The class of the elements a node of this kind writes after its child
    // nodes, inside its own element (render nodes: their render instances);
    // null when only nodes may follow. Loading stops its child loop there
    // and leaves those elements to the subclass.
    virtual const PClassDescriptor* trailingElementClass() const { return nullptr; }
    // A second class of such elements, for nodes whose own elements may
    // follow the children directly (skin nodes without render instances).
    virtual const PClassDescriptor* secondTrailingElementClass() const { return nullptr; }

    // --- Hierarchy ----------------------------------------------------------
    // Makes the child this node's first child, taking it from its parent:
    // 1 null; 5 another database, or the child is this node or an ancestor
    // of it. No ancestor is told (the loader attaches this way).
    PResult attachFirstChild(PNode* child);
    // attachFirstChild, then every ancestor from this node up is told.
    PResult addChild(PNode* child);
    // Links the new child right after an existing child: 5 when the
    // existing one is not a child of this node or the new one cannot be
    // attached (as attachFirstChild).
    PResult insertChildAfter(PNode* existing, PNode* child);
    // After the last child, or first when there is none.
    PResult appendChild(PNode* child);
    PNode* getLastChild() const;
    // True when the node was detached from a parent.
    bool removeFromParent();
    // False when the child is not in the list; else unlinked, parentless,
    // and every ancestor from this node up told.
    bool detachChild(PNode* child);
    // To the end / the front of the parent's children: 0 (also without
    // parent or when already there); 17 when the parent does not list it.
    PResult moveToBack();
    PResult moveToFront();

    PNode* getParent() const;
    PNode* getFirstChild() const { return m_firstChild; }
    PNode* getNextSibling() const { return m_nextSibling; }

    // --- Fields --------------------------------------------------------------
    // A string-heap copy (null clears): 0, 13 out of memory.
    PResult setNickname(const char* nickname);
    const char* getNickname() const { return m_nickname; }
    PResult setEnabled(bool enabled);
    bool isEnabled() const { return m_isEnabled != 0; }
    void setNodeMask(uint32_t mask) { m_nodeMask = mask; }
    uint32_t getNodeMask() const { return m_nodeMask; }
    void setStopTraversal(bool stop) { m_stopTraversal = stop ? 1 : 0; }
    bool getStopTraversal() const { return m_stopTraversal != 0; }
    // The visible traversals' stamp for which the culled flag holds (-1:
    // none).
    int32_t getCullKey() const { return m_cullKey; }
    void setCullKey(int32_t key) { m_cullKey = key; }
    bool isCulled() const { return m_culled != 0; }
    void setCulled(bool culled) { m_culled = culled ? 1 : 0; }
    // The stamp of the last traversal that visited the node; parent chains
    // already brought up to date for a traversal carry its stamp.
    uint32_t getTraversalStamp() const { return m_traversalStamp; }
    void setTraversalStamp(uint32_t stamp) { m_traversalStamp = stamp; }
    // Set while the node's bounds are known to lie inside the view of the
    // current visible traversal.
    bool isInView() const { return m_inView != 0; }
    void setInView(bool inView) { m_inView = inView ? 1 : 0; }

    const Matrix4& getLocalTransform() const { return m_localTransform; }
    void setLocalTransform(const Matrix4& transform) { m_localTransform = transform; }
    const Matrix4& getWorldMatrix() const { return m_worldMatrix; }
    void setWorldMatrix(const Matrix4& world) { m_worldMatrix = world; }
    const Vector3& getBoundsMin() const { return m_boundsMin; }
    const Vector3& getBoundsMax() const { return m_boundsMax; }
    void setBounds(const Vector3& minimum, const Vector3& maximum)
    {
        m_boundsMin = minimum;
        m_boundsMax = maximum;
    }

    // world = parent's world x local, the parent brought up to date first
    // (up to the root); local alone without parent.
    void updateWorldMatrix();

    // The node when the object is-a NODE, else null.
    static PNode* asNode(PObject* object);
    // The topmost node of the node's parent chain (the node itself without
    // parent); null for null.
    static PNode* getTopAncestor(PNode* node);

protected:
    // For leavesInItsPool: whether the node may leave in its pool by what
    // it holds of a node's (children only when not `alone`), its nickname
    // then handed over to `strings`.
    bool leavesAsNode(PStringFreeBatch& strings, bool alone);

private:
    // Tells this node and each ancestor.
    void notifyAttached(PNode* child);
    void notifyDetached(PNode* child);
    // 1 null; 5 when the child cannot become a child of this node.
    PResult checkNewChild(const PNode* child) const;
    // The link that points at the child in this node's list, or null.
    PNode** findChildLink(const PNode* child);
    // Detaches, in one walk of the list, every child in the database
    // (`inDatabase`) or every child in another; each ancestor is told.
    void detachChildrenOf(const PDatabase* database, bool inDatabase);

    char* m_nickname = nullptr;
    PNode* m_firstChild = nullptr;
    PNode* m_nextSibling = nullptr;
    uint32_t m_nodeMask = 0;
    int32_t m_cullKey = -1;
    // No traversal has this stamp yet (the counter starts at 0).
    uint32_t m_traversalStamp = 0xFFFFFFFFu;
    uint8_t m_inView = 0;
    uint8_t m_culled = 0;
    uint8_t m_stopTraversal = 0;
    uint8_t m_isEnabled = 1;
    // Both start as the identity (set by the constructor).
    Matrix4 m_localTransform;
    Matrix4 m_worldMatrix;
    Vector3 m_boundsMin = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    Vector3 m_boundsMax = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
};

} // namespace Zaviz
