/*
 * Presents hints one after another by sliding a root node between two positions. Start picks the
 * rows, then each hint passes through the invisible, appear, wait and disappear states, which
 * share one timer: entering starts it, updating reads it and moves on when it has finished,
 * leaving stops it. The hint table and durations are common to all panels, so the table must be
 * set before Start, which otherwise finds no rows and rests.
 */
#include "app/screens/CScreenLoadInfoAnimation.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "app/screens/CScreenLoadUserInterface.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdRandom.h"
#include "framework/core/KdString.h"

namespace {

constexpr const char* kRootNode = "InfoRoot";
constexpr const char* kTextControl = "InfoText";

// The table that is read. The pointer below is set just when LoadHints made the table, so
// ReleaseHints deletes that one and leaves a caller's table alone.
const KdTextParser* g_hints = nullptr;
KdDictionary* g_ownedHints = nullptr;
// The appear duration also serves for sliding out. One hint with these values takes about 2000 +
// 500 + 5000 + 500 = 8000 ms, and five take about 40 seconds.
float g_invisibleDuration = 2000.0f;
float g_appearDuration = 500.0f;
float g_waitDuration = 5000.0f;

} // namespace

CScreenLoadInfoAnimation::CScreenLoadInfoAnimation()
{
    std::fill(std::begin(m_chosen), std::end(m_chosen), -1);
    m_invisibleState.Init(this, &CScreenLoadInfoAnimation::InvisibleEnter,
                          &CScreenLoadInfoAnimation::InvisibleUpdate, &CScreenLoadInfoAnimation::TimerExit);
    m_appearState.Init(this, &CScreenLoadInfoAnimation::AppearEnter, &CScreenLoadInfoAnimation::AppearUpdate,
                       &CScreenLoadInfoAnimation::TimerExit);
    m_waitState.Init(this, &CScreenLoadInfoAnimation::WaitEnter, &CScreenLoadInfoAnimation::WaitUpdate,
                     &CScreenLoadInfoAnimation::TimerExit);
    m_disappearState.Init(this, &CScreenLoadInfoAnimation::DisappearEnter,
                          &CScreenLoadInfoAnimation::DisappearUpdate, &CScreenLoadInfoAnimation::TimerExit);
}

void CScreenLoadInfoAnimation::LoadHints(const char* deviceSuffix)
{
    ReleaseHints();
    KdString name;
    name.Format("LoadingInfo%s", deviceSuffix ? deviceSuffix : "");
    g_ownedHints = new KdDictionary("UI", name.GetText());
    g_hints = g_ownedHints;
}

void CScreenLoadInfoAnimation::ReleaseHints()
{
    delete g_ownedHints;
    g_ownedHints = nullptr;
    g_hints = nullptr;
}

void CScreenLoadInfoAnimation::SetHints(const KdTextParser* table)
{
    ReleaseHints();
    g_hints = table;
}

void CScreenLoadInfoAnimation::SetDurations(float invisible, float appear, float wait)
{
    g_invisibleDuration = invisible;
    g_appearDuration = appear;
    g_waitDuration = wait;
}

void CScreenLoadInfoAnimation::Bind(CScreenLoadUserInterface* userInterface)
{
    m_userInterface = userInterface;
    if (!userInterface)
        return;
    userInterface->GetNodeTranslation("InfoRootInvisiblePosition", m_invisible);
    userInterface->GetNodeTranslation("InfoRootVisiblePosition", m_visible);
    userInterface->SetTextEnabled(kTextControl, false);
}

int32_t CScreenLoadInfoAnimation::GetChosenRow(int32_t index) const
{
    return index >= 0 && index < m_chosenCount ? m_chosen[index] : -1;
}

