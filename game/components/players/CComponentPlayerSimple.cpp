/*
 * Plays component steps for a script, one at a time, as a context driven by a three-state graph. A
 * native finds the player by class name and calls PlayStep, which makes a step, fills its
 * parameter in and posts the player's start; activation then enters the start state. The start
 * state hands the step to the component, the play state waits for it to finish, and the end state
 * closes it, raises the end event and posts the stop. Deactivation leaves the graph, and EndExit
 * gives the step back. A play asked by the event's handler waits in m_next and gets its step in
 * EndExit.
 */
#include "game/components/players/CComponentPlayerSimple.h"

#include <cstring>

#include "app/areas/CAreaGame.h"
#include "app/context/CContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/players/CComponentPlayerSimpleNotepad.h"
#include "game/components/steps/CStepComponent.h"

namespace {

constexpr const char* kSimpleName = "ComponentPlayerSimple";
constexpr const char* kEndEvent = "OnEndComponentPlayerSimple";

} // namespace

// Registration happens in this constructor and not in the protected one, so the notepad player,
// which is built through the other, does not replace the simple player in s_instance.
CComponentPlayerSimple::CComponentPlayerSimple() : CComponentPlayerSimple(kSimpleName, "Dialog")
{
    s_instance = this;
}

CComponentPlayerSimple::CComponentPlayerSimple(const char* name, const char* dialogComponent)
{
    SetName(name);
    m_dialogComponent = dialogComponent;
    m_startState.Init(this, &CComponentPlayerSimple::StartEnter, &CComponentPlayerSimple::StartUpdate,
                      nullptr);
    m_playState.Init(this, &CComponentPlayerSimple::PlayEnter, &CComponentPlayerSimple::PlayUpdate,
                     &CComponentPlayerSimple::PlayExit);
    m_endState.Init(this, &CComponentPlayerSimple::EndEnter, &CComponentPlayerSimple::EndUpdate,
                    &CComponentPlayerSimple::EndExit);
    // The hints of the component's actions, shown while it plays.
    if (CGuideLayoutParam* layout = GetGuideLayout()) {
        if (CGuideGroupParam* group = layout->AddGroup("ComponentAction", 0, 5, 0, nullptr)) {
            group->SetSlotStyle(2);
            group->SetSide(1);
        }
    }
}

CComponentPlayerSimple::~CComponentPlayerSimple()
{
    // The notepad player's destruction passes here too; the comparison keeps it from clearing the
    // simple player's registration.
    if (s_instance == this)
        s_instance = nullptr;
    // A step still held here was not given back by EndExit. The component's pointer to it is
    // cleared before the step goes, and a component that has been given another step since is left
    // alone.
    if (m_step) {
        if (CComponent* component = GetComponent()) {
            if (component->GetStep() == m_step)
                component->SetStep(nullptr);
        }
        DestroyStep();
    }
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
}

CComponentPlayerSimple* CComponentPlayerSimple::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, kSimpleName) == 0)
        return s_instance;
    // The notepad player is matched by the name it was constructed with, so that string is not
    // repeated here.
    CComponentPlayerSimple* notepad = CComponentPlayerSimpleNotepad::GetInstance();
    return notepad && std::strcmp(name, notepad->GetName()) == 0 ? notepad : nullptr;
}

CComponent* CComponentPlayerSimple::GetComponent() const
{
    // The component is reached through the step, so it is null whenever no step is held. The play
    // and end handlers use it unchecked, because StartUpdate moves on to play only with a
    // component; calling DestroyStep during those states would break them.
    return m_step ? m_step->GetComponent() : nullptr;
}

// ---- the context ----

void CComponentPlayerSimple::Update()
{
    UpdateState();
    // Fetched after the graph has run, so that a step changed by a state's code is not updated
    // through an old pointer. This call goes on in the end state as well, which lets the component
    // work through its closing.
    if (CComponent* component = GetComponent())
        component->Update();
    CContextNode::Update();
}

