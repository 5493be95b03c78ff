/*
 * Holds a scene database together with the pooled animated objects that play on its nodes, and
 * evaluates them in batches. Load has the loader fill the resource, looks the database up and only
 * then wires cameras, scene root and animated objects. LoadFromFolder turns a folder and a name
 * into one path and passes it to the virtual Load, so a derived class's extra work runs as well.
 * Unload goes the other way: objects first, database last, because the objects, the camera and the
 * root all refer to nodes inside that database. The embedded kind adds network creation after the
 * load and network release before the unload.
 */
#include "framework/media/KdMultiAnimObject.h"

#include <cstring>

#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"

using namespace Zaviz;

namespace {

// One value for all scenes. It is read only while a scene is wired, so a change reaches the
// cameras of scenes loaded afterwards and leaves those already loaded as they are.
float g_aspectRatio = 16.0f / 9.0f;

// Whether the engine searches the folder already (then it is neither added
// nor removed here: it belongs to whoever listed it).
bool isSearchPath(const char* folder)
{
    // The visitor below captures nothing, so the wanted folder and the result travel through its
    // data pointer.
    struct Search {
        char wanted[kSearchPathCapacity];
        bool found;
    } search{};
    // The folder is normalised first because the comparison is an exact string match. A folder
    // that cannot be normalised counts as not listed, which leaves the decision to addSearchPath.
    if (normaliseFolder(folder, search.wanted, sizeof search.wanted) != P_OK)
        return false;
    auto visit = [](const char* listed, void* data) {
        Search* s = static_cast<Search*>(data);
        // The result is kept once it is true: the second walk below runs even after a hit in the
        // first, and must not lose it.
        s->found = s->found || std::strcmp(listed, s->wanted) == 0;
        return !s->found;
    };
    forEachSearchPath(true, visit, &search);
    forEachSearchPath(false, visit, &search);
    return search.found;
}

} // namespace

KdMultiAnimObject::~KdMultiAnimObject()
{
    // Objects can be added without a load, so either condition alone calls for the unload. The
    // call is qualified because the derived parts are already destroyed at this point.
    if (m_loaded || m_count)
        KdMultiAnimObject::Unload();
}

void KdMultiAnimObject::SetAspectRatio(float aspect)
{
    // Zero, a negative value and NaN all fail this comparison and leave the previous ratio in
    // force.
    if (aspect > 0.0f)
        g_aspectRatio = aspect;
}

float KdMultiAnimObject::GetAspectRatio()
{
    return g_aspectRatio;
}

// Walks the string one part at a time. "UI/Menu" gives "UI" and "Menu" and is accepted at the
// terminator. "UI//Menu" fails on its empty middle part, and "UI/" fails too, since the part after
// the last separator has length 0.
bool KdMultiAnimObject::IsDataFolder(const char* folder)
{
    if (!folder || !folder[0])
        return false;
    // Each part between separators must be one path component: no empty
    // part (so no leading separator), no "." or "..".
    char part[256];
    const char* start = folder;
    for (;;) {
        const char* end = start;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        const size_t length = size_t(end - start);
        // The buffer leaves room for 255 characters and the terminator. A longer part is refused,
        // not cut, because a shortened part would be checked in place of the real one.
        if (length == 0 || length >= sizeof part)
            return false;
        std::memcpy(part, start, length);
        part[length] = 0;
        if (!IsPathComponent(part))
            return false;
        if (!*end)
            return true;
        start = end + 1;
    }
}

bool KdMultiAnimObject::IsLoaded() const
{
    return m_loaded;
}

