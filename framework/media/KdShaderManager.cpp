/*
 * Loads shader databases through KdLoader, remembers them and turns a group name into shader
 * instances. In packed mode one file gives one database, whose identifier joins m_packedList, and
 * FindShaderGroup searches that list; otherwise a whole folder is loaded and groups are found by
 * the engine's database names. Both the loading and the finding read m_packed, so the mode has to
 * be set before the first load and left alone. While m_registerFlag is set, a loaded database is
 * also linked under the register's root node, and unloading removes that link before the database
 * is released.
 */
#include "framework/media/KdShaderManager.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"

namespace {

constexpr char kShaderFolder[] = "Shader";
constexpr char kShaderExtension[] = ".ZAVZ";
constexpr uint32_t kFolderEntrySize = 512;
constexpr int32_t kUniqueNameTries = 1000;

// Case-sensitive, and the name must be longer than the extension: "a.ZAVZ" (6 characters) is
// compared from offset 1 and passes, while ".ZAVZ" alone (5) is refused.
bool EndsWithExtension(const char* name)
{
    const size_t length = std::strlen(name);
    // sizeof counts the terminating zero too, so 6 - 1 = 5 characters.
    const size_t extension = sizeof kShaderExtension - 1;
    return length > extension && std::strcmp(name + length - extension, kShaderExtension) == 0;
}

// Accepts a null database, so callers can pass on the result of a failed lock or lookup without
// testing it first.
Zaviz::PShaderGroup* FirstShaderGroup(Zaviz::PDatabase* database)
{
    if (!database)
        return nullptr;
    Zaviz::PDatabaseListableIterator<Zaviz::PShaderGroup> it(database);
    return it.isValid() ? it.current() : nullptr;
}

} // namespace

// ---- KdShaderRegister ----

bool KdShaderRegister::Init(const char* baseName)
{
    char name[256];
    if (Zaviz::PDatabase::makeUniqueDatabaseName(name, baseName, sizeof name, kUniqueNameTries) !=
        Zaviz::P_OK) {
        KdLog::Printf("KdShaderRegister::Init: no database name from \"%s\"", baseName);
        return false;
    }
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t database = Zaviz::PDatabase::createDatabase(name, "", &result);
    Zaviz::PDatabaseWriteLock lock(database, false);
    // Covers a failed creation as well as a failed lock; the result code only serves the log line.
    if (!lock.get()) {
        KdLog::Printf("KdShaderRegister::Init: no database \"%s\" (%d)", name, int(result));
        return false;
    }
    lock.get()->setLoaded();
    Zaviz::PUniqueObjectName rootName(lock.get(), "%s-Root", name);
    Zaviz::PObject* root = rootName.getName() ? lock.get()->createObject(Zaviz::PRootNode::classDescriptor(),
                                                                         rootName.getName(), &result)
                                              : nullptr;
    if (root &&
        (lock.get()->addObject(root) != Zaviz::P_OK || lock.get()->addRootNode(root) != Zaviz::P_OK)) {
        delete root;
        root = nullptr;
    }
    // Stored even when the root could not be made, so that Destroy still removes the database.
    // Register and Unregister test m_root and do nothing in that case.
    m_database = database;
    m_root = static_cast<Zaviz::PRootNode*>(root);
    if (!m_root)
        KdLog::Printf("KdShaderRegister::Init: no root node in \"%s\"", name);
    return m_root != nullptr;
}

void KdShaderRegister::Destroy()
{
    // Zero means there is no database, which makes a second call harmless.
    if (m_database == 0)
        return;
    {
        Zaviz::PDatabaseWriteLock lock(m_database, false);
        // The links into the shader databases go first, so that nothing is
        // left linked into them by a database that is gone.
        while (m_root && m_root->getFirstUserData())
            m_root->removeUserData(m_root->getFirstUserData());
    }
    // The write lock ended with the block above; the database must not be destroyed while this
    // function still holds it.
    Zaviz::PDatabase::destroyDatabase(m_database);
    m_database = 0;
    m_root = nullptr;
}

// Links one object only, the first, to stand for the whole database. The two databases are locked
// one after the other, not together; one that cannot be locked or is empty is left out.
void KdShaderRegister::Register(uint32_t database)
{
    if (!m_root)
        return;
    Zaviz::PObject* first = nullptr;
    {
        Zaviz::PDatabaseWriteLock shaders(database, false);
        first = shaders.get() ? shaders.get()->getFirstObject() : nullptr;
    }
    if (!first)
        return;
    Zaviz::PDatabaseWriteLock lock(m_database, false);
    m_root->addUserData(first, nullptr);
}

