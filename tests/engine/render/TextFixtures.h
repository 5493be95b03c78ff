// Fonts for the text tests: the DejaVu Sans file kept whole in a binary
// object of the test's database, and fonts made over it.
#pragma once

#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/render/text/PFont.h"

namespace qorvtest {

// The bytes of DejaVu Sans (empty when the file is missing).
const std::string& dejaVuSansBytes();

// A binary object "sans" holding DejaVu Sans in the database.
Zaviz::PBinaryObject* makeSansTypeFace(Zaviz::PDatabase* database);

// A font "font" over the typeface "#sans" at the size, opened.
Zaviz::PFont* makeSansFont(Zaviz::PDatabase* database, int32_t pixels);

// Measured sizes in pixels of the last string.
int32_t textWidth(const Zaviz::PFont* font);
int32_t textHeight(const Zaviz::PFont* font);

} // namespace qorvtest
