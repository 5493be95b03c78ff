// A node that edits the list of lights in force for its subtree (element
// LIGHTINFLUENCENODE): it names lights (LIGHTINFLUENCE children) and a
// behaviour that combines them with the list coming from above.
#pragma once

#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PLightInfluenceBehaviour;
class PLightNode;

class PLightInfluenceNode : public PNode {
public:
    struct Influence {
        Influence* next = nullptr;
        PLightNode* light = nullptr;
    };

    PLightInfluenceNode(PDatabase* database, const char* name);
    // Removes the links and frees the entries.
    ~PLightInfluenceNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* influenceClass();

    // Children nodes come first; the LIGHTINFLUENCE elements follow them.
    const PClassDescriptor* trailingElementClass() const override { return influenceClass(); }
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    // Every entry's link is removed; the entries stay.
    PResult releaseLinks() override;

    // 23 when the light is listed already, 1 for null, 13 out of memory;
    // else appended and linked through the handler (null: the default), the
    // entry dropped again when linking fails.
    PResult addInfluence(PLightNode* light, PLinkHandler* handler);
    const Influence* getInfluences() const { return m_influences; }
    uint32_t getInfluenceCount() const;
    bool hasInfluence(const PNode* light) const;

    const PLightInfluenceBehaviour* getBehaviour() const { return m_behaviour; }
    // Null keeps the current behaviour.
    void setBehaviour(const PLightInfluenceBehaviour* behaviour)
    {
        if (behaviour)
            m_behaviour = behaviour;
    }

    // The light list of the subtree: a copy of the context edited by the
    // behaviour, when the node is enabled and a context is given; else the
    // context itself.
    PTraversalContext* makeChildContext(PTraversalContext* context, uint32_t flag) override;
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // Always visible.
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

private:
    void freeInfluences();

    Influence* m_influences = nullptr;
    const PLightInfluenceBehaviour* m_behaviour;
};

} // namespace Zaviz
