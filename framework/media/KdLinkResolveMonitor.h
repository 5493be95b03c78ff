// Records which object links to which while a resource loads: the engine's
// link resolver tells every attached monitor of each link change. Only
// active when tracking is on (boot setting "LinkResolverActive", default
// off); the scene tools walk the recorded owners of a target.
#pragma once

#include <map>

#include "engine/core/links/PLinkResolverMonitor.h"
#include "framework/core/KdList.h"

class KdLinkResolveMonitor : public Zaviz::PLinkResolverMonitor {
public:
    using ObjectMap = std::multimap<Zaviz::PObject*, Zaviz::PObject*>;

    KdLinkResolveMonitor() = default;
    ~KdLinkResolveMonitor() override;

    // Removes the first pair (owner, old target) and its reverse; adds
    // (owner, new target) and its reverse.
    void linkChanged(Zaviz::PObject* owner, Zaviz::PObject* newTarget, Zaviz::PObject* oldTarget) override;
    void OnLinkChanged(Zaviz::PObject* owner, Zaviz::PObject* newTarget, Zaviz::PObject* oldTarget)
    {
        linkChanged(owner, newTarget, oldTarget);
    }

    // While tracking: empties both maps and enters the resolver's monitor
    // list (once). Detach takes it out. Nothing while tracking is off.
    void Attach();
    void Detach();
    // Appends every recorded owner of the target (targets of the owner).
    bool GetOwnersOfTarget(Zaviz::PObject* target, KdList<Zaviz::PObject*>& owners) const;
    bool GetTargetsOfOwner(Zaviz::PObject* owner, KdList<Zaviz::PObject*>& targets) const;
    const ObjectMap& GetOwnerToTargets() const { return m_ownerToTargets; }
    const ObjectMap& GetTargetToOwners() const { return m_targetToOwners; }

    // Tracking on also has the resolver record link texts; DisableTracking
    // turns that off again when it was on.
    static void EnableTracking(bool enable);
    static void DisableTracking();
    static bool IsTracking();

private:
    static void RemoveFirst(ObjectMap& map, Zaviz::PObject* key, Zaviz::PObject* value);

    ObjectMap m_ownerToTargets;
    ObjectMap m_targetToOwners;
};
