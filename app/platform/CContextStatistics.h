// Runs one statistics job while the game waits: Begin, then Run (the job on
// the statistics manager), Question (a pop-up relaying the worker's
// question) and End. When the job is done it raises "OnNextContext" with
// ("Statistics", the operation's name) so that the script reads the results.
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"

class CContextStatistics : public KdSingleton<CContextStatistics>, public CContext, public KdStateGraph {
public:
    static constexpr int32_t kStartLayer = 2;

    CContextStatistics();
    ~CContextStatistics() override = default;

    // Stores the job and the object that receives the results, clears the
    // change-view flag and posts the context's start.
    void Start(int32_t operation, const char* leaderboard, int32_t startRank, int32_t count,
               void* resultObject);

    void Update() override;
    void Render() override {}
    // true enters Begin; false leaves the state.
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    // The job is done, or a question waits for its answer.
    bool CanFinish() const override;

    // The context's state word and the graph's state, told apart by argument.
    using CContext::SetState;
    using KdStateGraph::SetState;

    int32_t GetOperation() const { return m_operation; }
    const char* GetLeaderboardName() const { return m_leaderboard.GetText(); }
    int32_t GetStartRank() const { return m_startRank; }
    int32_t GetCount() const { return m_count; }
    void* GetResultObject() const { return m_resultObject; }
    // Cleared by every start and set by nothing.
    bool IsChangeViewAsked() const { return m_changeView != 0; }

    bool IsInBegin() const { return KdStateGraph::GetState() == &m_begin; }
    bool IsInRun() const { return KdStateGraph::GetState() == &m_run; }
    bool IsInQuestion() const { return KdStateGraph::GetState() == &m_question; }
    bool IsInEnd() const { return KdStateGraph::GetState() == &m_end; }

private:
    void BeginUpdate();
    void RunEnter();
    void RunUpdate();
    void RunExit();
    void QuestionEnter();
    void QuestionUpdate();
    void EndEnter();

    KdState m_begin;
    KdState m_run;
    KdState m_question;
    KdState m_end;
    int32_t m_operation = 5;
    KdStringStatic<32> m_leaderboard;
    int32_t m_startRank = -1;
    int32_t m_count = 0;
    void* m_resultObject = nullptr;
    uint8_t m_changeView = 0;
};
