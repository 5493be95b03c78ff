/*
 * Runs the credits as a context with two states, play and fade-out. Play queues a start with the
 * parent; activation then makes the HUD and enters the play state, which waits for a cancel or
 * another wish to finish. The fade-out state waits until the text has faded and the button guide
 * is gone, then raises the script event and asks the parent for a stop. Deactivation leaves the
 * state and deletes the HUD, which exists only while the credits are active.
 */
#include "game/menus/credits/CCreditsPlayer.h"

#include "app/context/CContextSoundPlayers.h"
#include "app/context/CQORVContextManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/credits/CHCredits.h"
#include "game/menus/guide/CGuideManager.h"

namespace {

KdSoundPlayerMultiple* SfxPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

} // namespace

CCreditsPlayer::CCreditsPlayer()
{
    m_play.Init(this, &CCreditsPlayer::PlayEnter, &CCreditsPlayer::PlayUpdate, &CCreditsPlayer::PlayExit);
    m_fadeOut.Init(this, &CCreditsPlayer::FadeOutEnter, &CCreditsPlayer::FadeOutUpdate, nullptr);
    // The name must be set before the sound group is added below, since the group is registered
    // under GetName and the destructor removes it by the same name.
    SetName(kName);
    SetPlayers(CContextSoundPlayers::Get(kMusicSlot), nullptr, nullptr);
    if (CGuideLayoutParam* layout = GetGuideLayout()) {
        CGuideGroupParam* group = layout->AddGroup("Default", GuideAlignment_BottomLeft,
                                                   GuideAnchor_BottomLeft, GuideEffect_Slide, nullptr);
        if (group) {
            group->AddSlot(kCommandCancel, "HGuide_CancelBack", GuideGesture_None, GuideSlotLayout_OutRight);
            group->SetEnabled(true);
        }
        // The group inside is enabled but the layout as a whole stays off; PlayEnter turns it on
        // and PlayExit turns it off, so the cancel hint shows only during play.
        layout->SetEnabled(false);
    }
    if (KdSoundPlayerMultiple* sfx = SfxPlayer())
        sfx->AddGroup(GetName());
}

CCreditsPlayer::~CCreditsPlayer()
{
    // The state is left first, while the guide layout that PlayExit switches off still has its
    // group.
    LeaveState();
    delete m_hud;
    m_hud = nullptr;
    if (KdSoundPlayerMultiple* sfx = SfxPlayer())
        sfx->RemoveGroup(GetName());
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
}

CHCredits* CCreditsPlayer::MakeHud()
{
    auto* hud = new CHCredits();
    // A failed load is only logged and the HUD is still returned, so the credits can run and be
    // cancelled without a picture.
    if (!hud->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CCreditsPlayer: the screen \"%s\" is not loaded; the credits show nothing",
                      CHCredits::kName);
    return hud;
}

bool CCreditsPlayer::Play(bool darkBackground)
{
    m_darkBackground = darkBackground;
    CContextNode* parent = GetParent();
    if (!parent) {
        KdLog::Printf("CCreditsPlayer::Play: the credits belong to no context");
        return false;
    }
    // The value -1 stands for no context to wait for, and is also used when the parent is not the
    // context manager.
    const CQORVContextManager* manager = CQORVContextManager::GetInstance();
    const int32_t after = manager && parent == manager ? manager->GetContextAboveCurrentArea() : -1;
    return parent->PostStartAfter(GetChildIndex(), after, 0);
}

void CCreditsPlayer::Update()
{
    // The HUD steps before the state, so FadeOutUpdate sees the fade as it stands in this frame.
    if (m_hud)
        m_hud->Update();
    UpdateState();
}

void CCreditsPlayer::Render()
{
    if (m_hud)
        m_hud->Render();
}

void CCreditsPlayer::Activate(bool flag)
{
    if (flag) {
        CContextQORV::Activate(true);
        m_stopPosted = false;
        // Removes a HUD left by an activation that was not followed by a deactivation.
        delete m_hud;
        // The result is used unchecked, so a maker set from outside must not return null.
        m_hud = (s_hudMaker ? s_hudMaker : &MakeHud)();
        m_hud->Show();
        SetState(&m_play);
        return;
    }
    LeaveState();
    if (m_hud) {
        m_hud->Hide();
        m_hud->Release();
        delete m_hud;
        m_hud = nullptr;
    }
    CContextQORV::Activate(false);
}

void CCreditsPlayer::Suspend(bool flag)
{
    CContext::Suspend(flag);
    SetSoundsPaused(flag);
    if (m_hud)
        m_hud->SetPaused(flag);
}

void CCreditsPlayer::PlayEnter()
{
    if (m_hud)
        m_hud->SetDarkBackground(m_darkBackground);
    SetGuideLayoutEnabled(true);
}

void CCreditsPlayer::PlayUpdate()
{
    // With another context on top, neither the cancel command nor a wish to finish is acted on.
    if (!IsOnTop())
        return;
    CContextNode::Update();
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (commands && commands->IsCommandPressed(kCommandCancel)) {
        if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
            sound->PlaySFX("Menu_Back", false, false);
        // Cancel only records the wish, so the test below treats it the same as a wish set from
        // elsewhere.
        SetFinishedWanted(true);
    }
    if (IsFinishedWanted())
        SetState(&m_fadeOut);
}

void CCreditsPlayer::PlayExit()
{
    SetGuideLayoutEnabled(false);
}

void CCreditsPlayer::FadeOutEnter()
{
    if (m_hud)
        m_hud->StartFade();
}

void CCreditsPlayer::FadeOutUpdate()
{
    // A stop already posted is not posted twice, and a missing HUD counts as faded so that the
    // credits can still end.
    if (m_stopPosted || (m_hud && !m_hud->IsFaded()))
        return;
    CGuideManager* guide = CGuideManager::GetInstance();
    if (guide && guide->IsShowing())
        return;
    if (!IsBelowFinishedWanted())
        KdLSVirtualMachineQORV::RaiseOnNextContext(this, CHCredits::kName);
    // Without a parent, or if the post is refused, the flag stays false and the next update tries
    // again.
    if (CContextNode* parent = GetParent())
        m_stopPosted = parent->PostStop(GetChildIndex());
}
