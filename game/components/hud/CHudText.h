// The text control of a HUD element by its node's COLLADA name: null when
// the element has none or the control of that name draws no text.
#pragma once

#include "framework/media/KdUIText.h"
#include "framework/media/KdUserInterface.h"

inline KdUIText* FindHudText(KdUserInterface& hud, const char* name)
{
    KdUIControl* control = hud.FindControl(name);
    return control && control->GetKind() == KdUIControl::kKindText ? static_cast<KdUIText*>(control)
                                                                   : nullptr;
}
