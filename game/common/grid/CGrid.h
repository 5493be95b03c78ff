// A named two-dimensional table of cells (at most 512, the cell at (x, y) is
// entry x * size.y + y), taken from a pool of 64 grids shared by every
// container and script. Also the pools of cells, scroll data and script
// vectors, and the grid literals scripts write: rows between "{" and "}",
// cells and rows separated by ",", quotes (') keeping blanks and separators.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "framework/core/KdString.h"
#include "game/common/grid/CGridCell.h"
#include "game/common/grid/CVectorInt2.h"

namespace Zaviz {
class PObject;
} // namespace Zaviz

class KdMultiAnimObject;
class KdResource;

// One "LDGridCell" template of a grid as the level data gives it.
struct CGridCellPlacement {
    int32_t x = 0;
    int32_t y = 0;
    Zaviz::PNode* node = nullptr;
    Zaviz::PUserAttributeList* cellTemplate = nullptr;
    // The node carries a "TextNode" template.
    bool textNode = false;
};

class CGrid {
public:
    static constexpr int32_t kMaxCells = 512;
    static constexpr int32_t kPoolSize = 64;
    // Room of a literal's cell text: 63 characters and the terminator.
    static constexpr int32_t kLiteralCellSize = 64;

    // Pool link: the free list or the used list.
    CGrid* m_next = nullptr;

    // All entries null; the cells are not freed.
    void ClearCells();
    // Every cell back to its pool; the entries are left as they are.
    void FreeCells();

    // A size whose cell count is negative or past 512 is refused with a log
    // line (the size is then unchanged); false then.
    bool SetSize(const CVectorInt2& size);
    int32_t GetSizeX() const { return m_size.x; }
    int32_t GetSizeY() const { return m_size.y; }
    const CVectorInt2& GetSize() const { return m_size; }
    const char* GetName() const { return m_name.GetText(); }
    void SetName(const char* name) { m_name = name ? name : ""; }
    Zaviz::PObject* GetLevelObject() const { return m_levelObject; }
    void SetLevelObject(Zaviz::PObject* object) { m_levelObject = object; }
    // A grid a script made owns itself: its script object gives it back.
    // Grids of a container (with or without a level object) are not.
    bool IsScriptOwned() const { return m_scriptOwned; }
    void SetScriptOwned(bool owned) { m_scriptOwned = owned; }

    // Null when empty or outside the grid's size.
    CGridCell* GetCell(int32_t x, int32_t y) const;
    CGridCell* GetCellAt(const CVectorInt2& cell) const { return GetCell(cell.x, cell.y); }
    // Stores without freeing what was there; false (logged) outside the size.
    bool SetCell(int32_t x, int32_t y, CGridCell* cell);
    // Stores the cell, giving the one it replaces back to its pool.
    bool ReplaceCell(int32_t x, int32_t y, CGridCell* cell);
    // The cell, or a new render-node cell stored at (x, y); null (logged)
    // outside the size or when the pool is empty.
    CGridCell* GetOrCreateCell(int32_t x, int32_t y);
    // min starts at (size.x + 1, size.y + 1) and max at (-1, -1); each cell
    // lowers min and raises max per axis.
    void GetCellBounds(CRectInt2& out) const;

    // The first cell (columns outer, rows inner) whose node's world
    // translation lies at a squared distance of at most limit; (-1, -1) and
    // false when none.
    bool FindCellNear(const Vector3& position, float limit, CVectorInt2& out) const;

    // Size (4, 1) with fInfo[0] of the cells = red, green, blue, alpha.
    void SetFromColor(const Vector4& color);
    Vector4 GetColor() const;
    // Size (3, 1) with x, y, z.
    void SetFromVector(const Vector3& vector);
    Vector3 GetVector() const;

    // For every cell of this grid, the cell of result at the same place
    // (made when missing) gets this +/- other's ints and floats. A cell the
    // other grid lacks counts as zero (logged once).
    void Add(const CGrid& other, CGrid& result) const;
    void Subtract(const CGrid& other, CGrid& result) const;

    // Types the text into the cell at (x, y), made when missing: "true" or
    // "false" a flag, an integer text an int, a float text a float, anything
    // else a string.
    void SetCellValue(int32_t x, int32_t y, int32_t index, const char* text);
    // Mode 0 measures the literal into width and height; mode 1 fills the
    // cells, from row firstRow on. Cells outside the size are dropped with
    // one log line; cell texts longer than 63 characters are cut.
    void ParseLiteral(int32_t firstRow, const char* text, int32_t mode, int32_t& width, int32_t& height);
    // Measures, sizes and fills (existing cells are kept).
    void SetFromLiteral(const char* text);
    // Fills from the row on; the size is unchanged.
    void SetColumnFromLiteral(int32_t row, const char* text);

    // Lays the level data's cells out, in order: the size is (largest x + 1,
    // largest y + 1); a cell with a negative coordinate, or one that would
    // take the grid past 512 cells, is refused with a log line; a later cell
    // at the same place replaces the earlier, which goes back to its pool.
    // Text-node cells become text cells inside a user interface and
    // render-node cells elsewhere. Values are not read here.
    void LoadCells(const CGridCellPlacement* placements, int32_t count, KdMultiAnimObject* animatedObject,
                   bool userInterface);

    // Lays out the cells of the scene's "LDGridCell" templates whose
    // "GridName" is this grid's (exact comparison), at their "CoordX" and
    // "CoordY" (LoadCells); a template without either coordinate, or past
    // the 1,024 templates a grid reads, is refused with a log line.
    void LoadFromLevelData(const KdResource* resource, KdMultiAnimObject* animatedObject, bool userInterface);
    // Every cell with a template reads its values (CGridCell::LoadLevelData).
    void LoadCellData();

    // The first grid in use with that name, whoever owns it; null when none.
    static CGrid* FindByName(const char* name);

private:
    CGridCell* m_cells[kMaxCells] = {};
    CVectorInt2 m_size;
    KdStringCopy m_name;
    Zaviz::PObject* m_levelObject = nullptr;
    bool m_scriptOwned = false;
};

namespace CGridPools {

// The pools of grids, cells, scroll data and script vectors, made once at
// boot and destroyed with the managers; a second create does nothing.
void CreateGridPools();
void DestroyGridPools();
bool AreCreated();

// A grid from the pool: cells cleared, size (0, 0), no name, no level
// object; null (logged) when all 64 are in use or there are no pools.
CGrid* TakeGrid();
// Back to the pool; a grid that is not in use is ignored.
void GiveGrid(CGrid* grid);
// Whether the grid is one of the pool's and in use (false once the pools are gone).
bool IsInUse(const CGrid* grid);
// A fresh cell of the kind (CGridCell::Kind); null for another kind, an
// empty pool (logged) or no pools.
CGridCell* CreateCell(int32_t kind);
// Back to the pool its kind names.
void FreeCell(CGridCell* cell);
CGridCellScrollData* CreateScrollData();
void FreeScrollData(CGridCellScrollData* data);
CLSVectorInt2* CreateVector();
void FreeVector(CLSVectorInt2* vector);

// Elements in use, for diagnostics and tests: pool 0 grids, 1 text cells,
// 2 render-node cells, 3 scroll data, 4 script vectors.
int32_t CountUsed(int32_t pool);

} // namespace CGridPools
