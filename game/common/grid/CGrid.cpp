/*
 * Stores small tables of cells and converts them to and from colours, vectors, text literals and
 * level data. A grid holds pointers to cells that come from shared pools, so the pools must be
 * created before a grid is taken or a cell is made. SetSize decides how coordinates map to the
 * flat cell array, and so comes before the cells are written. Loading runs in two passes, first
 * measuring and then filling. Grids themselves move between a free and a used list, and the used
 * list also serves lookup by name.
 */
#include "game/common/grid/CGrid.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"

namespace {

// Holds all pooled storage in one allocation. A grid sits in exactly one of the two lists, both
// linked through its m_next.
struct GridPools {
    GridPools()
    {
        // Chains the grids in array order and ends the last with null, so the first grid taken is
        // grids[0].
        for (int32_t i = 0; i < CGrid::kPoolSize; ++i)
            grids[i].m_next = i + 1 < CGrid::kPoolSize ? &grids[i + 1] : nullptr;
        freeGrids = &grids[0];
    }

    CGrid grids[CGrid::kPoolSize];
    CGrid* freeGrids = nullptr;
    CGrid* usedGrids = nullptr;
    KdAllocationPool<CGridCellText> textCells{256, "GridCellTextAllocationPool"};
    KdAllocationPool<CGridCellRenderNode> renderCells{1024, "GridCellRenderNodeAllocationPool"};
    KdAllocationPool<CGridCellScrollData> scrollData{128, "GridCellScrollDataAllocationPool"};
    KdAllocationPool<CLSVectorInt2> vectors{CLSVectorInt2::kPoolSize, "CLSVectorInt2"};
};

// Null before CreateGridPools and after DestroyGridPools; the functions below test it and do
// nothing or answer null, false or 0.
GridPools* g_pools = nullptr;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// At least one character, each a decimal digit, the first possibly "-".
bool IsIntegerText(const char* text)
{
    if (!text[0])
        return false;
    // "-12" passes and "1-2" does not, because the sign is accepted at index 0 only.
    for (int32_t i = 0; text[i]; ++i) {
        if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-'))
            return false;
    }
    return true;
}

// The same with "." allowed anywhere after the first character's sign.
bool IsFloatText(const char* text)
{
    if (!text[0])
        return false;
    // "-.5" and "12" both pass. Since plain integers pass too, SetCellValue must try IsIntegerText
    // first.
    for (int32_t i = 0; text[i]; ++i) {
        const char c = text[i];
        if (!(c >= '0' && c <= '9') && c != '.' && !(i == 0 && c == '-'))
            return false;
    }
    return true;
}

// Decimal value with plain 32-bit wrapping ("-" alone gives 0).
int32_t ParseInteger(const char* text)
{
    const bool negative = text[0] == '-';
    // Unsigned arithmetic makes overflow well defined: "4294967295" wraps to -1, and "-5" is
    // computed as 0 - 5. The text must have passed IsIntegerText, since the digits are not checked
    // here.
    uint32_t value = 0;
    for (const char* c = negative ? text + 1 : text; *c; ++c)
        value = value * 10u + uint32_t(*c - '0');
    return int32_t(negative ? 0u - value : value);
}

} // namespace

// ---- CGrid ----

void CGrid::ClearCells()
{
    // Forgets the pointers without giving the cells back; where the grid still owns them,
    // FreeCells has to run first.
    for (CGridCell*& cell : m_cells)
        cell = nullptr;
}

void CGrid::FreeCells()
{
    // Goes through the whole array and not just the current size. The pointers stay in place
    // afterwards, so ClearCells must follow before the grid is read again.
    for (CGridCell* cell : m_cells) {
        if (cell)
            CGridPools::FreeCell(cell);
    }
}

// Accepts at most kMaxCells cells and keeps the old size on refusal. Existing cells are not moved:
// their array position depends on the height, so a cell at (1, 0) under height 2 sits at index 2
// and is read as (2, 0) once the height is 1.
bool CGrid::SetSize(const CVectorInt2& size)
{
    // Dividing instead of multiplying avoids overflow. With 512 cells and size (100, 6), 512 / 6
    // is 85, and 100 is past it, so the size is refused. The test for y above 0 also prevents a
    // division by zero.
    if (size.x < 0 || size.y < 0 || (size.y > 0 && size.x > kMaxCells / size.y)) {
        KdLog::Printf("CGrid::SetSize: size (%d, %d) of grid \"%s\" is past %d cells", size.x, size.y,
                      GetName(), kMaxCells);
        return false;
    }
    m_size = size;
    return true;
}

