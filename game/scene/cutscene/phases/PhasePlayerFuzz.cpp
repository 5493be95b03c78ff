// libFuzzer target: both phase players run on damaged timelines, with
// random quick-time-event parameters and scripted input. The timeline's
// animations (gaps and odd numbers after "Progress" and "Fail", names
// without "_", unknown actors) give the last progress index; its sequences
// and their lengths are listed apart, so that a Progress or Fail sequence
// may be missing. Whatever the data, the play speed stays between 0 and 1,
// the progress index stays within the sequences that exist, the last index
// within the 32 sequences, and a stopped player holds no input pattern.
// The same animations then make the cutscene's actors on a scene whose only
// item is "Box": at most one actor binds, and releasing it takes every
// animation it lent back.
//
// Input: four parts separated by form feeds (0x0C): a first byte of flags
// (bit 0: a pad, bit 1: the simple player) followed by animation names, one
// per line; the sequences as lines "name length"; the input parameters, one
// line "kind direction command time bullet action failure" taken in turn
// at each "OnBeginQTE"; the input script.
#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdAnimationTransitionController.h"
#include "framework/media/KdInputManagerWin32.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"
#include "game/scene/cutscene/actors/CQORVCutsceneScene.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerHost.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerQTE.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The entry, also called by the tests over damaged inputs.
int PhasePlayerFuzzOne(const uint8_t* data, size_t size);

