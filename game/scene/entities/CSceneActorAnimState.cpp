/*
 * Gives a cutscene actor the name of the state it should play and answers the state machine's
 * questions from that name and one animated object. Setup ties an actor to its node, object and
 * machine, and Start then brings it to rest and poses it before the base class starts. The free
 * functions at the end share one actor pool, which must be created before an actor can be taken.
 */
#include "game/scene/entities/CSceneActorAnimState.h"

#include <cstdio>
#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/entities/CEntityPool.h"

namespace {

CEntityPool<CSceneActorAnimState>* g_actors = nullptr;

} // namespace

CSceneActorAnimState::CSceneActorAnimState()
{
    m_kind = kKindActorAnimStates;
    SetBlend(false);
    SetEventsOn(false);
}

void CSceneActorAnimState::Setup(Zaviz::PNode* node, KdAnimatedObject* object,
                                 KdLSVirtualMachineQORV* machine)
{
    m_object = object;
    m_node = node;
    // An actor taken from the pool again could still hold the name from its last use.
    m_wantedState[0] = '\0';
    Init(nullptr, machine);
}

void CSceneActorAnimState::SetWantedState(const char* name)
{
    name = name ? name : "";
    // The terminator needs one place, so with 128 bytes a name of 127 characters fits and one of
    // 128 is cut.
    if (std::strlen(name) >= sizeof m_wantedState)
        KdLog::Printf("CSceneActorAnimState::SetWantedState: \"%.32s...\" is cut to %d characters", name,
                      int(sizeof m_wantedState) - 1);
    std::snprintf(m_wantedState, sizeof m_wantedState, "%s", name);
}

void CSceneActorAnimState::SetSpeed(float speed)
{
    if (m_object)
        m_object->SetSpeed(speed);
}

const char* CSceneActorAnimState::GetEntityName()
{
    return m_node ? GetColladaNodeName(m_node) : "";
}

bool CSceneActorAnimState::IsStableState(const char* name)
{
    return name && std::strcmp(name, "Inactive") == 0;
}

void CSceneActorAnimState::Start()
{
    SetWantedState("Inactive");
    PoseForWantedState();
    CEntityAnimState::Start();
}

void CSceneActorAnimState::SetPaused(bool paused)
{
    if (m_object)
        m_object->SetPaused(paused);
}

void CSceneActorAnimState::GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity)
{
    // Set before the test, so the caller reads 0 when there is no object, no array or no room.
    count = 0;
    if (m_object && out && capacity >= 1)
        out[count++] = m_object;
}

void CreateActorPool()
{
    // A second call keeps the existing pool, so actors already handed out stay valid.
    if (!g_actors)
        g_actors = new CEntityPool<CSceneActorAnimState>(CSceneActorAnimState::kPoolSize, "actors");
}

bool IsActorPoolCreated()
{
    return g_actors != nullptr;
}

void DestroyActorPool()
{
    delete g_actors;
    // Cleared so that TakeActor answers null from here on and CreateActorPool can make a new pool.
    g_actors = nullptr;
}

CSceneActorAnimState* TakeActor()
{
    if (!g_actors) {
        KdLog::Printf("TakeActor: there is no actor pool");
        return nullptr;
    }
    return g_actors->Take();
}

void GiveActor(CSceneActorAnimState* actor)
{
    if (g_actors)
        g_actors->Give(actor);
}
