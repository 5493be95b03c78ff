/*
 * Plays the timed events of a cutscene by running them through an animation network. Attaching a
 * database adds a small network to it: one node, and an animation with a single zero key. Play
 * binds the event controller of a named sequence into that network and starts its time at 0. As
 * UpdateNetworks evaluates the database, events reach handleEvent, which reads their texts and
 * passes them to the player's registered callbacks; UpdateTime then tells whether the sequence is
 * still running. KdWriteCutsceneSequence makes the objects whose names and layout the playing side
 * looks up, so the two must change together.
 */
#include "framework/media/KdCutsceneTimeline.h"

#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationEventController.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"

using namespace Zaviz;

namespace {

constexpr const char* kLog = "Cutscene";
// Counts the dot, and is cut off the database's name to get the cutscene's name.
constexpr size_t kExtensionLength = 5; // ".ZAVZ"

// The database owns the object once it is added, so callers must not delete the result. If adding
// fails the object still belongs to this function, which deletes it.
template <class T> T* MakeIn(PDatabase* database, const char* name)
{
    PResult result = P_OK;
    PObject* object = database->createObject(T::classDescriptor(), name, &result);
    if (!object)
        return nullptr;
    if (database->addObject(object) != P_OK) {
        delete object;
        return nullptr;
    }
    return static_cast<T*>(object);
}

// An object of that name but of another type counts as not found, which makes the cast valid.
template <class T> T* FindIn(PDatabase* database, const char* name)
{
    PObject* object = database ? database->findObject(name) : nullptr;
    return object && object->isA(T::classDescriptor()) ? static_cast<T*>(object) : nullptr;
}

// A block of one key with all components zero. Null on failure, though a block that was already
// made stays in the database.
PAnimationChannelDataBlock* MakeBlock(PDatabase* database, const char* name, const char* keyType)
{
    PAnimationKeyType* type = findAnimationKeyType(keyType);
    PAnimationChannelDataBlock* block = MakeIn<PAnimationChannelDataBlock>(database, name);
    if (!type || !block || block->setKeyType(type, 1) != P_OK)
        return nullptr;
    // Room for exactly one key: the component count times a float, and all-zero bytes read as 0.0.
    std::memset(block->getKeys(), 0, sizeof(float) * type->getComponentCount());
    return block;
}

// The attribute of that name in the list, or null.
PUserAttribute* FindNamed(PUserAttributeList* list, PUserAttributeSemantic* semantic)
{
    return list && semantic ? list->findAttribute(semantic) : nullptr;
}

} // namespace

// The position in this table is the index used for the semantics, for the texts of an event and
// for the writer's values, so the order must match the kCutscene constants. The names also
// identify the attributes in written data: a renamed entry no longer finds its text there.
const char* const kCutsceneEventAttributeNames[kCutsceneAttributeCount] = {
    "Actor", "Name", "Track", "Label", "Method", "Param1", "Param2"};

// --- Network instance ----------------------------------------------------------

KdAnimationNetworkInstanceCutscene::KdAnimationNetworkInstanceCutscene(PDatabase* database, const char* name)
    : PAnimationNetworkInstanceSimpleHierarchy(database, name)
{
    // Looked up once here, so that an event needs no search by name for its semantics.
    for (uint32_t i = 0; i < kCutsceneAttributeCount; ++i)
        m_semantics[i] = PUserAttributeSemantic::findOrCreate(kCutsceneEventAttributeNames[i]);
}

