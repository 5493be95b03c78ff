/*
 * Connects the notepad's list and progress screens to their text controls and pictures. Each
 * OnInit looks the controls up by name and OnRelease forgets them; between the two, the setters
 * pass text through Show, which ignores a control that was not found. CHNotepadPicture remembers
 * the texture found at Bind, so a screen can swap in an entry's picture and later return to the
 * scene's own.
 */
#include "game/tools/notepad/CHNotepadPages.h"

#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

namespace {

// Null text clears the control instead of leaving the previous entry's words on screen.
void Show(KdUIText* control, const char* text)
{
    if (control)
        control->SetText(text ? text : "");
}

} // namespace

// ---- the picture ----

void CHNotepadPicture::Bind(KdResourceUserInterface& hud, const char* node)
{
    m_node = hud.FindRenderNode(node);
    // Must be read before the first SetPicture: binding again while an entry's picture is shown
    // would record that picture as the scene's own.
    m_own = HudPicture::TexBase(m_node);
}

void CHNotepadPicture::Release()
{
    // Restoring comes first, since it needs both the node and the remembered texture that the next
    // lines clear.
    RestorePicture();
    m_node = nullptr;
    m_own = nullptr;
}

void CHNotepadPicture::SetPicture(Zaviz::PTexture* texture)
{
    HudPicture::SetTexBase(m_node, texture);
}

Zaviz::PTexture* CHNotepadPicture::GetPicture() const
{
    return HudPicture::TexBase(m_node);
}

bool CHNotepadPicture::RestorePicture()
{
    // Nothing is rebound when the scene's own picture is already there, so a repeated call returns
    // false.
    if (!m_node || GetPicture() == m_own)
        return false;
    SetPicture(m_own);
    return true;
}

// ---- facts ----

void CHNotepadFact::OnInit()
{
    m_title = FindHudText(*this, "HNFact_Title");
    m_description = FindHudText(*this, "HNFact_Description");
    CHList::OnInit();
}

void CHNotepadFact::OnRelease()
{
    CHList::OnRelease();
    m_title = m_description = nullptr;
}

void CHNotepadFact::SetTitle(const char* text)
{
    Show(m_title, text);
}

void CHNotepadFact::SetDescription(const char* text)
{
    Show(m_description, text);
}

// ---- people ----

void CHNotepadPeople::OnInit()
{
    m_title = FindHudText(*this, "HNPeople_Title");
    m_description = FindHudText(*this, "HNPeople_Description");
    m_picture.Bind(*this, "HNPeople_Picto");
    CHList::OnInit();
}

void CHNotepadPeople::OnRelease()
{
    CHList::OnRelease();
    m_picture.Release();
    m_title = m_description = nullptr;
}

void CHNotepadPeople::SetTitle(const char* text)
{
    Show(m_title, text);
}

void CHNotepadPeople::SetDescription(const char* text)
{
    Show(m_description, text);
}

// ---- objects ----

void CHNotepadObject::OnInit()
{
    m_title = FindHudText(*this, "HNObject_Title");
    m_status = FindHudText(*this, "HNObject_StatusTxt");
    m_location = FindHudText(*this, "HNObject_LocationTxt");
    m_description = FindHudText(*this, "HNObject_DescriptionTxt");
    m_picture.Bind(*this, "HNObject_Picto");
    CHList::OnInit();
}

void CHNotepadObject::OnRelease()
{
    CHList::OnRelease();
    m_picture.Release();
    m_title = m_status = m_location = m_description = nullptr;
}

void CHNotepadObject::SetTitle(const char* text)
{
    Show(m_title, text);
}

void CHNotepadObject::SetStatus(const char* text)
{
    Show(m_status, text);
}

void CHNotepadObject::SetLocation(const char* text)
{
    Show(m_location, text);
}

void CHNotepadObject::SetDescription(const char* text)
{
    Show(m_description, text);
}

// ---- progress ----

const char* const CHNotepadProgress::kControlNames[kLineCount] = {
    "HNProgress_Time",           "HNProgress_Progress", "HNProgress_Score",
    "HNProgress_People",         "HNProgress_Location", "HNProgress_Object",
    "HNProgress_Fingerprint",    "HNProgress_MGI",      "HNProgress_MGD",
    "HNProgress_Dial",           "HNProgress_Fact",     "HNProgress_ObjectiveDone",
    "HNProgress_ObjectiveBought"};

void CHNotepadProgress::OnInit()
{
    for (int32_t line = 0; line < kLineCount; ++line)
        m_lines[line] = FindHudText(*this, kControlNames[line]);
}

void CHNotepadProgress::OnRelease()
{
    for (KdUIText*& line : m_lines)
        line = nullptr;
}

void CHNotepadProgress::SetLine(int32_t line, const char* text)
{
    // No range check is needed here: GetLine gives null for a bad index, and Show skips null.
    Show(GetLine(line), text);
}

KdUIText* CHNotepadProgress::GetLine(int32_t line) const
{
    return line >= 0 && line < kLineCount ? m_lines[line] : nullptr;
}
