/*
 * Checks how a CGrid turns text into cells. A literal such as "{1,2},{3,4}" is split into rows and
 * cell texts, and each text is stored as a bool, an integer, a float or a string according to how
 * it looks. The tests cover the typing of single texts, whole literals that set the grid's size,
 * literals written into one row of a grid whose size stays, and the limits on text length and grid
 * size. Grids come from CGridPools and have to be given back there after their cells.
 */
#include "game/common/grid/CGrid.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/game/common/grid/GridFixture.h"

namespace {

class CGridLiteralTest : public qorvtest::GridPoolsTest {
protected:
    CGridLiteralTest() : m_grid(CGridPools::TakeGrid()) {}
    ~CGridLiteralTest() override
    {
        // The cells are given up first, while the grid still knows them; only then does the grid
        // itself go back.
        m_grid->FreeCells();
        CGridPools::GiveGrid(m_grid);
    }

    // What the cell holds, as "bool true", "int -7", "float 1.2",
    // "string \"abc\"" or "none".
    std::string Typed(int32_t x, int32_t y) const
    {
        const CGridCell* cell = m_grid->GetCell(x, y);
        if (!cell)
            return "none";
        // Reads slot 0 of each type and reports the first that is not false or zero. A cell
        // holding false, 0 or 0.0 therefore falls through and reads as a string, so the literals
        // below use other values.
        if (cell->GetBool(0))
            return "bool true";
        if (cell->GetInt(0))
            return "int " + std::to_string(cell->GetInt(0));
        if (cell->GetFloat(0) != 0.0f) {
            char text[32];
            std::snprintf(text, sizeof(text), "float %g", double(cell->GetFloat(0)));
            return text;
        }
        return std::string("string \"") + cell->GetString(0) + "\"";
    }

