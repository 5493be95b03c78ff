// The framework loader on a temporary data root: load failures, whole files
// and dictionary packages through it, load batches recorded from a loading
// thread, finalised and unbound, the database caches, the dependants of a
// resource and the link monitor.
#include "framework/media/KdLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/text/PText.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdLinkResolveMonitor.h"
#include "framework/media/KdResource.h"
#include "platform/os/FileSystem.h"
#include "tests/support/TempDir.h"

using Zaviz::PDatabase;

namespace {

// A load can fail on a loading thread while the test body runs on the main one, so s_fatal is
// written and read under this lock.
std::mutex s_fatalGuard;
std::vector<std::string> s_fatal;

// Installed as the loader's fatal-load hook. It copies the name, so the entry stays valid after
// the caller's buffer is gone, and turns null into an empty string because a std::string cannot be
// built from null.
void NoteFatal(const char* name)
{
    std::lock_guard<std::mutex> lock(s_fatalGuard);
    s_fatal.push_back(name ? name : "");
}

// Swaps the list out under the lock, so a call returns just the failures noted since the call
// before it. Tests count on this: a check that skips TakeFatal leaves its entries to be counted by
// the next one.
std::vector<std::string> TakeFatal()
{
    std::lock_guard<std::mutex> lock(s_fatalGuard);
    std::vector<std::string> taken;
    taken.swap(s_fatal);
    return taken;
}

using Fill = std::function<void(PDatabase*)>;

// Creates an object and adds it to the database. Until addObject succeeds the object belongs to
// this function, so a refused one is deleted here. A failure is noted with EXPECT, as ASSERT
// cannot be used in a function that returns a value; the caller may therefore receive null.
Zaviz::PObject* MakeObject(PDatabase* database, const Zaviz::PClassDescriptor* type, const char* name)
{
    Zaviz::PResult result = -1;
    Zaviz::PObject* object = database->createObject(type, name, &result);
    if (object && database->addObject(object) != Zaviz::P_OK) {
        delete object;
        object = nullptr;
    }
    EXPECT_NE(object, nullptr) << name;
    return object;
}

// The null check is needed because MakeObject notes a failure and still returns.
void AddTexture(PDatabase* database, const char* name)
{
    auto* texture =
        static_cast<Zaviz::PTexture*>(MakeObject(database, Zaviz::PTexture::classDescriptor(), name));
    if (texture) {
        EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 1), 0);
    }
}

// Stores the text as the raw bytes of a binary object, the form in which a dictionary table lies
// in a package. The ASSERTs leave this function alone, not the test that called it.
void AddTable(PDatabase* database, const char* name, const std::string& text)
{
    Zaviz::PResult result = -1;
    Zaviz::PBinaryObject* object = database->createBinaryObject(name, &result);
    ASSERT_NE(object, nullptr) << name;
    // Called without source data, this sets the size; the bytes are then copied into the object's
    // own storage, which getData hands out as const. The length is text.size(), so no terminating
    // zero is stored.
    ASSERT_EQ(object->setData(static_cast<uint32_t>(text.size()), nullptr, true), 0);
    std::memcpy(const_cast<uint8_t*>(object->getData()), text.data(), text.size());
}

bool Exists(uint32_t id)
{
    return PDatabase::lookupDatabase(id) != nullptr;
}

// Gives 0 when no database has the name, which is why the tests read 0 as "not loaded".
uint32_t FindDatabase(const char* name)
{
    uint32_t id = 0;
    return PDatabase::findDatabase(&id, name, nullptr, false) == Zaviz::P_OK ? id : 0;
}

