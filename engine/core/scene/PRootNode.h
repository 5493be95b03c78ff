// The top of a scene graph in a database (element ROOTNODE, a NODE). The
// loader lists every root node it reads in its database's root nodes. The
// light list's upkeep comes with the render scene graph.
#pragma once

#include "engine/core/containers/PList.h"
#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PRootNode : public PNode {
public:
    PRootNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The light nodes of the subtree, in the order they were added.
    const PList& getLights() const { return m_lights; }

    static PResult registerClasses();
    static void unregisterClasses();

private:
    PList m_lights;
};

} // namespace Zaviz
