// Fuzz target: a character table "Feature/Character" and the bytes of a
// character's scene, read as the game reads them. Every row's animation
// list is queried; the row "Fuzz" is loaded from "Character/Fuzz/Fuzz.ZAVZ"
// (the same bytes also stand for its body clip "Fuzz_Idle" and its facial
// clip "Lip_Hello"), attached to a scene, lit in every mode, posed, played
// for a few frames, given sub-objects by name, detached and unloaded. A
// damaged table or scene must fail cleanly or play: never a crash, a hang,
// a row outside the table, or a database, animated object or character left
// behind.
//
// Input: the table's text, a NUL byte, then the scene file's bytes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/managers/CDialogManager.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMediaEngine.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CSceneCharacter.h"

// The entry, also called by the tests over damaged tables and scenes.
int CharacterFuzzOne(const uint8_t* data, size_t size);

namespace {

// Each Play call moves the clock by three steps of 0.5, so a first call that starts at 10.0 ends
// at 11.5.
constexpr int kFrames = 3;

// Damaged input makes the loaders complain on nearly every run, so the messages are dropped
// instead of slowing the runs down.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Traps whatever the build settings, unlike assert, which NDEBUG removes, so a broken rule ends
// the process in a release build too.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        // The process id in the name keeps several fuzzing processes on one machine from writing
        // over each other's files.
        path = (std::filesystem::temp_directory_path() / ("qorv-character-fuzz-" + std::to_string(getpid())))
                   .string();
        // An ofstream makes no folders, so the ones Write() needs are made once here.
        for (const char* folder : {"/Common/Dictionary/Feature", "/Common/Dictionary/Dialog",
                                   "/Common/Character/Fuzz/Animations", "/Common/Character/Fuzz/Facial/Lip"})
            std::filesystem::create_directories(path + folder);
        // "Lip_Hello" has a facial clip that the entry writes on each run; "Lip_Theme" is a line
        // whose clip file is not written.
        std::ofstream(path + "/Common/Dictionary/Dialog/Lip.txt", std::ios::binary | std::ios::trunc)
            << "UID\tCharacterID\tText\r\nLip_Hello\tFuzz\tHello.\r\nLip_Theme\tFuzz\tNo face.\r\n";
    }
    ~FuzzRoot()
    {
        // The overload that takes an error code reports failure through it, so a folder that
        // cannot be removed throws nothing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const char* bytes, size_t size) const
    {
        // Truncation keeps the tail of a longer earlier input out of this one. The temporary
        // stream closes at the end of the statement, so the bytes are on file before a loader
        // opens it.
        std::ofstream(path + "/Common/" + name, std::ios::binary | std::ios::trunc)
            .write(bytes, static_cast<std::streamsize>(size));
    }
    std::string path;
};

// A scene of one root node in a database of its own, with the character's
// lights for every slot taken from her own copy.
class FuzzScene : public ICharacterScene {
public:
    FuzzScene()
    {
        Zaviz::PResult result = Zaviz::P_OK;
        m_id = Zaviz::PDatabase::createDatabase("CharacterFuzzScene", nullptr, &result);
        m_database = Zaviz::PDatabase::lookupDatabase(m_id);
        if (!m_database)
            return;
        m_database->setLoaded();
        m_root = Zaviz::createAndAddObject<Zaviz::PRootNode>(m_database, "root");
        // A root the database refuses is forgotten, so GetFirstRootNode() answers null instead of
        // a node outside the database's roots.
        if (m_root && m_database->addRootNode(m_root) != Zaviz::P_OK)
            m_root = nullptr;
    }
    ~FuzzScene() override
    {
        if (!m_database)
            return;
        m_database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(m_id);
    }
    Zaviz::PNode* GetFirstRootNode() override { return m_root; }
    OmniLightPair GetCharacterLights(int32_t) override { return {}; }
    bool GetFogObjects(Zaviz::PShaderParameterObject**) override { return false; }
    CContext* GetEntityContext() override { return nullptr; }
    void AddEntity(CSceneEntity*) override { ++m_entities; }
    void RemoveEntity(CSceneEntity*) override { --m_entities; }

