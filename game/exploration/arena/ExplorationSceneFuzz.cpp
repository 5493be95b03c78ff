// Fuzz target: the bytes of a scene file loaded into an exploration arena
// as a mini-game and as a world scene ("MiniGame/Fuzz", "World/Fuzz"), with
// an item table for its items: the arena collects its ultraviolet-lamp
// nodes, the picking controllers prepare its pickable meshes, and for three
// frames the scene updates, the selector moves and picks with each tool,
// the arena renders (in two passes under the lamp) on the recording render
// interface and a picking controller picks from the scene's root; then the
// scene unloads. A damaged scene or table must fail cleanly or play: never a
// crash, a hang, more than eight hits or hits out of order, a node whose
// enabled flag the lamp's passes changed, an item left in its pool, or a
// database left behind.
//
// Input: the item table's text, a NUL byte, then the scene file's bytes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdUIManager.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/controllers/CControllerPicking.h"
#include "game/exploration/selector/CSelector.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"

// The entry, also called by the tests over damaged scenes and tables.
int ExplorationSceneFuzzOne(const uint8_t* data, size_t size);

namespace {

// The cursor table in Play has one row per frame, and the tool buttons there are chosen by frame
// number, so a change here has to be matched in both.
constexpr int kFrames = 3;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Traps instead of using assert, so a broken rule also stops the process in builds that define
// NDEBUG.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzArena : public CSceneInteractionArena {
public:
    FuzzArena() { SetName("ExplorationSceneFuzz"); }
    // Answers true for any scene, so this arena never rules the lamp out.
    bool IsUVLampAvailable() override { return true; }
};

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        // The process id keeps fuzzing processes that run side by side from overwriting each
        // other's scene files.
        path =
            (std::filesystem::temp_directory_path() / ("qorv-exploration-fuzz-" + std::to_string(getpid())))
                .string();
        for (const char* folder : {"/Common/MiniGame/Fuzz", "/Common/World/Fuzz"})
            std::filesystem::create_directories(path + folder);
    }
    ~FuzzRoot()
    {
        // The overload with an error code does not report a failed removal by throwing, which
        // matters inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const char* bytes, size_t size) const
    {
        // Truncating matters because the same names are reused: a 10-byte scene written after a
        // 500-byte one must not keep the old tail. The temporary stream closes at the end of the
        // statement, so the file is complete before a load opens it.
        std::ofstream(path + "/Common/" + name, std::ios::binary | std::ios::trunc)
            .write(bytes, static_cast<std::streamsize>(size));
    }
    std::string path;
};

std::vector<bool> LampFlags(const CSceneInteractionArena& arena)
{
    std::vector<bool> flags;
    for (Zaviz::PNode* node : arena.GetUVLampNodes())
        flags.push_back(node->isEnabled());
    return flags;
}

void CheckHits(const CControllerPicking& picking)
{
    const CTriangleIntersectLineTraversal& hits = picking.GetTraversal();
    Check(hits.GetHitCount() >= 0 && hits.GetHitCount() <= CTriangleIntersectLineTraversal::kMaxHits);
    // Equal distances are allowed, only a decrease traps. With no hit or one hit there is no pair
    // to compare and the loop does not run.
    for (int32_t i = 1; i < hits.GetHitCount(); ++i)
        Check(hits.GetHit(i - 1)->distance <= hits.GetHit(i)->distance);
}

// Takes one kind of scene from load to unload. The clock is passed by reference so that time keeps
// rising across calls: starting at 10.0, three frames of 0.25 leave it at 10.75, and the next
// scene goes on from there.
void Play(int32_t kind, Zaviz::PRecordingRenderInterface& device, float& clock)
{
    FuzzArena arena;
    if (!arena.LoadScene(kind, "Fuzz", true)) {
        // OnLoaded is called after a failed load too, and the arena must then hold no scene at
        // all.
        arena.OnLoaded();
        Check(!arena.GetScene() && !arena.IsSceneLoaded());
        return;
    }
    arena.OnLoaded();
    CScene* scene = arena.GetScene();
    Check(scene && arena.IsSceneLoaded());
    CSelector* selector = arena.GetSelector();
    selector->SetEnabled(true);
    arena.SetForeground(true);
    auto* picking = dynamic_cast<CControllerPicking*>(
        arena.GetControllerContainer()->GetController(ControllerKindPicking));
    // The cast gives null if the container holds another type of picking controller, so this also
    // confirms that the factory installed by the caller was used.
    Check(picking != nullptr);
    Zaviz::PNode* root = Zaviz::getFirstSceneRoot(scene->GetDatabase());
    const float cursor[kFrames][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.9f, -0.9f}};
    for (int frame = 0; frame < kFrames; ++frame) {
        clock += 0.25f;
        Zaviz::setAnimationClock(clock);
        scene->Update();
        CSelectorInput input;
        input.deviceType = 1;
        input.mouseX = cursor[frame][0];
        input.mouseY = cursor[frame][1];
        // Frame 0 presses no tool button, frame 1 only the lamp's, and frame 2 both the lamp's and
        // the magnifier's, with the cursor moved from the centre to (0.9, -0.9).
        input.magnifyDown = frame == 2;
        input.uvDown = frame >= 1;
        input.toolChanged = true;
        selector->Step(true, input);
        // Taken after the selector's step, because only RenderScene is held to leaving the flags
        // alone; a change made by the step itself is not an error here.
        const std::vector<bool> before = LampFlags(arena);
        device.beginScene(3);
        arena.RenderScene(false);
        device.endScene();
        Check(LampFlags(arena) == before);
        picking->Pick(root, root);
        CheckHits(*picking);
    }
    // The same pick again, this time through the controller's own start, update and stop, instead
    // of the direct call used in the frames.
    picking->StartPicking(root, root);
    picking->Update();
    CheckHits(*picking);
    picking->Stop();
    // Has to come before the unload: without a loaded scene SetForeground returns before it hides
    // the selector.
    arena.SetForeground(false);
    arena.UnloadScene();
    Check(!arena.GetScene() && arena.GetUVLampNodes().empty());
}

} // namespace

