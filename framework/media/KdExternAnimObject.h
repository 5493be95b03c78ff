// The multi-animation object of scene characters: the scene's root is
// animated too (as the first object), and its animations come from separate
// animation files in the scene's folder, loaded and released at run time by
// name filters.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/KdString.h"
#include "framework/media/KdMultiAnimObject.h"

namespace Zaviz {
class PAnimation;
class PCameraNode;
class PDatabase;
} // namespace Zaviz

class KdExternAnimObject : public KdMultiAnimObject {
public:
    // The base's load; then the folder is kept and an animated object wired
    // to the scene root joins the objects. With one "Animation_Root"
    // template the scene root's object comes first.
    uint32_t LoadFromFolder(const char* folder, const char* name, bool report,
                            KdLoadOptions options) override;

    // Every file of "<folder>/Animations" whose path holds the prefix (any
    // when empty) and not the exclusion (none when empty) is loaded and its
    // first animation added to the object: true when at least one was.
    bool LoadAnimations(KdAnimatedObject* object, const char* prefix, const char* exclude);
    // One file loaded the same way: its first animation, null when none.
    Zaviz::PAnimation* LoadAnimationFile(KdAnimatedObject* object, const char* path);
    // Every animation of the object's set whose name holds the prefix and
    // not the exclusion leaves the object; the databases this object loaded
    // are released, those of animations lent to it (a cutscene's timeline)
    // stay with their owner.
    void UnloadAnimations(KdAnimatedObject* object, const char* prefix, const char* exclude);
    // Releases a database that LoadAnimationFile loaded, once per load: false
    // (and nothing released) for any other database.
    bool ReleaseAnimationDatabase(Zaviz::PDatabase* database);
    void InstantiateNetworks();
    void ReleaseNetworks();

    // The scene root from the camera, every node mask.
    virtual void Render(Zaviz::PRenderInterface* renderInterface, Zaviz::PCameraNode* camera);
    KdAnimatedObject* GetFirstAnimatedObject() const { return GetAnimatedObject(0); }
    const char* GetFolder() const { return m_folder.GetText(); }

private:
    KdStringCopy m_folder;
    // One entry per database LoadAnimationFile loaded and has not released.
    std::vector<uint32_t> m_animationDatabases;
};