void CComponentPlayerSimple::Render()
{
    if (CComponent* component = GetComponent())
        component->Render();
    CContextNode::Render();
}

void CComponentPlayerSimple::Activate(bool flag)
{
    CContext::Activate(flag);
    if (flag) {
        // Cleared before the start state is entered, because StartEnter may set it again. Left
        // over from the previous play, it would make EndUpdate return at once, and neither the end
        // event nor the stop would follow.
        m_stopPosted = false;
        KdStateGraph::SetState(&m_startState);
    } else {
        // Left from the end state, the graph runs EndExit, which gives the step back and makes the
        // step of a kept play.
        LeaveState();
    }
    if (m_explanation)
        TransferChild(m_explanation, flag);
}

void CComponentPlayerSimple::SetForeground(bool flag)
{
    CContext::SetForeground(flag);
    if (CComponent* component = GetComponent())
        component->SetForeground(flag);
}

void CComponentPlayerSimple::Suspend(bool flag)
{
    CContext::Suspend(flag);
    if (CComponent* component = GetComponent())
        component->Pause(flag);
}

// ---- steps ----

bool CComponentPlayerSimple::MakeStep(const char* componentName)
{
    // A held step is never replaced: the manager would not get it back, and its component would
    // still point to it.
    if (m_step) {
        KdLog::Printf("%s::MakeStep: a \"%s\" step still plays; \"%s\" is refused\n", GetName(),
                      m_step->GetComponent() ? m_step->GetComponent()->GetName() : "",
                      componentName ? componentName : "");
        return false;
    }
    CComponentManager* manager = CComponentManager::GetInstance();
    m_step = manager ? manager->MakeStep(componentName) : nullptr;
    return m_step != nullptr;
}

void CComponentPlayerSimple::DestroyStep()
{
    if (CComponentManager* manager = CComponentManager::GetInstance())
        manager->DestroyStep(m_step);
    // Cleared with or without a manager, since MakeStep refuses as long as this pointer is set.
    m_step = nullptr;
}

bool CComponentPlayerSimple::PlayStep(const char* blockId, const char* componentName)
{
    // Played for a script, a dialogue waits for the player at every line.
    return Play(blockId, componentName, nullptr, nullptr, true);
}

bool CComponentPlayerSimple::PlayStep(const char* blockId, const char* componentName, const char* layout,
                                      const char* pictureId)
{
    return Play(blockId, componentName, layout, pictureId, false);
}

bool CComponentPlayerSimple::Play(const char* blockId, const char* componentName, const char* layout,
                                  const char* pictureId, bool autoNextOff)
{
    // The end event's handler plays the next thing: the ended step is still
    // held, so the play waits for the stop.
    if (m_raisingEnd && m_step)
        return KeepNextPlay(blockId, componentName, layout, pictureId, autoNextOff);
    // The step is made and filled before the start is posted, because StartEnter reads it on
    // activation and asks for a stop when there is none.
    if (!MakeFilledStep(blockId, componentName, layout, pictureId, autoNextOff))
        return false;
    CContextManager* contexts = CContextManager::GetInstance();
    if (!contexts || GetChildIndex() < 0 || !contexts->PostStart(GetChildIndex(), kStartLayer)) {
        KdLog::Printf("%s::PlayStep: the player cannot be started; the \"%s\" step is given back\n",
                      GetName(), componentName ? componentName : "");
        // With no start to come, no EndExit would release the step, and MakeStep would refuse
        // every later play.
        DestroyStep();
        return false;
    }
    return true;
}

bool CComponentPlayerSimple::MakeFilledStep(const char* blockId, const char* componentName,
                                            const char* layout, const char* pictureId, bool autoNextOff)
{
    if (!MakeStep(componentName))
        return false;
    // A component without a parameter in still counts as made; the texts are then dropped. Layout
    // and picture id are written only when given, so that a null leaves the parameter's own value
    // in place.
    if (CComponentParamIn* in = m_step->GetParamIn()) {
        in->SetBlock(blockId);
        if (layout)
            in->SetLayout(layout);
        if (pictureId)
            in->SetId(pictureId);
        if (autoNextOff)
            in->SetAutoNext(false);
    }
    return true;
}

