/*
 * Ties scene nodes to rows of the item manager: an entity holds the row's reference and its node,
 * and reads or writes the row anew at each call instead of keeping a copy of its state. Update
 * carries the row's visibility to the node. An animated item also runs a state machine that asks
 * the same row for its initial, wanted, stable and looping states. Without a manager the getters
 * answer false, zero or an empty string and the setters do nothing. Entities come from two pools,
 * which have to be created before the first Take.
 */
#include "game/scene/items/CSceneItem.h"

#include <cstring>

#include "app/context/CContext.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/entities/CEntityPool.h"

namespace {

constexpr int32_t kItemPoolSize = 512;

// Null until CreateSceneItemPools and again after DestroySceneItemPools; the functions that use a
// pool test for this.
CEntityPool<CSceneItemListElement>* g_items = nullptr;
CEntityPool<CSceneItemAnimState>* g_animatedItems = nullptr;

CItemManager* Manager()
{
    return CItemManager::GetInstance();
}

} // namespace

// ---- plain items ----

void CSceneItem::Setup(const ItemReference& item, Zaviz::PNode* node, CContext* context,
                       KdLSVirtualMachineQORV* machine)
{
    // Row and node have to be stored before RefreshVisibility, which reads both.
    m_item = item;
    m_node = node;
    Init(context, machine);
    FindInteractiveNode();
    RefreshVisibility();
}

void CSceneItem::RefreshVisibility()
{
    if (!m_node)
        return;
    const bool visible = IsVisible();
    // This runs at each Update, so an unchanged flag ends it before the name search and the
    // subtree walk.
    if (m_node->isEnabled() == visible)
        return;
    const char* name = m_node->getName();
    // For a node "DOOR_PIVOT" under "DOOR", the whole subtree of "DOOR" is switched, siblings of
    // the pivot included. Without a name or a parent the node itself is the top.
    Zaviz::PNode* top =
        name && std::strstr(name, "_PIVOT") && m_node->getParent() ? m_node->getParent() : m_node;
    SetSubtreeVisible(top, visible);
}

bool CSceneItem::IsVisible()
{
    return Manager() && Manager()->GetVisible(m_item);
}

void CSceneItem::SetVisible(bool visible)
{
    // Touches no node here; the node follows at the next RefreshVisibility.
    if (Manager())
        Manager()->SetVisible(m_item, visible);
}

bool CSceneItem::IsInteractive()
{
    return Manager() && Manager()->GetInteractive(m_item);
}

void CSceneItem::SetInteractive(bool interactive)
{
    if (Manager())
        Manager()->SetInteractive(m_item, interactive);
}

const char* CSceneItem::GetInteractionTypeName()
{
    return Manager() ? Manager()->GetInteractionTypeName(m_item) : "";
}

bool CSceneItem::IsInteractiveLock()
{
    return Manager() && Manager()->GetInteractiveLock(m_item);
}

void CSceneItem::SetInteractiveLock(bool locked)
{
    if (Manager())
        Manager()->SetInteractiveLock(m_item, locked);
}

bool CSceneItem::IsAlwaysAnimated()
{
    return Manager() && Manager()->IsAlwaysAnimated(m_item);
}

// ---- animated items ----

CSceneItemAnimState::CSceneItemAnimState()
{
    // The CSceneItem constructor has already run and set kKindItem, so the kind is replaced here.
    m_kind = kKindItemAnimStates;
    SetBlend(false);
    SetEventsOn(true);
}

void CSceneItemAnimState::Setup(const ItemReference& item, Zaviz::PNode* node, KdAnimatedObject* object,
                                CContext* context, KdLSVirtualMachineQORV* machine)
{
    // Stored first, so that GetAnimatedObject already answers it while the base Setup runs Init.
    m_object = object;
    CSceneItem::Setup(item, node, context, machine);
}

const char* CSceneItemAnimState::GetEntityName()
{
    return m_node ? GetColladaNodeName(m_node) : "";
}

const char* CSceneItemAnimState::GetInitialState()
{
    // The row's default, not its present wanted state, which SetWantedAnimState may have changed
    // since.
    return Manager() ? Manager()->GetDefaultWantedAnimState(m_item) : "";
}

const char* CSceneItemAnimState::GetWantedState()
{
    return Manager() ? Manager()->GetWantedAnimState(m_item) : "";
}

