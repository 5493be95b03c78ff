/*
 * Lets a context start, stop or take script events without knowing its place: parent, child index
 * and machine are looked up at each call.
 */
#include "app/platform/CPlatformScreen.h"

#include "app/context/CContext.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CPlatformScreen {

bool PostOwnStart(CContext* context, int32_t layer)
{
    CContextNode* parent = context->GetParent();
    // Without a parent nothing is posted and the answer is false.
    return parent && parent->PostStart(context->GetChildIndex(), layer);
}

bool PostOwnStop(CContext* context)
{
    CContextNode* parent = context->GetParent();
    return parent && parent->PostStop(context->GetChildIndex());
}

void MakeEventContext(CContext* context)
{
    if (KdLSVirtualMachineQORV* machine = KdLSVirtualMachineQORV::GetMachineForContext(context))
        machine->SetEventContext(context);
}

} // namespace CPlatformScreen
