/*
 * Drives the on-screen elements of a timed input: its prompts, its timer and the success and
 * failure feedbacks. OnInit looks the elements up by name and OnRelease forgets them; the null
 * checks in between let an absent element be passed over. Timer, success and failure share one
 * slot, m_feedback with m_feedbackNode, so starting one takes the place of another.
 * IsFeedbackDone, run from OnUpdate, empties the slot once its animation has finished. OnAppear
 * has to come before ShowPrompt and StartTimer, because it hides the prompts and clears the slot.
 */
#include "game/scene/cutscene/phases/CHQuickTimeEvent.h"

#include <cstdio>

#include "engine/render/scene/PRenderNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/patterns/CInputPatternRef.h"

namespace {

void ShowNode(Zaviz::PNode* node, bool shown)
{
    if (node)
        SetNodeEnabledRecursive(node, shown);
}

void PoseAtFirstAnimation(KdAnimatedObject* object)
{
    if (object)
        object->PoseAtStart(object->GetAnimation(0));
}

} // namespace

// The timer's animation counts as one second long: 2000 ms gives a speed of 0.5, 500 ms gives 2.
float CHQuickTimeEvent::TimerSpeed(float milliseconds)
{
    // A duration of nothing would make the speed infinite: the timer then
    // plays at its own pace.
    return milliseconds > 0.0f ? 1000.0f / milliseconds : 1.0f;
}

void CHQuickTimeEvent::OnInit()
{
    Zaviz::PDatabase* database = GetDatabase();
    m_failObject = FindAnimatedObject("QteFail");
    m_failNode = FindNodeByColladaName(database, "QteFail");
    m_successObject = FindAnimatedObject("QteSuccess");
    m_successNode = FindNodeByColladaName(database, "QteSuccess");
    m_timerObject = FindAnimatedObject("Timer");
    m_timerNode = FindNodeByColladaName(database, "Timer");
    // Index 0 holds "QteButton1" and index 3 "QteButton4"; these pointers serve to hide the
    // buttons, while ShowPrompt finds its button by the command's name.
    for (int32_t i = 0; i < kButtonPromptCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "QteButton%d", int(i + 1));
        m_buttonNodes[i] = FindRenderNodeByColladaName(database, name);
    }
    m_stickNode = FindRenderNodeByColladaName(database, "Stick");
    m_mouseNode = FindRenderNodeByColladaName(database, "Mouse");
    m_arrowNode = FindNodeByColladaName(database, "Arrow");
    m_sixaxisObject = FindAnimatedObject("Sixaxis");
    m_sixaxisNode = FindRenderNodeByColladaName(database, "Sixaxis");
}

void CHQuickTimeEvent::OnRelease()
{
    // The pointers are only borrowed, so they are dropped and not deleted. Once they are null, a
    // late call passes over these elements.
    m_failObject = m_successObject = m_timerObject = m_sixaxisObject = nullptr;
    m_failNode = m_successNode = m_timerNode = m_stickNode = m_mouseNode = m_arrowNode = m_sixaxisNode =
        nullptr;
    for (Zaviz::PNode*& node : m_buttonNodes)
        node = nullptr;
    m_feedback = nullptr;
    m_feedbackNode = nullptr;
}

void CHQuickTimeEvent::OnAppear()
{
    PoseAtFirstAnimation(m_failObject);
    PoseAtFirstAnimation(m_successObject);
    PoseAtFirstAnimation(m_timerObject);
    ClearFeedback();
    ShowNode(m_failNode, false);
    ShowNode(m_successNode, false);
    ShowNode(m_timerNode, false);
    HidePrompts();
    // Needed on each appearance, because IsFeedbackDone makes the screen invisible after a success
    // or a failure.
    SetVisible(true);
}

// ShowPrompt only adds a prompt and never takes an earlier one away; this is what clears the last
// input's prompt.
void CHQuickTimeEvent::HidePrompts()
{
    for (Zaviz::PNode* node : m_buttonNodes)
        ShowNode(node, false);
    ShowNode(m_stickNode, false);
    ShowNode(m_mouseNode, false);
    ShowNode(m_arrowNode, false);
    ShowNode(m_sixaxisNode, false);
}

void CHQuickTimeEvent::ClearFeedback()
{
    m_feedback = nullptr;
    m_feedbackNode = nullptr;
}

