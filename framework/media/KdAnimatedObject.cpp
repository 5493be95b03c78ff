/*
 * Plays the clips of one node's animation set through a chain of controllers. A time controller
 * feeds a speed controller, which feeds an interval controller (loops) and an offset controller
 * (single plays) for each of two animation controllers; a transition mixes those two, a target
 * blender takes the mix, and a network instance is bound to it and to the root node. Init comes
 * first and InstantiateNetwork second; after that, playing a clip only sets the controllers of the
 * selected input. The objects come from a pool whose free and used lists run through the objects'
 * own links.
 */
#include "framework/media/KdAnimatedObject.h"

#include <cstdio>
#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimationTransitionController.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdTargetBlenderController.h"

using namespace Zaviz;

namespace {

// Shared by all animated objects; without a source the last frame counts as 0 long.
KdAnimatedObject::FrameDurationSource g_frameDurationSource = nullptr;
void* g_frameDurationContext = nullptr;

KdAnimatedObjectPool* g_pool = nullptr;

// The name is made unique from the pattern, so many objects can use the same one. Null when no
// name could be made: callers test the result.
template <class T> T* createNamed(PDatabase* database, const char* pattern)
{
    PUniqueObjectName name(database, PLiteralName{}, pattern);
    return name.getName() ? createAndAddObject<T>(database, name.getName()) : nullptr;
}

// Returns the start and writes the end. A null clip or a failed query gives 0 for both, so callers
// see a clip of zero length instead of half-written values.
float startOf(const PAnimation* animation, float* end)
{
    float start = 0.0f;
    *end = 0.0f;
    if (!animation || animation->getTimeRange(&start, end) != P_OK) {
        *end = 0.0f;
        return 0.0f;
    }
    return start;
}

} // namespace

// --- Wiring ---------------------------------------------------------------------

bool KdAnimatedObject::MakeControllers()
{
    m_timeController = createNamed<PTimeController>(m_database, "/TimeController");
    m_speedController = createNamed<PTimeScaleOffsetController>(m_database, "/TimeSpeedController");
    if (!m_timeController || !m_speedController)
        return false;
    // Both inputs hang below the speed controller, so one scale change acts on loops and single
    // plays alike.
    m_speedController->setParent(m_timeController, nullptr);
    Extra::setTimeScaleKeepingTime(m_speedController, 1.0f);
    // One interval and one offset controller per transition input: the incoming clip gets its own
    // time while the outgoing one keeps running on the other pair.
    for (int i = 0; i < 2; ++i) {
        m_intervalControllers[i] =
            createNamed<PTimeIntervalController>(m_database, "/TimeIntervalController");
        m_offsetControllers[i] = createNamed<PTimeScaleOffsetController>(m_database, "/TimeOffsetController");
        if (!m_intervalControllers[i] || !m_offsetControllers[i])
            return false;
        m_intervalControllers[i]->setParent(m_speedController, nullptr);
        m_intervalControllers[i]->setLocalBase(0.0f);
        // A range of 0 is the stopped state, which IsPlaying tests for.
        m_intervalControllers[i]->setLocalRange(0.0f);
        m_offsetControllers[i]->setParent(m_speedController, nullptr);
        m_offsetControllers[i]->setScale(1.0f);
        m_offsetControllers[i]->setOffset(m_speedController->getTime());
    }
    char voidName[160];
    std::snprintf(voidName, sizeof voidName, "%s_Void", GetColladaNodeName(m_rootNode));
    m_voidAnimation = createNamed<PAnimation>(m_database, voidName);
    // When the set did not take the void animation, the pointer is cleared as well: Init answers
    // the failure with Release, which would otherwise try to remove it from the set.
    if (!m_voidAnimation || m_animationSet->addAnimation(m_voidAnimation) != P_OK) {
        delete m_voidAnimation;
        m_voidAnimation = nullptr;
        return false;
    }
    m_animationSet->rebuild();
    for (int i = 0; i < 2; ++i) {
        m_animationControllers[i] = createNamed<PAnimationController>(m_database, "/AnimationController");
        if (!m_animationControllers[i])
            return false;
    }
    m_transition = createNamed<KdAnimationTransitionController>(m_database, "/TransitionController");
    m_targetBlender = createNamed<KdTargetBlenderController>(m_database, "/TargetBlender");
    return m_transition && m_targetBlender;
}

