// Fuzz target: any bytes as the scene file of a character folder, loaded as
// an extern multi-animation scene (the scene root animated, with the
// hierarchies its templates name) and as an embedded one, its networks
// instantiated and every animation played, looped, blended, posed and
// updated in batches for a few frames. A damaged scene must fail cleanly or
// play: never a crash, a hang, or a database left behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdExternAnimObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"

namespace {

// Swallows the log lines that damaged input sets off. One is made for each input and is the
// current log only until that run ends.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// The same silence for what the engine prints through its own callback.
class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    // The process id in the name keeps fuzz processes that run side by side from writing over each
    // other's scene file. The subfolder matches the "Common" search list and the "Fuzz" folder
    // that the loads ask for.
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-anim-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/Fuzz");
    }
    // The error-code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the process.
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

constexpr int32_t kMaxAnimationsPlayed = 8;
// Four steps of 0.1 seconds add up to 0.4, the default blend duration.
constexpr int kFrames = 4;

// An object without a set counts -1 animations, so its inner loop is skipped while the calls after
// it still run.
void Play(KdMultiAnimObject& scene)
{
    for (uint32_t i = 0; i < scene.GetAnimatedObjectCount(); ++i) {
        KdAnimatedObject* object = scene.GetAnimatedObject(i);
        const int32_t count = object->GetAnimationCount();
        for (int32_t a = 0; a < count && a < kMaxAnimationsPlayed; ++a) {
            // Even indices loop and every index but the first blends: 0 loops unblended, 1 plays
            // once blended, 2 loops blended.
            object->PlayAnimation(object->GetAnimation(a), a % 2 == 0, a > 0);
            for (int frame = 0; frame < kFrames; ++frame) {
                // The clock moves before the update, so that each evaluation sees a new time.
                Zaviz::advanceAnimationClock(0.1f);
                scene.UpdateAnimations(true);
                object->IsPlaying();
                object->IsAnimationFinished();
                // A NaN progress counts as a failure only while the current animation is the void
                // one; with a clip from the input it is let through.
                if (std::isnan(object->GetProgress()) &&
                    object->GetCurrentAnimation() == object->GetVoidAnimation())
                    __builtin_trap();
            }
        }
        object->PoseAtFraction(object->GetAnimation(0), 0.5f);
        object->PlayNext();
        object->SetSpeed(2.0f);
        scene.UpdateAnimations(true);
        object->Stop();
    }
}

} // namespace

// The entry, also called by the replay of the seeds.
int KdAnimatedObjectFuzzOne(const uint8_t* data, size_t size);

int KdAnimatedObjectFuzzOne(const uint8_t* data, size_t size)
{
    // The shift binds before the comparison: inputs above 1,048,576 bytes are skipped, one of
    // exactly that size still runs.
    if (size > 1 << 20)
        return 0;
    // Made by the first input that gets this far and shared by the later ones, so the directory is
    // not created and removed for each run.
    static FuzzRoot root;
    // From here on the run changes global state that the end of the function puts back, so a
    // return added in between would leave pointers to these locals behind.
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    KdMediaEngine::addHooks();
    // An engine already running whose target blender element has no creator was started without
    // the hooks above. It is stopped here, so that the next step starts it again with them.
    if (Zaviz::isInitialised() && !Zaviz::PElementSchema::find("KADRISTARGETBLENDER")->create)
        Zaviz::terminate();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // before a load opens the file. Truncation drops the tail of a longer earlier input.
    std::ofstream(root.path + "/Common/Fuzz/Scene.ZAVZ", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    // Loader, file manager and pool are made only where none exists and only those are destroyed
    // at the end; a host that already has its own keeps them.
    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    const bool ownPool = !KdAnimatedObjectPool::GetInstance();
    if (ownPool)
        KdAnimatedObjectPool::Create();
    std::vector<Zaviz::PAnimationSlotValue> scratch(4096);
    const Zaviz::PAnimationNetworkScratch previousScratch = Zaviz::getAnimationNetworkScratch();
    Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    const float previousClock = Zaviz::getAnimationClock();
    Zaviz::setAnimationClock(0.0f);
    // Asked for ahead of the count below, as a first use during a load would otherwise look like a
    // database left behind.
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();

    {
        // The inner scopes end each scene's life before the counts are compared.
        KdExternAnimObject scene;
        scene.LoadFromFolder("Fuzz", "Scene.ZAVZ", false, KdLoader::DefaultLoadOptions);
        scene.InstantiateNetworks();
        Play(scene);
        scene.FindCamera("Camera");
        scene.FindAnimatedObject("Stage");
        scene.SetSceneRoot(scene.GetSceneRoot());
        scene.ReleaseNetworks();
        scene.Unload();
    }
    {
        KdEmbedAnimObject screen;
        const char* path = KdFileManager::GetInstance()->FindFile("Fuzz", "Scene.ZAVZ", false);
        if (path && path[0]) {
            // Copied, so that the path does not depend on the storage FindFile returned.
            const std::string found(path);
            screen.Load(found.c_str(), KdLoader::DefaultLoadOptions);
            Play(screen);
            screen.Unload();
        }
    }

    // Whatever the bytes, nothing they made is left behind.
    if (Zaviz::PDatabase::getDatabaseCount() != before ||
        KdAnimatedObjectPool::GetInstance()->GetUsedCount() != usedBefore)
        __builtin_trap();
    Zaviz::setAnimationClock(previousClock);
    // Puts the earlier scratch back while the local vector still exists, so the engine is not left
    // with its memory.
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// The fuzzer's entry is left out of replay builds, which call the function above directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdAnimatedObjectFuzzOne(data, size);
}
#endif
