// The arithmetic of a grid focus's window, one axis at a time: which grid
// cells form the window, whether the axis scrolls, which element a cell
// shows, and which origin brings an element into view. The window is a
// range of cell indices min..max; the extent is the element count on the
// axis; the origin is the element shown in the window's first cell.
#pragma once

#include <cstdint>

namespace Zaviz {
class PUserAttributeList;
} // namespace Zaviz

class CGrid;
class CRectInt2;
class KdResource;

namespace GridFocusWindow {

// A window key the grid's template does not carry reads as this value,
// which leaves that side of the window at the cells' own bound.
static constexpr int32_t kKeyAbsent = -1;

// Index of a window key in the array ReadKeys fills.
enum Key : int32_t { kXMin = 0, kXMax = 1, kYMin = 2, kYMax = 3, kKeyCount = 4 };

// The integers "WindowXMin", "WindowXMax", "WindowYMin" and "WindowYMax" of
// a grid's "LDGrid" template; each key the template lacks (or does not hold
// as an integer), and all four without a template, read as kKeyAbsent.
void ReadKeys(const Zaviz::PUserAttributeList* gridTemplate, int32_t keys[kKeyCount]);

// From the cells' bounds min..max: min is raised to keyMin and max lowered
// to keyMax (a key of -1 leaves its side alone); keys that would leave no
// cell are ignored with a log line. Then the window is cut so that it spans
// no more cells than there are elements (an extent of 0 gives max = min - 1).
void ComputeAxis(int32_t& min, int32_t& max, int32_t keyMin, int32_t keyMax, int32_t extent);

// Cells of the window on the axis (0 for an empty window).
inline int32_t GetCount(int32_t min, int32_t max)
{
    return max >= min ? max - min + 1 : 0;
}

// True when the window shows fewer cells than there are elements; a grid
// that scrolls on either axis never wraps.
inline bool Scrolls(int32_t min, int32_t max, int32_t extent)
{
    return GetCount(min, max) < extent;
}

// The element shown by cell index `cell`: origin + (cell - min), taken
// modulo the extent and made non-negative when the axis scrolls.
int32_t ElementOfCell(int32_t cell, int32_t min, int32_t origin, int32_t extent, bool scrolls);

// The origin that brings `element` into a window of `count` cells over
// `extent` elements: 0 while the element lies in the first window;
// otherwise the element sits in the window's middle (an odd count counts
// one more), and the last window is not passed.
int32_t ComputeOriginFor(int32_t element, int32_t count, int32_t extent);

// The "LDGrid" template of the resource whose "GridName" is the name
// (exact comparison); null when none.
Zaviz::PUserAttributeList* FindGridTemplate(const KdResource* resource, const char* gridName);

// The window of a grid over extentX by extentY elements: the grid's cell
// bounds, narrowed by the template's keys (ReadKeys, ComputeAxis per axis).
void ComputeWindow(const CGrid& grid, const Zaviz::PUserAttributeList* gridTemplate, int32_t extentX,
                   int32_t extentY, CRectInt2& window);

} // namespace GridFocusWindow