bool KdAnimatedObject::Init(PNode* node)
{
    if (!node || !node->getDatabase())
        return false;
    // Only drops the old pointers. An object that is still wired must go through Release first, or
    // its void animation stays in the old set.
    Forget();
    const char* name = node->getName();
    // For a pivot node the parent is animated, but the set is still looked up on the node passed
    // in. With "Door_PIVOT" below "Door", the root is "Door", and FindAnimation builds its names
    // from that root.
    m_rootNode = name && std::strstr(name, "_PIVOT") && node->getParent() ? node->getParent() : node;
    // The void animation is added to the node's set: a node without one
    // cannot be animated.
    PObject* set = node->findUserDataOfType(PAnimationSet::classDescriptor());
    if (!set) {
        KdLog::Printf("KdAnimatedObject::Init: %s has no animation set", name ? name : "(unnamed)");
        Forget();
        return false;
    }
    m_database = node->getDatabase();
    m_animationSet = static_cast<PAnimationSet*>(set);
    if (!MakeControllers()) {
        KdLog::Printf("KdAnimatedObject::Init: the network of %s cannot be made", name ? name : "(unnamed)");
        // Release and not Forget, because the void animation may already be in the node's set when
        // a later controller fails.
        Release();
        return false;
    }
    // Grows through AddAnimation; clips already in the set are not measured here.
    m_widestAnimation = m_voidAnimation;
    m_currentAnimation = m_animationSet->getAnimation(0);
    // -1 means that no clip was chosen yet, so PlayNext begins with index 0.
    m_currentIndex = -1;
    return true;
}

// Clears the wiring without deleting anything or touching the animation set; Release does the
// removal before it calls this.
void KdAnimatedObject::Forget()
{
    // The link belongs to the pool's lists and not to the wiring, so it has to come through the
    // reset unchanged; a lost link would cut off the rest of the list.
    KdAnimatedObject* next = m_poolNext;
    m_rootNode = nullptr;
    m_database = nullptr;
    m_animationSet = nullptr;
    m_timeController = nullptr;
    m_speedController = nullptr;
    m_transition = nullptr;
    m_targetBlender = nullptr;
    m_currentNetwork = nullptr;
    for (auto*& network : m_networks)
        network = nullptr;
    m_networkCount = 0;
    for (int i = 0; i < 2; ++i) {
        m_animationControllers[i] = nullptr;
        m_intervalControllers[i] = nullptr;
        m_offsetControllers[i] = nullptr;
    }
    m_blendDuration = kDefaultBlendDuration;
    m_currentAnimation = nullptr;
    m_currentIndex = -1;
    m_voidAnimation = nullptr;
    m_widestAnimation = nullptr;
    m_namingMode = 0;
    m_poolNext = next;
}

void KdAnimatedObject::Release()
{
    // The set belongs to the node and outlives this wiring, so the void animation added by
    // MakeControllers is taken out again. The rebuild follows only a removal that worked.
    if (m_animationSet && m_voidAnimation && m_animationSet->removeAnimation(m_voidAnimation) == P_OK)
        m_animationSet->rebuild();
    if (m_speedController && m_timeController)
        m_speedController->setParent(m_timeController, nullptr);
    Forget();
}

// --- Networks --------------------------------------------------------------------

