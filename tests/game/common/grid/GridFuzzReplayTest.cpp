// The grid fuzz target over its seeds and a few inputs that reach its edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdLLEParser.h"
#include "game/common/grid/CGrid.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/TemplateScene.h"

// Runs one input. The tests below expect 0 for any bytes, and no pools left standing afterwards.
int GridFuzzOne(const uint8_t* data, size_t size);

TEST(GridFuzz, SeedsAndEdgesLeaveNothingInUse)
{
    // Inputs containing a NUL are given with their length, since a string built from a plain
    // literal would stop at the first zero byte.
    std::vector<std::string> inputs = {"",
                                       "{",
                                       "}",
                                       "'",
                                       std::string("\0", 1),
                                       std::string("{}\0\xff\x7f", 5),
                                       "{''''''},{,,,,,,}",
                                       std::string(70000, '{')};
    for (const auto& entry : std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/GridFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // Eight inputs are written above, so at least four must come from the seed directory; an
    // emptied directory fails here.
    EXPECT_GE(inputs.size(), 12u);
    for (const std::string& input : inputs) {
        // A block of exactly the input's size, so that a read past it is caught.
        std::vector<uint8_t> bytes(input.begin(), input.end());
        // An empty input is passed as a null pointer with size 0.
        EXPECT_EQ(GridFuzzOne(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
        EXPECT_FALSE(CGridPools::AreCreated());
    }
}

// The scene seed: two grids, cells of each, a text node, values, and
// templates that are refused. QORV_UPDATE_FUZZ_SEEDS=1 writes it again
// after a change of the scene file format.
TEST(GridFuzz, TheSceneSeedIsTheSceneWrittenToday)
{
    using qorvtest::TemplateValue;
    std::string bytes;
    {
        qorvtest::TemplateScene scene("GridSeed");
        Zaviz::PNode* menu = scene.AddNode("menu");
        scene.AddTemplate("LDGrid", "menu", {TemplateValue::T("GridName", "Menu")});
        scene.AddTemplate("LDGrid", "root", {TemplateValue::T("GridName", "List")});
        // index is raised while the name is built, so cell0 has iInfo0 1 and goes to Menu, cell1
        // goes to List, and so on by turns. The two (1, 1) entries therefore land in different
        // grids, cell3 in List and cell4 in Menu.
        const int32_t cells[][2] = {{0, 0},   {1, 0},  {0, 1},  {1, 1}, {1, 1},
                                    {600, 2}, {-1, 0}, {31, 0}, {0, 31}};
        int32_t index = 0;
        for (const auto& at : cells) {
            const std::string name = "cell" + std::to_string(index++);
            Zaviz::PNode* node = scene.AddNode(name.c_str(), menu);
            scene.AddTemplate("LDGridCell", name.c_str(),
                              {TemplateValue::T("GridName", index % 2 ? "Menu" : "List"),
                               TemplateValue::I("CoordX", at[0]), TemplateValue::I("CoordY", at[1]),
                               TemplateValue::I("iInfo0", index), TemplateValue::T("strInfo1", name),
                               TemplateValue::F("fInfo2", 0.5f)});
            // index is 3 for cell2, so the text node belongs to the cell at (0, 1) of Menu.
            if (index == 3)
                scene.AddTemplate("TextNode", name.c_str(), {}, node);
        }
        // This cell template gives no coordinates at all.
        scene.AddTemplate("LDGridCell", "menu", {TemplateValue::T("GridName", "Menu")});
        bytes = scene.Save();
    }
    ASSERT_GT(bytes.size(), 64u);
    const std::string path = qorvtest::DataPath("fuzz/GridFuzz") + "/scene";
    // The temporary stream closes at the end of the statement, so the read below sees the whole
    // file. A run that rewrites the seed compares it with what it has just written.
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS"))
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(qorvtest::TempDir::Read(path), bytes);
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    EXPECT_EQ(GridFuzzOne(input.data(), input.size()), 0);
}
