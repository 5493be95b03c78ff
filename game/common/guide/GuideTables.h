// The button guide's vocabulary: the gesture, slot-layout, hint-template,
// anchor and alignment names that descriptions and scripts use, the anchors' default
// slot layouts and slide offsets, and the effect kinds. The command names
// are the input layer's GuideCommandNames. Lookups compare exact,
// case-sensitive names; the first match wins.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/media/GuideCommandNames.h"

constexpr int32_t kGuideGestureCount = 14;
constexpr int32_t kGuideSlotLayoutCount = 8;
constexpr int32_t kGuideAnchorCount = 9;
constexpr int32_t kGuideAlignmentCount = 6;

extern const char* const GuideGestureNames[kGuideGestureCount];
extern const char* const GuideSlotLayoutNames[kGuideSlotLayoutCount];
// The guide HUD scene's hint template of each slot layout ("Slot_Normal_Right"
// ...), which the HUD copies and the demo root's builder writes.
extern const char* const GuideSlotTemplateNames[kGuideSlotLayoutCount];
extern const char* const GuideAnchorNames[kGuideAnchorCount];
extern const int32_t GuideAnchorDefaultSlotLayouts[kGuideAnchorCount];
// x to the right, z up, in virtual-screen units.
extern const Vector3 GuideSlideOffsets[kGuideAnchorCount];
extern const char* const GuideAlignmentNames[kGuideAlignmentCount];

// The values the guide itself gives meaning to.
enum GuideGesture : int32_t { GuideGesture_None = -1, GuideGesture_Unknown = -2 };
enum GuideSlotLayout : int32_t {
    GuideSlotLayout_NormalRight = 0,
    GuideSlotLayout_NormalLeft = 1,
    GuideSlotLayout_OutRight = 2,
    GuideSlotLayout_OutLeft = 3,
    GuideSlotLayout_ActionRight = 4,
    GuideSlotLayout_ActionLeft = 5,
};
enum GuideAnchor : int32_t {
    GuideAnchor_BottomRight = 0,
    GuideAnchor_BottomLeft = 1,
    GuideAnchor_TopRight = 2,
    GuideAnchor_TopLeft = 3,
    GuideAnchor_Floating = 5,
    GuideAnchor_BottomCenter = 6,
};
enum GuideAlignment : int32_t {
    GuideAlignment_TopLeft = 0,
    GuideAlignment_BottomRight = 3,
    GuideAlignment_BottomCenter = 4,
    GuideAlignment_BottomLeft = 5,
};
enum GuideEffectKind : int32_t { GuideEffect_Fade = 0, GuideEffect_Slide = 1 };
constexpr int32_t kGuideCancelCommand = 5;

// The empty name (or null) is -1, no gesture; a name outside the table -2.
int32_t FindGuideGesture(const char* name);
// -1 for a name outside the table.
int32_t FindGuideSlotLayout(const char* name);
int32_t FindGuideAnchor(const char* name);
int32_t FindGuideAlignment(const char* name);

// A slot style (0 Normal, 1 Out, 2 Action) and a side (0 right, 1 left)
// made into a slot layout; any other style gives side - 1.
int32_t GetGuideSlotLayout(int32_t style, int32_t side);

// The range checks that every stored description keeps to.
inline bool IsGuideCommand(int32_t command)
{
    return command >= 0 && command < kGuideCommandCount;
}
inline bool IsGuideGesture(int32_t gesture)
{
    return gesture >= GuideGesture_None && gesture < kGuideGestureCount;
}
inline bool IsGuideSlotLayout(int32_t layout)
{
    return layout >= 0 && layout < kGuideSlotLayoutCount;
}

// Names and text ids are fixed buffers of 64 characters with the terminator.
constexpr int32_t kGuideTextSize = 64;
// A bounded copy into such a buffer (null copies as ""); a longer text is
// cut, with a log line naming the operation.
void CopyGuideText(char* out, const char* text, const char* operation);
