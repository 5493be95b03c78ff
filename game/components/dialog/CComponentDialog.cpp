/*
 * Runs a dialogue as a small state graph: the box appears, Advance lets the lines play one after
 * another, then the graph rests in done until a close is requested and the box disappears. Start
 * hands a box to StartWith, which asks the virtual ChooseLines for the range of lines and enters
 * the graph; Update then drives the current state and animates the box. The variants bring their
 * own box, add a picture or choose one comment line from a step given by an IDialogStepSource. The
 * states share the current line, the play counts and the talk component, so the lines must be
 * chosen before the first state is entered.
 */
#include "game/components/dialog/CComponentDialog.h"

#include <cstdio>
#include <string>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/context/CContext.h"
#include "app/managers/CDialogManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/hud/CHDialog.h"
#include "game/components/hud/CHDialogPicture.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/minigame/CComponentPlayerMiniGame.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"

namespace {

// SaveOptions and LoadOptions find the option by the same three names. Changing one makes
// LoadOptions miss options saved earlier, and the flag then keeps the value it had.
constexpr char kSection[] = "ComponentDialogSection";
constexpr char kObject[] = "Parameters";
constexpr char kField[] = "AutoNextDialog";

class DialogOptions : public CDialogOptionServices {
public:
    bool SaveOptions(KdSerializer& serializer) override { return CComponentDialog::SaveOptions(serializer); }
    void LoadOptions(KdSerializer& serializer) override { CComponentDialog::LoadOptions(serializer); }
    void ResetOptions() override { CComponentDialog::ResetOptions(); }
};

// Null without a step or without an input on it. Callers treat both cases as a block of no lines.
CComponentParamIn* ParamIn(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamIn() : nullptr;
}

CHDialog* SharedDialogHud()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetDialogNormal() : nullptr;
}

// The mini-game player's steps: the one its runner keeps for the repeat
// rules, the one before the current step of its group, its characters.
class MiniGameStepSource : public IDialogStepSource {
public:
    // The player is looked up again on each call, so this source holds no pointer that could
    // outlive a mini-game.
    CStepComponent* GetRememberedStep() const override
    {
        const CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
        return player ? player->GetRunner().GetSavedStep() : nullptr;
    }
    CStepComponent* GetPreviousStep() const override
    {
        const CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
        const CStepComponentGroup* group = player ? player->GetRunner().GetGroup() : nullptr;
        // The first step of a group has no predecessor: index 0 gives null, index 3 gives step 2.
        // Without a player the index is -1, which also gives null.
        const int32_t index = player ? player->GetRunner().GetIndex() : -1;
        return group && index >= 1 ? group->GetStep(index - 1) : nullptr;
    }
    const char* GetCharacterName(int32_t index) const override
    {
        const CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
        return player ? player->GetCharacterName(index) : "";
    }
};

} // namespace

IDialogStepSource* CComponentDialog::GetStepSource()
{
    static MiniGameStepSource miniGame;
    // A source set by SetStepSource wins even while a mini-game runs. Whoever sets one must reset
    // it to null before the source dies, because only the pointer is kept.
    if (s_stepSource)
        return s_stepSource;
    return CComponentPlayerMiniGame::GetInstance() ? &miniGame : nullptr;
}

CComponentDialog::CComponentDialog()
{
    SetName("Dialog");
    // The handlers are virtual, so a pointer to the base's member still reaches a variant's
    // override. That is how the picture variant joins in without building a graph of its own.
    m_appear.Init(this, &CComponentDialog::AppearEnter, &CComponentDialog::AppearUpdate,
                  &CComponentDialog::AppearExit);
    m_lines.Init(this, &CComponentDialog::LinesEnter, &CComponentDialog::LinesUpdate,
                 &CComponentDialog::LinesExit);
    m_disappear.Init(this, &CComponentDialog::DisappearEnter, &CComponentDialog::DisappearUpdate,
                     &CComponentDialog::DisappearExit);
    m_done.Init(this, &CComponentDialog::DoneEnter, &CComponentDialog::DoneUpdate,
                &CComponentDialog::DoneExit);
}

