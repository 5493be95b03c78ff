// The blurred picture of the world that a mini-game or a headquarters tool
// shows behind its own scene: made once, when the first such context opens
// over the world, by rendering the world's current view without its
// characters into render target 1, tinting it with the emissive factor into
// target 3 and blurring it along x into target 4 and along y back into
// target 1; then drawn full screen each frame until the last user lets go.
// An internal screen "IMiniGameBack" owned by the world interaction.
//
// Every AcquirePicture and ReleasePicture is counted, on the world's stack or not, so that
// a pair straddling the world's removal leaves no count and no target
// memory behind; the picture is made and drawn only while the world is on
// the active stack.
#pragma once

#include <cstdint>

#include "framework/media/KdInternalUserInterface.h"

class CSceneInteraction;

namespace Zaviz {
class PCameraNode;
class PRenderInterface;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderInstance;
class PTexture;
} // namespace Zaviz

class CIBackWorld : public KdInternalUserInterface {
public:
    static constexpr const char* kName = "IMiniGameBack";
    static constexpr const char* kPrelitGroup = "ScreenSpacePrelitTexturedAlpha";
    static constexpr const char* kBlurGroup = "GaussianBlur";

    // The world whose scene is pictured.
    explicit CIBackWorld(CSceneInteraction* world);
    ~CIBackWorld() override;

    // Targets 1, 3, 4 and 2, the two shader instances, the full-screen
    // geometry and camera, and the emissive factor. A part that cannot be
    // made is logged and leaves the backdrop drawing nothing.
    void OnInit() override;
    // The shaders' textures unlinked; the objects go with the database.
    void OnRelease() override;

    // One more user; the first one while the world is on the stack makes
    // the picture. (The pair is not named Acquire and Release: Release is
    // the screen's own, which frees it at shutdown.)
    void AcquirePicture();
    // One user less; the last one frees target 1's device data.
    void ReleasePicture();
    // The picture over the whole screen, while the world is on the stack and
    // a picture was made.
    void Render() override;

    int32_t GetRefCount() const { return m_refCount; }
    bool HasPicture() const { return m_captured; }
    bool IsReady() const { return m_ready; }
    float GetEmissiveFactor() const { return m_emissive; }
    Zaviz::PShaderInstance* GetPrelitShader() const { return m_prelit; }
    Zaviz::PShaderInstance* GetBlurShader() const { return m_blur; }
    Zaviz::PTexture* GetWorldTarget() const { return m_worldTarget; }

private:
    bool IsWorldOnStack() const;
    void Capture();
    void DrawFullScreen(Zaviz::PShaderInstance* shader);
    // The world's scene through its current camera, its characters hidden.
    void RenderWorld();

    CSceneInteraction* m_world;
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    Zaviz::PShaderInstance* m_prelit = nullptr;
    Zaviz::PShaderInstance* m_blur = nullptr;
    Zaviz::PSegmentSet* m_geometry = nullptr;
    Zaviz::PRenderStreamInstance* m_fullScreenInstance = nullptr;
    Zaviz::PCameraNode* m_camera = nullptr;
    Zaviz::PTexture* m_worldTarget = nullptr;
    Zaviz::PTexture* m_blurSource = nullptr;
    Zaviz::PTexture* m_blurTemp = nullptr;
    Zaviz::PTexture* m_depthTarget = nullptr;
    float m_emissive = 0.5f;
    int32_t m_refCount = 0;
    bool m_captured = false;
    bool m_ready = false;
};
