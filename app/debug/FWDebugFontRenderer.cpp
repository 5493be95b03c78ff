/*
 * Keeps a global pointer to the newest debug font renderer, updated by construction and
 * destruction.
 */
#include "app/debug/FWDebugFontRenderer.h"

namespace {
FWDebugFontRenderer* s_current = nullptr;
}

FWDebugFontRenderer::FWDebugFontRenderer()
{
    s_current = this;
}

FWDebugFontRenderer::~FWDebugFontRenderer()
{
    // Destroying an older renderer leaves a newer one registered.
    if (s_current == this)
        s_current = nullptr;
}

FWDebugFontRenderer* FWDebugFontRenderer::GetCurrent()
{
    return s_current;
}
