// The update controller (kind 9, "ControllerUpdate"): calls the scripts
// every frame ("OnUpdate") while it is started and its context has the focus.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "game/common/controllers/CController.h"

class CControllerUpdate : public CController, public KdStateGraph {
public:
    void SetModeActive(bool active) override;
    void Update() override;
    // Never keeps its context waiting.
    bool IsIdle() override { return true; }
    int GetIndex() const override { return ControllerKindUpdate; }

    // Fills the kind table's slot: the factory and "ControllerUpdate"'s natives.
    static void Install();
};

// Registers the natives of "ControllerUpdate".
void ControllerUpdateNatives(KdLSVirtualMachineQORV* vm);
