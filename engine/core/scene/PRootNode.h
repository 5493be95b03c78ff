// The top of a scene graph in a database (element ROOTNODE, a NODE). The
// loader lists every root node it reads in its database's root nodes. A
// root keeps the light nodes of its subtree, in the order they came, and
// hands its children a context that lists the enabled ones.
#pragma once

#include "engine/core/containers/PList.h"
#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PRootNode : public PNode {
public:
    PRootNode(PDatabase* database, const char* name);
    // A root as its load makes it from the values (see PNode).
    PRootNode(PDatabase* database, const PLoadedNode& loaded);
    // Makes a root from the values in a block of the pool (of the heap when
    // null), as the class's create callback makes one: null when out of
    // memory, its name's copy included. Not entered. With `plainPool` the
    // pool is a PBlockPool itself (not a kind that locks), whose blocks are
    // taken without a call.
    static PRootNode* createLoaded(PBlockPool* pool, PDatabase* database, const PLoadedNode& loaded,
                                   bool plainPool = false);
    // A root without parent leaves its database's root list first, so that
    // nothing walks the list into a deleted node.
    ~PRootNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    // The node part, then the lights of the loaded subtree are listed.
    PResult load(PParser* parser) override;

    // A plain root (exactly this class) hands over its nickname and gives
    // back its list of lights (the light nodes are asked in turn).
    bool leavesInItsPool(PStringFreeBatch& strings, bool alone) override;
    // The same for a plain root that lists no light.
    bool leavesInItsPoolOnAnyThread(PStringFreeBatch& strings) override;

    // 5 when the light is listed already (or null); else appended: 0, 13.
    PResult addLight(PNode* light);
    // 5 when it is not listed; else removed: 0.
    PResult removeLight(PNode* light);
    // Lists (unlists) every light node of the subtree, the top included.
    void addLightsOfSubtree(PNode* top);
    void removeLightsOfSubtree(PNode* top);
    // The light nodes of the subtree, in the order they were added.
    const PList& getLights() const;
    uint32_t getLightCount() const;

    void onSubtreeAttached(PNode* attachingNode, PNode* child) override;
    void onSubtreeDetached(PNode* detachingNode, PNode* child) override;
    PTraversalContext* makeChildContext(PTraversalContext* context, uint32_t flag) override;
    // A copy of the context (from the engine's scratch heap) that lists the
    // enabled lights, their world matrices brought up to date for the
    // root's traversal stamp; null without a context or memory.
    PTraversalContext* makeLightContext(PTraversalContext* context, uint32_t flag);

    // Whether the node is a light node.
    static bool isLightNode(const PNode* node);
    // Lights listed by the roots of every database: while there is none, a
    // plain root leaving in its pool does not read its list.
    static uint64_t getListedLightCount();

    static PResult registerClasses();
    static void unregisterClasses();

private:
    PListNode* findLight(const PNode* light) const;
    // Frees the list of lights once it holds none.
    void dropEmptyLights();

    // Made with the first light listed and freed with the last, so that a
    // root without lights (most roots of a loaded scene) carries one
    // pointer: its pool block is 304 bytes where the list inside made it
    // 352, fewer lines for a load to write and a destruction to read.
    PList* m_lights = nullptr;
};

} // namespace Zaviz
