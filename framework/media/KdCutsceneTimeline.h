// Cutscene timelines: a scene database holding, per sequence, an animation
// event controller "EventController_<cutscene>_<sequence>" whose events carry
// the cutscene's timed actions. The timeline binds one sequence at a time
// into a small network it builds in the database; the player turns each
// fired event into a call of the callback registered under its method name.
//
// The attributes of an event, in list order (the sound preloading reads the
// method and both parameters by position):
//   0 "Actor", 1 "Name", 2 "Track", 3 "Label", 4 "Method", 5 "Param1", 6 "Param2".
// "Label" is free text for the editors; the player reads the others by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"

namespace Zaviz {
class PAnimationEventController;
class PAnimationSet;
class PAnimationTargetBlenderController;
class PDatabase;
class PNode;
class PTimeScaleOffsetController;
class PUserAttributeSemantic;
} // namespace Zaviz

class KdCutscenePlayer;

// The positions of an event's attributes in its list.
enum KdCutsceneEventAttribute : uint32_t {
    kCutsceneActor = 0,
    kCutsceneName = 1,
    kCutsceneTrack = 2,
    kCutsceneLabel = 3,
    kCutsceneMethod = 4,
    kCutsceneParam1 = 5,
    kCutsceneParam2 = 6,
    kCutsceneAttributeCount = 7,
};
extern const char* const kCutsceneEventAttributeNames[kCutsceneAttributeCount];

// The network instance of a timeline: hands each fired event to the player.
class KdAnimationNetworkInstanceCutscene : public Zaviz::PAnimationNetworkInstanceSimpleHierarchy {
public:
    KdAnimationNetworkInstanceCutscene(Zaviz::PDatabase* database, const char* name);

    void SetPlayer(KdCutscenePlayer* player) { m_player = player; }
    KdCutscenePlayer* GetPlayer() const { return m_player; }

    // Reads the event's attribute list (user data of the event list at the
    // event's id) and dispatches its method. A list that is missing or lacks
    // one of the attributes the player reads is refused with a log line.
    void handleEvent(const Zaviz::PAnimationEventList::Event& event, float previousTime,
                     float currentTime) override;

private:
    KdCutscenePlayer* m_player = nullptr;
    Zaviz::PUserAttributeSemantic* m_semantics[kCutsceneAttributeCount] = {};
};

class KdCutsceneTimeline {
public:
    KdCutsceneTimeline() = default;
    ~KdCutsceneTimeline();
    KdCutsceneTimeline(const KdCutsceneTimeline&) = delete;
    KdCutsceneTimeline& operator=(const KdCutsceneTimeline&) = delete;

    // Finds "<name>.ZAVZ" in the folder and loads it (LoadPath).
    bool Load(const char* folder, const char* name);
    // Loads the timeline file and adds the network objects. False (logged)
    // when the file does not load, its name is too short to carry the
    // extension, or the objects cannot be made.
    bool LoadPath(const char* path);
    // Takes a database already loaded (its owner keeps it: Unload forgets
    // it) under the name given; false (logged) as LoadPath.
    bool Attach(uint32_t database);
    void Unload();

    // The time controller of the sequence's event controller, bound into the
    // network; null (logged) when the controller, its scale-offset time
    // controller or its length is missing.
    Zaviz::PTimeScaleOffsetController* BindSequence(const char* sequence);
    // The length of the bound sequence (attribute 0 of the time controller's
    // first user data); false when it is missing or not a float.
    static bool ReadLength(Zaviz::PTimeScaleOffsetController* controller, float& length);
    // New rate with the sequence time kept continuous.
    void SetSpeed(float speed);
    // Runs the timeline's networks for this frame: fires the passed events.
    void UpdateNetworks();
    void SetPlayer(KdCutscenePlayer* player);

    const std::string& GetName() const { return m_name; }
    uint32_t GetDatabase() const { return m_database; }
    Zaviz::PDatabase* GetDatabasePointer() const;

private:
    bool AddNetworkObjects(Zaviz::PDatabase* database);

    uint32_t m_database = 0;
    bool m_loaded = false;
    Zaviz::PAnimationTargetBlenderController* m_blender = nullptr;
    KdAnimationNetworkInstanceCutscene* m_instance = nullptr;
    Zaviz::PAnimationSet* m_set = nullptr;
    Zaviz::PNode* m_node = nullptr;
    Zaviz::PTimeScaleOffsetController* m_bound = nullptr;
    std::string m_name;
};

class KdCutscenePlayer {
public:
    using Callback = std::function<bool(const char* param1, const char* param2)>;

    KdCutscenePlayer() = default;
    virtual ~KdCutscenePlayer();

    // The game's per-frame update; nothing here.
    virtual void UpdateFrame() {}
    virtual void Update() {}
    // Binds the sequence and starts it at time 0; false (not playing) when
    // the timeline refuses the sequence.
    virtual bool Play(const char* sequence);
    virtual void SetSpeed(float speed);

    void SetTimeline(KdCutsceneTimeline* timeline);
    KdCutsceneTimeline* GetTimeline() const { return m_timeline; }

    void RegisterEvent(const char* method, Callback callback);
    // Removes the last record under the name.
    void UnregisterEvent(const char* method);
    // Calls the first record under the name; false when none.
    bool DispatchEvent(const char* method, const char* param1, const char* param2);

    // Current time from the sequence's time controller; playing while the
    // time has not passed the length.
    void UpdateTime();
    bool IsPlaying() const { return m_playing; }
    void StopPlaying() { m_playing = false; }
    float GetTime() const { return m_time; }
    float GetLength() const { return m_length; }
    const std::string& GetSequence() const { return m_sequence; }

    void SetLastEvent(const char* actor, const char* name, const char* track, float time);
    const std::string& GetLastActor() const { return m_lastActor; }
    const std::string& GetLastName() const { return m_lastName; }
    const std::string& GetLastTrack() const { return m_lastTrack; }
    float GetLastEventTime() const { return m_lastTime; }

private:
    struct Record {
        std::string method;
        Callback callback;
    };
    KdCutsceneTimeline* m_timeline = nullptr;
    std::vector<Record> m_callbacks;
    std::string m_sequence;
    bool m_playing = false;
    Zaviz::PTimeScaleOffsetController* m_timeController = nullptr;
    float m_time = 0.0f;
    float m_length = 0.0f;
    std::string m_lastActor;
    std::string m_lastName;
    std::string m_lastTrack;
    float m_lastTime = 0.0f;
};

// Writes one sequence into a timeline database: the event controller, its
// scale-offset time controller with the length, and the event list with one
// attribute list per event in id order, attributes in the order above.
struct KdCutsceneEventRecord {
    float time = 0.0f;
    const char* values[kCutsceneAttributeCount] = {};
};
bool KdWriteCutsceneSequence(Zaviz::PDatabase* database, const char* cutscene, const char* sequence,
                             float length, const std::vector<KdCutsceneEventRecord>& events);
