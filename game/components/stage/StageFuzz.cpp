// Fuzz target: one use of the dialogue stage over damaged data. The input's
// first part is a dialogue table "Dialog/Fuzz" (its block "Fuzz_Stage_0"
// gives the lines: speakers, moods and camera profiles, known or not); the
// rest is a scene file's bytes, written as the stage scene, as the default
// back picture and as the characters Anna and Kelm. The stage loads with the
// file backgrounds, takes the two characters for a mini-game step group of
// the block, places them, plays every line's camera and speaker, renders on
// the recording render interface and gives everything back. Whatever the
// bytes: no crash, no hang, no database, animated object, character or step
// left behind.
//
// Input: the table's text, a NUL byte, then the scene file's bytes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/managers/CDialogManager.h"
#include "app/render/CRenderEngine.h"
#include "app/render/CRenderEngineServicesZaviz.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/stage/IStageDialogSource.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CSceneCharacter.h"

// The entry, also called by the tests over damaged stages and tables.
int StageFuzzOne(const uint8_t* data, size_t size);

namespace {

// Discards each message. An instance lives on the stack of StageFuzzOne for one input, so the
// previous log has to be put back before that function returns.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Traps instead of using assert, so the check stays active in builds with NDEBUG and a failure
// ends the process, which a fuzzer reports as a crash.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Anna has one talk and one listen clip in the stage's "Dia" stance, while Kelm has none, so lines
// meet both present and absent clips. The two names must match those PlayUse passes to
// SetCharacters.
constexpr const char kCharacterTable[] =
    "Name\tAttitude\tAction\tAnimations\tFacial\r\n"
    "Anna\tStand\tIdle\tStand_Idle(S),Dia_TalkCalm(U),Dia_ListenNeutral(S)\t1\r\n"
    "Kelm\tStand\tIdle\tStand_Idle(S)\t0\r\n";
constexpr const char kConfig[] = "Key\tValue\r\nStageComponentPlayer_BackGenerator\tFile\r\n";

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        // The process id gives parallel fuzzing processes separate folders, so one cannot
        // overwrite another's input.
        path = (std::filesystem::temp_directory_path() / ("qorv-stage-fuzz-" + std::to_string(getpid())))
                   .string();
        // The folders must exist before the first Write, because an ofstream creates files but no
        // directories.
        for (const char* folder :
             {"/Common/World/StageComponentScene", "/Common/Character/Anna", "/Common/Character/Kelm",
              "/Common/Dictionary/Dialog", "/Common/Dictionary/Feature"})
            std::filesystem::create_directories(path + folder);
        Write("Dictionary/Feature/Character.txt", kCharacterTable, sizeof kCharacterTable - 1);
        Write("Dictionary/Feature/Config.txt", kConfig, sizeof kConfig - 1);
    }
    ~FuzzRoot()
    {
        // The error_code overload reports failure without throwing; an exception leaving this
        // destructor would terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The name is relative to "Common", the folder in the file manager's search list. Truncation
    // matters because the root is reused: a short input must not keep the tail of a longer one
    // before it. The temporary stream closes at the end of the statement, so the file is complete
    // before anything loads it.
    void Write(const std::string& name, const char* bytes, size_t size) const
    {
        std::ofstream(path + "/Common/" + name, std::ios::binary | std::ios::trunc)
            .write(bytes, static_cast<std::streamsize>(size));
    }
    std::string path;
};

// The mini-game player of the use: one step group speaking the block.
class FuzzPlayer : public IStageDialogSource {
public:
    CStepComponentGroup* GetStepGroup() const override { return group; }
    CStepComponent* GetOwnStep(int32_t) const override { return nullptr; }
    CStepComponent* GetShownStep() const override { return group ? group->GetStep(0) : nullptr; }
    CStepComponent* GetFirstDialogStep() const override { return group ? group->GetStep(0) : nullptr; }
    const char* GetCurrentInterlocutor() const override { return "Kelm"; }
    bool IsRunning() const override { return true; }

    // Not owned here: PlayUse allocates and frees it, and the getters accept null.
    CStepComponentGroup* group = nullptr;
};

