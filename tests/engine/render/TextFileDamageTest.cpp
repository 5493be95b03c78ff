// Fonts and texts read back from binary files damaged at each byte: a
// damaged file may load or fail with a result code, and what loaded may be
// opened, measured, prepared and drawn without reading or writing out of
// bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RenderFixtures.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/text/PCellSystemFont.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PText.h"
#include "engine/render/text/PTextKadris.h"
#include "engine/render/text/PTextShadow.h"
#include "tests/support/FuzzDamage.h"

// This file's own names, apart from those of the files built with it.
namespace textfiledamagetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// A FONT and a SYSTEMFONT over a small typeface object that holds no font
// (the damaged copies reach the face opening without a large file), and a
// text of each kind over the font.
std::string makeFixture()
{
    ScopedDatabase database("FontDamageFixture");
    auto* face = make<PBinaryObject>(database.get(), "face");
    EXPECT_EQ(face->setData(8, nullptr, true), P_OK);
    std::memcpy(const_cast<uint8_t*>(face->getData()), "notafont", 8);
    testing::internal::CaptureStdout();
    make<PFont>(database.get(), "font")->setTypeFace("#face", 12);
    auto* system = make<PCellSystemFont>(database.get(), "system");
    system->setTypeFace("#face", 9);
    system->setSystemFont(2, 9);
    PFont* font = static_cast<PFont*>(database->findObject("font"));
    make<PText>(database.get(), "text")->setFont(font, nullptr);
    auto* shadow = make<PTextShadow>(database.get(), "shadow");
    shadow->setFont(font, nullptr);
    shadow->set3D(true, Vector3::constructXYZ(1.0f, 0.0f, 0.0f), Vector3::constructXYZ(0.0f, 1.0f, 0.0f));
    make<PTextKadris>(database.get(), "styled")->setFont(font, nullptr);
    testing::internal::GetCapturedStdout();
    return saveDatabase(database.get(), true);
}

void loadAndUse(const std::string& bytes)
{
    ScopedDatabase database("FontDamaged");
    loadDatabase(database.get(), bytes);
    for (const char* name : {"font", "system"}) {
        PObject* object = database->findObject(name);
        if (!object || !object->isA(PFont::classDescriptor()))
            continue;
        auto* font = static_cast<PFont*>(object);
        font->postClone();
        font->measure("damaged");
        font->rasterize("damaged");
    }
    auto* camera = make<PCameraNode>(database.get(), "damageCamera");
    PRecordingRenderInterface device(4, 4);
    for (const char* name : {"text", "shadow", "styled"}) {
        PTextCommon* text = asTextCommon(database->findObject(name));
        if (!text)
            continue;
        text->postClone();
        text->setText("damaged");
        if (camera)
            text->prepare(1, camera);
        text->render(&device);
    }
}

} // namespace

TEST(TextFileDamage, EveryTruncationAndInvertedByteIsSurvived)
{
    startRenderEngine();
    const std::string good = makeFixture();
    ASSERT_FALSE(good.empty());
    QuietPrint quiet;
    testing::internal::CaptureStdout();
    {
        ScopedDatabase loaded("FontDamageGood");
        EXPECT_EQ(loadDatabase(loaded.get(), good), P_OK) << "the fixture itself loads";
        auto* system = static_cast<PCellSystemFont*>(loaded->findObject("system"));
        ASSERT_TRUE(system);
        EXPECT_EQ(system->getFontType(), 2);
        EXPECT_STREQ(system->getTypeFaceName(), "#face");
    }
    for (size_t position = 0; position < good.size(); ++position) {
        SCOPED_TRACE(position);
        loadAndUse(good.substr(0, position));
        std::string inverted = good;
        inverted[position] = char(~inverted[position]);
        loadAndUse(inverted);
    }
    testing::internal::GetCapturedStdout();
}

} // namespace textfiledamagetest
