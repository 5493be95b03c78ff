// Guide gestures combined: directions into pairs and the four-way gesture,
// rotations into the rotation gesture, the first gesture choosing the kind.
#include "game/exploration/controllers/CGuideGestureSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Set = CGuideGestureSet;

// Gestures are added in the listed order, because the first one settles whether directions or
// rotations count and later ones of the other kind are ignored.
TEST(CGuideGestureSet, GesturesCombineByTheKindOfTheFirst)
{
    struct Case {
        const char* label;
        std::vector<int32_t> added;
        int32_t expected;
    };
    // Two results stand for failure. kNoGesture means that no kind was chosen: nothing was added,
    // or the first value was -1, 14 or a corner gesture. kNoCombination means that the kind is
    // known but the marks fit no gesture, as with left, right and up together. Marks don't add up,
    // so up given twice is still kUp.
    const Case cases[] = {
        {"nothing added", {}, Set::kNoGesture},
        {"one direction", {Set::kDown}, Set::kDown},
        {"left and right", {Set::kLeft, Set::kRight}, Set::kLeftRight},
        {"three directions", {Set::kLeft, Set::kRight, Set::kUp}, Set::kNoCombination},
        {"left and down", {Set::kLeft, Set::kDown}, Set::kLeftDown},
        {"left and up", {Set::kUp, Set::kLeft}, Set::kLeftUp},
        {"right and down", {Set::kRight, Set::kDown}, Set::kRightDown},
        {"right and up", {Set::kRight, Set::kUp}, Set::kRightUp},
        {"up-down alone", {Set::kUpDown}, Set::kUpDown},
        {"both pairs", {Set::kLeftRight, Set::kUpDown}, Set::kLeftRightUpDown},
        {"a direction twice", {Set::kUp, Set::kUp}, Set::kUp},
        {"the four-way gesture marks nothing", {Set::kLeftRightUpDown}, Set::kNoCombination},
        {"both rotations", {Set::kRotateClockwise, Set::kRotateCounterClockwise}, Set::kRotate},
        {"one rotation", {Set::kRotateCounterClockwise}, Set::kRotateCounterClockwise},
        {"rotate marks nothing", {Set::kRotate}, Set::kNoCombination},
        {"a rotation ignores directions", {Set::kRotateClockwise, Set::kLeft}, Set::kRotateClockwise},
        {"a direction ignores rotations", {Set::kLeft, Set::kRotateClockwise}, Set::kLeft},
        {"the first has no gesture", {-1, Set::kLeft, Set::kRight}, Set::kNoGesture},
        {"the first is out of range", {14, Set::kLeft}, Set::kNoGesture},
        {"a corner gesture is of no kind", {Set::kLeftDown}, Set::kNoGesture},
    };
    for (const Case& c : cases) {
        // Each case starts with a new set, since the first gesture decides how the rest are read.
        Set set;
        for (int32_t gesture : c.added)
            set.Add(gesture);
        EXPECT_EQ(set.GetGesture(), c.expected) << c.label;
        // Clearing has to forget the chosen kind along with the marks, whatever was added before.
        set.Clear();
        EXPECT_EQ(set.GetGesture(), Set::kNoGesture) << c.label << ": cleared";
    }
}

} // namespace