// Runs one borrowing of the stage from setup to give-back. The player is a local the stage points
// to, so the source is cleared before the function ends, after the unloading calls.
void PlayUse(CStageComponentPlayer& stage, CComponentManager& manager)
{
    FuzzPlayer player;
    player.group = CStepComponentGroup::Allocate();
    const CComponent* dialog = manager.GetComponent(0);
    // Without a group or a component no step is added; the loop below is skipped when there is no
    // step or parameter block, but loading, showing and unloading still run.
    if (player.group && dialog)
        player.group->AddStep("Fuzz", "Stage", dialog->GetName(), "C", -1.0f, false, nullptr, "");
    stage.SetDialogSource(&player);
    stage.SetCharacters("Anna", "Kelm");
    stage.RequestGoDialog();
    stage.SetStageId("Fuzz");
    stage.PrepareBackground();
    // Must come before LoadForPlayer, which reads the lines chosen here and selects none itself.
    stage.SelectFallbackLines();
    stage.LoadForPlayer();
    stage.PlaceCharacters();
    stage.Show();
    const CStepComponent* step = player.GetFirstDialogStep();
    const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
    for (int32_t line = 0; in && line < in->GetLineCount(); ++line) {
        const char* profile = in->GetLineCameraProfile(line);
        // A line without a profile skips SelectCamera and counts as changed, so SetSpeaker gets
        // cameraUnchanged false. A profile that leaves the camera as it was makes SelectCamera
        // return false, and SetSpeaker gets true.
        bool changed = true;
        if (profile[0]) {
            stage.SetCameraSuffix(profile);
            changed = stage.SelectCamera();
        }
        // Even lines are passed as talking and odd ones as not talking, so a table with two lines
        // covers both cases.
        stage.SetSpeaker(in->GetLineCharacterId(line), in->GetLineTalkerMood(line),
                         in->GetLineListenerMood(line), line % 2 == 0, !changed, in->GetLineUid(line));
        stage.Update();
        stage.Render(false);
    }
    stage.PauseCharacters(true);
    stage.PauseCharacters(false);
    stage.Hide();
    stage.UnloadForPlayer();
    stage.ReleaseBackground();
    stage.SetDialogSource(nullptr);
    if (player.group) {
        // The steps go back before their group; StageFuzzOne later checks that no steps, groups or
        // parameters remain in use.
        player.group->Clear();
        CStepComponentGroup::Free(player.group);
    }
}

} // namespace

int StageFuzzOne(const uint8_t* data, size_t size)
{
    // The shift binds first, so the limit is 1048576 bytes; an input of exactly that size still
    // runs.
    if (size > 1 << 20)
        return 0;
    // Built on the first accepted input and shared by later ones; only the files written from the
    // input change between calls.
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    KdMediaEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    // Only the first NUL splits. For the six bytes a, b, NUL, x, y, z the table is 2 bytes and the
    // scene 6 - 2 - 1 = 3. Without a NUL the whole input is the table and the scene files are
    // written empty.
    const uint8_t* separator = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t tableSize = separator ? size_t(separator - data) : size;
    const char* scene = reinterpret_cast<const char*>(separator ? separator + 1 : data + size);
    const size_t sceneSize = separator ? size - tableSize - 1 : 0;
    root.Write("Dictionary/Dialog/Fuzz.txt", reinterpret_cast<const char*>(data), tableSize);
    for (const char* file :
         {"World/StageComponentScene/StageComponentScene.ZAVZ", "World/StageComponentScene/Default_Back.ZAVZ",
          "Character/Anna/Anna.ZAVZ", "Character/Kelm/Kelm.ZAVZ"})
        root.Write(file, scene, sceneSize);

    Zaviz::PRecordingRenderInterface device(64, 64);
    // Each own pointer stays null when the singleton already exists, as it may under a caller with
    // its own setup. Only what was made here is deleted at the end.
    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdLoader::GetInstance()->SetRenderInterface(&device);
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
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    // Both baselines are taken before the stage and its managers exist, so whatever a run adds and
    // fails to release shows as a difference.
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();

    {
        CRenderEngineServicesZaviz services;
        CRenderEngineServices::Install(&services);
        CRenderEngine engine;
        engine.Create(64, 64);
        CConfigManager config;
        // Loaded before the stage, whose Load takes the name of its back generator from the
        // configuration.
        config.LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
        CComponentManager manager;
        CDialogManager dialogs;
        dialogs.LoadTables();
        CreateCharacterPool();
        {
            CCharacterManager characters;
            characters.LoadTable();
            CStageComponentPlayer stage;
            stage.Load();
            PlayUse(stage, manager);
            // Checked before the stage's own Unload, so it is UnloadForPlayer that must have
            // released both characters, which the stage loaded itself.
            for (int32_t index = 0; index < CCharacterManager::kMaxCharacters; ++index)
                Check(!characters.GetCharacter(index));
            stage.Unload();
            characters.UnloadTable();
        }
        DestroyCharacterPool();
        CComponentPools& pools = manager.GetPools();
        Check(!pools.GetStepsInUse() && !pools.GetGroupsInUse() && !pools.GetParamsInUse());
        dialogs.UnloadTables();
        config.UnloadTables();
        engine.Release();
        CRenderEngineServices::Install(nullptr);
    }
    // Each call destroys one database, so it repeats until none unreferenced is left; the count
    // below is only meaningful then.
    while (Zaviz::PDatabase::destroyOneUnreferenced()) {
    }

    // Whatever the bytes, nothing they made is left behind.
    Check(Zaviz::PDatabase::getDatabaseCount() == before &&
          KdAnimatedObjectPool::GetInstance()->GetUsedCount() == usedBefore);
    // The scratch vector and the device are locals, so the pointers to them are replaced before
    // they go out of scope.
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    KdLoader::GetInstance()->SetRenderInterface(nullptr);
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// Left out when QORV_FUZZ_REPLAY is defined, so another program can call StageFuzzOne directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return StageFuzzOne(data, size);
}
#endif
