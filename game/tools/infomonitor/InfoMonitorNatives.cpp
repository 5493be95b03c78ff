/*
 * Lets scripts drive the information monitor through a table of native functions that Register
 * binds to the virtual machine. Each native takes its arguments off the value stack, then forwards
 * to the CInfoMonitor singleton, or logs and does nothing when there is none.
 */
#include "game/tools/infomonitor/InfoMonitorNatives.h"

#include "framework/core/KdLog.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/tools/infomonitor/CInfoMonitor.h"

namespace {

CInfoMonitor* Monitor(const char* native)
{
    CInfoMonitor* monitor = CInfoMonitor::GetInstance();
    if (!monitor)
        KdLog::Printf("InfoMonitor::%s: there is no information monitor\n", native);
    return monitor;
}

// The value is read before PopArguments discards it.
bool TakeBool(KdLSValueStack* stack)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    return flag;
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Scripts get the existing singleton, not a new monitor, and null when there is none. The
    // destructor binding likewise only pops its arguments and deletes nothing.
    stack->ReturnAddress(CInfoMonitor::GetInstance());
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Popped before the monitor is looked up, so the stack is left the same when it is missing.
    stack->PopArguments();
    if (CInfoMonitor* monitor = Monitor("Play"))
        monitor->Play(CInfoMonitor::kModeScript);
}

void SetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Ends the hold of a banner started by Play: HoldUpdate checks this request on each update.
    const bool flag = TakeBool(stack);
    if (CInfoMonitor* monitor = Monitor("SetFinishedWanted"))
        monitor->SetFinishedWanted(flag);
}

void SetEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    if (CInfoMonitor* monitor = Monitor("SetEnabled"))
        monitor->SetEnabled(flag);
}

const KdLSNativeBinding kBindings[] = {
    {"InfoMonitor::constructor", Constructor},
    {"InfoMonitor::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"InfoMonitor::Play", Play},
    {"InfoMonitor::SetFinishedWanted", SetFinishedWanted},
    {"InfoMonitor::SetEnabled", SetEnabled},
};

} // namespace

namespace InfoMonitorNatives {

const KdLSNativeBinding* GetBindings(int& count)
{
    // Taken from the table's size, so a new binding needs no count changed here or in Register.
    count = int(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

void Register(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kBindings, int32_t(sizeof(kBindings) / sizeof(kBindings[0])));
}

} // namespace InfoMonitorNatives
