// What the fade screen asks of the renderer: clear the depth of the frame
// and draw the full-screen quad in a colour with an alpha. The render
// engine installs it; without one the fade is computed but not drawn.
#pragma once

class CFadeRenderer {
public:
    virtual ~CFadeRenderer() = default;

    // colour is red, green, blue, 1.0; alpha is 0 (transparent) to 1 (opaque).
    virtual void DrawFade(const float colour[4], float alpha) = 0;
};