bool CComponentPlayerSimple::KeepNextPlay(const char* blockId, const char* componentName, const char* layout,
                                          const char* pictureId, bool autoNextOff)
{
    // There is room for one play and the first one wins: if the handler asks for "Dialog" and then
    // "PhotoDetail", the dialogue is kept and the second call returns false.
    if (m_next.kept) {
        KdLog::Printf("%s::PlayStep: \"%s\" already plays next; \"%s\" is refused\n", GetName(),
                      m_next.component.GetText(), componentName ? componentName : "");
        return false;
    }
    m_next.kept = true;
    // Kept in strings of the player's own, because the caller's texts, such as the local block id
    // in PlayDialog, are gone by the time EndExit needs them.
    m_next.block = blockId ? blockId : "";
    m_next.component = componentName ? componentName : "";
    // Null and empty differ: a null layout must not be written to the parameter, an empty one is.
    // The text is "" in both cases, so the flag carries the difference; the picture is kept the
    // same way.
    m_next.hasLayout = layout != nullptr;
    m_next.layout = layout ? layout : "";
    m_next.hasPicture = pictureId != nullptr;
    m_next.picture = pictureId ? pictureId : "";
    m_next.autoNextOff = autoNextOff;
    return true;
}

// ---- states ----

void CComponentPlayerSimple::StartEnter()
{
    CComponent* component = GetComponent();
    if (!component) {
        // Started without a step: nothing to play.
        m_stopPosted = GetParent() && GetParent()->PostStop(GetChildIndex());
        // The graph stays in the start state, where StartUpdate does nothing without a component,
        // until the stop deactivates the player.
        return;
    }
    // Step, owner, guide layout, pictures and player mode are all in place before Start, since the
    // component reads them from there on. CComponentProfiler::Start, for one, takes its candidates
    // and layout from the step. The pictures loaded here are unloaded in EndExit.
    component->SetStep(m_step);
    component->SetOwner(this, GetGuideLayout());
    if (CComponentParamIn* in = m_step->GetParamIn())
        in->LoadPictures();
    component->SetPlayerMode(CComponent::kPlayerSimple);
    component->Start();
}

void CComponentPlayerSimple::StartUpdate()
{
    CComponent* component = GetComponent();
    if (component && component->IsReady())
        KdStateGraph::SetState(&m_playState);
}

void CComponentPlayerSimple::PlayEnter()
{
    CComponent* component = GetComponent();
    component->SetAdvance(true);
    // The layout is enabled before the component shows its hints, and PlayExit undoes the two in
    // the opposite order.
    SetGuideLayoutEnabled(true);
    component->ShowGuide();
}

// A request to finish and a component that is done by itself both lead through the end state, so
// the component is closed and the step released in the same way. EndUpdate tells the two apart.
void CComponentPlayerSimple::PlayUpdate()
{
    // Nothing ends while another context covers the player.
    if (IsOnTop() && (IsFinishedWanted() || GetComponent()->IsFinished()))
        KdStateGraph::SetState(&m_endState);
}

void CComponentPlayerSimple::PlayExit()
{
    GetComponent()->HideGuide();
    SetGuideLayoutEnabled(false);
}

void CComponentPlayerSimple::EndEnter()
{
    // This only asks. The component closes during its own updates, and EndUpdate waits until it is
    // idle.
    GetComponent()->RequestClose(true);
}

