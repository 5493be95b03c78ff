// The fixed pools of the component manager from which steps, step groups and
// every kind of step parameter are taken: thirteen pools made in one order
// at start-up. Taking an element clears it; a pool with no free element
// left answers null with a log line. The pools hold no lock: elements are
// taken and given back on the main thread only (debug builds log, once, a
// take or give on a second thread).
#pragma once

#include <cstdint>
#include <thread>

#include "framework/core/KdAllocationPool.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"

// The parameter classes a component's steps use.
enum class CComponentParamInKind : int32_t {
    kNone,
    kDialogID,
    kArchiveFile,
    kCarousel,
    kProfiler,
    kDialogPicture,
    kPhotoDetail,
    kStrID
};
enum class CComponentParamOutKind : int32_t { kNone, kResult, kMultiResult, kStrResult, kPhotoDetail };

class CComponentPools {
public:
    static constexpr uint32_t kStepCount = 256;
    static constexpr uint32_t kGroupCount = 32;

    CComponentPools();
    ~CComponentPools();
    CComponentPools(const CComponentPools&) = delete;
    CComponentPools& operator=(const CComponentPools&) = delete;

    // The pools of the live component manager; null without one.
    static CComponentPools* Get();

    // A cleared parameter of the kind; null for kNone and an exhausted pool.
    CComponentParamIn* TakeParamIn(CComponentParamInKind kind);
    CComponentParamOut* TakeParamOut(CComponentParamOutKind kind);
    // Gives a parameter back to the pool it came from; anything else is ignored.
    void GiveParamIn(CComponentParamIn* parameter);
    void GiveParamOut(CComponentParamOut* parameter);
    // A reset step or group; null when the pool is exhausted.
    CStepComponent* TakeStep();
    void GiveStep(CStepComponent* step);
    CStepComponentGroup* TakeGroup();
    void GiveGroup(CStepComponentGroup* group);

    // The element at that address when it is an element of the matching
    // pool, at an element boundary and in use; null for anything else (an
    // address a script hands over is checked here before it is bound).
    CStepComponent* FindStep(const void* address);
    CStepComponentGroup* FindGroup(const void* address);
    CComponentParamIn* FindParamIn(const void* address);
    CComponentParamOut* FindParamOut(const void* address);

    uint32_t GetStepsInUse() const { return m_steps.GetUsedCount(); }
    uint32_t GetGroupsInUse() const { return m_groups.GetUsedCount(); }
    uint32_t GetParamsInUse() const;

private:
    // Debug builds log, once, an element taken or given back on another
    // thread than the one that took the first.
    void CheckThread(const char* operation);

    // In the order the manager makes them.
    KdAllocationPool<CComponentParamInDialogPicture> m_inDialogPicture;
    KdAllocationPool<CComponentParamInArchiveFile> m_inArchiveFile;
    KdAllocationPool<CComponentParamInDialogID> m_inDialogID;
    KdAllocationPool<CComponentParamOutResult> m_outResult;
    KdAllocationPool<CComponentParamInCarousel> m_inCarousel;
    KdAllocationPool<CComponentParamInProfiler> m_inProfiler;
    KdAllocationPool<CComponentParamOutMultiResult> m_outMultiResult;
    KdAllocationPool<CComponentParamOutStrResult> m_outStrResult;
    KdAllocationPool<CComponentParamInPhotoDetail> m_inPhotoDetail;
    KdAllocationPool<CComponentParamInStrID> m_inStrID;
    KdAllocationPool<CComponentParamOutPhotoDetail> m_outPhotoDetail;
    KdAllocationPool<CStepComponent> m_steps;
    KdAllocationPool<CStepComponentGroup> m_groups;
#ifndef NDEBUG
    std::thread::id m_thread;
    bool m_threadReported = false;
#endif
};
