// What the game machines need of the application above them: the two
// machines it keeps (the application's and the game area's), which areas are
// on the context stack, and the scenario context that runs a trigger over
// the following frames. The application installs one; without it there are
// no machines to find and a deferred trigger runs at once.
#pragma once

#include "framework/script/KdLSEventContext.h"

class KdLSTriggerParamGroup;
class KdLSVirtualMachineQORV;

class KdLSMachineHost {
public:
    virtual ~KdLSMachineHost() = default;

    // The application's machine (pack "Menu"); null when it does not exist.
    virtual KdLSVirtualMachineQORV* GetApplicationMachine() = 0;
    // The game area's machine; null when it does not exist.
    virtual KdLSVirtualMachineQORV* GetGameMachine() = 0;
    // Whether a context of that kind (an area) is on the context stack.
    virtual bool IsOnContextStack(KdLSEventContextKind kind) = 0;
    // Hands a matched trigger to the scenario context: the group holds the
    // parameters, the pending trigger and instance and their machine.
    virtual void StartScenario(const KdLSTriggerParamGroup& group) = 0;
};
