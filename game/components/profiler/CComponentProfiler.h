// The profiler: a question page on which the player composes a profile from
// four slots, each showing one picture of the step's common list of
// candidates. Up and down choose the slot, left and right turn its wheel,
// validation answers with the four chosen names as texts 0 to 3 of the
// step's result. Its HUD group "HProfiler" exists only between Open and
// Close (the headquarters tools and the mini-game player open it around their
// steps), and its pictures go to a texture loader of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/media/KdDatabaseLoader.h"
#include "game/components/book/CComponentBookPageQuestion.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"
#include "game/components/talk/CTalkComponent.h"

class CComponentParamIn;
class CHProfiler;

class CComponentProfiler : public CComponentBookPageQuestion {
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr uint32_t kPictureCapacity = 100;
    // The directions of the user commands.
    static constexpr int32_t kUp = 0;
    static constexpr int32_t kRight = 1;
    static constexpr int32_t kDown = 2;
    static constexpr int32_t kLeft = 3;
    static constexpr const char* kChangeImageSound = "Component_ProfilerChangeImage";
    static constexpr const char* kChangeSound = "Menu_Change";
    static constexpr const char* kValidateSound = "Menu_Validate";
    // The line added to the question by the attempts counter; past the last
    // row the last one stays.
    static constexpr int32_t kAttemptRows = 3;
    static const char* const kAttemptDialogs[kAttemptRows];

    CComponentProfiler();
    ~CComponentProfiler() override;

    // The manager's "Profiler" component; null when none is.
    static CComponentProfiler* Find();

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    // Makes and loads the group "HProfiler" with the letters of
    // "ProfilerUIList" (default "C,L,R"); its elements keep their pictures
    // when they disappear. Close deletes it.
    void Open() override;
    void Close() override;
    void Start() override;
    void Stop() override;
    int32_t GetType() const override { return 7; }
    void ShowGuide() override;
    void HideGuide() override;
    // Validated: the stored names on their slots and the validated tint;
    // otherwise slot 0 highlighted.
    void RestoreAnswer() override;
    void EnterEndState() override { EnterMainState(); }
    // To the slide-out when a close was requested, else to Speak.
    void Advance() override;
    bool CanTimerRun() const override;
    // Line 0 of the block, and outside the conclusion book two blanks and
    // the first line of the dialogue the attempts counter names.
    void GetQuestionText(char* buffer, size_t size) const override;

    void SlideIn() override;
    void EnterMain() override { SetFinished(false); }
    void UpdateMain() override;

    // The slot's wheel: the candidates before, at and after its item.
    void UpdateSlotPictures(int32_t slot);
    // The current slot's item one on or back, wrapping over the candidates.
    void NextItem();
    void PreviousItem();
    // The current slot one on or back, wrapping over 0..3.
    void NextSlot();
    void PreviousSlot();

    // "UI/HProfiler/<name>.ZAVZ" of every candidate into the own loader, and
    // back; names that are no single path component are skipped.
    void AcquireProfilePictures(const CComponentParamIn& input);
    void ReleaseProfilePictures(const CComponentParamIn& input);
    KdDatabaseLoaderTexture& GetPictureLoader() { return m_pictures; }

    int32_t GetCurrentSlot() const { return m_currentSlot; }
    // The candidate index of the slot; -1 when the list is empty.
    int32_t GetSlotItem(int32_t slot) const;
    int32_t GetCandidateCount() const { return m_candidateCount; }
    int32_t GetTurnAnimation() const { return m_turnAnimation; }
    CHProfiler* GetProfilerHud() const;
    KdResourceGroupUserInterface<CHProfiler>* GetGroup() const { return m_group; }
    bool IsInChoose() const { return IsInMainState(); }
    bool IsInChange() const { return GetState() == &m_change; }
    bool IsInValidated() const { return GetState() == &m_validated; }
    bool IsInSpeak() const { return GetState() == &m_speak; }

protected:
    // The user commands read by Choose; the tests script them.
    virtual bool IsDirectionPressed(int32_t direction);
    virtual bool IsValidationPressed();

private:
    void SpeakEnter();
    void SpeakUpdate();
    void ChangeEnter();
    void ChangeUpdate();
    void ValidatedEnter();
    void ValidatedUpdate();
    void NoExit() {}
    // The candidate's picture in the own loader; null outside the list.
    Zaviz::PTexture* FindCandidatePicture(int32_t index);
    void Highlight();

    int32_t m_currentSlot = 0;
    KdState m_speak;
    KdState m_change;
    KdState m_validated;
    KdResourceGroupUserInterface<CHProfiler>* m_group = nullptr;
    KdDatabaseLoaderTexture m_pictures{kPictureCapacity};
    int32_t m_turnAnimation = 0;
    int32_t m_slotItems[kSlotCount] = {-1, -1, -1, -1};
    int32_t m_candidateCount = 0;
    CTalkComponent m_talk;
};
