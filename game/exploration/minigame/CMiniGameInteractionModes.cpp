/*
 * Runs the two play modes of a mini-game as three-state machines whose handlers do their work
 * through the owning interaction. In both, the enter state sets flags, raises the mode's event,
 * switches the controllers on and waits for the owner to be on top. The run state builds the
 * guides and polls each update for a change of mode or a finish. The exit state waits for the top
 * again, then leaves the machine without a state, which tells the owner it may go on.
 * Observation's default camera and mode id are also what manipulation's Cancel goes back to.
 */
#include "game/exploration/minigame/CMiniGameInteractionModes.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/exploration/minigame/CMiniGameInteraction.h"
#include "game/exploration/selector/CSelector.h"

namespace {

// A null text is stored as an empty string. The cut is only announced here: 127 characters pass
// silently, 128 are logged, and the limited size of the target string does the cutting.
void CopyDefault(KdString& out, const char* text, const char* what)
{
    const char* value = text ? text : "";
    if (std::strlen(value) >= size_t(CMiniGameInteractionObservation::kTextSize))
        KdLog::Printf("CMiniGameInteractionObservation: a default %s of more than %d characters is cut\n",
                      what, CMiniGameInteractionObservation::kTextSize - 1);
    out.Assign(value);
}

} // namespace

// ---- observation ----

CMiniGameInteractionObservation::CMiniGameInteractionObservation(CMiniGameInteraction& owner) : m_owner(owner)
{
    // The enter state has no exit handler, so what it switches on stays on through the run.
    m_enterState.Init(this, &CMiniGameInteractionObservation::EnterEnter,
                      &CMiniGameInteractionObservation::EnterUpdate, nullptr);
    m_runState.Init(this, &CMiniGameInteractionObservation::RunEnter,
                    &CMiniGameInteractionObservation::RunUpdate, &CMiniGameInteractionObservation::RunExit);
    m_exitState.Init(this, &CMiniGameInteractionObservation::ExitEnter,
                     &CMiniGameInteractionObservation::ExitUpdate,
                     &CMiniGameInteractionObservation::ExitExit);
}

void CMiniGameInteractionObservation::Start()
{
    SetState(&m_enterState);
}

void CMiniGameInteractionObservation::SetDefaults(const char* cameraName, const char* modeId)
{
    CopyDefault(m_defaultCameraName, cameraName, "camera name");
    CopyDefault(m_defaultModeId, modeId, "mode id");
}

void CMiniGameInteractionObservation::EnterEnter()
{
    // Both flags go up before the event, so a script answering it can switch a group off again
    // before RunEnter builds the guides.
    m_owner.SetAutoBuildObservationGroup(true);
    m_owner.SetAutoBuildMainGroup(true);
    m_owner.RaiseModeEvent("OnEnterObservation");
    m_owner.GetControllerContainer()->SetModeActive(true);
}

void CMiniGameInteractionObservation::EnterUpdate()
{
    if (m_owner.IsOnTop())
        SetState(&m_runState);
}

void CMiniGameInteractionObservation::RunEnter()
{
    m_owner.GetSelector()->SetEnabled(true);
    m_owner.RebuildGuides();
}

void CMiniGameInteractionObservation::RunUpdate()
{
    // CloseRun comes last in the test, so it is called only once a leave is wanted. While it
    // answers false the run goes on and the next update tries again.
    if ((m_owner.IsChangeModeReady() || m_owner.IsFinishedWanted()) && m_owner.CloseRun())
        SetState(&m_exitState);
}

void CMiniGameInteractionObservation::RunExit()
{
    m_owner.ClearGuides();
    m_owner.GetSelector()->SetEnabled(false);
}

void CMiniGameInteractionObservation::ExitEnter()
{
    // A mini-game that is finishing raises no exit event; scripts get it only on a change of mode.
    if (!m_owner.IsFinishedWanted())
        m_owner.RaiseModeEvent("OnExitObservation");
}

void CMiniGameInteractionObservation::ExitUpdate()
{
    // Controllers stay active until this wait is over, because ExitExit is what switches them off.
    if (m_owner.IsOnTop())
        LeaveState();
}