CGridCell* CGrid::GetCell(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_size.x || y >= m_size.y)
        return nullptr;
    // Cells are stored column by column: in a grid of size (4, 3), cell (2, 1) is at 2 * 3 + 1 =
    // 7.
    return m_cells[x * m_size.y + y];
}

// Overwrites the pointer and does not free the cell that was there; ReplaceCell is the variant
// that does.
bool CGrid::SetCell(int32_t x, int32_t y, CGridCell* cell)
{
    if (x < 0 || y < 0 || x >= m_size.x || y >= m_size.y) {
        KdLog::Printf("CGrid::SetCell: (%d, %d) is outside grid \"%s\" of size (%d, %d)", x, y, GetName(),
                      m_size.x, m_size.y);
        return false;
    }
    m_cells[x * m_size.y + y] = cell;
    return true;
}

// Takes the old cell before SetCell overwrites it. On failure the new cell is not stored and stays
// with the caller.
bool CGrid::ReplaceCell(int32_t x, int32_t y, CGridCell* cell)
{
    CGridCell* previous = GetCell(x, y);
    if (!SetCell(x, y, cell))
        return false;
    // Putting the same cell back must not free it, as the grid would then point at a cell in the
    // free pool.
    if (previous && previous != cell)
        CGridPools::FreeCell(previous);
    return true;
}

// A new cell is of the render-node kind. Null means the position is outside the grid or no cell
// could be made, so callers check the result.
CGridCell* CGrid::GetOrCreateCell(int32_t x, int32_t y)
{
    if (CGridCell* cell = GetCell(x, y))
        return cell;
    if (x < 0 || y < 0 || x >= m_size.x || y >= m_size.y) {
        KdLog::Printf("CGrid::GetOrCreateCell: (%d, %d) is outside grid \"%s\" of size (%d, %d)", x, y,
                      GetName(), m_size.x, m_size.y);
        return nullptr;
    }
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindRenderNode);
    if (cell)
        SetCell(x, y, cell);
    return cell;
}

void CGrid::GetCellBounds(CRectInt2& out) const
{
    // Starts from an inverted rectangle, so the first cell found sets all four sides. A grid
    // without cells keeps it: size (4, 3) gives min (5, 4) and max (-1, -1), which callers can
    // recognise by min being greater than max. The max is inclusive.
    out.min = CVectorInt2(m_size.x + 1, m_size.y + 1);
    out.max = CVectorInt2(-1, -1);
    for (int32_t x = 0; x < m_size.x; ++x) {
        for (int32_t y = 0; y < m_size.y; ++y) {
            if (!GetCell(x, y))
                continue;
            out.min.x = x < out.min.x ? x : out.min.x;
            out.min.y = y < out.min.y ? y : out.min.y;
            out.max.x = x > out.max.x ? x : out.max.x;
            out.max.y = y > out.max.y ? y : out.max.y;
        }
    }
}

// Returns the first match in column order, which need not be the nearest cell. Cells without a
// node have no place in the scene and are skipped.
bool CGrid::FindCellNear(const Vector3& position, float limit, CVectorInt2& out) const
{
    for (int32_t x = 0; x < m_size.x; ++x) {
        for (int32_t y = 0; y < m_size.y; ++y) {
            const CGridCell* cell = GetCell(x, y);
            if (!cell || !cell->GetNode())
                continue;
            const Vector3 delta = Vector3::sub(cell->GetWorldPosition(), position);
            // The limit is compared with the squared distance, so a radius of 2 units is passed as
            // 4.
            if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z <= limit) {
                out = CVectorInt2(x, y);
                return true;
            }
        }
    }
    out = CVectorInt2(-1, -1);
    return false;
}

// Makes the grid four cells wide and one high, with x, y, z and w in value 0 of cells 0 to 3.
// Cells already there are reused.
void CGrid::SetFromColor(const Vector4& color)
{
    if (!SetSize(CVectorInt2(4, 1)))
        return;
    const float values[4] = {color.x, color.y, color.z, color.w};
    for (int32_t x = 0; x < 4; ++x) {
        if (CGridCell* cell = GetOrCreateCell(x, 0))
            cell->SetFloat(0, values[x]);
    }
}

