/*
 * Builds the demo data root into temporary folders and checks the result from several sides. Two
 * builds must agree byte for byte, a missing source must be named, and chosen files must equal the
 * stored fuzz seeds. The last test parses the written layout file into boxes keyed by name and
 * compares their edges, so that the screens' geometry is checked without drawing anything. Each
 * test makes its own builder and folders, and they share only the path of the sources.
 */
#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/script/KdLSImage.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoMenuScenes.h"
#include "tools/dataroot/KdDemoTitleScene.h"

namespace {

// The sources are the project's real ones, reached by climbing two folders up from the test data,
// so a change to them changes what these tests build.
std::string Sources()
{
    return qorvtest::DataPath("../../tools/run");
}

} // namespace

TEST(KdDemoDataRoot, TwoBuildsWriteTheSameBytesAndThePacksLoad)
{
    qorvtest::TempDir first;
    qorvtest::TempDir second;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(Sources(), first.Path())) << builder.GetError();
    ASSERT_TRUE(builder.Build(Sources(), second.Path())) << builder.GetError();
    // The third build goes over the files of the second, so the comparison below also shows that
    // leftovers of an earlier build do not change the bytes.
    ASSERT_TRUE(builder.Build(Sources(), second.Path())) << "a build over a built root";
    const std::vector<std::string> files = builder.GetWrittenFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        const std::string bytes = qorvtest::TempDir::Read(first.File(file));
        // Checked before the comparison, because two empty files would compare equal and hide a
        // build that wrote nothing.
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(bytes, qorvtest::TempDir::Read(second.File(file))) << file;
        // The length test comes first because size() - 5 would wrap round for a shorter name and
        // compare() would throw. For "MenuR.sccb", ten characters long, the comparison starts at
        // 5.
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".sccb") == 0) {
            KdLSImage image;
            EXPECT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size())) << file;
        }
    }
}

TEST(KdDemoDataRoot, AMissingSourceIsNamed)
{
    qorvtest::TempDir root;
    KdDemoDataRoot builder;
    // The source folder is a name inside a fresh temporary folder, so it does not exist and the
    // build has to fail at the first file it wants.
    EXPECT_FALSE(builder.Build(root.File("no-sources"), root.Path()));
    EXPECT_NE(builder.GetError().find("no-sources/Menu.lsa"), std::string::npos) << builder.GetError();
}