// Gives each test a started engine, a loader with the recording hook and an empty temporary root.
// Databases and singletons are process-wide, so TearDown has to remove what a test left behind or
// the next test would find its names taken.
class KdLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Zaviz::PRenderEngine::addHooks();
        ASSERT_EQ(Zaviz::initialise(), 0);
        m_loader = new KdLoader();
        KdLoader::SetFatalLoadHook(&NoteFatal);
        // The list is a global and may still hold entries that the test before did not take.
        TakeFatal();
    }
    void TearDown() override
    {
        KdLoader::SetFatalLoadHook(nullptr);
        delete m_loader;
        // Many tests make none of these managers, so these calls also run for singletons that were
        // never created. They come before the databases are destroyed and the engine is
        // terminated, as the managers may still hold files loaded through it.
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        KdDestroySingleton<KdBootManager>();
        qorv::os::setDataRoot("");
        // Tests may end with databases still loaded. Giving up the application's holds first makes
        // them unreferenced; the loop then destroys one per call until none is left, which is why
        // its body is empty.
        PDatabase::releaseAllApplicationHolds();
        while (PDatabase::destroyOneUnreferenced()) {
        }
        Zaviz::terminate();
    }

    // A database file below the root, made by fill and saved by the
    // engine: its path.
    std::string Save(const std::string& folder, const char* name, const Fill& fill, bool binary = true)
    {
        // An empty folder means the root itself; a directory that exists already is no error.
        std::filesystem::create_directories(m_root.File(folder));
        Zaviz::PResult result = -1;
        // The database takes the file's name, and its directory carries the "file:" prefix, so the
        // save below lands in the temporary folder.
        const uint32_t id = PDatabase::createDatabase(name, ("file:" + m_root.File(folder)).c_str(), &result);
        EXPECT_EQ(result, 0) << name;
        PDatabase* database = PDatabase::lookupDatabase(id);
        fill(database);
        database->setLoaded();
        EXPECT_EQ(Zaviz::Extra::saveDatabaseToFile(id, binary), 0) << name;
        // The database has to go after saving, since loading a file whose name is still loaded
        // fails.
        EXPECT_EQ(Zaviz::Extra::releaseDatabase(id), 0) << name;
        return m_root.File(folder + "/" + name);
    }
    // Points the file manager at the temporary root with "Common" as a search folder, so a test's
    // files go below Common/. Call it before a dictionary manager loads anything.
    void StartFiles()
    {
        KdFileManagerZaviz* files = KdCreateSingleton<KdFileManagerZaviz>();
        files->Init(m_root.Path().c_str());
        files->SetSearchLists("", "Common", "");
    }
    // Creates the boot manager on demand. Without this call a test runs with no boot settings, and
    // a reported failure then reaches the hook.
    void BootSettings(std::vector<const char*> arguments)
    {
        KdCreateSingleton<KdBootManager>()->LoadFile(nullptr, nullptr, arguments.data(),
                                                     static_cast<int32_t>(arguments.size()));
    }

    // Destroyed with the fixture object, after TearDown, so the files outlast the databases loaded
    // from them.
    qorvtest::TempDir m_root;
    KdLoader* m_loader = nullptr;
};

} // namespace

TEST_F(KdLoaderTest, AReportedFailedLoadIsFatalFromAnyThread)
{
    // This file exists and begins with the letters ZAVZ, but no scene follows, so its load fails
    // after the file was found, unlike that of the missing one.
    const std::string damaged = m_root.Write("Damaged.ZAVZ", "ZAVZ this is no scene file at all");
    const std::string missing = m_root.File("Missing.ZAVZ");
    struct Case {
        const char* label;
        std::string name;
        bool report;
        bool onAnotherThread;
        bool fatal;
    };
    // In all five cases the expected fatal value equals report: neither the kind of failure nor
    // the thread changes it.
    const Case cases[] = {
        {"missing, reported", missing, true, false, true},
        {"missing, not reported", missing, false, false, false},
        {"damaged, reported", damaged, true, false, true},
        {"damaged, reported on the loading thread", damaged, true, true, true},
        {"no name, reported", "", true, false, true},
    };
    for (const Case& c : cases) {
        // Both start with values that a failed load must overwrite; a load that left its outputs
        // untouched would fail the checks below.
        uint32_t id = 99;
        bool loaded = true;
        auto load = [&] {
            loaded = m_loader->Load(c.name.c_str(), id, c.report, KdLoader::DefaultLoadOptions);
        };
        // The join must come before the checks, as the thread writes loaded and id through
        // references.
        if (c.onAnotherThread)
            std::thread(load).join();
        else
            load();
        EXPECT_FALSE(loaded) << c.label;
        EXPECT_EQ(id, 0u) << c.label;
        // Taken once per case, so a failure told twice gives a size of 2 and is caught, and no
        // entry leaks into the next case.
        const std::vector<std::string> fatal = TakeFatal();
        EXPECT_EQ(fatal.size(), c.fatal ? 1u : 0u) << c.label;
        if (!fatal.empty()) {
            EXPECT_EQ(fatal[0], c.name) << c.label << ": the failed name is told";
        }
    }
    // Walks the loaded databases from id 0 until 0 comes back. The engine's internal database is
    // always among them and is passed over; anything else would be the remains of a failed load.
    for (uint32_t left = PDatabase::getNextDatabaseID(0); left; left = PDatabase::getNextDatabaseID(left)) {
        if (left != PDatabase::getInternalDatabase())
            ADD_FAILURE() << "a failed load left " << PDatabase::lookupDatabase(left)->getName();
    }

    // The boot setting turns the failure silent.
    BootSettings({"KdDisplayErrorDialog=0"});
    uint32_t id = 0;
    EXPECT_FALSE(m_loader->Load(missing.c_str(), id, true, KdLoader::DefaultLoadOptions));
    EXPECT_TRUE(TakeFatal().empty());
}

