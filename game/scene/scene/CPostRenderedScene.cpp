/*
 * Draws a scene with or without the glow and looks after what the glow needs. PreparePostRender
 * fetches the objects and the table values under the name SetName stored, so the name has to be
 * set first. Render then brackets the derived RenderScene with BeginCapture and ApplyGlow, and
 * ReleasePostRender hands the objects back and does nothing on a second call.
 */
#include "game/scene/scene/CPostRenderedScene.h"

#include <algorithm>
#include <cstring>

#include "game/scene/postrender/IPostRender.h"

CPostRenderedScene::~CPostRenderedScene()
{
    ReleasePostRender();
}

void CPostRenderedScene::Render(bool intoTexture)
{
    // The glow runs only around a scene that holds its objects, so with
    // post-rendering off at boot every scene renders plain.
    IPostRender* postRender = IPostRender::GetInstance();
    const bool glowable = postRender && m_hasObjects && m_postRenderAllowed && m_params.enabled;
    if (glowable) {
        if (IPostRender::IsGlowFlipInput())
            m_glowOn = !m_glowOn;
        if (m_glowOn) {
            postRender->SetSceneObjects(&m_objects);
            postRender->BeginCapture();
        }
    }
    RenderScene(intoTexture);
    if (glowable && m_glowOn)
        postRender->ApplyGlow(m_params);
}

bool CPostRenderedScene::WantsGlowPass() const
{
    return m_hasObjects && m_postRenderAllowed && m_params.enabled && m_glowOn;
}

void CPostRenderedScene::PreparePostRender()
{
    IPostRender* postRender = IPostRender::GetInstance();
    if (!postRender)
        return;
    if (m_postRenderAllowed && !m_hasObjects)
        m_hasObjects = postRender->CreateSceneObjects(m_objects);
    postRender->GetSceneParams(m_name, m_params);
}

void CPostRenderedScene::ReleasePostRender()
{
    if (!m_hasObjects)
        return;
    IPostRender* postRender = IPostRender::GetInstance();
    if (postRender) {
        // The post-render may still hold the pointer to m_objects from the last captured Render,
        // so it is dropped before the objects are released and cleared.
        postRender->SetSceneObjects(nullptr);
        postRender->ReleaseSceneObjects(m_objects);
    }
    m_objects = PostRenderObjects{};
    m_hasObjects = false;
}

void CPostRenderedScene::SetName(const char* name)
{
    if (!name)
        name = "";
    const size_t length = std::min(std::strlen(name), size_t(kNameSize - 1));
    std::memcpy(m_name, name, length);
    m_name[length] = '\0';
}