void CComponentPlayerSimple::EndUpdate()
{
    // The player can be updated again between posting the stop and being deactivated; the flag
    // keeps those updates from raising the end event a second time.
    if (m_stopPosted || !GetComponent()->IsIdle())
        return;
    // A player asked to finish ends without telling the script.
    if (!IsFinishedWanted()) {
        // The flag is up just for the length of the call. A play asked later, while the ended step
        // is still held, gets MakeStep's refusal instead of being kept.
        m_raisingEnd = true;
        RaiseEnd();
        m_raisingEnd = false;
    }
    CContextNode* parent = GetParent();
    // The stop is posted after the event, because RaiseEnd still needs the step and its component,
    // and both are let go when the player is deactivated.
    m_stopPosted = parent && parent->PostStop(GetChildIndex());
    if (!m_next.kept)
        return;
    // The play the handler asked for starts once the player has stopped.
    if (!m_stopPosted || !parent->PostStartAfterOwnStop(GetChildIndex(), kStartLayer)) {
        KdLog::Printf("%s::EndUpdate: the player cannot be started again; \"%s\" is dropped\n", GetName(),
                      m_next.component.GetText());
        // Emptied so that EndExit does not make a step that no start would play.
        m_next = NextPlay();
    }
}

void CComponentPlayerSimple::EndExit()
{
    // Taken first, because GetComponent goes through the step that DestroyStep clears below.
    CComponent* component = GetComponent();
    // The pictures go while the parameter in still exists, then the component forgets the step,
    // and only then does the step go back. Another order would use a step the manager has already
    // taken.
    if (CComponentParamIn* in = m_step ? m_step->GetParamIn() : nullptr)
        in->UnloadPictures();
    if (component)
        component->SetStep(nullptr);
    DestroyStep();
    if (!m_next.kept)
        return;
    // The step given back, the kept play's step is made for the start that
    // follows the stop (started without one, the player stops at once).
    const NextPlay next = m_next;
    // Emptied before the checks, so that neither way out of here leaves a kept play that would
    // make KeepNextPlay refuse the next one.
    m_next = NextPlay();
    // Another start-after posted since replaced the player's: nothing would start the step.
    ContextCommand pending;
    CContextNode* parent = GetParent();
    // The waiting command must start this player after this player's own stop. For a player at
    // index 4, child 4 with after 4 is accepted, while child 6 with after 4 means that another
    // context has taken the place, and the play is dropped.
    if (!parent || !parent->GetPending(pending) || pending.child != GetChildIndex() ||
        pending.after != GetChildIndex()) {
        KdLog::Printf("%s::EndExit: the player's start is no longer waiting; \"%s\" is dropped\n", GetName(),
                      next.component.GetText());
        return;
    }
    // Makes the step without posting a start, since EndUpdate has already posted it; going through
    // Play would post another. A layout or picture that was null when kept is passed as null
    // again.
    MakeFilledStep(next.block.GetText(), next.component.GetText(),
                   next.hasLayout ? next.layout.GetText() : nullptr,
                   next.hasPicture ? next.picture.GetText() : nullptr, next.autoNextOff);
}

void CComponentPlayerSimple::RaiseEnd()
{
    KdLSVirtualMachineQORV* machine = m_machine;
    if (!machine) {
        CAreaGame* game = CAreaGame::GetInstance();
        machine = game ? game->GetVirtualMachine() : nullptr;
    }
    // With neither a machine of its own nor the game area's, the event is skipped and EndUpdate
    // still posts the stop.
    if (!machine)
        return;
    const CComponentParamIn* in = m_step->GetParamIn();
    // The block, then the component's result (0 for a component without
    // one): set before the event, so that the handler receives both and
    // nothing is left on the script's value stack.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, in ? in->GetBlockName() : "");
    // The default comes before PushResult; the other way round, the 0 would overwrite the
    // component's result.
    machine->SetTriggerParamInt(1, 0);
    GetComponent()->PushResult(*machine);
    // m_raisingEnd is set around both calls, so a play asked by the handler while either of them
    // runs is kept.
    if (machine->RaiseEvent(kEndEvent))
        machine->ContinueTrigger(true);
}

// ---- natives ----