TEST_F(KdLoaderTest, ALoadOfANameLoadedAlreadyFailsAndLeavesTheOtherAlone)
{
    // Saving releases the database again, so the first load below starts with the name free.
    const std::string path =
        Save("", "Scene.ZAVZ", [](PDatabase* database) { AddTexture(database, "t.dds"); });
    uint32_t first = 0;
    ASSERT_TRUE(m_loader->Load(path.c_str(), first, true, KdLoader::DefaultLoadOptions));
    // A value other than 0 and other than "untouched is fine": the failed load has to set it to 0.
    // Were it set to the first id, a caller cleaning up after the failure would release a database
    // that another user holds.
    uint32_t second = 5;
    EXPECT_FALSE(m_loader->Load(path.c_str(), second, false, KdLoader::DefaultLoadOptions));
    EXPECT_EQ(second, 0u) << "not the other load's database, which a release would pull away";
    EXPECT_TRUE(Exists(first));
    EXPECT_EQ(m_loader->ReleaseDatabase(first), 0);
    EXPECT_FALSE(Exists(first));
    // The id is dead after the first release, and a second one is answered with an error code.
    EXPECT_EQ(m_loader->ReleaseDatabase(first), Zaviz::P_RESOURCE_UNAVAILABLE);
}

TEST_F(KdLoaderTest, ATableLoadsThroughTheLoaderAndItsReleaseFreesTheDatabase)
{
    // The rows end in CR LF except the last, which ends with the file, so the lookup of Name also
    // covers a final row without a line end.
    m_root.Write("Common/Dictionary/Feature/Config.txt", "Key\tValue\r\nSpeed\t12\r\nName\tQuindarrow");
    StartFiles();
    KdDictionaryManagerZaviz* dictionaries = KdCreateSingleton<KdDictionaryManagerZaviz>();
    KdLoader::Batch batch;
    // The open batch shows that the dictionary manager's load passes through KdLoader: it must
    // leave one record there.
    m_loader->BeginLoadBatch(&batch, false);
    KdDictionary* config = dictionaries->Load("Feature", "Config");
    m_loader->EndLoadBatch(false, false);
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->IsLoaded());
    int32_t speed = 0;
    EXPECT_TRUE(dictionaries->LookupInt("Config", "Speed", speed));
    EXPECT_EQ(speed, 12);
    const char* name = nullptr;
    EXPECT_TRUE(dictionaries->LookupString("Config", "Name", name));
    EXPECT_STREQ(name, "Quindarrow");

    // The database is known by its file name with the extension, while the dictionary is looked up
    // as "Config".
    const uint32_t database = FindDatabase("Config.txt");
    ASSERT_NE(database, 0u) << "the file is a database of one binary object";
    ASSERT_EQ(batch.GetCount(), 1u);
    EXPECT_EQ(batch.Begin()->kind, KdLoadRecord::kDatabase);
    EXPECT_EQ(batch.Begin()->target, database);
    // The batch was closed without finalising, yet the word is set: the options are stored on the
    // database during the load, while a batch is open.
    EXPECT_EQ(PDatabase::lookupDatabase(database)->getApplicationWord(), KdLoadOptions::DiscardLocalData);

    // The id was copied beforehand, so the database can still be asked for once the dictionary is
    // unloaded.
    dictionaries->Unload(config);
    EXPECT_FALSE(Exists(database)) << "releasing the file releases its database";

    // A missing table is no failed load (nothing is found to load); a file
    // that is found and does not load is.
    EXPECT_FALSE(dictionaries->Load("Feature", "Missing")->IsLoaded());
    EXPECT_TRUE(TakeFatal().empty());
    // A proper database file under a table's extension. It holds a texture and no binary object,
    // so it gives no table, and its database must not stay loaded.
    Save("Common/Dictionary/Feature", "Scene.txt",
         [](PDatabase* database) { AddTexture(database, "t.dds"); });
    EXPECT_FALSE(dictionaries->Load("Feature", "Scene")->IsLoaded()) << "a scene file is no data file";
    EXPECT_EQ(FindDatabase("Scene.txt"), 0u);
    m_root.Write("Common/Dictionary/Feature/Cut.txt", "ZAVZ\x01\x02");
    EXPECT_FALSE(dictionaries->Load("Feature", "Cut")->IsLoaded());
    // Nothing was taken since before Scene.txt, so the size of 1 covers both loads: the scene file
    // raised no fatal failure and the cut file raised one.
    const std::vector<std::string> fatal = TakeFatal();
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_NE(fatal[0].find("Cut.txt"), std::string::npos) << fatal[0];
}

