// The world "W1" of the demo root in the pictures of a run that walks it
// (tools/run/demo-world.cmd entered by the shortcut, or make run's one walk):
// "demo-world.bmp" at "View0", "demo-hover.bmp" with the mouse on the clock,
// "demo-taken.bmp" after the click on it (the mouse on the door) and
// "demo-view1.bmp" after the click on the door, "demo-notepad.bmp" with
// the notepad opened by NotepadLaunch over "View1" on its facts page (the
// fact "Fact_Clock" taken with the clock) and "demo-closed.bmp"
// once it is closed again. The places come from the
// boxes the builder wrote beside the root ("DemoLayout.txt") and from the
// mouse moves of the run's input script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoTitleScene.h"

namespace qorvtest {

// The places of the input script's "<frame> mouse move <x> <y>" lines, in order.
inline std::vector<std::pair<int32_t, int32_t>> DemoMouseMoves(const std::string& input)
{
    std::vector<std::pair<int32_t, int32_t>> moves;
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string frame, device, action;
        int32_t x = 0, y = 0;
        if (fields >> frame >> device >> action >> x >> y && device == "mouse" && action == "move")
            moves.emplace_back(x, y);
    }
    return moves;
}

// Checks the six pictures in the folder against the layout's text and the
// input script's text.
inline void ExpectDemoWorldPictures(const std::string& folder, const std::string& layoutText,
                                    const std::string& input)
{
    using Box = KdDemoTitleScene::LayoutBox;
    KdDemoTitleScene::Layout layout;
    ASSERT_TRUE(KdDemoTitleScene::ParseLayout(layoutText, layout));
    std::map<std::string, Box> boxes;
    for (const Box& box : layout)
        boxes.emplace(box.name, box);
    for (const char* name : {"W1_WallLeft", "W1_WallRight", "W1_Clock", "W1_Door", "W1_View1_WallRight",
                             "Book_Background", "HNFact_Title"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    const std::vector<std::pair<int32_t, int32_t>> moves = DemoMouseMoves(input);
    ASSERT_GE(moves.size(), 2u) << "onto the clock, then onto the door";
    const auto holds = [](const Box& box, int32_t x, int32_t y) {
        return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
    };
    ASSERT_TRUE(holds(boxes["W1_Clock"], moves[0].first, moves[0].second)) << "the mouse onto the clock";
    ASSERT_TRUE(holds(boxes["W1_Door"], moves[1].first, moves[1].second)) << "the mouse onto the door";

    const auto read = [&](const char* name) {
        Picture picture;
        EXPECT_TRUE(ReadPicture(TempDir::Read(folder + "/" + name), picture)) << name;
        EXPECT_EQ(picture.width, 1280) << name;
        EXPECT_EQ(picture.height, 720) << name;
        return picture;
    };
    const auto is = [](const uint8_t* pixel, const uint8_t* colour) {
        return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
    };
    const auto count = [&](const Picture& picture, const Box& box, const uint8_t* colour) {
        uint32_t found = 0;
        for (int32_t y = box.top; y < box.bottom && picture.width == 1280; ++y)
            for (int32_t x = box.left; x < box.right; ++x)
                found += is(picture.At(x, y), colour) ? 1 : 0;
        return found;
    };
    const auto area = [](const Box& box) {
        return uint32_t((box.right - box.left) * (box.bottom - box.top));
    };
    const auto inner = [](const Box& box) {
        return Box{box.name, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    };
    const Box whole = {"picture", 0, 0, 1280, 720};
    const uint8_t* left = KdDemoTitleScene::kWorldWallColours[0];
    const uint8_t* right = KdDemoTitleScene::kWorldWallColours[1];

    // "View0": each half of the back wall in its colour where the layout
    // puts it (but where the items stand before it), the clock's texture
    // over its box.
    const Picture world = read("demo-world.bmp");
    EXPECT_GT(count(world, boxes["W1_WallLeft"], left), area(boxes["W1_WallLeft"]) * 3 / 4)
        << "the left wall";
    EXPECT_GT(count(world, boxes["W1_WallRight"], right), area(boxes["W1_WallRight"]) * 3 / 4)
        << "the right wall";
    EXPECT_EQ(count(world, boxes["W1_WallLeft"], right), 0u);
    EXPECT_EQ(count(world, boxes["W1_WallRight"], left), 0u);
    const Box clock = inner(boxes["W1_Clock"]);
    EXPECT_EQ(count(world, clock, KdDemoTitleScene::kClockColour), area(clock)) << "the clock";
    EXPECT_GT(count(world, inner(boxes["W1_Door"]), KdDemoTitleScene::kDoorColour), 0u) << "the door";

    // The cursor's sprite under the mouse, over the clock.
    const Picture hover = read("demo-hover.bmp");
    EXPECT_TRUE(is(hover.At(moves[0].first, moves[0].second), KdDemoTitleScene::kCursorColour))
        << "the cursor at the mouse";
    EXPECT_GT(count(hover, clock, KdDemoTitleScene::kClockColour), 0u) << "the clock about the cursor";

    // Taken: the clock's texture is gone, the wall shows in its place.
    const Picture taken = read("demo-taken.bmp");
    EXPECT_EQ(count(taken, whole, KdDemoTitleScene::kClockColour), 0u) << "the clock gone";
    EXPECT_EQ(count(taken, clock, left), area(clock)) << "the wall where the clock was";
    EXPECT_TRUE(is(taken.At(moves[1].first, moves[1].second), KdDemoTitleScene::kCursorColour))
        << "the cursor on the door";

    // "View1": the right half of the wall before the camera, at the centre.
    const Picture view1 = read("demo-view1.bmp");
    const Box& near = boxes["W1_View1_WallRight"];
    ASSERT_TRUE(holds(near, 640, 360));
    EXPECT_TRUE(is(view1.At(640, 360), right)) << "the right wall at the centre";
    EXPECT_GT(count(view1, near, right), area(near) / 2) << "the right wall, near";
    EXPECT_EQ(count(view1, whole, KdDemoTitleScene::kClockColour), 0u);

    // The notepad: its book's page in the book's colour over its box, the
    // world hidden about it; closed, "View1" again.
    const Picture notepad = read("demo-notepad.bmp");
    const Box book = inner(boxes["Book_Background"]);
    EXPECT_GT(count(notepad, book, KdDemoTitleScene::kBookColour), area(book) * 9 / 10) << "the book";
    EXPECT_EQ(count(notepad, whole, right), 0u) << "the world under the book";
    // The facts page drawn on it: the title of "Fact_Clock" ("The clock")
    // in its glyphs' colour inside the title's box. An empty page leaves the
    // box in the book's colour.
    const Box& title = boxes["HNFact_Title"];
    EXPECT_GT(count(notepad, title, KdDemoTitleScene::kFactTitleColour), area(title) / 400)
        << "the fact's title on the facts page";
    // The list of facts: the one fact's entry, focused, in the highlight's
    // colour; the rows below it empty (the book's colour, no block).
    const Box& entry = boxes["HNFact_Entry0"];
    EXPECT_GT(count(notepad, entry, KdDemoTitleScene::kFactHighlightColour), area(entry) / 400)
        << "the fact's entry in the list";
    EXPECT_EQ(count(notepad, entry, KdDemoTitleScene::kFactTitleColour), 0u) << "the entry is focused";
    for (const char* empty : {"HNFact_Entry1", "HNFact_Entry2", "HNFact_Entry3"}) {
        const Box row = inner(boxes[empty]);
        EXPECT_EQ(count(notepad, row, KdDemoTitleScene::kBookColour), area(row)) << empty << " is empty";
    }
    const Picture closed = read("demo-closed.bmp");
    EXPECT_TRUE(is(closed.At(640, 360), right)) << "View1 after the notepad";
    EXPECT_EQ(count(closed, whole, KdDemoTitleScene::kBookColour), 0u) << "the book gone";
}

} // namespace qorvtest
