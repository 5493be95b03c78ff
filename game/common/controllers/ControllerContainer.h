// The controllers of one scene-interaction context: set 0 is a full set bound
// to the scripts as named globals while the scene is loaded; sets 1 and up are
// reduced sets whose controllers scripts borrow through Allocate.
#pragma once

#include "game/common/controllers/CControllerSet.h"

#include <memory>
#include <vector>

class ControllerContainer {
public:
    ControllerContainer(int count, int focusColumns, int focusRows);
    ~ControllerContainer();

    // Set 0 allocated whole, then every set initialised with the scene.
    void OnSceneLoad(IControllerScene* scene, KdLSVirtualMachineQORV* machine);
    // Every controller of every set stopped and uninitialised, then set 0
    // freed; borrowed controllers of the other sets stay lent out.
    void OnSceneUnload();
    void Update();
    void Render();
    void Suspend(bool suspended);
    void SetForeground(bool foreground);
    void SetModeActive(bool active);
    bool IsIdle();

    // The first free controller of the kind, sets in order; null when none is
    // free or the kind is unknown.
    CController* Allocate(int kind);
    // Gives the controller back to the set that lent it; anything else
    // (null, not allocated) changes nothing.
    void Deallocate(CController* controller);
    // Set 0's controller of the kind.
    CController* GetController(int kind) const;

    // Set 0's kind globals, "ControllerContainer" bound to this container and
    // "ControllerContainerWorld" to the world interaction's container (see
    // SetWorldContainer).
    void BindScriptGlobals(KdLSVirtualMachine& machine);

    int GetSetCount() const { return static_cast<int>(m_sets.size()); }
    CControllerSet* GetSet(int index) const;

    // The world interaction registers its container here.
    static void SetWorldContainer(ControllerContainer* container);
    static ControllerContainer* GetWorldContainer();

private:
    std::vector<std::unique_ptr<CControllerSet>> m_sets;
};