// Components without a cell come back as 0, and larger grids are read in the first four cells of
// row 0 only.
Vector4 CGrid::GetColor() const
{
    float values[4] = {};
    for (int32_t x = 0; x < 4; ++x) {
        if (const CGridCell* cell = GetCell(x, 0))
            values[x] = cell->GetFloat(0);
    }
    return Vector4::constructXYZW(values[0], values[1], values[2], values[3]);
}

// The three-component counterpart of SetFromColor, with a size of (3, 1).
void CGrid::SetFromVector(const Vector3& vector)
{
    if (!SetSize(CVectorInt2(3, 1)))
        return;
    const float values[3] = {vector.x, vector.y, vector.z};
    for (int32_t x = 0; x < 3; ++x) {
        if (CGridCell* cell = GetOrCreateCell(x, 0))
            cell->SetFloat(0, values[x]);
    }
}

Vector3 CGrid::GetVector() const
{
    float values[3] = {};
    for (int32_t x = 0; x < 3; ++x) {
        if (const CGridCell* cell = GetCell(x, 0))
            values[x] = cell->GetFloat(0);
    }
    return Vector3::constructXYZ(values[0], values[1], values[2]);
}

namespace {

// Works through the cells present in self. Positions where self has no cell are left untouched in
// the result, and the result is not resized, so the caller gives it a sufficient size beforehand.
void CombineGrids(const CGrid& self, const CGrid& other, CGrid& result, bool subtract, const char* operation)
{
    bool missingLogged = false;
    // A default-constructed cell takes the place of an operand missing in the other grid. It lives
    // on the stack and uses no pool entry.
    CGridCellRenderNode zero;
    for (int32_t x = 0; x < self.GetSizeX(); ++x) {
        for (int32_t y = 0; y < self.GetSizeY(); ++y) {
            const CGridCell* cell = self.GetCell(x, y);
            if (!cell)
                continue;
            const CGridCell* operand = other.GetCell(x, y);
            if (!operand) {
                // Only the first missing cell is reported, so a smaller second grid does not flood
                // the log.
                if (!missingLogged)
                    KdLog::Printf("CGrid::%s: grid \"%s\" has no cell at (%d, %d)", operation,
                                  other.GetName(), x, y);
                missingLogged = true;
                operand = &zero;
            }
            CGridCell* target = result.GetOrCreateCell(x, y);
            if (!target)
                continue;
            if (subtract)
                cell->SubtractValues(*operand, *target);
            else
                cell->AddValues(*operand, *target);
        }
    }
}

} // namespace

void CGrid::Add(const CGrid& other, CGrid& result) const
{
    CombineGrids(*this, other, result, false, "Add");
}

void CGrid::Subtract(const CGrid& other, CGrid& result) const
{
    CombineGrids(*this, other, result, true, "Subtract");
}

// Picks the value type from the text: "true" becomes a bool, "12" an integer, "1.5" a float, and
// "abc" or empty text a string. The text must not be null.
void CGrid::SetCellValue(int32_t x, int32_t y, int32_t index, const char* text)
{
    CGridCell* cell = GetOrCreateCell(x, y);
    if (!cell)
        return;
    if (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0)
        cell->SetBool(index, text[0] == 't');
    else if (IsIntegerText(text))
        cell->SetInt(index, ParseInteger(text));
    else if (IsFloatText(text))
        cell->SetFloat(index, std::strtof(text, nullptr));
    else
        cell->SetString(index, text);
}