CComponentDialog::~CComponentDialog()
{
    // By now the variant's part is destroyed, so a handler called from here is this class's own
    // version, not an override.
    LeaveState();
}

CStepComponent* CComponentDialog::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kNone);
}

void CComponentDialog::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

void CComponentDialog::Start()
{
    StartWith(SharedDialogHud());
}

void CComponentDialog::StartWith(CHDialog* hud)
{
    SetFinished(false);
    m_hud = hud;
    CComponent::Start();
    // Must come before the count is read below: the "NoAnswer" fallback rewrites the input to one
    // line, and the input may have been empty until then.
    ChooseLines();
    const CComponentParamIn* in = ParamIn(*this);
    m_linesPlayed = in && in->GetLineCount() > 0 ? 0 : -1;
    SetState(&m_appear);
}

void CComponentDialog::Stop()
{
    LeaveState();
    CComponent::Stop();
}

void CComponentDialog::Pause(bool paused)
{
    // The voice belongs to the sound manager's shared player, so it has to be held separately from
    // the box and the component.
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        if (KdSoundPlayerOne* voice = sound->GetVoicePlayer())
            voice->SetPaused(paused);
    if (m_hud)
        m_hud->SetPaused(paused);
    CComponent::Pause(paused);
}

void CComponentDialog::Update()
{
    CComponent::Update();
    // The graph runs before the animations, so its transition tests see the box as the previous
    // frame left it.
    UpdateState();
    if (m_hud)
        m_hud->UpdateAnimations(true);
}

void CComponentDialog::Render()
{
    CComponent::Render();
    if (m_hud)
        m_hud->Render();
}

void CComponentDialog::Advance()
{
    // A close requested before the advance skips the lines altogether.
    SetState(IsCloseRequested() ? &m_disappear : &m_lines);
}

void CComponentDialog::ChooseLines()
{
    const CComponentParamIn* in = ParamIn(*this);
    const int32_t count = in ? in->GetLineCount() : 0;
    SetLines(count > 0 ? 0 : -1, count);
}

bool CComponentDialog::IsAutoNext() const
{
    const CComponentParamIn* in = ParamIn(*this);
    return s_autoNextDialog && in && in->IsAutoNext();
}

void CComponentDialog::UseNoAnswerFallback(const char* middle)
{
    CComponentParamIn* in = ParamIn(*this);
    if (!in)
        return;
    IDialogStepSource* source = GetStepSource();
    const char* speaker = source ? source->GetCharacterName(1) : "";
    // A missing source, a null name and an empty name all end in the default speaker, so the
    // dialogue name never starts with a bare underscore.
    if (!speaker || !*speaker)
        speaker = kDefaultSpeaker;
    char name[CDialogManager::kNameSize];
    // With the default speaker and "DialogResult" this gives "Kelm_DialogResult_NoAnswer". A name
    // too long for the buffer is cut, not overrun.
    std::snprintf(name, sizeof(name), "%s_%s_%s", speaker, middle, "NoAnswer");
    DialogLineRef line;
    CDialogManager* dialogs = CDialogManager::GetInstance();
    if (!dialogs || !dialogs->FindFirstLine(name, line)) {
        KdLog::Printf("CComponentDialog: no dialogue \"%s\"; its line shows no text\n", name);
        // Drops whatever the failed search may have written, so the line stays empty.
        line = DialogLineRef();
    }
    in->SetLineRef(0, line);
    in->SetLineCount(1);
}

void CComponentDialog::ShowLine(bool speakerChanged)
{
    CComponentParamIn* in = ParamIn(*this);
    const bool hasLine = in && in->GetLineCount() > 0 && m_currentLine >= 0;
    if (hasLine) {
        // The voice starts before the cross is decided, because UpdateCross needs to know whether
        // this line has a voice playing.
        m_talk.Begin(this, m_currentLine, speakerChanged);
        const int32_t mode = GetPlayerMode();
        if (m_hud && (mode == kPlayerSimple || mode == kPlayerMiniGame))
            m_hud->SetPicto(in->GetLineCharacterId(m_currentLine));
    }
    // Read last: the text lives in the dialogue manager's buffer.
    const char* text = hasLine ? in->GetLineText(m_currentLine) : in ? in->GetBlockName() : "";
    if (m_hud)
        m_hud->SetText(text);
    // Remembered for the whole line: the cross must not pop up at the moment the voice falls
    // silent.
    m_voiceAtLineStart = hasLine && !m_talk.KdStateGraph::IsIdle() && m_talk.IsPlaying();
    UpdateCross();
}

