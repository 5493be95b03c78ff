// Fuzz target: the HUD elements of the components on damaged scenes and
// damaged letter lists. The input's first line is a group's letter list, as
// "Config.txt" gives it ("CarouselUIList"); the rest is a scene file, written
// as every element's scene: the timer "HTimer-L", the question "HQuestion-C",
// the progress bar, the archive card, a list, and the variants "C", "H",
// "L" and "R" of a group loaded with the letter list. Each element is loaded,
// driven through its operations for a few frames and released. A damaged
// scene or list must fail cleanly or play: never a crash, a hang, or a
// database, animated object or grid left behind.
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
#include "framework/media/KdUIManager.h"
#include "game/common/grid/CGrid.h"
#include "game/components/hud/CHArchiveFile.h"
#include "game/components/hud/CHList.h"
#include "game/components/hud/CHProgressBar.h"
#include "game/components/hud/CHQuestion.h"
#include "game/components/hud/CHTimer.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The scenes' files, below a data root removed at exit.
const char* const kScenes[][2] = {
    {"HTimer", "HTimer-L"},           {"HQuestion", "HQuestion-C"},   {"HProgressBar", "HProgressBar"},
    {"HArchiveFile", "HArchiveFile"}, {"HFuzzList", "HFuzzList"},     {"HFuzzGroup", "HFuzzGroup-C"},
    {"HFuzzGroup", "HFuzzGroup-H"},   {"HFuzzGroup", "HFuzzGroup-L"}, {"HFuzzGroup", "HFuzzGroup-R"},
};

struct FuzzRoot {
    FuzzRoot()
    {
        path =
            (std::filesystem::temp_directory_path() / ("qorv-hud-fuzz-" + std::to_string(getpid()))).string();
        for (const auto& scene : kScenes)
            std::filesystem::create_directories(path + "/Common/UI/" + scene[0]);
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

constexpr int kFrames = 3;

void Frames(KdResourceUserInterface& hud, float& clock)
{
    for (int frame = 0; frame < kFrames; ++frame) {
        clock += 0.4f;
        Zaviz::setAnimationClock(clock);
        hud.UpdateAnimations(true);
        hud.Render();
    }
}

// Appear, frames, disappear, frames: what every owner does.
void Show(KdResourceUserInterface& hud, float& clock)
{
    hud.Appear();
    Frames(hud, clock);
    hud.Disappear();
    Frames(hud, clock);
}

void Drive(float duration, float& clock)
{
    CHTimer timer("HTimer-L");
    if (timer.LoadFromFolder("UI/HTimer", "HTimer-L.ZAVZ", KdLoader::DefaultLoadOptions)) {
        timer.PoseAt(0.25f);
        timer.SetDuration(duration);
        timer.StartCountdown();
        Frames(timer, clock);
        timer.SetPaused(true);
        Frames(timer, clock);
        timer.SetPaused(false);
        Show(timer, clock);
    }
    timer.Release();

    CHQuestion question("HQuestion-C");
    if (question.LoadFromFolder("UI/HQuestion", "HQuestion-C.ZAVZ", KdLoader::DefaultLoadOptions)) {
        question.Appear();
        question.SetText("Who was at the docks?");
        Frames(question, clock);
        question.Disappear();
    }
    question.Release();

    for (int32_t mode : {CHProgressBar::kModeAnalyzer, CHProgressBar::kModeComparator, 7}) {
        CHProgressBar bar;
        bar.SetMode(mode);
        if (bar.Load(KdLoader::DefaultLoadOptions)) {
            Show(bar, clock);
            bar.Appear();
            bar.IsFinished();
        }
        bar.Release();
    }

    CHArchiveFile card;
    if (card.Load(KdLoader::DefaultLoadOptions)) {
        card.Appear();
        for (int32_t field = -1; field <= CHArchiveFile::kFieldCount; ++field)
            card.SetFieldValue(field, "Marlow");
        card.SetPictures(nullptr, card.GetPhoto());
        Frames(card, clock);
        card.RestorePictures();
        card.Disappear();
    }
    card.Release();

    CHList list("HFuzzList");
    if (list.Load(KdLoader::DefaultLoadOptions))
        Show(list, clock);
    list.Release();
}

} // namespace

// The entry, also called by the replay of the seeds.
int ComponentHudFuzzOne(const uint8_t* data, size_t size);

int ComponentHudFuzzOne(const uint8_t* data, size_t size)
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

    // The letter list, then the scene.
    const uint8_t* end = data + size;
    const uint8_t* newline = data;
    while (newline < end && *newline != '\n')
        ++newline;
    const std::string letters(reinterpret_cast<const char*>(data), size_t(newline - data));
    const uint8_t* scene = newline < end ? newline + 1 : end;
    for (const auto& file : kScenes)
        std::ofstream(root.path + "/Common/UI/" + file[0] + "/" + file[1] + ".ZAVZ",
                      std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(scene), static_cast<std::streamsize>(end - scene));

    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdFileManagerZaviz* ownFiles = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
    if (ownFiles) {
        ownFiles->Init(root.path.c_str());
        ownFiles->SetSearchLists("", "Common", "");
    }
    const bool ownPool = !KdAnimatedObjectPool::GetInstance();
    if (ownPool)
        KdAnimatedObjectPool::Create();
    const bool ownGrids = !CGridPools::AreCreated();
    if (ownGrids)
        CGridPools::CreateGridPools();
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

    // The countdown's length from the letters, so that 0 and odd values come up.
    Drive(letters.empty() ? 0.0f : float(int8_t(letters[0])) / 16.0f, clock);
    {
        KdResourceGroupUserInterface<CHQuestion> group("HFuzzGroup");
        group.Load(letters.c_str());
        for (const char* letter : {"C", "H", "L", "R", "X", ""}) {
            group.SelectVariant(letter);
            if (CHQuestion* current = group.GetCurrent())
                Show(*current, clock);
        }
    }
    bool gridLeft = false;
    for (int32_t pool = 0; pool < 3; ++pool)
        gridLeft = gridLeft || CGridPools::CountUsed(pool) != 0;

    // Whatever the bytes, nothing they made is left behind.
    if (Zaviz::PDatabase::getDatabaseCount() != before ||
        KdAnimatedObjectPool::GetInstance()->GetUsedCount() != usedBefore || (ownGrids && gridLeft))
        __builtin_trap();
    Zaviz::setAnimationClock(previousClock);
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownUI) {
        ownUI->Shutdown();
        KdDestroySingleton<KdUIManager>();
    }
    if (ownGrids)
        CGridPools::DestroyGridPools();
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
    return ComponentHudFuzzOne(data, size);
}
#endif