void CScreenLoadInfoAnimation::Start()
{
    std::fill(std::begin(m_chosen), std::end(m_chosen), -1);
    int32_t rows = g_hints ? g_hints->GetRowCount() : 0;
    // A negative row count is treated as 0, and the loop with its modulo by the row count is then
    // not entered.
    m_chosenCount = std::min(kHintCount, std::max(rows, 0));
    // Distinct rows: a drawn row already chosen gives way to the next free one,
    // so that a short table still ends the choice.
    for (int32_t i = 0; i < m_chosenCount; ++i) {
        int32_t row = std::abs(RandomInt()) % rows;
        // A free row is always found because fewer than the chosen count, itself at most the row
        // count, are taken. With 3 rows and 2 and 0 already chosen, drawing 2 steps to 0, then to
        // 1.
        while (std::find(m_chosen, m_chosen + i, row) != m_chosen + i)
            row = (row + 1) % rows;
        m_chosen[i] = row;
    }
    m_hintIndex = 0;
    if (m_chosenCount == 0) {
        LeaveState();
        return;
    }
    if (m_userInterface)
        m_userInterface->SetTextEnabled(kTextControl, true);
    SetState(&m_invisibleState);
}

void CScreenLoadInfoAnimation::Stop()
{
    // The graph is left even when no user interface is bound. The root then goes back to its
    // invisible position, as a stop may come in the middle of a slide.
    LeaveState();
    if (!m_userInterface)
        return;
    m_userInterface->SetTextEnabled(kTextControl, false);
    m_userInterface->SetNodeTranslation(kRootNode, m_invisible);
}

void CScreenLoadInfoAnimation::StartTimer(float duration)
{
    // Counting up is what makes value divided by duration rise from 0 to 1 in Advance.
    m_timer.SetCountDown(false);
    m_timer.SetDuration(duration);
    m_timer.Start();
}

float CScreenLoadInfoAnimation::Advance()
{
    m_timer.Update();
    float duration = m_timer.GetDuration();
    if (duration <= 0.0f)
        return 1.0f;
    return std::clamp(m_timer.GetValue() / duration, 0.0f, 1.0f);
}

void CScreenLoadInfoAnimation::PlaceRoot(float visibleWeight)
{
    if (!m_userInterface)
        return;
    float position[3];
    // Linear blend of the two positions: from -400 invisible to 0 visible, a weight of 0.25 gives
    // -300.
    for (int i = 0; i < 3; ++i)
        position[i] = m_visible[i] * visibleWeight + m_invisible[i] * (1.0f - visibleWeight);
    m_userInterface->SetNodeTranslation(kRootNode, position);
}

void CScreenLoadInfoAnimation::TimerExit()
{
    m_timer.Stop();
}

void CScreenLoadInfoAnimation::InvisibleEnter()
{
    PlaceRoot(0.0f);
    StartTimer(g_invisibleDuration);
}

void CScreenLoadInfoAnimation::InvisibleUpdate()
{
    // Called to move the timer on; the progress is not needed because the root stays still in this
    // state.
    Advance();
    if (m_timer.IsFinished())
        SetState(&m_appearState);
}

void CScreenLoadInfoAnimation::AppearEnter()
{
    // The text changes while the root is at its invisible position, before the slide begins. The
    // table is tested again because it is shared and may have been released since Start.
    if (m_userInterface && g_hints)
        m_userInterface->SetText(kTextControl, g_hints->GetCell(m_chosen[m_hintIndex], 1));
    PlaceRoot(0.0f);
    StartTimer(g_appearDuration);
}

void CScreenLoadInfoAnimation::AppearUpdate()
{
    PlaceRoot(Advance());
    if (m_timer.IsFinished())
        SetState(&m_waitState);
}

void CScreenLoadInfoAnimation::WaitEnter()
{
    PlaceRoot(1.0f);
    StartTimer(g_waitDuration);
}

void CScreenLoadInfoAnimation::WaitUpdate()
{
    Advance();
    if (m_timer.IsFinished())
        SetState(&m_disappearState);
}

void CScreenLoadInfoAnimation::DisappearEnter()
{
    PlaceRoot(1.0f);
    StartTimer(g_appearDuration);
}

void CScreenLoadInfoAnimation::DisappearUpdate()
{
    // Runs the slide backwards: a progress of 0.25 leaves a visible weight of 0.75.
    PlaceRoot(1.0f - Advance());
    if (!m_timer.IsFinished())
        return;
    ++m_hintIndex;
    // With three hints, indices 1 and 2 begin another round and 3 ends the cycle. The index then
    // stays equal to the count until Start resets it.
    if (m_hintIndex < m_chosenCount)
        SetState(&m_invisibleState);
    else
        LeaveState();
}
