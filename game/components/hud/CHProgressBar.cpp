/*
 * Labels the bar by mode and plays its clip once per appearance; the clip's end is what IsFinished
 * reports. OnInit must have fetched the text table and the control for the label to be looked up
 * and shown.
 */
#include "game/components/hud/CHProgressBar.h"

#include "framework/core/KdDictionary.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdUIManager.h"
#include "game/components/hud/CHudText.h"

void CHProgressBar::OnInit()
{
    KdUIManager* ui = KdUIManager::GetInstance();
    m_table = ui ? ui->GetTextTable() : nullptr;
    m_text = FindHudText(*this, "PlaneTexteAnalyseur");
}

void CHProgressBar::OnRelease()
{
    m_text = nullptr;
    m_table = nullptr;
    m_label = "";
}

bool CHProgressBar::IsFinished() const
{
    const KdAnimatedObject* root = GetRootAnimatedObject();
    // Without a root object there is no clip to wait for, so the bar counts as finished.
    return !root || root->IsAnimationFinished();
}

void CHProgressBar::OnAppear()
{
    if (m_mode == kModeAnalyzer || m_mode == kModeComparator) {
        const char* key = m_mode == kModeAnalyzer ? "HProgressBar_Analyze" : "HProgressBar_Compare";
        // The key itself is the label when there is no text table.
        m_label = key;
        if (m_table)
            m_table->LookupString(key, m_label);
        if (m_text)
            m_text->SetText(m_label);
    }
    if (KdAnimatedObject* root = GetRootAnimatedObject())
        root->PlayAnimation(root->FindAnimation("Progress"), false, false);
}

void CHProgressBar::OnDisappear()
{
    KdAnimatedObject* root = GetRootAnimatedObject();
    if (!root)
        return;
    if (!root->IsAnimationFinished())
        root->Stop();
    root->RewindCurrent();
}
