/*
 * Drives a selector over a loaded scene and draws that scene, splitting the drawing in two when
 * the ultraviolet tool is held. Binding a scene collects its lamp nodes and then hands the scene
 * to the selector; detaching runs the other way round. The lists hold plain pointers into the
 * scene, so they are valid only between those two calls. RenderScene works by switching the
 * enabled flags of the scene's own nodes, and it must put them back before it returns.
 */
#include "game/exploration/arena/CSceneInteractionArena.h"

#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "game/exploration/selector/CSelector.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/scene/CScene.h"

namespace {

// Collects every enabled node it reaches.
class CFillEnabledNodeTraversal : public Zaviz::PTraversal {
public:
    explicit CFillEnabledNodeTraversal(std::vector<Zaviz::PNode*>& nodes) : m_nodes(nodes) {}
    // A disabled node returns kContinue as well, so this visitor does not cut the walk off at it,
    // and an enabled node below a disabled parent can still be listed.
    int32_t visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext*) override
    {
        if (node->isEnabled())
            m_nodes.push_back(node);
        return kContinue;
    }

private:
    std::vector<Zaviz::PNode*>& m_nodes;
};

void SetAllEnabled(const std::vector<Zaviz::PNode*>& nodes, bool enabled)
{
    for (Zaviz::PNode* node : nodes)
        node->setEnabled(enabled);
}

// Whether the item the node belongs to (its own COLLADA name, else its
// parent's, up to the root) is visible; true when it belongs to none.
bool BelongsToVisibleOrNoItem(Zaviz::PNode* node)
{
    const CItemManager* items = CItemManager::GetInstance();
    if (!items)
        return true;
    for (Zaviz::PNode* current = node; current; current = current->getParent()) {
        ItemReference item;
        const char* name = GetColladaNodeName(current);
        // The nearest named item decides: once a name matches, items further up are not consulted,
        // even if they are hidden.
        if (*name && items->FindItem(name, &item))
            return items->GetVisible(item);
    }
    return true;
}

} // namespace

// The selector receives the arena while it is still being built, so the selector's constructor
// must not rely on virtual methods of a class derived from this one.
CSceneInteractionArena::CSceneInteractionArena()
    : CSceneInteraction(CVectorInt2(kFocusGridSize, kFocusGridSize)),
      m_selector(std::make_unique<CSelector>(this))
{
}

CSceneInteractionArena::~CSceneInteractionArena()
{
    // The base lets the scene go after this part is gone: the selector takes
    // the lamp's mask out of the scene's shaders first, so that the scene's
    // release does not take the HUD's database along with its texture.
    if (GetScene())
        m_selector->OnSceneUnloaded();
}

void CSceneInteractionArena::Update()
{
    CSceneInteraction::Update();
    // The state is read after the base's update, so a change made there already counts in this
    // frame.
    if (GetState() == kStateRunning)
        m_selector->Update(CanInteract(true));
}

void CSceneInteractionArena::Render()
{
    CSceneInteraction::Render();
    if (CanInteract(true))
        m_selector->Render();
}

void CSceneInteractionArena::SetForeground(bool on)
{
    CSceneInteraction::SetForeground(on);
    if (!IsSceneLoaded())
        return;
    if (on)
        m_selector->Show();
    else
        m_selector->Hide();
}

void CSceneInteractionArena::OnSceneBound()
{
    CollectUVLampNodes();
    m_selector->OnSceneLoaded();
}

void CSceneInteractionArena::OnSceneDetaching()
{
    // The selector goes first, while the nodes and lists still exist. m_uvLampWasEnabled needs no
    // clearing here, because RenderScene refills it before each use.
    m_selector->OnSceneUnloaded();
    m_uvLampNodes.clear();
    m_enabledNodes.clear();
}

void CSceneInteractionArena::CollectUVLampNodes()
{
    m_uvLampNodes.clear();
    CScene* scene = GetScene();
    KdLLETemplateWalk walk;
    walk.Begin(scene ? scene->GetDatabase() : nullptr, "UVLampInteractive", true);
    while (walk.Next()) {
        Zaviz::PObject* object = walk.GetObject();
        // A template may name any kind of object, so the type test has to come before the static
        // cast.
        auto* node = object && object->isA(Zaviz::PNode::classDescriptor())
                         ? static_cast<Zaviz::PNode*>(object)
                         : nullptr;
        if (!node || !node->isVisibleRenderNode()) {
            KdLog::Printf(
                "CSceneInteractionArena: \"%s\": a \"UVLampInteractive\" template names no render node "
                "(\"%s\"); skipped",
                GetName(), object && object->getName() ? object->getName() : "");
            continue;
        }
        m_uvLampNodes.push_back(node);
    }
}

void CSceneInteractionArena::SetUVLampNodesEnabled(bool lit)
{
    // With lit false the item lookup is skipped. With lit true a node of a hidden item is actively
    // disabled, not left as it was.
    for (Zaviz::PNode* node : m_uvLampNodes)
        node->setEnabled(lit && BelongsToVisibleOrNoItem(node));
}

void CSceneInteractionArena::RenderPass(Zaviz::PNode* root, Zaviz::PCameraNode* camera)
{
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    if (renderInterface)
        Zaviz::renderSceneFromCamera(renderInterface, root, camera, 1, nullptr);
}

void CSceneInteractionArena::RenderScene(bool plain)
{
    CScene* scene = GetScene();
    Zaviz::PNode* root = scene ? Zaviz::getFirstSceneRoot(scene->GetDatabase()) : nullptr;
    if (!root)
        return;
    KdMultiAnimObject* animated = scene->GetAnimatedObject();
    Zaviz::PCameraNode* camera = animated ? animated->GetCamera() : nullptr;
    // Decided once and kept, so that the restoring at the end matches the flags saved here,
    // whatever the tool is by then.
    const bool twoPasses = m_selector->GetTool() == CSelector::kToolUV && !plain;
    if (twoPasses) {
        m_enabledNodes.clear();
        CFillEnabledNodeTraversal fill(m_enabledNodes);
        fill.traverse(root);
        // Each lamp node gets back its own flag after the frame, so that a
        // lamp node the scene hides stays hidden in the normal pass.
        m_uvLampWasEnabled.clear();
        for (Zaviz::PNode* node : m_uvLampNodes)
            m_uvLampWasEnabled.push_back(node->isEnabled());
        SetUVLampNodesEnabled(false);
    }
    RenderPass(root, camera);
    if (!twoPasses)
        return;
    if (CanInteract(true))
        m_selector->RenderUV();
    // The order matters: m_enabledNodes was filled before the lamp nodes were switched off, so it
    // can contain lamp nodes too. Disabling the list after lighting them would leave the second
    // pass without them.
    SetAllEnabled(m_enabledNodes, false);
    SetUVLampNodesEnabled(true);
    RenderPass(root, camera);
    SetAllEnabled(m_enabledNodes, true);
    // Needed after SetAllEnabled: a lamp node that was disabled before the frame is not in
    // m_enabledNodes, yet the lit pass may have enabled it. Its saved false is what turns it off
    // again.
    for (size_t i = 0; i < m_uvLampNodes.size(); ++i)
        m_uvLampNodes[i]->setEnabled(m_uvLampWasEnabled[i]);
}
