/*
 * Runs two loading types in sequence through one state: Show starts with the first, and once the
 * current part is finished the state's update hides it and moves on to the second, or clears the
 * current part and goes idle. Updating and drawing reach the current part alone, while validity
 * and the two flags concern both. SetParts must come before Show, and the parts must outlive their
 * use here.
 */
#include "app/screens/CScreenLoadTypeCombined.h"

#include <initializer_list>

CScreenLoadTypeCombined::CScreenLoadTypeCombined()
{
    m_playingState.Init(this, &CScreenLoadTypeCombined::PlayingEnter, &CScreenLoadTypeCombined::PlayingUpdate,
                        nullptr);
}

void CScreenLoadTypeCombined::SetParts(CScreenLoadTypeAbstract* first, CScreenLoadTypeAbstract* second)
{
    m_first = first;
    m_second = second;
    m_current = nullptr;
}

void CScreenLoadTypeCombined::Show()
{
    m_current = m_first;
    SetState(&m_playingState);
}

void CScreenLoadTypeCombined::Hide()
{
    LeaveState();
    if (m_current)
        m_current->Hide();
    m_current = nullptr;
}

void CScreenLoadTypeCombined::PlayingEnter()
{
    if (m_current)
        m_current->Show();
}

void CScreenLoadTypeCombined::PlayingUpdate()
{
    // With no first part there is nothing to play, and leaving the state makes the type count as
    // finished.
    if (!m_current) {
        LeaveState();
        return;
    }
    if (!m_current->IsFinished())
        return;
    m_current->Hide();
    if (m_current == m_first && m_second) {
        m_current = m_second;
        SetState(&m_playingState);
        return;
    }
    m_current = nullptr;
    LeaveState();
}

void CScreenLoadTypeCombined::Update()
{
    // The state runs first, so a part it has just hidden is not updated afterwards.
    UpdateState();
    if (m_current)
        m_current->Update();
}

void CScreenLoadTypeCombined::Render()
{
    if (m_current)
        m_current->Render();
}

bool CScreenLoadTypeCombined::IsValid() const
{
    return m_first && m_second && m_first->IsValid() && m_second->IsValid();
}

void CScreenLoadTypeCombined::SetSkipAllowed(bool flag)
{
    for (CScreenLoadTypeAbstract* part : {m_first, m_second}) {
        if (part)
            part->SetSkipAllowed(flag);
    }
}

void CScreenLoadTypeCombined::SetInfoEnabled(bool flag)
{
    for (CScreenLoadTypeAbstract* part : {m_first, m_second}) {
        if (part)
            part->SetInfoEnabled(flag);
    }
}