bool KdAnimatedObject::InstantiateNetwork()
{
    if (!IsWired())
        return false;
    if (m_networkCount >= kMaxNetworkInstances) {
        KdLog::Printf("KdAnimatedObject::InstantiateNetwork: %s has %u network instances already",
                      m_rootNode->getName() ? m_rootNode->getName() : "(unnamed)", m_networkCount);
        return false;
    }
    // Both inputs start on their interval controllers with the widest known clip. Everything the
    // network reads is set before the bind, which is the last step.
    for (int i = 0; i < 2; ++i) {
        m_animationControllers[i]->setAnimationSet(m_animationSet, nullptr);
        m_animationControllers[i]->setTimeController(m_intervalControllers[i], nullptr);
        m_animationControllers[i]->setAnimation(m_widestAnimation, nullptr);
    }
    m_currentAnimation = m_widestAnimation;
    m_transition->setInputCount(2);
    m_transition->setAnimationSet(m_animationSet, nullptr);
    m_transition->SetTimeController(m_speedController);
    for (uint32_t i = 0; i < 2; ++i) {
        m_transition->setInput(i, m_animationControllers[i]);
        // Input 0 carries the whole weight and input 1 none, so a single clip makes the pose until
        // a transition starts.
        m_transition->setWeight(i, i == 0 ? KdAnimationTransitionController::kFullWeight : 0.0f);
    }
    m_targetBlender->setAnimationSet(m_animationSet, nullptr);
    m_targetBlender->setDataSource(m_transition, nullptr);
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "/NetworkInstanced%u", m_networkCount);
    auto* network = createNamed<PAnimationNetworkInstanceSimpleHierarchy>(m_database, pattern);
    if (!network)
        return false;
    // Counted only once the instance exists, so a failed creation leaves the list as it was. The
    // list is a stack: the newest instance is the current one.
    m_networks[m_networkCount++] = network;
    m_currentNetwork = network;
    network->bind(m_targetBlender, m_rootNode);
    return true;
}

void KdAnimatedObject::ReleaseNetwork()
{
    if (!m_currentNetwork)
        return;
    delete m_currentNetwork;
    // The current network is the top of the stack, so the last slot is the one just deleted and
    // the instance below becomes current.
    m_networks[--m_networkCount] = nullptr;
    m_currentNetwork = m_networkCount > 0 ? m_networks[m_networkCount - 1] : nullptr;
    // Both inputs fall back to the void animation even when an older network remains, so a clip
    // has to be played again afterwards.
    for (PAnimationController* controller : m_animationControllers)
        controller->setAnimation(m_voidAnimation, nullptr);
}

void KdAnimatedObject::Rebind()
{
    if (m_currentNetwork)
        m_currentNetwork->bind(m_targetBlender, m_rootNode);
}

// --- The animation set --------------------------------------------------------

void KdAnimatedObject::AddAnimation(PAnimation* animation)
{
    if (!IsWired() || !animation)
        return;
    // A clip from another database is added unless the set has it already; one from the object's
    // own database is only measured below.
    if (animation->getDatabase() != m_database && !m_animationSet->containsAnimation(animation))
        m_animationSet->addAnimation(animation);
    // A wider clip takes effect at the next InstantiateNetwork, which puts it on both inputs. On
    // equal channel counts the earlier clip stays.
    if (animation->getChannelCount() > m_widestAnimation->getChannelCount())
        m_widestAnimation = animation;
}

void KdAnimatedObject::RemoveAnimation(PAnimation* animation)
{
    // The void animation is what everything below falls back to, so it cannot be removed here.
    if (!IsWired() || !animation || animation == m_voidAnimation)
        return;
    m_animationSet->removeAnimation(animation);
    if (m_currentAnimation == animation)
        m_currentAnimation = m_voidAnimation;
    // The blend is ended before any clip is swapped, so it does not go on with a replaced input.
    m_transition->FinishTransition();
    // Both inputs are checked, since the one not selected can still hold the clip of an earlier
    // transition.
    for (PAnimationController* controller : m_animationControllers) {
        if (controller->getAnimation() == animation)
            controller->setAnimation(m_voidAnimation, nullptr);
    }
    // The removed clip may have been the widest, so the search starts over from the void animation
    // and takes the first clip with the highest channel count.
    m_widestAnimation = m_voidAnimation;
    for (uint32_t i = 0; i < m_animationSet->getAnimationCount(); ++i) {
        PAnimation* candidate = m_animationSet->getAnimation(i);
        if (candidate && candidate->getChannelCount() > m_widestAnimation->getChannelCount())
            m_widestAnimation = candidate;
    }
}

// AddAnimation and RemoveAnimation do not rebuild the set themselves; this does it, and once is
// enough after several changes.
void KdAnimatedObject::RefreshAnimationSet()
{
    if (m_animationSet)
        m_animationSet->rebuild();
}

