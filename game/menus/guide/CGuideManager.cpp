/*
 * Owns the guide's HUD, its on-screen layout and the pools their groups and hints come from, and
 * serves the contexts as their guide services. Load makes the HUD and then the layout, Start sets
 * the layout waiting for a context, and Update advances the layout before the HUD. Groups and
 * slots are borrowed through the Take and Give methods and go back to the pools when the layout
 * releases its groups. The HUD may be null, in which case the layout's states still run.
 */
#include "game/menus/guide/CGuideManager.h"

#include "app/context/CContextGuided.h"
#include "app/context/CContextManager.h"
#include "framework/core/KdLog.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/menus/guide/CGuideLayoutUI.h"
#include "game/menus/guide/IGuideHud.h"

namespace {

CGuideManager::HudMaker g_hudMaker = nullptr;

} // namespace

CGuideManager::CGuideManager()
{
    CContextGuideServices::Install(this);
}

CGuideManager::~CGuideManager()
{
    Unload();
    // Another service installed in the meantime stays in place.
    if (CContextGuideServices::Get() == this)
        CContextGuideServices::Install(nullptr);
}

void CGuideManager::SetHudMaker(HudMaker maker)
{
    g_hudMaker = maker;
}

void CGuideManager::Load()
{
    // The layout, not the HUD, marks the guide as loaded, because m_hud may be null even after a
    // Load.
    if (m_layout)
        return;
    // The maker is read only here, so setting one later has no effect until the guide is unloaded
    // and loaded again.
    m_hud = g_hudMaker ? g_hudMaker() : nullptr;
    if (m_hud)
        m_hud->LoadHud();
    m_layout = new CGuideLayoutUI(*this);
}

void CGuideManager::Unload()
{
    // The layout gives its groups back to the HUD first, while it is there.
    if (m_layout)
        m_layout->Stop();
    if (m_hud)
        m_hud->UnloadHud();
    delete m_hud;
    // Cleared before the layout is deleted: its destructor calls Stop once more and must find no
    // HUD rather than a deleted one.
    m_hud = nullptr;
    delete m_layout;
    m_layout = nullptr;
}

void CGuideManager::Start()
{
    if (m_layout)
        m_layout->Start();
}

void CGuideManager::Stop()
{
    if (m_layout)
        m_layout->Stop();
}

void CGuideManager::Update()
{
    if (m_layout)
        m_layout->UpdateState();
    if (m_hud)
        m_hud->UpdateHud();
}

void CGuideManager::Render()
{
    // The current context stays set during Leaving, so the groups are still drawn while their
    // effects play out.
    if (m_hud && IsShowing())
        m_hud->RenderHud();
}

bool CGuideManager::IsShowing() const
{
    return m_layout && m_layout->GetCurrentContext();
}

bool CGuideManager::IsLayoutEnabled() const
{
    return m_layout && IsLayoutEnabled(m_layout->GetCurrentContext());
}

bool CGuideManager::IsLayoutEnabled(const CContextGuided* context)
{
    // While its loading thread runs, the context's script may still be
    // building or switching its layout: it shows once the load has ended.
    if (!context || context->IsLoading())
        return false;
    const CGuideLayoutParam* layout = context->GetGuideLayout();
    return layout && layout->IsEnabled();
}

// Only the flag changes here; the on-screen layout reacts to it when its state is next updated.
void CGuideManager::SetLayoutEnabled(CContextGuided* context, bool enabled)
{
    // The context's own flag and its layout's are one switch.
    if (CGuideLayoutParam* layout = context ? context->GetGuideLayout() : nullptr)
        layout->SetEnabled(enabled);
}

CContext* CGuideManager::GetGuidedContext(int32_t requestKind)
{
    const CContextManager* manager = CContextManager::GetInstance();
    if (!manager)
        return nullptr;
    const int32_t position = manager->FindBelowAccepting(requestKind, -1);
    if (position < 0)
        return nullptr;
    CContext* context = manager->GetActive(position);
    // Say position 3 accepts and has continuity: the search goes on with 2, and if it finds
    // position 1, that context is returned, otherwise the one at 3. The second context's own
    // continuity is not asked. Position 0 is excluded because 0 - 1 gives -1, the value that
    // starts the first search at the top.
    if (context && context->HasGuideContinuity() && position > 0) {
        const int32_t below = manager->FindBelowAccepting(requestKind, position - 1);
        if (below >= 0)
            return manager->GetActive(below);
    }
    return context;
}

CGuideGroupUI* CGuideManager::TakeGroupUI()
{
    CGuideGroupUI* group = m_groupPool.IsExhausted() ? nullptr : m_groupPool.Allocate();
    if (!group) {
        KdLog::Printf("CGuideManager::TakeGroupUI: all %d groups on screen are in use", kGroupUICount);
        return nullptr;
    }
    group->Reset();
    group->SetManager(this);
    return group;
}

void CGuideManager::GiveGroupUI(CGuideGroupUI* group)
{
    if (!group)
        return;
    // Reset ends the group, so slots and an anchor it still holds go back before the element is
    // free.
    group->Reset();
    m_groupPool.Free(group);
}

CGuideSlotUI* CGuideManager::TakeSlotUI()
{
    CGuideSlotUI* slot = m_slotPool.IsExhausted() ? nullptr : m_slotPool.Allocate();
    // Nothing is logged here; the group's Build reports the shortage with the group's name.
    if (!slot)
        return nullptr;
    slot->Reset();
    return slot;
}

void CGuideManager::GiveSlotUI(CGuideSlotUI* slot)
{
    if (!slot)
        return;
    // Reset clears only the description and the shown text id. The HUD copy must already have gone
    // back through Unbuild.
    slot->Reset();
    m_slotPool.Free(slot);
}
