// Combines the guide gestures of several input references into the one
// gesture the button guide shows: single directions combine into pairs or
// the four-way gesture, the two rotations into the rotation gesture. The
// first gesture added chooses the kind of the set.
#pragma once

#include <cstdint>

#include "game/common/guide/GuideTables.h"

class CGuideGestureSet {
public:
    // The guide's gesture indices (GuideGestureNames).
    enum Gesture : int32_t {
        kLeft = 0,
        kRight = 1,
        kUp = 2,
        kDown = 3,
        kLeftRight = 4,
        kUpDown = 5,
        kLeftDown = 6,
        kLeftUp = 7,
        kRightDown = 8,
        kRightUp = 9,
        kLeftRightUpDown = 10,
        kRotateClockwise = 11,
        kRotateCounterClockwise = 12,
        kRotate = 13,
    };
    // The results that name no gesture: the set's gestures do not combine
    // into one (-2), or the set has no gesture kind (-1).
    static constexpr int32_t kNoCombination = GuideGesture_Unknown;
    static constexpr int32_t kNoGesture = GuideGesture_None;
    static_assert(kRotate + 1 == kGuideGestureCount, "one index per guide gesture");

    // The kind of a gesture: directions, rotations, or none.
    enum Class : int32_t { kClassNone = 0, kClassRotation = 1, kClassDirection = 2 };
    static int32_t GetClass(int32_t gesture);

    void Clear();
    // Any index, also none (-1); the first one added chooses the set's kind.
    void Add(int32_t gesture);
    // One direction: that one; two: their pair; all four: kLeftRightUpDown;
    // none or three: kNoCombination. One rotation: that one; both: kRotate;
    // none: kNoCombination. A set of no kind, or empty: kNoGesture.
    int32_t GetGesture() const;

private:
    enum Mark : uint32_t {
        kMarkLeft = 1,
        kMarkRight = 2,
        kMarkUp = 4,
        kMarkDown = 8,
        kMarkClockwise = 16,
        kMarkCounterClockwise = 32,
    };

    bool m_empty = true;
    int32_t m_class = kClassNone;
    uint32_t m_marks = 0;
};
