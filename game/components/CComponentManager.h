// Stands in for the component manager until its own class lands: the
// singleton that the boot job creates and destroys in its place in the
// manager order. It already owns what steps need: the thirteen pools, the
// table of the 21 component kinds (each a stand-in kind that makes steps of
// its own parameter kinds, is ready at once and finishes when advanced,
// until the real kinds replace them) and the texture loader of the steps'
// pictures.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/components/core/CComponentPools.h"

class CComponent;
class CStepComponent;
class KdDatabaseLoaderTexture;

class CComponentManager : public KdSingleton<CComponentManager> {
public:
    static constexpr int32_t kComponentCount = 21;

    CComponentManager();
    ~CComponentManager() override;

    // The component of the index 0..20; null outside.
    CComponent* GetComponent(int32_t index) const;
    // The first component, in index order, whose name equals the text; null when none.
    CComponent* FindComponent(const char* name) const;
    // Replaces the kind at the index with the component, which the manager
    // then owns; an index outside 0..20 is refused and the component deleted.
    void SetComponent(int32_t index, CComponent* component);
    // A step of the named component; null (logged) for a name of no
    // component or when a pool is out.
    CStepComponent* MakeStep(const char* name);
    // Gives the step back through its component.
    void DestroyStep(CStepComponent* step);

    CComponentPools& GetPools() { return m_pools; }
    KdDatabaseLoaderTexture* GetTextureLoader() const { return m_textureLoader; }

private:
    CComponent* m_components[kComponentCount] = {};
    CComponentPools m_pools;
    KdDatabaseLoaderTexture* m_textureLoader = nullptr;
};
