// One loaded scene database of a game context and what lives in it. This
// is the part a user-interface scene needs (kind 2, "UI/<name>"): it loads
// as a resource user interface named after the scene, whose embedded
// animated object holds the database; it appears and disappears with the
// screen's Intro, Wait and Extro, updates the screen and the animated
// objects of the scene in batches of at most 32 network instances, and
// renders through the screen's camera. Mini-game and world scenes (kinds 0
// and 1), entities, character lights, fog, render targets and the script
// global "Scene" come with the rest of the scene.
#pragma once

#include <cstdint>

#include "game/scene/scene/CPostRenderedScene.h"

class CContext;
class KdAnimatedObject;
class KdLSVirtualMachineQORV;
class KdMultiAnimObject;
class KdResourceUserInterface;

class CScene : public CPostRenderedScene {
public:
    enum Kind : int32_t { kKindMiniGame = 0, kKindWorld = 1, kKindUserInterface = 2 };
    static constexpr uint32_t kMaxAnimatedObjects = 128;
    static constexpr uint32_t kBatchSize = 32;

    CScene();
    // Unloads what is still loaded.
    ~CScene() override;

    // Loads "UI/<name>/<name>.ZAVZ" for kind 2; false (logged) for a kind
    // this scene cannot load yet, a name that is no path component, or a
    // database that did not load (a reported failed load ends the run).
    virtual bool Load(int32_t kind, const char* name, CContext* context, KdLSVirtualMachineQORV* machine);
    // Releases everything Load made; nothing when nothing is loaded.
    virtual void Unload();

    // Rebuilds the list of animated objects that the batch update walks.
    void StartEntities();
    void StopEntities();
    // Once a frame: the screen's update (its state graph), then the batch
    // update of the animated objects.
    void Update();
    // Pauses or resumes the screen's "Root".
    void SetPaused(bool paused);

    bool IsLoaded() const { return m_animatedObject != nullptr; }
    int32_t GetKind() const { return m_kind; }
    CContext* GetContext() const { return m_context; }
    KdLSVirtualMachineQORV* GetMachine() const { return m_machine; }
    KdMultiAnimObject* GetAnimatedObject() const { return m_animatedObject; }
    // The screen of a kind-2 scene; null otherwise.
    KdResourceUserInterface* GetUserInterface() const { return m_userInterface; }
    uint32_t GetAnimatedObjectListCount() const { return m_animatedCount; }

    // The scene's folder ("MiniGame/%s", "World/%s" or "UI/%s") for a kind;
    // null for another kind.
    static const char* GetFolderFormat(int32_t kind);

protected:
    // Begin-render, the screen's render, end-render.
    bool RenderScene(bool intoTexture) override;

private:
    void UpdateAnimations();

    int32_t m_kind = -1;
    CContext* m_context = nullptr;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    KdMultiAnimObject* m_animatedObject = nullptr;
    KdResourceUserInterface* m_userInterface = nullptr;
    KdAnimatedObject* m_animated[kMaxAnimatedObjects] = {};
    uint32_t m_animatedCount = 0;
};
