// Fuzz target: any bytes as the scene file of a UI screen, loaded as a
// resource screen (its "TextNode" and "DynamicTexture" templates bound, its
// Root animations found), made to appear, played, drawn on a recording
// render interface, made to disappear and released, for a few frames each.
// A damaged scene must fail cleanly or play: never a crash, a hang, a
// texture left swapped or a database left behind.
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
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdUIManager.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        path =
            (std::filesystem::temp_directory_path() / ("qorv-ui-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(path + "/Common/UI/HFuzz");
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

constexpr int kFrames = 4;

void Frames(KdResourceUserInterface& screen, float& clock)
{
    for (int frame = 0; frame < kFrames; ++frame) {
        clock += 0.4f;
        Zaviz::setAnimationClock(clock);
        screen.UpdateAnimations(true);
        screen.Render();
    }
}

} // namespace

// The entry, also called by the replay of the seeds.
int KdResourceUserInterfaceFuzzOne(const uint8_t* data, size_t size);

int KdResourceUserInterfaceFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    KdMediaEngine::addHooks();
    if (Zaviz::isInitialised() && !Zaviz::PElementSchema::find("KADRISTARGETBLENDER")->create)
        Zaviz::terminate();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    std::ofstream(root.path + "/Common/UI/HFuzz/HFuzz.ZAVZ", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    const bool ownPool = !KdAnimatedObjectPool::GetInstance();
    if (ownPool)
        KdAnimatedObjectPool::Create();
    Zaviz::PRecordingRenderInterface device(32, 32);
    KdUIManager* ownUI = nullptr;
    if (!KdUIManager::GetInstance()) {
        ownUI = KdCreateSingleton<KdUIManager>();
        ownUI->Init(&device, false);
    }
    std::vector<Zaviz::PAnimationSlotValue> scratch(4096);
    const Zaviz::PAnimationNetworkScratch previousScratch = Zaviz::getAnimationNetworkScratch();
    Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    const float previousClock = Zaviz::getAnimationClock();
    float clock = 10.0f;
    Zaviz::setAnimationClock(clock);
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();

    {
        KdResourceUserInterface screen("HFuzz", 0, 1280, 1280);
        if (screen.Load(KdLoader::DefaultLoadOptions)) {
            screen.Appear();
            Frames(screen, clock);
            screen.SetRootPaused(true);
            Frames(screen, clock);
            screen.SetRootPaused(false);
            screen.Disappear();
            Frames(screen, clock);
            screen.Appear();
            Frames(screen, clock);
        }
        // Released while shown, as an owner may.
        screen.Release();
    }

    // Whatever the bytes, nothing they made is left behind.
    if (Zaviz::PDatabase::getDatabaseCount() != before ||
        KdAnimatedObjectPool::GetInstance()->GetUsedCount() != usedBefore)
        __builtin_trap();
    Zaviz::setAnimationClock(previousClock);
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownUI) {
        ownUI->Shutdown();
        KdDestroySingleton<KdUIManager>();
    }
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdResourceUserInterfaceFuzzOne(data, size);
}
#endif
