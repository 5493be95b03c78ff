// The archive file's record card for runs of the program, written into a
// data root by the demo's own screen writer: the multiple-choice page of
// the demo ("UI/HMultipleChoice"), whose page rectangle becomes the photo
// "ARC_Photo" and whose four answer lines become the value lines
// "ARC_<field>_Text" of kArchiveCardFields, top to bottom. The page keeps
// its "PointRoot" and slides, which the book page plays as it turns. The
// card has no labels and no fingerprints; the photo is drawn through the
// texture bound to it (the page's colour until an entry's picture comes).
// The entries' pictures are databases of their own beside the card.
#pragma once

#include <cstdint>
#include <string>

#include "tools/dataroot/KdDemoTitleScene.h"

namespace qorvtest {

// The fields whose value lines the card holds, top to bottom.
constexpr const char* kArchiveCardFields[4] = {"Name", "Spouse", "Phone", "Age"};
// The value lines' text colour (red, green, blue).
constexpr uint8_t kArchiveCardTextColour[3] = {255, 255, 255};

// Writes "UI/HArchiveFile/HArchiveFile.ZAVZ" below the data root (the engine
// is started for it when it is not running). The layout gets the boxes of
// "ARC_Photo" and of the value lines, as they show at rest in the 1280 by
// 720 picture. False, with the reason in error, when not written.
bool WriteArchiveFileCard(const std::string& dataRoot, KdDemoTitleScene::Layout& layout, std::string& error);

// Writes the picture "UI/HArchiveFile/<name>.ZAVZ" holding the texture
// "<name>.dds" of one opaque colour (red, green, blue), as the archive file
// looks its entries' pictures up ("ID_Picture_<id>", "Fingerprint_<id>").
bool WriteArchivePicture(const std::string& dataRoot, const std::string& name, const uint8_t colour[3],
                         std::string& error);

} // namespace qorvtest
