/*
 * Owns one controller per kind and forwards scene and frame events to them. The constructor
 * decides which kinds are present, and that stays fixed; Allocate and Free only move a present
 * kind between free and allocated. Init and uninit reach every present controller, while updates,
 * rendering, suspension and idleness concern the allocated ones alone. A state other than absent
 * therefore goes with a non-null controller, which the loops rely on when they call without a null
 * check.
 */
#include "game/common/controllers/CControllerSet.h"

#include "framework/script/KdLSVirtualMachine.h"

CControllerSet::CControllerSet(bool full, int focusColumns, int focusRows)
{
    // The state is written together with the pointer, which sets up the rule that only an absent
    // kind has no controller.
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (full || IsInReducedSet(kind)) {
            m_controllers[kind].reset(ControllerKindTable::Create(kind, focusColumns, focusRows));
            m_states[kind] = StateFree;
        } else {
            m_states[kind] = StateAbsent;
        }
    }
}

CControllerSet::~CControllerSet() = default;

bool CControllerSet::IsInReducedSet(int kind)
{
    return kind == ControllerKindUpdate || kind == ControllerKindDiscreteTranslation ||
           kind == ControllerKindDiscreteRotation || kind == ControllerKindPicking ||
           kind == ControllerKindTimer;
}

// Goes by presence and not by state, so a controller that is free now already knows its scene when
// it is allocated later.
void CControllerSet::InitAll(IControllerScene* scene, KdLSVirtualMachineQORV* machine)
{
    for (auto& controller : m_controllers) {
        if (controller) {
            controller->Init(scene, machine);
        }
    }
}

void CControllerSet::UninitAll()
{
    for (auto& controller : m_controllers) {
        if (controller) {
            controller->Uninit();
        }
    }
}

// Looks at the started flag instead of the state, so a controller freed while still running is
// stopped too. Stop comes before Uninit because Uninit drops the scene pointer that a Stop
// override may still want.
void CControllerSet::StopAndUninitAll()
{
    for (auto& controller : m_controllers) {
        if (controller) {
            if (controller->IsStarted()) {
                controller->Stop();
            }
            controller->Uninit();
        }
    }
}

// Kinds run in index order, so Focus (0) updates before Input (3) and Timer (11) comes last.
void CControllerSet::UpdateAll()
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (m_states[kind] == StateAllocated) {
            m_controllers[kind]->Update();
        }
    }
}

void CControllerSet::RenderAll()
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (m_states[kind] == StateAllocated) {
            m_controllers[kind]->Render();
        }
    }
}

// Only controllers allocated at this moment hear of the change; one allocated afterwards is not
// told the current suspension.
void CControllerSet::SuspendAll(bool suspended)
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (m_states[kind] == StateAllocated) {
            m_controllers[kind]->Suspend(suspended);
        }
    }
}

void CControllerSet::SetForegroundAll(bool foreground)
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (m_states[kind] == StateAllocated) {
            m_controllers[kind]->SetForeground(foreground);
        }
    }
}

void CControllerSet::SetModeActiveAll(bool active)
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (m_states[kind] == StateAllocated) {
            m_controllers[kind]->SetModeActive(active);
        }
    }
}

// Stops at the first busy controller. A set with nothing allocated counts as idle.
bool CControllerSet::IsIdle()
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (m_states[kind] == StateAllocated && !m_controllers[kind]->IsIdle()) {
            return false;
        }
    }
    return true;
}

// Does not refuse a kind that is already allocated: it returns the same controller again. Whoever
// lends controllers must first check for StateFree, as ControllerContainer::Allocate does.
CController* CControllerSet::Allocate(int kind)
{
    if (!ValidKind(kind) || m_states[kind] == StateAbsent) {
        return nullptr;
    }
    m_states[kind] = StateAllocated;
    return m_controllers[kind].get();
}

// Changes the state alone; the controller is neither stopped nor uninitialised, but it gets no
// more updates.
void CControllerSet::Free(int kind)
{
    if (ValidKind(kind) && m_states[kind] != StateAbsent) {
        m_states[kind] = StateFree;
    }
}

CController* CControllerSet::GetController(int kind) const
{
    return ValidKind(kind) ? m_controllers[kind].get() : nullptr;
}

// An unknown kind reads as absent, so callers need no range check of their own.
int CControllerSet::GetState(int kind) const
{
    return ValidKind(kind) ? m_states[kind] : StateAbsent;
}

// Binds regardless of state, so a script global can name a controller that is currently free.
void CControllerSet::BindScriptGlobals(KdLSVirtualMachine& machine)
{
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        machine.SetGlobalNativeData(ControllerKindNames[kind], m_controllers[kind].get());
    }
}