int ExplorationSceneFuzzOne(const uint8_t* data, size_t size)
{
    // The limit is 1048576 bytes; an input of exactly that size still runs, a larger one is
    // skipped before anything is set up.
    if (size > 1 << 20)
        return 0;
    // Static, so the folders are made once, by the first input that passes the size test, and
    // serve every later one.
    static FuzzRoot root;
    // This log and the print callback below live on this call's stack, so both must be unhooked
    // before the function returns.
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    Zaviz::PGeometryEngine::addHooks();
    KdMediaEngine::addHooks();
    // Nothing here shuts the engine down, so it stays initialised for the inputs that follow.
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    // For the four bytes 'a', 'b', 0, 'x' the table is 2 bytes long and the scene starts at offset
    // 3 with 4 - 2 - 1 = 1 byte. Without a NUL the whole input is the table and the scene is
    // empty.
    const uint8_t* separator = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t tableSize = separator ? size_t(separator - data) : size;
    const char* scene = reinterpret_cast<const char*>(separator ? separator + 1 : data + size);
    const size_t sceneSize = separator ? size - tableSize - 1 : 0;
    // Both files are written even when the scene is empty, otherwise the loads would find the
    // previous input's scene.
    for (const char* file : {"MiniGame/Fuzz/Fuzz.ZAVZ", "World/Fuzz/Fuzz.ZAVZ"})
        root.Write(file, scene, sceneSize);

    // Each manager is made only if the process has none yet. The own pointers stay null for
    // borrowed ones, so the deletes at the end leave those alone.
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
    std::vector<Zaviz::PAnimationSlotValue> scratch(4096);
    const Zaviz::PAnimationNetworkScratch previousScratch = Zaviz::getAnimationNetworkScratch();
    Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    const float previousClock = Zaviz::getAnimationClock();
    float clock = 10.0f;
    Zaviz::setAnimationClock(clock);
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    // These counts are baselines and need not be zero: a calling test may hold databases or pooled
    // objects of its own, and only a difference at the end counts as a leak.
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();
    // Install replaces process-wide table entries, so the old factory and registrar are kept to be
    // put back afterwards.
    const ControllerFactory previousPicking = ControllerKindTable::GetFactory(ControllerKindPicking);
    const KdLSNativeRegistrar previousNatives = ControllerKindTable::GetRegistrar(ControllerKindPicking);
    CControllerPicking::Install();

    {
        // The device must outlive the UI manager that is initialised with its address, which is
        // why the manager is deleted before this block closes.
        Zaviz::PRecordingRenderInterface device(1280, 720);
        KdUIManager* ownUi = KdUIManager::GetInstance() ? nullptr : new KdUIManager();
        if (ownUi)
            ownUi->Init(&device, false);
        CreateSceneItemPools();
        {
            const bool ownItems = !CItemManager::GetInstance();
            CItemManager* items = ownItems ? new CItemManager() : CItemManager::GetInstance();
            const int32_t group = items->CreateGroup("ExplorationSceneFuzz");
            // The table's bytes have no terminator that can be counted on, so the length is passed
            // along. A table that no group accepts is unloaded again at once.
            KdDictionary* table = KdDictionaryManager::GetInstance()->Add(KdDictionary::CopyOf(
                reinterpret_cast<const char*>(data), uint32_t(tableSize), "ExplorationSceneFuzz"));
            if (group >= 0 && items->AddTable(group, table))
                items->ResetGroupState(group);
            else
                KdDictionaryManager::GetInstance()->Unload(table);
            // Both scenes play against the same item group, device and clock; the group's state is
            // reset here only before the first.
            for (int32_t kind : {CScene::kKindMiniGame, CScene::kKindWorld})
                Play(kind, device, clock);
            // Tested before the group is unloaded, so that the unloading cannot hide an item which
            // a scene failed to give back.
            Check(!GetFirstSceneItem() && !GetFirstSceneItemAnimState());
            if (group >= 0)
                items->UnloadGroup("ExplorationSceneFuzz");
            if (ownItems)
                delete items;
        }
        DestroySceneItemPools();
        delete ownUi;
    }

    // Whatever the bytes, nothing they made is left behind.
    Check(Zaviz::PDatabase::getDatabaseCount() == before &&
          KdAnimatedObjectPool::GetInstance()->GetUsedCount() == usedBefore);
    ControllerKindTable::SetFactory(ControllerKindPicking, previousPicking);
    ControllerKindTable::SetRegistrar(ControllerKindPicking, previousNatives);
    Zaviz::setAnimationClock(previousClock);
    // The borrowed scratch must be replaced before the vector behind it is destroyed at the end of
    // the function.
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    // Put back last, so that whatever the teardown above prints still goes to the quiet log.
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// The entry point that libFuzzer looks up by this exact name, hence the C linkage. A replay build
// leaves it out and calls ExplorationSceneFuzzOne itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ExplorationSceneFuzzOne(data, size);
}
#endif
