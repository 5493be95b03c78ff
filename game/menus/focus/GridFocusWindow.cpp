/*
 * Works out which cells of a grid show elements, and which element each shows. ComputeWindow takes
 * the cell bounds, reads the template's keys and runs ComputeAxis once per axis. ElementOfCell and
 * ComputeOriginFor are plain arithmetic on the resulting ranges and keep no state.
 */
#include "game/menus/focus/GridFocusWindow.h"

#include "framework/core/KdLog.h"
#include <cstring>

#include "framework/media/KdLLEParser.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CVectorInt2.h"

namespace GridFocusWindow {

void ReadKeys(const Zaviz::PUserAttributeList* gridTemplate, int32_t keys[kKeyCount])
{
    static const char* const names[kKeyCount] = {"WindowXMin", "WindowXMax", "WindowYMin", "WindowYMax"};
    for (int32_t i = 0; i < kKeyCount; ++i) {
        int32_t value = kKeyAbsent;
        // A failed read sets the value again, so nothing GetInt may have left in it is used.
        if (!gridTemplate || !KdLLEParser::GetInt(gridTemplate, names[i], &value))
            value = kKeyAbsent;
        keys[i] = value;
    }
}

void ComputeAxis(int32_t& min, int32_t& max, int32_t keyMin, int32_t keyMax, int32_t extent)
{
    int32_t narrowedMin = min;
    int32_t narrowedMax = max;
    if (keyMin != kKeyAbsent && narrowedMin < keyMin)
        narrowedMin = keyMin;
    if (keyMax != kKeyAbsent && narrowedMax > keyMax)
        narrowedMax = keyMax;
    // Bounds 0..5 with keys 4..2 would leave nothing, so the bounds stay as they are; bounds that
    // were already empty pass without a warning.
    if (narrowedMin <= narrowedMax || min > max) {
        min = narrowedMin;
        max = narrowedMax;
    } else {
        KdLog::Warning("GridFocus", "window keys %d..%d leave no cell of %d..%d; ignored", keyMin, keyMax,
                       min, max);
    }
    if (extent < 0)
        extent = 0;
    // Only max gives way: 1..3 over 2 elements becomes 1..2.
    if (max - min >= extent)
        max = min + extent - 1;
}

int32_t ElementOfCell(int32_t cell, int32_t min, int32_t origin, int32_t extent, bool scrolls)
{
    int32_t element = origin + (cell - min);
    if (scrolls && extent > 0) {
        // The remainder keeps the dividend's sign, hence the correction below: with min 1, origin
        // 0 and extent 5, cell 0 gives -1, then 4. Without scrolling the result may lie outside
        // the elements, and the caller has to check it.
        element %= extent;
        if (element < 0)
            element += extent;
    }
    return element;
}

int32_t ComputeOriginFor(int32_t element, int32_t count, int32_t extent)
{
    if (element < count)
        return 0;
    // With 4 cells over 10 elements, element 5 gives origin 3 and a window of 3..6; element 8
    // would run past the end, so the origin stops at 6.
    int32_t even = count % 2 ? count + 1 : count;
    if (element + even / 2 > extent - 1)
        return extent - count;
    return element - even / 2;
}

Zaviz::PUserAttributeList* FindGridTemplate(const KdResource* resource, const char* gridName)
{
    if (!resource || !gridName)
        return nullptr;
    KdLLETemplateWalk walk;
    walk.Begin(resource, "LDGrid", true);
    while (walk.Next()) {
        const char* name = nullptr;
        if (KdLLEParser::GetString(walk.GetCurrent(), "GridName", &name) && std::strcmp(name, gridName) == 0)
            return walk.GetCurrent();
    }
    return nullptr;
}

void ComputeWindow(const CGrid& grid, const Zaviz::PUserAttributeList* gridTemplate, int32_t extentX,
                   int32_t extentY, CRectInt2& window)
{
    CRectInt2 bounds;
    grid.GetCellBounds(bounds);
    int32_t keys[kKeyCount];
    ReadKeys(gridTemplate, keys);
    int32_t minX = bounds.GetMinX();
    int32_t maxX = bounds.GetMaxX();
    int32_t minY = bounds.GetMinY();
    int32_t maxY = bounds.GetMaxY();
    ComputeAxis(minX, maxX, keys[kXMin], keys[kXMax], extentX);
    ComputeAxis(minY, maxY, keys[kYMin], keys[kYMax], extentY);
    window.SetMinX(minX);
    window.SetMaxX(maxX);
    window.SetMinY(minY);
    window.SetMaxY(maxY);
}

} // namespace GridFocusWindow
