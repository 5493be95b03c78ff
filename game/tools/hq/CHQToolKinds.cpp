/*
 * Implements the four tools on top of the shared opening, waiting and closing states. The analyzer
 * and the comparator offer objects in a step, run the component until a choice is made, show the
 * progress bar, then raise a script event with the chosen ids, or play a fallback dialogue if the
 * event is not taken, and go back to running. The archive file and the map just update their
 * component until asked to finish. Open creates the step and Close destroys it, so the two must be
 * paired. The working states stand still while the player is not on top.
 */
#include "game/tools/hq/CHQToolKinds.h"

#include <cstdio>

#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHProgressBar.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/players/CComponentPlayerSimple.h"
#include "game/components/steps/CStepComponent.h"
#include "game/tools/hq/CComponentHQCarousel.h"
#include "game/tools/hq/CHQToolPlayer.h"

namespace {

void PlaySound(const char* name, bool loop)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX(name, loop, false);
}

void StopSound(const char* name)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->StopSFX(name, false);
}

// Formats into the buffer; false when the text did not fit (the cut name
// then names no dialogue and is not looked up).
bool Format(char* out, int32_t size, const char* format, const char* first, const char* second)
{
    const int written = second ? std::snprintf(out, size_t(size), format, first, second)
                               : std::snprintf(out, size_t(size), format, first);
    // snprintf returns the length the whole text needs, without the terminator, so a result equal
    // to size already means a cut: a buffer of 8 holds 7 characters.
    return written >= 0 && written < size;
}

bool IsKnownDialogue(const char* name)
{
    CDialogManager* dialogs = CDialogManager::GetInstance();
    DialogLineRef line;
    return dialogs && dialogs->FindFirstLine(name, line);
}

} // namespace

// ---- offered objects ----

void CollectOfferedObjects(CComponentParamIn& in)
{
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return;
    const int32_t enabled =
        info->CountEnabledMatching(CInfoManager::kObject, "", CInfoManager::kMatchContains);
    int32_t taken = 0;
    int32_t dropped = 0;
    for (int32_t n = 0; n < enabled; ++n) {
        const char* id = info->GetEnabledMatching(CInfoManager::kObject, "", CInfoManager::kMatchContains, n);
        if (!id || info->IsMiniGameObject(id))
            continue;
        // A full list does not end the loop, so the log line can give the whole number left out:
        // three more eligible objects make dropped 3. Mini-game objects are skipped earlier and
        // count in neither number.
        if (taken == CComponentParamIn::kMaxItems) {
            ++dropped;
            continue;
        }
        in.AddElement(id);
        ++taken;
    }
    if (dropped > 0)
        KdLog::Printf("CHQToolATMachine: %d older objects are not offered, the list holds %d\n", dropped,
                      CComponentParamIn::kMaxItems);
}

void CollectArchiveFiles(CComponentParamIn& in)
{
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return;
    const int32_t rows = info->GetRowCount(CInfoManager::kArchiveFile);
    for (int32_t row = 0; row < rows; ++row) {
        // Each earlier row was added, so the row number is also the number of items added, and
        // rows - row the number left out.
        if (row == CComponentParamIn::kMaxItems) {
            KdLog::Printf("CHQToolArchiveFile: %d archive files are not offered, the list holds %d\n",
                          rows - row, CComponentParamIn::kMaxItems);
            return;
        }
        in.AddElement(info->GetItemId(CInfoManager::kArchiveFile, row));
    }
}

void ChooseComparatorFallback(const char* first, const char* second, char* out, int32_t size)
{
    // A pair may have its dialogue under one order alone, so both are tried: "Key" and "Lamp" give
    // "hqComparator_None_KeyAndLamp", then "hqComparator_None_LampAndKey", and last the general
    // line, which is not looked up first. Each try overwrites out.
    if (Format(out, size, "hqComparator_None_%sAnd%s", first, second) && IsKnownDialogue(out))
        return;
    if (Format(out, size, "hqComparator_None_%sAnd%s", second, first) && IsKnownDialogue(out))
        return;
    std::snprintf(out, size_t(size), "%s", "hqComparator_None_Nothing");
}

// ---- the machines ----

