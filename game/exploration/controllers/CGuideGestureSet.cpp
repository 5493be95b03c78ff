/*
 * Folds gestures into a bit mask and reads one gesture back from it. Call Clear, then Add for each
 * gesture, then GetGesture; marks are only OR-ed in, so order and repeats do not matter once the
 * first gesture has fixed the class.
 */
#include "game/exploration/controllers/CGuideGestureSet.h"

// Indices 0 to 5 and 10 are directions and 11 to 13 rotations; the diagonals 6 to 9 and anything
// outside 0 to 13 get no class.
int32_t CGuideGestureSet::GetClass(int32_t gesture)
{
    if ((gesture >= kLeft && gesture <= kUpDown) || gesture == kLeftRightUpDown)
        return kClassDirection;
    if (gesture >= kRotateClockwise && gesture <= kRotate)
        return kClassRotation;
    return kClassNone;
}

void CGuideGestureSet::Clear()
{
    m_empty = true;
    m_class = kClassNone;
    m_marks = 0;
}

void CGuideGestureSet::Add(int32_t gesture)
{
    // The first gesture fixes the class even when that is kClassNone: after Add(-1), a later kLeft
    // is turned away and GetGesture answers kNoGesture until Clear.
    if (m_empty) {
        m_empty = false;
        m_class = GetClass(gesture);
    }
    // A gesture of the other kind marks nothing; nor do the four-way and the
    // plain rotation gestures, which name no single part.
    if (GetClass(gesture) != m_class)
        return;
    switch (gesture) {
    case kLeft:
        m_marks |= kMarkLeft;
        break;
    case kRight:
        m_marks |= kMarkRight;
        break;
    case kUp:
        m_marks |= kMarkUp;
        break;
    case kDown:
        m_marks |= kMarkDown;
        break;
    case kLeftRight:
        m_marks |= kMarkLeft | kMarkRight;
        break;
    case kUpDown:
        m_marks |= kMarkUp | kMarkDown;
        break;
    case kRotateClockwise:
        m_marks |= kMarkClockwise;
        break;
    case kRotateCounterClockwise:
        m_marks |= kMarkCounterClockwise;
        break;
    default:
        break;
    }
}

int32_t CGuideGestureSet::GetGesture() const
{
    if (m_empty || m_class == kClassNone)
        return kNoGesture;
    if (m_class == kClassRotation) {
        switch (m_marks) {
        case kMarkClockwise:
            return kRotateClockwise;
        case kMarkCounterClockwise:
            return kRotateCounterClockwise;
        case kMarkClockwise | kMarkCounterClockwise:
            return kRotate;
        default:
            return kNoCombination;
        }
    }
    // Left and up give 1 | 4 = 5, so kLeftUp; left, right and up give 7, which matches no case and
    // becomes kNoCombination.
    switch (m_marks) {
    case kMarkLeft:
        return kLeft;
    case kMarkRight:
        return kRight;
    case kMarkUp:
        return kUp;
    case kMarkDown:
        return kDown;
    case kMarkLeft | kMarkRight:
        return kLeftRight;
    case kMarkUp | kMarkDown:
        return kUpDown;
    case kMarkLeft | kMarkDown:
        return kLeftDown;
    case kMarkLeft | kMarkUp:
        return kLeftUp;
    case kMarkRight | kMarkDown:
        return kRightDown;
    case kMarkRight | kMarkUp:
        return kRightUp;
    case kMarkLeft | kMarkRight | kMarkUp | kMarkDown:
        return kLeftRightUpDown;
    default:
        return kNoCombination;
    }
}
