/*
 * Advances the depth-first walk through the nodes' own child, sibling and parent links, so those
 * links must stay intact between steps.
 */
#include "engine/core/scene/PPreOrderWalk.h"

#include "engine/core/scene/PNode.h"

namespace Zaviz {

void PPreOrderWalk::next()
{
    if (!m_current)
        return;
    if (PNode* child = m_current->getFirstChild()) {
        m_current = child;
        return;
    }
    PNode* node = m_current;
    while (node != m_root && !node->getNextSibling())
        node = node->getParent();
    m_current = node == m_root ? nullptr : node->getNextSibling();
}

} // namespace Zaviz
