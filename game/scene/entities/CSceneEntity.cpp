/*
 * Finds which node of an entity is the interactive one and switches whole subtrees on or off, both
 * by asking which templates mark a node. NodeHasTemplate is the shared test: it looks in the
 * node's own data first and then walks the templates of its database. The entity's node comes from
 * the virtual GetNode, so it must be in place before FindInteractiveNode runs.
 */
#include "game/scene/entities/CSceneEntity.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "framework/media/KdLLEParser.h"

namespace {

bool IsPivot(const Zaviz::PNode* node)
{
    // A node may have no name, and strstr must not get null. The text may stand anywhere:
    // "Door_PIVOT_2" counts too.
    return node->getName() && std::strstr(node->getName(), "_PIVOT");
}

bool IsRoot(const Zaviz::PNode* node)
{
    return node->isA(Zaviz::PRootNode::classDescriptor());
}

// Marked "InteractiveNodes", no root, and no item of its own.
bool IsInteractiveChild(const Zaviz::PNode* node)
{
    return !IsRoot(node) && CSceneEntity::NodeHasTemplate(node, "InteractiveNodes") &&
           !CSceneEntity::NodeHasTemplate(node, "LDItem");
}

} // namespace

void CSceneEntity::Init(CContext* context, KdLSVirtualMachineQORV* machine)
{
    m_context = context;
    m_machine = machine;
    m_interactiveNode = nullptr;
}

bool CSceneEntity::NodeHasTemplate(const Zaviz::PNode* node, const char* kind)
{
    if (!node || !kind)
        return false;
    if (KdLLEParser::FindTemplate(node, kind))
        return true;
    KdLLETemplateWalk walk;
    walk.Begin(node->getDatabase(), kind, true);
    while (walk.Next()) {
        if (walk.GetObject() == node)
            return true;
    }
    return false;
}

void CSceneEntity::FindInteractiveNode()
{
    // Cleared first, so an earlier result does not survive a search that finds nothing.
    m_interactiveNode = nullptr;
    Zaviz::PNode* node = GetNode();
    if (!node)
        return;
    // A marked root is passed over here, and the search goes on among its children.
    if (!IsRoot(node) && NodeHasTemplate(node, "InteractiveNodes")) {
        m_interactiveNode = node;
        return;
    }
    // A pivot's marked node may be its sibling, so the search starts from the parent: for
    // "Lamp_PIVOT" under "Lamp" it goes through the children of "Lamp". The pivot itself comes up
    // again there, but it has already failed the test above.
    Zaviz::PNode* start = IsPivot(node) && node->getParent() ? node->getParent() : node;
    for (Zaviz::PNode* child = start->getFirstChild(); child; child = child->getNextSibling()) {
        if (IsInteractiveChild(child)) {
            m_interactiveNode = child;
            return;
        }
        // The pivots below one child are tried before the next child, so the order of the nodes
        // decides between several marked ones.
        for (Zaviz::PNode* grandchild = child->getFirstChild(); grandchild;
             grandchild = grandchild->getNextSibling()) {
            if (IsPivot(grandchild) && IsInteractiveChild(grandchild)) {
                m_interactiveNode = grandchild;
                return;
            }
        }
    }
}

void CSceneEntity::SetSubtreeVisible(Zaviz::PNode* node, bool visible)
{
    // Depth first, the node itself first, without recursion: a scene file
    // decides how deep its hierarchy is.
    std::vector<Zaviz::PNode*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        Zaviz::PNode* current = pending.back();
        pending.pop_back();
        if (!NodeHasTemplate(current, "InteractiveNodes") && !NodeHasTemplate(current, "InvisibleNode"))
            current->setEnabled(visible);
        const size_t firstChild = pending.size();
        for (Zaviz::PNode* child = current->getFirstChild(); child; child = child->getNextSibling())
            pending.push_back(child);
        // The list is popped from the back, so the new children are turned round: A, B, C becomes
        // C, B, A and A is visited first. Nodes already waiting before firstChild keep their
        // places.
        std::reverse(pending.begin() + std::ptrdiff_t(firstChild), pending.end());
    }
}

const char* GetEntityKindName(const CSceneEntity* entity)
{
    static const char* const Names[] = {"Item", "ItemAnimStates", "Character", "ActorAnimStates"};
    // A null entity counts as kind -1, which the range test below turns into "". The names must
    // stay in the order of the Kind values.
    const int32_t kind = entity ? entity->GetKind() : CSceneEntity::kKindNone;
    return kind >= 0 && kind < int32_t(sizeof Names / sizeof Names[0]) ? Names[kind] : "";
}