// The previous feedback is neither stopped nor hidden here, which is why ShowFailure and
// ShowSuccess call StopTimer first. With a null object the node is still shown, and IsFeedbackDone
// then returns true at once.
void CHQuickTimeEvent::PlayFeedback(KdAnimatedObject* object, Zaviz::PNode* node)
{
    m_feedback = object;
    m_feedbackNode = node;
    if (object)
        object->PlayAnimation(object->FindAnimation("Play"), false, false);
    ShowNode(node, true);
}

// Empties the feedback slot but leaves the timer's node shown; OnAppear hides it the next time.
void CHQuickTimeEvent::StopTimer()
{
    if (m_timerObject)
        m_timerObject->Stop();
    ClearFeedback();
}

void CHQuickTimeEvent::ShowFailure()
{
    StopTimer();
    PlayFeedback(m_failObject, m_failNode);
}

void CHQuickTimeEvent::ShowSuccess()
{
    StopTimer();
    PlayFeedback(m_successObject, m_successNode);
}

void CHQuickTimeEvent::StartTimer(float milliseconds)
{
    PlayFeedback(m_timerObject, m_timerNode);
    // Kept so that SetPaused can work out the same speed again on resuming.
    m_timerDuration = milliseconds;
    if (m_timerObject)
        m_timerObject->SetSpeed(TimerSpeed(milliseconds));
}

bool CHQuickTimeEvent::IsFeedbackDone()
{
    if (!m_feedback)
        return true;
    if (!m_feedback->IsAnimationFinished())
        return false;
    // A timer that runs out skips this branch: the screen has to stay visible for the success or
    // failure that follows it.
    if (m_feedback == m_failObject || m_feedback == m_successObject) {
        SetVisible(false);
        // Has to come before ClearFeedback, which forgets the node.
        ShowNode(m_feedbackNode, false);
    }
    m_feedback->Stop();
    ClearFeedback();
    return true;
}

void CHQuickTimeEvent::SetPaused(bool paused)
{
    KdResourceUserInterface::SetPaused(paused);
    // The null test matters when the scene has no timer: an empty slot would equal the null
    // m_timerObject. After an answer the slot holds another object, so the stopped timer is left
    // alone.
    if (!paused && m_feedback && m_feedback == m_timerObject)
        m_timerObject->SetSpeed(TimerSpeed(m_timerDuration));
}

void CHQuickTimeEvent::PlayPrompt(const char* objectName, const char* animationName, Zaviz::PNode* node)
{
    KdAnimatedObject* object = FindAnimatedObject(objectName);
    // Without its animated object the prompt is left out altogether, node included.
    if (!object)
        return;
    Zaviz::PAnimation* animation = object->FindAnimation(animationName);
    object->PoseAtStart(animation);
    object->PlayAnimation(animation, true, false);
    ShowNode(node, true);
}

void CHQuickTimeEvent::ShowPrompt(const CInputPatternRef& reference, const char* direction,
                                  const char* command)
{
    using Commands = KdUserCommandManagerQORV;
    const bool shake = reference.GetKind() == CInputPatternRef::kQteSensorShake;
    // For a shake, the stick and the mouse play "Shake" whatever the direction; the arrows below
    // use the direction in either case.
    const char* motion = shake ? "Shake" : (direction ? direction : "");
    switch (reference.GetDevice(0)) {
    case Commands::kLeftStick:
    case Commands::kRightStick:
        PlayPrompt("Stick", motion, m_stickNode);
        break;
    case Commands::kMouse:
        PlayPrompt("Mouse", motion, m_mouseNode);
        break;
    case Commands::kArrows:
        PlayPrompt("Arrow", direction ? direction : "", m_arrowNode);
        break;
    case Commands::kSixaxis:
        if (m_sixaxisObject)
            m_sixaxisObject->PlayAnimation(m_sixaxisObject->FindAnimation("Shake"), true, false);
        ShowNode(m_sixaxisNode, true);
        break;
    case Commands::kButton: {
        // The command doubles as the COLLADA name of the button, such as "QteButton2", so without
        // one there is nothing to look up.
        if (!command || !*command)
            break;
        if (KdAnimatedObject* object = FindAnimatedObject(command))
            object->PlayAnimation(object->FindAnimation("Press"), true, false);
        ShowNode(FindRenderNodeByColladaName(GetDatabase(), command), true);
        break;
    }
    default:
        break;
    }
}
