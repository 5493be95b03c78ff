// Fuzz target: any bytes as grid level data and literals. The whole input is
// loaded as a scene file whose "LDGrid" and "LDGridCell" templates fill a
// container (twice, then its cells read their values). The first part (up
// to a NUL byte) is also a literal, measured and filled into a script grid,
// filled again as a column from a row the input picks, and its pieces typed
// one by one; the rest is read as cell placements (pairs of 16-bit
// coordinates and a text-node flag) laid out into a container's grid.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdResource.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"

namespace {
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

void LoadScene(const uint8_t* data, size_t size)
{
    QuietEngine quiet;
    Zaviz::setPrintCallback(&quiet);
    Zaviz::PRenderEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedGrids", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result == 0 && database) {
        Zaviz::PMemoryStream stream(data, uint32_t(size));
        database->load(&stream);
        database->setLoaded();
        for (int steps = 0; steps < 100000 && Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
        }
        KdResource resource;
        resource.SetDatabase(database);
        CGridContainer container;
        container.Load(&resource, nullptr, true);
        container.Load(&resource, nullptr, false);
        container.ReloadCellData();
        CVectorInt2 cell;
        for (int32_t i = 0; i < container.GetCount(); ++i)
            container.IsNodeOnCell(container.GetGrid(i)->GetName(), "root", 1.0f, cell);
        container.Unload();
        database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(id);
    }
    Zaviz::resetPrintCallback();
}

void ReadLiteral(const std::string& literal, int32_t row)
{
    CGrid* grid = CGridPools::TakeGrid();
    if (!grid)
        return;
    grid->SetFromLiteral(literal.c_str());
    grid->SetColumnFromLiteral(row, literal.c_str());
    int32_t width = -1;
    int32_t height = -1;
    grid->ParseLiteral(row, literal.c_str(), 0, width, height);
    // Every piece between separators typed into the cells of the grid.
    size_t start = 0;
    int32_t index = 0;
    for (size_t at = 0; at <= literal.size(); ++at) {
        if (at < literal.size() && literal[at] != ',')
            continue;
        const std::string piece = literal.substr(start, at - start);
        grid->SetCellValue(index % 7, index % 5, index % 8 - 1, piece.c_str());
        grid->SetCellValue(0, 0, 0, piece.c_str());
        ++index;
        start = at + 1;
    }
    CRectInt2 bounds;
    grid->GetCellBounds(bounds);
    for (int32_t x = -1; x <= grid->GetSizeX(); ++x) {
        for (int32_t y = -1; y <= grid->GetSizeY(); ++y) {
            if (const CGridCell* cell = grid->GetCell(x, y))
                (void)std::strlen(cell->GetString(0));
        }
    }
    grid->FreeCells();
    CGridPools::GiveGrid(grid);
}

void LoadPlacements(const uint8_t* data, size_t size)
{
    std::vector<CGridCellPlacement> placements;
    for (size_t at = 0; at + 5 <= size; at += 5) {
        CGridCellPlacement placement;
        placement.x = int16_t(uint16_t(data[at] | data[at + 1] << 8));
        placement.y = int16_t(uint16_t(data[at + 2] | data[at + 3] << 8));
        placement.textNode = data[at + 4] & 1;
        placements.push_back(placement);
    }
    CGridContainer container;
    CGrid* grid = container.AddGrid("Fuzz");
    if (!grid)
        return;
    grid->LoadCells(placements.data(), int32_t(placements.size()), nullptr, size % 2 == 0);
    // Loading again frees what the first load took.
    grid->LoadCells(placements.data(), int32_t(placements.size()), nullptr, true);
    CRectInt2 bounds;
    grid->GetCellBounds(bounds);
    container.Unload();
}
} // namespace

// The entry, also called by the tests over their seed texts.
int GridFuzzOne(const uint8_t* data, size_t size);

int GridFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    const bool ownPools = !CGridPools::AreCreated();
    CGridPools::CreateGridPools();
    const uint8_t* end = data ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t literalSize = end ? size_t(end - data) : size;
    const std::string literal = data ? std::string(reinterpret_cast<const char*>(data), literalSize) : "";
    if (data)
        LoadScene(data, size);
    ReadLiteral(literal, literalSize ? int32_t(data[0] % 8) - 1 : 0);
    if (end)
        LoadPlacements(end + 1, size - literalSize - 1);
    if (ownPools) {
        // Nothing is left in use once a grid and its container are done.
        if (CGridPools::CountUsed(0) || CGridPools::CountUsed(1) || CGridPools::CountUsed(2))
            __builtin_trap();
        CGridPools::DestroyGridPools();
    }
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return GridFuzzOne(data, size);
}
#endif