void CComponentDialog::UpdateCross()
{
    // The cross invites the player to validate. It is hidden only when the line will move on by
    // itself, which takes both the automatic option and a voice to wait for.
    if (m_hud)
        m_hud->ShowCross(!(IsAutoNext() && m_voiceAtLineStart));
}

bool CComponentDialog::IsSameSpeaker(int32_t previous, int32_t next) const
{
    const CComponentParamIn* in = ParamIn(*this);
    if (!in)
        return false;
    // The first id is copied before the second is fetched, so the comparison holds even if both
    // calls return the same buffer.
    const std::string first = in->GetLineCharacterId(previous);
    return first == in->GetLineCharacterId(next);
}

void CComponentDialog::NextLine()
{
    // With three lines to play, the count goes 0, 1, 2 and the call made at 2 ends the dialogue. A
    // single line or an empty block goes to done on the first call.
    if (m_linesPlayed < m_linesToPlay - 1) {
        const int32_t previous = m_currentLine;
        ++m_currentLine;
        ++m_linesPlayed;
        const bool same = IsSameSpeaker(previous, m_currentLine);
        // The talk ends only when the speaker changes; for the same speaker it carries on into the
        // next line, and ShowLine passes that difference to Begin.
        if (!same)
            m_talk.End();
        ShowLine(!same);
        return;
    }
    SetState(&m_done);
}

bool CComponentDialog::HasMorePages() const
{
    const KdUIText* text = m_hud ? m_hud->GetTextControl() : nullptr;
    const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
    return layout && layout->HasMorePages();
}

void CComponentDialog::ShowNextPage()
{
    if (KdUIText* text = m_hud ? m_hud->GetTextControl() : nullptr)
        text->ShowNextPage();
}

float CComponentDialog::GetPageRatio() const
{
    const KdUIText* text = m_hud ? m_hud->GetTextControl() : nullptr;
    const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
    const uint32_t pages = layout ? layout->GetPageCount() : 0;
    // The total is the character count through the last page. It stays 0 without a layout or
    // pages, and the early return then avoids both the null layout and a division by zero.
    const uint32_t total = pages ? layout->CountCharactersThroughPage(pages - 1) : 0;
    if (total == 0)
        return 1.0f;
    // With 40 characters on the first page and 60 on the second, page one gives 0.4 and page two
    // gives 1.
    return float(layout->CountCharactersThroughPage(layout->GetPageIndex())) / float(total);
}

bool CComponentDialog::OwnerOnTop() const
{
    const CContext* owner = GetOwner();
    return owner && owner->IsOnTop();
}

void CComponentDialog::AppearEnter()
{
    if (m_hud)
        m_hud->Appear();
    // The text and voice of the first line start while the box is still appearing. The speaker
    // counts as changed because no line came before.
    ShowLine(true);
}

void CComponentDialog::AppearUpdate()
{
    // Without a box there is nothing to wait for.
    if (!m_hud || !m_hud->IsInTransition())
        EnterReadyState();
}

