// Moving a rasterised string from the shared glyph buffer into a texture:
// a text's own texture made to the string's size (white texels with the
// coverage as alpha), or a styled text's 8-bit texture that the user
// interface lends it, cut at the texture's edges.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PFont;
class PTexture;

// Width over height of the font's last string in pixels (1 for an empty
// measure, which has no height to divide by).
float computeTextAspect(const PFont* font);

// Makes the texture the font's power-of-two size in "u8x4" without mip
// levels and fills it from the buffer: 0, or the initialisation's error.
PResult fillTextTexture(PTexture* texture, const PFont* font);

// Clears level 0 of an 8-bit texture and copies the font's last string into
// it, cut at the texture's right and lower edges; u and v receive the
// extent of the text in the texture's coordinates (above 1 when it was
// cut). 1 null; 21 for a texture without a local level-0 image; 5 for a
// texture of more than 8 bits per texel.
PResult copyTextIntoTexture(PTexture* texture, const PFont* font, float* u, float* v);

} // namespace Zaviz
