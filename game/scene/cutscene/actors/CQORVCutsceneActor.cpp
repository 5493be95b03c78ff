/*
 * Turns the animation names of a cutscene timeline into bound actors and undoes this afterwards.
 * Create takes an item or a character from its pool for each new name and binds it; Release
 * unbinds it and gives it back. A derived Bind finds the animated object first, then calls the
 * base Bind, which lends it the matching animations. The pools are shared by the whole program, so
 * CreatePools has to run before Create, or every actor is left out. State, pause and speed go on
 * to the item's scene entity or to the manager's character.
 */
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/animation/data/PAnimation.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CSceneCharacter.h"
#include "game/scene/cutscene/actors/CQORVCutsceneScene.h"
#include "game/scene/entities/CEntityPool.h"
#include "game/scene/entities/CSceneActorAnimState.h"

namespace {

// Both pools are null before CreatePools and after DestroyPools, and the functions that use them
// check for that.
CEntityPool<CQORVCutsceneActorItem>* g_items = nullptr;
CEntityPool<CQORVCutsceneActorCharacter>* g_characters = nullptr;

// The strict comparison leaves room for the terminating zero: with a kNameSize of 128, a name of
// 127 characters passes and one of 128 is refused.
bool FitsName(const char* name, const char* caller)
{
    if (name && *name && std::strlen(name) < CQORVCutsceneActor::kNameSize)
        return true;
    KdLog::Printf("%s: an actor needs a name of 1 to %d characters; refused", caller,
                  int(CQORVCutsceneActor::kNameSize) - 1);
    return false;
}

} // namespace

bool CQORVCutsceneActor::GetActorName(const char* animation, char (&actor)[kNameSize])
{
    if (!animation || std::strcmp(animation, kTimelineAnimation) == 0)
        return false;
    // Without a "_" this yields the full length. "Hero_Walk_01" gives "Hero", "Door" gives "Door",
    // and "_Walk" has length 0 and is refused.
    const size_t length = std::strcspn(animation, "_");
    if (length == 0 || length >= kNameSize)
        return false;
    std::memcpy(actor, animation, length);
    actor[length] = '\0';
    return true;
}

bool CQORVCutsceneActor::Bind(const char* name, Zaviz::PDatabase* database)
{
    if (!FitsName(name, "CQORVCutsceneActor::Bind"))
        return false;
    std::snprintf(m_name, sizeof m_name, "%s", name);
    m_database = database;
    // Does nothing while m_object is null, so a derived class must set its animated object before
    // it calls this Bind.
    LendAnimations(true);
    return true;
}

void CQORVCutsceneActor::Unbind()
{
    // Has to come before the database is forgotten, since the walk needs both the database and
    // m_object.
    LendAnimations(false);
    m_database = nullptr;
}

void CQORVCutsceneActor::SetVisible(bool visible)
{
    if (m_object && m_object->GetRootNode())
        SetNodeEnabledRecursive(m_object->GetRootNode(), visible);
}

// Lending and taking back are the same walk with the same name test, so the timeline must stay
// loaded, its animation names unchanged, until Unbind. The whole actor name is compared:
// "Hero2_Run" is not lent to "Hero".
void CQORVCutsceneActor::LendAnimations(bool lend)
{
    if (!m_object || !m_database)
        return;
    for (Zaviz::PDatabaseListableIterator<Zaviz::PAnimation> walk(m_database); walk.isValid();
         walk.preIncrement()) {
        char actor[kNameSize];
        if (!GetActorName(walk.current()->getName(), actor) || std::strcmp(actor, m_name) != 0)
            continue;
        if (lend)
            m_object->AddAnimation(walk.current());
        else
            m_object->RemoveAnimation(walk.current());
    }
}

bool CQORVCutsceneActorItem::Bind(const char* name, Zaviz::PDatabase* database)
{
    m_kind = kKindItem;
    if (!FitsName(name, "CQORVCutsceneActorItem::Bind"))
        return false;
    Zaviz::PNode* node = m_scene ? m_scene->FindNode(name) : nullptr;
    KdAnimatedObject* object = m_scene ? m_scene->FindAnimatedObject(name) : nullptr;
    // Both are required. When both are missing, the log line names the node.
    if (!node || !object) {
        KdLog::Printf("CQORVCutsceneActorItem::Bind: the cutscene's scene has no %s \"%s\"; the actor is "
                      "left out",
                      node ? "animated object" : "node", name);
        return false;
    }
    CSceneActorAnimState* entity = TakeActor();
    // Nothing has been stored or added to the scene yet, so there is nothing to undo here.
    if (!entity)
        return false;
    entity->Setup(node, object, m_scene->GetScriptMachine());
    m_scene->AddEntity(entity);
    m_entity = entity;
    m_object = entity->GetAnimatedObject();
    // The result can be ignored because the same name has already passed FitsName above.
    CQORVCutsceneActor::Bind(name, database);
    // Follows the lending, so that the refreshed set and the network made after it take in the
    // timeline's animations.
    m_object->RefreshAnimationSet();
    m_object->InstantiateNetwork();
    return true;
}

