// Fuzz target: the game cutscene player on a damaged timeline and a damaged
// cutscene scene (written as "Cutscene/Fuzz/Fuzz.ZAVZ" and
// "World/Cut_Fuzz/Cut_Fuzz.ZAVZ"), played through the context tree for ten
// seconds of 50 ms frames, simple or with quick-time events, with the game
// sound manager loading what the events name. Missing controllers, events
// with odd attributes, unknown actors, cameras and sounds must end in a
// cutscene that plays or stops cleanly: never a crash or a hang, and once
// the player is gone no actor, animated object, sound or database is left.
//
// Input: a byte of flags (bit 0: quick-time events, bit 1: the cutscene is
// asked to finish after a second), the timeline's size as 4 bytes little
// endian, the timeline file's bytes, then the scene file's bytes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/context/CContextQORV.h"
#include "app/context/CQORVContextManager.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSound.h"
#include "framework/media/QORVSoundManager.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"
#include "game/scene/entities/CSceneActorAnimState.h"

// The entry, also called by the tests over damaged inputs.
int CutsceneFuzzOne(const uint8_t* data, size_t size);

namespace {

constexpr int kFrames = 200;
constexpr int kFinishFrame = 20;
constexpr float kStepMs = 50.0f;
constexpr size_t kMaxInput = 1 << 20;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

class FixedClock : public KdClock {
public:
    FixedClock() { SetFixedStep(true, 1000.0f / kStepMs); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

// The game area the cutscene plays above.
class FuzzArea : public CContextQORV {
public:
    FuzzArea() { SetName("AreaGame"); }
    CContextRole GetContextRole() const override { return CContextRole_AreaGame; }
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The data root the input is written into, removed at exit. Sound banks for
// the names the seeds' events use are there for the preload to find.
struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-cutscene-fuzz-" + std::to_string(getpid())))
                   .string();
        for (const char* folder : {"/Common/Cutscene/Fuzz", "/Common/World/Cut_Fuzz", "/Common/Sound/BGM"})
            std::filesystem::create_directories(path + folder);
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const uint8_t* bytes, size_t size) const
    {
        std::ofstream(path + "/Common/" + name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    std::string path;
};

void Frame(CQORVContextManager* manager, KdClock& clock, float& animationClock)
{
    Zaviz::PArenaAllocator::beginFrame();
    clock.Tick();
    animationClock += kStepMs / 1000.0f;
    Zaviz::setAnimationClock(animationClock);
    manager->ProcessCommands();
    manager->Update();
}

void Play(bool qte, bool finish)
{
    CreateContextCommandPool();
    CreateContextManager();
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    {
        FixedClock clock;
        QORVSoundManager sound;
        sound.Start();
        const uint32_t soundsBefore = sound.GetSoundPool() ? sound.GetSoundPool()->GetUsedCount() : 0;
        FuzzArea area;
        manager->PushTop(area.GetChildIndex(), true);
        CQORVCutscenePlayer::CreateAll();
        CQORVCutscenePlayer* player = CQORVCutscenePlayer::GetInstance();
        float animationClock = 10.0f;
        Zaviz::setAnimationClock(animationClock);
        const int32_t mode = qte ? CQORVCutscenePlayer::kPhaseQTE : CQORVCutscenePlayer::kPhaseSimple;
        Check(player->Play(CQORVCutscenePlayer::kSceneOwn, mode, "Fuzz"));
        for (int frame = 0; frame < kFrames; ++frame) {
            if (finish && frame == kFinishFrame)
                player->SetFinishedWanted(true);
            Frame(manager, clock, animationClock);
            Check(player->GetActorCount() >= 0 && player->GetActorCount() <= CQORVCutsceneActors::kMaxActors);
            Check(player->GetEffectiveSpeed() >= 0.0f && player->GetEffectiveSpeed() <= 1.0f);
            if (player->GetStackPosition() < 0 && frame > 1)
                break;
        }
        CQORVCutscenePlayer::DestroyAll();
        Check(CQORVCutsceneActors::GetItemsInUse() == 0 && CQORVCutsceneActors::GetCharactersInUse() == 0);
        // Whatever the player preloaded, it gave back.
        Check(!sound.GetSoundPool() || sound.GetSoundPool()->GetUsedCount() == soundsBefore);
        sound.Release();
    }
    DestroyContextManager();
    DestroyContextCommandPool();
}

} // namespace

int CutsceneFuzzOne(const uint8_t* data, size_t size)
{
    if (size < 5 || size > kMaxInput)
        return 0;
    const uint8_t flags = data[0];
    uint32_t timelineSize = 0;
    std::memcpy(&timelineSize, data + 1, sizeof timelineSize);
    const size_t rest = size - 5;
    if (timelineSize > rest)
        timelineSize = uint32_t(rest);
    static FuzzRoot root;
    root.Write("Cutscene/Fuzz/Fuzz.ZAVZ", data + 5, timelineSize);
    root.Write("World/Cut_Fuzz/Cut_Fuzz.ZAVZ", data + 5 + timelineSize, rest - timelineSize);

    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    Zaviz::PGeometryEngine::addHooks();
    KdMediaEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    // Everything on the main thread, as a deterministic run has it.
    const char* arguments[] = {"GlobalUseThreadLoading=0"};
    const bool ownBoot = !KdBootManager::GetInstance();
    if (ownBoot) {
        KdCreateSingleton<KdBootManager>();
        KdBootManager::GetInstance()->LoadFile("BootDev.cfg", "", arguments, 1);
    }
    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    KdDictionaryManager* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManagerZaviz();
    const bool ownPool = !KdAnimatedObjectPool::GetInstance();
    if (ownPool)
        KdAnimatedObjectPool::Create();
    CreateActorPool();
    std::vector<Zaviz::PAnimationSlotValue> scratch(4096);
    const Zaviz::PAnimationNetworkScratch previousScratch = Zaviz::getAnimationNetworkScratch();
    Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    const float previousClock = Zaviz::getAnimationClock();
    Zaviz::PDatabase::getInternalDatabase();
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();

    Play((flags & 1) != 0, (flags & 2) != 0);

    // Whatever the bytes, nothing they made is left behind.
    Check(Zaviz::PDatabase::getDatabaseCount() == before &&
          KdAnimatedObjectPool::GetInstance()->GetUsedCount() == usedBefore);
    Zaviz::setAnimationClock(previousClock);
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    DestroyActorPool();
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    if (ownBoot)
        KdDestroySingleton<KdBootManager>();
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CutsceneFuzzOne(data, size);
}
#endif
