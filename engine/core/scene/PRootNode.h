// The top of a scene graph in a database (element ROOTNODE). The loader
// lists every root node it reads in its database's root nodes. This first
// version carries what loading and saving need; the scene-node base and the
// light list's upkeep come with the scene graph.
#pragma once

#include "engine/core/containers/PList.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PRootNode : public PObject {
public:
    PRootNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;

    // The light nodes of the subtree, in the order they were added.
    const PList& getLights() const { return m_lights; }

    static PResult registerClasses();
    static void unregisterClasses();

private:
    PList m_lights;
};

} // namespace Zaviz