void KdShaderRegister::Unregister(uint32_t database)
{
    if (!m_root)
        return;
    Zaviz::PDatabaseWriteLock lock(m_database, false);
    for (Zaviz::PObject* data = m_root->getFirstUserData(); data; data = m_root->getNextUserData(data)) {
        // The register keeps no table of its links, so the link is recognised by the database its
        // object belongs to. The loop ends right after the removal, since it could not step on
        // from a removed entry; one call thus removes one link.
        if (data->getDatabase() && data->getDatabase()->getID() == database) {
            m_root->removeUserData(data);
            return;
        }
    }
}

// ---- KdShaderManager ----

KdShaderManager::KdShaderManager()
{
    // The result is not needed: without a root the register ignores every call, and shaders load
    // and unload as usual.
    m_shaderRegister.Init("KdShaderManager");
}

KdShaderManager::~KdShaderManager()
{
    // Only forgets the identifiers. Releasing the databases is the job of UnloadShaders or
    // UnloadShaderDatabase, called before this.
    m_packedList.Clear();
    m_shaderRegister.Destroy();
}

// The list is returned in every case, never null: a missing name, folder or file shows as an empty
// list, which still has to go to UnloadShaders.
KdShaderManager::DatabaseList* KdShaderManager::LoadShaders(const char* name)
{
    auto* list = new DatabaseList();
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files || !name)
        return list;
    if (m_packed) {
        KdStringCopy fileName;
        fileName.Format("%s%s", name, kShaderExtension);
        KdStringCopy path(files->FindFile(kShaderFolder, fileName.GetText(), true));
        // Zero is the failure value of LoadShaderDatabaseFile and must not enter the list. For the
        // name "Material" the file looked for is "Material.ZAVZ" in "Shader".
        if (const uint32_t database = LoadShaderDatabaseFile(path.GetText(), false))
            list->PushBack(database);
        return list;
    }
    KdStringCopy folderName;
    folderName.Format("%s%c%s", kShaderFolder, '\\', name);
    const char* found = files->FindFile(folderName.GetText(), "", true);
    // A folder that was not found takes the same way out as one that cannot be opened: handle -1,
    // a log line and the empty list.
    KdStringCopy folder(found ? found : "");
    const int32_t handle = folder.IsEmpty() ? -1 : files->OpenFolder(folder.GetText());
    if (handle < 0) {
        KdLog::Printf("KdShaderManager::LoadShaders: no folder \"%s\"", folderName.GetText());
        return list;
    }
    // The names are read first: loading runs searches of its own. Only
    // regular files ending in ".ZAVZ" are shader databases.
    KdList<KdStringCopy> paths;
    char entry[kFolderEntrySize];
    while (files->ReadFolderEntry(handle, entry, sizeof entry)) {
        KdStringCopy path;
        JoinPath(folder.GetText(), entry, path);
        if (EndsWithExtension(entry) && files->FileExists(path.GetText()))
            paths.PushBack(path);
    }
    files->CloseFolder(handle);
    for (KdStringCopy& path : paths) {
        // A file that fails to load or holds no group is skipped, and the remaining files are
        // still loaded.
        Zaviz::PShaderGroup* group = LoadShaderDatabase(path.GetText());
        if (group && group->getDatabase())
            list->PushBack(group->getDatabase()->getID());
    }
    return list;
}

Zaviz::PShaderGroup* KdShaderManager::LoadShaderDatabase(const char* path)
{
    KdLoader* loader = KdLoader::GetInstance();
    uint32_t database = 0;
    if (!loader || !loader->Load(path, database, true, KdLoader::DefaultLoadOptions))
        return nullptr;
    Zaviz::PShaderGroup* group = nullptr;
    {
        // The lock lasts for this block only: Register below locks the same database again, and
        // ReleaseDatabase gives it up.
        Zaviz::PDatabaseWriteLock lock(database, false);
        Zaviz::PDatabase* loaded = lock.get();
        KdFileManager* files = KdFileManager::GetInstance();
        if (loaded && files && files->RootTypeOfPath(path) == KdFileManager::kKindFils && loaded->getName()) {
            KdStringCopy name(loaded->getName());
            int32_t position = -1;
            // FindShaderGroup asks for databases called "<name>.ZAVZ", so the name is brought into
            // that form: in "a.sdat" the text is found at position 2 and its 4 characters are
            // replaced, giving "a.ZAVZ". Only the first occurrence changes.
            if (name.Find("sdat", position)) {
                name.Replace(position, 4, "ZAVZ");
                // Another database of that name keeps its own: the rename fails quietly.
                loaded->setName(name.GetText());
            }
        }
        group = FirstShaderGroup(loaded);
    }
    if (!group) {
        // A database without group has nothing to offer: it is not kept.
        KdLog::Printf("KdShaderManager::LoadShaderDatabase: \"%s\" holds no shader group", path ? path : "");
        loader->ReleaseDatabase(database);
        return nullptr;
    }
    if (m_registerFlag)
        m_shaderRegister.Register(database);
    return group;
}