// Turns an event into a call on the player. The id is a position in the user data of the event
// list: id 2 stands for the third object there. An event that lacks a text it needs is dropped
// whole, with a warning.
void KdAnimationNetworkInstanceCutscene::handleEvent(const PAnimationEventList::Event& event, float,
                                                     float currentTime)
{
    PAnimationTargetBlenderController* blender = getTarget();
    PAnimationDataSource* source = blender ? blender->getDataSource() : nullptr;
    // Another kind of data source has no event list to read, so it is passed over without a
    // warning.
    if (!source || !source->isA(PAnimationEventController::classDescriptor()))
        return;
    PAnimationEventList* events = static_cast<PAnimationEventController*>(source)->getEventList();
    if (!events || event.id < 0) {
        KdLog::Warning(kLog, "event %d has no event list", int(event.id));
        return;
    }
    PObject* data = events->getFirstUserData();
    // Stops at the end of the user data, so an id beyond the last object ends in null and the
    // warning below.
    for (int32_t i = 0; data && i < event.id; ++i)
        data = events->getNextUserData(data);
    PUserAttributeList* list = data ? PUserAttributeList::asUserAttributeList(data) : nullptr;
    if (!list) {
        KdLog::Warning(kLog, "event %d of \"%s\" has no attribute list", int(event.id), source->getName());
        return;
    }
    const char* texts[kCutsceneAttributeCount] = {};
    for (uint32_t i = 0; i < kCutsceneAttributeCount; ++i) {
        // The label is not needed to dispatch, so an event without one is still valid.
        if (i == kCutsceneLabel)
            continue;
        PUserAttribute* attribute = FindNamed(list, m_semantics[i]);
        // An empty text passes; just a missing attribute, one that gives no string, or a null text
        // drops the event.
        if (!attribute || attribute->getStringValue(&texts[i]) != P_OK || !texts[i]) {
            KdLog::Warning(kLog, "event %d of \"%s\" lacks its \"%s\" text", int(event.id), source->getName(),
                           kCutsceneEventAttributeNames[i]);
            return;
        }
    }
    // Tested after the texts, so faulty events are reported even with no player attached.
    if (!m_player)
        return;
    // Recorded before the dispatch, so that a callback can already ask the player which event it
    // is handling.
    m_player->SetLastEvent(texts[kCutsceneActor], texts[kCutsceneName], texts[kCutsceneTrack], currentTime);
    m_player->DispatchEvent(texts[kCutsceneMethod], texts[kCutsceneParam1], texts[kCutsceneParam2]);
}

// --- Timeline ------------------------------------------------------------------

KdCutsceneTimeline::~KdCutsceneTimeline()
{
    Unload();
}

// The timeline keeps the id and looks the database up on each use; id 0 means none is attached.
PDatabase* KdCutsceneTimeline::GetDatabasePointer() const
{
    return m_database ? PDatabase::lookupDatabase(m_database) : nullptr;
}

bool KdCutsceneTimeline::Load(const char* folder, const char* name)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files || !folder || !name)
        return false;
    KdStringCopy fileName;
    fileName.Format("%s.ZAVZ", name);
    KdStringCopy path(files->FindFile(folder, fileName.GetText(), true));
    return LoadPath(path.GetText());
}

bool KdCutsceneTimeline::LoadPath(const char* path)
{
    // Comes before the arguments are checked, so a failed call also leaves the timeline empty and
    // not on its former database.
    Unload();
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader || !path || !*path)
        return false;
    uint32_t id = 0;
    if (!loader->Load(path, id, false, KdLoader::DefaultLoadOptions)) {
        KdLog::Error(kLog, "the timeline \"%s\" does not load", path);
        return false;
    }
    // A failed Attach forgets the id but does not release the database, as m_loaded is still false
    // at that point. The release is therefore done here.
    if (!Attach(id)) {
        if (KdLoader* owner = KdLoader::GetInstance())
            owner->ReleaseDatabase(id);
        return false;
    }
    // Marks the database as this timeline's to release. It has to follow Attach, whose opening
    // Unload clears the flag.
    m_loaded = true;
    return true;
}