// Reads rows in braces separated by commas, with no outer pair around them. State 0 waits for "{",
// 1 is inside a row, 2 inside quotes, and 3 waits for the comma after "}". Mode 1 writes cells and
// leaves width and height alone; another mode only measures. For "{1,2},{3,4}" measuring gives
// width 2 and height 2, and filling puts 3 at (0, 1).
void CGrid::ParseLiteral(int32_t firstRow, const char* text, int32_t mode, int32_t& width, int32_t& height)
{
    const bool fill = mode == 1;
    int32_t x = -1;
    // One row before the first, because each "{" advances y before any cell is read.
    int32_t y = firstRow - 1;
    int32_t state = 0;
    char buffer[kLiteralCellSize];
    int32_t length = 0;
    bool cutLogged = false;
    bool droppedLogged = false;
    if (!fill) {
        width = 0;
        height = 0;
    }
    auto append = [&](char c) {
        if (!fill)
            return;
        // Keeps one place free for the terminating zero, so a text holds at most kLiteralCellSize
        // - 1 characters and the rest is dropped.
        if (length + 1 < kLiteralCellSize) {
            buffer[length++] = c;
        } else if (!cutLogged) {
            KdLog::Printf("CGrid::ParseLiteral: a cell text of grid \"%s\" is cut at %d characters",
                          GetName(), kLiteralCellSize - 1);
            cutLogged = true;
        }
    };
    for (const char* c = text ? text : ""; *c; ++c) {
        switch (state) {
        case 0:
            if (*c == '{') {
                state = 1;
                y += 1;
                x = 0;
                if (!fill) {
                    // The height counts from row 0, so it includes firstRow. A row has at least
                    // one cell: "{}" measures as 1 by 1 and fills that cell with an empty string.
                    height = y + 1;
                    width = width > x + 1 ? width : x + 1;
                }
            }
            break;
        case 1:
            // Quotes are removed and only protect what is between them: 'a, b' stays one cell with
            // its comma and blank. The type is still chosen from the content, so '12' in quotes
            // becomes the integer 12.
            if (*c == '\'') {
                state = 2;
            } else if (IsBlank(*c)) {
            } else if (*c == ',' || *c == '}') {
                if (fill) {
                    buffer[length] = '\0';
                    // x needs no lower check, since "{" set it to 0 and it only grows; y can be
                    // negative when the caller passed a negative first row.
                    if (x < m_size.x && y >= 0 && y < m_size.y) {
                        SetCellValue(x, y, 0, buffer);
                    } else if (!droppedLogged) {
                        KdLog::Printf(
                            "CGrid::ParseLiteral: cell (%d, %d) is outside grid \"%s\" of size (%d, %d): "
                            "dropped",
                            x, y, GetName(), m_size.x, m_size.y);
                        droppedLogged = true;
                    }
                }
                // Empties the buffer for the next cell; otherwise the texts would run together.
                length = 0;
                if (*c == '}') {
                    state = 3;
                } else {
                    x += 1;
                    if (!fill)
                        width = width > x + 1 ? width : x + 1;
                }
            } else {
                append(*c);
            }
            break;
        case 2:
            if (*c == '\'')
                state = 1;
            else
                append(*c);
            break;
        default:
            // Other characters between two rows are ignored, but without a comma the next "{" is
            // not seen as a new row.
            if (*c == ',')
                state = 0;
            break;
        }
    }
}

// Measures first so that the size is set before any cell is created. "{1,2,3}" gives size (3, 1);
// null or empty text gives (0, 0). Cells that are already at a position are reused and get a new
// value 0.
void CGrid::SetFromLiteral(const char* text)
{
    int32_t width = 0;
    int32_t height = 0;
    ParseLiteral(0, text, 0, width, height);
    // A literal past 512 cells keeps the old size; the fill then drops what
    // lies outside it.
    SetSize(CVectorInt2(width, height));
    ParseLiteral(0, text, 1, width, height);
}

// Fills from the given row on without changing the size: row 2 with "{5,6}" writes 5 to (0, 2) and
// 6 to (1, 2). Cells outside the grid are dropped, and the two measures are unused in this mode.
void CGrid::SetColumnFromLiteral(int32_t row, const char* text)
{
    int32_t width = 0;
    int32_t height = 0;
    ParseLiteral(row, text, 1, width, height);
}

void CGrid::LoadCells(const CGridCellPlacement* placements, int32_t count, KdMultiAnimObject* animatedObject,
                      bool userInterface)
{
    // Give back first, then forget: after ClearCells the old cells could no longer be found.
    FreeCells();
    ClearCells();
    // First pass: the size, from the cells that fit.
    CVectorInt2 size(0, 0);
    for (int32_t i = 0; i < count; ++i) {
        const CGridCellPlacement& placement = placements[i];
        const int64_t width = placement.x + 1 > size.x ? int64_t(placement.x) + 1 : size.x;
        const int64_t height = placement.y + 1 > size.y ? int64_t(placement.y) + 1 : size.y;
        // A cell that would push the size past the limit does not count towards it, so list order
        // matters. With 512 cells, (99, 0) gives size (100, 1); a following (0, 9) would need 100
        // * 10 = 1000 cells and is left out.
        if (placement.x < 0 || placement.y < 0 || width * height > kMaxCells)
            continue;
        size = CVectorInt2(int32_t(width), int32_t(height));
    }
    SetSize(size);
    // Second pass: the cells, each refused one logged.
    for (int32_t i = 0; i < count; ++i) {
        const CGridCellPlacement& placement = placements[i];
        if (placement.x < 0 || placement.y < 0 || placement.x >= size.x || placement.y >= size.y) {
            KdLog::Printf(
                "CGrid::LoadCells: cell (%d, %d) of grid \"%s\" is refused: a grid holds at most %d "
                "cells from (0, 0) on",
                placement.x, placement.y, GetName(), kMaxCells);
            continue;
        }
        // A text cell needs both a text node and a user-interface scene; the same node elsewhere
        // is shown through a render-node cell.
        const int32_t kind =
            placement.textNode && userInterface ? CGridCell::kKindText : CGridCell::kKindRenderNode;
        CGridCell* cell = CGridPools::CreateCell(kind);
        if (!cell)
            continue;
        // When two placements name the same position the later one stays, and the earlier cell
        // goes back to its pool.
        ReplaceCell(placement.x, placement.y, cell);
        cell->Bind(placement.node, placement.cellTemplate, animatedObject);
    }
}

