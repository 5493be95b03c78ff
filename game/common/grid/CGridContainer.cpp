/*
 * Holds the grids of one loaded level and answers lookups on them by name. Load fills the
 * container in two passes: it first takes and names pooled grids for the templates, then has the
 * grids lay themselves out from the same resource. GetCellOf and IsNodeOnCell go through FindGrid,
 * which searches front to back for an exact name. The loops stop at m_count, so entries past it
 * may keep old pointers that are not read.
 */
#include "game/common/grid/CGridContainer.h"

#include <cstring>

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSVirtualMachine.h"

void CGridContainer::Unload()
{
    // Pools destroyed first took the grids and cells with them.
    if (!CGridPools::AreCreated())
        m_count = 0;
    // Cells go back before their grid, because the grid is the way to reach them and a pooled grid
    // may be handed to another taker.
    for (int32_t i = 0; i < m_count; ++i) {
        m_grids[i]->FreeCells();
        m_grids[i]->ClearCells();
        CGridPools::GiveGrid(m_grids[i]);
        m_grids[i] = nullptr;
    }
    m_count = 0;
}

void CGridContainer::Load(const KdResource* resource, KdMultiAnimObject* animatedObject, bool userInterface)
{
    Unload();
    KdLLETemplateWalk walk;
    walk.Begin(resource, "LDGrid", true);
    while (walk.Next()) {
        const char* name = nullptr;
        if (!KdLLEParser::GetString(walk.GetCurrent(), "GridName", &name)) {
            KdLog::Printf("CGridContainer::Load: grid template \"%s\" has no GridName",
                          walk.GetCurrent()->getName() ? walk.GetCurrent()->getName() : "");
            // A template without a name still yields a grid, which GetGrid reaches by index.
            name = "";
        }
        CGrid* grid = AddGrid(name);
        // A refused grid ends the walk; the grids taken so far stay and are laid out below.
        if (!grid)
            break;
        grid->SetLevelObject(walk.GetObject());
    }
    for (int32_t i = 0; i < m_count; ++i)
        m_grids[i]->LoadFromLevelData(resource, animatedObject, userInterface);
}

void CGridContainer::ReloadCellData()
{
    for (int32_t i = 0; i < m_count; ++i)
        m_grids[i]->LoadCellData();
}

CGrid* CGridContainer::AddGrid(const char* name)
{
    if (m_count >= kMaxGrids) {
        KdLog::Printf("CGridContainer::AddGrid: the container holds %d grids already; \"%s\" is refused",
                      kMaxGrids, name ? name : "");
        return nullptr;
    }
    CGrid* grid = CGridPools::TakeGrid();
    if (!grid)
        return nullptr;
    grid->SetName(name);
    // The count grows only once a grid was obtained, so no index below m_count lacks one.
    m_grids[m_count++] = grid;
    return grid;
}

CGrid* CGridContainer::FindGrid(const char* name) const
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_count; ++i) {
        if (std::strcmp(m_grids[i]->GetName(), name) == 0)
            return m_grids[i];
    }
    return nullptr;
}

CGridCell* CGridContainer::GetCellOf(const char* gridName, int32_t x, int32_t y) const
{
    const CGrid* grid = FindGrid(gridName);
    if (!grid) {
        KdLog::Printf("CGridContainer::GetCellOf: no grid \"%s\"", gridName ? gridName : "");
        return nullptr;
    }
    return grid->GetCell(x, y);
}

bool CGridContainer::IsNodeOnCell(const char* gridName, const char* nodeName, float limit,
                                  CVectorInt2& out) const
{
    // Set before the early returns, so a caller that ignores their false still reads (-1, -1).
    out = CVectorInt2(-1, -1);
    const CGrid* grid = FindGrid(gridName);
    if (!grid) {
        KdLog::Printf("CGridContainer::IsNodeOnCell: no grid \"%s\"", gridName ? gridName : "");
        return false;
    }
    Zaviz::PObject* level = grid->GetLevelObject();
    Zaviz::PDatabase* database = level ? level->getDatabase() : nullptr;
    Zaviz::PNode* node = database && nodeName ? FindNodeByColladaName(database, nodeName) : nullptr;
    if (!node)
        return false;
    return grid->FindCellNear(node->getWorldMatrix().getTranslation(), limit, out);
}

void CGridContainer::BindScriptGlobal(KdLSVirtualMachine* vm)
{
    if (vm)
        vm->SetGlobalNativeData("GridContainer", this);
}
