// Binds every shader of every shader group of the databases visited to a
// render interface.
#pragma once

#include "engine/core/database/PDatabaseTraversal.h"

namespace Zaviz {

class PRenderInterface;

namespace Extra {

class PDatabaseTraversalBindShader : public PDatabaseTraversal {
public:
    explicit PDatabaseTraversalBindShader(PRenderInterface* renderInterface)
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