uint32_t KdMultiAnimObject::Load(const char* name, KdLoadOptions options)
{
    KdLoader* loader = KdLoader::GetInstance();
    // Without a loader or a name nothing is touched: a scene that is already loaded stays, and its
    // identifier is the answer.
    if (!loader || !name)
        return GetDatabaseId();
    // A scene loaded over another one gives the first one back.
    if (m_loaded || m_count)
        Unload();
    // The monitor is attached around this one call, so that it records the links of this load, and
    // it is detached whether or not the load succeeds.
    GetMonitor().Attach();
    m_loaded = loader->LoadResource(name, *this, options);
    GetMonitor().Detach();
    // The pointer must be set before the wiring and before any camera search. After a failed load
    // it is null, which FindCamera and Render check for.
    SetDatabase(m_loaded ? PDatabase::lookupDatabase(GetDatabaseId()) : nullptr);
    if (m_loaded)
        WireLoadedScene();
    return GetDatabaseId();
}

void KdMultiAnimObject::WireLoadedScene()
{
    // The lock is held until the function returns, so the cameras and the template walk are
    // covered too. If it yields no database, the scene stays loaded but without animated objects.
    PDatabaseWriteLock lock(GetDatabaseId(), true);
    PDatabase* database = lock.get();
    if (!database)
        return;
    m_sceneRoot = nullptr;
    for (PListIterator root(database->getRootNodes()); root.isValid(); root.next()) {
        if (root.get())
            m_sceneRoot = static_cast<PNode*>(root.get());
    }
    m_camera = nullptr;
    for (PDatabaseListableIterator<PCameraNode> camera(database); camera.isValid(); camera.preIncrement()) {
        camera.current()->setAspect(g_aspectRatio);
        if (!m_camera)
            m_camera = camera.current();
    }
    // One animated object for each hierarchy an "Animation_Root" template
    // names. The walk is this load's own: loads may run on the loading
    // thread while another walk is under way.
    KdAnimatedObjectPool* pool = KdAnimatedObjectPool::GetInstance();
    KdLLETemplateWalk walk;
    walk.Begin(this, "Animation_Root", true);
    while (walk.Next()) {
        PNode* node = PNode::asNode(walk.GetObject());
        if (!node) {
            KdLog::Printf("KdMultiAnimObject::Load: an \"Animation_Root\" template names no node");
            continue;
        }
        // When the pool is missing or has nothing left, the walk ends and the objects wired so far
        // stay. A null pool also ends here, so the Release below is not reached without one.
        KdAnimatedObject* object = pool ? pool->Acquire() : nullptr;
        if (!object)
            break;
        // An object that fails to initialise or finds the list full is in no list that Unload
        // walks, so it has to go back to the pool here.
        if (!object->Init(node) || !AddAnimatedObject(object))
            pool->Release(object);
    }
}

uint32_t KdMultiAnimObject::LoadFromFolder(const char* folder, const char* name, bool report,
                                           KdLoadOptions options)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!IsDataFolder(folder) || !IsPathComponent(name)) {
        KdLog::Printf(
            "KdMultiAnimObject::LoadFromFolder: refused: a folder or name that leaves the data root");
        return 0;
    }
    if (!files)
        return 0;
    // The scene's own files are looked for beside it: every search variant
    // of the folder joins the engine's search paths while it loads.
    KdStringCopy paths[kMaxSearchPaths];
    uint32_t pathCount = 0;
    files->BeginFolderSearch(folder, KdFileManager::kKindFile, true);
    while (files->NextFolderSearch()) {
        if (pathCount == kMaxSearchPaths) {
            KdLog::Printf(
                "KdMultiAnimObject::LoadFromFolder: %s has more than %u search folders; the rest are "
                "not searched",
                folder, kMaxSearchPaths);
            break;
        }
        const char* variant = files->GetCurrentFolderPath();
        if (isSearchPath(variant))
            continue;
        paths[pathCount] = variant;
        // The path is stored first and counted only when the engine accepted it. The slot of a
        // refused path is reused by the next variant, so the removal loop below takes out exactly
        // what was added here.
        if (addSearchPath(variant, false) == P_OK)
            ++pathCount;
    }
    const char* found = files->FindFile(folder, name, report);
    // The path is copied, so the load does not depend on how long the file manager keeps its
    // answer. A file that was not found becomes an empty path: Load is not called, and the
    // identifier held before is returned.
    const KdStringCopy path(found ? found : "");
    uint32_t database = GetDatabaseId();
    if (path.GetText()[0])
        database = Load(path.GetText(), options);
    // Reached with or without a load. An early return added between the search and this loop would
    // leave the folders in the engine's search paths.
    for (uint32_t i = 0; i < pathCount; ++i)
        removeSearchPath(paths[i].GetText());
    return database;
}