PAnimation* KdAnimatedObject::FindAnimation(const char* name) const
{
    if (!m_animationSet || !name)
        return nullptr;
    char wanted[256];
    const char* text = name;
    // In mode 0 the root node's name goes in front: "Open" on a root named "Door" looks for
    // "Door_Open". In any other mode the name is compared as given.
    if (m_namingMode == 0) {
        const int length =
            std::snprintf(wanted, sizeof wanted, "%s_%s", GetColladaNodeName(m_rootNode), name);
        // A name cut to the buffer could match a different clip, so anything over 255 characters
        // finds nothing.
        if (length < 0 || size_t(length) >= sizeof wanted)
            return nullptr;
        text = wanted;
    }
    for (uint32_t i = 0; i < m_animationSet->getAnimationCount(); ++i) {
        PAnimation* animation = m_animationSet->getAnimation(i);
        if (animation && animation->getName() && std::strcmp(animation->getName(), text) == 0)
            return animation;
    }
    return nullptr;
}

PAnimation* KdAnimatedObject::GetAnimation(int32_t index) const
{
    // Negative indices are stopped before the cast, which would turn -1 into 4294967295.
    return m_animationSet && index >= 0 ? m_animationSet->getAnimation(uint32_t(index)) : nullptr;
}

int32_t KdAnimatedObject::GetAnimationCount() const
{
    // -1 tells an object without a set from an empty set.
    return m_animationSet ? int32_t(m_animationSet->getAnimationCount()) : -1;
}

// --- Playing ------------------------------------------------------------------

int32_t KdAnimatedObject::SelectedInput() const
{
    // Anything but 1 counts as input 0, so the result can index the two-element arrays even
    // without a transition.
    return m_transition && m_transition->GetSelectedInput() == 1 ? 1 : 0;
}

PTimeController* KdAnimatedObject::SelectedTimeController() const
{
    PAnimationController* controller = IsWired() ? m_animationControllers[SelectedInput()] : nullptr;
    return controller ? controller->getTimeController() : nullptr;
}

bool KdAnimatedObject::PlayAnimation(PAnimation* animation, bool loop, bool blend)
{
    if (!IsWired() || !animation || !m_animationSet->containsAnimation(animation)) {
        KdLog::Printf("KdAnimatedObject::PlayAnimation: %s is not an animation of the object",
                      animation && animation->getName() ? animation->getName() : "(none)");
        return false;
    }
    // Each play returns to normal speed, so SetSpeed has to come after PlayAnimation to affect the
    // new clip.
    Extra::setTimeScaleKeepingTime(m_speedController, 1.0f);
    for (uint32_t i = 0; i < m_animationSet->getAnimationCount(); ++i) {
        if (m_animationSet->getAnimation(i) == animation) {
            m_currentIndex = int32_t(i);
            break;
        }
    }
    // The transition starts before the selected input is read, so the new clip goes to the input
    // selected from then on. Without a blend it replaces the selected clip at once.
    if (blend)
        m_transition->StartTransition(m_blendDuration);
    const int32_t b = SelectedInput();
    float end = 0.0f;
    const float start = startOf(animation, &end);
    PTimeIntervalController* interval = m_intervalControllers[b];
    // A clip from 2 to 5 gets base 2 and range 3, counted from the present time of the speed
    // controller.
    interval->setLocalBase(start);
    interval->setLocalRange(end - start);
    interval->setStartTime(m_speedController->getTime());
    PTimeScaleOffsetController* offset = m_offsetControllers[b];
    offset->setScale(1.0f);
    // With the offset at 0, getTime gives the bare parent time. If that is 100 and the clip starts
    // at 2, the offset becomes -98: the clip reads 2 now and advances with the parent.
    offset->setOffset(0.0f);
    offset->setOffset(start - offset->getTime());
    PAnimationController* controller = m_animationControllers[b];
    // Both controllers were prepared, but the one attached here decides the mode. The offset time
    // runs on past the clip's end, which is how IsAnimationFinished notices it; IsPlaying tells
    // the modes apart by the controller's type.
    if (loop)
        controller->setTimeController(interval, nullptr);
    else
        controller->setTimeController(offset, nullptr);
    controller->setAnimation(animation, nullptr);
    m_currentAnimation = animation;
    return true;
}

