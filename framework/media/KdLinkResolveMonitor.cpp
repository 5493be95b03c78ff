/*
 * Keeps two mirrored multimaps of object links, owner to targets and target to owners, fed by
 * linkChanged. One process-wide atomic flag gates Attach and Detach, so tracking must be on before
 * Attach has any effect. The maps keep their pairs after Detach, so they can still be queried,
 * until the next Attach empties them.
 */
#include "framework/media/KdLinkResolveMonitor.h"

#include <atomic>

#include "engine/core/links/PLinkResolver.h"

namespace {
std::atomic<bool> s_tracking{false};
} // namespace

KdLinkResolveMonitor::~KdLinkResolveMonitor()
{
    // Calls the base detach() rather than Detach(), which does nothing once tracking is off and
    // would leave the resolver with a dead monitor.
    detach();
}

void KdLinkResolveMonitor::RemoveFirst(ObjectMap& map, Zaviz::PObject* key, Zaviz::PObject* value)
{
    auto range = map.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        // An owner may link one target twice, giving two equal pairs, so only one goes; returning
        // at once also avoids stepping the erased iterator.
        if (it->second == value) {
            map.erase(it);
            return;
        }
    }
}

void KdLinkResolveMonitor::linkChanged(Zaviz::PObject* owner, Zaviz::PObject* newTarget,
                                       Zaviz::PObject* oldTarget)
{
    if (oldTarget) {
        RemoveFirst(m_ownerToTargets, owner, oldTarget);
        RemoveFirst(m_targetToOwners, oldTarget, owner);
    }
    if (newTarget) {
        m_ownerToTargets.emplace(owner, newTarget);
        m_targetToOwners.emplace(newTarget, owner);
    }
}

void KdLinkResolveMonitor::Attach()
{
    if (!s_tracking.load())
        return;
    m_ownerToTargets.clear();
    m_targetToOwners.clear();
    attach();
}

void KdLinkResolveMonitor::Detach()
{
    if (!s_tracking.load())
        return;
    detach();
}

bool KdLinkResolveMonitor::GetOwnersOfTarget(Zaviz::PObject* target, KdList<Zaviz::PObject*>& owners) const
{
    auto range = m_targetToOwners.equal_range(target);
    for (auto it = range.first; it != range.second; ++it)
        owners.PushBack(it->second);
    // True even when nothing was recorded for the target.
    return true;
}

bool KdLinkResolveMonitor::GetTargetsOfOwner(Zaviz::PObject* owner, KdList<Zaviz::PObject*>& targets) const
{
    auto range = m_ownerToTargets.equal_range(owner);
    for (auto it = range.first; it != range.second; ++it)
        targets.PushBack(it->second);
    return true;
}

void KdLinkResolveMonitor::EnableTracking(bool enable)
{
    s_tracking.store(enable);
    if (enable)
        Zaviz::PLinkResolver::setRecordLinkTexts(true);
}

void KdLinkResolveMonitor::DisableTracking()
{
    if (s_tracking.exchange(false))
        Zaviz::PLinkResolver::setRecordLinkTexts(false);
}

bool KdLinkResolveMonitor::IsTracking()
{
    return s_tracking.load();
}
