/*
 * Connects the script natives of three game managers to the framework's registrar table, and gives
 * those natives shared helpers for reading a text argument and answering with a text.
 */
#include "app/managers/CManagerNatives.h"

#include "app/managers/CConclusionManagerNatives.h"
#include "app/managers/CInfoManagerNatives.h"
#include "app/managers/CMiniGameManagerNatives.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"

namespace CManagerNatives {

void Register()
{
    // The functions are handed over, not called here, so no native is bound yet when Register()
    // returns.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_InfoManager, CInfoManagerNatives::Register);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ConclusionManager, CConclusionManagerNatives::Register);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MiniGameManager, CMiniGameManagerNatives::Register);
}

void CopyText(KdLSValueStack* stack, int32_t depth, KdString& out)
{
    KdLSString* text = stack->PeekString(depth);
    out = text ? text->GetText() : "";
}

void ReturnString(KdLSValueStack* stack, const char* text)
{
    // The new string copies the text through its "operator=".
    stack->ReturnNewObject("string", const_cast<char*>(text ? text : ""));
}

} // namespace CManagerNatives
