/*
 * Ties a context to one hint layout, either made for it by the installed functions or handed in by
 * a caller. A non-null releaser marks the layout as the context's own to release.
 */
#include "app/context/CContextGuided.h"

#include "app/context/CContextGuideServices.h"

namespace {

CContextGuided::LayoutMaker g_layoutMaker = nullptr;
CContextGuided::LayoutReleaser g_layoutReleaser = nullptr;

} // namespace

CContextGuided::CContextGuided()
{
    // Without a releaser a made layout could not be given back, so one function alone is not
    // enough.
    if (g_layoutMaker && g_layoutReleaser) {
        m_guideLayout = g_layoutMaker(this);
        if (m_guideLayout)
            m_layoutReleaser = g_layoutReleaser;
    }
}

CContextGuided::~CContextGuided()
{
    if (m_layoutReleaser)
        m_layoutReleaser(m_guideLayout);
}

void CContextGuided::SetLayoutFunctions(LayoutMaker make, LayoutReleaser release)
{
    g_layoutMaker = make;
    g_layoutReleaser = release;
}

void CContextGuided::SetGuideLayout(CGuideLayoutParam* layout)
{
    if (layout == m_guideLayout)
        return;
    if (m_layoutReleaser)
        m_layoutReleaser(m_guideLayout);
    // Marks the new layout as the caller's, so the destructor leaves it alone.
    m_layoutReleaser = nullptr;
    m_guideLayout = layout;
}

void CContextGuided::SetGuideLayoutEnabled(bool enabled)
{
    m_guideLayoutEnabled = enabled;
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->SetLayoutEnabled(this, enabled);
}
