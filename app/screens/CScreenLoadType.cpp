/*
 * Plays a list of progress animations one after another on a user interface it owns. Init loads
 * the interface and builds the list from the animation names it finds; Show enters the single
 * state at index 0, Update runs it, and Next sets the same state again for each later index. When
 * the list ends the graph goes idle, which is how the type reports itself finished.
 */
#include "app/screens/CScreenLoadType.h"

#include <initializer_list>

#include <cstring>

#include "app/screens/CScreenLoadUserInterface.h"
#include "framework/core/KdString.h"

CScreenLoadType::CScreenLoadType()
{
    m_progressState.Init(this, &CScreenLoadType::ProgressEnter, &CScreenLoadType::ProgressUpdate, nullptr);
}

CScreenLoadType::~CScreenLoadType()
{
    Release();
}

// Ownership passes on entry, so a failed load also deletes the interface and the caller must not
// use the pointer after false.
bool CScreenLoadType::Init(CScreenLoadUserInterface* userInterface, bool withInfoPanel)
{
    Release();
    m_userInterface.reset(userInterface);
    if (!m_userInterface || !m_userInterface->Load()) {
        m_userInterface.reset();
        return false;
    }
    // The animation set holds the progress animations and one more; a set
    // that is missing or empty gives none.
    int32_t count = m_userInterface->GetAnimationCount() - 1;
    // A set of 4 animations gives a count of 3 and the indices 0 to 2; a missing set gives -2 and
    // an empty one -1, and the loop does not run.
    for (int32_t i = 0; i < count; ++i) {
        KdString loop;
        KdString noLoopNoSkip;
        KdString noLoopSkip;
        loop.Format("Progress_%s_%d", "Loop", i);
        noLoopNoSkip.Format("Progress_%s%s_%d", "NoLoop", "NoSkip", i);
        noLoopSkip.Format("Progress_%s%s_%d", "NoLoop", "Skip", i);
        Progress progress;
        // The first name found wins. An index without any of the three still gets an entry, with
        // an empty name, so that list positions keep matching the numbers in the names.
        for (const KdString* name : {&loop, &noLoopNoSkip, &noLoopSkip}) {
            if (m_userInterface->HasAnimation(name->GetText())) {
                progress.name = name->GetText();
                break;
            }
        }
        // Both flags are read from the name: "Progress_NoLoopSkip_2" does not loop and can be
        // skipped, while "Progress_Loop_0" loops and can be skipped as well.
        progress.loop = !progress.name.empty() && !std::strstr(progress.name.c_str(), "NoLoop");
        progress.skippable = !progress.name.empty() && !std::strstr(progress.name.c_str(), "NoSkip");
        m_progress.push_back(progress);
    }
    if (withInfoPanel) {
        m_infoPanel = std::make_unique<CScreenLoadInfoAnimation>();
        m_infoPanel->Bind(m_userInterface.get());
    }
    return true;
}

void CScreenLoadType::Release()
{
    LeaveState();
    // The panel was bound to the interface by raw pointer, so it goes before the interface is
    // deleted.
    m_infoPanel.reset();
    m_progress.clear();
    m_progressIndex = -1;
    if (m_userInterface)
        m_userInterface->Release();
    m_userInterface.reset();
}

void CScreenLoadType::Show()
{
    if (!m_progress.empty()) {
        m_progressIndex = 0;
        SetState(&m_progressState);
    }
    if (m_userInterface)
        m_userInterface->Show();
    if (m_infoPanel && m_infoEnabled)
        m_infoPanel->Start();
}

void CScreenLoadType::Hide()
{
    if (m_userInterface)
        m_userInterface->Hide();
    if (!m_progress.empty())
        LeaveState();
    if (m_infoPanel && m_infoEnabled)
        m_infoPanel->Stop();
}

void CScreenLoadType::Update()
{
    UpdateState();
    if (m_userInterface)
        m_userInterface->UpdateAnimations();
    if (m_infoPanel && m_infoEnabled)
        m_infoPanel->Update();
}

void CScreenLoadType::Render()
{
    if (m_userInterface)
        m_userInterface->Render();
}

bool CScreenLoadType::IsSingleLoop() const
{
    return m_progress.size() == 1 && m_progress[0].loop;
}

bool CScreenLoadType::IsDone() const
{
    // A lone looping animation has no end of its own, so it counts as done from the start.
    return KdStateGraph::IsIdle() || IsSingleLoop();
}

void CScreenLoadType::ProgressEnter()
{
    const Progress& progress = m_progress[m_progressIndex];
    if (m_userInterface && !progress.name.empty())
        m_userInterface->PlayAnimation(progress.name.c_str(), progress.loop);
}

void CScreenLoadType::ProgressUpdate()
{
    const Progress& progress = m_progress[m_progressIndex];
    CScreenLoadServices* services = CScreenLoadServices::Get();
    // Tested before the loop check below, so that a looping entry can be skipped too.
    if (progress.skippable && m_skipAllowed && services && services->IsValidationPressed()) {
        Next();
        return;
    }
    if (progress.loop)
        return;
    // An index with no animation of its own has nothing to wait for.
    if (progress.name.empty() || !m_userInterface || m_userInterface->IsAnimationFinished())
        Next();
}

void CScreenLoadType::Next()
{
    // With 3 entries, index 2 gives 3 >= 3 and the state is left, the index staying at 2.
    if (m_progressIndex + 1 >= static_cast<int32_t>(m_progress.size())) {
        LeaveState();
        return;
    }
    ++m_progressIndex;
    SetState(&m_progressState);
}
