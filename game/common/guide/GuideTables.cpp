/*
 * Holds the guide's name tables and turns names into the indexes that the rest of the guide
 * stores. A name's position is its value, so the order must agree with the enums in the header,
 * and tables with the same count constant are parallel. The Find functions share one linear
 * search, FindName.
 */
#include "game/common/guide/GuideTables.h"

#include <cstring>

#include "framework/core/KdLog.h"

const char* const GuideGestureNames[kGuideGestureCount] = {
    "Left",
    "Right",
    "Up",
    "Down",
    "LeftRight",
    "UpDown",
    "LeftDown",
    "LeftUp",
    "RightDown",
    "RightUp",
    "LeftRightUpDown",
    "RotateClockwise",
    "RotateCounterClockwise",
    "Rotate",
};

// The last two pairs run left then right, unlike the others.
const char* const GuideSlotLayoutNames[kGuideSlotLayoutCount] = {
    "NormalRight", "NormalLeft", "OutRight",     "OutLeft",
    "ActionRight", "ActionLeft", "OutVormiLeft", "OutVormiRight",
};

const char* const GuideSlotTemplateNames[kGuideSlotLayoutCount] = {
    "Slot_Normal_Right", "Slot_Normal_Left", "Slot_Out_Right",     "Slot_Out_Left",
    "Slot_Action_Right", "Slot_Action_Left", "Slot_OutVormi_Left", "Slot_OutVormi_Right",
};

const char* const GuideAnchorNames[kGuideAnchorCount] = {
    "BottomRight",  "BottomLeft",       "TopRight",
    "TopLeft",      "ObservationRight", "Floating",
    "BottomCenter", "AboveDialogRight", "AboveDialogObservationRight",
};

// Indexed by anchor: BottomLeft (1) gets OutRight and TopLeft (3) gets ActionLeft, while the other
// seven get OutLeft.
const int32_t GuideAnchorDefaultSlotLayouts[kGuideAnchorCount] = {
    GuideSlotLayout_OutLeft,    GuideSlotLayout_OutRight, GuideSlotLayout_OutLeft,
    GuideSlotLayout_ActionLeft, GuideSlotLayout_OutLeft,  GuideSlotLayout_OutLeft,
    GuideSlotLayout_OutLeft,    GuideSlotLayout_OutLeft,  GuideSlotLayout_OutLeft,
};

const Vector3 GuideSlideOffsets[kGuideAnchorCount] = {
    Vector3{-250.0f, 0.0f, 0.0f, 0.0f}, Vector3{250.0f, 0.0f, 0.0f, 0.0f},
    Vector3{-250.0f, 0.0f, 0.0f, 0.0f}, Vector3{250.0f, 0.0f, 0.0f, 0.0f},
    Vector3{-250.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f, 0.0f},
    Vector3{0.0f, 0.0f, 80.0f, 0.0f},   Vector3{0.0f, 0.0f, 0.0f, 0.0f},
    Vector3{0.0f, 0.0f, 0.0f, 0.0f},
};

const char* const GuideAlignmentNames[kGuideAlignmentCount] = {
    "TopLeft", "TopRight", "TopCenter", "BottomRight", "BottomCenter", "BottomLeft",
};

namespace {

// Null and unmatched names give -1. The table needs a non-null name at each index below count:
// raising a count constant without adding a name leaves a null entry, which strcmp must not be
// given.
int32_t FindName(const char* const* names, int32_t count, const char* name)
{
    if (!name)
        return -1;
    for (int32_t index = 0; index < count; ++index)
        if (std::strcmp(names[index], name) == 0)
            return index;
    return -1;
}

} // namespace

int32_t FindGuideGesture(const char* name)
{
    // Tested before the search, so that "" means no gesture (-1), which IsGuideGesture accepts,
    // and not an unknown one (-2), which it rejects.
    if (!name || !*name)
        return GuideGesture_None;
    const int32_t index = FindName(GuideGestureNames, kGuideGestureCount, name);
    return index < 0 ? GuideGesture_Unknown : index;
}

int32_t FindGuideSlotLayout(const char* name)
{
    return FindName(GuideSlotLayoutNames, kGuideSlotLayoutCount, name);
}

int32_t FindGuideAnchor(const char* name)
{
    return FindName(GuideAnchorNames, kGuideAnchorCount, name);
}

int32_t FindGuideAlignment(const char* name)
{
    return FindName(GuideAlignmentNames, kGuideAlignmentCount, name);
}

// Works as style * 2 + side for styles 0 to 2: Out (1) and left (1) give 3, OutLeft. With sides 0
// and 1 the result stops at 5, so the two OutVormi layouts are not reached this way.
int32_t GetGuideSlotLayout(int32_t style, int32_t side)
{
    switch (style) {
    case 0:
        return side;
    case 1:
        return side + 2;
    case 2:
        return side + 4;
    default:
        return side - 1;
    }
}

void CopyGuideText(char* out, const char* text, const char* operation)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // The buffer must hold 64 bytes: a text of 63 fits whole, while one of 64 or more is logged
    // and keeps its first 63 before the terminator.
    if (length >= size_t(kGuideTextSize)) {
        KdLog::Printf("%s: the text \"%.20s...\" is cut to %d characters", operation, text,
                      kGuideTextSize - 1);
        length = kGuideTextSize - 1;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}