    CGrid* m_grid;
};

TEST_F(CGridLiteralTest, CellTextsAreTyped)
{
    struct Case {
        const char* text;
        const char* slots; // the cell's slots 0 after the write, from the marks b=1 i=99 f=99 s=?
    };
    // A lone "-" counts as the integer 0 and a lone "." as the float 0. "1.2.3" is read up to its
    // second point, while "1-2" stays a string because the minus is not in front. Only lower-case
    // "true" and "false" are bools.
    const Case cases[] = {
        {"true", "b=1 i=99 f=99 s=?"},      {"false", "b=0 i=99 f=99 s=?"},  {"-7", "b=1 i=-7 f=99 s=?"},
        {"-", "b=1 i=0 f=99 s=?"},          {"3.5", "b=1 i=99 f=3.5 s=?"},   {".", "b=1 i=99 f=0 s=?"},
        {"1.2.3", "b=1 i=99 f=1.2 s=?"},    {"abc", "b=1 i=99 f=99 s=abc"},  {"", "b=1 i=99 f=99 s="},
        {"TRUE", "b=1 i=99 f=99 s=TRUE"},   {"-1.5", "b=1 i=99 f=-1.5 s=?"}, {"1-2", "b=1 i=99 f=99 s=1-2"},
        {"4294967297", "b=1 i=1 f=99 s=?"}, // wraps like a 32-bit integer
    };
    ASSERT_TRUE(m_grid->SetSize(CVectorInt2(1, 1)));
    CGridCell* cell = m_grid->GetOrCreateCell(0, 0);
    ASSERT_NE(cell, nullptr);
    for (const Case& c : cases) {
        // Each case starts from the same marks, so a slot that still shows its mark was not
        // written.
        cell->SetBool(0, true);
        cell->SetInt(0, 99);
        cell->SetFloat(0, 99.0f);
        cell->SetString(0, "?");
        m_grid->SetCellValue(0, 0, 0, c.text);
        char slots[96];
        std::snprintf(slots, sizeof(slots), "b=%d i=%d f=%g s=%s", cell->GetBool(0) ? 1 : 0, cell->GetInt(0),
                      double(cell->GetFloat(0)), cell->GetString(0));
        EXPECT_EQ(std::string(slots), c.slots) << c.text;
    }
    // The index names the slot.
    m_grid->SetCellValue(0, 0, 4, "12");
    EXPECT_EQ(cell->GetInt(4), 12);
    EXPECT_EQ(m_grid->GetCell(0, 0), cell) << "an existing cell is written, not replaced";
}

TEST_F(CGridLiteralTest, LiteralsFillRowsOfCells)
{
    struct Case {
        const char* label;
        const char* literal;
        // Columns first, then rows; the positions in cells follow the same order.
        CVectorInt2 size;
        std::vector<std::pair<CVectorInt2, std::string>> cells;
    };
    // The width is that of the longest row: "{1, 2, 3},{4, 5}" gives 3 by 2 with nothing at (2,
    // 1). Blanks outside quotes are dropped but a line break is kept, so "\n2" is a string and not
    // a number. In "{1,2" the unclosed last cell counts for the size yet is never written.
    const Case cases[] = {
        {"two rows",
         "{1, 2, 3},{4, 5}",
         {3, 2},
         {{{0, 0}, "int 1"}, {{2, 0}, "int 3"}, {{1, 1}, "int 5"}, {{2, 1}, "none"}}},
        {"quoted blanks", "{'a b', c}", {2, 1}, {{{0, 0}, "string \"a b\""}, {{1, 0}, "string \"c\""}}},
        {"an empty row", "{}", {1, 1}, {{{0, 0}, "string \"\""}}},
        {"no comma between rows", "{1}{2}", {1, 1}, {{{0, 0}, "int 1"}}},
        {"a quoted cell with separators", "{' x , y '}", {1, 1}, {{{0, 0}, "string \" x , y \""}}},
        {"a line break inside a row",
         "{1,\n2},\n{3}",
         {2, 2},
         {{{0, 0}, "int 1"}, {{1, 0}, "string \"\n2\""}, {{0, 1}, "int 3"}}},
        {"the grid of the headless run",
         "{true,-7},{3.5,'x , y'}",
         {2, 2},
         {{{0, 0}, "bool true"}, {{1, 0}, "int -7"}, {{0, 1}, "float 3.5"}, {{1, 1}, "string \"x , y\""}}},
        {"no closing brace", "{1,2", {2, 1}, {{{0, 0}, "int 1"}, {{1, 0}, "none"}}},
        {"text around rows", "ab{1}cd,ef{2}", {1, 2}, {{{0, 0}, "int 1"}, {{0, 1}, "int 2"}}},
    };
    for (const Case& c : cases) {
        CGrid* grid = CGridPools::TakeGrid();
        ASSERT_NE(grid, nullptr);
        // Typed reads m_grid, so the case's own grid takes its place for a while. Only EXPECTs
        // stand between the two swaps, so the fixture's grid is put back even when a check fails.
        std::swap(grid, m_grid);
        m_grid->SetFromLiteral(c.literal);
        EXPECT_EQ(m_grid->GetSize(), c.size) << c.label;
        for (const auto& [at, typed] : c.cells)
            EXPECT_EQ(Typed(at.x, at.y), typed) << c.label << " (" << at.x << ", " << at.y << ")";
        std::swap(grid, m_grid);
        grid->FreeCells();
        CGridPools::GiveGrid(grid);
    }
}

TEST_F(CGridLiteralTest, ColumnsFillOneRowAndKeepTheSize)
{
    m_grid->SetSize(CVectorInt2(2, 3));
    // The index is a y coordinate: the values 7 and 8 go to (0, 2) and (1, 2).
    m_grid->SetColumnFromLiteral(2, "{7,8}");
    EXPECT_EQ(Typed(0, 2), "int 7");
    EXPECT_EQ(Typed(1, 2), "int 8");
    EXPECT_EQ(Typed(0, 0), "none");
    EXPECT_EQ(m_grid->GetSize(), CVectorInt2(2, 3));
    // Rows and cells past the size are dropped, once logged.
    m_grid->SetColumnFromLiteral(3, "{9}");
    // Only the third value is dropped; the two that fit in the width of 2 are stored.
    m_grid->SetColumnFromLiteral(1, "{1,2,3}");
    EXPECT_EQ(Typed(1, 1), "int 2");
    EXPECT_TRUE(Logged("CGrid::ParseLiteral: cell (0, 3) is outside grid"));
    EXPECT_TRUE(Logged("CGrid::ParseLiteral: cell (2, 1) is outside grid"));
    m_grid->SetColumnFromLiteral(-1, "{9}");
    EXPECT_TRUE(Logged("CGrid::ParseLiteral: cell (0, -1) is outside grid"));
}

TEST_F(CGridLiteralTest, LongTextsAreCut)
{
    const std::string seventy(70, 'a');
    // The 70 characters are cut twice, to 63 by the parser and to 31 by the cell. The 40
    // characters pass the parser whole and are cut only by the cell.
    m_grid->SetFromLiteral(("{" + seventy + "," + std::string(40, 'b') + "}").c_str());
    EXPECT_EQ(std::string(m_grid->GetCell(0, 0)->GetString(0)), std::string(31, 'a'));
    EXPECT_TRUE(Logged("CGrid::ParseLiteral: a cell text of grid \"\" is cut at 63 characters"));
    EXPECT_TRUE(Logged("CGridCell::SetString: a text of 63 characters is cut at 31"));
    EXPECT_TRUE(Logged("CGridCell::SetString: a text of 40 characters is cut at 31"));

    // A literal past 512 cells keeps the old size and drops what lies outside.
    std::string wide = "{";
    // No comma before the first value, so the row has exactly 600 cells.
    for (int32_t i = 0; i < 600; ++i)
        wide += i ? ",1" : "1";
    wide += "}";
    m_grid->SetFromLiteral(wide.c_str());
    // The 2 by 1 size comes from the literal loaded at the start of this test.
    EXPECT_EQ(m_grid->GetSize(), CVectorInt2(2, 1));
    EXPECT_TRUE(Logged("CGrid::SetSize: size (600, 1)"));
}

} // namespace
