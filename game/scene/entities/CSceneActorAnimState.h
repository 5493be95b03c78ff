// A cutscene actor: an animated object and its node, driven by the cutscene
// player through its own wanted state. It rests in "Inactive", the only
// stable state; every state loops; after a one-shot its wanted state is
// empty, so it keeps its last pose until given a new one. It raises no
// events and does not blend. Actors come from a pool of 64.
#pragma once

#include <cstdint>

#include "game/scene/entities/CEntityAnimState.h"
#include "game/scene/entities/CSceneEntity.h"

class CSceneActorAnimState : public CEntityAnimState, public CSceneEntity {
public:
    static constexpr int32_t kPoolSize = 64;

    CSceneActorAnimState();
    ~CSceneActorAnimState() override = default;

    // Stores the object and the node, and runs Init without a context.
    void Setup(Zaviz::PNode* node, KdAnimatedObject* object, KdLSVirtualMachineQORV* machine);
    // Copies at most 127 characters; a longer name is cut and logged.
    void SetWantedState(const char* name);
    // Scales the animated object's time speed.
    void SetSpeed(float speed);

    // The machine's answers.
    KdAnimatedObject* GetAnimatedObject() override { return m_object; }
    const char* GetEntityName() override;
    const char* GetInitialState() override { return "Inactive"; }
    const char* GetWantedState() override { return m_wantedState; }
    bool IsStableState(const char* name) override;
    int32_t GetVariantCount(const char*) override { return 0; }
    bool IsLoopingState(const char*) override { return true; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return GetMachine(); }
    void OnOneShotFinished() override { m_wantedState[0] = '\0'; }

    // The entity's operations (Start, Stop and Update serve the machine too).
    void Update() override { CEntityAnimState::Update(); }
    void RenderWithCamera(Zaviz::PNode*) override {}
    // Back to "Inactive", posed, started.
    void Start() override;
    void Stop() override { CEntityAnimState::Stop(); }
    void SetPaused(bool paused) override;
    Zaviz::PNode* GetNode() override { return m_node; }
    bool IsVisible() override { return true; }
    void SetVisible(bool) override {}
    bool IsInteractive() override { return false; }
    void SetInteractive(bool) override {}
    const char* GetInteractionTypeName() override { return ""; }
    bool IsInteractiveLock() override { return false; }
    void SetInteractiveLock(bool) override {}
    bool IsIdle() override { return true; }
    void GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity) override;

    // The pool's link.
    CSceneActorAnimState* m_poolNext = nullptr;

private:
    KdAnimatedObject* m_object = nullptr;
    Zaviz::PNode* m_node = nullptr;
    char m_wantedState[kStateNameSize] = {};
};

// The actor pool, made at boot and destroyed at shutdown; Take answers null
// (logged) when all 64 are in use or no pool exists.
void CreateActorPool();
void DestroyActorPool();
bool IsActorPoolCreated();
CSceneActorAnimState* TakeActor();
void GiveActor(CSceneActorAnimState* actor);
