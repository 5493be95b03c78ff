/*
 * Slides and fades a grid's cells between two sets of values taken when the scroll begins. Begin
 * fills the scroll records, Update blends them step by step, and End puts the cells back and
 * shifts the origin. The grid pointer doubles as the running mark: it stays set after Update
 * returns false, so the grid must live until End clears it.
 */
#include "game/menus/focus/CGridFocusScroll.h"

#include "game/common/grid/CGrid.h"

namespace {

bool IsOutside(const CRectInt2& window, int32_t x, int32_t y)
{
    return x < window.GetMinX() || x > window.GetMaxX() || y < window.GetMinY() || y > window.GetMaxY();
}

} // namespace

// Call this with the cells at rest: a cell's position is read both as its own start and as a
// neighbour's end.
void CGridFocusScroll::Begin(CGrid* grid, const CRectInt2& window, const CVectorInt2& move)
{
    m_grid = grid;
    m_remaining = kDuration;
    if (!grid)
        return;
    for (int32_t x = 0; x < grid->GetSizeX(); ++x) {
        for (int32_t y = 0; y < grid->GetSizeY(); ++y) {
            CGridCell* cell = grid->GetCell(x, y);
            CGridCellScrollData* data = cell ? cell->GetScrollData() : nullptr;
            if (!data)
                continue;
            // With a window of x 0..2 and move.x 1, cell 3 goes from alpha 0 to 1 while sliding to
            // cell 2's place, and cell 0 fades out.
            const int32_t nx = x - move.x;
            const int32_t ny = y - move.y;
            data->startPosition = cell->GetWorldPosition();
            data->startAlpha = IsOutside(window, x, y) ? 0.0f : 1.0f;
            const CGridCell* next = grid->GetCell(nx, ny);
            data->endPosition = next ? next->GetWorldPosition() : data->startPosition;
            data->endAlpha = IsOutside(window, nx, ny) ? 0.0f : 1.0f;
        }
    }
}

bool CGridFocusScroll::Update(float seconds)
{
    if (!m_grid)
        return false;
    m_remaining -= seconds;
    if (m_remaining <= 0.0f) {
        m_remaining = 0.0f;
        return false;
    }
    // With 0.075 s left of 0.1, t is 0.25.
    const float t = 1.0f - m_remaining / kDuration;
    for (int32_t x = 0; x < m_grid->GetSizeX(); ++x) {
        for (int32_t y = 0; y < m_grid->GetSizeY(); ++y) {
            CGridCell* cell = m_grid->GetCell(x, y);
            const CGridCellScrollData* data = cell ? cell->GetScrollData() : nullptr;
            if (!data)
                continue;
            cell->SetWorldPosition(data->LerpPosition(t));
            cell->SetAlpha(data->LerpAlpha(t));
        }
    }
    return true;
}

void CGridFocusScroll::End(CVectorInt2& origin, const CVectorInt2& current, const CVectorInt2& target)
{
    origin.x += target.x - current.x;
    origin.y += target.y - current.y;
    // Without a grid only the origin changes.
    if (m_grid) {
        for (int32_t x = 0; x < m_grid->GetSizeX(); ++x) {
            for (int32_t y = 0; y < m_grid->GetSizeY(); ++y) {
                CGridCell* cell = m_grid->GetCell(x, y);
                if (const CGridCellScrollData* data = cell ? cell->GetScrollData() : nullptr)
                    cell->SetWorldPosition(data->startPosition);
            }
        }
    }
    m_grid = nullptr;
    m_remaining = 0.0f;
}
