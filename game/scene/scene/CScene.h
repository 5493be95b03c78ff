// One loaded scene database of a game context and everything that lives in
// it: its entities (items, animated items, characters, cutscene actors) in
// a table of 512, the animated objects of the database, the textures that
// are rendered from a camera of the scene ("RTTexture"), the two lights of
// each character ("<name>_Omni01" and "_Omni02"), the fog objects named by
// the "GSI" node, the grid container and the script global "Scene".
//
// Kinds: 0 mini-game ("MiniGame/<name>", items named "mgi<name>"), 1 world
// ("World/<name>"), 2 user interface ("UI/<name>", "mnu<name>", loaded as a
// resource screen named after the scene). Mini-game scenes give every
// visible render node with a vertex source a picking mesh and a triangle
// tree, one per source; the other kinds get world matrices only.
#pragma once

#include <cstdint>

#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGridContainer.h"
#include "game/scene/characters/ICharacterScene.h"
#include "game/scene/cutscene/actors/CQORVCutsceneScene.h"
#include "game/scene/scene/CPostRenderedScene.h"

class CContext;
class CSceneEntity;
class CSceneItem;
class KdAnimatedObject;
class KdEmbedAnimObject;
class KdLSVirtualMachineQORV;
class KdMultiAnimObject;
class KdResourceUserInterface;
struct ItemReference;

namespace Zaviz {
class PCameraNode;
class PDatabase;
class PNode;
class PShaderParameterObject;
class PTexture;
} // namespace Zaviz

class CScene : public CPostRenderedScene, public ICharacterScene, public CQORVCutsceneScene {
public:
    enum Kind : int32_t { kKindMiniGame = 0, kKindWorld = 1, kKindUserInterface = 2 };
    static constexpr int32_t kMaxEntities = 512;
    static constexpr uint32_t kMaxAnimatedObjects = 128;
    static constexpr int32_t kMaxEntityAnimatedObjects = 4;
    static constexpr uint32_t kBatchSize = 32;
    static constexpr int32_t kMaxCharacterLights = 16;
    static constexpr int32_t kMaxRenderTargets = 16;
    // Live scenes that GetCurrentScene and FindSceneOfItem search.
    static constexpr int32_t kMaxLiveScenes = 32;

    // "bFog", "fFogStart", "fFogEnd", "colFogColor" of the "GSI" prefix.
    struct SceneFogObjects {
        Zaviz::PShaderParameterObject* objects[kFogObjectCount] = {};
    };
    // An animated object of the scene and the entity that offers it (null
    // for an object of the database that no entity offers).
    struct AnimatedPair {
        KdAnimatedObject* object = nullptr;
        CSceneEntity* entity = nullptr;
    };

    CScene();
    // Unloads what is still loaded.
    ~CScene() override;

    // Loads "<folder>/<name>.ZAVZ" of the kind, then its items, its grid
    // container, its picking data or world matrices, its render targets and
    // (but for kind 2) its character lights. False (logged) for another
    // kind, a name that is no path component or a database that did not
    // load; what was made is unloaded again.
    virtual bool Load(int32_t kind, const char* name, CContext* context, KdLSVirtualMachineQORV* machine);
    // Releases everything Load made; nothing when nothing is loaded.
    virtual void Unload();

    // Hands the machine to the grid container and binds the scene as the
    // native object of the global "Scene".
    void SetScriptObject(KdLSVirtualMachineQORV* machine);

    // Rebuilds the animated-object pairs, then starts every entity.
    void StartEntities();
    void StopEntities();
    // Once a frame: the entities' update flags and updates, the animated
    // object's update, the batch update of the pairs, the render targets.
    void Update();
    // Characters, actors, "LifeAnim" objects and a user-interface screen.
    void SetPaused(bool paused);
    // Items that are not always animated run (true) or freeze.
    void SetItemsAnimated(bool animated);
    bool IsIdle();
    void SetCharactersVisible(bool visible);
    // Every animated object with a "LifeAnim" clip plays it looped.
    void StartLifeAnimations();

    // ---- controlled nodes (game/scene/natives) ----
    // Resets the node of every "ControlledNodes" template.
    void ResetControlledNodes();
    // The node's "ControlledNodes" template (or that of its child
    // "<name>_PIVOT") puts it under its "ControlledNodeParent" and gives it
    // its "ControlledNodeMatrix" as local transform (identity when that is
    // no matrix). False (logged) without a template; a parent that is not
    // found, or that would make a cycle, is left out with a log line.
    bool ResetControlledNode(Zaviz::PNode* node);

    // ---- the entity table ----
    // The first hole below the used slots, else the next slot; false
    // (logged) for null, an entity already in the table, or a full table.
    void AddEntity(CSceneEntity* entity) override;
    void RemoveEntity(CSceneEntity* entity) override;
    CSceneEntity* GetEntity(int32_t index) const;
    int32_t GetUsedSlots() const { return m_usedSlots; }
    int32_t GetEntityCount() const { return m_entityCount; }
    // The entity of the node or, failing that, of its nearest ancestor; -1.
    int32_t FindEntityByNode(const Zaviz::PNode* node) const;
    int32_t FindEntityByInteractiveNode(const Zaviz::PNode* node) const;
    // The plain or animated item entity of the row; null when none.
    CSceneItem* FindSceneItem(const ItemReference& item) const;

    // ---- lights and fog ----
    // The pair of the character's slot in the character manager; an empty
    // pair for a name it does not know.
    OmniLightPair GetCharacterLightsByName(const char* name) const;
    OmniLightPair GetCharacterLights(int32_t slot) override;
    bool GetFogObjects(Zaviz::PShaderParameterObject* out[kFogObjectCount]) override;
    const SceneFogObjects& GetSceneFog() const { return m_fog; }

