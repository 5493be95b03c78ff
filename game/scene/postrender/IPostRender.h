// The glow of the scenes that ask for it: the scene is drawn into a
// full-screen capture target, that image is blurred down a chain of four
// ever smaller targets by a separable box blur, and the composite shader
// draws the capture and the half-size blur to the screen with five tuning
// values per scene, read from the table "Feature/PostRender". An internal
// screen of its own; each scene owns the objects the pass draws it with.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterface.h"
#include "framework/core/KdSingleton.h"
#include "framework/media/KdInternalUserInterface.h"
#include "game/scene/scene/CPostRenderedScene.h"

class KdDictionary;

namespace Zaviz {
class PCameraNode;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderInstance;
class PTexture;
} // namespace Zaviz

// The objects a scene's glow pass draws with, made in the post-render's
// database: the scene's instances of "BoxBlur" and "GlowComposite" and a
// full-screen render-stream instance that draws with the blur.

class IPostRender : public KdInternalUserInterface, public KdSingleton<IPostRender> {
public:
    using Params = CPostRenderedScene::ScenePostRenderParams;
    using KdSingleton<IPostRender>::GetInstance;

    static constexpr const char* kName = "IPostRender";
    static constexpr const char* kTableFolder = "Feature";
    static constexpr const char* kTableName = "PostRender";
    static constexpr const char* kBlurGroup = "BoxBlur";
    static constexpr const char* kCompositeGroup = "GlowComposite";
    static constexpr int32_t kStageCount = 4;
    static constexpr int32_t kValueCount = 5;
    // Rows read from the table; a longer table is read up to here.
    static constexpr int32_t kMaxTableRows = 1024;
    // Input channels of the tuning mode: the pad's up, right, down and left.
    static constexpr int32_t kChannelPrevious = 22;
    static constexpr int32_t kChannelGrow = 23;
    static constexpr int32_t kChannelNext = 24;
    static constexpr int32_t kChannelShrink = 25;
    static constexpr float kTuningStep = 0.005f;
    // The boot setting that turns the glow of every scene off.
    static constexpr const char* kBootSetting = "PostRenderScene";

    IPostRender();
    ~IPostRender() override;

    // The render interface, the capture targets, the glow targets, the
    // full-screen camera and geometry, and the capture pass (not opened).
    void OnInit() override;
    void OnRelease() override;

    // The table lives with the game area, so that scenes loaded outside it
    // read no values.
    void LoadTable();
    void UnloadTable();
    // Without a table the params stay as they are; a scene not in column 0
    // is enabled with all five values 0; a row gives enabled = (column 1 is
    // the number 1) and the values of columns 2 to 6 (a value that is not a
    // finite number reads as 0).
    void GetSceneParams(const char* sceneName, Params& params) const;
    // The same lookup in a given table (null: unchanged).
    static void ReadSceneParams(const KdDictionary* table, const char* sceneName, Params& params);

    // Whether the scenes make their objects: the boot setting, read once
    // when the post-render is made.
    bool IsEnabled() const { return m_enabled; }
    // False (nothing made) while post-rendering is off or the pass could not
    // be set up; false (logged) when a shader group or the full-screen
    // instance cannot be made, and then nothing of it is kept either, so
    // that a scene never holds half its objects.
    bool CreateSceneObjects(PostRenderObjects& objects);
    void ReleaseSceneObjects(PostRenderObjects& objects);

    // Before the scene is drawn: the objects it is drawn with, then the
    // capture opened so that the scene draws into the capture targets.
    void SetSceneObjects(const PostRenderObjects* objects) { m_current = objects; }
    void BeginCapture();
    // After the scene is drawn: the capture closed, the blur chain and the
    // composite on the screen. Nothing but the closing without a capture or
    // without the current scene's objects.
    void ApplyGlow(Params& params);

    // The developer's cheat combinations (only with "DevCheatcodeActive"):
    // one toggles the tuning mode, the other flips the glow of the scene
    // drawn (the scene asks for it).
    void UpdateTuningToggle();
    static bool IsGlowFlipInput();
    // The tuning mode's input on the params: select, grow or shrink, then
    // p1 to p3 clamped to -1..1 and p4, p5 to 0..1.
    void ApplyTuning(Params& params, bool previous, bool next, bool grow, bool shrink);

    // The developer's switch of the effect: off, no scene captures or glows
    // (and the tuning mode ends); on again, the scenes that have their
    // objects glow again.
    void ToggleEffect();
    static void ToggleEffectOfInstance();

    bool IsTuning() const { return m_tuning; }
    void SetTuning(bool tuning);
    int32_t GetSelectedValue() const { return m_selected; }
    bool IsCapturing() const { return m_capture.isOpen(); }
    const KdDictionary* GetTable() const { return m_table; }
    Zaviz::PTexture* GetGlowTargetX(int32_t stage) const;
    Zaviz::PTexture* GetGlowTargetY(int32_t stage) const;
    Zaviz::PTexture* GetCaptureColour() const { return m_captureColour; }
    Zaviz::PTexture* GetCaptureDepth() const { return m_captureDepth; }
    Zaviz::PCameraNode* GetFullScreenCamera() const { return m_camera; }

private:
    // One half of a blur stage: the source blurred along one axis into the
    // target.
    void DrawBlur(const PostRenderObjects& objects, Zaviz::PTexture* source, Zaviz::PTexture* target,
                  float texelX, float texelY);
    void DrawFullScreen(const PostRenderObjects& objects, Zaviz::PShaderInstance* shader);
    static bool IsCheatInputActive();

    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    Zaviz::PRenderPassScope m_capture;
    Zaviz::PTexture* m_captureColour = nullptr;
    Zaviz::PTexture* m_captureDepth = nullptr;
    Zaviz::PTexture* m_glowX[kStageCount] = {};
    Zaviz::PTexture* m_glowY[kStageCount] = {};
    Zaviz::PCameraNode* m_camera = nullptr;
    Zaviz::PSegmentSet* m_geometry = nullptr;
    const PostRenderObjects* m_current = nullptr;
    KdDictionary* m_table = nullptr;
    bool m_tuning = false;
    int32_t m_selected = 0;
    bool m_enabled = true;
    bool m_ready = false;
};