CHQToolATMachine::CHQToolATMachine(const char* name, int32_t componentIndex, int32_t progressMode)
    : CHQTool(name, componentIndex), m_progressMode(progressMode)
{
    m_runState.Init(this, &CHQToolATMachine::RunEnter, &CHQToolATMachine::RunUpdate, nullptr);
    m_progressState.Init(this, &CHQToolATMachine::ProgressEnter, &CHQToolATMachine::ProgressUpdate,
                         &CHQToolATMachine::ProgressExit);
}

void CHQToolATMachine::Load()
{
    // The bar comes from the player; the tool keeps the pointer until Unload and also works
    // without one.
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    m_progressBar = player ? player->GetProgressBar() : nullptr;
}

void CHQToolATMachine::Unload()
{
    m_progressBar = nullptr;
}

void CHQToolATMachine::Open()
{
    CComponent* component = GetComponent();
    CStepComponent* step = component ? component->CreateStep() : nullptr;
    // Nothing has been stored yet, so a later Close finds no step from this use and returns.
    if (!step) {
        KdLog::Printf("CHQToolATMachine::Open: \"%s\" has no step to play\n", GetName());
        return;
    }
    if (CComponentParamIn* in = step->GetParamIn()) {
        // The list is filled first, so that LoadPictures finds the items just added.
        CollectOfferedObjects(*in);
        in->SetLayout("H");
        in->LoadPictures();
    }
    SetStepOf(step);
    component->SetStep(step);
    component->SetPlayerMode(CComponent::kPlayerTool);
}

void CHQToolATMachine::Close()
{
    CStepComponent* step = GetStep();
    CComponent* component = GetComponent();
    if (!step || !component)
        return;
    if (CComponentParamIn* in = step->GetParamIn())
        in->UnloadPictures();
    // The component may hold another step by now, which must stay. If it holds this one, its
    // pointer is cleared before the step is destroyed, so that it does not dangle.
    if (component->GetStep() == step)
        component->SetStep(nullptr);
    component->DestroyStep(step);
    // Makes a second Close do nothing.
    SetStepOf(nullptr);
}

void CHQToolATMachine::Start()
{
    // Both machines take their bar from the player, so the mode is set on each start rather than
    // once.
    if (m_progressBar)
        m_progressBar->SetMode(m_progressMode);
    CHQTool::Start();
}

void CHQToolATMachine::Render()
{
    CHQTool::Render();
    // Drawn after the component, so the bar lies over it.
    if (m_inProgress && m_progressBar)
        m_progressBar->Render();
}

void CHQToolATMachine::Pause(bool flag)
{
    CHQTool::Pause(flag);
    if (m_progressBar)
        m_progressBar->SetRootPaused(flag);
}

bool CHQToolATMachine::CanCancel() const
{
    // Progress and the operation cannot be cancelled, even if the component would allow it.
    return IsInState(&m_runState) && CHQTool::CanCancel();
}

const char* CHQToolATMachine::GetChosen(int32_t index) const
{
    const CStepComponent* step = GetStep();
    const CComponentParamOut* out = step ? step->GetParamOut() : nullptr;
    // Without a step or its out parameters the id is an empty string rather than null.
    return out ? out->GetStrResult(index) : "";
}

// The parameters have to be in place before the event is raised, and the trigger is continued just
// when the event was taken. A false return, for want of a player or a script machine or because
// the event was refused, tells the caller to try its next option.
bool CHQToolATMachine::RaiseMachineEvent(const char* event, const char* first, const char* second)
{
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    KdLSVirtualMachineQORV* machine = player ? player->GetMachine() : nullptr;
    if (!machine)
        return false;
    machine->SetTriggerParamCount(second ? 2 : 1);
    machine->SetTriggerParamString(0, first);
    if (second)
        machine->SetTriggerParamString(1, second);
    if (!machine->RaiseEvent(event))
        return false;
    machine->ContinueTrigger(false);
    return true;
}

void CHQToolATMachine::PlayFallback(const char* dialogue)
{
    CComponentPlayerSimple* player = CComponentPlayerSimple::GetInstance();
    if (!player) {
        KdLog::Printf("CHQToolATMachine: no dialogue player for \"%s\"\n", dialogue);
        return;
    }
    player->PlayStep(dialogue, player->GetDialogComponentName());
}

void CHQToolATMachine::RunUpdate()
{
    if (!IsPlayerOnTop())
        return;
    CComponent* component = GetComponent();
    if (component)
        component->Update();
    // Comes after the component's update and before the test for a choice, so a finish request
    // wins when both fall in the same frame.
    if (IsFinishRequested()) {
        EnterClosingState();
        return;
    }
    if (component && component->IsFinished()) {
        // Cleared here, or the next return to Run could start the progress again without a new
        // choice.
        component->SetFinished(false);
        EnterProgressState();
    }
}

