// The fade drawn through the application's render interface: the frame's
// depth is cleared, then a quad over the whole screen is drawn in the fade's
// colour with its alpha (blended while the alpha is below 1).
#pragma once

#include "app/screens/CFadeRenderer.h"

namespace Zaviz {
class PRenderInterface;
}

class CFadeRendererZaviz : public CFadeRenderer {
public:
    // Draws through the given interface; null takes the application's at
    // each draw (nothing is drawn while there is none).
    explicit CFadeRendererZaviz(Zaviz::PRenderInterface* renderInterface = nullptr)
        : m_renderInterface(renderInterface)
    {
    }

    void DrawFade(const float colour[4], float alpha) override;

private:
    Zaviz::PRenderInterface* m_renderInterface;
};
