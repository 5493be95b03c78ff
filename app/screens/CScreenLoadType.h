// A loading screen on one user interface: plays its progress animations in
// turn ("Progress_Loop_i", "Progress_NoLoopNoSkip_i", "Progress_NoLoopSkip_i"
// on the root animated object) and, for "HLoad", the hint panel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/CScreenLoadInfoAnimation.h"
#include "app/screens/CScreenLoadTypeAbstract.h"
#include "framework/core/KdStateGraph.h"

class CScreenLoadUserInterface;

class CScreenLoadType : public CScreenLoadTypeAbstract, public KdStateGraph {
public:
    CScreenLoadType();
    ~CScreenLoadType() override;

    // Takes the user interface (owned), loads it, finds the progress
    // animations and, with the panel, binds it. False when there is no
    // interface or it cannot be loaded.
    bool Init(CScreenLoadUserInterface* userInterface, bool withInfoPanel);

    void Release() override;
    void Show() override;
    void Hide() override;
    void Update() override;
    void Render() override;
    bool IsDone() const override;
    bool IsValid() const override { return m_userInterface != nullptr; }
    void SetSkipAllowed(bool flag) override { m_skipAllowed = flag; }
    void SetInfoEnabled(bool flag) override { m_infoEnabled = flag; }
    bool IsFinished() const override { return KdStateGraph::IsIdle(); }
    // Whether the only progress animation loops.
    bool IsSingleLoop() const;

    int32_t GetProgressCount() const { return static_cast<int32_t>(m_progress.size()); }
    int32_t GetProgressIndex() const { return m_progressIndex; }
    const CScreenLoadInfoAnimation* GetInfoPanel() const { return m_infoPanel.get(); }
    CScreenLoadUserInterface* GetUserInterface() const { return m_userInterface.get(); }

private:
    struct Progress {
        std::string name;
        bool loop = false;
        bool skippable = false;
    };

    void ProgressEnter();
    void ProgressUpdate();
    void Next();

    std::unique_ptr<CScreenLoadUserInterface> m_userInterface;
    std::vector<Progress> m_progress;
    int32_t m_progressIndex = -1;
    bool m_skipAllowed = false;
    std::unique_ptr<CScreenLoadInfoAnimation> m_infoPanel;
    bool m_infoEnabled = false;
    KdState m_progressState;
};
