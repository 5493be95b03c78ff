// A context that carries the button-hint layout the on-screen guide shows
// while the context is in front. The layout type belongs to the guide, which
// installs the functions that make a context's layout as the context is
// constructed and release it as it is destroyed; the context holds it and
// the flag that switches it off while the context fades out or closes.
#pragma once

#include "app/context/CContext.h"

class CGuideLayoutParam;

class CContextGuided : public CContext {
public:
    using LayoutMaker = CGuideLayoutParam* (*)(CContextGuided* owner);
    using LayoutReleaser = void (*)(CGuideLayoutParam* layout);

    // Makes the layout when the guide has installed its functions.
    CContextGuided();
    // Releases the layout it made.
    ~CContextGuided() override;

    // Installed by the guide at boot; contexts made before keep no layout.
    // Null functions uninstall them.
    static void SetLayoutFunctions(LayoutMaker make, LayoutReleaser release);

    bool AcceptsRequest(int32_t kind) const override
    {
        return kind == ContextRequestKind_Guided || CContext::AcceptsRequest(kind);
    }

    CGuideLayoutParam* GetGuideLayout() const { return m_guideLayout; }
    // A layout the caller keeps (it outlives the context); the one the
    // context made is released first.
    void SetGuideLayout(CGuideLayoutParam* layout);
    bool IsGuideLayoutEnabled() const { return m_guideLayoutEnabled; }
    // Keeps the flag and tells the guide, when it is there.
    void SetGuideLayoutEnabled(bool enabled);

private:
    CGuideLayoutParam* m_guideLayout = nullptr;
    // Released with the context: the layout came from the installed maker.
    LayoutReleaser m_layoutReleaser = nullptr;
    bool m_guideLayoutEnabled = true;
};