void CComponentDialog::LinesUpdate()
{
    // Repeated each frame, even under another context, since the automatic option can be switched
    // in the middle of a line.
    UpdateCross();
    // While another context covers the owner, input, close requests and the talk all wait. The
    // test also proves the owner is not null for the focus call below.
    if (!OwnerOnTop())
        return;
    // Tested before the validation, so a close request wins over a key pressed in the same frame.
    if (IsCloseRequested()) {
        SetState(&m_disappear);
        return;
    }
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (GetOwner()->HasFocus(true, 0, true) && commands &&
        commands->IsSpecialCommandPressed(kValidationCommand)) {
        if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
            sound->PlaySFX(kValidateSound, false, true);
        // One press does one thing: it turns a page while the text has more, and only on the last
        // page moves to the next line.
        if (HasMorePages())
            ShowNextPage();
        else
            NextLine();
        return;
    }
    // An empty block has nothing to voice and never advances by itself; the validation above is
    // its way out to done.
    if (m_currentLine < 0)
        return;
    m_talk.Update();
    if (!IsAutoNext())
        return;
    if (m_talk.IsVoiceDone()) {
        NextLine();
        return;
    }
    // Turns the page once the voice has passed the share of text shown so far. With a ratio of
    // 0.4, the second page comes when more than 40 percent of the voice has played.
    if (HasMorePages() && m_talk.GetVoiceProgress() > GetPageRatio())
        ShowNextPage();
}

void CComponentDialog::DisappearEnter()
{
    if (m_hud)
        m_hud->Disappear();
}

void CComponentDialog::DisappearUpdate()
{
    if (!m_hud || !m_hud->IsInTransition())
        Stop();
}

void CComponentDialog::DoneUpdate()
{
    // The box keeps its last text here until the player of the steps asks for the close; finishing
    // the lines does not hide it.
    if (OwnerOnTop() && IsCloseRequested())
        SetState(&m_disappear);
}

// ---- variants ----

CComponentDialogNotepad::~CComponentDialogNotepad()
{
    Unload();
}

void CComponentDialogNotepad::Load()
{
    Unload();
    m_notepadHud = new CHDialogNotepad();
    m_notepadHud->Load(KdLoader::DefaultLoadOptions);
}

void CComponentDialogNotepad::Unload()
{
    if (!m_notepadHud)
        return;
    // The running dialogue still draws in this box, so it is stopped before the box is released
    // and deleted.
    if (IsRunning() && GetHud() == m_notepadHud)
        Stop();
    m_notepadHud->Release();
    delete m_notepadHud;
    m_notepadHud = nullptr;
}

void CComponentDialogNotepad::Start()
{
    StartWith(m_notepadHud);
}

CComponentDialogPicture::~CComponentDialogPicture()
{
    Unload();
}

CStepComponent* CComponentDialogPicture::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kDialogPicture, CComponentParamOutKind::kNone);
}

void CComponentDialogPicture::Load()
{
    Unload();
    m_picture = new CHDialogPicture();
    m_picture->Load(KdLoader::DefaultLoadOptions);
}

void CComponentDialogPicture::Unload()
{
    if (!m_picture)
        return;
    if (IsRunning())
        Stop();
    m_picture->Release();
    delete m_picture;
    m_picture = nullptr;
}

void CComponentDialogPicture::Start()
{
    const CComponentParamIn* in = ParamIn(*this);
    CComponentManager* manager = CComponentManager::GetInstance();
    // The picture is put in the frame before the shared start below enters the appear state, so
    // the frame does not open with the previous step's picture.
    KdDatabaseLoaderTexture* loader = manager ? manager->GetTextureLoader() : nullptr;
    // A missing picture leaves the frame empty.
    if (m_picture)
        m_picture->SetPicture(loader && in ? loader->FindTexture(in->GetId()) : nullptr);
    CComponentDialog::Start();
}

void CComponentDialogPicture::Pause(bool paused)
{
    if (m_picture)
        m_picture->SetPaused(paused);
    CComponentDialog::Pause(paused);
}

void CComponentDialogPicture::Update()
{
    CComponentDialog::Update();
    if (m_picture)
        m_picture->UpdateAnimations(true);
}

void CComponentDialogPicture::Render()
{
    CComponentDialog::Render();
    if (m_picture)
        m_picture->Render();
}

void CComponentDialogPicture::AppearEnter()
{
    if (m_picture)
        m_picture->Appear();
    CComponentDialog::AppearEnter();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(kAppearSound, false, false);
}

void CComponentDialogPicture::DisappearEnter()
{
    CComponentDialog::DisappearEnter();
    if (m_picture)
        m_picture->Disappear();
}

