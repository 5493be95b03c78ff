// A dialogue: the lines of one dialogue block, shown line by line in the
// dialogue box with the speaker's portrait, voiced and posed by the talk
// component, moving on when the player validates or, with the option
// AutoNextDialog, when the voice is over. A long line turns its pages first.
// The variants draw in the notepad's style or comment the step played before
// them with one chosen line.
//
// AutoNextDialog is the dialogues' one process-wide option, saved with the
// options in the section "ComponentDialogSection".
#pragma once

#include <cstdint>

#include "app/options/CDialogOptionServices.h"
#include "game/components/core/CComponent.h"
#include "game/components/talk/CTalkComponent.h"

class CHDialog;
class CHDialogNotepad;
class CHDialogPicture;
class CStepComponent;
class KdSerializer;

// What the commenting dialogues read from the player whose steps they
// comment (the mini-game player fills it while it runs).
class IDialogStepSource {
public:
    virtual ~IDialogStepSource() = default;
    // The step the player remembers for its repeat rules; null when none.
    virtual CStepComponent* GetRememberedStep() const = 0;
    // The step played just before the current one; null when none.
    virtual CStepComponent* GetPreviousStep() const = 0;
    // The player's character name of that index; "" when none.
    virtual const char* GetCharacterName(int32_t index) const = 0;
};

class CComponentDialog : public CComponent {
public:
    // The validation and its effect in the group "Common".
    static constexpr int32_t kValidationCommand = 2;
    static constexpr const char* kValidateSound = "Component_DialogValidate";
    // The speaker of the "NoAnswer" fallbacks when the player names none.
    static constexpr const char* kDefaultSpeaker = "Kelm";

    CComponentDialog();
    ~CComponentDialog() override;

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    void Start() override;
    // Leaves the graph, then the component's Stop.
    void Stop() override;
    // The voice player and the box's animations held or resumed.
    void Pause(bool paused) override;
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    bool Query(int32_t kind) const override { return kind == 0; }
    void Update() override;
    void Render() override;
    int32_t GetType() const override { return 0; }
    void Advance() override;

    // Which lines this use plays: the current line and how many.
    virtual void ChooseLines();

    int32_t GetCurrentLine() const { return m_currentLine; }
    int32_t GetLinesToPlay() const { return m_linesToPlay; }
    int32_t GetLinesPlayed() const { return m_linesPlayed; }
    CHDialog* GetHud() const { return m_hud; }
    const CTalkComponent& GetTalk() const { return m_talk; }
    // AutoNextDialog is on and the step's input allows it.
    bool IsAutoNext() const;
    // The share of the text laid out through the page shown: 1 without a
    // text field or with an empty text.
    float GetPageRatio() const;
    bool IsInLines() const { return GetState() == &m_lines; }
    bool IsInDone() const { return GetState() == &m_done; }
    // The two lines have the same "CharacterID".
    bool IsSameSpeaker(int32_t previous, int32_t next) const;

    // The player whose steps the commenting dialogues read; null: the
    // mini-game player while there is one.
    static void SetStepSource(IDialogStepSource* source) { s_stepSource = source; }
    static IDialogStepSource* GetStepSource();

    static bool GetAutoNextDialog() { return s_autoNextDialog; }
    static void SetAutoNextDialog(bool flag) { s_autoNextDialog = flag; }
    // The configuration's "ComponentDialog_AutoNextDialog", false by default.
    static bool GetDefaultAutoNext();
    static bool SaveOptions(KdSerializer& serializer);
    // Reads the option when the section, its object "Parameters" and the
    // field are there; otherwise leaves it.
    static void LoadOptions(KdSerializer& serializer);
    static void ResetOptions() { s_autoNextDialog = GetDefaultAutoNext(); }
    // Hands these operations to the options.
    static void InstallOptionServices();

protected:
    // The start every variant shares, with the box the variant shows.
    void StartWith(CHDialog* hud);
    void SetLines(int32_t current, int32_t count)
    {
        m_currentLine = current;
        m_linesToPlay = count;
    }
    // The block of the step replaced by the first line of
    // "<speaker>_<middle>_NoAnswer"; a missing dialogue leaves an empty line.
    void UseNoAnswerFallback(const char* middle);
    void ShowLine(bool speakerChanged);
    void NextLine();
    bool HasMorePages() const;
    void ShowNextPage();

