// Binds the render data of every data source of the databases visited to a
// render interface, computing the index ranges of indexed sources first.
#pragma once

#include "engine/core/database/PDatabaseTraversal.h"

namespace Zaviz {

class PRenderInterface;

namespace Extra {

class PDatabaseTraversalBindSource : public PDatabaseTraversal {
public:
    explicit PDatabaseTraversalBindSource(PRenderInterface* renderInterface)
        : m_renderInterface(renderInterface)
    {
    }
    // Always goes on.
    bool visit(PObject* object) override;

private:
    PRenderInterface* m_renderInterface;
};

} // namespace Extra
} // namespace Zaviz