// Uses a database that is already loaded. Called directly it leaves m_loaded false, so a later
// Unload only forgets the database and its owner still has to release it.
bool KdCutsceneTimeline::Attach(uint32_t id)
{
    Unload();
    m_database = id;
    PDatabase* database = GetDatabasePointer();
    const char* fullName = database ? database->getName() : nullptr;
    const char* base = fullName ? fullName : "";
    // Keeps what follows the last separator of either kind: "Common/Intro/Intro.ZAVZ" becomes
    // "Intro.ZAVZ", and the cut below makes it "Intro".
    for (const char* c = base; *c; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    const size_t length = std::strlen(base);
    // Just the length is tested, not the extension itself. It keeps the subtraction below from
    // wrapping round or leaving an empty name.
    if (length <= kExtensionLength) {
        KdLog::Error(kLog, "the timeline \"%s\" has no name before its extension", base);
        Unload();
        return false;
    }
    m_name.assign(base, length - kExtensionLength);
    bool made = false;
    {
        // The scope gives the write lock back before the failure path calls Unload.
        PDatabaseWriteLock lock(m_database, true);
        made = lock.get() && AddNetworkObjects(lock.get());
    }
    if (!made) {
        KdLog::Error(kLog, "the timeline \"%s\" cannot hold its network", m_name.c_str());
        Unload();
        return false;
    }
    return true;
}

// Makes all the objects first and tests them together. On failure those already added stay in the
// database, and the caller's Unload drops the pointers to them.
bool KdCutsceneTimeline::AddNetworkObjects(PDatabase* database)
{
    m_blender = MakeIn<PAnimationTargetBlenderController>(database, "CSAnimationTargetBlenderController");
    PObject* instance = PObject::createInPool<KdAnimationNetworkInstanceCutscene>(
        nullptr, database, "CSAnimationNetworkInstanceCutscene");
    if (instance && database->addObject(instance) != P_OK) {
        delete instance;
        instance = nullptr;
    }
    m_instance = static_cast<KdAnimationNetworkInstanceCutscene*>(instance);
    m_set = MakeIn<PAnimationSet>(database, "CSAnimationSet");
    PAnimation* animation = MakeIn<PAnimation>(database, "CSAnimation");
    PAnimationChannel* channel = MakeIn<PAnimationChannel>(database, "CSAnimationChannel");
    PAnimationChannelDataBlock* times = MakeBlock(database, "CSAnimationChannelTimeBlock", "Time");
    PAnimationChannelDataBlock* values = MakeBlock(database, "CSAnimationChannelValueBlock", "Translation");
    m_node = MakeIn<PNode>(database, "CSAnimatedNode");
    if (!m_blender || !m_instance || !m_set || !animation || !channel || !times || !values || !m_node)
        return false;
    if (channel->setTimeBlock(times, nullptr) != P_OK || channel->setValueBlock(values, nullptr) != P_OK)
        return false;
    // The channel is added under the node's own name, which ties the animation to that node. The
    // set is rebuilt after the animation has joined it, so that its tables include the channel.
    if (animation->addChannel(channel, m_node->getName()) != P_OK || m_set->addAnimation(animation) != P_OK ||
        m_set->rebuild() != P_OK)
        return false;
    return m_blender->setAnimationSet(m_set, nullptr) == P_OK;
}

// Can be called at any time, also twice or with nothing attached. The player is taken off the
// instance first, while the instance still exists.
void KdCutsceneTimeline::Unload()
{
    if (m_instance)
        m_instance->SetPlayer(nullptr);
    if (m_database && m_loaded) {
        if (KdLoader* loader = KdLoader::GetInstance())
            loader->ReleaseDatabase(m_database);
    }
    m_database = 0;
    m_loaded = false;
    // These point at objects the database owns, so they are cleared together with its id and never
    // deleted here.
    m_blender = nullptr;
    m_instance = nullptr;
    m_set = nullptr;
    m_node = nullptr;
    m_bound = nullptr;
    m_name.clear();
}

// The length is the first attribute of the first user data on the time controller, where the
// writer puts it. On false the caller's value is left unchanged.
bool KdCutsceneTimeline::ReadLength(PTimeScaleOffsetController* controller, float& length)
{
    PObject* data = controller ? controller->getFirstUserData() : nullptr;
    PUserAttributeList* list = data ? PUserAttributeList::asUserAttributeList(data) : nullptr;
    PUserAttribute* attribute = list && list->getCount() ? list->getAttribute(0) : nullptr;
    if (!attribute || attribute->getType() != PUserAttribute::kFloat)
        return false;
    length = attribute->getFloat();
    return true;
}

PTimeScaleOffsetController* KdCutsceneTimeline::BindSequence(const char* sequence)
{
    // Cleared up front, so that after a failed bind SetSpeed does nothing instead of changing the
    // previous sequence.
    m_bound = nullptr;
    PDatabase* database = GetDatabasePointer();
    if (!database || !m_instance || !sequence)
        return nullptr;
    KdStringCopy name;
    // Sequence "Shot1" of cutscene "Intro" is looked up as "EventController_Intro_Shot1".
    name.Format("EventController_%s_%s", m_name.c_str(), sequence);
    auto* controller = FindIn<PAnimationEventController>(database, name.GetText());
    if (!controller) {
        KdLog::Error(kLog, "the timeline \"%s\" has no \"%s\"", m_name.c_str(), name.GetText());
        return nullptr;
    }
    PTimeController* time = controller->getTimeController();
    // Starting a sequence and changing its speed both need a scale and an offset, so another kind
    // of time controller is refused.
    if (!time || !time->isA(PTimeScaleOffsetController::classDescriptor())) {
        KdLog::Error(kLog, "\"%s\" has no scale-offset time controller", name.GetText());
        return nullptr;
    }
    auto* scaled = static_cast<PTimeScaleOffsetController*>(time);
    float length = 0.0f;
    if (!ReadLength(scaled, length)) {
        KdLog::Error(kLog, "\"%s\" has no length", name.GetText());
        return nullptr;
    }
    if (!controller->getEventList()) {
        KdLog::Error(kLog, "\"%s\" has no event list", name.GetText());
        return nullptr;
    }
    // Taken once the lookups have succeeded and held to the return, as the calls below change
    // objects in the database.
    PDatabaseWriteLock lock(m_database, true);
    // The instance is bound last, when the blender already has its animation set and its data
    // source.
    if (controller->setAnimationSet(m_set, nullptr) != P_OK ||
        m_blender->setDataSource(controller, nullptr) != P_OK ||
        m_instance->bind(m_blender, m_node) != P_OK) {
        KdLog::Error(kLog, "\"%s\" does not bind", name.GetText());
        return nullptr;
    }
    m_bound = scaled;
    return scaled;
}

// Shifts the offset by the jump the new scale causes, so playback goes on from the same moment. If
// the time reads 6 before and 16 after the change, the offset drops by 10 and the time reads 6
// again.
void KdCutsceneTimeline::SetSpeed(float speed)
{
    if (!m_bound)
        return;
    const float before = m_bound->getTime();
    m_bound->setScale(speed);
    const float after = m_bound->getTime();
    m_bound->setOffset(m_bound->getOffset() + before - after);
}

void KdCutsceneTimeline::UpdateNetworks()
{
    if (PDatabase* database = GetDatabasePointer())
        database->updateAnimationNetworksBatched();
}

void KdCutsceneTimeline::SetPlayer(KdCutscenePlayer* player)
{
    if (m_instance)
        m_instance->SetPlayer(player);
}

// --- Player --------------------------------------------------------------------

KdCutscenePlayer::~KdCutscenePlayer()
{
    // The timeline's instance holds a plain pointer to this player, so it is cleared before the
    // player goes. A timeline still set here must therefore be alive.
    if (m_timeline)
        m_timeline->SetPlayer(nullptr);
}

void KdCutscenePlayer::SetTimeline(KdCutsceneTimeline* timeline)
{
    m_timeline = timeline;
    // The controller belongs to the timeline that was set before, so it is dropped and Play has to
    // be called again.
    m_timeController = nullptr;
    m_playing = false;
    if (timeline)
        timeline->SetPlayer(this);
}

// A method may be registered more than once. DispatchEvent calls the earliest record and
// UnregisterEvent removes the latest, so a second registration stays unused until the first is
// gone.
void KdCutscenePlayer::RegisterEvent(const char* method, Callback callback)
{
    if (method)
        m_callbacks.push_back(Record{method, std::move(callback)});
}

void KdCutscenePlayer::UnregisterEvent(const char* method)
{
    if (!method)
        return;
    for (auto it = m_callbacks.rbegin(); it != m_callbacks.rend(); ++it) {
        if (it->method == method) {
            // The base of a reverse iterator lies one element further on, so the next one's base
            // is the record just found. The return follows at once because erasing invalidates the
            // loop's iterators.
            m_callbacks.erase(std::next(it).base());
            return;
        }
    }
}

// The first record with that method decides the result, and later ones are not tried. False means
// no method, no record or an empty callback; null parameters arrive as empty texts.
bool KdCutscenePlayer::DispatchEvent(const char* method, const char* param1, const char* param2)
{
    if (!method)
        return false;
    for (const Record& record : m_callbacks)
        if (record.method == method)
            return record.callback ? record.callback(param1 ? param1 : "", param2 ? param2 : "") : false;
    return false;
}

// Binding checks the sequence name, the time controller and the length, so a controller in hand
// means all three are there. On failure the player is left stopped.
bool KdCutscenePlayer::Play(const char* sequence)
{
    m_playing = false;
    m_timeController = m_timeline ? m_timeline->BindSequence(sequence) : nullptr;
    if (!m_timeController)
        return false;
    m_timeController->setScale(1.0f);
    // With scale 1, the negated clock makes the sequence start at time 0: at clock 12.5 the offset
    // is -12.5.
    m_timeController->setOffset(-getAnimationClock());
    m_length = 0.0f;
    KdCutsceneTimeline::ReadLength(m_timeController, m_length);
    m_sequence = sequence;
    m_time = 0.0f;
    m_playing = true;
    // Clears the event of an earlier run, so that it is not taken for one of this sequence.
    SetLastEvent("", "", "", 0.0f);
    return true;
}

void KdCutscenePlayer::SetSpeed(float speed)
{
    // Once UpdateTime has found the end, speed changes are ignored until the next Play.
    if (m_playing && m_timeline)
        m_timeline->SetSpeed(speed);
}

void KdCutscenePlayer::UpdateTime()
{
    if (!m_timeController)
        return;
    m_time = m_timeController->getTime();
    // The end itself still counts as playing: with length 3.0, time 3.0 plays and 3.01 does not.
    // At speed 0 the time stands still and the sequence stays playing.
    m_playing = m_length >= m_time;
}

// A null text is stored as an empty one.
void KdCutscenePlayer::SetLastEvent(const char* actor, const char* name, const char* track, float time)
{
    m_lastActor = actor ? actor : "";
    m_lastName = name ? name : "";
    m_lastTrack = track ? track : "";
    m_lastTime = time;
}

// --- Writer --------------------------------------------------------------------

bool KdWriteCutsceneSequence(PDatabase* database, const char* cutscene, const char* sequence, float length,
                             const std::vector<KdCutsceneEventRecord>& events)
{
    if (!database || !cutscene || !sequence)
        return false;
    // BindSequence builds the same ending from the file's base name, so the cutscene name given
    // here must equal that name: "Intro" for "Intro.ZAVZ".
    const std::string suffix = std::string(cutscene) + "_" + sequence;
    auto* controller = MakeIn<PAnimationEventController>(database, ("EventController_" + suffix).c_str());
    auto* time = MakeIn<PTimeScaleOffsetController>(database, ("TimeController_" + suffix).c_str());
    auto* lengthList = MakeIn<PUserAttributeList>(database, ("Length_" + suffix).c_str());
    auto* list = MakeIn<PAnimationEventList>(database, ("Events_" + suffix).c_str());
    // This and the later failures return without undoing anything: objects already added stay in
    // the database.
    if (!controller || !time || !lengthList || !list || lengthList->resize(1) != P_OK)
        return false;
    lengthList->getAttribute(0)->setFloat(length);
    if (time->addUserData(lengthList, nullptr) != P_OK ||
        controller->setTimeController(time, nullptr) != P_OK ||
        controller->setEventList(list, nullptr) != P_OK)
        return false;
    // The id is the index in the input, and the attribute lists are added in the same order. That
    // order is what lets handleEvent find an event's texts by counting.
    for (size_t id = 0; id < events.size(); ++id) {
        const KdCutsceneEventRecord& record = events[id];
        if (list->insertEvent(PAnimationEventList::Event{record.time, int32_t(id)}) != P_OK)
            return false;
        auto* attributes =
            MakeIn<PUserAttributeList>(database, ("Event_" + suffix + "_" + std::to_string(id)).c_str());
        if (!attributes || attributes->resize(kCutsceneAttributeCount) != P_OK)
            return false;
        for (uint32_t i = 0; i < kCutsceneAttributeCount; ++i) {
            PUserAttribute* attribute = attributes->getAttribute(i);
            attribute->setSemantic(PUserAttributeSemantic::findOrCreate(kCutsceneEventAttributeNames[i]));
            // A missing value is written as an empty text, because an event that lacks one of its
            // required texts is dropped when it plays.
            if (attribute->setString(record.values[i] ? record.values[i] : "") != P_OK)
                return false;
        }
        if (list->addUserData(attributes, nullptr) != P_OK)
            return false;
    }
    return true;
}