void CHQToolATMachine::ProgressEnter()
{
    PlaySound(kValidateSound, false);
    if (m_progressBar)
        m_progressBar->Appear();
    // Loops until ProgressExit stops it by name.
    PlaySound(kProgressSound, true);
    m_inProgress = true;
}

void CHQToolATMachine::ProgressUpdate()
{
    if (!IsPlayerOnTop())
        return;
    // Leaving here skips Operate, so no event is raised for the choice.
    if (IsFinishRequested()) {
        EnterClosingState();
        return;
    }
    if (m_progressBar)
        m_progressBar->UpdateAnimations(true);
    // Without a bar the operation starts on the first update.
    if (!m_progressBar || m_progressBar->IsFinished())
        Operate();
}

// Sits in the exit handler so that the bar and the looped sound end on a finish request as well as
// on completion.
void CHQToolATMachine::ProgressExit()
{
    if (m_progressBar)
        m_progressBar->Disappear();
    StopSound(kProgressSound);
    m_inProgress = false;
}

// ---- the analyzer ----

CHQToolAnalyzer::CHQToolAnalyzer()
    : CHQToolATMachine("Analyzer", kComponentIndex, CHProgressBar::kModeAnalyzer)
{
    m_operateState.Init(this, &CHQToolAnalyzer::OperateEnter, &CHQToolAnalyzer::OperateUpdate,
                        &CHQToolAnalyzer::OperateExit);
}

void CHQToolAnalyzer::OperateEnter()
{
    // Copied, so the id stays the same while the event and the dialogue are started, whatever
    // becomes of the step's results.
    KdStringStatic<CHQTool::kNameSize * 2> object(GetChosen(0));
    if (!RaiseMachineEvent("OnAnalyzeObject", object.GetText(), nullptr)) {
        char dialogue[kDialogueSize];
        // The id "Key" gives "hqAnalyzer_None_Key". Unlike the comparator's fallback, the name is
        // not looked up before it is played.
        if (Format(dialogue, kDialogueSize, "hqAnalyzer_None_%s", object.GetText(), nullptr))
            PlayFallback(dialogue);
        else
            KdLog::Printf("CHQToolAnalyzer: the object id \"%.32s...\" is too long for a dialogue name\n",
                          object.GetText());
    }
    // Marked whether the event was taken or not, and after it was raised, so a handler running
    // inside RaiseMachineEvent still sees the earlier mark.
    CInfoManager* info = CInfoManager::GetInstance();
    if (info && info->IsAnalysable(object.GetText()))
        info->SetAnalyzed(object.GetText(), true);
    m_armed = false;
}

// Two conditions in turn hold the tool here. m_armed is a latch: the first update that finds
// nothing open above the player sets it and carries on, and from then on the player's place on top
// is the sole test. With no player it is set at once, but IsPlayerOnTop stays false, so the state
// does not move on.
void CHQToolAnalyzer::OperateUpdate()
{
    if (!m_armed) {
        const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
        m_armed = !player || !player->IsSomethingOpenAbove();
        if (!m_armed)
            return;
    }
    if (!IsPlayerOnTop())
        return;
    if (IsFinishRequested())
        EnterClosingState();
    else
        EnterRunState();
}

void CHQToolAnalyzer::OperateExit()
{
    // The analysed marks change; the guide comes back unless the player leaves.
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    CComponent* component = GetComponent();
    // SetComponent can supply a component of another class, hence the cast. An analyzer component
    // refreshes its pictures before it is told that the analysis is over.
    if (auto* analyzer = dynamic_cast<CComponentAnalyzer*>(component)) {
        analyzer->RefreshItemPictures();
        analyzer->OnAnalysisDone();
        return;
    }
    if (player && component && player->IsGuideLayoutAuto() && !player->IsFinishedWanted())
        component->ShowGuide();
}

// ---- the comparator ----

CHQToolComparator::CHQToolComparator()
    : CHQToolATMachine("Comparator", kComponentIndex, CHProgressBar::kModeComparator)
{
    m_operateState.Init(this, &CHQToolComparator::OperateEnter, &CHQToolComparator::OperateUpdate,
                        &CHQToolComparator::OperateExit);
}

