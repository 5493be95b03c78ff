/*
 * Fills a question's text control, found again on each OnAppear and emptied in OnAppearEnter so
 * the previous question does not show.
 */
#include "game/components/hud/CHQuestion.h"

#include "game/components/hud/CHudText.h"

void CHQuestion::SetText(const char* text)
{
    if (m_text)
        m_text->SetText(text ? text : "");
}

void CHQuestion::OnAppear()
{
    m_text = FindHudText(*this, "Question_Text");
}

void CHQuestion::OnAppearEnter()
{
    if (m_text)
        m_text->SetText("");
}