// Collects the "LDGridCell" templates whose GridName equals this grid's name, then leaves sizing
// and cell creation to LoadCells. The grid must therefore be named beforehand.
void CGrid::LoadFromLevelData(const KdResource* resource, KdMultiAnimObject* animatedObject,
                              bool userInterface)
{
    // Room for every cell of a full grid twice over (duplicates included).
    static constexpr int32_t kMaxTemplates = 2 * kMaxCells;
    CGridCellPlacement placements[kMaxTemplates];
    int32_t count = 0;
    KdLLETemplateWalk walk;
    walk.Begin(resource, "LDGridCell", true);
    while (walk.Next()) {
        Zaviz::PUserAttributeList* cellTemplate = walk.GetCurrent();
        const char* gridName = nullptr;
        if (!KdLLEParser::GetString(cellTemplate, "GridName", &gridName) ||
            std::strcmp(gridName, GetName()) != 0)
            continue;
        CGridCellPlacement placement;
        // Both coordinates are required; a template lacking one is logged and skipped, and the
        // walk goes on.
        if (!KdLLEParser::GetInt(cellTemplate, "CoordX", &placement.x) ||
            !KdLLEParser::GetInt(cellTemplate, "CoordY", &placement.y)) {
            KdLog::Printf(
                "CGrid::LoadFromLevelData: cell template \"%s\" of grid \"%s\" has no CoordX or CoordY",
                cellTemplate->getName() ? cellTemplate->getName() : "", GetName());
            continue;
        }
        // The placement array has a fixed size, so the walk ends here before writing past it. The
        // templates read so far are still loaded.
        if (count == kMaxTemplates) {
            KdLog::Printf("CGrid::LoadFromLevelData: grid \"%s\" reads at most %d cell templates", GetName(),
                          kMaxTemplates);
            break;
        }
        placement.node = Zaviz::PNode::asNode(walk.GetObject());
        placement.cellTemplate = cellTemplate;
        // The node is tested first because the template may not belong to one; such a cell is
        // loaded with a null node.
        placement.textNode = placement.node && KdLLEParser::FindTemplate(placement.node, "TextNode");
        placements[count++] = placement;
    }
    LoadCells(placements, count, animatedObject, userInterface);
}

// Runs over existing cells only. LoadFromLevelData does not call it, so it is a separate step for
// when the cells are in place.
void CGrid::LoadCellData()
{
    for (int32_t x = 0; x < m_size.x; ++x) {
        for (int32_t y = 0; y < m_size.y; ++y) {
            if (CGridCell* cell = GetCell(x, y))
                cell->LoadLevelData();
        }
    }
}

// Searches only grids in use. TakeGrid puts new ones at the front, so of two grids with the same
// name the one taken last is found.
CGrid* CGrid::FindByName(const char* name)
{
    if (!g_pools || !name)
        return nullptr;
    for (CGrid* grid = g_pools->usedGrids; grid; grid = grid->m_next) {
        if (std::strcmp(grid->GetName(), name) == 0)
            return grid;
    }
    return nullptr;
}

// ---- Pools ----