TEST_F(KdLoaderTest, APackageGivesOneDictionaryPerBinaryObjectInOrder)
{
    Save("Common/Dictionary/UI", "Texts.ZAVZ", [](PDatabase* database) {
        AddTable(database, "Menu.txt", "Key\tText\r\nTitle\tMenu title\r\n");
        AddTable(database, "Credits.txt", "Key\tText\r\nTitle\tCredits title\r\n");
    });
    StartFiles();
    KdDictionaryManagerZaviz* dictionaries = KdCreateSingleton<KdDictionaryManagerZaviz>();
    uint32_t database = 0;
    // The list comes back together with the id of the database behind it; both go to
    // UnloadPackage, which removes the dictionaries and releases the database.
    KdDictionaryManager::DictionaryList* list = dictionaries->LoadPackage("UI", "Texts.ZAVZ", database);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(database, 0u);
    std::vector<std::string> names;
    for (KdDictionary* dictionary : *list)
        names.push_back(dictionary->GetName());
    // The names lose their extension, so "Menu.txt" becomes "Menu", and the order is that in which
    // the objects were added.
    EXPECT_EQ(names, (std::vector<std::string>{"Menu", "Credits"}));
    const char* title = nullptr;
    // Both tables have a Title key, so the answer also proves that the lookup goes by dictionary
    // name.
    EXPECT_TRUE(dictionaries->LookupString("Credits", "Title", title));
    EXPECT_STREQ(title, "Credits title");
    dictionaries->UnloadPackage(list, database);
    EXPECT_EQ(dictionaries->GetCount(), 0u);
    EXPECT_FALSE(Exists(database));

    // A name that is no single path component never reaches a file.
    for (const char* name : {"../UI/Texts.ZAVZ", "UI/Texts.ZAVZ", "..", ""}) {
        // A refused name still gives a list, an empty one with database 0, and it is handed back
        // to UnloadPackage like a full one.
        list = dictionaries->LoadPackage("UI", name, database);
        EXPECT_EQ(list->GetCount(), 0u) << name;
        EXPECT_EQ(database, 0u) << name;
        dictionaries->UnloadPackage(list, database);
    }
    EXPECT_TRUE(TakeFatal().empty());
    // A package that is not there is a failed load.
    list = dictionaries->LoadPackage("UI", "Missing.ZAVZ", database);
    EXPECT_EQ(list->GetCount(), 0u);
    dictionaries->UnloadPackage(list, database);
    EXPECT_EQ(TakeFatal().size(), 1u);
}

TEST_F(KdLoaderTest, BatchesRecordFromTheLoadingThreadAndFinaliseOnTheMainThread)
{
    // The three files differ in what finalising should do: one plain texture, one texture beside a
    // text object, and one loaded before the batch opens.
    const std::string plain =
        Save("", "Plain.ZAVZ", [](PDatabase* database) { AddTexture(database, "t.dds"); });
    const std::string texted = Save("", "Texted.ZAVZ", [](PDatabase* database) {
        AddTexture(database, "u.dds");
        MakeObject(database, Zaviz::PText::classDescriptor(), "caption");
    });
    const std::string outside =
        Save("", "Outside.ZAVZ", [](PDatabase* database) { AddTexture(database, "v.dds"); });
    // The cast is unchecked, so call it only with a loaded database and the name of a texture in
    // it.
    auto texture = [](uint32_t database, const char* name) {
        return static_cast<Zaviz::PTexture*>(PDatabase::lookupDatabase(database)->findObject(name));
    };

    uint32_t unbatched = 0;
    // Loaded while no batch is open, this one serves as the control: no options word, no record,
    // no mark on its texture.
    ASSERT_TRUE(m_loader->Load(outside.c_str(), unbatched, true, KdLoader::DefaultLoadOptions));
    EXPECT_EQ(PDatabase::lookupDatabase(unbatched)->getApplicationWord(), 0u) << "no batch: no options";

    KdLoader::Batch batch;
    batch.PushBack(KdLoadRecord{12345, KdLoadRecord::kDatabase}); // a former load's, emptied at the start
    m_loader->BeginLoadBatch(&batch, false);
    uint32_t plainId = 0;
    uint32_t textedId = 0;
    uint32_t made = 0;
    // The batch was opened on the main thread and is filled from this one, so recording belongs to
    // the loader and not to a thread. The join comes before EndLoadBatch, so no load is under way
    // when the batch closes.
    std::thread loading([&] {
        EXPECT_TRUE(m_loader->Load(plain.c_str(), plainId, true, KdLoader::DefaultLoadOptions));
        EXPECT_TRUE(m_loader->Load(texted.c_str(), textedId, true, KdLoader::DefaultLoadOptions));
        Zaviz::PResult result = -1;
        made = m_loader->LoadOrCreate("Made.ZAVZ", "", result, KdLoadOptions{});
        EXPECT_EQ(result, 0);
    });
    loading.join();
    // Two loads and one creation make three; the record pushed in beforehand is gone, as
    // BeginLoadBatch was told not to keep the old contents.
    ASSERT_EQ(batch.GetCount(), 3u);
    EXPECT_EQ(m_loader->IsBatchOpen(), true);
    m_loader->EndLoadBatch(false, true);
    EXPECT_FALSE(m_loader->IsBatchOpen());

    EXPECT_TRUE(texture(plainId, "t.dds")->discardsLocalAfterBind()) << "finalised with DiscardLocalData";
    EXPECT_FALSE(texture(textedId, "u.dds")->discardsLocalAfterBind())
        << "a text instance keeps local copies";
    EXPECT_FALSE(texture(unbatched, "v.dds")->discardsLocalAfterBind()) << "not recorded";
    Zaviz::PResult again = -1;
    // The name exists by now, so LoadOrCreate returns the same id and tells through the result
    // that nothing was made.
    EXPECT_EQ(m_loader->LoadOrCreate("Made.ZAVZ", "", again, KdLoadOptions{}), made);
    EXPECT_EQ(again, Zaviz::P_DUPLICATE_NAME);
    EXPECT_EQ(batch.GetCount(), 3u) << "nothing recorded once the batch is closed";

    // Kept, then closed without finalising: nothing is marked.
    texture(plainId, "t.dds")->setDiscardLocalAfterBind(false);
    // With true the three former records stay in the batch. The flag cleared just above would be
    // set again if closing with false as the second argument finalised them.
    m_loader->BeginLoadBatch(&batch, true);
    EXPECT_EQ(batch.GetCount(), 3u);
    m_loader->EndLoadBatch(false, false);
    EXPECT_FALSE(texture(plainId, "t.dds")->discardsLocalAfterBind());
}

