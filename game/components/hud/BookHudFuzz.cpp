// Fuzz target: the book element on damaged "HBook" scenes, driven by
// damaged moves. The input's first line is a list of moves, one byte each:
// add a tab (background and lock from the byte), request a tab, move left or
// right, appear and refresh, lay out a row of state slots (up to 31 asked),
// show the slots in a mode, clear or disappear; the rest is the scene file,
// written as "UI/HBook/HBook-Fuzz.ZAVZ". The book is loaded, driven with a
// frame after each move and released. A damaged scene or move list must fail
// cleanly or play: never a crash, a hang, an entry read outside the tabs, or
// a database or animated object left behind.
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
#include "game/components/hud/CHBook.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-book-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/UI/HBook");
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void Frame(CHBook& book, float& clock)
{
    clock += 0.4f;
    Zaviz::setAnimationClock(clock);
    book.Update();
    book.UpdateAnimations(true);
    book.Render();
}

void Drive(CHBook& book, const std::string& moves, float& clock)
{
    Zaviz::PTexture* backgrounds[3] = {};
    book.SetBackgroundTable(backgrounds);
    book.SetBackgroundCount(3);
    bool played[32] = {};
    bool special[32] = {};
    for (size_t at = 0; at < moves.size(); ++at) {
        const uint8_t move = uint8_t(moves[at]);
        const int32_t value = move >> 3;
        switch (move & 7) {
        case 0:
            book.AddTab("Tab", "Text", value % 5 - 1, (move & 0x40) != 0);
            break;
        case 1:
            book.SetRequestedTab(value - 2);
            break;
        case 2:
            book.MoveTab(+1);
            book.RefreshTabs();
            break;
        case 3:
            book.MoveTab(-1);
            book.RefreshTabs();
            break;
        case 4:
            book.Appear();
            break;
        case 5:
            for (int32_t slot = 0; slot < 32; ++slot) {
                played[slot] = ((move + slot) & 1) != 0;
                special[slot] = ((move + slot) & 2) != 0;
            }
            book.LayoutStateSlots(value, played, special, value - 1);
            break;
        case 6:
            book.ShowStateSlots(value % 4);
            book.SetResponsePanelEnabled((value & 1) != 0);
            break;
        default:
            if (value & 1)
                book.ClearTabs();
            else
                book.Disappear();
            break;
        }
        Frame(book, clock);
    }
}

} // namespace

// The entry, also called by the replay of the seeds.
int BookHudFuzzOne(const uint8_t* data, size_t size);

int BookHudFuzzOne(const uint8_t* data, size_t size)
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

    // The moves, then the scene.
    const uint8_t* end = data + size;
    const uint8_t* newline = data;
    while (newline < end && *newline != '\n')
        ++newline;
    const std::string moves(reinterpret_cast<const char*>(data), size_t(newline - data));
    const uint8_t* scene = newline < end ? newline + 1 : end;
    std::ofstream(root.path + "/Common/UI/HBook/HBook-Fuzz.ZAVZ", std::ios::binary | std::ios::trunc)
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
        CHBook book("Fuzz");
        book.Load(KdLoader::DefaultLoadOptions);
        Drive(book, moves, clock);
        book.Release();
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
    return BookHudFuzzOne(data, size);
}
#endif
