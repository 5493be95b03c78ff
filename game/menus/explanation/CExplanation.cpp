/*
 * Runs an on-screen hint as a small state graph that compares two sets of ids: the wanted ones,
 * which a script may overwrite at any time, and the shown ones, which the states copy from them.
 * Play stores the wanted values and pushes the context, activation calls Begin, and Begin enters
 * either the box's entrance or the explanation itself. Each update then looks for a difference
 * between the two sets, or for a finish request, and moves the graph on. The box and the
 * controller view must be loaded before a visit to be seen; without them the states still run
 * through.
 */
#include "game/menus/explanation/CExplanation.h"

#include <cstdio>
#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/context/CContextManager.h"
#include "app/managers/CDialogManager.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/hud/CHDialog.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"
#include "game/menus/explanation/CHExplanation.h"

CExplanation::CExplanation()
{
    m_dialogIn.Init(this, &CExplanation::DialogInEnter, &CExplanation::DialogInUpdate, nullptr);
    m_explain.Init(this, &CExplanation::ExplainEnter, &CExplanation::ExplainUpdate,
                   &CExplanation::ExplainExit);
    m_dialogOut.Init(this, &CExplanation::DialogOutEnter, &CExplanation::DialogOutUpdate, nullptr);
    SetName(kName);
    // The game area takes it as its child while it is loaded.
    if (CContextNode* parent = GetParent())
        parent->RemoveChild(GetChildIndex());
}

// The order matters: leaving the state may run ExplainExit, which uses the animated object and the
// controller view, so both must still exist at that point. UnloadResources deletes them last.
CExplanation::~CExplanation()
{
    Detach();
    LeaveState();
    UnloadResources();
}

// ---- the context ----

void CExplanation::Render()
{
    if (!m_dialogId.IsEmpty() && m_currentDialog)
        m_currentDialog->Render();
    KdLoader* loader = KdLoader::GetInstance();
    Zaviz::PRenderInterface* renderInterface = loader ? loader->GetRenderInterface() : nullptr;
    CQORVApplication* application = CQORVApplication::GetInstance();
    if (!renderInterface || !application)
        return;
    // The pass lasts as long as this local object, so the view has to be drawn before the function
    // returns.
    Zaviz::PRenderPassScope pass(renderInterface, Zaviz::PRenderPassScope::kPlainPass, kName, true);
    RenderView(renderInterface, int32_t(application->getWidth()), int32_t(application->getHeight()));
}

void CExplanation::RenderView(Zaviz::PRenderInterface* renderInterface, int32_t windowWidth,
                              int32_t windowHeight)
{
    if (m_padView)
        m_padView->RenderView(renderInterface, windowWidth, windowHeight);
}

void CExplanation::Activate(bool flag)
{
    CContext::Activate(flag);
    if (flag) {
        Begin();
        return;
    }
    // Begin picks a box again at the next activation, so none is kept between visits.
    m_currentDialog = nullptr;
    LeaveState();
}

void CExplanation::Suspend(bool flag)
{
    CContext::Suspend(flag);
    if (m_animatedObject)
        m_animatedObject->SetPaused(flag);
    if (!m_dialogId.IsEmpty() && m_currentDialog)
        m_currentDialog->SetPaused(flag);
}

// ---- resources and place in the tree ----

void CExplanation::LoadResources()
{
    UnloadResources();
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    // The view object is kept even when its load fails, so a non-null m_padView does not mean that
    // there is a model to show. FindAnimation therefore checks the object count.
    m_padView = new CHExplanation(commands ? commands->GetDeviceName() : "Pad");
    if (!m_padView->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CExplanation::LoadResources: the controller view \"%s\" is not loaded",
                      m_padView->GetName());
    else if (m_padView->GetAnimatedObjectCount() == 0)
        KdLog::Printf("CExplanation::LoadResources: \"%s\" has no animated object; the box shows alone",
                      m_padView->GetName());
    m_dialogGroup = new KdResourceGroupUserInterface<CHDialogExplanation>(kDialogGroupName);
    m_dialogGroup->Load(kDialogVariants);
}