void KdMultiAnimObject::Unload()
{
    KdAnimatedObjectPool* pool = KdAnimatedObjectPool::GetInstance();
    // The objects go before the database because their root nodes live in it.
    for (uint32_t i = 0; i < m_count; ++i) {
        if (pool)
            pool->Release(m_objects[i]);
        else
            m_objects[i]->Release();
        m_objects[i] = nullptr;
    }
    m_count = 0;
    m_camera = nullptr;
    m_sceneRoot = nullptr;
    // The flag lets the resource be unloaded once, so a second Unload finds no objects and no
    // scene and changes nothing.
    if (m_loaded) {
        if (KdLoader* loader = KdLoader::GetInstance())
            loader->UnloadResource(*this);
    }
    m_loaded = false;
    SetDatabase(nullptr);
}

// On success Unload will give the object back to the pool; on false the caller still has to
// release it.
bool KdMultiAnimObject::AddAnimatedObject(KdAnimatedObject* object)
{
    if (!object)
        return false;
    if (m_count == kMaxAnimatedObjects) {
        KdLog::Printf("KdMultiAnimObject::AddAnimatedObject: a scene holds at most %u animated objects",
                      kMaxAnimatedObjects);
        return false;
    }
    m_objects[m_count++] = object;
    return true;
}

// The objects before the index move up by one and keep their order: index 2 of A, B, C, D gives C,
// A, B, D. The loop runs downwards so that each slot is read before it is overwritten. Searches
// and updates start at the front, so the moved object comes first in both.
void KdMultiAnimObject::MoveToFront(uint32_t index)
{
    if (index >= m_count)
        return;
    KdAnimatedObject* object = m_objects[index];
    for (uint32_t i = index; i > 0; --i)
        m_objects[i] = m_objects[i - 1];
    m_objects[0] = object;
}

KdAnimatedObject* KdMultiAnimObject::FindAnimatedObject(const char* name) const
{
    for (uint32_t i = 0; name && i < m_count; ++i) {
        if (std::strcmp(GetColladaNodeName(m_objects[i]->GetRootNode()), name) == 0)
            return m_objects[i];
    }
    return nullptr;
}

PCameraNode* KdMultiAnimObject::FindCamera(const char* name) const
{
    PDatabase* database = GetDatabase();
    if (!database || !name)
        return nullptr;
    for (PDatabaseListableIterator<PCameraNode> camera(database); camera.isValid(); camera.preIncrement()) {
        if (std::strcmp(GetColladaNodeName(camera.current()), name) == 0)
            return camera.current();
    }
    return nullptr;
}

void KdMultiAnimObject::SetSceneRoot(PNode* node)
{
    // A null node only clears the root. An object without a counterpart below the new root keeps
    // its old node and binding.
    m_sceneRoot = node;
    for (uint32_t i = 0; node && i < m_count; ++i) {
        KdAnimatedObject* object = m_objects[i];
        PNode* moved = FindChildByColladaName(node, GetColladaNodeName(object->GetRootNode()));
        if (!moved)
            continue;
        // The new root has to be in place before Rebind, which takes no node of its own.
        object->SetRootNode(moved);
        object->Rebind();
    }
}

void KdMultiAnimObject::SetPaused(bool paused)
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_objects[i]->SetPaused(paused);
}

void KdMultiAnimObject::SetSpeed(float speed)
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_objects[i]->SetSpeed(speed);
}

