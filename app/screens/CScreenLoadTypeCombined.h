// A loading screen made of two types shown one after the other: the logos
// until their animations end, then the loading screen.
#pragma once

#include "app/screens/CScreenLoadTypeAbstract.h"
#include "framework/core/KdStateGraph.h"

class CScreenLoadTypeCombined : public CScreenLoadTypeAbstract, public KdStateGraph {
public:
    CScreenLoadTypeCombined();
    ~CScreenLoadTypeCombined() override = default;

    // The parts belong to the loading screen, not to this type.
    void SetParts(CScreenLoadTypeAbstract* first, CScreenLoadTypeAbstract* second);

    void Release() override {}
    void Show() override;
    void Hide() override;
    void Update() override;
    void Render() override;
    bool IsDone() const override { return m_current && m_current->IsDone(); }
    bool IsValid() const override;
    void SetSkipAllowed(bool flag) override;
    void SetInfoEnabled(bool flag) override;
    bool IsFinished() const override { return KdStateGraph::IsIdle(); }

    const CScreenLoadTypeAbstract* GetCurrentPart() const { return m_current; }

private:
    void PlayingEnter();
    void PlayingUpdate();

    CScreenLoadTypeAbstract* m_first = nullptr;
    CScreenLoadTypeAbstract* m_second = nullptr;
    CScreenLoadTypeAbstract* m_current = nullptr;
    KdState m_playingState;
};
