// Makes the debug text's font image: DejaVu Sans Mono rasterised with
// FreeType into 8 x 9 one-bit cells, 16 to a row of a 128 x 128 image, for
// the character codes 32 to 255 (ISO 8859-1), the cell of code c at column
// 8 (c mod 16) and row 9 (c div 16 - 2) + 1. Codes 32 and 127 to 160 stay
// empty, as do the image's first and last rows.
//
// The output is a C++ source file that draws the image as text, one string
// a row ('#' ink, '.' empty), so that a change to the font shows in review:
//
//   qorvdebugfont /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf engine/render/PDebugFontImage.cpp
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kImageSize = 128;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 9;
// The glyphs' em in pixels, and the baseline's row inside a cell: capitals
// and ascenders reach the top row, descenders the bottom one.
constexpr int kPixelSize = 10;
constexpr int kBaseline = 7;

bool HasGlyph(int code)
{
    return (code >= 33 && code <= 126) || (code >= 161 && code <= 255);
}

// Copies the glyph's one-bit bitmap into its cell, cut to the cell.
void PlaceGlyph(const FT_GlyphSlot slot, int code, std::vector<char>& image)
{
    const int cellLeft = kCellWidth * (code % 16);
    const int cellTop = kCellHeight * (code / 16 - 2) + 1;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int advance = int(slot->advance.x >> 6);
    // Centre the advance in the cell (the monospaced advance is 6 pixels).
    const int left = (kCellWidth - advance) / 2 + slot->bitmap_left;
    int top = kBaseline - slot->bitmap_top;
    // A glyph taller than the cell above its baseline (an accented capital)
    // moves down into the room below the baseline that it does not use, so
    // that more of its accent stays.
    const int bottom = top + int(bitmap.rows);
    if (top < 0 && bottom < kCellHeight)
        top += std::min(-top, kCellHeight - bottom);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* bits = bitmap.buffer + int(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            if (!(bits[column / 8] & (0x80 >> (column % 8))))
                continue;
            const int x = left + int(column);
            const int y = top + int(row);
            if (x < 0 || x >= kCellWidth || y < 0 || y >= kCellHeight)
                continue;
            image[size_t(cellTop + y) * kImageSize + size_t(cellLeft + x)] = '#';
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorvdebugfont <DejaVuSansMono.ttf> <output.cpp>\n");
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        std::fprintf(stderr, "qorvdebugfont: cannot load the font \"%s\"\n", argv[1]);
        return 1;
    }
    std::vector<char> image(size_t(kImageSize) * kImageSize, '.');
    int missing = 0;
    for (int code = 32; code < 256; ++code) {
        if (!HasGlyph(code))
            continue;
        // ISO 8859-1 codes are their own Unicode code points.
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
            face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
            std::fprintf(stderr, "qorvdebugfont: no glyph for code %d\n", code);
            ++missing;
            continue;
        }
        PlaceGlyph(face->glyph, code, image);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (missing)
        return 1;

    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "qorvdebugfont: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// The debug text's font image, made by tools/debugfont from DejaVu Sans Mono;\n"
                 "// make it again with the tool rather than editing it. One string a row of\n"
                 "// texels, top row first: '#' is ink (255), '.' empty (0).\n"
                 "#include \"engine/render/PApplicationRenderHooks.h\"\n\n"
                 "namespace Zaviz {\n\n"
                 "namespace {\n\n"
                 "constexpr const char* kDebugFontRows[%d] = {\n",
                 kImageSize);
    for (int row = 0; row < kImageSize; ++row)
        std::fprintf(out, "    \"%s\",\n", std::string(&image[size_t(row) * kImageSize], kImageSize).c_str());
    std::fprintf(
        out,
        "};\n\n"
        "struct DebugFontImage {\n"
        "    uint8_t texels[%d * %d];\n"
        "};\n\n"
        "constexpr DebugFontImage ExpandDebugFontImage()\n"
        "{\n"
        "    DebugFontImage image{};\n"
        "    for (int row = 0; row < %d; ++row)\n"
        "        for (int column = 0; column < %d; ++column)\n"
        "            image.texels[row * %d + column] = kDebugFontRows[row][column] == '#' ? 255 : 0;\n"
        "    return image;\n"
        "}\n\n"
        "constexpr DebugFontImage kDebugFontImage = ExpandDebugFontImage();\n\n"
        "}  // namespace\n\n"
        "const uint8_t* getDebugFontImage()\n"
        "{\n"
        "    return kDebugFontImage.texels;\n"
        "}\n\n"
        "}  // namespace Zaviz\n",
        kImageSize, kImageSize, kImageSize, kImageSize, kImageSize);
    const bool written = std::fclose(out) == 0;
    if (!written) {
        std::fprintf(stderr, "qorvdebugfont: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}
