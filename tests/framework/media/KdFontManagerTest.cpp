// The font manager over a "Font" folder made by the engine's writer: which
// files are fonts, lookups by name, the substitutions of a language, the
// common database and unloading.
#include "framework/media/KdFontManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PText.h"
#include "tests/framework/media/MediaDataRoot.h"

namespace {

// Each test saves its files into the "Font" folder first, then creates the manager singleton and
// calls LoadAllFonts; the manager is global, so it has to be gone again before the next test
// starts.
class KdFontManagerTest : public qorvtest::MediaDataRoot {
protected:
    void TearDown() override
    {
        // The manager goes before the data root whose files it loaded. The unloading test has
        // already destroyed it at this point, so the call also runs when no manager is left.
        KdDestroySingleton<KdFontManager>();
        MediaDataRoot::TearDown();
    }

    // The names of the common database's text instances, sorted.
    static std::vector<std::string> CommonTexts(KdFontManager& fonts)
    {
        std::vector<std::string> names;
        // An id that finds no database gives an empty list, the same answer as a database without
        // texts.
        Zaviz::PDatabase* common = Zaviz::PDatabase::lookupDatabase(fonts.GetCommonDatabase());
        if (!common)
            return names;
        for (Zaviz::PDatabaseListableIterator<Zaviz::PText> it(common); it.isValid(); it.preIncrement()) {
            names.push_back(it.current()->getName());
            // A text without a font is reported under the name just pushed, and the walk goes on
            // to the remaining texts.
            EXPECT_NE(it.current()->getFont(), nullptr) << names.back();
        }
        // Sorting lets callers compare with a fixed list, whatever order the fonts were loaded in.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(KdFontManagerTest, OnlyRegularFilesEndingInExactlyZavzAreLoadedAsFonts)
{
    // Of the seven entries made here only Default.ZAVZ and Kremlin.ZAVZ count: the others fail on
    // a lower-case extension, a further ".bak", another extension, being a folder, or holding no
    // font.
    SaveFont("Font", "Default.ZAVZ", "Default.ttf");
    SaveFont("Font", "Kremlin.ZAVZ", "Kremlin.ttf");
    SaveFont("Font", "Rockwell.zavz", "Rockwell.ttf");
    SaveFont("Font", "RockwellBold.ZAVZ.bak", "RockwellBold.ttf");
    m_root.Write("Common/Font/Readme.txt", "not a font");
    std::filesystem::create_directories(Data("Font/Folder.ZAVZ"));
    // A database without a font is loaded, found empty and let go.
    Save("Font", "Empty.ZAVZ",
         [](Zaviz::PDatabase* database) { database->createBinaryObject("object", nullptr); });

    KdFontManager* fonts = KdCreateSingleton<KdFontManager>();
    // The common database comes with the manager itself, before any font is loaded.
    ASSERT_NE(fonts->GetCommonDatabase(), 0u);
    fonts->LoadAllFonts();
    EXPECT_TRUE(Fatal().empty());
    EXPECT_EQ(fonts->GetFontCount(), 2u);
    ASSERT_NE(fonts->GetFont("Default"), nullptr);
    // Two names are in play: the lookup key is the file name without its extension, "Default",
    // while the font object is called "Default.ttf". That is why "Default.ttf" is among the
    // missing keys below.
    EXPECT_STREQ(fonts->GetFont("Default")->getName(), "Default.ttf");
    EXPECT_TRUE(fonts->GetFont("Default")->isLoaded());
    EXPECT_NE(fonts->GetFont("Kremlin"), nullptr);
    for (const char* missing : {"Rockwell", "RockwellBold", "Readme", "Folder", "Empty", "Default.ttf", ""})
        EXPECT_EQ(fonts->GetFont(missing), nullptr) << missing;
    EXPECT_EQ(FindDatabase("Empty.ZAVZ"), 0u);

    // The common database holds one blank text per font.
    EXPECT_EQ(CommonTexts(*fonts), (std::vector<std::string>{"Default.ttf", "Kremlin.ttf"}));
    Zaviz::PDatabase* common = Zaviz::PDatabase::lookupDatabase(fonts->GetCommonDatabase());
    // Each text carries the name of its font object, so it is found as "Kremlin.ttf" and not as
    // "Kremlin".
    auto* text = static_cast<Zaviz::PText*>(common->findObject("Kremlin.ttf"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getFont(), fonts->GetFont("Kremlin"));
}

TEST_F(KdFontManagerTest, SubstitutionsAndUnknownNamesFallBackToTheDefaultFont)
{
    SaveFont("Font", "Default.ZAVZ", "Default.ttf");
    SaveFont("Font", "Kremlin.ZAVZ", "Kremlin.ttf");
    SaveFont("Font", "Rockwell.ZAVZ", "Rockwell.ttf");
    KdFontManager* fonts = KdCreateSingleton<KdFontManager>();
    fonts->LoadAllFonts();
    Zaviz::PFont* standard = fonts->GetFont("Default");
    Zaviz::PFont* kremlin = fonts->GetFont("Kremlin");
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(kremlin, nullptr);
    EXPECT_EQ(fonts->GetSubstituteFont("Kremlin"), kremlin) << "a font draws with itself at first";

    // The Japanese substitutions; RockwellBold is not loaded here.
    EXPECT_TRUE(fonts->SetFontSubstitution("Kremlin", standard, -5, 0, 0));
    // The numbers are the offsets for resolution, size and line space, in that order: 0, 0, 2 here
    // reads back as a line space offset of 2.
    EXPECT_TRUE(fonts->SetFontSubstitution("Rockwell", standard, 0, 0, 2));
    // A name without a record is refused and nothing is kept for it: RockwellBold reads a line
    // space offset of 0 below, not the 2 passed here.
    EXPECT_FALSE(fonts->SetFontSubstitution("RockwellBold", standard, 0, 0, 2));
    struct Case {
        const char* name;
        Zaviz::PFont* substitute;
        int32_t resolution, size, lineSpace;
    };
    const Case cases[] = {
        {"Kremlin", standard, -5, 0, 0},     {"Rockwell", standard, 0, 0, 2}, {"Default", standard, 0, 0, 0},
        {"RockwellBold", standard, 0, 0, 0}, // unknown: the default font's record
        {"NoSuchFont", standard, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fonts->GetSubstituteFont(c.name), c.substitute) << c.name;
        EXPECT_EQ(fonts->GetResolutionOffset(c.name), c.resolution) << c.name;
        EXPECT_EQ(fonts->GetSizeOffset(c.name), c.size) << c.name;
        EXPECT_EQ(fonts->GetLineSpaceOffset(c.name), c.lineSpace) << c.name;
    }
    // A substitution changes what GetSubstituteFont answers, while GetFont still gives the font
    // loaded under that name.
    EXPECT_EQ(fonts->GetFont("Kremlin"), kremlin) << "the font itself stays";

    // Without a default font an unknown name has nothing.
    fonts->UnloadFont(fonts->FindFontRecord("Default"));
    EXPECT_EQ(fonts->GetSubstituteFont("NoSuchFont"), nullptr);
    EXPECT_EQ(fonts->GetSizeOffset("NoSuchFont"), 0);
    // Unloading one font also releases its database and removes its text from the common one; the
    // other two fonts keep theirs.
    EXPECT_EQ(FindDatabase("Default.ZAVZ"), 0u);
    EXPECT_EQ(CommonTexts(*fonts), (std::vector<std::string>{"Kremlin.ttf", "Rockwell.ttf"}));
}

TEST_F(KdFontManagerTest, UnloadingReleasesEveryFontHoweverMany)
{
    constexpr int kFonts = 34; // more than the 32 records a snapshot could hold
    for (int i = 0; i < kFonts; ++i) {
        const std::string name = "Face" + std::to_string(i);
        SaveFont("Font", (name + ".ZAVZ").c_str(), (name + ".ttf").c_str());
    }
    KdFontManager* fonts = KdCreateSingleton<KdFontManager>();
    fonts->LoadAllFonts();
    ASSERT_EQ(fonts->GetFontCount(), uint32_t(kFonts));
    // Face33 is the last of the names 0 to 33, so its database shows that loading went past the
    // 32nd font.
    ASSERT_NE(FindDatabase("Face33.ZAVZ"), 0u);
    fonts->UnloadAllFonts();
    EXPECT_EQ(fonts->GetFontCount(), 0u);
    // Each database is looked up by itself, because a font count of 0 would not show one that
    // stayed loaded.
    for (int i = 0; i < kFonts; ++i) {
        const std::string name = "Face" + std::to_string(i) + ".ZAVZ";
        EXPECT_EQ(FindDatabase(name.c_str()), 0u) << name;
    }
    EXPECT_TRUE(CommonTexts(*fonts).empty());

    // The manager's end releases the common database.
    const uint32_t common = fonts->GetCommonDatabase();
    // The id is copied out beforehand, since the manager cannot be asked once it is destroyed;
    // looking the id up afterwards must find nothing.
    KdDestroySingleton<KdFontManager>();
    EXPECT_EQ(Zaviz::PDatabase::lookupDatabase(common), nullptr);
}
