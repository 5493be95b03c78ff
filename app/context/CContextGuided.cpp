#include "app/context/CContextGuided.h"

#include "app/context/CContextGuideServices.h"

void CContextGuided::SetGuideLayoutEnabled(bool enabled)
{
    m_guideLayoutEnabled = enabled;
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->SetLayoutEnabled(this, enabled);
}
