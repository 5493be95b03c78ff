// Fuzz target: any bytes as the guide HUD's scene "UI/HGuide/HGuide.ZAVZ",
// loaded by the guide manager, then descriptions drawn from the bytes (up to
// six groups of up to eight hints, any anchor, alignment, effect kind, slot
// layout, command and gesture) shown, changed, selected, disabled and taken
// off over a few dozen frames. A damaged scene (templates or their parts
// missing, a hundred templates) must show what it can and never crash; when
// the guide stops and unloads, every group, hint, copy and anchor is back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/context/CContextQORV.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdUIManager.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/menus/guide/CGuideLayoutUI.h"
#include "game/menus/guide/CGuideManager.h"
#include "game/menus/guide/CHGuide.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// 100 ms a frame: an effect takes three.
class FuzzClock : public KdClock {
public:
    FuzzClock() { SetFixedStep(true, 10.0f); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

class FuzzContext : public CContextQORV {};

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-guide-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Common/UI/HGuide");
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The descriptions' choices, drawn from the bytes: the same input always
// makes the same descriptions.
class Draw {
public:
    Draw(const uint8_t* data, size_t size)
    {
        uint32_t hash = 2166136261u;
        for (size_t index = 0; index < size; ++index)
            hash = (hash ^ data[index]) * 16777619u;
        m_state = hash | 1u;
    }
    // 0 .. count-1.
    int32_t Next(int32_t count)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return int32_t(m_state % uint32_t(count));
    }

private:
    uint32_t m_state;
};

void Describe(CGuideLayoutParam& layout, Draw& draw)
{
    layout.RemoveAllGroups();
    const int32_t groups = 1 + draw.Next(CGuideLayout::kMaxGroups);
    for (int32_t group = 0; group < groups; ++group) {
        CGuideGroupParam* param = layout.AddGroup("Fuzz", draw.Next(kGuideAlignmentCount + 1) - 1,
                                                  draw.Next(kGuideAnchorCount), draw.Next(3), nullptr);
        if (!param)
            continue;
        if (draw.Next(4) == 0)
            param->SetAnchor("Auto(3,4)");
        const int32_t slots = draw.Next(CGuideGroup::kMaxSlots + 1);
        for (int32_t slot = 0; slot < slots; ++slot)
            param->AddSlot(draw.Next(kGuideCommandCount), draw.Next(2) ? "HGuide_Validate" : "Other",
                           draw.Next(kGuideGestureCount + 1) - 1, draw.Next(kGuideSlotLayoutCount));
        param->SetEnabled(draw.Next(5) != 0);
    }
    layout.SetEnabled(true);
}

// One frame's change of the descriptions.
void Change(CGuideLayoutParam& layout, Draw& draw)
{
    CGuideGroupParam* group = layout.GetGroupParam(draw.Next(CGuideLayout::kMaxGroups));
    switch (draw.Next(6)) {
    case 0:
        if (group)
            group->SetEnabled(!group->IsEnabled());
        break;
    case 1:
        if (CGuideSlotParam* slot = group ? group->GetSlotParam(0) : nullptr)
            slot->SetSelected(!slot->IsSelected());
        break;
    case 2:
        if (CGuideSlotParam* slot = group ? group->GetSlotParam(0) : nullptr)
            slot->SetTextId(draw.Next(2) ? "HGuide_Cancel" : "HGuide_Validate");
        break;
    case 3:
        layout.SetEnabled(!layout.IsEnabled());
        break;
    case 4:
        Describe(layout, draw);
        break;
    default:
        break;
    }
}

// Every taken element is back: pools, copies and anchors.
void CheckAllBack(CGuideManager& guide)
{
    if (guide.GetGroupUIUsedCount() != 0 || guide.GetSlotUIUsedCount() != 0)
        __builtin_trap();
}

} // namespace

// The entry, also called by the replay of the seeds.
int GuideHudFuzzOne(const uint8_t* data, size_t size);

int GuideHudFuzzOne(const uint8_t* data, size_t size)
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

    std::ofstream(root.path + "/Common/UI/HGuide/HGuide.ZAVZ", std::ios::binary | std::ios::trunc)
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
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    const uint32_t databasesBefore = Zaviz::PDatabase::getDatabaseCount();

    CreateContextCommandPool();
    CreateContextManager();
    CGuidePools::Create();
    {
        FuzzClock clock;
        FuzzContext context;
        CGuideLayoutParam layout(&context);
        context.SetGuideLayout(&layout);
        CQORVContextManager::GetInstance()->PushTop(context.GetChildIndex(), true);
        Draw draw(data, size);
        Describe(layout, draw);

        CGuideManager::SetHudMaker(&MakeGuideHud);
        CGuideManager guide;
        guide.Load();
        guide.Start();
        for (int32_t frame = 0; frame < 30; ++frame) {
            clock.Tick();
            if (frame % 3 == 2)
                Change(layout, draw);
            guide.Update();
            guide.Render();
        }
        guide.Stop();
        CheckAllBack(guide);
        guide.Start();
        for (int32_t frame = 0; frame < 5; ++frame) {
            clock.Tick();
            guide.Update();
        }
        // Unloaded while showing, as the application's unload may.
        guide.Unload();
        CheckAllBack(guide);
        CGuideManager::SetHudMaker(nullptr);
        CQORVContextManager::GetInstance()->PopTop();
        context.SetGuideLayout(nullptr);
    }
    CGuidePools::Destroy();
    DestroyContextManager();
    DestroyContextCommandPool();

    // Whatever the bytes, the scene is gone with the HUD.
    if (Zaviz::PDatabase::getDatabaseCount() != databasesBefore)
        __builtin_trap();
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
    return GuideHudFuzzOne(data, size);
}
#endif