void CMiniGameInteractionObservation::ExitExit()
{
    m_owner.GetControllerContainer()->SetModeActive(false);
}

// ---- manipulation ----

CMiniGameInteractionManipulation::CMiniGameInteractionManipulation(CMiniGameInteraction& owner)
    : m_owner(owner)
{
    m_enterState.Init(this, &CMiniGameInteractionManipulation::EnterEnter,
                      &CMiniGameInteractionManipulation::EnterUpdate, nullptr);
    m_runState.Init(this, &CMiniGameInteractionManipulation::RunEnter,
                    &CMiniGameInteractionManipulation::RunUpdate, &CMiniGameInteractionManipulation::RunExit);
    m_exitState.Init(this, &CMiniGameInteractionManipulation::ExitEnter,
                     &CMiniGameInteractionManipulation::ExitUpdate,
                     &CMiniGameInteractionManipulation::ExitExit);
}

void CMiniGameInteractionManipulation::Start()
{
    SetState(&m_enterState);
}

void CMiniGameInteractionManipulation::ResetBack()
{
    m_backAvailable = true;
    m_backEnabled = true;
}

void CMiniGameInteractionManipulation::EnterEnter()
{
    m_owner.SetAutoBuildMainGroup(true);
    // Entering puts both back flags up, so a script that wants them down must clear them from the
    // event below or later; a value set before the mode was entered is lost.
    m_backEnabled = true;
    m_backAvailable = true;
    m_owner.RaiseModeEvent("OnEnterManipulation");
    m_owner.GetControllerContainer()->SetModeActive(true);
}

void CMiniGameInteractionManipulation::EnterUpdate()
{
    if (m_owner.IsOnTop())
        SetState(&m_runState);
}

void CMiniGameInteractionManipulation::RunEnter()
{
    // Allows one back request to be taken in each run.
    m_backRequested = false;
    m_owner.RebuildGuides();
}

void CMiniGameInteractionManipulation::RunUpdate()
{
    // Read once for the whole update, so a finish asked for by the Cancel or back request handling
    // below is acted on in the next update.
    const bool finishing = m_owner.IsFinishedWanted();
    if (!finishing) {
        if (m_backAvailable && m_owner.HasFocus(true, 0, true) &&
            m_owner.IsCommandPressed(CMiniGame::kCommandCancel)) {
            // Cancel only books the change; the run is left further down, once the owner reports
            // the change ready. The hint and the sound follow only if the booking was accepted.
            const CMiniGameInteractionObservation& observation = m_owner.GetObservation();
            // A second Cancel while the first is pending is refused, silently.
            if (m_owner.SetNextMode(CMiniGameInteraction::kModeObservation,
                                    observation.GetDefaultCameraName(), observation.GetDefaultModeId())) {
                m_owner.SetCancelHintSelected(true);
                if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
                    sound->PlaySFX("Menu_Back", false, false);
            }
        }
        // Raised every frame until a script takes it, then once per run.
        if (m_owner.IsChangeModeReady() && !m_backRequested && m_owner.RaiseBackRequest())
            m_backRequested = true;
    }
    // A finish leaves whatever the back flag says, while a change of mode also needs
    // m_backEnabled. A script can thus take the back request, hold the mode with the flag down,
    // and let it go later by raising the flag.
    if ((finishing || (m_owner.IsChangeModeReady() && m_backEnabled)) && m_owner.CloseRun())
        SetState(&m_exitState);
}

void CMiniGameInteractionManipulation::RunExit()
{
    if (m_backAvailable)
        m_owner.SetCancelHintSelected(false);
    m_owner.ClearGuides();
}

void CMiniGameInteractionManipulation::ExitEnter()
{
    if (!m_owner.IsFinishedWanted())
        m_owner.RaiseModeEvent("OnExitManipulation");
}

void CMiniGameInteractionManipulation::ExitUpdate()
{
    if (m_owner.IsOnTop())
        LeaveState();
}

void CMiniGameInteractionManipulation::ExitExit()
{
    m_owner.GetControllerContainer()->SetModeActive(false);
}
