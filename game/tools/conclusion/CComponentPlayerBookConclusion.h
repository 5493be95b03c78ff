// The conclusion book ("ComponentPlayerBookConclusion"): at the end of an
// episode the player answers the conclusion's questions, one tab per theme
// (an enabled Conclusion entry of the info manager, whose questions are the
// conclusion manager's group of the same id) and one page per question. The
// book moves between questions and themes as they are answered, asks through
// the pop-up whether to validate or give up, and once it has faded out has
// the conclusion manager judge the answers, shows the result screen (unless
// the player gave up) and the mini-game reward screen "Conclusion". Leaving
// the game area closes it at once, without judgement, result or reward.
// Scripts start it with "ComponentPlayerBookConclusion::Play", the selector
// through its Conclusion target.
//
// The load hook may run on the loading thread: it only builds the tabs,
// loads the questions' pictures and opens their components. The script side
// of the load ("OnLoad", the questions' initialisers) runs on the main thread
// before the load starts, and the pages' delay of 0 ms (validated answers
// take effect at once) is the book's own, set on the main thread once the
// load is over and given back after the unload.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/components/book/CComponentPlayerBook.h"
#include "game/components/manager/CComponentManager.h"

namespace Zaviz {
class PTexture;
}

class CConclusionResult;
class CStepComponentGroup;

class CComponentPlayerBookConclusion : public KdSingleton<CComponentPlayerBookConclusion>,
                                       public CComponentPlayerBook,
                                       public CMiniGame {
public:
    static constexpr const char* kName = "ComponentPlayerBookConclusion";
    static constexpr const char* kMiniGameName = "Conclusion";
    // The book HUD's tab limit, and a step group's question limit.
    static constexpr int32_t kMaxTabs = 16;
    static constexpr int32_t kMaxQuestions = 64;
    static constexpr const char* kPictureFolder = "UI/HBook";
    // What the Question state waits for.
    enum PopupKind : int32_t {
        kPopupNone = 0,
        kPopupQuestions = 1,
        kPopupValidation = 2,
        kPopupCancel = 3,
        kPopupQuestionsEnd = 4
    };

    // Makes the result screen, names the mini-game part "Conclusion" and adds
    // the guide groups "BottomLeftGroup", "BottomRightGroup" and "ComponentAction".
    CComponentPlayerBookConclusion();
    // The result screen goes with it.
    ~CComponentPlayerBookConclusion() override;

    // Finishes the scenario when it is active, then posts the book's start
    // after the context the manager chains after, at layer 0. False (logged)
    // without the book, off the context tree, or while a use runs or is on
    // its way.
    static bool Play();
    // Play, as the selector's Conclusion target.
    static void PlayTarget();

    // The natives "Validate" and "Loop".
    void Validate() { SetFinishedWanted(true); }
    // The next theme, as BookTabNext does; only while a question is shown.
    bool Loop();

    // Context.
    CContextRole GetContextRole() const override { return CContextRole_ConclusionBookPlayer; }
    // A close wanted (the game area being left) closes the book at once.
    void Update() override;
    void Activate(bool flag) override;
    // The player gives up.
    void FinishFromHere() override;
    // Judges and goes on to the result or the reward; leaving the game area,
    // closes at once.
    void Close() override;
    void OnLoaded() override;
    void OnUnloaded() override;
    void LoadEnter() override;
    void LoadExit() override;
    void FadeInEnter() override;

    // The book player's slots.
    void OnBookLoaded() override;
    void OnBookUnloaded() override;
    void UpdatePage() override;
    bool HandleInput() override;
    void OpenPage() override;

    CConclusionResult* GetResult() const { return m_result; }
    int32_t GetPopupKind() const { return m_popupKind; }
    int32_t GetCurrentTab() const { return m_currentTab; }
    int32_t GetOpenTab() const { return m_openTab; }
    int32_t GetTabCount() const { return m_tabCount; }
    CStepComponentGroup* GetTabGroup(int32_t tab) const;
    Zaviz::PTexture* GetTabPicture(int32_t tab) const;
    bool IsAnswered(int32_t question) const;
    bool IsEliminatory(int32_t question) const;
    // The delay the pages start with while the book is loaded.
    float GetPageDelay() const { return m_pageDelay; }
    // Whether the game area is being left ("AreaGame::Exit").
    bool IsLeavingGameArea() const;

    const KdState* GetQuestionState() const { return &m_questionState; }
    const KdState* GetShowResultState() const { return &m_showResultState; }
    const KdState* GetRewardState() const { return &m_rewardState; }

private:
    void QuestionEnter();
    void QuestionUpdate();
    void QuestionExit();
    void ShowResultEnter();
    void ShowResultUpdate();
    void RewardEnter();
    void RewardUpdate();

    // The answers to the page shown, and the moves.
    void QuestionInput();
    void ChangeQuestion(int32_t delta);
    void ChangeTheme(int32_t delta);
    // Shows the pop-up and waits for it as kind.
    void ShowPopup(int32_t mode, const char* messageId, const char* popupId, int32_t kind);
    // The answered and eliminatory flags of the current theme, into the
    // book HUD's state slots.
    void RefreshStateSlots();
    // Whether a start of the child is queued or on its way.
    static bool IsStartOnItsWay(int32_t child);

    KdState m_questionState;
    KdState m_showResultState;
    KdState m_rewardState;
    CConclusionResult* m_result = nullptr;
    bool m_ownsResult = false;
    Zaviz::PTexture* m_tabPictures[kMaxTabs] = {};
    CStepComponentGroup* m_tabGroups[kMaxTabs] = {};
    int32_t m_tabCount = 0;
    int32_t m_currentTab = 0;
    int32_t m_openTab = 0;
    bool m_answered[kMaxQuestions] = {};
    bool m_eliminatory[kMaxQuestions] = {};
    int32_t m_popupKind = kPopupNone;
    CStepComponentGroup* m_wantedTheme = nullptr;
    int32_t m_wantedQuestion = 0;
    CComponent* m_components[CComponentManager::kComponentCount] = {};
    int32_t m_componentCount = 0;
    float m_pageDelay;
};