    virtual void AppearEnter();
    virtual void AppearUpdate();
    virtual void AppearExit() {}
    virtual void LinesEnter() {}
    virtual void LinesUpdate();
    virtual void LinesExit() { m_talk.End(); }
    virtual void DisappearEnter();
    virtual void DisappearUpdate();
    virtual void DisappearExit() {}
    virtual void DoneEnter() { SetFinished(true); }
    virtual void DoneUpdate();
    virtual void DoneExit() {}

    void EnterDisappear() { SetState(&m_disappear); }

private:
    bool OwnerOnTop() const;
    void UpdateCross();

    CHDialog* m_hud = nullptr;
    int32_t m_currentLine = -1;
    int32_t m_linesPlayed = 0;
    int32_t m_linesToPlay = 0;
    CTalkComponent m_talk;
    bool m_voiceAtLineStart = false;
    KdState m_appear;
    KdState m_lines;
    KdState m_disappear;
    KdState m_done;

    static inline bool s_autoNextDialog = false;
    static inline IDialogStepSource* s_stepSource = nullptr;
};

// The dialogue drawn in the notepad's style, in a box of its own.
class CComponentDialogNotepad : public CComponentDialog {
public:
    CComponentDialogNotepad() { SetName("DialogNotepad"); }
    ~CComponentDialogNotepad() override;
    void Load() override;
    void Unload() override;
    void Start() override;

private:
    CHDialogNotepad* m_notepadHud = nullptr;
};

// The dialogue with a picture: the step's text id names the picture, shown
// in its own frame above the box.
class CComponentDialogPicture : public CComponentDialog {
public:
    static constexpr const char* kAppearSound = "Component_DialogPictureAppear";

    CComponentDialogPicture() { SetName("DialogPicture"); }
    ~CComponentDialogPicture() override;
    int32_t GetType() const override { return 17; }
    CStepComponent* CreateStep() override;
    void Load() override;
    void Unload() override;
    // The picture the step's input loaded into the frame, then the dialogue's start.
    void Start() override;
    void Pause(bool paused) override;
    void Update() override;
    void Render() override;
    CHDialogPicture* GetPictureHud() const { return m_picture; }

protected:
    void AppearEnter() override;
    void DisappearEnter() override;
    void DisappearUpdate() override;

private:
    CHDialogPicture* m_picture = nullptr;
};

// One line on the step the player remembers: line 1 when it remembers none,
// line 0 when that step was validated, else "<speaker>_DialogResult_NoAnswer".
class CComponentDialogResult : public CComponentDialog {
public:
    CComponentDialogResult() { SetName("DialogResult"); }
    int32_t GetType() const override { return 3; }
    void ChooseLines() override;
};

// One line on the answer of the multiple choice played before: the answer's
// index + 1, else "<speaker>_DialogMultipleChoice_NoAnswer".
class CComponentDialogMultipleChoiceAnswer : public CComponentDialog {
public:
    CComponentDialogMultipleChoiceAnswer() { SetName("MultipleChoiceAnswer"); }
    int32_t GetType() const override { return 19; }
    void ChooseLines() override;
};

// One line on the profile played before: line 4 when it was won, else the
// number of its false slots - 1, held to the block's lines.
class CComponentDialogProfilerResult : public CComponentDialog {
public:
    static constexpr int32_t kWonLine = 4;

    CComponentDialogProfilerResult() { SetName("ProfilerResult"); }
    int32_t GetType() const override { return 8; }
    void ChooseLines() override;
};
