/*
 * Copies the last string in a font's glyph buffer into a texture, in one of two ways. One sizes
 * the texture to the font and expands coverage to four bytes per texel; the other keeps the
 * texture's size and copies the coverage bytes as they are. Both need the string rasterised
 * beforehand and mark the texture changed once the texels are written.
 */
#include "engine/render/text/PTextTexture.h"

#include <algorithm>
#include <cstring>

#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PUtilityText.h"

namespace Zaviz {

float computeTextAspect(const PFont* font)
{
    const float width = float(font->getWidth()) * font->getUsedWidth();
    const float height = float(font->getHeight()) * font->getUsedHeight();
    return height > 0.0f ? width / height : 1.0f;
}

PResult fillTextTexture(PTexture* texture, const PFont* font)
{
    if (!texture || !font || !font->getBuffer())
        return P_NULL_POINTER;
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const uint32_t width = uint32_t(std::max(font->getWidth(), 0));
    const uint32_t height = uint32_t(std::max(font->getHeight(), 0));
    texture->setAutomipmap(false);
    const PResult result = texture->initialize2D(width, height, PTexelFormat::kU8x4, 0);
    if (result != P_OK)
        return result;
    auto* texels = static_cast<uint8_t*>(texture->getLevelData(0));
    if (!texels)
        return P_NOT_INITIALISED;
    const uint8_t* buffer = font->getBuffer();
    for (uint32_t row = 0; row < height; ++row) {
        // Buffer rows lie kBufferWidth bytes apart whatever the string's width, while the
        // texture's rows are packed at four bytes per texel.
        const uint8_t* coverage = buffer + size_t(row) * PUtilityText::kBufferWidth;
        uint8_t* texel = texels + size_t(row) * width * 4;
        for (uint32_t column = 0; column < width; ++column, texel += 4) {
            texel[0] = 255;
            texel[1] = 255;
            texel[2] = 255;
            texel[3] = coverage[column];
        }
    }
    texture->markChanged(true, false);
    return P_OK;
}

PResult copyTextIntoTexture(PTexture* texture, const PFont* font, float* u, float* v)
{
    if (!texture || !font || !font->getBuffer() || !u || !v)
        return P_NULL_POINTER;
    // A pooled texture may live on the device alone: there is nothing to
    // write into then.
    auto* image = static_cast<uint8_t*>(texture->getLevelData(0));
    if (!image)
        return P_NOT_INITIALISED;
    // The row copy below uses the texture's width as a byte stride, which holds for one byte per
    // texel.
    if (texture->getBitsPerTexel() != 8)
        return P_INVALID_ARGUMENT;
    const uint32_t textureWidth = texture->getWidth();
    const uint32_t textureHeight = texture->getHeight();
    const uint32_t width = uint32_t(std::max(font->getWidth(), 0));
    const uint32_t height = uint32_t(std::max(font->getHeight(), 0));
    // Clearing the whole image first keeps a longer earlier string from showing beyond the new
    // one.
    std::memset(image, 0, size_t(texture->getImageSize(textureWidth, textureHeight, 1)));
    const uint32_t rows = std::min(height, textureHeight);
    const uint32_t columns = std::min(width, textureWidth);
    const uint8_t* buffer = font->getBuffer();
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(image + size_t(row) * textureWidth, buffer + size_t(row) * PUtilityText::kBufferWidth,
                    columns);
    // The extents below use the uncut size: a font width of 512 used to 0.75 in a texture 256 wide
    // gives u 1.5.
    texture->markChanged(true, false);
    *u = textureWidth ? font->getUsedWidth() * float(width) / float(textureWidth) : 0.0f;
    *v = textureHeight ? font->getUsedHeight() * float(height) / float(textureHeight) : 0.0f;
    return P_OK;
}

} // namespace Zaviz
