// The grids of one loaded scene or user interface, bound as the script
// global "GridContainer". Grids are taken from the shared grid pool and
// given back on unload.
#pragma once

#include <cstdint>

#include "game/common/grid/CGrid.h"

class KdLSVirtualMachine;
class KdMultiAnimObject;
class KdResource;

class CGridContainer {
public:
    static constexpr int32_t kMaxGrids = 64;

    CGridContainer() = default;
    ~CGridContainer() { Unload(); }
    CGridContainer(const CGridContainer&) = delete;
    CGridContainer& operator=(const CGridContainer&) = delete;

    // The grids of the scene's "LDGrid" templates, in template order: each
    // named by its "GridName" and bound to the object its template
    // configures, then laid out from the "LDGridCell" templates. Text-node
    // cells are text cells in a user interface (userInterface), render-node
    // cells elsewhere. What the container held before is unloaded first.
    void Load(const KdResource* resource, KdMultiAnimObject* animatedObject, bool userInterface);
    // Every grid's cells read their values from their templates again.
    void ReloadCellData();
    // Forgets the grids (nothing freed).
    void Reset() { m_count = 0; }
    // Every grid's cells and the grid go back to their pools.
    void Unload();
    // Takes a grid from the pool, named, as the container's next grid; null
    // (logged) when the container or the pool is full.
    CGrid* AddGrid(const char* name);

    // The first grid with exactly that name; null when none.
    CGrid* FindGrid(const char* name) const;
    // The cell of the named grid; null (logged) when the grid is missing.
    CGridCell* GetCellOf(const char* gridName, int32_t x, int32_t y) const;
    // Whether a cell's node lies within a squared distance of limit from the
    // named node of the grid's scene; out is the cell, or (-1, -1).
    bool IsNodeOnCell(const char* gridName, const char* nodeName, float limit, CVectorInt2& out) const;

    // Makes the container the native object of the script global "GridContainer".
    void BindScriptGlobal(KdLSVirtualMachine* vm);

    int32_t GetCount() const { return m_count; }
    CGrid* GetGrid(int32_t index) const { return index >= 0 && index < m_count ? m_grids[index] : nullptr; }

private:
    CGrid* m_grids[kMaxGrids] = {};
    int32_t m_count = 0;
};