// The root's files are seeds of their readers' fuzz targets, so that
// `make fuzz` starts from them and `make test` replays them: each seed is
// the file as the builder writes it today (QORV_UPDATE_FUZZ_SEEDS=1 writes
// them again after a change of the root).
TEST(KdDemoDataRoot, ItsFilesAreTheSeedsOfTheirReaders)
{
    qorvtest::TempDir root;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(Sources(), root.Path())) << builder.GetError();
    // One built file paired with the fuzz target that reads it and the name its seed is stored
    // under. The name is separate from the file because seeds of one target share a folder, where
    // two files called "Demo" would collide.
    struct Seed {
        const char* file;
        const char* target;
        const char* name;
    };
    // A file may be listed more than once when different targets read it: the item game tables
    // seed both the dictionary's target and the item table's. Adding a row means its seed has to
    // be written before the test passes.
    const Seed seeds[] = {
        {"CrossPlatform/Common/Standard/UI/IBack/IBack.ZAVZ", "KdLLEParserFuzz", "demo-IBack.ZAVZ"},
        {"CrossPlatform/Common/Standard/Dictionary/UI/Menu.txt", "KdDictionaryFuzz", "demo-Menu.txt"},
        {"CrossPlatform/Common/Standard/Sound/BGM/Title.fsb", "SoundBankFileFuzz", "demo-Title.fsb"},
        {"CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", "KdLSImageFuzz", "demo-MenuR.sccb"},
        {"CrossPlatform/Common/Standard/Scenario/Pack/GameR.sccb", "KdLSImageFuzz", "demo-GameR.sccb"},
        {"CrossPlatform/Common/Standard/UI/HDialog/HDialog-Normal.ZAVZ", "KdLLEParserFuzz",
         "demo-HDialog-Normal.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HMultipleChoice/HMultipleChoice-C.ZAVZ", "KdLLEParserFuzz",
         "demo-HMultipleChoice-C.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HQuestion/HQuestion-C.ZAVZ", "KdLLEParserFuzz",
         "demo-HQuestion-C.ZAVZ"},
        {"CrossPlatform/Common/Standard/World/Demo/Demo.ZAVZ", "KdLLEParserFuzz", "demo-World-Demo.ZAVZ"},
        {"CrossPlatform/Common/Standard/Dictionary/Dialog/Demo.txt", "KdDictionaryFuzz", "demo-Dialog.txt"},
        {"CrossPlatform/Common/Standard/Cutscene/Demo/Demo.ZAVZ", "KdCutsceneTimelineFuzz", "demo-Demo.zavz"},
        {"CrossPlatform/Common/Standard/World/Cut_Demo/Cut_Demo.ZAVZ", "KdLLEParserFuzz",
         "demo-Cut_Demo.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HQuickTimeEvent/HQuickTimeEvent.ZAVZ", "KdLLEParserFuzz",
         "demo-HQuickTimeEvent.ZAVZ"},
        {"CrossPlatform/Common/Standard/Dictionary/Feature/MiniGame.txt", "KdDictionaryFuzz",
         "demo-MiniGame.txt"},
        {"CrossPlatform/Common/Standard/World/W1/W1.ZAVZ", "KdLLEParserFuzz", "demo-World-W1.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HSelector/HSelector.ZAVZ", "KdLLEParserFuzz",
         "demo-HSelector.ZAVZ"},
        {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemGameW1.txt", "KdDictionaryFuzz",
         "demo-ItemGameW1.txt"},
        {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemGameW1.txt", "ItemTableFuzz",
         "demo-ItemGameW1"},
        {"CrossPlatform/Common/Standard/Dictionary/Feature/Fact.txt", "KdDictionaryFuzz", "demo-Fact.txt"},
        {"CrossPlatform/Common/Standard/Dictionary/UI/TFact.txt", "KdDictionaryFuzz", "demo-TFact.txt"},
        {"CrossPlatform/Common/Standard/UI/HBook/HBook-Notepad.ZAVZ", "KdLLEParserFuzz",
         "demo-HBook-Notepad.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HNotepadFact/HNotepadFact.ZAVZ", "KdLLEParserFuzz",
         "demo-HNotepadFact.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HPause/HPause.ZAVZ", "KdLLEParserFuzz", "demo-HPause.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HOption/HOption.ZAVZ", "GridFuzz", "demo-HOption.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/IPopUp/IPopUp.ZAVZ", "KdResourceUserInterfaceFuzz",
         "demo-IPopUp.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/ITitle/ITitle.ZAVZ", "GridFuzz", "demo-ITitle.ZAVZ"},
        {"CrossPlatform/Common/Standard/MiniGame/Dial/Dial.ZAVZ", "KdLLEParserFuzz", "demo-Dial.ZAVZ"},
        {"CrossPlatform/Common/Standard/UI/HRewardMiniGame/HRewardMiniGame.ZAVZ", "KdLLEParserFuzz",
         "demo-HRewardMiniGame.ZAVZ"},
        {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemGameDial.txt", "KdDictionaryFuzz",
         "demo-ItemGameDial.txt"},
        {"CrossPlatform/Common/Standard/Dictionary/Feature/ItemGameDial.txt", "ItemTableFuzz",
         "demo-ItemGameDial"},
        {"CrossPlatform/Common/Standard/Shader/Material.ZAVZ", "KdLLEParserFuzz",
         "demo-Shader-Material.ZAVZ"},
        {"CrossPlatform/Common/Standard/Shader/PostRender.ZAVZ", "KdLLEParserFuzz",
         "demo-Shader-PostRender.ZAVZ"},
    };
    for (const Seed& seed : seeds) {
        const std::string built = qorvtest::TempDir::Read(root.File(seed.file));
        // Stops before an empty file can be offered as a seed.
        ASSERT_FALSE(built.empty()) << seed.file;
        // The callback hands over the freshly built bytes, and the returned ones are compared with
        // them, so a stored seed that has fallen behind the builder shows up as a difference.
        EXPECT_EQ(qorvtest::readFuzzSeed(seed.target, seed.name, [&] { return built; }), built)
            << seed.target << "/" << seed.name << " is not the root's " << seed.file;
    }
}