namespace {

using CManagerNatives::CopyText;

// The player of the script object's class; null (logged) when there is none.
CComponentPlayerSimple* Player(KdLSInstance* instance, const char* native)
{
    // The object's class name picks the player, which lets both script classes share Constructor
    // and PlayDialog.
    CComponentPlayerSimple* player =
        instance ? CComponentPlayerSimple::FindByName(instance->GetClassName()) : nullptr;
    if (!player)
        KdLog::Printf("ComponentPlayerSimple::%s: no player of the class \"%s\"\n", native,
                      instance ? instance->GetClassName() : "");
    return player;
}

// The block id of the script's line id (its voice sound name).
void BlockId(KdLSValueStack* stack, int32_t depth, KdLSVirtualMachine* vm, KdString& out)
{
    KdStringCopy lineId;
    CopyText(stack, depth, lineId);
    // As long as the block text of NextPlay, so an id that fits here also fits when the play is
    // kept.
    char blockId[CComponentPlayerSimple::kBlockIdSize];
    CDialogManager::BuildSoundId(lineId.GetText(), blockId, sizeof blockId, vm);
    out = blockId;
}

void Constructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Hands the script an existing player instead of creating one, or null when there is none.
    // That is why the destructor is bound to a function that only pops its arguments: the player
    // outlives the script object.
    stack->ReturnAddress(Player(instance, "constructor"));
}

void PlayDialog(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy blockId;
    BlockId(stack, 0, vm, blockId);
    // The arguments are read before they are popped, and popped before the player is looked up, so
    // the stack is the same for the script whether or not a player exists.
    stack->PopArguments();
    if (CComponentPlayerSimple* player = Player(instance, "PlayDialog"))
        player->PlayStep(blockId.GetText(), player->GetDialogComponentName());
}

// (id, layout) or, with a picture, (id, picture id, layout).
void Play(KdLSInstance* instance, KdLSValueStack* stack, KdLSVirtualMachine* vm, const char* native,
          const char* component, bool withPicture)
{
    KdStringCopy blockId;
    KdStringCopy picture;
    KdStringCopy layout;
    BlockId(stack, 0, vm, blockId);
    if (withPicture)
        CopyText(stack, 1, picture);
    // The id lies at depth 0. A picture id takes depth 1 and moves the layout from 1 to 2.
    CopyText(stack, withPicture ? 2 : 1, layout);
    stack->PopArguments();
    // Without a picture the player receives null and not an empty text, so the parameter's id
    // stays untouched.
    if (CComponentPlayerSimple* player = Player(instance, native))
        player->PlayStep(blockId.GetText(), component, layout.GetText(),
                         withPicture ? picture.GetText() : nullptr);
}

void PlayMultipleChoice(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    Play(instance, stack, vm, "PlayMultipleChoice", "MultipleChoice", false);
}

void PlayTrueFalseChoice(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    Play(instance, stack, vm, "PlayTrueFalseChoice", "TrueFalseChoice", false);
}

void PlayDialogPicture(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    Play(instance, stack, vm, "PlayDialogPicture", "DialogPicture", true);
}

void PlayPhotoDetail(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    Play(instance, stack, vm, "PlayPhotoDetail", "PhotoDetail", true);
}

} // namespace

void CComponentPlayerSimple::RegisterNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding Bindings[] = {
        {"ComponentPlayerSimple::constructor", Constructor},
        {"ComponentPlayerSimple::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"ComponentPlayerSimple::PlayDialog", PlayDialog},
        {"ComponentPlayerSimple::PlayMultipleChoice", PlayMultipleChoice},
        {"ComponentPlayerSimple::PlayTrueFalseChoice", PlayTrueFalseChoice},
        {"ComponentPlayerSimple::PlayDialogPicture", PlayDialogPicture},
        {"ComponentPlayerSimple::PlayPhotoDetail", PlayPhotoDetail},
    };
    // The count follows from the table, so a further native needs nothing but its row.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

void CComponentPlayerSimple::RegisterNotepadNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding Bindings[] = {
        {"ComponentPlayerSimpleNotepad::constructor", Constructor},
        {"ComponentPlayerSimpleNotepad::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"ComponentPlayerSimpleNotepad::PlayDialog", PlayDialog},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}
