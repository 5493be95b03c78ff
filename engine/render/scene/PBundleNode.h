// A plain grouping node of the skinning family (element BUNDLENODE).
#pragma once

#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PBundleNode : public PNode {
public:
    PBundleNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
};

} // namespace Zaviz