TEST_F(KdLoaderTest, AnUnloadBatchUnbindsAtOnceAndIsEmptiedAtItsEnd)
{
    const std::string path =
        Save("", "Bound.ZAVZ", [](PDatabase* database) { AddTexture(database, "t.dds"); });
    Zaviz::PRecordingRenderInterface device;
    // The device is a local of this test while the loader lives until TearDown, so the pointer is
    // set back to null at the end; otherwise the loader would be left with a dangling one.
    m_loader->SetRenderInterface(&device);
    KdLoader::Batch batch;
    m_loader->BeginLoadBatch(&batch, false);
    KdResource resource;
    // A load through LoadResource is recorded as a resource, not as a database, and is undone with
    // UnloadResource.
    ASSERT_TRUE(m_loader->LoadResource(path.c_str(), resource, KdLoader::DefaultLoadOptions));
    m_loader->EndLoadBatch(false, false);
    ASSERT_EQ(batch.GetCount(), 1u);
    EXPECT_EQ(batch.Begin()->kind, KdLoadRecord::kResource);

    auto* texture = static_cast<Zaviz::PTexture*>(
        PDatabase::lookupDatabase(resource.GetDatabaseId())->findObject("t.dds"));
    // Binding gives the texture a record on the device, which the start of the unload batch then
    // has to release.
    m_loader->BindDatabase(resource.GetDatabaseId());
    ASSERT_NE(texture->findBoundData(&device), nullptr);
    ASSERT_NE(texture->findBoundData(&device)->data, nullptr);

    // The order is begin, unload, end: the device records go at the start, while the objects still
    // exist, and the batch is emptied at the end.
    m_loader->BeginUnloadBatch(&batch);
    // Either outcome will do: the record may be gone or may remain without data. The texture can
    // be asked only before UnloadResource, which destroys it with its database.
    const auto* binding = texture->findBoundData(&device);
    EXPECT_TRUE(binding == nullptr || binding->data == nullptr) << "the device record is released";
    m_loader->UnloadResource(resource);
    EXPECT_FALSE(Exists(resource.GetDatabaseId()));
    m_loader->EndUnloadBatch();
    EXPECT_EQ(batch.GetCount(), 0u);
    EXPECT_FALSE(m_loader->IsBatchOpen());

    // An object recorded alone gives back its record on the loader's
    // render interface.
    Zaviz::PResult result = -1;
    const uint32_t made = m_loader->LoadOrCreate("Target.ZAVZ", "", result, KdLoadOptions{});
    AddTexture(PDatabase::lookupDatabase(made), "target.dds");
    auto* target = static_cast<Zaviz::PTexture*>(PDatabase::lookupDatabase(made)->findObject("target.dds"));
    // Nothing has bound this texture, so getBoundData makes its record here; findBoundData, used
    // for the checks, just looks for one.
    ASSERT_NE(target->getBoundData(&device), nullptr);
    m_loader->BeginLoadBatch(&batch, false);
    m_loader->RecordObject(target);
    m_loader->EndLoadBatch(false, true);
    ASSERT_EQ(batch.GetCount(), 1u);
    EXPECT_EQ(batch.Begin()->kind, KdLoadRecord::kObject);
    m_loader->BeginUnloadBatch(&batch);
    m_loader->EndUnloadBatch();
    // The object itself stays alive in its database, which TearDown removes; only its device
    // record was given back.
    EXPECT_EQ(target->findBoundData(&device), nullptr);
    m_loader->SetRenderInterface(nullptr);
}

