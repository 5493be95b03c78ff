// The slide of a grid focus's cells when the focus moves to an element
// outside the window: every cell's content moves by one move towards the
// opposite side over 100 ms, what leaves the window fading out and what
// enters fading in; at the end the cells snap back and the origin moves by
// target minus current, so that refilling the cells shows the target where
// the move led. Positions and alphas are interpolated from values taken
// once at the start, in the scroll records the focus lends the cells.
#pragma once

#include <cstdint>

#include "game/common/grid/CVectorInt2.h"

class CGrid;

class CGridFocusScroll {
public:
    // Seconds of a scroll.
    static constexpr float kDuration = 0.1f;

    // For every cell of the grid holding a scroll record, with n = cell -
    // move: start at the cell's world position, alpha 0 outside the window
    // and 1 inside; end at the world position of the cell at n (the start
    // when n holds no cell), alpha 0 when n is outside the window, else 1.
    // Cells without a scroll record are left alone.
    void Begin(CGrid* grid, const CRectInt2& window, const CVectorInt2& move);
    // Advances by the seconds and places every cell at t = elapsed /
    // duration; false once the scroll is over (nothing is placed then).
    bool Update(float seconds);
    // Cells back to their start positions; origin += target - current.
    void End(CVectorInt2& origin, const CVectorInt2& current, const CVectorInt2& target);

    bool IsRunning() const { return m_grid != nullptr; }
    // Seconds left.
    float GetRemaining() const { return m_remaining; }

private:
    CGrid* m_grid = nullptr;
    float m_remaining = 0.0f;
};
