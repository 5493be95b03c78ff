// The base of every scene of a game context: the scene's name and its wish
// to be post-processed. Its Render draws the scene (the derived scene's
// RenderScene) and, where the scene asks for it, the glow pass of the
// post-render around it, with the objects the post-render made for the
// scene and its values from the "PostRender" table.
#pragma once

#include <cstdint>

namespace Zaviz {
class PRenderStreamInstance;
class PShaderInstance;
} // namespace Zaviz

// A scene's own instances of the glow's shader groups and its full-screen
// geometry, made and released by the post-render.
struct PostRenderObjects {
    Zaviz::PShaderInstance* boxBlur = nullptr;
    Zaviz::PShaderInstance* glowComposite = nullptr;
    Zaviz::PRenderStreamInstance* fullScreenInstance = nullptr;
};

class CPostRenderedScene {
public:
    static constexpr int32_t kNameSize = 64;

    // The scene's parameters from the "PostRender" table.
    struct ScenePostRenderParams {
        bool enabled = false;
        float values[5] = {};
    };

    CPostRenderedScene() = default;
    virtual ~CPostRenderedScene();
    CPostRenderedScene(const CPostRenderedScene&) = delete;
    CPostRenderedScene& operator=(const CPostRenderedScene&) = delete;

    // Draws the scene; intoTexture is true while the scene renders into one
    // of its own textures. The glow pass runs only when post-rendering is
    // on, the scene allows it, its parameters are enabled and glow is on.
    void Render(bool intoTexture);

    // Cut to 63 characters; null clears it.
    void SetName(const char* name);
    const char* GetName() const { return m_name; }
    void SetPostRenderAllowed(bool allowed) { m_postRenderAllowed = allowed; }
    bool IsPostRenderAllowed() const { return m_postRenderAllowed; }
    bool IsGlowOn() const { return m_glowOn; }
    const ScenePostRenderParams& GetPostRenderParams() const { return m_params; }
    // Whether the glow pass would run after the scene's drawing.
    bool WantsGlowPass() const;
    bool HasPostRenderObjects() const { return m_hasObjects; }

protected:
    // The scene's own drawing.
    virtual bool RenderScene(bool intoTexture) = 0;
    // After the name is set at load: the scene's objects from the
    // post-render when it allows post-rendering and the post-render makes
    // them, and its values from the table by its name (unchanged without a
    // table).
    void PreparePostRender();
    // At unload: the objects go back to the post-render.
    void ReleasePostRender();

private:
    ScenePostRenderParams m_params;
    PostRenderObjects m_objects;
    bool m_hasObjects = false;
    bool m_postRenderAllowed = true;
    bool m_glowOn = true;
    char m_name[kNameSize] = {};
};