TEST_F(KdLoaderTest, TheTextureCacheLoadsAFileOnceAndReleasesItWithItsLastUser)
{
    const std::string icon =
        Save("UI", "Icon.ZAVZ", [](PDatabase* database) { AddTexture(database, "Icon.dds"); });
    const std::string other =
        Save("UI", "Other.ZAVZ", [](PDatabase* database) { AddTexture(database, "Other.dds"); });
    KdDatabaseLoaderTexture cache(2);
    // Two acquires of the same path share one entry with a count of 2, so the used count below is
    // 1.
    Zaviz::PTexture* first = cache.AcquireTexture(icon.c_str());
    Zaviz::PTexture* second = cache.AcquireTexture(icon.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first) << "one database for both";
    EXPECT_EQ(cache.GetUsedCount(), 1u);
    // Looks up by bare name, "Icon" for the object "Icon.dds", and adds no reference: the two
    // releases below are enough to free the database. A name with a path part finds nothing.
    EXPECT_EQ(cache.FindTexture("Icon"), first);
    EXPECT_EQ(cache.FindTexture("../Icon"), nullptr);
    // Read now because the texture is destroyed with its database at the last release.
    const uint32_t database = first->getDatabase()->getID();
    cache.ReleaseTexture(first);
    EXPECT_TRUE(Exists(database));
    // Release by name and release by pointer lower the same count, here from 1 to 0.
    cache.ReleaseTextureByName("Icon");
    EXPECT_FALSE(Exists(database)) << "released with the second reference";
    EXPECT_EQ(cache.GetUsedCount(), 0u);

    // A database without the texture keeps no reference.
    const std::string bare =
        Save("UI", "Bare.ZAVZ", [](PDatabase* database) { AddTable(database, "x", "x"); });
    // The file itself loads but has no "Bare.dds", so the reference taken for it must be given
    // back and the database released.
    EXPECT_EQ(cache.AcquireTexture(bare.c_str()), nullptr);
    EXPECT_EQ(cache.GetUsedCount(), 0u);
    EXPECT_EQ(FindDatabase("Bare.ZAVZ"), 0u);

    // A failed load leaves no entry; a full pool gives nothing.
    EXPECT_EQ(cache.Acquire(m_root.File("UI/Missing.ZAVZ").c_str()), 0u);
    EXPECT_EQ(TakeFatal().size(), 1u);
    EXPECT_EQ(cache.GetUsedCount(), 0u);
    // Fills both places of the cache: Icon with a count of 2 and Other with a count of 1.
    ASSERT_NE(cache.AcquireTexture(icon.c_str()), nullptr);
    ASSERT_NE(cache.AcquireTexture(icon.c_str()), nullptr);
    ASSERT_NE(cache.AcquireTexture(other.c_str()), nullptr);
    // A separate cache with a free place does not share the first one's entry. It tries a load of
    // its own, which fails because the name is taken, and that failure is reported.
    KdDatabaseLoader full(1);
    EXPECT_EQ(full.Acquire(icon.c_str()), 0u) << "loaded in the other cache already";
    EXPECT_EQ(TakeFatal().size(), 1u);
    KdDatabaseLoaderTexture small(0);
    EXPECT_EQ(small.Acquire(other.c_str()), 0u) << "no entry to take";

    cache.Release(424242); // not held: logged and ignored
    EXPECT_EQ(cache.GetUsedCount(), 2u);
    // Frees each entry whatever its count, so pointers handed out before are dead afterwards.
    cache.ReleaseAll();
    EXPECT_EQ(cache.GetUsedCount(), 0u);
    EXPECT_EQ(FindDatabase("Icon.ZAVZ"), 0u) << "released although its count was 2";
    EXPECT_EQ(FindDatabase("Other.ZAVZ"), 0u);
}

