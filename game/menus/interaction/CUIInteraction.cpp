/*
 * Ties a user-interface context to its script, guide groups, sound group and on-screen controls.
 * Activation fetches the script machine, takes over the menu name and switches the matching script
 * globals on before the scene interaction itself starts; deactivation undoes this in reverse. The
 * state graph, advanced in Update, raises script events as play begins and ends. During
 * destruction a quiet flag cuts the script off, so leaving a state raises no events. The text and
 * node setters look up their target by name on each call and do nothing but log when it is
 * missing.
 */
#include "game/menus/interaction/CUIInteraction.h"

#include <cstring>

#include "app/context/CContextNode.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdOSManager.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/KdUserInterface.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/scene/scene/CScene.h"

namespace {

constexpr const char* kGroupNames[CUIInteraction::kGuideGroupCount] = {"Left", "Center", "Right"};
constexpr const char* kGroupGlobals[CUIInteraction::kGuideGroupCount] = {
    "GuideUIBottomLeftGroup", "GuideUIBottomCenterGroup", "GuideUIBottomRightGroup"};

KdSoundPlayerMultiple* SfxPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

// Clamps script values to 0..255: -5 gives 0 and 300 gives 255. Cast directly, -5 would become a
// huge unsigned number.
uint32_t ColourComponent(int32_t value)
{
    return uint32_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

CUIInteraction::CUIInteraction(const char* contextName) : CSceneInteraction(CVectorInt2(4, 128))
{
    m_playState.Init(this, &CUIInteraction::PlayEnter, &CUIInteraction::PlayUpdate,
                     &CUIInteraction::PlayExit);
    // The name must be set before the sound group is added, since the group is created, paused and
    // removed under it.
    SetName(contextName);
    SetPlayers(nullptr, nullptr, nullptr);
    if (KdSoundPlayerMultiple* sfx = SfxPlayer())
        sfx->AddGroup(GetName());
    CreateGuideGroups();
    bool listed = false;
    // Takes the first free entry, including one cleared by a destroyed context; IsLive searches
    // this list.
    for (CUIInteraction*& slot : s_live) {
        if (!slot) {
            slot = this;
            listed = true;
            break;
        }
    }
    // The natives refuse a context that is not listed.
    if (!listed)
        KdLog::Printf("CUIInteraction: more than %d user-interface contexts; \"%s\" takes no script calls",
                      int(kMaxLive), GetName());
}

CUIInteraction::~CUIInteraction()
{
    // Taken off the list first, so IsLive already refuses this address while the rest is torn
    // down.
    for (CUIInteraction*& slot : s_live) {
        if (slot == this)
            slot = nullptr;
    }
    LeaveStateQuietly();
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    if (KdSoundPlayerMultiple* sfx = SfxPlayer())
        sfx->RemoveGroup(GetName());
}

// ---- the context ----

void CUIInteraction::Activate(bool on)
{
    if (!on) {
        // The base is deactivated while the menu's globals are still active; they are switched off
        // afterwards.
        CSceneInteraction::Activate(false);
        SetMenuGlobalsActive(GetCurrentMenuName(), false);
        return;
    }
    if (KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost()) {
        if (KdLSVirtualMachineQORV* machine = host->GetApplicationMachine())
            SetScriptMachine(machine);
    }
    // The name is taken over only on activation, so SetMenuName on a running menu waits for the
    // next one, and deactivation switches off the same globals that were switched on.
    m_currentMenuName = m_menuName;
    SetMenuGlobalsActive(GetCurrentMenuName(), true);
    BindGuideGroupGlobals();
    CSceneInteraction::Activate(true);
}

void CUIInteraction::SetForeground(bool on)
{
    // The contexts share the same three global names, so whichever was in front last has its
    // groups in them; coming back to the front puts this context's own groups there again.
    if (on)
        BindGuideGroupGlobals();
    CSceneInteraction::SetForeground(on);
}

void CUIInteraction::Suspend(bool on)
{
    CSceneInteraction::Suspend(on);
    // The flag is passed on, so the same call pauses and resumes the group.
    if (KdSoundPlayerMultiple* sfx = SfxPlayer())
        sfx->PauseGroup(GetName(), on);
    SetSoundsPaused(on);
}

// Stops the group rather than pausing it. The pause is lifted as well, because a group paused by
// Suspend would otherwise stay silent in the next run.
void CUIInteraction::PauseSounds()
{
    if (KdSoundPlayerMultiple* sfx = SfxPlayer()) {
        sfx->StopGroup(GetName());
        sfx->PauseGroup(GetName(), false);
    }
}

void CUIInteraction::Update()
{
    // The state goes first, so the scene update below already works with a state changed in this
    // frame.
    UpdateState();
    CSceneInteraction::Update();
}

void CUIInteraction::Render()
{
    const int32_t state = GetState();
    if (state == kStateRunning || state == kStateReady)
        CSceneInteraction::Render();
}

// ---- appearing and playing ----

void CUIInteraction::OnBeginAppear()
{
    RaiseMenuEvent("OnBeginAppear");
    SetGuideLayoutEnabled(true);
    SetState(kStateReady);
}

void CUIInteraction::OnEndAppear()
{
    SetGuideLayoutEnabled(false);
    // Asks the contexts from the top down to this menu to finish, as a disappearing menu waits
    // until its children are gone.
    if (HasActiveChildren())
        SetFinishedWantedFrom(GetTopPosition(), true);
    // The script hears of the next context only if the one below is not about to finish too.
    if (!IsBelowFinishedWanted())
        KdLSVirtualMachineQORV::RaiseOnNextContext(this, GetCurrentMenuName());
}

// Applies to the one menu named "IAdvert", which quit or cancel may end. Both UpdatePlay versions
// call it before testing the finish wish, so the command can take effect in the same update.
void CUIInteraction::FinishAdvertOnCommand()
{
    if (std::strcmp(GetCurrentMenuName(), "IAdvert") != 0)
        return;
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (commands && (commands->IsCommandPressed(kCommandQuit) || commands->IsCommandPressed(kCommandCancel)))
        SetFinishedWanted(true);
}

void CUIInteraction::UpdatePlay()
{
    FinishAdvertOnCommand();
    // The wish is not lost while another context is on top; it is acted on once this one is on the
    // stack and uppermost.
    if (GetStackPosition() >= 0 && IsOnTop() && IsFinishedWanted())
        EnterFadeOutState();
}

void CUIInteraction::PlayEnter()
{
    RaiseMenuEvent("OnBeginPlay");
}

void CUIInteraction::PlayExit()
{
    RaiseMenuEvent("OnEndPlay");
}

// The flag stays set afterwards, muting events and script globals from then on. That suits
// destruction; a menu meant to go on running would lose its script events.
void CUIInteraction::LeaveStateQuietly()
{
    m_quiet = true;
    LeaveState();
}

void CUIInteraction::RaiseMenuEvent(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = m_quiet ? nullptr : GetScriptMachine();
    if (!machine)
        return;
    // Context and parameters are set before the event is raised, since the trigger reads them: 0
    // is the context's name, 1 the menu's. The trigger is continued only if the event was
    // accepted.
    machine->SetEventContext(this);
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, GetName());
    machine->SetTriggerParamString(1, GetCurrentMenuName());
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}

// ---- guide groups and globals ----

void CUIInteraction::CreateGuideGroups()
{
    CGuideLayoutParam* layout = GetGuideLayout();
    if (!layout)
        return;
    // The indices must match kGroupNames and kGroupGlobals (0 left, 1 centre, 2 right), because
    // BindGuideGroupGlobals pairs them by index.
    m_guideGroups[0] = layout->AddGroup(kGroupNames[0], GuideAlignment_BottomLeft, GuideAnchor_BottomLeft,
                                        GuideEffect_Slide, nullptr);
    m_guideGroups[1] = layout->AddGroup(kGroupNames[1], GuideAlignment_BottomCenter, GuideAnchor_BottomCenter,
                                        GuideEffect_Slide, nullptr);
    m_guideGroups[2] = layout->AddGroup(kGroupNames[2], GuideAlignment_BottomRight, GuideAnchor_BottomRight,
                                        GuideEffect_Slide, nullptr);
}

CGuideGroupParam* CUIInteraction::GetGuideGroup(int32_t index) const
{
    return index >= 0 && index < kGuideGroupCount ? m_guideGroups[index] : nullptr;
}

// Compares addresses without reading through the pointer, so a script may ask about a context that
// has since been destroyed.
bool CUIInteraction::IsLive(const void* address)
{
    if (!address)
        return false;
    for (const CUIInteraction* live : s_live) {
        if (live == address)
            return true;
    }
    return false;
}

void CUIInteraction::BindGuideGroupGlobals()
{
    KdLSVirtualMachineQORV* machine = m_quiet ? nullptr : GetScriptMachine();
    if (!machine)
        return;
    for (int32_t index = 0; index < kGuideGroupCount; ++index) {
        // A script that does not declare one of the globals is left without it, and the others are
        // still bound.
        if (m_guideGroups[index] && machine->HasGlobal(kGroupGlobals[index]))
            machine->SetGlobalNativeData(kGroupGlobals[index], m_guideGroups[index]);
    }
}

void CUIInteraction::SetMenuGlobalsActive(const char* name, bool active)
{
    KdLSVirtualMachineQORV* machine = m_quiet ? nullptr : GetScriptMachine();
    if (!machine || !name || !name[0])
        return;
    KdStringStatic<kMenuNameSize + 8> global;
    // For the menu "HIndication" this gives "mnuHIndication"; further down the platform's name is
    // appended for a variant of its own. Either may be absent, and those present are switched
    // together.
    global.Format("%s%s", "mnu", name);
    // Runs when switching on and when switching off, before the active flags are set.
    machine->ResetGlobalsContaining(global.GetText());
    if (machine->HasGlobal(global.GetText()))
        machine->SetGlobalActive(global.GetText(), active);
    KdStringStatic<kMenuNameSize + 40> withPlatform;
    withPlatform.Format("%s%s%s", "mnu", name, KdOSManager::GetPlatformName());
    if (machine->HasGlobal(withPlatform.GetText()))
        machine->SetGlobalActive(withPlatform.GetText(), active);
}

void CUIInteraction::SetMenuName(const char* name)
{
    // Null becomes "", and for an empty name SetMenuGlobalsActive does nothing.
    m_menuName = name ? name : "";
}

// ---- the screen ----

KdUserInterface* CUIInteraction::GetMenuUserInterface() const
{
    // A screen set on activation wins, which lets a menu show a scene other than its own; the own
    // scene's screen is the fallback.
    if (m_menuUserInterface)
        return m_menuUserInterface;
    CScene* scene = GetScene();
    return scene ? scene->GetUserInterface() : nullptr;
}

KdUIText* CUIInteraction::FindText(const char* controlName, const char* operation)
{
    KdUserInterface* screen = GetMenuUserInterface();
    KdUIControl* control = screen && controlName ? screen->FindControl(controlName) : nullptr;
    // The kind is checked before the cast, so a control of another type counts as missing. The
    // operation text names the calling setter in the log.
    if (!control || control->GetKind() != KdUIControl::kKindText) {
        KdLog::Printf("CUIInteraction::%s: \"%s\" has no text control \"%s\"", operation, GetName(),
                      controlName ? controlName : "");
        return nullptr;
    }
    return static_cast<KdUIText*>(control);
}

Zaviz::PNode* CUIInteraction::FindMenuNode(const char* nodeName, const char* operation)
{
    KdUserInterface* screen = GetMenuUserInterface();
    Zaviz::PNode* node =
        screen && nodeName ? FindNodeByColladaName(screen->GetDatabase(), nodeName) : nullptr;
    if (!node)
        KdLog::Printf("CUIInteraction::%s: \"%s\" has no node \"%s\"", operation, GetName(),
                      nodeName ? nodeName : "");
    return node;
}

void CUIInteraction::SetUIText(const char* controlName, const char* textId)
{
    KdUIText* text = FindText(controlName, "SetUIText");
    if (!text)
        return;
    const char* shown = textId ? textId : "";
    KdUIManager* ui = KdUIManager::GetInstance();
    KdDictionary* table = ui ? ui->GetTextTable() : nullptr;
    const char* found = nullptr;
    // An id without an entry is shown as it stands, so callers may also pass finished text.
    if (table && table->LookupString(shown, found) && found)
        shown = found;
    text->SetText(shown);
}

void CUIInteraction::SetUITextByValue(const char* controlName, const char* value)
{
    if (KdUIText* text = FindText(controlName, "SetUITextByValue"))
        text->SetText(value ? value : "");
}

void CUIInteraction::SetMenuUIText(const char* controlName, const char* value, bool isId)
{
    KdUIText* text = FindText(controlName, "SetMenuUIText");
    if (!text)
        return;
    const char* shown = value ? value : "";
    const char* found = nullptr;
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    // With isId false the value is shown untouched, even if it happens to match an id in the
    // table.
    if (isId && dictionaries && dictionaries->LookupString(KdUIManager::GetTextTableName(), shown, found) &&
        found)
        shown = found;
    text->SetText(shown);
}

void CUIInteraction::SetUITextColor(const char* controlName, int32_t red, int32_t green, int32_t blue)
{
    KdUIText* text = FindText(controlName, "SetUITextColor");
    if (!text)
        return;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    // The current colour is read only for its alpha, which SetColor would otherwise overwrite.
    text->GetColor(r, g, b, a);
    text->SetColor(ColourComponent(red), ColourComponent(green), ColourComponent(blue), a);
}

void CUIInteraction::SetUITextAlpha(const char* controlName, int32_t alpha)
{
    KdUIText* text = FindText(controlName, "SetUITextAlpha");
    if (!text)
        return;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    // The reverse of SetUITextColor: the three colour parts are kept and only alpha changes.
    text->GetColor(r, g, b, a);
    text->SetColor(r, g, b, ColourComponent(alpha));
}

void CUIInteraction::SetUITextShadowVisible(const char* controlName, bool visible)
{
    if (KdUIText* text = FindText(controlName, "SetUITextShadowVisible"))
        text->SetShadowVisible(visible);
}

void CUIInteraction::SetMenuNodeVisible(const char* nodeName, bool visible)
{
    if (Zaviz::PNode* node = FindMenuNode(nodeName, "SetMenuNodeVisible"))
        SetNodeEnabledRecursive(node, visible);
}

void CUIInteraction::AlignMenuNodeToNode(const char* sourceName, const char* movedName)
{
    Zaviz::PNode* source = FindMenuNode(sourceName, "AlignMenuNodeToNode");
    // Searched only if the source exists, so a missing source logs one message and not two.
    Zaviz::PNode* moved = source ? FindMenuNode(movedName, "AlignMenuNodeToNode") : nullptr;
    if (!moved)
        return;
    // The local transform is relative to the parent, so it agrees with the copied world matrix
    // only if both nodes have equally placed parents.
    moved->setLocalTransform(source->getLocalTransform());
    moved->setWorldMatrix(source->getWorldMatrix());
}

float CUIInteraction::GetMenuNodeZ(const char* nodeName)
{
    Zaviz::PNode* node = FindMenuNode(nodeName, "GetMenuNodeZ");
    // The value called Z here is the y part of the translation column, the same one SetMenuNodeZ
    // writes. A missing node gives 0, which cannot be told from a node at 0 except by the log.
    return node ? node->getLocalTransform().col[3].y : 0.0f;
}

void CUIInteraction::SetMenuNodeZ(const char* nodeName, float value)
{
    Zaviz::PNode* node = FindMenuNode(nodeName, "SetMenuNodeZ");
    if (!node)
        return;
    // Changes a copy and writes it back, so rotation, scale and the other two offsets survive.
    // Unlike the alignment above, the world matrix is not set here.
    Matrix4 local = node->getLocalTransform();
    local.col[3].y = value;
    node->setLocalTransform(local);
}
