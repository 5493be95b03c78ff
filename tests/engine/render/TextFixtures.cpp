/*
 * Supplies text tests with a font over the installed DejaVu Sans file, and converts the share of
 * its bitmap a font has used into whole pixels.
 */
#include "TextFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "RenderFixtures.h"

using namespace Zaviz;

namespace qorvtest {

const std::string& dejaVuSansBytes()
{
    // The file is read once per process. If it can't be opened the string stays empty, which
    // makeSansTypeFace reports.
    static const std::string bytes = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

PBinaryObject* makeSansTypeFace(PDatabase* database)
{
    const std::string& bytes = dejaVuSansBytes();
    EXPECT_FALSE(bytes.empty()) << "DejaVu Sans is installed by tools/install-deps.sh";
    auto* typeFace = make<PBinaryObject>(database, "sans");
    if (!typeFace || typeFace->setData(uint32_t(bytes.size()), nullptr, true) != P_OK)
        return nullptr;
    std::memcpy(const_cast<uint8_t*>(typeFace->getData()), bytes.data(), bytes.size());
    return typeFace;
}

PFont* makeSansFont(PDatabase* database, int32_t pixels)
{
    // A typeface already in the database is used again, so a second font does not add another copy
    // of the file's bytes.
    if (!database->findObject("sans") && !makeSansTypeFace(database))
        return nullptr;
    auto* font = make<PFont>(database, "font");
    if (!font)
        return nullptr;
    EXPECT_EQ(font->setTypeFace("#sans", pixels), P_OK);
    return font;
}

int32_t textWidth(const PFont* font)
{
    // The used width is a fraction of the full width: 0.25 of 256 gives 64. Rounding keeps a float
    // product just below 64 from becoming 63.
    return int32_t(std::lround(font->getUsedWidth() * float(font->getWidth())));
}

int32_t textHeight(const PFont* font)
{
    return int32_t(std::lround(font->getUsedHeight() * float(font->getHeight())));
}

} // namespace qorvtest
