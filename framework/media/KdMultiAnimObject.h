// A loaded scene together with the animated objects found in it, a camera
// and a scene root. Its animated objects are evaluated once a frame in
// batches of at most 32 network instances on the engine's animation job
// pool, the main thread waiting once per batch. The embedded kind is the
// second base of every resource screen: it instantiates networks on load and
// renders its scene from its own camera.
#pragma once

#include <cstdint>

#include "framework/media/KdResource.h"

namespace Zaviz {
class PCameraNode;
class PNode;
class PObject;
class PRenderInterface;
} // namespace Zaviz

class KdAnimatedObject;

class KdMultiAnimObject : public KdResource {
public:
    static constexpr uint32_t kMaxAnimatedObjects = 128;
    static constexpr uint32_t kMaxSearchPaths = 8;
    static constexpr uint32_t kBatchSize = 32;

    // What the last batch update did, for the frame's statistics.
    struct UpdateStats {
        uint32_t batches = 0;
        uint32_t evaluated = 0;
        uint32_t skipped = 0;
    };

    KdMultiAnimObject() = default;
    // Unloads what is still loaded.
    virtual ~KdMultiAnimObject();

    // Loads the scene as a resource (its links watched), takes its last
    // root node as the scene root and its first camera, gives every camera
    // the application's aspect ratio and wires an animated object to the
    // object of every "Animation_Root" template. Answers the database
    // identifier; IsLoaded tells whether the load succeeded.
    virtual uint32_t Load(const char* name, KdLoadOptions options);
    // Load of the name found in the folder, the folder's search variants (at
    // most 8) added to the engine's search paths meanwhile so that the
    // files the scene names are found beside it. Folder and name come from
    // data: a folder that leaves the data root or a name that is not one
    // path component is refused (0, a log line).
    virtual uint32_t LoadFromFolder(const char* folder, const char* name, bool report, KdLoadOptions options);
    // Gives every animated object back to the pool, then unloads the scene.
    virtual void Unload();
    // The batch update, when `update` is true.
    virtual void UpdateAnimations(bool update);
    virtual void SetPaused(bool paused);
    void SetSpeed(float speed);

    // Appends: false (and a log line) at 128 objects or for null.
    bool AddAnimatedObject(KdAnimatedObject* object);
    // The first whose root's COLLADA name is the name; null when none.
    KdAnimatedObject* FindAnimatedObject(const char* name) const;
    // The first camera of the database whose COLLADA name is the name.
    Zaviz::PCameraNode* FindCamera(const char* name) const;
    void SetCamera(Zaviz::PCameraNode* camera) { m_camera = camera; }
    Zaviz::PCameraNode* GetCamera() const { return m_camera; }
    // Each animated object moves to the node of the same COLLADA name below
    // the new root (when there is one) and is bound again.
    void SetSceneRoot(Zaviz::PNode* node);
    Zaviz::PNode* GetSceneRoot() const { return m_sceneRoot; }

    bool IsLoaded() const;
    uint32_t GetAnimatedObjectCount() const { return m_count; }
    KdAnimatedObject* GetAnimatedObject(uint32_t index) const
    {
        return index < m_count ? m_objects[index] : nullptr;
    }
    const UpdateStats& GetLastUpdateStats() const { return m_lastUpdate; }

    // The application's width / height, given at boot and on resize.
    static void SetAspectRatio(float aspect);
    static float GetAspectRatio();

    // A folder from data: relative, each part one path component.
    static bool IsDataFolder(const char* folder);

protected:
    void MoveToFront(uint32_t index);

private:
    void WireLoadedScene();

    KdAnimatedObject* m_objects[kMaxAnimatedObjects] = {};
    uint32_t m_count = 0;
    Zaviz::PCameraNode* m_camera = nullptr;
    Zaviz::PNode* m_sceneRoot = nullptr;
    UpdateStats m_lastUpdate;
    bool m_loaded = false;
};

class KdEmbedAnimObject : public KdMultiAnimObject {
public:
    // The base's load, then a network for every animated object that has a
    // current animation.
    uint32_t Load(const char* name, KdLoadOptions options) override;
    uint32_t LoadFromFolder(const char* folder, const char* name, bool report,
                            KdLoadOptions options) override;
    // The networks go first, then the base's unload.
    void Unload() override;

    // Clears the depth buffer.
    virtual void BeginRender(Zaviz::PRenderInterface* renderInterface);
    // The database's first scene root from the object's camera, every node
    // mask, when the scene is loaded.
    virtual void Render(Zaviz::PRenderInterface* renderInterface);
    virtual void EndRender(Zaviz::PRenderInterface*) {}

private:
    void InstantiateNetworks();
};