void KdAnimatedObject::Stop()
{
    if (!IsWired())
        return;
    m_transition->FinishTransition();
    // Both inputs return to interval controllers of range 0, which IsPlaying reads as stopped. The
    // clips themselves stay on the animation controllers.
    for (int i = 0; i < 2; ++i) {
        m_intervalControllers[i]->setLocalBase(0.0f);
        m_intervalControllers[i]->setLocalRange(0.0f);
        m_intervalControllers[i]->setStartTime(m_speedController->getTime());
        m_animationControllers[i]->setTimeController(m_intervalControllers[i], nullptr);
    }
    m_currentIndex = -1;
}

int32_t KdAnimatedObject::PlayNext()
{
    const int32_t count = GetAnimationCount();
    if (count <= 0)
        return -1;
    // Wraps at the end: with 3 animations the indices go 0, 1, 2, 0. The void animation is a
    // member of the set and gets its turn as well.
    int32_t next = m_currentIndex < 0 ? 0 : m_currentIndex + 1;
    if (next >= count)
        next = 0;
    PlayAnimation(m_animationSet->getAnimation(uint32_t(next)), false, false);
    return next;
}

bool KdAnimatedObject::PoseAt(PAnimation* animation, float time)
{
    if (!IsWired() || !animation || !m_animationSet->containsAnimation(animation)) {
        KdLog::Printf("KdAnimatedObject::PoseAt: %s is not an animation of the object",
                      animation && animation->getName() ? animation->getName() : "(none)");
        return false;
    }
    // A blend still running would mix another clip into the pose.
    m_transition->FinishTransition();
    const int32_t b = SelectedInput();
    PTimeScaleOffsetController* offset = m_offsetControllers[b];
    // A scale of 0 cuts the parent time out, so the controller reads exactly the requested time
    // however long the evaluation takes.
    offset->setScale(0.0f);
    offset->setOffset(0.0f);
    offset->setOffset(time - offset->getTime());
    m_animationControllers[b]->setTimeController(offset, nullptr);
    m_animationControllers[b]->setAnimation(animation, nullptr);
    m_currentAnimation = animation;
    // The pose is worked out at once instead of waiting for the next regular update; endUpdate
    // follows only an update that began. Without a network no pose is written, and the call still
    // returns true.
    if (m_currentNetwork) {
        resetAnimationNetworkScratch();
        const PResult begun = m_currentNetwork->beginUpdate();
        kickAnimationNetworkJobs();
        if (begun == P_OK)
            m_currentNetwork->endUpdate();
        resetAnimationNetworkScratch();
    }
    // The pose is already computed, so the frozen controller can go. If it stayed attached, a time
    // at or before the clip's end would never count as finished and the object would seem to play
    // forever.
    Stop();
    return true;
}

bool KdAnimatedObject::PoseAtStart(PAnimation* animation)
{
    float end = 0.0f;
    return PoseAt(animation, startOf(animation, &end));
}

bool KdAnimatedObject::PoseAtEnd(PAnimation* animation)
{
    float end = 0.0f;
    startOf(animation, &end);
    return PoseAt(animation, end);
}

bool KdAnimatedObject::PoseAtFraction(PAnimation* animation, float fraction)
{
    float end = 0.0f;
    const float start = startOf(animation, &end);
    // The fraction is not clamped: for a clip from 2 to 6, 0.25 gives 3 and 1.5 gives 8, past the
    // end.
    return PoseAt(animation, start + fraction * (end - start));
}

void KdAnimatedObject::SetSpeed(float speed)
{
    // The scale changes without a jump in the current time. The transition was given the same
    // controller as its time, so it follows the new speed too.
    if (m_speedController)
        Extra::setTimeScaleKeepingTime(m_speedController, speed);
}

// --- Queries ------------------------------------------------------------------

