/*
 * Lends out steps, step groups and their parameters from fixed-size pools, one pool for each
 * parameter kind. Elements are cleared when taken, not when given back. Callers hold parameters as
 * base pointers, so giving one back means finding its pool by address, which FindIn does for both
 * the Give and the Find functions. There is no lock: the Take and Give functions check in debug
 * builds that a single thread uses them. A new parameter kind needs its place in the constructor,
 * Take, Give, Find and GetParamsInUse.
 */
#include "game/components/core/CComponentPools.h"

#include <cstdint>

#include "framework/core/KdLog.h"
#include "game/components/manager/CComponentManager.h"

namespace {

// The pool's element at the address, seen as Base: the address must fall on
// an element's Base part (an element boundary) and the element be in use.
template <class Base, class T> Base* FindIn(KdAllocationPool<T>& pool, const void* address)
{
    // Assumes the elements lie one after another in memory, so that an index follows from the
    // distance to the first. The address is only compared, never read through.
    T* first = pool.GetElement(0);
    if (!first || !address)
        return nullptr;
    // Measured from the first element's Base part, so a Base that does not sit at the start of T
    // still gives whole multiples of sizeof(T).
    const uintptr_t origin = uintptr_t(static_cast<Base*>(first));
    const uintptr_t wanted = uintptr_t(address);
    // The subtraction below is unsigned and would wrap round to a huge offset for a lower address.
    if (wanted < origin)
        return nullptr;
    const uintptr_t offset = wanted - origin;
    // With 96-byte elements, offset 192 is element 2, while offset 200 leaves a remainder of 8 and
    // is refused as pointing inside an element.
    if (offset % sizeof(T) != 0 || offset / sizeof(T) >= pool.GetCapacity())
        return nullptr;
    T* element = pool.GetElement(uint32_t(offset / sizeof(T)));
    // An element already given back yields null, which makes a second give of the same parameter
    // do nothing.
    return pool.IsInUse(element) ? static_cast<Base*>(element) : nullptr;
}

template <class T> T* Take(KdAllocationPool<T>& pool)
{
    T* element = pool.Allocate();
    // A reused element still holds its last user's values until this point.
    if (element)
        element->Clear();
    return element;
}

// Gives the parameter back when it is one of the pool's elements in use.
template <class Base, class T> bool GiveTo(KdAllocationPool<T>& pool, Base* parameter)
{
    Base* found = FindIn<Base>(pool, parameter);
    if (!found)
        return false;
    pool.Free(static_cast<T*>(found));
    return true;
}

} // namespace

// These capacities limit how many steps can be alive: a multiple-choice step takes one element of
// m_inDialogID and one of m_outResult, and once either pool is out MakeStepOf returns null.
CComponentPools::CComponentPools()
    : m_inDialogPicture(64, "ComponentParamInDialogPicture"),
      m_inArchiveFile(64, "ComponentParamInArchiveFile"), m_inDialogID(128, "ComponentParamInDialogID"),
      m_outResult(128, "ComponentParamOutResult"), m_inCarousel(64, "ComponentParamInCarousel"),
      m_inProfiler(64, "ComponentParamInProfiler"), m_outMultiResult(64, "ComponentParamOutMultiResult"),
      m_outStrResult(64, "ComponentParamOutStrResult"), m_inPhotoDetail(64, "ComponentParamInPhotoDetail"),
      m_inStrID(64, "ComponentParamInStrID"), m_outPhotoDetail(64, "ComponentParamOutPhotoDetail"),
      m_steps(kStepCount, "StepComponent"), m_groups(kGroupCount, "StepComponentGroup")
{
}

CComponentPools::~CComponentPools() = default;

// Null while there is no component manager; MakeStepOf and FreeStepOf then return without doing
// anything.
CComponentPools* CComponentPools::Get()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? &manager->GetPools() : nullptr;
}

void CComponentPools::CheckThread(const char* operation)
{
#ifndef NDEBUG
    const std::thread::id current = std::this_thread::get_id();
    // A default-constructed id stands for no thread, so the first checked call claims the pools
    // for its thread.
    if (m_thread == std::thread::id()) {
        m_thread = current;
    } else if (m_thread != current && !m_threadReported) {
        // Said once: the pools hold no lock, so one thread alone may use them.
        m_threadReported = true;
        KdLog::Printf("CComponentPools::%s: the pools are used from a second thread; they hold no lock\n",
                      operation);
    }
#else
    (void)operation;
#endif
}

CComponentParamIn* CComponentPools::TakeParamIn(CComponentParamInKind kind)
{
    CheckThread("TakeParamIn");
    // The switch has no default, which lets a compiler warn when a new kind is not handled; kNone
    // falls through to the null return.
    switch (kind) {
    case CComponentParamInKind::kDialogID:
        return Take(m_inDialogID);
    case CComponentParamInKind::kArchiveFile:
        return Take(m_inArchiveFile);
    case CComponentParamInKind::kCarousel:
        return Take(m_inCarousel);
    case CComponentParamInKind::kProfiler:
        return Take(m_inProfiler);
    case CComponentParamInKind::kDialogPicture:
        return Take(m_inDialogPicture);
    case CComponentParamInKind::kPhotoDetail:
        return Take(m_inPhotoDetail);
    case CComponentParamInKind::kStrID:
        return Take(m_inStrID);
    case CComponentParamInKind::kNone:
        break;
    }
    return nullptr;
}