TEST_F(KdLoaderTest, APackTextureDatabaseServesEveryTexture)
{
    const std::string pack = Save("UI", "Pack.ZAVZ", [](PDatabase* database) {
        AddTexture(database, "A.dds");
        AddTexture(database, "B.dds");
    });
    KdDatabaseLoaderTexture cache(4);
    ASSERT_TRUE(cache.LoadTextureDatabase(pack.c_str()));
    // There is no file UI/A.ZAVZ. With a pack loaded, the path is cut down to "A" and answered
    // with the pack's "A.dds".
    Zaviz::PTexture* a = cache.AcquireTexture("UI/A.ZAVZ");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cache.FindTexture("B"),
              PDatabase::lookupDatabase(cache.GetTextureDatabase())->findObject("B.dds"));
    EXPECT_EQ(cache.GetUsedCount(), 0u) << "nothing acquired per file";
    // Releasing a pack texture leaves the pack loaded; its life ends with ReleaseTextureDatabase.
    cache.ReleaseTexture(a);
    EXPECT_TRUE(Exists(cache.GetTextureDatabase()));
    cache.ReleaseTextureDatabase();
    EXPECT_FALSE(Exists(cache.GetTextureDatabase()));
}

TEST_F(KdLoaderTest, DependantsAreTheDatabasesMadeWithTheResourceHoweverMany)
{
    Zaviz::PResult result = -1;
    // Creation order matters: ids grow, so Older lies below Own and the databases made later lie
    // above it.
    const uint32_t older = PDatabase::createDatabase("Older", "", &result);
    const uint32_t own = PDatabase::createDatabase("Own", "", &result);
    ASSERT_EQ(result, 0);
    AddTable(PDatabase::lookupDatabase(older), "o", "o");
    AddTable(PDatabase::lookupDatabase(own), "owner", "x");
    Zaviz::PObject* owner = PDatabase::lookupDatabase(own)->findObject("owner");
    // The owner links to the older database too, so that one is left out because of its id and not
    // for want of a link.
    ASSERT_EQ(owner->addUserData(PDatabase::lookupDatabase(older)->findObject("o"), nullptr), 0);
    constexpr uint32_t kMany = 300; // more than the boot's table of 256
    // The table is shared by all resources and is given back at the end of the test. With 300
    // links against 256 places, the count below shows that nothing is dropped when it is full.
    KdResource::AllocateDependencyTable(256);
    std::vector<uint32_t> made;
    for (uint32_t i = 0; i < kMany; ++i) {
        const std::string name = "Made" + std::to_string(i);
        const uint32_t id = PDatabase::createDatabase(name.c_str(), "", &result);
        AddTable(PDatabase::lookupDatabase(id), "t", "t");
        ASSERT_EQ(owner->addUserData(PDatabase::lookupDatabase(id)->findObject("t"), nullptr), 0);
        made.push_back(id);
    }
    KdResource resource;
    // Set by hand in place of a load, so that the test decides which databases count as made with
    // the resource.
    resource.DatabaseId() = own;
    // Gathers the newer databases linked from the resource's own and stores the options word on
    // each; the older one keeps 0.
    resource.CollectDependants(KdLoadOptions{KdLoadOptions::DiscardLocalData});
    ASSERT_EQ(resource.GetDependants().GetCount(), kMany) << "all but the older database";
    for (uint32_t id : resource.GetDependants()) {
        EXPECT_GT(id, own);
        EXPECT_EQ(PDatabase::lookupDatabase(id)->getApplicationWord(), KdLoadOptions::DiscardLocalData);
    }
    EXPECT_EQ(PDatabase::lookupDatabase(older)->getApplicationWord(), 0u);
    // Releases the dependants along with the resource's own database and empties the list. The
    // last one made is checked, as it lies beyond the first 256.
    m_loader->UnloadResource(resource);
    EXPECT_EQ(resource.GetDependants().GetCount(), 0u);
    EXPECT_FALSE(Exists(own));
    EXPECT_FALSE(Exists(made.back()));
    KdResource::FreeDependencyTable();
}

