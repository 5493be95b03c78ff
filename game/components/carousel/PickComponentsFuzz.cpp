// Fuzz target: the pages a player picks on (the carousel, the photo detail
// and the profiler) on damaged HUD scenes, with lists and presets from data
// and scripted input. The input's first line drives the play: byte 0 the
// item count (0 to 120), byte 1 flags (the layout letter, the player mode, a
// stored answer to replay), then one byte a frame: the direction pressed and
// held, validation, a click, the mouse and a close request. Item names and
// the profiler's presets are cut from the line at its "," (long, empty or
// path-like as they come). The rest is a scene file, written as each page's
// HUD element "HCarousel-C", "HPhotoDetail-C" and "HProfiler-C". Each page
// plays the frames, is asked to close and stops; nothing may crash, hang,
// read outside its list, or leave a database, an animated object, a grid
// or a pool element behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/context/CContext.h"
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
#include "framework/core/KdRandom.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdUIManager.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "game/common/grid/CGrid.h"
#include "game/components/carousel/CComponentCarousel.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/photo/CComponentPhotoDetail.h"
#include "game/components/profiler/CComponentProfiler.h"
#include "game/components/steps/CStepComponent.h"

namespace {

// Swallows the log text, which damaged scenes could otherwise produce on each run; QuietEngine
// does the same for the engine's prints.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Each name is both the directory and the file stem, as in "Common/UI/HProfiler/HProfiler-C.ZAVZ".
const char* const kPages[] = {"HCarousel", "HPhotoDetail", "HProfiler"};

// A scratch directory that carries the process id, so fuzzing processes running side by side do
// not overwrite each other's scenes. The destructor uses the error_code overload because a throw
// there would end the process.
struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-pick-fuzz-" + std::to_string(getpid())))
                   .string();
        for (const char* page : kPages)
            std::filesystem::create_directories(path + "/Common/UI/" + page);
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// What one frame's byte asks: bits 0-2 the direction pressed (4 to 7 none),
// bits 3-4 the direction held, bit 5 validation and the click, bit 6 the
// mouse jumping to the byte's point, bit 7 a close request.
struct FrameInput {
    int32_t pressed = -1;
    int32_t held = -1;
    bool validate = false;
    float mouseX = 0.0f;
    float mouseY = 0.0f;
};

// The one channel between Play, which fills it before a page's Update, and the input overrides
// below, which read it.
FrameInput g_input;

class FuzzCarousel : public CComponentCarousel {
protected:
    bool IsDirectionPressed(int32_t direction) override { return g_input.pressed == direction; }
    bool IsDirectionDown(int32_t direction) override { return g_input.held == direction; }
    bool IsValidationPressed() override { return g_input.validate; }
    // Cancel shares the pressed field: value 0 is neither kRight (1) nor kLeft (3), so a byte
    // whose low three bits are 0 cancels without turning the wheel.
    bool IsCancelPressed() override { return g_input.pressed == 0; }
};

class FuzzPhotoDetail : public CComponentPhotoDetail {
protected:
    void ReadMouse(float& x, float& y) override
    {
        x = g_input.mouseX;
        y = g_input.mouseY;
    }
    bool IsClickPressed() override { return g_input.validate; }
};

class FuzzProfiler : public CComponentProfiler {
protected:
    bool IsDirectionPressed(int32_t direction) override { return g_input.pressed == direction; }
    bool IsValidationPressed() override { return g_input.validate; }
};

// At 0.25 s a frame this gives each page 10 s of animation clock.
constexpr int kFrames = 40;

// Runs one page through its whole life. The step is set and its pictures are loaded before Start,
// and they are unloaded only after the result has been pushed; the step is detached last, so the
// caller may then destroy it. The clock is a reference and runs on from page to page.
void Play(CComponent& page, CStepComponent* step, int32_t mode, CContext& owner, const std::string& frames,
          float& clock)
{
    page.SetStep(step);
    page.SetPlayerMode(mode);
    page.SetOwner(&owner, nullptr);
    step->GetParamIn()->LoadPictures();
    page.Start();
    for (int frame = 0; frame < kFrames; ++frame) {
        // A short script repeats: with three bytes, frame 3 reads byte 0 again. An empty one plays
        // as zeros.
        const uint8_t byte = frames.empty() ? 0 : uint8_t(frames[size_t(frame) % frames.size()]);
        g_input.pressed = (byte & 7) < 4 ? byte & 7 : -1;
        g_input.held = (byte >> 3) & 3;
        g_input.validate = (byte & 32) != 0;
        if (byte & 64) {
            // The products wrap to a signed byte, which gives -2 to just under 2, so points beyond
            // -1 and 1 come up too. Byte 105 has bits 0, 3, 5 and 6 set: right pressed and held,
            // validation, and the mouse at 45 / 64 = 0.70 and 83 / 64 = 1.30. Without bit 6 the
            // mouse stays where it was.
            g_input.mouseX = float(int8_t(byte * 37)) / 64.0f;
            g_input.mouseY = float(int8_t(byte * 91)) / 64.0f;
        }
        if (page.IsReady())
            page.SetAdvance(true);
        // Frame 32 asks for the close whatever the script says, which leaves eight updates, that
        // one included, for the page to slide out.
        if ((byte & 128) || frame == kFrames - 8)
            page.RequestClose(true);
        clock += 0.25f;
        Zaviz::setAnimationClock(clock);
        page.Update();
        page.Render();
    }
    // Keeps the last frame's input from reaching the next page.
    g_input = FrameInput();
    // A page that did not get through its close in time is stopped here; one that has already
    // ended is not stopped twice.
    if (page.IsRunning())
        page.Stop();
    KdLSTriggerParamGroup parameters;
    parameters.SetTriggerParamCount(2);
    page.PushResult(parameters);
    step->GetParamIn()->UnloadPictures();
    page.SetStep(nullptr);
}

// The line's pieces between its commas.
std::vector<std::string> Pieces(const std::string& line)
{
    // Starts with one empty piece, so the result is never empty and callers may use front, back
    // and a modulo by the size unchecked. "a,,b" gives "a", "" and "b".
    std::vector<std::string> pieces(1);
    for (char c : line) {
        if (c == ',')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

} // namespace

// The entry, also called by the replay of the seeds.
int PickComponentsFuzzOne(const uint8_t* data, size_t size);

// Plays one input against the three pages and traps if something is left behind. Singletons that
// already exist are used and kept; those made here are remembered in the own... variables and
// destroyed at the end, so the function can run repeatedly or inside a larger program.
int PickComponentsFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // Static, so the directory is made on the first call and removed at normal process exit rather
    // than once per input.
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    KdMediaEngine::addHooks();
    // An engine started earlier may have this element without a create function. It is then shut
    // down and initialised again, this time with the hooks added above.
    if (Zaviz::isInitialised() && !Zaviz::PElementSchema::find("KADRISTARGETBLENDER")->create)
        Zaviz::terminate();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    const uint8_t* end = data + size;
    const uint8_t* newline = data;
    // Without a newline the whole input is the script and the scene files are written empty.
    while (newline < end && *newline != '\n')
        ++newline;
    const std::string line(reinterpret_cast<const char*>(data), size_t(newline - data));
    const uint8_t* scene = newline < end ? newline + 1 : end;
    // The three pages get the same bytes. Each stream is a temporary that closes at the end of its
    // statement, so the files are complete before LoadInterfaces runs.
    for (const char* page : kPages)
        std::ofstream(root.path + "/Common/UI/" + page + "/" + page + "-C.ZAVZ",
                      std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(scene), static_cast<std::streamsize>(end - scene));

    // The count can exceed the carousel's kMaxItems of 100, which brings its limit into play.
    const int32_t itemCount = line.empty() ? 0 : uint8_t(line[0]) % 121;
    // Bits 0-1 pick the letter, 2-3 the player mode, 4 the replay and 5-7 the attempts. 0xB5 means
    // "L", mode 1, replay and 5 attempts. Scenes are written for "C" alone, so the other letters
    // name a layout that has no file here.
    const uint8_t flags = line.size() > 1 ? uint8_t(line[1]) : 0;
    const std::string frames = line.size() > 2 ? line.substr(2) : std::string();
    // Names and frame bytes come from the same text, so a comma also counts as a frame's input.
    const std::vector<std::string> names = Pieces(frames);
    const char* const letters[] = {"C", "L", "R", "H"};
    const char* letter = letters[flags & 3];
    const int32_t mode = (flags >> 2) & 3;
    const bool replay = (flags & 16) != 0;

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
    // The network is given a raw pointer into this vector, so the previous scratch must be put
    // back before the function returns.
    std::vector<Zaviz::PAnimationSlotValue> scratch(4096);
    const Zaviz::PAnimationNetworkScratch previousScratch = Zaviz::getAnimationNetworkScratch();
    Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    const float previousClock = Zaviz::getAnimationClock();
    float clock = 10.0f;
    Zaviz::setAnimationClock(clock);
    // Asked for ahead of the count, so that an internal database made on first use is not mistaken
    // for one left behind.
    Zaviz::PDatabase::getInternalDatabase();
    const uint32_t databasesBefore = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t objectsBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();
    CComponentManager* ownManager = CComponentManager::GetInstance() ? nullptr : new CComponentManager();
    CComponentManager* manager = CComponentManager::GetInstance();
    // Seeding from the input's size makes a replay of the same input draw the same random numbers.
    SeedRandom(uint32_t(size));
    {
        // The block ends the lives of the pages and contexts before the counts below are compared.
        manager->LoadInterfaces();
        CContext parent;
        CContext owner;
        parent.AddChild(&owner);
        parent.PushTop(owner.GetChildIndex(), false);
        owner.SetFinishedWanted(false);

        FuzzCarousel carousel;
        FuzzPhotoDetail photo;
        FuzzProfiler profiler;
        // Open and Close bracket the loop, so the profiler is open before its step is created and
        // closes after that step is destroyed.
        profiler.Open();
        CComponent* pages[] = {&carousel, &photo, &profiler};
        for (CComponent* page : pages) {
            CStepComponent* step = page->CreateStep();
            if (!step)
                continue;
            CComponentParamIn* in = step->GetParamIn();
            in->SetLayout(letter);
            // Names repeat when there are fewer than items: two names and five items give a, b, a,
            // b, a, so duplicates in the list are covered as well.
            for (int32_t index = 0; index < itemCount; ++index)
                in->AddElement(names[size_t(index) % names.size()].c_str());
            in->SetSlotValues(names[0].c_str(), names.back().c_str(), "", names[names.size() / 2].c_str());
            in->SetId(names.back().c_str());
            // Presents the step as already answered, with names from the script as results, so
            // that Start meets a validated step.
            if (replay) {
                CComponentParamOut* out = step->GetParamOut();
                for (int32_t result = 0; result < CComponentParamOut::kResultCount; ++result)
                    out->SetStrResult(result, names[size_t(result) % names.size()].c_str());
                out->SetPosX(float(int8_t(flags)) / 50.0f);
                // Runs from -1.5 for no items to 1.5 for 120.
                out->SetPosY(float(itemCount) / 40.0f - 1.5f);
                for (int attempt = 0; attempt < (flags >> 5); ++attempt)
                    out->AddAttempt();
                out->SetValidated(true);
            }
            Play(*page, step, mode, owner, frames, clock);
            page->DestroyStep(step);
        }
        profiler.Close();
        parent.RemoveChild(owner.GetChildIndex());
    }
    // Unloading must precede the check, or the databases and animated objects of the loaded scenes
    // would count as left behind.
    manager->UnloadInterfaces();
    bool gridLeft = false;
    for (int32_t pool = 0; pool < 3; ++pool)
        gridLeft = gridLeft || CGridPools::CountUsed(pool) != 0;
    CComponentPools& pools = manager->GetPools();
    // Steps, parameters and grids are compared with zero, which holds only for pools created here;
    // an existing manager may have some in use. Databases and animated objects are compared with
    // the counts taken earlier, so they are checked in both cases. The trap ends the process,
    // which makes the fuzzer report the input.
    if ((ownManager && (pools.GetStepsInUse() || pools.GetParamsInUse())) || (ownGrids && gridLeft) ||
        Zaviz::PDatabase::getDatabaseCount() != databasesBefore ||
        KdAnimatedObjectPool::GetInstance()->GetUsedCount() != objectsBefore)
        __builtin_trap();
    delete ownManager;
    Zaviz::setAnimationClock(previousClock);
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    // The manager was initialised with the local render device, so it has to shut down while that
    // device is still alive.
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
    // The quiet log and the print callback are locals, so both must be detached before the return
    // or later messages would go to dead objects.
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// libFuzzer's entry point, left out when QORV_FUZZ_REPLAY is defined, where the replay calls
// PickComponentsFuzzOne directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PickComponentsFuzzOne(data, size);
}
#endif
