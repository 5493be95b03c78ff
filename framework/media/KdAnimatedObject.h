// An animated object plays the animations of one node hierarchy of a loaded
// scene through a small fixed network that it builds in the scene's own
// database: two animation controllers under a transition controller, a
// target blender, and time controllers for speed, looping (interval) and
// playing once (offset). It offers play, loop, cross-fade, pause, speed,
// posing and finished queries. Objects come from one global pool of 256.
#pragma once

#include <cstdint>

namespace Zaviz {
class PAnimation;
class PAnimationController;
class PAnimationNetworkInstanceSimpleHierarchy;
class PAnimationSet;
class PDatabase;
class PNode;
class PTimeController;
class PTimeIntervalController;
class PTimeScaleOffsetController;
} // namespace Zaviz

class KdAnimationTransitionController;
class KdTargetBlenderController;

class KdAnimatedObject {
public:
    static constexpr uint32_t kMaxNetworkInstances = 5;
    static constexpr float kDefaultBlendDuration = 0.4f;

    KdAnimatedObject() = default;
    virtual ~KdAnimatedObject() = default;
    KdAnimatedObject(const KdAnimatedObject&) = delete;
    KdAnimatedObject& operator=(const KdAnimatedObject&) = delete;

    // Wires the object to a node (its parent for a "_PIVOT" node): false,
    // with a log line and nothing made, when the node carries no animation
    // set or an engine object cannot be made.
    bool Init(Zaviz::PNode* node);
    // Before the object goes back to the pool: takes the void animation out
    // of the set and gives the speed controller its time controller back.
    void Release();

    // A new network instance on the widest animation, made current: false
    // (and a log line) when five exist already or it cannot be made.
    bool InstantiateNetwork();
    void ReleaseNetwork();

    void SetRootNode(Zaviz::PNode* node) { m_rootNode = node; }
    void Rebind();

    // Animations of other databases join the set; the set's channel tables
    // are rebuilt by RefreshAnimationSet.
    void AddAnimation(Zaviz::PAnimation* animation);
    void RemoveAnimation(Zaviz::PAnimation* animation);
    void RefreshAnimationSet();

    // Play, pose: false (and a log line) for an animation that is not one
    // of the set's.
    bool PlayAnimation(Zaviz::PAnimation* animation, bool loop, bool blend);
    void Stop();
    // The animation after the current one, wrapping to 0, played once
    // without blending: its index, -1 without animations.
    int32_t PlayNext();
    bool PoseAt(Zaviz::PAnimation* animation, float time);
    bool PoseAtStart(Zaviz::PAnimation* animation);
    bool PoseAtEnd(Zaviz::PAnimation* animation);
    bool PoseAtFraction(Zaviz::PAnimation* animation, float fraction);
    bool RewindCurrent() { return PoseAtStart(m_currentAnimation); }

    // The rate changes without a jump in the animation's time.
    void SetSpeed(float speed);
    void SetPaused(bool paused) { SetSpeed(paused ? 0.0f : 1.0f); }

    bool IsPlaying() const;
    bool IsAnimationFinished() const;
    // 0..1 through the current animation; a clip without length answers 0
    // before its time and 1 from it on.
    float GetProgress() const;
    // Seconds since the current animation's start (0 when nothing plays).
    float GetCurrentTime() const;
    // More than one animation in the set, a network to evaluate, playing.
    bool NeedsUpdate() const;
    Zaviz::PAnimation* FindAnimation(const char* name) const;
    Zaviz::PAnimation* GetAnimation(int32_t index) const;
    // -1 without animation set.
    int32_t GetAnimationCount() const;

    Zaviz::PAnimation* GetCurrentAnimation() const { return m_currentAnimation; }
    int32_t GetCurrentIndex() const { return m_currentIndex; }
    Zaviz::PNode* GetRootNode() const { return m_rootNode; }
    Zaviz::PAnimationNetworkInstanceSimpleHierarchy* GetCurrentNetwork() const { return m_currentNetwork; }
    uint32_t GetNetworkCount() const { return m_networkCount; }
    Zaviz::PAnimationSet* GetAnimationSet() const { return m_animationSet; }
    Zaviz::PAnimation* GetVoidAnimation() const { return m_voidAnimation; }
    Zaviz::PAnimation* GetWidestAnimation() const { return m_widestAnimation; }
    KdAnimationTransitionController* GetTransitionController() const { return m_transition; }
    void SetBlendDuration(float seconds) { m_blendDuration = seconds; }
    // 0: animations are named "<root's COLLADA name>_<name>"; 1: bare.
    void SetNamingMode(int32_t mode) { m_namingMode = mode; }
    bool IsWired() const { return m_animationSet != nullptr; }

    // The duration of the last frame, in seconds, that a clip is still
    // shown after its end: the application gives its source at boot.
    using FrameDurationSource = double (*)(void* context);
    static void SetFrameDurationSource(FrameDurationSource source, void* context);
    static float GetLastFrameDuration();

    // The pool's link.
    KdAnimatedObject* m_poolNext = nullptr;

private:
    int32_t SelectedInput() const;
    Zaviz::PTimeController* SelectedTimeController() const;
    void Forget();
    bool MakeControllers();

    Zaviz::PNode* m_rootNode = nullptr;
    Zaviz::PDatabase* m_database = nullptr;
    Zaviz::PAnimationSet* m_animationSet = nullptr;
    Zaviz::PTimeController* m_timeController = nullptr;
    Zaviz::PTimeScaleOffsetController* m_speedController = nullptr;
    KdAnimationTransitionController* m_transition = nullptr;
    KdTargetBlenderController* m_targetBlender = nullptr;
    Zaviz::PAnimationNetworkInstanceSimpleHierarchy* m_currentNetwork = nullptr;
    Zaviz::PAnimationNetworkInstanceSimpleHierarchy* m_networks[kMaxNetworkInstances] = {};
    uint32_t m_networkCount = 0;
    Zaviz::PAnimationController* m_animationControllers[2] = {};
    Zaviz::PTimeIntervalController* m_intervalControllers[2] = {};
    Zaviz::PTimeScaleOffsetController* m_offsetControllers[2] = {};
    float m_blendDuration = kDefaultBlendDuration;
    Zaviz::PAnimation* m_currentAnimation = nullptr;
    int32_t m_currentIndex = -1;
    Zaviz::PAnimation* m_voidAnimation = nullptr;
    Zaviz::PAnimation* m_widestAnimation = nullptr;
    int32_t m_namingMode = 0;
};

// The global pool of 256 animated objects: a free and a used list.
class KdAnimatedObjectPool {
public:
    static constexpr uint32_t kCapacity = 256;

    KdAnimatedObjectPool();
    KdAnimatedObjectPool(const KdAnimatedObjectPool&) = delete;
    KdAnimatedObjectPool& operator=(const KdAnimatedObjectPool&) = delete;

    // Null (and a log line) when all 256 are in use.
    KdAnimatedObject* Acquire();
    // Releases the object's wiring and puts it back on the free list.
    void Release(KdAnimatedObject* object);
    uint32_t GetUsedCount() const { return m_usedCount; }

    // The global pool, made by the boot sequence and destroyed at shutdown.
    static void Create();
    static void Destroy();
    static KdAnimatedObjectPool* GetInstance();

private:
    KdAnimatedObject m_objects[kCapacity];
    KdAnimatedObject* m_free = nullptr;
    KdAnimatedObject* m_used = nullptr;
    uint32_t m_usedCount = 0;
};