namespace CGridPools {

// A second call keeps the existing pools, so pointers already handed out stay valid.
void CreateGridPools()
{
    if (!g_pools)
        g_pools = new GridPools();
}

// Ends the life of all grids, cells, scroll data and vectors at once; no pointer to them may be
// used afterwards. Resetting g_pools lets the pools be created again.
void DestroyGridPools()
{
    delete g_pools;
    g_pools = nullptr;
}

bool AreCreated()
{
    return g_pools != nullptr;
}

// Moves the head of the free list to the front of the used list and resets the grid. Null means
// there are no pools or none of the grids is free.
CGrid* TakeGrid()
{
    if (!g_pools) {
        KdLog::Printf("CGridPools::TakeGrid: the grid pools are not created");
        return nullptr;
    }
    CGrid* grid = g_pools->freeGrids;
    if (!grid) {
        KdLog::Printf("CGridPools::TakeGrid: all %d grids are in use", CGrid::kPoolSize);
        return nullptr;
    }
    g_pools->freeGrids = grid->m_next;
    grid->m_next = g_pools->usedGrids;
    g_pools->usedGrids = grid;
    // Drops pointers left from the previous use. The cells are not returned to their pools here,
    // nor in GiveGrid, so the previous user frees them with FreeCells.
    grid->ClearCells();
    grid->SetSize(CVectorInt2(0, 0));
    grid->SetName("");
    grid->SetLevelObject(nullptr);
    grid->SetScriptOwned(false);
    return grid;
}

void GiveGrid(CGrid* grid)
{
    if (!g_pools || !grid)
        return;
    // Following the address of each link lets the first grid be unlinked the same way as one in
    // the middle.
    CGrid** link = &g_pools->usedGrids;
    while (*link && *link != grid)
        link = &(*link)->m_next;
    // A grid not in the used list is left alone, so giving the same grid twice cannot put it in
    // the free list twice.
    if (!*link)
        return;
    *link = grid->m_next;
    grid->m_next = g_pools->freeGrids;
    g_pools->freeGrids = grid;
    // A returned grid also loses its name.
    grid->SetName("");
}

// Compares addresses and never reads through the pointer passed in, so a grid that was already
// given back may be asked about.
bool IsInUse(const CGrid* grid)
{
    if (!g_pools || !grid)
        return false;
    for (const CGrid* used = g_pools->usedGrids; used; used = used->m_next) {
        if (used == grid)
            return true;
    }
    return false;
}

// An unknown kind gives null. The cell is reset because the pool may hand out one that was used
// before.
CGridCell* CreateCell(int32_t kind)
{
    if (!g_pools) {
        KdLog::Printf("CGridPools::CreateCell: the grid pools are not created");
        return nullptr;
    }
    CGridCell* cell = nullptr;
    if (kind == CGridCell::kKindText) {
        cell = g_pools->textCells.Allocate();
    } else if (kind == CGridCell::kKindRenderNode) {
        cell = g_pools->renderCells.Allocate();
    }
    if (cell)
        cell->Reset();
    return cell;
}

void FreeCell(CGridCell* cell)
{
    if (!g_pools || !cell)
        return;
    // The scroll data has its own pool and is returned before the cell is reset.
    if (CGridCellScrollData* data = cell->GetScrollData())
        FreeScrollData(data);
    // A free cell keeps no node: the scene it showed may go before the cell is taken again.
    cell->Reset();
    // The kind must match the pool the cell came from, since the cast and the Free call depend on
    // it.
    if (cell->GetKind() == CGridCell::kKindText)
        g_pools->textCells.Free(static_cast<CGridCellText*>(cell));
    else
        g_pools->renderCells.Free(static_cast<CGridCellRenderNode*>(cell));
}

CGridCellScrollData* CreateScrollData()
{
    return g_pools ? g_pools->scrollData.Allocate() : nullptr;
}

void FreeScrollData(CGridCellScrollData* data)
{
    if (g_pools && data)
        g_pools->scrollData.Free(data);
}

CLSVectorInt2* CreateVector()
{
    return g_pools ? g_pools->vectors.Allocate() : nullptr;
}

void FreeVector(CLSVectorInt2* vector)
{
    if (g_pools && vector)
        g_pools->vectors.Free(vector);
}

// Takes a number from 0 to 4: grids, text cells, render cells, scroll data, vectors. Grids are
// counted by walking the used list, while the others report their own count. An unknown number
// gives 0.
int32_t CountUsed(int32_t pool)
{
    if (!g_pools)
        return 0;
    switch (pool) {
    case 0: {
        int32_t count = 0;
        for (const CGrid* grid = g_pools->usedGrids; grid; grid = grid->m_next)
            ++count;
        return count;
    }
    case 1:
        return int32_t(g_pools->textCells.GetUsedCount());
    case 2:
        return int32_t(g_pools->renderCells.GetUsedCount());
    case 3:
        return int32_t(g_pools->scrollData.GetUsedCount());
    case 4:
        return int32_t(g_pools->vectors.GetUsedCount());
    default:
        return 0;
    }
}

} // namespace CGridPools