namespace {

// 600 frames of 1/30 second make 20 seconds of play, the same as the longest sequence length an
// input can ask for.
constexpr int32_t kFrames = 600;
// Applies to each part read by lines. It is twice the player's 32 sequences, so an input can name
// more than the player has room for.
constexpr size_t kLinesRead = 64;
// In seconds. It has to agree with the 30 steps per second of FixedClock, or the sequences and the
// input would run at different rates.
constexpr float kFrame = 1.0f / 30.0f;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// With both measuring functions empty, the step stays at the fixed 30 per second however long a
// frame really takes, so the same input gives the same run again.
class FixedClock : public KdClock {
public:
    FixedClock() { SetFixedStep(true, 30.0f); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

class FixedFrameHost : public FWInputManagerHost {
public:
    // This interface wants milliseconds, so the host answers 33.3 for each frame.
    float GetLastFrameDuration() override { return kFrame * 1000.0f; }
};

// Aborts in every build, unlike assert, which NDEBUG removes. libFuzzer reports the abort as a
// crash and keeps the input that led to it.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Cuts the input at its first three form feeds and returns four strings whatever the input. "A", a
// form feed and "B" give "A", "B" and two empty parts.
std::vector<std::string> SplitParts(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Once four parts exist, a further form feed is plain data and stays in the input script.
        if (data[i] == 0x0C && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    // Lets the caller index parts 0 to 3 without looking at the size.
    parts.resize(4);
    return parts;
}

// Empty lines are kept and count towards the limit. The callers deal with them: nameless
// animations and sequences are skipped, while an empty parameter line still takes its turn.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (lines.size() < kLinesRead && std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// Stands in for the cutscene around a player: a sequence is only a name with a length and a clock
// that Advance moves. It also takes the script's part by answering the quick-time event with
// parameters from the input.
class FuzzHost : public CQORVPhasePlayerHost {
public:
    bool PlaySequence(const char* sequence) override
    {
        // A name that was not listed stops whatever was playing, clears time and length and
        // returns false. This is how the player meets a missing Progress or Fail sequence.
        const auto found = lengths.find(sequence);
        playing = found != lengths.end();
        length = playing ? found->second : 0.0f;
        time = 0.0f;
        return playing;
    }
    bool IsSequencePlaying() const override { return playing; }
    float GetSequenceTime() const override { return time; }
    float GetSequenceLength() const override { return length; }
    Zaviz::PDatabase* GetTimelineDatabase() const override { return database; }
    float GetPlaySpeed() const override { return speed; }
    void SetPlaySpeed(float value) override
    {
        // Tested at each write, so the abort happens inside the call that set the bad speed and
        // its stack shows who made it.
        Check(std::isfinite(value) && value >= 0.0f && value <= 1.0f);
        speed = value;
    }
    bool HasFocus() const override { return true; }
    const char* GetMiniGameName() const override { return "Fuzz"; }
    void SetReplayWanted(bool) override {}
    void RaiseScriptEvent(const char* event, const char*, const char*) override
    {
        // The simple player leaves qte null, so its events end here. The empty test also protects
        // the modulo below from a division by zero.
        if (!qte || std::string(event) != "OnBeginQTE" || parameters.empty())
            return;
        // The lines are used in rotation: with three of them, the fourth event takes the first
        // again.
        std::istringstream line(parameters[next++ % parameters.size()]);
        std::string kind, direction, command, action, failure;
        // A line that stops after the command keeps these defaults, one second with bullet time
        // on. A time that is not a number is read as 0 and ends the reading, so bullet stays 1 and
        // both music names stay empty.
        float seconds = 1.0f;
        int bullet = 1;
        line >> kind >> direction >> command >> seconds >> bullet >> action >> failure;
        qte->SetKind(kind.c_str(), direction.c_str(), command.c_str());
        qte->SetScriptTime(seconds);
        qte->SetBulletTime(bullet != 0);
        qte->SetMusic(action.c_str(), failure.c_str());
    }
    void PlaySFX(const char*) override {}
    void PlayMusic(const char*, bool) override {}
    void StopMusic() override {}

    // Moves the sequence by one frame at the player's speed. A sequence of 0.05 seconds at speed 1
    // still plays after the first step (0.033) and has ended after the second (0.067). At speed 0
    // the time stands still and the sequence cannot end.
    void Advance()
    {
        if (!playing)
            return;
        time += kFrame * speed;
        playing = time <= length;
    }

    std::map<std::string, float> lengths;
    Zaviz::PDatabase* database = nullptr;
    float time = 0.0f;
    float length = 0.0f;
    bool playing = false;
    float speed = 1.0f;
    // Set only while a CQORVPhasePlayerQTE is being played. Play and RaiseScriptEvent take null to
    // mean the simple player.
    CQORVPhasePlayerQTE* qte = nullptr;
    std::vector<std::string> parameters;
    // Counts the events answered so far and is reduced to a line index only where it is used.
    size_t next = 0;
};

// A scene whose only item is "Box".
class FuzzScene : public CQORVCutsceneScene {
public:
    Zaviz::PNode* FindNode(const char* name) override { return IsBox(name) ? box : nullptr; }
    KdAnimatedObject* FindAnimatedObject(const char* name) override
    {
        return IsBox(name) ? &object : nullptr;
    }
    // Entities are counted, not stored: MakeActors needs only to see that each actor was added
    // once and removed once.
    void AddEntity(CSceneEntity*) override { ++entities; }
    void RemoveEntity(CSceneEntity*) override { --entities; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }

    static bool IsBox(const char* name) { return name && std::strcmp(name, "Box") == 0; }

    Zaviz::PNode* box = nullptr;
    KdAnimatedObject object;
    int32_t entities = 0;
};

// Returns null when the object cannot be made or added. An object the database refused is deleted
// here, because nothing else would free it.
template <class T> T* MakeObject(Zaviz::PDatabase* database, const char* name)
{
    Zaviz::PResult result = 0;
    Zaviz::PObject* object = database->createObject(T::classDescriptor(), name, &result);
    if (object && database->addObject(object) != 0) {
        delete object;
        object = nullptr;
    }
    return static_cast<T*>(object);
}

// Builds a small scene beside the timeline, makes the actors, works them and takes everything down
// again. It leaves nothing behind, since the players run on the same timeline afterwards.
void MakeActors(Zaviz::PDatabase* timeline)
{
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("PhaseFuzzScene", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (!database || !timeline)
        return;
    database->setLoaded();
    FuzzScene scene;
    scene.box = MakeObject<Zaviz::PNode>(database, "Box");
    auto* set = MakeObject<Zaviz::PAnimationSet>(database, "BoxSet");
    // If either object is missing, scene.object is left without Init. The actors are still
    // attempted, and the IsWired test further down covers this case.
    if (scene.box && set) {
        scene.box->addUserData(set, nullptr);
        scene.object.Init(scene.box);
    }
    // Both pools are made before Create asks for actors, and they are destroyed in the opposite
    // order once the actors are released.
    CreateActorPool();
    CQORVCutsceneActors::CreatePools();
    CQORVCutsceneActor* actors[CQORVCutsceneActors::kMaxActors] = {};
    const int32_t count =
        CQORVCutsceneActors::Create(timeline, &scene, actors, CQORVCutsceneActors::kMaxActors);
    // FindNode and FindAnimatedObject know only "Box", so however many names the timeline holds,
    // no second actor may appear. The entity count shows that each actor made was also added to
    // the scene.
    Check(count >= 0 && count <= 1 && scene.entities == count);
    for (int32_t i = 0; i < count; ++i) {
        Check(std::strcmp(actors[i]->GetName(), "Box") == 0);
        // The timeline need not have an animation for this state, so the call is also made with a
        // name that leads to no clip.
        actors[i]->SetState("Progress0");
        actors[i]->SetSpeed(0.5f);
        actors[i]->SetPaused(true);
        actors[i]->SetPaused(false);
        actors[i]->SetVisible(false);
        actors[i]->SetVisible(true);
    }
    CQORVCutsceneActors::Release(actors, count);
    Check(CQORVCutsceneActors::GetItemsInUse() == 0 && scene.entities == 0);
    // The object's set outlives the actors, while the timeline's animations belong to another
    // database. One left in the set would dangle once that database is destroyed, so none may
    // still name the timeline as its owner. Empty slots are allowed.
    if (scene.object.IsWired()) {
        Zaviz::PAnimationSet* lent = scene.object.GetAnimationSet();
        for (uint32_t i = 0; i < lent->getAnimationCount(); ++i)
            Check(!lent->getAnimation(i) || lent->getAnimation(i)->getDatabase() != timeline);
    }
    CQORVCutsceneActors::DestroyPools();
    DestroyActorPool();
    // The object works on the box node, so it lets go before the database with that node is
    // destroyed.
    scene.object.Release();
    Zaviz::PDatabase::destroyDatabase(id);
}

// Takes one player through its whole life: Load, Start, the frames, Stop, Unload. The limits are
// tested after each update and not just at the end, so a brief overrun is caught too.
void Play(FuzzHost& host, CQORVPhasePlayer& player, KdInputManagerWin32& input)
{
    player.Load();
    player.Start();
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        // The order matters: devices, then input manager, then sequence time, then player. The
        // player thus decides on the input and the time of the same frame.
        FWInputDevice::PollAll();
        input.Update();
        host.Advance();
        player.Update();
        if (host.qte) {
            Check(host.qte->GetLastProgressIndex() < CQORVPhasePlayerQTE::kMaxProgressSequences);
            // The index may equal the number of sequences, one past the last, but not exceed it:
            // with three listed, 3 passes and 4 aborts.
            Check(host.qte->GetProgressIndex() >= 0 &&
                  size_t(host.qte->GetProgressIndex()) <= host.lengths.size() &&
                  host.qte->GetProgressIndex() <= CQORVPhasePlayerQTE::kMaxProgressSequences);
        }
        // Paused after the update of frame 300 and resumed after that of frame 303, so three
        // updates run paused while the host's clock is still being advanced.
        if (frame == kFrames / 2)
            player.SetPaused(true);
        if (frame == kFrames / 2 + 3)
            player.SetPaused(false);
    }
    player.Stop();
    // Tested between Stop and Unload, so that it is Stop alone that must have given the patterns
    // back.
    if (host.qte) {
        for (int32_t kind = 0; kind < CQORVPhasePlayerQTE::kKindCount; ++kind)
            Check(host.qte->GetReference(kind).GetCount() == 0);
    }
    player.Unload();
}

} // namespace

// Runs one input from set-up to tear-down. The fuzzer calls this again and again in one process,
// so each global pointer set to a local here must be reset before the return.
int PhasePlayerFuzzOne(const uint8_t* data, size_t size)
{
    // The shift binds before the comparison: 65536 bytes are still run, 65537 are not.
    if (size > 1 << 16)
        return 0;
    QuietLog quietLog;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quietLog);
    QuietEngine quiet;
    Zaviz::setPrintCallback(&quiet);
    // The hooks come before initialise, so that the engine starts with the classes of all three
    // modules known.
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    KdMediaEngine::addHooks();
    // An engine started before the animated objects' classes were hooked in
    // is started again with them.
    if (Zaviz::isInitialised() && !KdAnimationTransitionController::classDescriptor()->create)
        Zaviz::terminate();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    const std::vector<std::string> parts = SplitParts(data, size);
    // Without a first byte the flags are 0, which means the mouse and the quick-time-event player.
    const uint8_t flags = parts[0].empty() ? 0 : uint8_t(parts[0][0]);
    FuzzHost host;
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("PhaseFuzz", nullptr, &result);
    host.database = Zaviz::PDatabase::lookupDatabase(id);
    if (host.database) {
        host.database->setLoaded();
        for (const std::string& name : Lines(parts[0].empty() ? "" : parts[0].substr(1))) {
            // A repeated name is skipped, so each name stands for one animation in the timeline.
            if (name.empty() || host.database->hasObjectNamed(name.c_str()))
                continue;
            Zaviz::PObject* animation =
                host.database->createObject(Zaviz::PAnimation::classDescriptor(), name.c_str(), &result);
            if (animation && host.database->addObject(animation) != 0)
                delete animation;
        }
    }
    for (const std::string& line : Lines(parts[1])) {
        std::istringstream fields(line);
        std::string name;
        float length = 1.0f;
        fields >> name >> length;
        // Brings any length into 0 to 20 seconds: -3 becomes 3, 1e99 becomes 20, and a missing
        // length stays 1. A repeated name keeps its last length.
        if (!name.empty())
            host.lengths[name] = std::isfinite(length) ? std::fmin(std::fabs(length), 20.0f) : 1.0f;
    }
    host.parameters = Lines(parts[2]);
    MakeActors(host.database);

    const char* arguments[] = {(flags & 1) ? "DeviceTypeMouse=0" : "DeviceTypeMouse=1"};
    KdCreateSingleton<KdBootManager>();
    KdBootManager::GetInstance()->LoadFile("BootDev.cfg", "", arguments, 1);
    InputScriptedSource source;
    std::string error;
    // A damaged script must not end the run, so an empty one takes its place.
    if (!source.LoadText(parts[3], error))
        source.LoadText("", error);
    PlatformWindowHeadless window;
    PlatformWindowCreateInfo info;
    info.width = 640;
    info.height = 480;
    window.Create(info);
    // The source, the window and the input host are locals, known to the input code by pointer.
    // They are unhooked below, before they go out of scope.
    FWInputDevice::SetSource(&source);
    FWInputDevice::ResetRegistry(&window);
    FixedFrameHost inputHost;
    KdInputManager::SetHost(&inputHost);
    {
        // The block ends the clock and the input manager while the input host is still set.
        FixedClock clock;
        KdInputManagerWin32 input;
        input.Init();
        KdUserCommandManagerQORVWin32* commands = KdCreateSingleton<KdUserCommandManagerQORVWin32>();
        commands->Setup();
        {
            // The pattern manager is made before the player and so outlives it, which lets the
            // player give its patterns back. It is gone before the command manager is destroyed.
            CInputPatternManager patterns;
            patterns.Init();
            if (flags & 2) {
                CQORVPhasePlayerSimple simple(&host);
                Play(host, simple, input);
            } else {
                CQORVPhasePlayerQTE qte(&host);
                // Needed before Play, because the first "OnBeginQTE" looks here for the player. It
                // is cleared before the player goes out of scope.
                host.qte = &qte;
                Play(host, qte, input);
                host.qte = nullptr;
            }
        }
        KdDestroySingleton<KdUserCommandManager>();
        // The range belongs to the class, not to the manager just destroyed, so it is set to fixed
        // values for the next run.
        KdUserCommandManagerQORV::SetAnyButtonRange(9, 9);
    }
    KdInputManager::SetHost(nullptr);
    FWInputDevice::DeleteAll();
    FWInputDevice::SetSource(nullptr);
    KdDestroySingleton<KdBootManager>();
    // The players reach the timeline through the host, so it is destroyed only after they are
    // gone.
    if (host.database)
        Zaviz::PDatabase::destroyDatabase(id);
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// Left out when QORV_FUZZ_REPLAY is defined, so that another program can call PhasePlayerFuzzOne
// itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PhasePlayerFuzzOne(data, size);
}
#endif