void CExplanation::UnloadResources()
{
    // These three point into the group and the view deleted below, so they are cleared first.
    // Every pointer ends as null, which makes a second call harmless; LoadResources relies on this
    // when it starts with an unload.
    m_currentDialog = nullptr;
    m_animatedObject = nullptr;
    m_animation = nullptr;
    if (m_dialogGroup) {
        m_dialogGroup->Unload();
        delete m_dialogGroup;
        m_dialogGroup = nullptr;
    }
    if (m_padView) {
        m_padView->Release();
        delete m_padView;
        m_padView = nullptr;
    }
}

void CExplanation::AttachTo(CContextNode* parent)
{
    // A repeated attach to the same parent changes nothing, so a running visit is not popped by
    // it.
    if (!parent || GetParent() == parent)
        return;
    Detach();
    parent->AddChild(this);
}

void CExplanation::Detach()
{
    CContextNode* parent = GetParent();
    if (!parent)
        return;
    // Taken off the stack with its deactivation, so that nothing of the
    // visit stays behind.
    if (IsPlaying())
        parent->Pop(parent->GetTopPosition() - GetStackPosition(), true, false);
    parent->RemoveChild(GetChildIndex());
}

// ---- script ----

void CExplanation::CopyCut(KdString& target, int32_t size, const char* text, const char* what)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    // The terminator needs one place: with a size of 64, a text of 63 characters is kept whole and
    // one of 64 is cut to 63.
    if (length < size_t(size)) {
        target = text;
        return;
    }
    KdLog::Printf("CExplanation: the %s \"%.32s...\" is longer than %d characters and is cut", what, text,
                  int(size - 1));
    target.AssignRange(text, 0, size - 1);
}

bool CExplanation::Play(KdLSVirtualMachineQORV* machine, const char* explanationId, const char* dialogName,
                        const char* variant)
{
    // The machine is stored first because SetWantedDialog hands it to BuildSoundId when it makes
    // the dialogue id.
    m_machine = machine;
    SetWantedUID(explanationId);
    CopyCut(m_variant, kVariantSize, variant, "variant");
    SetWantedDialog(dialogName);
    CContextNode* parent = GetParent();
    if (!parent) {
        KdLog::Printf("CExplanation::Play: the explanation belongs to no context (no game area loaded)");
        return false;
    }
    // Already on the stack, so nothing is pushed again. ExplainUpdate notices the new id or
    // dialogue by itself, while a new variant waits for the next Begin.
    if (IsPlaying())
        return true;
    parent->PushTop(GetChildIndex(), true);
    return IsPlaying();
}

void CExplanation::SetWantedDialog(const char* dialogName)
{
    if (!dialogName || !dialogName[0]) {
        m_wantedDialog = "";
        return;
    }
    char id[kDialogSize] = {};
    if (!CDialogManager::BuildSoundId(dialogName, id, sizeof(id), m_machine))
        KdLog::Printf(
            "CExplanation::SetWantedDialog: the dialogue id of \"%.32s...\" is cut to %d characters",
            dialogName, int(kDialogSize - 1));
    m_wantedDialog = id;
}

void CExplanation::SetWantedUID(const char* explanationId)
{
    CopyCut(m_wantedUID, kIdSize, explanationId, "explanation id");
}

// Tells a swap of the box's line from a new explanation by comparing shown with wanted ids. Begin
// empties the shown ids and DialogInEnter copies the dialogue, so on a normal first pass this is
// false and ExplainEnter does its full work.
bool CExplanation::IsDialogChangeOnly() const
{
    return std::strcmp(m_dialogId.GetText(), m_wantedDialog.GetText()) != 0 &&
           std::strcmp(m_explanationId.GetText(), m_wantedUID.GetText()) == 0;
}

