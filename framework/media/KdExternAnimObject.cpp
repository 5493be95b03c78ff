/*
 * Extends a loaded multi-animation object with one more animated object on the same scene root,
 * and with animations that come from separate files. Each animation file is its own database,
 * whose identifier is recorded when its animation joins an object's set. Unloading takes the
 * animation out of the set first and then releases the recorded database. The folder remembered by
 * a successful LoadFromFolder is where LoadAnimations searches, so that call has to come first.
 */
#include "framework/media/KdExternAnimObject.h"

#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/render/queue/PRenderScene.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"

using namespace Zaviz;

namespace {

// Both filters match anywhere in the text, not just at its start, and a null or empty filter is
// ignored. With "walk" and exclude "back", "sidewalk" passes and "walk_back" does not.
bool passes(const char* text, const char* prefix, const char* exclude)
{
    if (!text)
        return false;
    if (prefix && prefix[0] && !std::strstr(text, prefix))
        return false;
    return !(exclude && exclude[0] && std::strstr(text, exclude));
}

} // namespace

uint32_t KdExternAnimObject::LoadFromFolder(const char* folder, const char* name, bool report,
                                            KdLoadOptions options)
{
    const uint32_t database = KdMultiAnimObject::LoadFromFolder(folder, name, report, options);
    // From here on the database is returned even if the extra object cannot be added; that failure
    // is not reported to the caller.
    if (!IsLoaded())
        return database;
    m_folder = folder;
    KdAnimatedObjectPool* pool = KdAnimatedObjectPool::GetInstance();
    KdAnimatedObject* object = pool ? pool->Acquire() : nullptr;
    if (!object)
        return database;
    // An object that cannot be initialised or added goes back to the pool, or its place there
    // would stay taken.
    if (!object->Init(GetSceneRoot()) || !AddAnimatedObject(object)) {
        pool->Release(object);
        return database;
    }
    // With exactly two objects, the one at index 1 becomes the first; any other count keeps its
    // order.
    if (GetAnimatedObjectCount() == 2)
        MoveToFront(1);
    return database;
}

PAnimation* KdExternAnimObject::LoadAnimationFile(KdAnimatedObject* object, const char* path)
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!object || !path || !loader)
        return nullptr;
    uint32_t id = 0;
    if (!loader->Load(path, id, true, KdLoader::DefaultLoadOptions))
        return nullptr;
    PAnimation* animation = nullptr;
    {
        // The lock covers both the search and the adding, and its block ends before the database
        // might be released below. Only the first animation in the file is used.
        PDatabaseWriteLock lock(id, true);
        if (PDatabase* database = lock.get()) {
            PDatabaseListableIterator<PAnimation> first(database);
            animation = first.isValid() ? first.current() : nullptr;
        }
        if (animation)
            object->AddAnimation(animation);
    }
    // Recording the identifier is what lets ReleaseAnimationDatabase give this load back later.
    if (animation)
        m_animationDatabases.push_back(id);
    if (!animation) {
        KdLog::Printf("KdExternAnimObject::LoadAnimationFile: %s holds no animation", path);
        loader->ReleaseDatabase(id);
    }
    return animation;
}

bool KdExternAnimObject::LoadAnimations(KdAnimatedObject* object, const char* prefix, const char* exclude)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!object || !files || !m_folder.GetText()[0])
        return false;
    KdStringCopy folder;
    folder.Format("%s\\Animations", m_folder.GetText());
    files->ListFolder(folder.GetText());
    // The listing lives in the file manager, which the loads use too: the
    // taken paths are copied out first.
    KdList<KdStringCopy> taken;
    while (files->NextListedFile()) {
        const char* path = files->GetListedFileName();
        if (passes(path, prefix, exclude))
            taken.PushBack(KdStringCopy(path));
    }
    bool loaded = false;
    // The load stands before the "||" so that it runs for every path; the other way round, the
    // first success would skip the rest. The result is true if at least one file loaded.
    for (const KdStringCopy& path : taken)
        loaded = LoadAnimationFile(object, path.GetText()) != nullptr || loaded;
    return loaded;
}

void KdExternAnimObject::UnloadAnimations(KdAnimatedObject* object, const char* prefix, const char* exclude)
{
    PAnimationSet* set = object ? object->GetAnimationSet() : nullptr;
    KdLoader* loader = KdLoader::GetInstance();
    if (!set || !loader)
        return;
    // Removing an animation moves the last one into its place: the walk
    // goes from the end.
    for (uint32_t i = set->getAnimationCount(); i-- > 0;) {
        PAnimation* animation = set->getAnimation(i);
        // The void animation stays in the set whatever the filters say. The match is on the
        // animation's name, whereas LoadAnimations matches listed paths.
        if (!animation || animation == object->GetVoidAnimation() ||
            !passes(animation->getName(), prefix, exclude))
            continue;
        // Fetched before the removal, and released only after it, because the animation lives in
        // that database.
        PDatabase* database = animation->getDatabase();
        object->RemoveAnimation(animation);
        ReleaseAnimationDatabase(database);
    }
}

// Releases only databases recorded by LoadAnimationFile, one record per call. For others it
// returns false and leaves them loaded, so an animation from elsewhere merely leaves the set.
bool KdExternAnimObject::ReleaseAnimationDatabase(PDatabase* database)
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!database || !loader)
        return false;
    const uint32_t id = database->getID();
    for (size_t i = 0; i < m_animationDatabases.size(); ++i) {
        if (m_animationDatabases[i] != id)
            continue;
        m_animationDatabases.erase(m_animationDatabases.begin() + std::ptrdiff_t(i));
        loader->ReleaseDatabase(id);
        return true;
    }
    return false;
}

void KdExternAnimObject::InstantiateNetworks()
{
    for (uint32_t i = 0; i < GetAnimatedObjectCount(); ++i) {
        // Loading and unloading above do not refresh the set themselves, so it is done here before
        // the network is made.
        GetAnimatedObject(i)->RefreshAnimationSet();
        GetAnimatedObject(i)->InstantiateNetwork();
    }
}

void KdExternAnimObject::ReleaseNetworks()
{
    for (uint32_t i = 0; i < GetAnimatedObjectCount(); ++i) {
        GetAnimatedObject(i)->RefreshAnimationSet();
        GetAnimatedObject(i)->ReleaseNetwork();
    }
}

void KdExternAnimObject::Render(PRenderInterface* renderInterface, PCameraNode* camera)
{
    // Does nothing if the interface, the camera or the scene root is missing.
    if (renderInterface && camera && GetSceneRoot())
        renderSceneFromCamera(renderInterface, GetSceneRoot(), camera, 0xFFFFFFFFu, nullptr);
}