    // ---- what others ask of the scene ----
    Zaviz::PNode* GetFirstRootNode() override;
    CContext* GetEntityContext() override { return m_context; }
    Zaviz::PNode* FindNode(const char* name) override;
    KdAnimatedObject* FindAnimatedObject(const char* name) override;
    KdLSVirtualMachineQORV* GetScriptMachine() override { return m_machine; }
    // The scene as the controllers see it.
    IControllerScene* GetControllerScene() { return &m_controllerScene; }
    CGridContainer& GetGridContainer() { return m_grids; }

    bool IsLoaded() const { return m_animatedObject != nullptr; }
    int32_t GetKind() const { return m_kind; }
    CContext* GetContext() const { return m_context; }
    KdLSVirtualMachineQORV* GetMachine() const { return m_machine; }
    KdMultiAnimObject* GetAnimatedObject() const { return m_animatedObject; }
    Zaviz::PDatabase* GetDatabase() const;
    // "MiniGame/<name>", "World/<name>" or "UI/<name>"; "" unloaded.
    const char* GetFolder() const { return m_folder; }
    // The screen of a kind-2 scene; null otherwise.
    KdResourceUserInterface* GetUserInterface() const { return m_userInterface; }
    uint32_t GetAnimatedObjectListCount() const { return m_animatedCount; }
    const AnimatedPair& GetAnimatedPair(uint32_t index) const { return m_animated[index]; }
    int32_t GetRenderTargetCount() const { return m_renderTargetCount; }
    Zaviz::PTexture* GetRenderTarget(int32_t index) const;

    // Renders the scene into the texture from the camera ("Scene::
    // UpdateRenderTarget", colour targets copied), without the glow pass.
    void RenderIntoTexture(Zaviz::PTexture* texture, Zaviz::PCameraNode* camera);
    // The animated object's own drawing, between the begin and end of the
    // scene's render: what a scene interaction's RenderScene draws.
    void RenderAnimatedObject();

    // The scene's folder format for a kind; null for another kind.
    static const char* GetFolderFormat(int32_t kind);
    // "mgi", "" or "mnu"; null for another kind.
    static const char* GetItemPrefix(int32_t kind);
    // The scene of the topmost context that accepts scene requests; null.
    static CScene* GetCurrentScene();
    // The scene named in the row's scene column (its "mgi" or "mnu" prefix
    // removed) among the contexts that accept scene requests, from the
    // bottom of the stack up; null when none.
    static CScene* FindSceneOfItem(const ItemReference& item);
    // A loaded scene of that owning context; null when none.
    static CScene* FindSceneOfContext(const CContext* context);
    // True for a scene that is loaded now (script objects may outlive theirs).
    static bool IsLiveScene(const CScene* scene);

protected:
    // Begin-render, the owning scene interaction's RenderScene (else the
    // animated object's render), end-render.
    bool RenderScene(bool intoTexture) override;

private:
    class ControllerScene : public IControllerScene {
    public:
        explicit ControllerScene(CScene& scene) : m_scene(scene) {}
        Zaviz::PDatabase* GetDatabase() override { return m_scene.GetDatabase(); }
        const char* GetFolder() override { return m_scene.GetFolder(); }
        // The engine's nodes and animated objects are not the controllers'
        // wrapper kinds: none is handed out.
        KdSceneNode* GetRootNode() override { return nullptr; }
        CAnimatedObject* GetAnimatedObject() override { return nullptr; }
        KdLSVirtualMachineQORV* GetScriptMachine() override { return m_scene.GetMachine(); }
        bool CanInteract(bool allowWhileBusy) override;
        bool IsOwnerFinishedWanted() override;
        Zaviz::PCameraNode* GetCamera() override;
        // The scene's grids and its loaded resource, whose templates the
        // focus controller reads.
        CGridContainer* GetGridContainer() override { return &m_scene.m_grids; }
        const KdResource* GetResource() override;
        // The screens load theirs as user-interface scenes.
        bool IsMenuScene() override { return m_scene.GetKind() == kKindUserInterface; }
        const char* GetOwnerName() override;

    private:
        CScene& m_scene;
    };

    void LoadItems();
    void AddIntersectionData(Zaviz::PNode* root);
    void CollectRenderTargets();
    void FindCharacterLights();
    void FindFogObjects();
    void UpdateEntities();
    void UpdateAnimations();
    void UpdateRenderTargets();
    bool HasPair(const KdAnimatedObject* object) const;
    void Register();
    void Unregister();
    // The live scene of the context, and of the name when one is given,
    // compared under the live table's lock; null when none.
    static CScene* FindLiveScene(const CContext* context, const char* name);

    int32_t m_kind = -1;
    CContext* m_context = nullptr;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    KdMultiAnimObject* m_animatedObject = nullptr;
    KdEmbedAnimObject* m_embedded = nullptr;
    KdResourceUserInterface* m_userInterface = nullptr;
    char m_folder[kNameSize + 16] = {};

    CSceneEntity* m_entities[kMaxEntities] = {};
    int32_t m_usedSlots = 0;
    int32_t m_entityCount = 0;

    AnimatedPair m_animated[kMaxAnimatedObjects];
    uint32_t m_animatedCount = 0;

    OmniLightPair m_lights[kMaxCharacterLights];
    SceneFogObjects m_fog;
    Zaviz::PTexture* m_renderTargets[kMaxRenderTargets] = {};
    int32_t m_renderTargetCount = 0;
    CGridContainer m_grids;
    ControllerScene m_controllerScene{*this};
};
