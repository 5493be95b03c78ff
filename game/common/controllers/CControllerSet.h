// A set of controllers indexed by kind: a full set holds one controller of
// every kind, a reduced set only the five kinds that scripts use several at a
// time (Update, DiscreteTranslation, DiscreteRotation, Picking, Timer). Each
// kind is absent, free or allocated.
#pragma once

#include "game/common/controllers/CController.h"

#include <array>
#include <memory>

class KdLSVirtualMachine;

class CControllerSet {
public:
    enum State : int { StateAbsent = 0, StateFree = 1, StateAllocated = 2 };

    CControllerSet(bool full, int focusColumns, int focusRows);
    virtual ~CControllerSet();

    void InitAll(IControllerScene* scene, KdLSVirtualMachineQORV* machine);
    void UninitAll();
    // Stops every started controller and uninitialises every present one, so
    // that none keeps the nodes of a scene that goes away.
    void StopAndUninitAll();
    void UpdateAll();
    void RenderAll();
    void SuspendAll(bool suspended);
    void SetForegroundAll(bool foreground);
    void SetModeActiveAll(bool active);
    bool IsIdle();

    // Marks the kind allocated and gives its controller; null when absent.
    CController* Allocate(int kind);
    // Marks a present kind free.
    void Free(int kind);
    CController* GetController(int kind) const;
    int GetState(int kind) const;

    // Every kind name bound to this set's controller of that kind (null when
    // absent).
    void BindScriptGlobals(KdLSVirtualMachine& machine);

    static bool IsInReducedSet(int kind);

private:
    static bool ValidKind(int kind) { return kind >= 0 && kind < ControllerKindCount; }

    std::array<std::unique_ptr<CController>, ControllerKindCount> m_controllers;
    std::array<int, ControllerKindCount> m_states{};
};