bool CExplanation::IsBusyOver(const CContext* context)
{
    const CExplanation* explanation = GetInstance();
    if (!explanation || !context || !explanation->IsPlaying() || !explanation->IsFinishedWanted())
        return false;
    // Only an explanation of the same stack stands above the context.
    if (explanation->GetParent() != context->GetParent())
        return explanation->GetParent() == context;
    return explanation->GetStackPosition() >= context->GetStackPosition();
}

// ---- the visit ----

void CExplanation::Begin()
{
    // Emptying the shown ids makes the coming states treat whatever is wanted now as new, also
    // when Begin is called again in the middle of a visit.
    m_explanationId = "";
    m_dialogId = "";
    m_currentDialog = nullptr;
    if (m_dialogGroup) {
        m_dialogGroup->SelectVariant(m_variant.GetText());
        m_currentDialog = m_dialogGroup->GetCurrent();
        // No variant ever matched: the group's first box.
        for (int32_t slot = 0; !m_currentDialog && slot < m_dialogGroup->kMaxVariants; ++slot)
            m_currentDialog = m_dialogGroup->GetElement(slot);
    }
    if (m_currentDialog && m_padView) {
        Zaviz::PNode* offset = m_currentDialog->FindNode("ExplanationRenderOffset");
        // The view's coordinates run from -1 to 1, so this default stands for pixel 0,0 when the
        // box has no offset node.
        float x = -1.0f, y = -1.0f;
        if (offset)
            KdUIManager::GetNodeScreenPosition(offset, x, y);
        m_padView->SetScreenPosition(x, y);
    }
    // Without a wanted dialogue there is no entrance to wait for and the model starts directly.
    SetState(m_wantedDialog.IsEmpty() ? &m_explain : &m_dialogIn);
}

void CExplanation::Close()
{
    CContextNode* parent = GetParent();
    if (parent && IsPlaying())
        parent->Pop(parent->GetTopPosition() - GetStackPosition(), true, true);
}

void CExplanation::ShowDialogLine()
{
    if (!m_currentDialog)
        return;
    CDialogManager* dialogs = CDialogManager::GetInstance();
    DialogLineRef line;
    if (dialogs && dialogs->FindFirstLine(m_dialogId.GetText(), line)) {
        m_currentDialog->SetText(dialogs->GetLineText(line));
        m_currentDialog->SetPicto(dialogs->GetLineCharacterId(line));
        return;
    }
    // No line is found for the id, so the id itself is shown as the text, with no picture.
    m_currentDialog->SetText(m_dialogId.GetText());
    m_currentDialog->SetPicto("");
}

void CExplanation::FindAnimation()
{
    m_animation = nullptr;
    m_animatedObject = nullptr;
    if (!m_padView)
        return;
    char name[kIdSize * 2] = {};
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    // The id may contain input names to be replaced for the device in use. If that cannot be done,
    // the id is looked up as it stands.
    if (!commands || !commands->ReplaceInputNames(m_wantedUID.GetText(), name, sizeof(name)))
        std::snprintf(name, sizeof(name), "%s", m_wantedUID.GetText());
    const uint32_t count = m_padView->GetAnimatedObjectCount();
    for (uint32_t index = 0; index < count; ++index) {
        KdAnimatedObject* object = m_padView->GetAnimatedObject(index);
        // Objects are searched in order and the first one that has the animation wins.
        Zaviz::PAnimation* animation = object ? object->FindAnimation(name) : nullptr;
        if (animation) {
            m_animatedObject = object;
            m_animation = animation;
            return;
        }
    }
    // No animation of that name: the first animation of the first object.
    if (count > 0 && m_padView->GetAnimatedObject(0)) {
        m_animatedObject = m_padView->GetAnimatedObject(0);
        m_animation = m_animatedObject->GetAnimation(0);
    }
}

void CExplanation::RaiseExplanationEvent(const char* eventName)
{
    if (!m_machine)
        return;
    // The parameter is set before the event is raised, and it is the shown id, so m_explanationId
    // must be assigned before this call, as ExplainEnter does.
    m_machine->SetTriggerParamCount(1);
    m_machine->SetTriggerParamString(0, m_explanationId.GetText());
    if (m_machine->RaiseEvent(eventName))
        m_machine->ContinueTrigger(true);
}