// The layout file holds the pixel boxes of the HUD screens' named nodes, on
// the 1280 by 720 picture: the dialogue's line inside its box, the answers
// one below the other inside the page, below the question; the subtitle's
// zone, the quick-time prompt and the cutscene box's lid closed and open.
TEST(KdDemoDataRoot, TheLayoutFileHoldsTheBoxesOfTheScreensNodes)
{
    qorvtest::TempDir root;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(Sources(), root.Path())) << builder.GetError();
    KdDemoTitleScene::Layout layout;
    ASSERT_TRUE(KdDemoTitleScene::ParseLayout(qorvtest::TempDir::Read(root.File(KdDemoDataRoot::kLayoutFile)),
                                              layout));
    // Keyed by name for the lookups below; emplace() refuses a second box of the same name, which
    // is how a duplicate is caught.
    std::map<std::string, KdDemoTitleScene::LayoutBox> boxes;
    for (const KdDemoTitleScene::LayoutBox& box : layout) {
        EXPECT_TRUE(boxes.emplace(box.name, box).second) << box.name << " twice";
        EXPECT_GE(box.left, 0) << box.name;
        EXPECT_GE(box.top, 0) << box.name;
        EXPECT_LE(box.right, 1280) << box.name;
        EXPECT_LE(box.bottom, 720) << box.name;
        // Strictly less, so a box of no width or height fails, while one that reaches the
        // picture's edge at 1280 or 720 passes.
        EXPECT_LT(box.left, box.right) << box.name;
        EXPECT_LT(box.top, box.bottom) << box.name;
    }
    // Shared edges count as inside, so a box is also inside itself.
    const auto inside = [](const KdDemoTitleScene::LayoutBox& inner,
                           const KdDemoTitleScene::LayoutBox& outer) {
        return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
               inner.bottom <= outer.bottom;
    };
    for (const char* name :
         {"DialogBox", "TextField", "Page", "Question_Text", "Answer0_Text", "Answer1_Text", "Answer2_Text",
          "Answer3_Text", "CS_DialogZone", "QteButton1", "Lid_Closed", "Lid_Open"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    // The lid, as wide open as closed, lifted straight up clear of its place.
    const KdDemoTitleScene::LayoutBox& closed = boxes["Lid_Closed"];
    // References into a std::map stay valid when later lookups add entries, which the pointers
    // kept in the loops below rely on too.
    const KdDemoTitleScene::LayoutBox& open = boxes["Lid_Open"];
    EXPECT_EQ(open.left, closed.left);
    EXPECT_EQ(open.right, closed.right);
    // Pixel rows count downwards, so a bottom smaller than the other's top means wholly above it.
    EXPECT_LT(open.bottom, closed.top);
    // The world "W1": the clock before the left half of the wall, the door
    // right of the centre, the right half before "View1" about the centre.
    for (const char* name : {"W1_WallLeft", "W1_WallRight", "W1_Clock", "W1_Door", "W1_View1_WallRight"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    EXPECT_TRUE(inside(boxes["W1_Clock"], boxes["W1_WallLeft"]));
    // The halves share one edge: a gap or an overlap of a single pixel fails.
    EXPECT_EQ(boxes["W1_WallLeft"].right, boxes["W1_WallRight"].left);
    // 640 is the middle column of the 1280 wide picture. The door has to lie wholly to its right,
    // while the wall's half seen from "View1" has to have an edge on either side of it.
    EXPECT_GT(boxes["W1_Door"].left, 640);
    EXPECT_LT(boxes["W1_View1_WallRight"].left, 640);
    EXPECT_GT(boxes["W1_View1_WallRight"].right, 640);
    // The notepad's fact title on its book's page.
    ASSERT_EQ(boxes.count("Book_Background"), 1u);
    ASSERT_EQ(boxes.count("HNFact_Title"), 1u);
    EXPECT_TRUE(inside(boxes["HNFact_Title"], boxes["Book_Background"]));
    EXPECT_TRUE(inside(boxes["TextField"], boxes["DialogBox"]));
    EXPECT_TRUE(inside(boxes["Question_Text"], boxes["Page"]));
    // Carries the lowest edge reached so far down the page. With a question ending at 300, the
    // first answer must start at 300 or below; if that one ends at 340, the next must start at 340
    // or below.
    int32_t above = boxes["Question_Text"].bottom;
    for (const char* name : {"Answer0_Text", "Answer1_Text", "Answer2_Text", "Answer3_Text"}) {
        EXPECT_TRUE(inside(boxes[name], boxes["Page"])) << name;
        EXPECT_GE(boxes[name].top, above) << name;
        above = boxes[name].bottom;
    }
    // The menus: each entry's focus box about the entry's centre, the
    // entries of a column top to bottom, all inside their frame; the
    // options' values right of their rows; the pop-up's answers side by side.
    const auto centred = [](const KdDemoTitleScene::LayoutBox& focus,
                            const KdDemoTitleScene::LayoutBox& line) {
        // The sums are twice the centres, which avoids rounding a half pixel: edges 100 and 200
        // and edges 120 and 180 both add up to 300 and count as centred.
        return focus.left + focus.right == line.left + line.right &&
               focus.top + focus.bottom == line.top + line.bottom;
    };
    // The screen's name is the prefix of its boxes' names, and the flag tells whether the entries
    // run down a column or along a row.
    const struct {
        const char* screen;
        std::vector<const char*> entries;
        bool column;
    } menus[] = {{"HPause", {"Continue", "Options", "Save", "Quit"}, true},
                 {"HOption", {"BGM", "SFX", "Voice", "Ambience"}, true},
                 {"IPopUp", {"Yes", "No"}, false}};
    for (const auto& menu : menus) {
        const std::string screen = menu.screen;
        ASSERT_EQ(boxes.count(screen + "FrameTop"), 1u) << screen;
        ASSERT_EQ(boxes.count(screen + "FrameBottom"), 1u) << screen;
        // The space between the four frame bars, made from the edges that face inwards, so a focus
        // box that touches a bar passes and one that overlaps it fails.
        const KdDemoTitleScene::LayoutBox inner = {
            "inner", boxes[screen + "FrameLeft"].right, boxes[screen + "FrameTop"].bottom,
            boxes[screen + "FrameRight"].left, boxes[screen + "FrameBottom"].top};
        // Null for a screen's first entry, which has nothing before it to be compared with; it
        // starts again for each screen.
        const KdDemoTitleScene::LayoutBox* before = nullptr;
        for (const char* entry : menu.entries) {
            // For "HPause" and "Save" these are "HPause_Save" and "HPauseFocus_Save".
            const std::string line = screen + "_" + entry, focus = screen + "Focus_" + entry;
            ASSERT_EQ(boxes.count(line), 1u) << line;
            ASSERT_EQ(boxes.count(focus), 1u) << focus;
            EXPECT_TRUE(centred(boxes[focus], boxes[line])) << focus;
            EXPECT_TRUE(inside(boxes[focus], inner)) << focus;
            if (before) {
                // The focus boxes are compared rather than the texts, as they are what could
                // overlap when neighbouring entries are highlighted.
                EXPECT_TRUE(menu.column ? boxes[focus].top >= before->bottom
                                        : boxes[focus].left >= before->right)
                    << focus;
            }
            before = &boxes[focus];
            if (screen == "HOption") {
                // Measured from the focus box, so the highlight of a row does not run under its
                // value.
                EXPECT_GE(boxes[line + "_Value"].left, boxes[focus].right) << line;
            }
        }
    }

    // The title's entries, over the title's own screen: "New game" over
    // "Continue", each bar about its line, below the title's line and clear
    // of its marker and its stand, which the title's run checks.
    const KdDemoTitleScene::LayoutBox* upper = nullptr;
    // Half the diagonal of a square is about 0.707 of its side, so three quarters of the side
    // clears a square of that size at any angle.
    const float reach = KdDemoTitleScene::kQuadSize * 0.75f;
    for (const char* entry : KdDemoMenuScenes::kTitleEntries) {
        const std::string line = std::string("ITitle_") + entry, focus = std::string("ITitleFocus_") + entry;
        ASSERT_EQ(boxes.count(line), 1u) << line;
        ASSERT_EQ(boxes.count(focus), 1u) << focus;
        EXPECT_TRUE(centred(boxes[focus], boxes[line])) << focus;
        // 360 is the middle row of the 720 high picture; the entries begin at least half the title
        // line's height below it.
        EXPECT_GE(boxes[focus].top, 360 + int32_t(KdDemoTitleScene::kTitleLineHeight / 2)) << focus;
        // The marker's and stand's places are offsets from the middle column, so 640 is added to
        // get pixels. The reach is added to the marker and taken from the stand, which leaves the
        // strip between them for the entries.
        EXPECT_GT(boxes[line].left, 640 + int32_t(KdDemoTitleScene::kMarkerPlace[0] + reach)) << line;
        EXPECT_LT(boxes[line].right, 640 + int32_t(KdDemoTitleScene::kStandPlace[0] - reach)) << line;
        if (upper) {
            EXPECT_GE(boxes[focus].top, upper->bottom) << focus;
        }
        upper = &boxes[focus];
    }
    // Unlike the three menus above, the title's entries lie on a screen that is already there.
    EXPECT_EQ(boxes.count("ITitleFrameTop"), 0u) << "no frame of its own";

    // A damaged layout is refused.
    for (const char* text : {"", "Name\tLeft\tTop\tRight\tBottom\nPage\t1\t2\t3\n",
                             "Name\tLeft\tTop\tRight\tBottom\n\t1\t2\t3\t4\n",
                             "Name\tLeft\tTop\tRight\tBottom\nPage\t1\t2\t3\t4\t5\n"})
        EXPECT_FALSE(KdDemoTitleScene::ParseLayout(text, layout)) << text;
}
