// Cutscene actors: one name of a cutscene timeline joined to the animated
// object that plays its animations. The timeline holds an actor's animations
// under names that begin with the actor's name and "_"; binding lends them to
// the animated object for the cutscene, unbinding takes them back. An actor
// then takes the sequence's name as its state, pauses, changes speed and
// shows or hides with the cutscene.
//
// An actor is a character when the character manager lists its name, else
// an item of the cutscene's scene; each kind is kept in a pool of 16.
#pragma once

#include <cstddef>
#include <cstdint>

class CQORVCutsceneScene;
class CSceneActorAnimState;
class CSceneCharacter;
class KdAnimatedObject;

namespace Zaviz {
class PDatabase;
} // namespace Zaviz

class CQORVCutsceneActor {
public:
    enum Kind : int32_t { kKindItem = 0, kKindCharacter = 1 };
    static constexpr size_t kNameSize = 128;
    // The timeline's own animation, which is no actor's.
    static constexpr const char* kTimelineAnimation = "CSAnimation";

    CQORVCutsceneActor() = default;
    virtual ~CQORVCutsceneActor() = default;
    CQORVCutsceneActor(const CQORVCutsceneActor&) = delete;
    CQORVCutsceneActor& operator=(const CQORVCutsceneActor&) = delete;

    // Stores both and lends the actor's animations of the database to its
    // animated object. False (logged) for a name too long to keep.
    virtual bool Bind(const char* name, Zaviz::PDatabase* database);
    // Takes the animations back and forgets the database.
    virtual void Unbind();
    virtual void SetState(const char*) {}
    virtual void SetPaused(bool) {}
    virtual void SetSpeed(float) {}
    // The animated object's root node and its subtree.
    virtual void SetVisible(bool visible);

    // The actor an animation of the timeline belongs to: the text before its
    // first "_" (the whole name without one) written into `actor`; false
    // for "CSAnimation" and for a name whose actor does not fit.
    static bool GetActorName(const char* animation, char (&actor)[kNameSize]);

    const char* GetName() const { return m_name; }
    Kind GetKind() const { return m_kind; }
    int32_t GetCharacterRow() const { return m_characterRow; }
    KdAnimatedObject* GetAnimatedObject() const { return m_object; }
    Zaviz::PDatabase* GetDatabase() const { return m_database; }

protected:
    // Adds (or removes) every animation of the database that is the actor's.
    void LendAnimations(bool lend);

    char m_name[kNameSize] = {};
    Zaviz::PDatabase* m_database = nullptr;
    int32_t m_characterRow = -1;
    KdAnimatedObject* m_object = nullptr;
    Kind m_kind = kKindItem;
};

// An item of the cutscene's scene: a scene actor entity set up on the node
// and the animated object of the actor's name.
class CQORVCutsceneActorItem : public CQORVCutsceneActor {
public:
    // The scene the next Bind finds its item in.
    void SetScene(CQORVCutsceneScene* scene) { m_scene = scene; }
    // False (logged, nothing kept) when the scene lacks the item's node or
    // animated object, or no scene actor is free.
    bool Bind(const char* name, Zaviz::PDatabase* database) override;
    void Unbind() override;
    // The entity's wanted state, pause and speed.
    void SetState(const char* state) override;
    void SetPaused(bool paused) override;
    void SetSpeed(float speed) override;

    CSceneActorAnimState* GetEntity() const { return m_entity; }

    // The pool's link.
    CQORVCutsceneActorItem* m_poolNext = nullptr;

private:
    CQORVCutsceneScene* m_scene = nullptr;
    CSceneActorAnimState* m_entity = nullptr;
};

// A character of the character manager, played in the cutscene: loaded
// for it when not loaded yet (and then unloaded after it), added to the
// current character scene in grey lighting, drawn in greyscale, shown,
// interactive, without state events or blending; the sequence becomes the
// pose of the stance "Cut".
class CQORVCutsceneActorCharacter : public CQORVCutsceneActor {
public:
    static constexpr const char* kStance = "Cut";
    // The lighting mode of a cutscene character: the scene's lights in grey.
    static constexpr int32_t kLightingMode = 1;

    // False (logged, nothing kept and nothing left loaded by the actor) for
    // a name the manager does not list, a character that does not load or
    // one that cannot join the scene.
    bool Bind(const char* name, Zaviz::PDatabase* database) override;
    void Unbind() override;
    // The stance "Cut" and the state as pose.
    void SetState(const char* state) override;
    void SetPaused(bool paused) override;
    void SetSpeed(float speed) override;

    // The character had been loaded before the actor bound it.
    bool WasLoadedBefore() const { return m_loadedBefore; }

    // The pool's link.
    CQORVCutsceneActorCharacter* m_poolNext = nullptr;

private:
    // The manager's character of the actor's row, still loaded; else null.
    CSceneCharacter* Character() const;
    // Undoes a bind that stopped half-way.
    void Abandon();

    bool m_loadedBefore = false;
};

// The actor pools, made at boot and destroyed at shutdown: 16 item actors
// and 16 character actors. Take answers null (logged) when all are in use
// or no pool exists.
namespace CQORVCutsceneActors {

constexpr int32_t kPoolSize = 16;
// The actors of one cutscene, at most.
constexpr int32_t kMaxActors = 16;

void CreatePools();
void DestroyPools();
CQORVCutsceneActorItem* TakeItem();
void GiveItem(CQORVCutsceneActorItem* actor);
int32_t GetItemsInUse();
CQORVCutsceneActorCharacter* TakeCharacter();
void GiveCharacter(CQORVCutsceneActorCharacter* actor);
int32_t GetCharactersInUse();

// One actor for each actor name of the timeline's animations, in database
// order ("CSAnimation" skipped), bound at once and written to `actors`:
// their count. A name that the character manager lists is a character
// actor, any other an item actor; an actor past `capacity` (at most 16) or
// past its pool, or that does not bind, is left out with a log line.
int32_t Create(Zaviz::PDatabase* timeline, CQORVCutsceneScene* scene, CQORVCutsceneActor** actors,
               int32_t capacity);
// Unbinds each actor and gives it back to its pool.
void Release(CQORVCutsceneActor** actors, int32_t count);

} // namespace CQORVCutsceneActors