void KdMultiAnimObject::UpdateAnimations(bool update)
{
    if (!update)
        return;
    // Cleared only when an update runs, so a frame that passes false keeps the figures of the last
    // real one.
    m_lastUpdate = UpdateStats{};
    PAnimationNetworkInstance* batch[kBatchSize];
    uint32_t i = 0;
    // Each pass of this loop builds, runs and finishes one batch. With 70 objects that all need an
    // update and are all accepted, the batches hold 32, 32 and 6, and the statistics read 3
    // batches and 70 evaluated.
    while (i < m_count) {
        // The scratch can be reset here because endUpdate has been called for every network of the
        // previous batch.
        resetAnimationNetworkScratch();
        uint32_t queued = 0;
        while (i < m_count && queued < kBatchSize) {
            KdAnimatedObject* object = m_objects[i];
            if (!object->NeedsUpdate()) {
                ++i;
                continue;
            }
            PAnimationNetworkInstance* network = object->GetCurrentNetwork();
            // Each outcome but a full pool moves the index on. A full pool closes the batch only
            // when something is queued, and the next batch starts with nothing queued, so the same
            // object cannot close two batches in a row.
            const PResult begun = network->beginUpdate();
            if (begun == P_OK) {
                batch[queued++] = network;
                ++i;
            } else if (begun == P_OUT_OF_MEMORY && queued > 0) {
                // The pool took no more: this batch closes and the object
                // is tried again first in the next one.
                break;
            } else {
                // Too much scratch, or refused by a pool that holds nothing
                // of this batch: trying it again would never end. It is
                // passed over this frame.
                if (begun == P_OUT_OF_MEMORY)
                    KdLog::Printf("KdMultiAnimObject::UpdateAnimations: the job pool refused %s; skipped",
                                  network->getName() ? network->getName() : "(unnamed)");
                ++m_lastUpdate.skipped;
                ++i;
            }
        }
        // The inner loop breaks off only with something queued, so an empty batch means the list
        // is at its end and the outer loop stops.
        if (queued == 0)
            continue;
        kickAnimationNetworkJobs();
        for (uint32_t k = 0; k < queued; ++k)
            batch[k]->endUpdate();
        ++m_lastUpdate.batches;
        m_lastUpdate.evaluated += queued;
    }
    resetAnimationNetworkScratch();
}

// --- Embedded in a screen ---------------------------------------------------------

void KdEmbedAnimObject::InstantiateNetworks()
{
    for (uint32_t i = 0; i < GetAnimatedObjectCount(); ++i) {
        KdAnimatedObject* object = GetAnimatedObject(i);
        if (object->GetCurrentAnimation())
            object->InstantiateNetwork();
    }
}

uint32_t KdEmbedAnimObject::Load(const char* name, KdLoadOptions options)
{
    const uint32_t database = KdMultiAnimObject::Load(name, options);
    // Runs after a failed load as well; the object list is empty then and there is nothing to do.
    InstantiateNetworks();
    return database;
}

uint32_t KdEmbedAnimObject::LoadFromFolder(const char* folder, const char* name, bool report,
                                           KdLoadOptions options)
{
    // The base's LoadFromFolder loads through this object's Load, which
    // instantiates the networks.
    return KdMultiAnimObject::LoadFromFolder(folder, name, report, options);
}

void KdEmbedAnimObject::Unload()
{
    // This has to come before the base's unload, which empties the list this loop walks.
    for (uint32_t i = 0; i < GetAnimatedObjectCount(); ++i)
        GetAnimatedObject(i)->ReleaseNetwork();
    KdMultiAnimObject::Unload();
}

void KdEmbedAnimObject::BeginRender(PRenderInterface* renderInterface)
{
    // Only depth is cleared, so the scene is drawn over the colours already on the target without
    // being hidden by earlier depth values.
    if (renderInterface)
        renderInterface->clear(PRenderInterface::kClearDepth);
}

void KdEmbedAnimObject::Render(PRenderInterface* renderInterface)
{
    PDatabase* database = GetDatabase();
    if (!renderInterface || !database || !database->isLoaded() || !GetCamera())
        return;
    renderSceneFromCamera(renderInterface, getFirstSceneRoot(database), GetCamera(), 0xFFFFFFFFu, nullptr);
}
