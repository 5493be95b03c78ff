// The multiple choice: a question page with up to four answers, each bound to
// a direction (up, down, left, right) drawn at random for every use; the
// player answers by pushing the direction shown beside the answer, and the
// step's integer result is the chosen answer's index. The question is line 0
// of the step's dialogue block and answer i is line i + 1. The true-or-false
// choice is the same page with the two generic answers appended.
#pragma once

#include <cstdint>

#include "game/components/book/CComponentBookPageQuestion.h"
#include "game/components/talk/CTalkComponent.h"

class CHMultipleChoice;
class CInputPatternRef;

class CComponentMultipleChoice : public CComponentBookPageQuestion {
public:
    static constexpr int32_t kKeyCount = 4;
    // A block of more answers keeps the first four (one per direction).
    static constexpr int32_t kMaxAnswers = kKeyCount;
    static constexpr float kValidatedDelay = 500.0f;
    static constexpr const char* kValidateSound = "Component_MultipleChoiceValidate";

    CComponentMultipleChoice();
    ~CComponentMultipleChoice() override;

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    void Start() override;
    void Stop() override;
    void Pause(bool paused) override;
    int32_t GetType() const override { return 2; }
    // The step's result as the end event's second parameter.
    void PushResult(KdLSTriggerParamGroup& parameters) override;
    // A validated step shows its stored answer in orange.
    void RestoreAnswer() override;
    void EnterEndState() override { EnterMainState(); }
    bool CanTimerRun() const override { return IsInMainState(); }

    void SlideIn() override;
    void EnterMain() override;
    void UpdateMain() override;
    void ExitMain() override;

    // Gives the answers their keys, each key to one answer at most.
    void ShuffleKeys();
    // The answer holding the key; -1 when none.
    int32_t FindAnswerByKey(int32_t key) const;
    int32_t GetAnswerKey(int32_t answer) const
    {
        return answer >= 0 && answer < kKeyCount ? m_answerKeys[answer] : -1;
    }
    int32_t GetAnswerCount() const { return m_answerCount; }
    int32_t GetChosenAnswer() const { return m_chosenAnswer; }
    CHMultipleChoice* GetChoiceHud() const;
    bool IsInValidated() const { return GetState() == &m_validated; }

protected:
    // Updates the input reference once and answers the direction it
    // detected (0 up, 1 down, 2 left, 3 right), -1 when it has not succeeded.
    virtual int32_t PollDirection();
    // The control device the answers' icons are drawn for.
    virtual int32_t GetIconDevice() const;

private:
    void ValidatedEnter();
    void ValidatedUpdate();
    void ValidatedExit() {}
    void ColorAnswers(int32_t chosen);

    KdState m_validated;
    CInputPatternRef* m_input = nullptr;
    int32_t m_answerKeys[kKeyCount] = {-1, -1, -1, -1};
    int32_t m_answerCount = 0;
    int32_t m_chosenAnswer = -1;
    CTalkComponent m_talk;
};

// The true-or-false choice: the first lines of
// "Generic_ComponentTrueFalseChoice_True" and "_False" become the last two
// answers for the time of one use.
class CComponentTrueFalseChoice : public CComponentMultipleChoice {
public:
    static constexpr const char* kTrueDialog = "Generic_ComponentTrueFalseChoice_True";
    static constexpr const char* kFalseDialog = "Generic_ComponentTrueFalseChoice_False";

    CComponentTrueFalseChoice();
    int32_t GetType() const override { return 1; }
    void Start() override;
    void Stop() override;

private:
    // How many lines this use appended, taken off again at Stop.
    int32_t m_appended = 0;
};
