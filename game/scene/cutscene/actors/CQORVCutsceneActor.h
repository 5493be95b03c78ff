// Cutscene actors: one name of a cutscene timeline joined to the animated
// object that plays its animations. The timeline holds an actor's animations
// under names that begin with the actor's name and "_"; binding lends them to
// the animated object for the cutscene, unbinding takes them back. An actor
// then takes the sequence's name as its state, pauses, changes speed and
// shows or hides with the cutscene.
//
// Item actors (a scene item of the cutscene's scene) are built here, each
// kept in a pool of 16; the character actors (a character of the character
// manager) wait for the characters.
#pragma once

#include <cstddef>
#include <cstdint>

class CQORVCutsceneScene;
class CSceneActorAnimState;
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

// The actor pools, made at boot and destroyed at shutdown: 16 item actors
// (and, once the characters exist, 16 character actors). Take answers null
// (logged) when all are in use or no pool exists.
namespace CQORVCutsceneActors {

constexpr int32_t kPoolSize = 16;
// The actors of one cutscene, at most.
constexpr int32_t kMaxActors = 16;

void CreatePools();
void DestroyPools();
CQORVCutsceneActorItem* TakeItem();
void GiveItem(CQORVCutsceneActorItem* actor);
int32_t GetItemsInUse();

// One actor for each actor name of the timeline's animations, in database
// order ("CSAnimation" skipped), bound at once and written to `actors`:
// their count. A name that the character manager lists is a character,
// which no actor plays yet (logged); an actor past `capacity` (at most 16)
// or past its pool, or whose item the scene lacks, is left out with a log
// line.
int32_t Create(Zaviz::PDatabase* timeline, CQORVCutsceneScene* scene, CQORVCutsceneActor** actors,
               int32_t capacity);
// Unbinds each actor and gives it back to its pool.
void Release(CQORVCutsceneActor** actors, int32_t count);

} // namespace CQORVCutsceneActors
