// The base of every scene of a game context: the scene's name and its wish
// to be post-processed. Its Render draws the scene (the derived scene's
// RenderScene) and, where the scene asks for it, the glow pass around it.
// The glow pass and its "PostRender" table parameters are not here yet:
// every scene renders plain.
#pragma once

#include <cstdint>

class CPostRenderedScene {
public:
    static constexpr int32_t kNameSize = 64;

    // The scene's parameters from the "PostRender" table.
    struct ScenePostRenderParams {
        bool enabled = false;
        float values[5] = {};
    };

    CPostRenderedScene() = default;
    virtual ~CPostRenderedScene() = default;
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

protected:
    // The scene's own drawing.
    virtual bool RenderScene(bool intoTexture) = 0;

private:
    ScenePostRenderParams m_params;
    bool m_postRenderAllowed = true;
    bool m_glowOn = true;
    char m_name[kNameSize] = {};
};
