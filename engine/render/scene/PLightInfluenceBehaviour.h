// The named ways a light-influence node builds its subtree's list of lights
// from the list in force above it: "Replace", "Add" and "Subtract" are
// there from the start; more can be registered by name.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PLightInfluenceNode;
class PTraversalContext;

class PLightInfluenceBehaviour {
public:
    // Fills the new context's light list from the incoming one and the node.
    using Callback = void (*)(PTraversalContext* made, const PTraversalContext* incoming,
                              PLightInfluenceNode* node);

    PLightInfluenceBehaviour(const char* name, Callback callback) : m_name(name), m_callback(callback) {}

    const char* getName() const { return m_name; }
    void apply(PTraversalContext* made, const PTraversalContext* incoming, PLightInfluenceNode* node) const
    {
        m_callback(made, incoming, node);
    }

    // Appends a behaviour that outlives its registration (a static object
    // in practice): 1 for null, 17 for a null name or callback, 18 for a
    // name already present.
    static PResult registerBehaviour(PLightInfluenceBehaviour* behaviour);
    // Unlinks it: 19 when it is not registered.
    static PResult unregisterBehaviour(PLightInfluenceBehaviour* behaviour);
    // Exact, case-sensitive; null for null or an unknown name.
    static const PLightInfluenceBehaviour* find(const char* name);
    static const PLightInfluenceBehaviour* replace();

private:
    const char* m_name;
    Callback m_callback;
    PLightInfluenceBehaviour* m_next = nullptr;

    friend class PLightInfluenceRegistry;
};

} // namespace Zaviz
