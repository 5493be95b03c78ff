/*
 * Builds small scene databases in memory and saves them below a data root. Both public functions
 * pass a fill callback to WriteDatabase, which brings the engine up if needed, creates the
 * database, runs the callback, saves and releases. The card's callback has the demo draw its
 * multiple-choice page and then renames the nodes; the picture's callback paints one texture. The
 * first reason written to the shared error string is kept, so each public function clears it
 * before it starts.
 */
#include "tests/support/game/ArchiveFileCard.h"

#include <filesystem>
#include <functional>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"

namespace qorvtest {

namespace {

constexpr char kCardFolder[] = "/CrossPlatform/Common/Standard/UI/HArchiveFile";

// Makes the database "<file>" in the folder, fills it and saves it; the
// engine runs for it (started and stopped here when it was not running).
bool WriteDatabase(const std::string& folder, const std::string& file,
                   const std::function<bool(Zaviz::PDatabase*)>& fill, std::string& error)
{
    // Remembered so that only an engine started here is terminated at the end; one that was
    // already running stays up for its owner.
    const bool start = !Zaviz::isInitialised();
    if (start) {
        // The hooks may be in already (another test added them).
        Zaviz::PRenderEngine::addHooks();
        Zaviz::PAnimationEngine::addHooks();
        Zaviz::PGeometryEngine::addHooks();
        if (Zaviz::initialise() != Zaviz::P_OK) {
            error = "the engine does not start";
            return false;
        }
    }
    std::filesystem::create_directories(folder);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = Zaviz::PDatabase::createDatabase(file.c_str(), ("file:" + folder).c_str(), &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    // A callback that fails leaves its own reason in error, which is why the messages below are
    // written only while error is still empty.
    bool written = database && fill(database);
    if (!database && error.empty())
        error = "cannot make the database " + file;
    if (database) {
        // This runs after a failed fill too: the && then skips the save, but the database is still
        // released, so a half-filled one is neither saved nor left in the engine.
        database->setLoaded();
        written = written && Zaviz::Extra::saveDatabaseToFile(id, true) == Zaviz::P_OK;
        if (!written && error.empty())
            error = "cannot save " + file;
        Zaviz::Extra::releaseDatabase(id);
    }
    if (start)
        Zaviz::terminate();
    return written;
}

// Gives the node the COLLADA name "to", by which the card finds its
// controls (a template names its node by the node's own name, which stays).
// The layout's box of the node follows.
bool Rename(Zaviz::PDatabase* database, KdDemoTitleScene::Layout& layout, const std::string& from,
            const std::string& to, std::string& error)
{
    // The COLLADA name is the first attribute of the list called "<from>Attributes", so "Page" is
    // looked up as "PageAttributes". A missing object and one of another type both end as null
    // here.
    auto* names =
        dynamic_cast<Zaviz::PUserAttributeList*>(database->findObject((from + "Attributes").c_str()));
    if (!names || names->getAttribute(0)->setString(to.c_str()) != Zaviz::P_OK) {
        error = "the multiple-choice page has no " + from + " to rename";
        return false;
    }
    for (KdDemoTitleScene::LayoutBox& box : layout) {
        if (box.name == from)
            box.name = to;
    }
    return true;
}

} // namespace

bool WriteArchiveFileCard(const std::string& dataRoot, KdDemoTitleScene::Layout& layout, std::string& error)
{
    error.clear();
    // Collected apart from the caller's layout, which is extended only once the file is saved; a
    // failure leaves it as it was.
    KdDemoTitleScene::Layout boxes;
    const auto fill = [&](Zaviz::PDatabase* database) {
        if (!KdDemoTitleScene::FillChoiceScreen(database, boxes, error) ||
            !Rename(database, boxes, "Page", "ARC_Photo", error))
            return false;
        for (int32_t line = 0; line < 4; ++line) {
            const std::string answer = "Answer" + std::to_string(line) + "_Text";
            const std::string field = std::string("ARC_") + kArchiveCardFields[line] + "_Text";
            if (!Rename(database, boxes, answer, field, error))
                return false;
        }
        return true;
    };
    if (!WriteDatabase(dataRoot + kCardFolder, "HArchiveFile.ZAVZ", fill, error))
        return false;
    layout.insert(layout.end(), boxes.begin(), boxes.end());
    return true;
}

bool WriteArchivePicture(const std::string& dataRoot, const std::string& name, const uint8_t colour[3],
                         std::string& error)
{
    error.clear();
    const auto fill = [&](Zaviz::PDatabase* database) {
        auto* texture = Zaviz::createAndAddObject<Zaviz::PTexture>(database, (name + ".dds").c_str());
        constexpr uint32_t kSize = 4;
        if (!texture || texture->initialize2D(kSize, kSize, Zaviz::PTexelFormat::kU8x4, 1) != Zaviz::P_OK ||
            !texture->getImageData(0, 0)) {
            error = "cannot make the texture of " + name;
            return false;
        }
        texture->setAutomipmap(false);
        auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
        // Sixteen texels of four bytes each, written as one unbroken run: texel 5 takes bytes 20
        // to 23, the last of them the alpha of 255.
        for (uint32_t texel = 0; texel < kSize * kSize; ++texel) {
            texels[texel * 4] = colour[0];
            texels[texel * 4 + 1] = colour[1];
            texels[texel * 4 + 2] = colour[2];
            texels[texel * 4 + 3] = 255;
        }
        return true;
    };
    return WriteDatabase(dataRoot + kCardFolder, name + ".ZAVZ", fill, error);
}

} // namespace qorvtest
