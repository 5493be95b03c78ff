/*
 * Chooses between the installed services and a shared default, and passes scene unbinding and
 * rebinding on to contexts that own render data.
 */
#include "app/context/CContextLoadedServices.h"

#include "app/context/CContext.h"

CContextLoadedServices& CContextLoadedServices::Get()
{
    static CContextLoadedServices defaults;
    return s_services ? *s_services : defaults;
}

void CContextLoadedServices::UnbindSceneOf(CContext* sceneInteraction)
{
    // The cast also yields null for a null context, so callers may pass a failed search.
    if (auto* owner = dynamic_cast<ISceneRenderDataOwner*>(sceneInteraction))
        owner->ReleaseSceneRenderData();
}

void CContextLoadedServices::RebindSceneOf(CContext* sceneInteraction)
{
    if (auto* owner = dynamic_cast<ISceneRenderDataOwner*>(sceneInteraction))
        owner->RestoreSceneRenderData();
}