void CExplanation::UpdateDialog()
{
    if (m_currentDialog)
        m_currentDialog->UpdateAnimations(true);
}

void CExplanation::DialogInEnter()
{
    m_animatedObject = nullptr;
    // Must precede ShowDialogLine, which looks the line up by the shown id.
    m_dialogId = m_wantedDialog;
    if (m_currentDialog)
        m_currentDialog->Appear();
    ShowDialogLine();
    if (m_padView)
        m_padView->SetCamera(CHExplanation::GetCameraFor(m_wantedUID.GetText()));
}

void CExplanation::DialogInUpdate()
{
    UpdateDialog();
    // Without a box there is no transition, so the first update already moves on.
    if (!m_currentDialog || !m_currentDialog->IsInTransition())
        SetState(&m_explain);
}

void CExplanation::ExplainEnter()
{
    if (IsDialogChangeOnly())
        return;
    m_explanationId = m_wantedUID;
    if (m_padView)
        m_padView->SetCamera(CHExplanation::GetCameraFor(m_explanationId.GetText()));
    RaiseExplanationEvent("OnBeginExplanation");
    // Chosen before Show, and played after it, because Show puts the controller into its reset
    // pose.
    FindAnimation();
    if (m_padView)
        m_padView->Show();
    if (m_animatedObject && m_animation)
        m_animatedObject->PlayAnimation(m_animation, true, false);
}

void CExplanation::ExplainUpdate()
{
    const bool withDialog = !m_dialogId.IsEmpty();
    // A finish request is tested first, so it wins over a new id or dialogue wanted in the same
    // frame. With a box shown, closing is left to DialogOutUpdate, after the box has gone.
    if (IsFinishedWanted()) {
        if (withDialog)
            SetState(&m_dialogOut);
        else
            Close();
        return;
    }
    if (std::strcmp(m_explanationId.GetText(), m_wantedUID.GetText()) != 0) {
        // Without a box the new explanation starts at once.
        SetState(withDialog ? &m_dialogOut : &m_explain);
        return;
    }
    if (m_padView)
        m_padView->UpdateAnimations(true);
    if (withDialog)
        UpdateDialog();
    // Also true when the visit began without a box and a dialogue is wanted now; the graph then
    // reaches DialogInEnter through DialogOutUpdate and Begin.
    if (std::strcmp(m_dialogId.GetText(), m_wantedDialog.GetText()) != 0)
        SetState(&m_dialogOut);
}

void CExplanation::ExplainExit()
{
    // Only the dialogue changes: the model goes on.
    if (IsDialogChangeOnly())
        return;
    if (m_animatedObject) {
        m_animatedObject->Stop();
        // Rewound as well as stopped, so the animation is not left at the point where it was
        // interrupted.
        m_animatedObject->RewindCurrent();
    }
    if (m_padView)
        m_padView->Hide();
}

void CExplanation::DialogOutEnter()
{
    if (m_currentDialog)
        m_currentDialog->Disappear();
    m_animatedObject = nullptr;
}

void CExplanation::DialogOutUpdate()
{
    UpdateDialog();
    // Nothing is decided until the box has finished leaving, so changes made by the script in the
    // meantime are still taken into account.
    if (m_currentDialog && m_currentDialog->IsInTransition())
        return;
    if (IsDialogChangeOnly()) {
        Begin();
        return;
    }
    // No finish was asked for, so the box left because something else is wanted; Begin starts over
    // with the current values.
    if (!IsFinishedWanted()) {
        Begin();
        return;
    }
    CContextNode* parent = GetParent();
    // The script hears of the end only if the parent is not finishing too.
    if (!parent || !parent->IsFinishedWanted())
        RaiseExplanationEvent("OnEndExplanation");
    Close();
}