void CHQToolComparator::OperateEnter()
{
    KdStringStatic<CHQTool::kNameSize * 2> first(GetChosen(0));
    KdStringStatic<CHQTool::kNameSize * 2> second(GetChosen(1));
    // A script may answer the pair in one order alone. The second order is raised just when the
    // first was not taken, so a comparison that was answered is not raised again.
    if (RaiseMachineEvent("OnCompareObject", first.GetText(), second.GetText()) ||
        RaiseMachineEvent("OnCompareObject", second.GetText(), first.GetText()))
        return;
    char dialogue[kDialogueSize];
    ChooseComparatorFallback(first.GetText(), second.GetText(), dialogue, kDialogueSize);
    PlayFallback(dialogue);
}

// Has no latch like the analyzer's: if the player is still on top, the first update already leaves
// the state.
void CHQToolComparator::OperateUpdate()
{
    if (!IsPlayerOnTop())
        return;
    if (IsFinishRequested())
        EnterClosingState();
    else
        EnterRunState();
}

void CHQToolComparator::OperateExit()
{
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    CComponent* component = GetComponent();
    // As in the analyzer, a component of another class gets ShowGuide instead; here the automatic
    // guide layout is not asked about.
    if (auto* comparator = dynamic_cast<CComponentComparator*>(component)) {
        comparator->OnComparisonDone();
        return;
    }
    if (player && component && !player->IsFinishedWanted())
        component->ShowGuide();
}

// ---- the archive file and the map ----

CHQToolViewer::CHQToolViewer(const char* name, int32_t componentIndex) : CHQTool(name, componentIndex)
{
    m_runState.Init(this, nullptr, &CHQToolViewer::RunUpdate, nullptr);
}

void CHQToolViewer::RunUpdate()
{
    if (!IsPlayerOnTop())
        return;
    // Comes before the finish test, so the component still gets its update in the frame of the
    // request.
    if (CComponent* component = GetComponent())
        component->Update();
    if (IsFinishRequested())
        EnterClosingState();
}

CHQToolArchiveFile::CHQToolArchiveFile() : CHQToolViewer("ArchiveFile", kComponentIndex)
{
}

void CHQToolArchiveFile::Open()
{
    CComponent* component = GetComponent();
    if (!component)
        return;
    // Opened before the step is created. If there is no step, the component stays open and Close
    // still closes it, since that call does not depend on a step.
    component->Open();
    CStepComponent* step = component->CreateStep();
    if (!step) {
        KdLog::Printf("CHQToolArchiveFile::Open: no step to play\n");
        return;
    }
    component->SetPlayerMode(CComponent::kPlayerTool);
    if (CComponentParamIn* in = step->GetParamIn()) {
        CollectArchiveFiles(*in);
        in->LoadPictures();
    }
    SetStepOf(step);
    component->SetStep(step);
}

void CHQToolArchiveFile::Close()
{
    CComponent* component = GetComponent();
    if (!component)
        return;
    // Undoes Open in reverse: the pictures first, since they are reached through the step, then
    // the step is detached and destroyed, and last the component is closed.
    if (CStepComponent* step = GetStep()) {
        if (CComponentParamIn* in = step->GetParamIn())
            in->UnloadPictures();
        if (component->GetStep() == step)
            component->SetStep(nullptr);
        component->DestroyStep(step);
        SetStepOf(nullptr);
    }
    component->Close();
}

CHQToolMap::CHQToolMap() : CHQToolViewer("Map", kComponentIndex)
{
}

void CHQToolMap::Open()
{
    CComponent* component = GetComponent();
    if (!component)
        return;
    component->Open();
    CStepComponent* step = component->CreateStep();
    if (!step) {
        KdLog::Printf("CHQToolMap::Open: no step to play\n");
        return;
    }
    // No items are collected for the map; the step goes to the component as it was created.
    SetStepOf(step);
    component->SetStep(step);
    component->SetPlayerMode(CComponent::kPlayerTool);
}

void CHQToolMap::Close()
{
    CComponent* component = GetComponent();
    if (!component)
        return;
    // Skipped when Open got no step; otherwise the step is detached before it is destroyed. The
    // component is closed in both cases.
    if (CStepComponent* step = GetStep()) {
        if (component->GetStep() == step)
            component->SetStep(nullptr);
        component->DestroyStep(step);
        SetStepOf(nullptr);
    }
    component->Close();
}