TEST_F(KdLoaderTest, TheLinkMonitorRecordsOnlyWhileTracking)
{
    Zaviz::PResult result = -1;
    const uint32_t id = PDatabase::createDatabase("Linked", "", &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    AddTable(database, "owner", "x");
    AddTable(database, "target", "y");
    Zaviz::PObject* owner = database->findObject("owner");
    Zaviz::PObject* target = database->findObject("target");

    KdLinkResolveMonitor monitor;
    monitor.Attach();
    // The monitor is attached here, but tracking is off, so the link goes unrecorded.
    ASSERT_EQ(owner->addUserData(target, nullptr), 0);
    monitor.Detach();
    EXPECT_TRUE(monitor.GetOwnerToTargets().empty()) << "tracking is off by default";
    // Removes the link so that the same pair can be added again with tracking on.
    ASSERT_EQ(owner->removeUserData(target), 0);

    // The switch is static and not part of one monitor, so it is turned on before attaching and
    // off again at the end, or later tests would inherit it.
    KdLinkResolveMonitor::EnableTracking(true);
    monitor.Attach();
    ASSERT_EQ(owner->addUserData(target, nullptr), 0);
    KdList<Zaviz::PObject*> owners;
    EXPECT_TRUE(monitor.GetOwnersOfTarget(target, owners));
    ASSERT_EQ(owners.GetCount(), 1u);
    EXPECT_EQ(*owners.Begin(), owner);
    // Removed while the monitor is still attached, since that is how it learns of the removal; the
    // pair must leave both maps.
    ASSERT_EQ(owner->removeUserData(target), 0);
    EXPECT_TRUE(monitor.GetOwnerToTargets().empty()) << "the pair goes with the link";
    EXPECT_TRUE(monitor.GetTargetToOwners().empty());
    monitor.Detach();
    KdLinkResolveMonitor::DisableTracking();
    EXPECT_FALSE(KdLinkResolveMonitor::IsTracking());
}

// Expected to return 0 for the cut seed as well as for the whole ones, so the result says that the
// input was survived, not that it loaded.
int KdLoaderFuzzOne(const uint8_t* data, size_t size);

// The loader's fuzz seeds (tests/data/fuzz/KdLoaderFuzz, started from by
// `make fuzz` and replayed by `make test`): a package of two tables and a
// texture in both encodings, and the binary one cut short. They are what the
// engine's writer makes; QORV_UPDATE_FUZZ_SEEDS=1 writes them again.
TEST_F(KdLoaderTest, FuzzSeedsAreDatabasesAsTheWriterMakesThem)
{
    const std::string folder = qorvtest::DataPath("fuzz/KdLoaderFuzz");
    // The presence of the variable is tested, not its value: setting it to 0 also rewrites the
    // seeds.
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr) {
        const Fill package = [](PDatabase* database) {
            // Fixed creation details keep the saved bytes the same from one rewrite to the next.
            database->setCreationInfo("qorv", "seed", "fixed");
            AddTable(database, "Menu.txt", "Key\tText\r\nTitle\tMenu title\r\n");
            AddTable(database, "Credits.txt", "Key\tText\r\nTitle\tCredits\r\n");
            AddTexture(database, "Package.dds");
        };
        const std::string binary = qorvtest::TempDir::Read(Save("", "Package.ZAVZ", package, true));
        const std::string xml = qorvtest::TempDir::Read(Save("", "PackageXml.ZAVZ", package, false));
        // Checked before anything is written, so a failed save cannot replace good seeds with
        // empty files.
        ASSERT_FALSE(binary.empty());
        ASSERT_FALSE(xml.empty());
        std::filesystem::create_directories(folder);
        const std::pair<const char*, std::string> seeds[] = {
            {"package-binary", binary},
            {"package-xml", xml},
            {"package-binary-cut", binary.substr(0, binary.size() / 2)},
            {"plain-table", "Key\tText\r\nTitle\tPlain\r\n"},
        };
        // The stream is a temporary that closes at the end of the statement, so the reads below
        // see complete files. Binary mode and an explicit size keep CR LF and zero bytes as they
        // are.
        for (const auto& [name, bytes] : seeds)
            std::ofstream(folder + "/" + name, std::ios::binary)
                .write(bytes.data(), std::streamsize(bytes.size()));
    }
    for (const char* name : {"package-binary", "package-xml", "package-binary-cut", "plain-table"}) {
        const std::string seed = qorvtest::TempDir::Read(folder + "/" + name);
        ASSERT_FALSE(seed.empty()) << name;
        EXPECT_EQ(KdLoaderFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0) << name;
    }
    // The whole package loads: its tables become dictionaries.
    const std::string whole = qorvtest::TempDir::Read(folder + "/package-binary");
    m_root.Write("Common/Dictionary/UI/Seed.ZAVZ", whole);
    StartFiles();
    KdDictionaryManagerZaviz* dictionaries = KdCreateSingleton<KdDictionaryManagerZaviz>();
    uint32_t database = 0;
    KdDictionaryManager::DictionaryList* list = dictionaries->LoadPackage("UI", "Seed.ZAVZ", database);
    // The package holds three objects, but the texture gives no dictionary, which leaves the two
    // tables.
    EXPECT_EQ(list->GetCount(), 2u);
    dictionaries->UnloadPackage(list, database);
    // Drops whatever the hook noted during the test without judging it.
    TakeFatal();
}