bool KdAnimatedObject::IsPlaying() const
{
    PTimeController* time = SelectedTimeController();
    if (!time)
        return false;
    // A loop has no end, so it plays for as long as its range is not 0; a looped clip of zero
    // length therefore counts as stopped.
    if (time->isA(PTimeIntervalController::classDescriptor()))
        return static_cast<PTimeIntervalController*>(time)->getLocalRange() != 0.0f;
    return !IsAnimationFinished();
}

bool KdAnimatedObject::IsAnimationFinished() const
{
    PTimeController* time = SelectedTimeController();
    if (!time)
        return false;
    float end = 0.0f;
    startOf(m_currentAnimation, &end);
    // One frame of grace after the end: with an end of 5 and a frame of 0.02, the clip is finished
    // only once its time exceeds 5.02.
    return end + GetLastFrameDuration() < time->getTime();
}

float KdAnimatedObject::GetProgress() const
{
    PTimeController* time = SelectedTimeController();
    if (!time)
        return 0.0f;
    float end = 0.0f;
    const float start = startOf(m_currentAnimation, &end);
    const float now = time->getTime();
    // A clip without length (the void animation) is either not reached or
    // over: never a division by zero.
    if (!(end > start))
        return now >= end ? 1.0f : 0.0f;
    // Not clamped: a single play from 2 to 6 that has run on to 7 gives 1.25.
    return (now - start) / (end - start);
}

float KdAnimatedObject::GetCurrentTime() const
{
    PTimeController* time = SelectedTimeController();
    if (!time)
        return 0.0f;
    float end = 0.0f;
    return time->getTime() - startOf(m_currentAnimation, &end);
}

bool KdAnimatedObject::NeedsUpdate() const
{
    // The void animation is always one of the set's members, so a count of 1 means there is no
    // real clip to update.
    return m_currentNetwork && m_animationSet && m_animationSet->getAnimationCount() > 1 && IsPlaying();
}

// The context is handed back at each call and must stay valid until another source is set. The
// duration is added to clip times, so it has to use their unit.
void KdAnimatedObject::SetFrameDurationSource(FrameDurationSource source, void* context)
{
    g_frameDurationSource = source;
    g_frameDurationContext = context;
}

float KdAnimatedObject::GetLastFrameDuration()
{
    return g_frameDurationSource ? float(g_frameDurationSource(g_frameDurationContext)) : 0.0f;
}

// --- The pool -----------------------------------------------------------------

KdAnimatedObjectPool::KdAnimatedObjectPool()
{
    // Filled from the last object to the first, so the first Acquire hands out index 0.
    for (uint32_t i = kCapacity; i-- > 0;) {
        m_objects[i].m_poolNext = m_free;
        m_free = &m_objects[i];
    }
}

KdAnimatedObject* KdAnimatedObjectPool::Acquire()
{
    KdAnimatedObject* object = m_free;
    if (!object) {
        KdLog::Printf("KdAnimatedObjectPool::Acquire: all %u animated objects are in use", kCapacity);
        return nullptr;
    }
    // The object moves from the head of the free list to the head of the used list. It is not
    // wired yet: the caller still has to call Init.
    m_free = object->m_poolNext;
    object->m_poolNext = m_used;
    m_used = object;
    ++m_usedCount;
    return object;
}

void KdAnimatedObjectPool::Release(KdAnimatedObject* object)
{
    // Walking by the address of the link lets the head be unlinked like any other entry. An object
    // not in the used list, such as one already released, is left alone.
    for (KdAnimatedObject** link = &m_used; *link; link = &(*link)->m_poolNext) {
        if (*link != object)
            continue;
        *link = object->m_poolNext;
        object->Release();
        // The link is reused for the free list, so this has to come after the used list was closed
        // over the object.
        object->m_poolNext = m_free;
        m_free = object;
        --m_usedCount;
        return;
    }
}

void KdAnimatedObjectPool::Create()
{
    // A second call keeps the existing pool and the objects in use.
    if (!g_pool)
        g_pool = new KdAnimatedObjectPool();
}

void KdAnimatedObjectPool::Destroy()
{
    // Without a pool this does nothing; afterwards GetInstance gives null until Create is called
    // again.
    delete g_pool;
    g_pool = nullptr;
}

KdAnimatedObjectPool* KdAnimatedObjectPool::GetInstance()
{
    return g_pool;
}
