// The back plane of the dialogue stage: draws the stage's background picture
// over the whole screen and, with the rendered backgrounds, blurs it
// together with the listening character into the half-size targets before
// compositing it, so that the speaker stands sharp in front of a soft scene.
// An internal screen of its own; its targets are the game's render-target
// table's.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterface.h"
#include "framework/media/KdInternalUserInterface.h"

struct Vector4;

namespace Zaviz {
class PCameraNode;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderInstance;
class PTexture;
} // namespace Zaviz

class CIStageComponentBack : public KdInternalUserInterface {
public:
    static constexpr const char* kName = "IStageComponentBack";
    static constexpr const char* kPlaneGroup = "ScreenSpacePrelitTexturedAlpha";
    static constexpr const char* kBlurGroup = "GaussianBlur";
    static constexpr const char* kBlurPassName = "IStageBack::BlurRender";
    // The blurred background is laid over black at this opacity.
    static constexpr float kCompositeAlpha = 0.8f;

    CIStageComponentBack();
    ~CIStageComponentBack() override;

    // Targets, shader instances, full-screen geometry and camera, the blur
    // pass (not opened) and the two emissive factors. A part that cannot be
    // made is logged and leaves the plane drawing nothing.
    void OnInit() override;
    // The shaders' textures unlinked; everything goes with the database.
    void OnRelease() override;
    // The device data of the four targets.
    void ReleaseRenderData() override;

    // The picture drawn; null draws nothing behind the characters.
    void SetBackTexture(Zaviz::PTexture* texture) { m_backTexture = texture; }
    Zaviz::PTexture* GetBackTexture() const { return m_backTexture; }

    // The picture over the whole current target, at the pre-blur factor.
    void DrawBack();
    // Opens the blur capture into half target 0 and clears it.
    void BeginBlurCapture();
    // Closes the capture, blurs it along x into half 1 and along y into the
    // full target, clears the screen to black and lays the blurred picture
    // over it at the post-blur factor and 0.8 opacity.
    void BlurAndComposite();
    // The texture drawn into the target modulated by the colour.
    void ApplyColorModulation(Zaviz::PTexture* texture, Zaviz::PTexture* target, const Vector4& colour);

    bool IsReady() const { return m_ready; }
    bool IsCapturing() const { return m_blurPass.isOpen(); }
    float GetPreBlurFactor() const { return s_preBlurFactor; }
    float GetPostBlurFactor() const { return s_postBlurFactor; }
    Zaviz::PShaderInstance* GetPlaneShader() const { return m_planeShader; }
    Zaviz::PShaderInstance* GetBlurShader() const { return m_blurShader; }
    Zaviz::PTexture* GetFullTarget() const { return m_fullTarget; }
    Zaviz::PTexture* GetDepthTarget() const { return m_depthTarget; }
    Zaviz::PTexture* GetHalfTarget(int32_t index) const;
    Zaviz::PRenderInterface* GetRenderInterface() const { return m_renderInterface; }
    Zaviz::PCameraNode* GetFullScreenCamera() const { return m_camera; }

private:
    void ReadFactors();
    void DrawFullScreen(Zaviz::PShaderInstance* shader);
    // One blur direction: the source into the target along (x, y) texels.
    void BlurPass(const char* name, Zaviz::PTexture* source, Zaviz::PTexture* target, bool alongX);

    Zaviz::PRenderPassScope m_blurPass;
    Zaviz::PTexture* m_fullTarget = nullptr;
    Zaviz::PTexture* m_backTexture = nullptr;
    Zaviz::PTexture* m_depthTarget = nullptr;
    Zaviz::PShaderInstance* m_planeShader = nullptr;
    Zaviz::PRenderStreamInstance* m_fullScreenInstance = nullptr;
    Zaviz::PCameraNode* m_camera = nullptr;
    Zaviz::PShaderInstance* m_blurShader = nullptr;
    Zaviz::PTexture* m_halfTargets[2] = {};
    Zaviz::PSegmentSet* m_geometry = nullptr;
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    bool m_ready = false;

    // Process-wide, read when a plane is built.
    static inline float s_preBlurFactor = 0.5f;
    static inline float s_postBlurFactor = 0.5f;
};
