// A context that carries the button-hint layout the on-screen guide shows
// while the context is in front. The layout object belongs to the guide;
// the context only holds it and the flag that switches it off while the
// context fades out or closes.
#pragma once

#include "app/context/CContext.h"

class CGuideLayoutParam;

class CContextGuided : public CContext {
public:
    CContextGuided() = default;
    ~CContextGuided() override = default;

    bool AcceptsRequest(int32_t kind) const override
    {
        return kind == ContextRequestKind_Guided || CContext::AcceptsRequest(kind);
    }

    CGuideLayoutParam* GetGuideLayout() const { return m_guideLayout; }
    void SetGuideLayout(CGuideLayoutParam* layout) { m_guideLayout = layout; }
    bool IsGuideLayoutEnabled() const { return m_guideLayoutEnabled; }
    // Keeps the flag and tells the guide, when it is there.
    void SetGuideLayoutEnabled(bool enabled);

private:
    CGuideLayoutParam* m_guideLayout = nullptr;
    bool m_guideLayoutEnabled = true;
};
