// A joint of a skinned mesh (element JOINTNODE): an ordinary node that
// animation moves. It keeps itself first among its siblings so that a
// traversal reaches the joints before the skin nodes beside them.
#pragma once

#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PJointNode : public PNode {
public:
    PJointNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Stores the parent, then moves to the front of its children: 17 when
    // the parent does not list it.
    PResult setParent(PNode* parent) override;
};

} // namespace Zaviz
