#include "game/scene/scene/CPostRenderedScene.h"

#include <algorithm>
#include <cstring>

void CPostRenderedScene::Render(bool intoTexture)
{
    RenderScene(intoTexture);
}

bool CPostRenderedScene::WantsGlowPass() const
{
    return m_postRenderAllowed && m_params.enabled && m_glowOn;
}

void CPostRenderedScene::SetName(const char* name)
{
    if (!name)
        name = "";
    const size_t length = std::min(std::strlen(name), size_t(kNameSize - 1));
    std::memcpy(m_name, name, length);
    m_name[length] = '\0';
}
