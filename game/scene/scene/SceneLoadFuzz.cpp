// Fuzz target: the bytes of a scene file loaded as a mini-game, a world and
// a user-interface scene ("MiniGame/Fuzz", "World/Fuzz", "UI/Fuzz"), with an
// item table for its "LDItem" nodes: each scene's items, grids, picking
// meshes or world matrices, "RTTexture" targets, "GSI" fog and lights are
// made, its entities started, and it is updated and rendered three frames on
// the recording render interface, then unloaded. A damaged scene or table
// must fail cleanly or play: never a crash, a hang, an entity or item left
// in its pool, or a database left behind.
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
#include "engine/geometry/PGeometryEngine.h"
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
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"

// The entry, also called by the tests over damaged scenes and tables.
int SceneLoadFuzzOne(const uint8_t* data, size_t size);

namespace {

constexpr int kFrames = 3;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-scene-fuzz-" + std::to_string(getpid())))
                   .string();
        for (const char* folder : {"/Common/MiniGame/Fuzz", "/Common/World/Fuzz", "/Common/UI/Fuzz"})
            std::filesystem::create_directories(path + folder);
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const char* bytes, size_t size) const
    {
        std::ofstream(path + "/Common/" + name, std::ios::binary | std::ios::trunc)
            .write(bytes, static_cast<std::streamsize>(size));
    }
    std::string path;
};

void Play(int32_t kind, Zaviz::PRecordingRenderInterface& device, float& clock)
{
    CScene scene;
    if (!scene.Load(kind, "Fuzz", nullptr, nullptr)) {
        Check(!scene.IsLoaded() && scene.GetEntityCount() == 0);
        return;
    }
    Check(scene.GetEntityCount() <= CScene::kMaxEntities && scene.GetUsedSlots() >= scene.GetEntityCount());
    scene.StartEntities();
    Check(scene.GetAnimatedObjectListCount() <= CScene::kMaxAnimatedObjects);
    scene.StartLifeAnimations();
    for (int frame = 0; frame < kFrames; ++frame) {
        clock += 0.25f;
        Zaviz::setAnimationClock(clock);
        scene.Update();
        device.beginScene(3);
        scene.Render(false);
        device.endScene();
    }
    scene.SetPaused(true);
    scene.SetItemsAnimated(false);
    scene.IsIdle();
    Zaviz::PShaderParameterObject* fog[ICharacterScene::kFogObjectCount] = {};
    scene.GetFogObjects(fog);
    scene.Unload();
    Check(scene.GetEntityCount() == 0 && scene.GetUsedSlots() == 0);
}

} // namespace

int SceneLoadFuzzOne(const uint8_t* data, size_t size)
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
    Zaviz::PGeometryEngine::addHooks();
    KdMediaEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    const uint8_t* separator = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t tableSize = separator ? size_t(separator - data) : size;
    const char* scene = reinterpret_cast<const char*>(separator ? separator + 1 : data + size);
    const size_t sceneSize = separator ? size - tableSize - 1 : 0;
    for (const char* file : {"MiniGame/Fuzz/Fuzz.ZAVZ", "World/Fuzz/Fuzz.ZAVZ", "UI/Fuzz/Fuzz.ZAVZ"})
        root.Write(file, scene, sceneSize);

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
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();

    {
        Zaviz::PRecordingRenderInterface device(1280, 720);
        KdUIManager* ownUi = KdUIManager::GetInstance() ? nullptr : new KdUIManager();
        if (ownUi)
            ownUi->Init(&device, false);
        CreateSceneItemPools();
        {
            const bool ownItems = !CItemManager::GetInstance();
            CItemManager* items = ownItems ? new CItemManager() : CItemManager::GetInstance();
            const int32_t group = items->CreateGroup("SceneLoadFuzz");
            KdDictionary* table = KdDictionaryManager::GetInstance()->Add(KdDictionary::CopyOf(
                reinterpret_cast<const char*>(data), uint32_t(tableSize), "SceneLoadFuzz"));
            if (group >= 0 && items->AddTable(group, table))
                items->ResetGroupState(group);
            else
                KdDictionaryManager::GetInstance()->Unload(table);
            for (int32_t kind : {CScene::kKindMiniGame, CScene::kKindWorld, CScene::kKindUserInterface})
                Play(kind, device, clock);
            Check(!GetFirstSceneItem() && !GetFirstSceneItemAnimState());
            if (group >= 0)
                items->UnloadGroup("SceneLoadFuzz");
            if (ownItems)
                delete items;
        }
        DestroySceneItemPools();
        delete ownUi;
    }

    // Whatever the bytes, nothing they made is left behind.
    Check(Zaviz::PDatabase::getDatabaseCount() == before &&
          KdAnimatedObjectPool::GetInstance()->GetUsedCount() == usedBefore);
    Zaviz::setAnimationClock(previousClock);
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return SceneLoadFuzzOne(data, size);
}
#endif
