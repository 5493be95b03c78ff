/*
 * Binds the HUD to its subtitle control and passes lines to it, treating a null line as empty and
 * a control of another kind as absent.
 */
#include "game/scene/cutscene/CHCut.h"

#include "framework/core/KdLog.h"
#include "framework/media/KdUIText.h"

void CHCut::OnInit()
{
    KdUIControl* control = FindControl(kDialogZone);
    // The kind is tested first because static_cast checks nothing.
    m_dialogZone =
        control && control->GetKind() == KdUIControl::kKindText ? static_cast<KdUIText*>(control) : nullptr;
    if (!m_dialogZone)
        KdLog::Printf("CHCut::OnInit: the screen has no text \"%s\"; the cutscene shows no subtitle",
                      kDialogZone);
    // No line until an event shows one.
    SetText("");
}

void CHCut::SetText(const char* text)
{
    m_text = text ? text : "";
    if (m_dialogZone)
        m_dialogZone->SetText(m_text.c_str());
}
