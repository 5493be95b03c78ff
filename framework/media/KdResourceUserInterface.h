// A screen whose content is a scene file made by the artists (every HUD
// element derives from it). The scene's templates configure it: "TextNode"
// templates become text controls, "DynamicTexture" templates swap the
// "texBase" texture of a node for the device's icon. The animated object
// "Root" plays "Intro" while the screen comes in, "Wait" while it is idle and
// "Extro" while it goes out; a missing animation skips its phase.
#pragma once

#include <cstdint>

#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdUserInterface.h"

namespace Zaviz {
class PAnimation;
class PRenderNode;
class PShaderInstance;
class PTexture;
} // namespace Zaviz

class KdAnimatedObject;

class KdResourceUserInterface : public KdUserInterface, public KdEmbedAnimObject {
public:
    // The binding table's capacity: "DynamicTexture" templates past it are
    // skipped with a log line.
    static constexpr uint32_t kMaxDynamicTextures = 32;

    KdResourceUserInterface(const char* name, int32_t orderValue, int32_t renderWidth, int32_t renderHeight);
    // Releases what is still loaded.
    ~KdResourceUserInterface() override;

    // The dynamic textures put back, the controls deleted, then the scene
    // and its animated objects given back.
    void Release() override;
    // The scene's device data are dropped (made again on the next render).
    void ReleaseRenderData() override;
    // The base render, only while the scene is loaded.
    void Render() override;
    void AppearEnter() override;
    void AppearUpdate() override;
    void IdleEnter() override;
    void DisappearEnter() override;
    void DisappearUpdate() override;
    Zaviz::PDatabase* GetDatabase() override { return KdResource::GetDatabase(); }
    // The UI camera the screen draws through (not the scene's own).
    Zaviz::PCameraNode* GetCamera() const { return KdUserInterface::GetCamera(); }
    uint32_t GetDatabaseKey() override { return GetDatabaseId(); }

    // Loads the scene, then Bind. A screen that holds a scene gives it back
    // first. False when the scene cannot be loaded or bound.
    virtual bool LoadFromPath(const char* path, KdLoadOptions options);
    virtual bool LoadFromFolder(const char* folder, const char* file, KdLoadOptions options);
    // The file "<name>.ZAVZ" of the folder "UI/<name>".
    virtual bool Load(KdLoadOptions options);
    // By COLLADA name in the screen's database; null when none.
    virtual Zaviz::PNode* FindNode(const char* name) const;
    virtual Zaviz::PRenderNode* FindRenderNode(const char* name) const;
    // Root and its animations, the text controls of the "TextNode" templates
    // in template order (then OnBound on each), the dynamic textures, then
    // the camera and OnInit.
    virtual bool Bind();

    // As the scene of a group (the report flag is not passed on): the
    // screen's LoadFromFolder; the database identifier, 0 when not loaded.
    uint32_t LoadFromFolder(const char* folder, const char* name, bool report,
                            KdLoadOptions options) override;
    // The screen's Release.
    void Unload() override;
    // The animations, then this screen's own KdUserInterface::Update (not a
    // derived screen's override of Update).
    void UpdateAnimations(bool update) override;
    void BeginRender(Zaviz::PRenderInterface*) override {}
    void EndRender(Zaviz::PRenderInterface*) override {}
    // The screen's Render: one override serves both bases.
    void Render(Zaviz::PRenderInterface*) override { Render(); }

    // Pauses or resumes Root when there is one.
    void SetRootPaused(bool paused);

    // Walks the "DynamicTexture" templates and binds each one's icon.
    void BindDynamicTextures();
    // Remembers the instance's "texBase" texture and sets the new one: false
    // (logged) for no instance or a full table.
    bool BindDynamicTexture(Zaviz::PShaderInstance* instance, Zaviz::PTexture* texture);
    // Puts back the texture the binding at that index replaced.
    void RestoreDynamicTexture(uint32_t index);
    void RestoreDynamicTextures();
    uint32_t GetDynamicTextureCount() const { return m_dynamicTextureCount; }

    KdAnimatedObject* GetRootAnimatedObject() const { return m_root; }
    Zaviz::PAnimation* GetIntro() const { return m_intro; }
    Zaviz::PAnimation* GetWait() const { return m_wait; }
    Zaviz::PAnimation* GetExtro() const { return m_extro; }

private:
    // The second base's own scene load stays reachable only through the
    // screen's loads, which bind after it.
    using KdEmbedAnimObject::Load;

    struct DynamicTextureBinding {
        Zaviz::PTexture* previous = nullptr;
        Zaviz::PShaderInstance* instance = nullptr;
    };

    void BindTextNodes();
    bool PlayRootAnimation(Zaviz::PAnimation* animation, bool loop);
    bool IsRootAnimationFinished() const;

    KdAnimatedObject* m_root = nullptr;
    Zaviz::PAnimation* m_intro = nullptr;
    Zaviz::PAnimation* m_wait = nullptr;
    Zaviz::PAnimation* m_extro = nullptr;
    DynamicTextureBinding m_dynamicTextures[kMaxDynamicTextures];
    uint32_t m_dynamicTextureCount = 0;
};