void CComponentDialogPicture::DisappearUpdate()
{
    // Replaces the base's test instead of calling it, because the base would stop as soon as the
    // dialogue box was gone and cut off a picture still moving out.
    const bool dialogMoving = GetHud() && GetHud()->IsInTransition();
    const bool pictureMoving = m_picture && m_picture->IsInTransition();
    if (!dialogMoving && !pictureMoving)
        Stop();
}

void CComponentDialogResult::ChooseLines()
{
    CComponentParamIn* in = ParamIn(*this);
    const int32_t count = in ? in->GetLineCount() : 0;
    IDialogStepSource* source = GetStepSource();
    const CStepComponent* remembered = source ? source->GetRememberedStep() : nullptr;
    if (!remembered) {
        // Line 1, held to the block.
        SetLines(count > 1 ? 1 : count - 1, count > 0 ? 1 : 0);
        return;
    }
    const CComponentParamOut* out = remembered->GetParamOut();
    if (out && out->IsValidated()) {
        SetLines(count > 0 ? 0 : -1, count > 0 ? 1 : 0);
        return;
    }
    UseNoAnswerFallback("DialogResult");
    SetLines(0, 1);
}

void CComponentDialogMultipleChoiceAnswer::ChooseLines()
{
    CComponentParamIn* in = ParamIn(*this);
    const int32_t count = in ? in->GetLineCount() : 0;
    IDialogStepSource* source = GetStepSource();
    const CStepComponent* previous = source ? source->GetPreviousStep() : nullptr;
    const CComponentParamOut* out = previous ? previous->GetParamOut() : nullptr;
    if (out && out->IsValidated()) {
        const int32_t result = out->GetResult();
        if (result >= 0 && result + 1 < count) {
            SetLines(result + 1, 1);
            return;
        }
        KdLog::Printf("CComponentDialogMultipleChoiceAnswer: answer %d has no line in \"%s\"\n", int(result),
                      in ? in->GetBlockName() : "");
    }
    UseNoAnswerFallback("DialogMultipleChoice");
    SetLines(0, 1);
}

void CComponentDialogProfilerResult::ChooseLines()
{
    const CComponentParamIn* in = ParamIn(*this);
    const int32_t count = in ? in->GetLineCount() : 0;
    IDialogStepSource* source = GetStepSource();
    const CStepComponent* previous = source ? source->GetPreviousStep() : nullptr;
    int32_t line = 0;
    if (previous && previous->GetWin()) {
        line = kWonLine;
    } else if (const CComponentParamOut* out = previous ? previous->GetParamOut() : nullptr) {
        int32_t falseSlots = 0;
        for (int32_t slot = 0; slot < CComponentParamIn::kSlotCount; ++slot)
            falseSlots += out->GetBoolResult(slot) ? 0 : 1;
        line = falseSlots - 1;
    }
    // Only lines of the block are read.
    if (line > count - 1)
        line = count - 1;
    // The upper limit comes first: a win in a block of three lines falls from 4 to 2, and an empty
    // block falls to -1 and stays there.
    if (line < 0)
        line = count > 0 ? 0 : -1;
    SetLines(line, count > 0 ? 1 : 0);
}

bool CComponentDialog::GetDefaultAutoNext()
{
    // Starts at the default, so the answer is defined even before a configuration manager exists.
    bool flag = CConfigKeys::ComponentDialogAutoNextDialogDefault;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetBoolDefault(CConfigKeys::ComponentDialogAutoNextDialog, flag,
                               CConfigKeys::ComponentDialogAutoNextDialogDefault);
    return flag;
}

bool CComponentDialog::SaveOptions(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.BeginSection(kSection, 1);
    KdSerializerObject* object = section ? section->AddObject(kObject) : nullptr;
    return object && object->WriteBool(kField, s_autoNextDialog);
}

void CComponentDialog::LoadOptions(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.FindSection(kSection);
    KdSerializerObject* object = section ? section->FindObject(kObject) : nullptr;
    if (object)
        object->ReadBool(kField, s_autoNextDialog);
}

void CComponentDialog::InstallOptionServices()
{
    // Static because the options keep using the object after this call returns.
    static DialogOptions options;
    CDialogOptionServices::Install(&options);
}
