/*
 * Lends controllers out of several sets and passes scene and frame events on to all of them.
 * Loading a scene claims the whole of set 0, so later Allocate calls find their controllers in the
 * reduced sets until something of set 0 is given back. Unloading stops everything and frees set 0
 * only. A single static pointer names the world container, which any container can expose to its
 * scripts.
 */
#include "game/common/controllers/ControllerContainer.h"

#include "framework/script/KdLSVirtualMachine.h"

namespace {
ControllerContainer* s_worldContainer = nullptr;
}

// A count below 1 is raised to 1, because the other methods use m_sets[0] without checking. Index
// 0 alone becomes a full set.
ControllerContainer::ControllerContainer(int count, int focusColumns, int focusRows)
{
    if (count < 1) {
        count = 1;
    }
    for (int index = 0; index < count; ++index) {
        m_sets.push_back(std::make_unique<CControllerSet>(index == 0, focusColumns, focusRows));
    }
}

// Clears the static pointer only when it names this container, so destroying another one leaves
// the world container registered.
ControllerContainer::~ControllerContainer()
{
    if (s_worldContainer == this) {
        s_worldContainer = nullptr;
    }
}

// Set 0 is claimed before InitAll; a script's Allocate during initialisation would otherwise be
// able to borrow one of its controllers.
void ControllerContainer::OnSceneLoad(IControllerScene* scene, KdLSVirtualMachineQORV* machine)
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        m_sets[0]->Allocate(kind);
    }
    for (auto& set : m_sets) {
        set->InitAll(scene, machine);
    }
}

// Every controller lets go of the scene, lent or not. Loans from sets 1 and up survive, and the
// next OnSceneLoad initialises those controllers again.
void ControllerContainer::OnSceneUnload()
{
    for (auto& set : m_sets) {
        set->StopAndUninitAll();
    }
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        m_sets[0]->Free(kind);
    }
}

void ControllerContainer::Update()
{
    for (auto& set : m_sets) {
        set->UpdateAll();
    }
}

void ControllerContainer::Render()
{
    for (auto& set : m_sets) {
        set->RenderAll();
    }
}

void ControllerContainer::Suspend(bool suspended)
{
    for (auto& set : m_sets) {
        set->SuspendAll(suspended);
    }
}

void ControllerContainer::SetForeground(bool foreground)
{
    for (auto& set : m_sets) {
        set->SetForegroundAll(foreground);
    }
}

void ControllerContainer::SetModeActive(bool active)
{
    for (auto& set : m_sets) {
        set->SetModeActiveAll(active);
    }
}

bool ControllerContainer::IsIdle()
{
    bool idle = true;
    for (auto& set : m_sets) {
        // The set is asked before the flag is tested, so each set's IsIdle runs even after an
        // earlier one was busy.
        idle = set->IsIdle() && idle;
    }
    return idle;
}

// With four sets and set 0 claimed by a scene, three Timer controllers can be lent and the fourth
// request gives null. Kinds outside the reduced set exist in set 0 alone.
CController* ControllerContainer::Allocate(int kind)
{
    if (kind < 0 || kind >= ControllerKindCount) {
        return nullptr;
    }
    for (auto& set : m_sets) {
        if (set->GetState(kind) == CControllerSet::StateFree) {
            return set->Allocate(kind);
        }
    }
    return nullptr;
}

// The kind narrows the search to one slot per set, and the pointer comparison picks the owner. The
// controller must still exist, since GetIndex is called on it.
void ControllerContainer::Deallocate(CController* controller)
{
    if (controller == nullptr) {
        return;
    }
    const int kind = controller->GetIndex();
    if (kind < 0 || kind >= ControllerKindCount) {
        return;
    }
    for (auto& set : m_sets) {
        if (set->GetState(kind) == CControllerSet::StateAllocated && set->GetController(kind) == controller) {
            set->Free(kind);
            return;
        }
    }
}

CController* ControllerContainer::GetController(int kind) const
{
    return m_sets[0]->GetController(kind);
}

CControllerSet* ControllerContainer::GetSet(int index) const
{
    if (index < 0 || index >= GetSetCount()) {
        return nullptr;
    }
    return m_sets[index].get();
}

void ControllerContainer::BindScriptGlobals(KdLSVirtualMachine& machine)
{
    m_sets[0]->BindScriptGlobals(machine);
    machine.SetGlobalNativeData("ControllerContainer", this);
    // The world pointer is read at this moment, so a world container registered later reaches
    // these scripts only through another call.
    machine.SetGlobalNativeData("ControllerContainerWorld", s_worldContainer);
}

void ControllerContainer::SetWorldContainer(ControllerContainer* container)
{
    s_worldContainer = container;
}

ControllerContainer* ControllerContainer::GetWorldContainer()
{
    return s_worldContainer;
}