    // Goes up with AddEntity and down with RemoveEntity; Exercise() expects 1 while the character
    // is attached and 0 after it is removed.
    int32_t m_entities = 0;

private:
    uint32_t m_id = 0;
    Zaviz::PDatabase* m_database = nullptr;
    Zaviz::PRootNode* m_root = nullptr;
};

// Plain states stand beside harder ones: a name that ends in a digit, a single letter, an empty
// name and a whole clip name.
const char* const StateNames[] = {"Idle", "Walk", "Talk", "Cut_Fail2", "Cut_Simple", "S", "", "Fuzz_Idle"};

void QueryRows(const CCharacterManager& manager)
{
    Check(manager.GetRowCount() >= 0 && manager.GetRowCount() <= CCharacterManager::kMaxCharacters);
    // Both ends lie one step outside the table: with 2 rows the loop asks for -1, 0, 1 and 2, and
    // the queries must cope with the outer two.
    for (int32_t row = -1; row <= manager.GetRowCount(); ++row) {
        for (const char* state : StateNames) {
            const int32_t variants = manager.GetStateVariantCount(row, state);
            Check(variants >= 0 && variants <= 9);
            manager.IsStableState(row, state);
            manager.IsStateLooping(row, state);
        }
        const char* name = manager.GetName(row);
        Check(name != nullptr);
        const int32_t found = manager.FindCharacter(name);
        // A name held by several rows may be found at an earlier one: if rows 1 and 3 share it,
        // asking from row 3 may give 1, but a later row would be wrong. For row -1 only -1 passes.
        Check(found == -1 || (found >= 0 && found <= row));
    }
}

// The clock is a reference shared by all plays of one run, so animation time goes on from play to
// play and does not jump back.
void Play(CSceneCharacter& character, float& clock)
{
    character.Start();
    for (int frame = 0; frame < kFrames; ++frame) {
        clock += 0.5f;
        Zaviz::setAnimationClock(clock);
        character.Update();
        character.UpdateAnimations(true);
    }
    character.Stop();
}

void Exercise(CCharacterManager& manager, FuzzScene& scene, float& clock)
{
    const int32_t row = manager.FindCharacter("Fuzz");
    // A table without the row, or a scene that does not load, is a valid outcome: the run ends
    // here with nothing to undo.
    if (row < 0 || !manager.LoadCharacter("Fuzz", nullptr, true))
        return;
    CSceneCharacter* character = manager.GetCharacter(row);
    // A second load of a row already loaded has to be refused.
    Check(character != nullptr && !manager.LoadCharacter("Fuzz", nullptr, true));
    Check(character->GetSubObjectCount() <= CSceneCharacter::kMaxSubObjects);
    Check(character->GetShaderRecordCount() <= CSceneCharacter::kMaxShaderRecords);
    bool found = false;
    int32_t count = 0;
    CSceneCharacter::ClipEntry list[CSceneCharacter::kClipListSize];
    // These clips are held across all the attachments below and are given back just before the
    // unload.
    character->LoadStateClips(CSceneCharacter::kPartRoot, "Idle", found, list, count,
                              CSceneCharacter::kClipListSize, true);
    Check(count >= 0 && count <= CSceneCharacter::kClipListSize);
    for (int32_t mode = 0; mode < 3; ++mode) {
        // A refused attachment ends the loop but not the run: the character is still played
        // outside a scene afterwards.
        if (!manager.AddToScene(row, mode, &scene))
            break;
        // Attaching adds exactly one entity and leaves it hidden until SetEntityShown().
        Check(scene.m_entities == 1 && !character->IsVisible());
        manager.SetEntityShown(row, true);
        manager.SetMoodPose(row, "Talk", "Calm", "Lip_Hello");
        manager.SetSubObjectVisible(row, "Phone", true);
        manager.SetSpawn(row, "root", nullptr);
        manager.SetFollowPositionNode(row, true);
        Play(*character, clock);
        character->SetFog(true);
        manager.RemoveFromScene(row);
        Check(scene.m_entities == 0 && !character->IsAttached());
    }
    // The character is in no scene by now, so this covers posing and playing without one.
    manager.SetPose(row, "Idle", "Lip_Hello");
    Play(*character, clock);
    for (int32_t i = 0; i < count; ++i)
        character->ReleaseClip(list[i]);
    manager.UnloadCharacter(row);
    Check(!manager.IsCharacterLoaded("Fuzz"));
}

} // namespace