// Unlike LoadShaderDatabase, does not look for a shader group: whatever loads is kept and
// registered.
uint32_t KdShaderManager::LoadShaderDatabaseFile(const char* path, bool rename)
{
    KdLoader* loader = KdLoader::GetInstance();
    uint32_t database = 0;
    if (!loader || !loader->Load(path, database, true, KdLoader::DefaultLoadOptions))
        return 0;
    // The new name has the "<name>.ZAVZ" form that the unpacked search in FindShaderGroup looks
    // up.
    if (rename) {
        Zaviz::PDatabaseWriteLock lock(database, false);
        if (lock.get()) {
            KdStringCopy name;
            GetFileBaseName(path, name);
            name.Append(kShaderExtension);
            lock.get()->setName(name.GetText());
        }
    }
    if (m_registerFlag)
        m_shaderRegister.Register(database);
    // Appended at the end, so the list stays in load order; FindShaderGroup depends on that when
    // two databases hold a group of the same name.
    m_packedList.PushBack(database);
    return database;
}

// Takes over the list, which must come from LoadShaders: the pointer is invalid afterwards.
void KdShaderManager::UnloadShaders(DatabaseList* list)
{
    if (!list)
        return;
    for (uint32_t database : *list)
        UnloadShaderDatabase(database);
    delete list;
}

void KdShaderManager::UnloadShaderDatabase(uint32_t database)
{
    // A released identifier must not be looked up again.
    m_packedList.Remove(database);
    KdLoader* loader = KdLoader::GetInstance();
    // The link goes before the release, so that the register never points into a database that is
    // gone. The flag should stand as it did at loading: if it was switched off in between, the
    // link would stay behind.
    if (m_registerFlag) {
        m_shaderRegister.Unregister(database);
        if (loader)
            loader->ReleaseDatabase(database);
        return;
    }
    // Without the register, the database is released only if the engine still knows the
    // identifier.
    if (loader && Zaviz::PDatabase::lookupDatabase(database))
        loader->ReleaseDatabase(database);
}

// The object lives in the database being released, so the caller must not use it afterwards.
void KdShaderManager::UnloadShaderDatabaseOf(Zaviz::PObject* object)
{
    if (object && object->getDatabase())
        UnloadShaderDatabase(object->getDatabase()->getID());
}

Zaviz::PShaderGroup* KdShaderManager::FindShaderGroup(const char* name)
{
    if (!name)
        return nullptr;
    if (m_packed) {
        for (uint32_t id : m_packedList) {
            Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
            Zaviz::PObject* object = database ? database->findObject(name) : nullptr;
            // An object of the right name but another type does not end the search; the next
            // database is tried.
            if (object &&
                Zaviz::PClassDescriptor::isA(object->getType(), Zaviz::PShaderGroup::classDescriptor()))
                return static_cast<Zaviz::PShaderGroup*>(object);
        }
        return nullptr;
    }
    KdStringCopy databaseName;
    // Here the database's name decides, not the group's: "Toon" looks for the database "Toon.ZAVZ"
    // and takes its first group, whatever that group is called.
    databaseName.Format("%s%s", name, kShaderExtension);
    uint32_t id = 0;
    if (Zaviz::PDatabase::findDatabase(&id, databaseName.GetText(), nullptr, false) != Zaviz::P_OK)
        return nullptr;
    return FirstShaderGroup(Zaviz::PDatabase::lookupDatabase(id));
}

Zaviz::PShaderInstance* KdShaderManager::CreateShaderInstance(const char* groupName, const char* instanceName,
                                                              Zaviz::PDatabase* database)
{
    Zaviz::PShaderGroup* group = FindShaderGroup(groupName);
    if (!group) {
        KdLog::Printf("KdShaderManager::CreateShaderInstance: no shader group \"%s\"",
                      groupName ? groupName : "");
        return nullptr;
    }
    return CreateShaderInstanceOfGroup(group, instanceName, database);
}

// A null group or database gives null without a log line; CreateShaderInstance has already logged
// an unknown group name.
Zaviz::PShaderInstance* KdShaderManager::CreateShaderInstanceOfGroup(Zaviz::PShaderGroup* group,
                                                                     const char* instanceName,
                                                                     Zaviz::PDatabase* database)
{
    if (!group || !database)
        return nullptr;
    Zaviz::PUniqueObjectName uniqueName(database, Zaviz::PLiteralName{},
                                        group->getName() ? group->getName() : "");
    // A given instanceName is used as it stands, without being made unique. Otherwise the name
    // points into uniqueName, which therefore has to live until the instance is created.
    const char* name = instanceName ? instanceName : uniqueName.getName();
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PShaderInstance* instance = Zaviz::createShaderInstance(database, name, group, &result);
    if (!instance)
        KdLog::Printf("KdShaderManager::CreateShaderInstance: no instance of \"%s\" (%d)",
                      group->getName() ? group->getName() : "", int(result));
    return instance;
}
