// What a character needs of the scene that shows it: the database and root
// its copy joins, the two lights the scene keeps for the character's slot,
// the scene's fog objects, and its entity table. The scene fills it; the
// scene in use for characters attached "to the current scene" is installed
// here.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zaviz {
class PNode;
class PShaderParameterObject;
} // namespace Zaviz

class CContext;
class CSceneEntity;

// The two lights of a character: "<name>_Omni01" and "<name>_Omni02".
struct OmniLightPair {
    Zaviz::PNode* light0 = nullptr;
    Zaviz::PNode* light1 = nullptr;
};

class ICharacterScene {
public:
    static constexpr int32_t kFogObjectCount = 4;

    virtual ~ICharacterScene() = default;

    // The scene's first root node: an attached character's copy becomes its
    // child, in its database.
    virtual Zaviz::PNode* GetFirstRootNode() = 0;
    // The pair the scene keeps for the character slot (zeroed when none).
    virtual OmniLightPair GetCharacterLights(int32_t slot) = 0;
    // The scene's "bUseFog", "fFogStart", "fFogEnd" and "colFogColor" objects:
    // false when any of the four is missing.
    virtual bool GetFogObjects(Zaviz::PShaderParameterObject* out[kFogObjectCount]) = 0;
    // The context an entity of the scene belongs to (the mini-game or world
    // interaction that owns it), or null.
    virtual CContext* GetEntityContext() = 0;
    virtual void AddEntity(CSceneEntity* entity) = 0;
    virtual void RemoveEntity(CSceneEntity* entity) = 0;

    // The scene in use; null while none is. The main thread installs it when
    // a scene is bound; a loading thread that releases the scene clears it.
    static ICharacterScene* GetCurrent() { return s_current.load(); }
    static void SetCurrent(ICharacterScene* scene) { s_current.store(scene); }
    // Clears the current scene when it is this one.
    static void ClearCurrent(ICharacterScene* scene) { s_current.compare_exchange_strong(scene, nullptr); }

private:
    static inline std::atomic<ICharacterScene*> s_current{nullptr};
};