int CharacterFuzzOne(const uint8_t* data, size_t size)
{
    // The shift binds tighter than the comparison, so the limit is 1048576 bytes; larger inputs
    // are skipped.
    if (size > 1 << 20)
        return 0;
    // Built on the first call and shared by the later ones, which only overwrite its files.
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    KdMediaEngine::addHooks();
    // An engine that was initialised without the hooks has no creator for this element; it is shut
    // down and started again so that the hooks added above take effect.
    if (Zaviz::isInitialised() && !Zaviz::PElementSchema::find("KADRISTARGETBLENDER")->create)
        Zaviz::terminate();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    // For the 6 bytes "AB", NUL, "XYZ" the table gets 2 bytes and the scene 3. Without a NUL the
    // whole input is the table and the scene files are empty.
    const uint8_t* separator = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t tableSize = separator ? size_t(separator - data) : size;
    const char* scene = reinterpret_cast<const char*>(separator ? separator + 1 : data + size);
    const size_t sceneSize = separator ? size - tableSize - 1 : 0;
    root.Write("Dictionary/Feature/Character.txt", reinterpret_cast<const char*>(data), tableSize);
    root.Write("Character/Fuzz/Fuzz.ZAVZ", scene, sceneSize);
    root.Write("Character/Fuzz/Animations/Fuzz_Idle.ZAVZ", scene, sceneSize);
    root.Write("Character/Fuzz/Facial/Lip/Hello.ZAVZ", scene, sceneSize);

    // A manager is made only where the host has none. A null "own" pointer means the host's is in
    // use, and deleting it at the end does nothing.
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
    // The scratch vector dies with this call, so the previous scratch is remembered and put back
    // before the return.
    const Zaviz::PAnimationNetworkScratch previousScratch = Zaviz::getAnimationNetworkScratch();
    Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    const float previousClock = Zaviz::getAnimationClock();
    float clock = 10.0f;
    Zaviz::setAnimationClock(clock);
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    // The counts are taken before the block and compared after it, when the managers and the scene
    // are gone.
    const uint32_t before = Zaviz::PDatabase::getDatabaseCount();
    const uint32_t usedBefore = KdAnimatedObjectPool::GetInstance()->GetUsedCount();

    {
        CreateCharacterPool();
        CDialogManager dialogs;
        dialogs.LoadTables();
        CCharacterManager manager;
        manager.LoadTable();
        QueryRows(manager);
        {
            // The inner block destroys the scene and its database before the table is unloaded.
            FuzzScene scene;
            Exercise(manager, scene, clock);
        }
        manager.UnloadTable();
        dialogs.UnloadTables();
        DestroyCharacterPool();
    }

    // Whatever the bytes, nothing they made is left behind.
    Check(Zaviz::PDatabase::getDatabaseCount() == before &&
          KdAnimatedObjectPool::GetInstance()->GetUsedCount() == usedBefore);
    Zaviz::setAnimationClock(previousClock);
    Zaviz::setAnimationNetworkScratch(previousScratch.base, previousScratch.capacity);
    if (ownPool)
        KdAnimatedObjectPool::Destroy();
    // Deleted in the reverse order of their creation.
    delete ownDictionaries;
    delete ownFiles;
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// The entry libFuzzer looks for; a replay build leaves it out and calls CharacterFuzzOne() itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CharacterFuzzOne(data, size);
}
#endif