bool CSceneItemAnimState::IsStableState(const char* name)
{
    return Manager() && Manager()->IsStableState(m_item, name);
}

int32_t CSceneItemAnimState::GetVariantCount(const char* name)
{
    return Manager() ? Manager()->GetVariantCount(m_item, name) : 0;
}

bool CSceneItemAnimState::IsLoopingState(const char* name)
{
    return Manager() && Manager()->IsLoopingState(m_item, name);
}

void CSceneItemAnimState::OnOneShotFinished()
{
    if (Manager())
        Manager()->SetWantedAnimState(m_item, "");
}

void CSceneItemAnimState::Update()
{
    // Comes before the early return, so a covered item still appears or vanishes with its row;
    // only its machine stands still. An item without a context counts as not covered.
    RefreshVisibility();
    CContext* context = GetContext();
    if (context && !context->IsOnTop() && !IsAlwaysAnimated())
        return;
    CEntityAnimState::Update();
}

void CSceneItemAnimState::Start()
{
    PoseForWantedState();
    CEntityAnimState::Start();
}

void CSceneItemAnimState::SetPaused(bool paused)
{
    // Pauses the animated object alone; the state machine is not told.
    if (m_object)
        m_object->SetPaused(paused);
}

bool CSceneItemAnimState::IsIdle()
{
    // Asked first, so such a row counts as idle whatever its machine is playing.
    if (Manager() && Manager()->IsAlwaysStable(m_item))
        return true;
    if (!IsInStableState())
        return false;
    const char* wanted = GetWantedState();
    // With "open" stable, current "open" and wanted "open" is idle, while current "closed" and
    // wanted "open" is not. An empty wanted state skips the stability question but must still
    // equal the current name.
    return (!wanted[0] || IsStableState(wanted)) && std::strcmp(GetCurrentState(), wanted) == 0;
}

void CSceneItemAnimState::GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity)
{
    // Set before the tests, so the caller reads 0 when there is no object, no array or no room.
    count = 0;
    if (m_object && out && capacity >= 1)
        out[count++] = m_object;
}

// ---- the pools ----

void CreateSceneItemPools()
{
    // Each pool is made only when missing, so a repeated call keeps the existing pools and their
    // entities.
    if (!g_items)
        g_items = new CEntityPool<CSceneItemListElement>(kItemPoolSize, "plain items");
    if (!g_animatedItems)
        g_animatedItems = new CEntityPool<CSceneItemAnimState>(kItemPoolSize, "animated items");
}

bool AreSceneItemPoolsCreated()
{
    return g_items != nullptr || g_animatedItems != nullptr;
}

void DestroySceneItemPools()
{
    delete g_items;
    // With the pointers null, a later Take logs and answers null, a later Give does nothing, and
    // CreateSceneItemPools can build the pools again.
    g_items = nullptr;
    delete g_animatedItems;
    g_animatedItems = nullptr;
}

CSceneItemListElement* TakeSceneItem()
{
    if (!g_items) {
        KdLog::Printf("TakeSceneItem: there is no item pool");
        return nullptr;
    }
    return g_items->Take();
}

void GiveSceneItem(CSceneItemListElement* item)
{
    if (g_items)
        g_items->Give(item);
}

CSceneItemAnimState* TakeSceneItemAnimState()
{
    if (!g_animatedItems) {
        KdLog::Printf("TakeSceneItemAnimState: there is no animated-item pool");
        return nullptr;
    }
    return g_animatedItems->Take();
}

void GiveSceneItemAnimState(CSceneItemAnimState* item)
{
    if (g_animatedItems)
        g_animatedItems->Give(item);
}

CSceneItemListElement* GetFirstSceneItem()
{
    return g_items ? g_items->GetFirstUsed() : nullptr;
}

CSceneItemListElement* GetNextSceneItem(const CSceneItemListElement* item)
{
    // Steps from the item alone, without asking whether the pool still exists.
    return CEntityPool<CSceneItemListElement>::GetNextUsed(item);
}

CSceneItemAnimState* GetFirstSceneItemAnimState()
{
    return g_animatedItems ? g_animatedItems->GetFirstUsed() : nullptr;
}

CSceneItemAnimState* GetNextSceneItemAnimState(const CSceneItemAnimState* item)
{
    return CEntityPool<CSceneItemAnimState>::GetNextUsed(item);
}