void CQORVCutsceneActorItem::Unbind()
{
    if (m_entity) {
        // The entity leaves the scene before it returns to its pool; otherwise the scene would
        // still list an entity that another actor may take.
        if (m_scene)
            m_scene->RemoveEntity(m_entity);
        GiveActor(m_entity);
        m_entity = nullptr;
    }
    // m_object is still set here, because the base class needs it to take the animations back. It
    // is cleared only after the refresh and the network's release.
    CQORVCutsceneActor::Unbind();
    if (m_object) {
        m_object->RefreshAnimationSet();
        m_object->ReleaseNetwork();
    }
    m_object = nullptr;
}

void CQORVCutsceneActorItem::SetState(const char* state)
{
    if (m_entity)
        m_entity->SetWantedState(state);
}

void CQORVCutsceneActorItem::SetPaused(bool paused)
{
    if (m_entity)
        m_entity->SetPaused(paused);
}

void CQORVCutsceneActorItem::SetSpeed(float speed)
{
    if (m_entity)
        m_entity->SetSpeed(speed);
}

// Looks the character up by row each time and keeps no pointer, since the character may be
// unloaded during the cutscene. Callers must expect null.
CSceneCharacter* CQORVCutsceneActorCharacter::Character() const
{
    CCharacterManager* characters = CCharacterManager::GetInstance();
    return characters ? characters->GetCharacter(m_characterRow) : nullptr;
}

bool CQORVCutsceneActorCharacter::Bind(const char* name, Zaviz::PDatabase* database)
{
    m_kind = kKindCharacter;
    if (!FitsName(name, "CQORVCutsceneActorCharacter::Bind"))
        return false;
    CCharacterManager* characters = CCharacterManager::GetInstance();
    const int32_t row = characters ? characters->FindCharacter(name) : -1;
    if (row < 0) {
        KdLog::Printf(
            "CQORVCutsceneActorCharacter::Bind: no character \"%s\" is listed; the actor is left out", name);
        return false;
    }
    m_characterRow = row;
    // Remembered before any loading, so that Abandon unloads only a character this actor loaded
    // itself.
    m_loadedBefore = characters->GetCharacter(row) != nullptr;
    if (!m_loadedBefore && !characters->LoadCharacter(name, nullptr, false)) {
        KdLog::Printf("CQORVCutsceneActorCharacter::Bind: \"%s\" does not load; the actor is left out", name);
        Abandon();
        return false;
    }
    if (!characters->AddToScene(row, kLightingMode, nullptr)) {
        KdLog::Printf(
            "CQORVCutsceneActorCharacter::Bind: \"%s\" cannot join the cutscene's scene; the actor is "
            "left out",
            name);
        Abandon();
        return false;
    }
    // Fetched again because the character may only just have been loaded.
    CSceneCharacter* character = characters->GetCharacter(row);
    characters->SetEntityShown(row, true);
    characters->SetInteractive(row, true);
    characters->ResetPosition(row);
    character->SetEventsOn(false);
    character->SetBlend(false);
    // Only the first animated object of the character is lent the timeline's animations.
    m_object = character->GetFirstAnimatedObject();
    SetCharacterGreyscale(character->GetNode(), true);
    CQORVCutsceneActor::Bind(name, database);
    character->InstantiateNetworks();
    return true;
}

void CQORVCutsceneActorCharacter::Unbind()
{
    CSceneCharacter* character = Character();
    // Scripts may have unloaded the character during the cutscene: its
    // animated object went with it.
    if (!character)
        m_object = nullptr;
    // With m_object cleared, this skips the removal and only forgets the database.
    CQORVCutsceneActor::Unbind();
    if (character) {
        character->ReleaseNetworks();
        SetCharacterGreyscale(character->GetNode(), false);
        character->SetBlend(true);
        character->SetEventsOn(true);
        // Leaving the scene comes before Abandon, which may unload the character and always
        // forgets its row.
        CCharacterManager::GetInstance()->RemoveFromScene(m_characterRow);
    }
    Abandon();
}

// Also the last step of a normal Unbind. The loaded flag and the row are read before they are
// reset.
void CQORVCutsceneActorCharacter::Abandon()
{
    CCharacterManager* characters = CCharacterManager::GetInstance();
    if (characters && !m_loadedBefore)
        characters->UnloadCharacter(m_characterRow);
    m_object = nullptr;
    m_characterRow = -1;
    m_loadedBefore = false;
}

void CQORVCutsceneActorCharacter::SetState(const char* state)
{
    // A character found here also proves that the manager exists, so the calls below use it
    // unchecked.
    if (!Character())
        return;
    CCharacterManager::GetInstance()->SetStance(m_characterRow, kStance);
    CCharacterManager::GetInstance()->SetPose(m_characterRow, state, "");
}