CComponentParamOut* CComponentPools::TakeParamOut(CComponentParamOutKind kind)
{
    CheckThread("TakeParamOut");
    switch (kind) {
    case CComponentParamOutKind::kResult:
        return Take(m_outResult);
    case CComponentParamOutKind::kMultiResult:
        return Take(m_outMultiResult);
    case CComponentParamOutKind::kStrResult:
        return Take(m_outStrResult);
    case CComponentParamOutKind::kPhotoDetail:
        return Take(m_outPhotoDetail);
    case CComponentParamOutKind::kNone:
        break;
    }
    return nullptr;
}

void CComponentPools::GiveParamIn(CComponentParamIn* parameter)
{
    if (!parameter)
        return;
    CheckThread("GiveParamIn");
    // The pools are tried in turn and || stops at the first that owns the parameter. An address
    // that belongs to none of them is left alone.
    GiveTo(m_inDialogPicture, parameter) || GiveTo(m_inArchiveFile, parameter) ||
        GiveTo(m_inDialogID, parameter) || GiveTo(m_inCarousel, parameter) ||
        GiveTo(m_inProfiler, parameter) || GiveTo(m_inPhotoDetail, parameter) || GiveTo(m_inStrID, parameter);
}

void CComponentPools::GiveParamOut(CComponentParamOut* parameter)
{
    if (!parameter)
        return;
    CheckThread("GiveParamOut");
    GiveTo(m_outResult, parameter) || GiveTo(m_outMultiResult, parameter) ||
        GiveTo(m_outStrResult, parameter) || GiveTo(m_outPhotoDetail, parameter);
}

CStepComponent* CComponentPools::TakeStep()
{
    CheckThread("TakeStep");
    CStepComponent* step = m_steps.Allocate();
    if (step)
        step->Reset();
    return step;
}

void CComponentPools::GiveStep(CStepComponent* step)
{
    if (!step)
        return;
    CheckThread("GiveStep");
    m_steps.Free(step);
}

CStepComponentGroup* CComponentPools::TakeGroup()
{
    CheckThread("TakeGroup");
    CStepComponentGroup* group = m_groups.Allocate();
    if (group)
        group->Reset();
    return group;
}

void CComponentPools::GiveGroup(CStepComponentGroup* group)
{
    if (!group)
        return;
    CheckThread("GiveGroup");
    m_groups.Free(group);
}

// Turns a raw address into a step only when it is the start of an element now in use, otherwise
// null.
CStepComponent* CComponentPools::FindStep(const void* address)
{
    return FindIn<CStepComponent>(m_steps, address);
}

CStepComponentGroup* CComponentPools::FindGroup(const void* address)
{
    return FindIn<CStepComponentGroup>(m_groups, address);
}

CComponentParamIn* CComponentPools::FindParamIn(const void* address)
{
    // Pools do not share memory, so at most one lookup succeeds and the order does not affect the
    // answer. The address must be that of the CComponentParamIn part, as handed out by
    // TakeParamIn.
    CComponentParamIn* found = FindIn<CComponentParamIn>(m_inDialogPicture, address);
    found = found ? found : FindIn<CComponentParamIn>(m_inArchiveFile, address);
    found = found ? found : FindIn<CComponentParamIn>(m_inDialogID, address);
    found = found ? found : FindIn<CComponentParamIn>(m_inCarousel, address);
    found = found ? found : FindIn<CComponentParamIn>(m_inProfiler, address);
    found = found ? found : FindIn<CComponentParamIn>(m_inPhotoDetail, address);
    return found ? found : FindIn<CComponentParamIn>(m_inStrID, address);
}

CComponentParamOut* CComponentPools::FindParamOut(const void* address)
{
    CComponentParamOut* found = FindIn<CComponentParamOut>(m_outResult, address);
    found = found ? found : FindIn<CComponentParamOut>(m_outMultiResult, address);
    found = found ? found : FindIn<CComponentParamOut>(m_outStrResult, address);
    return found ? found : FindIn<CComponentParamOut>(m_outPhotoDetail, address);
}

// Sums the eleven parameter pools; steps and groups are not counted. A step with both an input and
// an output adds two, and FreeStepOf takes the same two off again.
uint32_t CComponentPools::GetParamsInUse() const
{
    return m_inDialogPicture.GetUsedCount() + m_inArchiveFile.GetUsedCount() + m_inDialogID.GetUsedCount() +
           m_outResult.GetUsedCount() + m_inCarousel.GetUsedCount() + m_inProfiler.GetUsedCount() +
           m_outMultiResult.GetUsedCount() + m_outStrResult.GetUsedCount() + m_inPhotoDetail.GetUsedCount() +
           m_inStrID.GetUsedCount() + m_outPhotoDetail.GetUsedCount();
}