void CQORVCutsceneActorCharacter::SetPaused(bool paused)
{
    // The qualified name calls KdMultiAnimObject's own SetPaused, even if a derived class
    // overrides it.
    if (CSceneCharacter* character = Character())
        character->KdMultiAnimObject::SetPaused(paused);
}

void CQORVCutsceneActorCharacter::SetSpeed(float speed)
{
    if (CSceneCharacter* character = Character())
        character->SetSpeed(speed);
}

namespace CQORVCutsceneActors {

void CreatePools()
{
    // A second call keeps the existing pools and the actors taken from them.
    if (!g_items)
        g_items = new CEntityPool<CQORVCutsceneActorItem>(kPoolSize, "cutscene item actors");
    if (!g_characters)
        g_characters = new CEntityPool<CQORVCutsceneActorCharacter>(kPoolSize, "cutscene character actors");
}

void DestroyPools()
{
    delete g_items;
    g_items = nullptr;
    delete g_characters;
    g_characters = nullptr;
}

CQORVCutsceneActorCharacter* TakeCharacter()
{
    if (!g_characters) {
        KdLog::Printf("CQORVCutsceneActors::TakeCharacter: there is no actor pool");
        return nullptr;
    }
    return g_characters->Take();
}

void GiveCharacter(CQORVCutsceneActorCharacter* actor)
{
    if (g_characters)
        g_characters->Give(actor);
}

int32_t GetCharactersInUse()
{
    return g_characters ? g_characters->GetUsedCount() : 0;
}

CQORVCutsceneActorItem* TakeItem()
{
    if (!g_items) {
        KdLog::Printf("CQORVCutsceneActors::TakeItem: there is no actor pool");
        return nullptr;
    }
    return g_items->Take();
}

void GiveItem(CQORVCutsceneActorItem* actor)
{
    if (g_items)
        g_items->Give(actor);
}

int32_t GetItemsInUse()
{
    return g_items ? g_items->GetUsedCount() : 0;
}

int32_t Create(Zaviz::PDatabase* timeline, CQORVCutsceneScene* scene, CQORVCutsceneActor** actors,
               int32_t capacity)
{
    if (!timeline || !actors)
        return 0;
    // A capacity of 40 becomes 16, while 4 stays 4. The array must have room for the smaller of
    // the two limits.
    if (capacity > kMaxActors)
        capacity = kMaxActors;
    int32_t count = 0;
    // Every name once, whether it became an actor or not.
    std::vector<std::string> seen;
    CCharacterManager* characters = CCharacterManager::GetInstance();
    for (Zaviz::PDatabaseListableIterator<Zaviz::PAnimation> walk(timeline); walk.isValid();
         walk.preIncrement()) {
        char name[CQORVCutsceneActor::kNameSize];
        if (!CQORVCutsceneActor::GetActorName(walk.current()->getName(), name))
            continue;
        bool known = false;
        for (const std::string& other : seen)
            known = known || other == name;
        if (known)
            continue;
        // Noted before the actor is tried, so a name that fails is neither retried nor logged
        // again for its other animations. "Hero_Walk", "Hero_Run" and "Door_Open" lead to two
        // attempts.
        seen.emplace_back(name);
        if (count >= capacity) {
            KdLog::Printf("CQORVCutsceneActors::Create: a cutscene has at most %d actors; \"%s\" is left out",
                          int(capacity), name);
            // The walk goes on past the limit so that each further name is logged once.
            continue;
        }
        // The manager's list alone decides the kind: a listed name whose character does not bind
        // is left out, not tried as an item.
        if (characters && characters->FindCharacter(name) != -1) {
            CQORVCutsceneActorCharacter* character = TakeCharacter();
            if (!character)
                continue;
            if (!character->Bind(name, timeline)) {
                GiveCharacter(character);
                continue;
            }
            // The count grows only after a successful bind, so the array is filled from the front
            // without gaps.
            actors[count++] = character;
            continue;
        }
        CQORVCutsceneActorItem* item = TakeItem();
        if (!item)
            continue;
        // Must precede Bind, which searches this scene for the node and the animated object.
        item->SetScene(scene);
        if (!item->Bind(name, timeline)) {
            GiveItem(item);
            continue;
        }
        actors[count++] = item;
    }
    return count;
}

void Release(CQORVCutsceneActor** actors, int32_t count)
{
    for (int32_t i = 0; actors && i < count; ++i) {
        CQORVCutsceneActor* actor = actors[i];
        if (!actor)
            continue;
        actor->Unbind();
        // The kind set in Bind selects both the cast and the pool, so it has to match the actor's
        // real class.
        if (actor->GetKind() == CQORVCutsceneActor::kKindItem)
            GiveItem(static_cast<CQORVCutsceneActorItem*>(actor));
        else
            GiveCharacter(static_cast<CQORVCutsceneActorCharacter*>(actor));
        // A cleared slot is skipped if the same array is released again.
        actors[i] = nullptr;
    }
}

} // namespace CQORVCutsceneActors
