/*
 * Connects the script classes "Grid", "GridContainer" and "VectorInt2" to the engine's grids,
 * containers and pooled vectors. A native reads its arguments by depth from the value stack and
 * finishes with PopArguments when it answers nothing, or with one Return call. Script objects
 * carry just an address: GridOf asks the pools whether a grid is still in use, VectorOf whether
 * the pools exist. Natives that answer a new grid create a script object, whose constructor native
 * takes the grid from the pool. The binding tables reach a machine through the registrar functions
 * at the end.
 */
#include "game/common/grid/CGridNatives.h"

#include "app/managers/CManagerNatives.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"

namespace CGridNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;
using KdLSBuiltInNatives::PopArgumentsOnly;

// Hands an existing grid to the "Grid" constructor during
// "Grid::GetGridByName"; null at all other times.
CGrid* g_pendingGrid = nullptr;

// Accepts a null object, so the result of a failed creation can go straight into GridOf or
// VectorOf.
void* NativeData(KdLSInstance* instance)
{
    return instance ? instance->GetNativeData() : nullptr;
}

CGrid* GridOf(KdLSInstance* instance);

// Vectors live in the pools: none once they are gone.
CLSVectorInt2* VectorOf(KdLSInstance* instance)
{
    return CGridPools::AreCreated() ? static_cast<CLSVectorInt2*>(NativeData(instance)) : nullptr;
}

// For natives called on a "Grid" object. The log line carries the script name of the calling
// native, and the caller answers a default or does nothing on null, so the script goes on.
CGrid* ThisGrid(KdLSInstance* instance, const char* native)
{
    CGrid* grid = GridOf(instance);
    if (!grid)
        KdLog::Printf("Grid::%s: the object holds no grid", native);
    return grid;
}

// For the reading natives: a missing cell is logged and not created, unlike in CellToWrite. When
// the grid itself is missing, ThisGrid has already logged that and no second line follows.
CGridCell* ThisCell(KdLSInstance* instance, int32_t x, int32_t y, const char* native)
{
    CGrid* grid = ThisGrid(instance, native);
    if (!grid)
        return nullptr;
    CGridCell* cell = grid->GetCell(x, y);
    if (!cell)
        KdLog::Printf("Grid::%s: grid \"%s\" has no cell at (%d, %d)", native, grid->GetName(), x, y);
    return cell;
}

// A new "Grid" object (its constructor takes a grid, or the pending one);
// null when none can be made.
KdLSInstance* NewGrid(KdLSVirtualMachine* vm)
{
    // GridConstructor runs as part of this creation and decides which grid the object gets, so
    // g_pendingGrid has to be set before the call and may be cleared right after it.
    return vm->GetInstance(vm->CreateInstance("Grid"));
}

// The object's grid while it is in use; null once the pools took it away.
CGrid* GridOf(KdLSInstance* instance)
{
    CGrid* grid = static_cast<CGrid*>(NativeData(instance));
    return CGridPools::IsInUse(grid) ? grid : nullptr;
}

// Gives a script's own grid back; grids of containers are left alone, and
// so is a grid whose pools are gone (a machine unloaded after them).
void ReleaseScriptGrid(CGrid* grid)
{
    // The use check stands first because IsScriptOwned reads the grid itself, which must not
    // happen for a null grid or after the pools are gone.
    if (!CGridPools::IsInUse(grid) || !grid->IsScriptOwned())
        return;
    grid->FreeCells();
    grid->ClearCells();
    // The mark is removed before the grid returns to the pool. CGridContainer::AddGrid does not
    // touch it, and a container's grid that still bore it would be given back by the destructor of
    // any script object holding it.
    grid->SetScriptOwned(false);
    CGridPools::GiveGrid(grid);
}

// ---- "Grid" ----

void GridConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // With a pending grid the new object is just a view of a grid that exists already: its name
    // and its ownership mark stay as they are, so destroying the view leaves a container's grid
    // alone. Without one, a grid is taken from the pool and marked as the script's own, which is
    // what lets GridDestructor give it back.
    CGrid* grid = g_pendingGrid;
    if (!grid) {
        grid = CGridPools::TakeGrid();
        if (!grid) {
            // No address: the machine makes no object.
            stack->PopArguments();
            return;
        }
        grid->SetName("ScriptedGrid");
        grid->SetScriptOwned(true);
    }
    stack->ReturnAddress(grid);
}

void GridDestructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    ReleaseScriptGrid(static_cast<CGrid*>(NativeData(instance)));
    // The address is dropped after the release, so the object cannot reach a grid that the pool
    // may since have handed to someone else.
    if (instance)
        instance->SetNativeData(nullptr);
}

void GridAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Assignment shares the grid: the object takes over the address, and no cell is copied. The
    // address has to be read before PopArguments removes it.
    CGrid* grid = static_cast<CGrid*>(stack->PeekAddress(0));
    stack->PopArguments();
    if (!instance)
        return;
    // The grid the constructor took for this object is replaced: give it back.
    CGrid* previous = static_cast<CGrid*>(NativeData(instance));
    // Assigning the grid the object already holds must not release it, or the object would keep a
    // grid that has gone back to the pool.
    if (previous != grid)
        ReleaseScriptGrid(previous);
    instance->SetNativeData(grid);
}

void GridCreate(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy literal;
    CopyText(stack, 0, literal);
    // The grid comes out of GridConstructor named "ScriptedGrid" and owned by the script, and the
    // literal then fills it. When the pool is used up no object is made, GridOf answers null for
    // it and the script receives a null object.
    KdLSInstance* made = NewGrid(vm);
    if (CGrid* grid = GridOf(made))
        grid->SetFromLiteral(literal.GetText());
    stack->ReturnObject(made);
}

void GridCreateEmpty(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Width becomes x and height y: CreateEmpty(4, 3) hands CVectorInt2(4, 3) to SetSize.
    const int32_t width = stack->PeekInt(0);
    const int32_t height = stack->PeekInt(1);
    KdLSInstance* made = NewGrid(vm);
    if (CGrid* grid = GridOf(made))
        grid->SetSize(CVectorInt2(width, height));
    stack->ReturnObject(made);
}

void GridSetColumn(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = stack->PeekInt(0);
    KdStringCopy literal;
    CopyText(stack, 1, literal);
    // Popped before the grid check, so an object without a grid leaves the stack the same as one
    // that has a grid. The other setters of "Grid" keep this order, which is why they copy their
    // arguments into locals first.
    stack->PopArguments();
    if (CGrid* grid = ThisGrid(instance, "SetColumn"))
        grid->SetColumnFromLiteral(row, literal.GetText());
}

void GridGetGridByName(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    CGrid* grid = CGrid::FindByName(name.GetText());
    if (!grid) {
        KdLog::Printf("Grid::GetGridByName: no grid \"%s\" is in use", name.GetText());
        stack->ReturnObject(nullptr);
        return;
    }
    // An object that already stands for this grid is reused, so repeated calls do not pile up
    // objects for one grid. A grid that a container loaded has no such object until a script asks
    // for it, and gets one below.
    if (KdLSInstance* wrapper = vm->GetInstancePool().FindByNativeData(grid)) {
        stack->ReturnObject(wrapper);
        return;
    }
    g_pendingGrid = grid;
    KdLSInstance* made = NewGrid(vm);
    // Cleared whether or not an object was made. If it stayed set, the next "Grid" a script
    // constructs would show this grid in place of one of its own.
    g_pendingGrid = nullptr;
    stack->ReturnObject(made);
}

void GridSetName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    // The container natives look grids up by their current name, so renaming a container's grid
    // also changes the name that scripts must pass to them.
    if (CGrid* grid = ThisGrid(instance, "SetName"))
        grid->SetName(name.GetText());
}

void GridGetName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGrid* grid = ThisGrid(instance, "GetName");
    ReturnString(stack, grid ? grid->GetName() : "");
}

void GridGetXCellMaxCount(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // An object without a grid answers 0 here, where the bound natives below answer -1.
    const CGrid* grid = ThisGrid(instance, "GetXCellMaxCount");
    stack->ReturnInt(grid ? grid->GetSizeX() : 0);
}

void GridGetYCellMaxCount(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGrid* grid = ThisGrid(instance, "GetYCellMaxCount");
    stack->ReturnInt(grid ? grid->GetSizeY() : 0);
}

void GridGetMaxBoundX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CRectInt2 bounds;
    // Preset to the answer for an object without a grid, for which GetCellBounds is not called. It
    // is -1 because 0 is a valid column.
    bounds.max = CVectorInt2(-1, -1);
    if (const CGrid* grid = ThisGrid(instance, "GetMaxBoundX"))
        grid->GetCellBounds(bounds);
    stack->ReturnInt(bounds.max.x);
}

void GridGetMaxBoundY(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CRectInt2 bounds;
    // As in GridGetMaxBoundX, -1 is the answer without a grid, since row 0 is valid.
    bounds.max = CVectorInt2(-1, -1);
    if (const CGrid* grid = ThisGrid(instance, "GetMaxBoundY"))
        grid->GetCellBounds(bounds);
    stack->ReturnInt(bounds.max.y);
}

void GridCellExists(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Asks GetCell directly instead of going through ThisCell, because a missing cell is an
    // expected answer here and needs no log line from this native. A missing grid is still logged
    // and counts as false.
    const CGrid* grid = ThisGrid(instance, "CellExists");
    stack->ReturnBool(grid && grid->GetCell(stack->PeekInt(0), stack->PeekInt(1)));
}

// The cell at (x, y) of this grid, made when missing; null (logged) when it cannot be.
CGridCell* CellToWrite(KdLSInstance* instance, int32_t x, int32_t y, const char* native)
{
    // Writing through "Grid" can therefore add cells. The cell is made before the slot index is
    // looked at: SetInt(1, 2, 9, 5) on an empty place creates the cell (1, 2), and then
    // CGridCell::SetInt ignores the write because 9 lies outside 0..5.
    CGrid* grid = ThisGrid(instance, native);
    return grid ? grid->GetOrCreateCell(x, y) : nullptr;
}

void GridSetString(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The cell setters of "Grid" share this layout: depths 0 and 1 hold x and y, 2 the slot index
    // and 3 the value.
    const int32_t x = stack->PeekInt(0), y = stack->PeekInt(1), index = stack->PeekInt(2);
    KdStringCopy value;
    CopyText(stack, 3, value);
    stack->PopArguments();
    if (CGridCell* cell = CellToWrite(instance, x, y, "SetString"))
        cell->SetString(index, value.GetText());
}

void GridGetString(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ThisCell(instance, stack->PeekInt(0), stack->PeekInt(1), "GetString");
    // The slot index is still on the stack here. It is read while the argument of ReturnString is
    // worked out, so before the return changes the stack; an earlier PopArguments would lose it.
    // The other cell getters rely on the same order.
    ReturnString(stack, cell ? cell->GetString(stack->PeekInt(2)) : "");
}

void GridSetFloat(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t x = stack->PeekInt(0), y = stack->PeekInt(1), index = stack->PeekInt(2);
    const float value = stack->PeekFloat(3);
    stack->PopArguments();
    if (CGridCell* cell = CellToWrite(instance, x, y, "SetFloat"))
        cell->SetFloat(index, value);
}

void GridGetFloat(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ThisCell(instance, stack->PeekInt(0), stack->PeekInt(1), "GetFloat");
    // A missing cell reads as 0, just like a cell whose value is 0; scripts that must tell them
    // apart ask CellExists.
    stack->ReturnFloat(cell ? cell->GetFloat(stack->PeekInt(2)) : 0.0f);
}

void GridSetInt(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t x = stack->PeekInt(0), y = stack->PeekInt(1), index = stack->PeekInt(2);
    const int32_t value = stack->PeekInt(3);
    stack->PopArguments();
    if (CGridCell* cell = CellToWrite(instance, x, y, "SetInt"))
        cell->SetInt(index, value);
}

void GridGetInt(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ThisCell(instance, stack->PeekInt(0), stack->PeekInt(1), "GetInt");
    stack->ReturnInt(cell ? cell->GetInt(stack->PeekInt(2)) : 0);
}

void GridSetBool(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t x = stack->PeekInt(0), y = stack->PeekInt(1), index = stack->PeekInt(2);
    const bool value = stack->PeekBool(3);
    stack->PopArguments();
    if (CGridCell* cell = CellToWrite(instance, x, y, "SetBool"))
        cell->SetBool(index, value);
}

void GridGetBool(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ThisCell(instance, stack->PeekInt(0), stack->PeekInt(1), "GetBool");
    // False stands for a stored false, an index outside 0..5, a missing cell and a missing grid
    // alike.
    stack->ReturnBool(cell && cell->GetBool(stack->PeekInt(2)));
}

// The artists' name of the cell's node.
const char* NodeName(const CGridCell* cell)
{
    // A missing cell and a cell without a node both give an empty name, so callers may pass the
    // result of a failed lookup.
    const Zaviz::PNode* node = cell ? cell->GetNode() : nullptr;
    return node ? GetColladaNodeName(node) : "";
}

void GridGetNodeName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ThisCell(instance, stack->PeekInt(0), stack->PeekInt(1), "GetNodeName");
    ReturnString(stack, NodeName(cell));
}

// A new grid of this grid's size holding this grid +/- the argument's.
void CombineGrids(KdLSInstance* instance, KdLSValueStack* stack, KdLSVirtualMachine* vm, bool subtract)
{
    const char* native = subtract ? "operator-" : "operator+";
    const CGrid* self = ThisGrid(instance, native);
    // The argument is checked with GridOf rather than ThisGrid, because the log line has to speak
    // of the argument and not of the object.
    const CGrid* other = GridOf(stack->PeekObject(0));
    if (!self || !other) {
        // When self is null ThisGrid has logged it already, so just the argument's failure is
        // reported here.
        if (self)
            KdLog::Printf("Grid::%s: the argument holds no grid", native);
        stack->ReturnObject(nullptr);
        return;
    }
    // No grid is pending, so the result is a new grid that the script owns. Both operands are
    // const and stay unchanged.
    KdLSInstance* made = NewGrid(vm);
    if (CGrid* result = GridOf(made)) {
        // The left operand alone sets the size: a grid of 4 by 3 combined with one of 2 by 2 gives
        // a result of 4 by 3, and swapping the two gives 2 by 2.
        result->SetSize(self->GetSize());
        if (subtract)
            self->Subtract(*other, *result);
        else
            self->Add(*other, *result);
    }
    stack->ReturnObject(made);
}

void GridAdd(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    CombineGrids(instance, stack, vm, false);
}

void GridSubtract(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    CombineGrids(instance, stack, vm, true);
}

// Pairs the names of the script class's methods with their natives. A native without a row here is
// not bound, and its name must match the script's spelling.
const KdLSNativeBinding kGrid[] = {
    {"Grid::constructor", GridConstructor},
    {"Grid::destructor", GridDestructor},
    {"Grid::operator=", GridAssign},
    {"Grid::Create", GridCreate},
    {"Grid::CreateEmpty", GridCreateEmpty},
    {"Grid::SetColumn", GridSetColumn},
    {"Grid::GetGridByName", GridGetGridByName},
    {"Grid::SetName", GridSetName},
    {"Grid::GetName", GridGetName},
    {"Grid::GetXCellMaxCount", GridGetXCellMaxCount},
    {"Grid::GetYCellMaxCount", GridGetYCellMaxCount},
    {"Grid::GetMaxBoundX", GridGetMaxBoundX},
    {"Grid::GetMaxBoundY", GridGetMaxBoundY},
    {"Grid::CellExists", GridCellExists},
    {"Grid::SetString", GridSetString},
    {"Grid::GetString", GridGetString},
    {"Grid::SetFloat", GridSetFloat},
    {"Grid::GetFloat", GridGetFloat},
    {"Grid::SetInt", GridSetInt},
    {"Grid::GetInt", GridGetInt},
    {"Grid::SetBool", GridSetBool},
    {"Grid::GetBool", GridGetBool},
    {"Grid::GetNodeName", GridGetNodeName},
    {"Grid::operator+", GridAdd},
    {"Grid::operator-", GridSubtract},
};

// ---- "GridContainer" ----

// The cell of the container's grid (depth 0: grid name, 1: x, 2: y); null (logged) when missing.
CGridCell* ContainerCell(KdLSInstance* instance, KdLSValueStack* stack, const char* native)
{
    // Leaves the arguments on the stack, so callers can still read theirs from depth 3 on; each
    // caller has to pop or return afterwards, also when the answer is null.
    const CGridContainer* container = static_cast<const CGridContainer*>(NativeData(instance));
    KdStringCopy gridName;
    CopyText(stack, 0, gridName);
    const int32_t x = stack->PeekInt(1), y = stack->PeekInt(2);
    if (!container) {
        KdLog::Printf("GridContainer::%s: the object holds no container", native);
        return nullptr;
    }
    // Checked here so that the log names the script native that was called; GetCellOf would report
    // a missing grid under its own name.
    if (!container->FindGrid(gridName.GetText())) {
        KdLog::Printf("GridContainer::%s: no grid \"%s\"", native, gridName.GetText());
        return nullptr;
    }
    CGridCell* cell = container->GetCellOf(gridName.GetText(), x, y);
    if (!cell)
        KdLog::Printf("GridContainer::%s: grid \"%s\" has no cell at (%d, %d)", native, gridName.GetText(), x,
                      y);
    return cell;
}

void ContainerConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // An object that a script constructs itself holds no container. The usable one is the global
    // that CGridContainer::BindScriptGlobal points at its container.
    stack->ReturnAddress(nullptr);
}

void SetIntProperty(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Unlike Grid::SetInt, this does not create a missing cell: the write is dropped after
    // ContainerCell has logged it. The other setters of "GridContainer" do the same.
    CGridCell* cell = ContainerCell(instance, stack, "SetIntProperty");
    const int32_t index = stack->PeekInt(3), value = stack->PeekInt(4);
    // Popped in either case, since the arguments must leave the stack even when there is no cell
    // to write to.
    stack->PopArguments();
    if (cell)
        cell->SetInt(index, value);
}

void SetStringProperty(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CGridCell* cell = ContainerCell(instance, stack, "SetStringProperty");
    const int32_t index = stack->PeekInt(3);
    KdStringCopy value;
    CopyText(stack, 4, value);
    stack->PopArguments();
    if (cell)
        cell->SetString(index, value.GetText());
}

void SetStringPropertyByName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CGridCell* cell = ContainerCell(instance, stack, "SetStringPropertyByName");
    KdStringCopy name;
    CopyText(stack, 3, name);
    KdStringCopy value;
    CopyText(stack, 4, value);
    stack->PopArguments();
    // Named and indexed strings share the same six slots. Storing "open" under "door" puts
    // "door=open" into one of them, and GetStringProperty with that slot's index answers the whole
    // text.
    if (cell)
        cell->SetNamedProperty(name.GetText(), value.GetText());
}

void SetFloatProperty(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CGridCell* cell = ContainerCell(instance, stack, "SetFloatProperty");
    const int32_t index = stack->PeekInt(3);
    const float value = stack->PeekFloat(4);
    stack->PopArguments();
    if (cell)
        cell->SetFloat(index, value);
}

void GetIntProperty(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ContainerCell(instance, stack, "GetIntProperty");
    // The value's index lies at depth 3, behind the grid name, x and y that ContainerCell has
    // read.
    stack->ReturnInt(cell ? cell->GetInt(stack->PeekInt(3)) : 0);
}

void GetStringProperty(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ContainerCell(instance, stack, "GetStringProperty");
    ReturnString(stack, cell ? cell->GetString(stack->PeekInt(3)) : "");
}

void GetStringPropertyByName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ContainerCell(instance, stack, "GetStringPropertyByName");
    KdStringCopy name;
    CopyText(stack, 3, name);
    // A name that no slot holds becomes an empty string, so a script cannot tell it from a name
    // stored with an empty value.
    const char* value = cell ? cell->GetNamedProperty(name.GetText()) : nullptr;
    ReturnString(stack, value ? value : "");
}

void GetFloatProperty(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ContainerCell(instance, stack, "GetFloatProperty");
    stack->ReturnFloat(cell ? cell->GetFloat(stack->PeekInt(3)) : 0.0f);
}

void ContainerGetNodeName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridCell* cell = ContainerCell(instance, stack, "GetNodeName");
    ReturnString(stack, NodeName(cell));
}

void IsOnCell(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridContainer* container = static_cast<const CGridContainer*>(NativeData(instance));
    KdStringCopy gridName;
    CopyText(stack, 0, gridName);
    KdStringCopy nodeName;
    CopyText(stack, 1, nodeName);
    const float limit = stack->PeekFloat(2);
    CLSVectorInt2* out = VectorOf(stack->PeekObject(3));
    // Starts as the answer for a missing container, the same (-1, -1) that IsNodeOnCell gives when
    // it finds no grid or node.
    CVectorInt2 cell(-1, -1);
    bool found = false;
    if (!container)
        KdLog::Printf("GridContainer::IsOnCell: the object holds no container");
    else
        found = container->IsNodeOnCell(gridName.GetText(), nodeName.GetText(), limit, cell);
    // The script's vector is an output argument and is written even when nothing was found, so it
    // does not keep an older cell. Passing no vector is allowed; the script then gets just the
    // boolean.
    if (out) {
        out->x = cell.x;
        out->y = cell.y;
    }
    stack->ReturnBool(found);
}

void ContainerCellExists(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridContainer* container = static_cast<const CGridContainer*>(NativeData(instance));
    KdStringCopy gridName;
    CopyText(stack, 0, gridName);
    // FindGrid goes first so that a missing grid simply answers false; GetCellOf on its own would
    // log it. A missing container is also false, without a log line.
    const bool exists = container && container->FindGrid(gridName.GetText()) &&
                        container->GetCellOf(gridName.GetText(), stack->PeekInt(1), stack->PeekInt(2));
    stack->ReturnBool(exists);
}

// The destructor only pops its arguments, because a container belongs to the engine side and must
// outlive the script object that points at it.
const KdLSNativeBinding kGridContainer[] = {
    {"GridContainer::constructor", ContainerConstructor},
    {"GridContainer::destructor", PopArgumentsOnly},
    {"GridContainer::SetIntProperty", SetIntProperty},
    {"GridContainer::SetStringProperty", SetStringProperty},
    {"GridContainer::SetStringPropertyByName", SetStringPropertyByName},
    {"GridContainer::SetFloatProperty", SetFloatProperty},
    {"GridContainer::GetIntProperty", GetIntProperty},
    {"GridContainer::GetStringProperty", GetStringProperty},
    {"GridContainer::GetStringPropertyByName", GetStringPropertyByName},
    {"GridContainer::GetFloatProperty", GetFloatProperty},
    {"GridContainer::GetNodeName", ContainerGetNodeName},
    {"GridContainer::IsOnCell", IsOnCell},
    {"GridContainer::CellExists", ContainerCellExists},
};

// ---- "VectorInt2" ----

CLSVectorInt2* ThisVector(KdLSInstance* instance, const char* native)
{
    // The vector counterpart of ThisGrid: it logs under the caller's native name, and on null the
    // getters answer 0 and the setters do nothing.
    CLSVectorInt2* vector = VectorOf(instance);
    if (!vector)
        KdLog::Printf("VectorInt2::%s: the object holds no vector", native);
    return vector;
}

void VectorConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CLSVectorInt2* vector = CGridPools::CreateVector();
    if (!vector) {
        KdLog::Printf("VectorInt2::constructor: all %u script vectors are in use", CLSVectorInt2::kPoolSize);
        // No address: the machine makes no object.
        stack->PopArguments();
        return;
    }
    // A pooled vector may have been used before, so it is cleared before the script sees it.
    // VectorZero depends on this, as it sets no coordinates itself.
    vector->Clear();
    stack->ReturnAddress(vector);
}

void VectorDestructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CGridPools::FreeVector(static_cast<CLSVectorInt2*>(NativeData(instance)));
    // Keeps the object from reaching a vector that was freed and may already serve another object.
    if (instance)
        instance->SetNativeData(nullptr);
}

void VectorZero(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Each call makes a new object that takes its own vector from the pool, so changing one result
    // does not affect another.
    stack->ReturnObject(vm->GetInstance(vm->CreateInstance("VectorInt2")));
}

void VectorAdd(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CLSVectorInt2* self = ThisVector(instance, "operator+");
    const CLSVectorInt2* other = VectorOf(stack->PeekObject(0));
    if (!self || !other) {
        if (self)
            KdLog::Printf("VectorInt2::operator+: the argument holds no vector");
        stack->ReturnObject(nullptr);
        return;
    }
    KdLSInstance* made = vm->GetInstance(vm->CreateInstance("VectorInt2"));
    // The sum goes into the vector of the new object, while both operands stay as they are. If the
    // pool has no vector left, there is no object to fill and the script gets null.
    if (CLSVectorInt2* sum = VectorOf(made))
        self->Add(*sum, *other);
    stack->ReturnObject(made);
}

void VectorSetX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t value = stack->PeekInt(0);
    // Popped before the vector check, so the stack is cleared even when the object holds no
    // vector.
    stack->PopArguments();
    if (CLSVectorInt2* vector = ThisVector(instance, "SetX"))
        vector->SetX(value);
}

void VectorSetY(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t value = stack->PeekInt(0);
    stack->PopArguments();
    if (CLSVectorInt2* vector = ThisVector(instance, "SetY"))
        vector->SetY(value);
}

void VectorGetX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CLSVectorInt2* vector = ThisVector(instance, "GetX");
    stack->ReturnInt(vector ? vector->GetX() : 0);
}

void VectorGetY(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CLSVectorInt2* vector = ThisVector(instance, "GetY");
    stack->ReturnInt(vector ? vector->GetY() : 0);
}

const KdLSNativeBinding kVectorInt2[] = {
    {"VectorInt2::constructor", VectorConstructor},
    {"VectorInt2::destructor", VectorDestructor},
    {"VectorInt2::Zero", VectorZero},
    {"VectorInt2::operator+", VectorAdd},
    {"VectorInt2::SetX", VectorSetX},
    {"VectorInt2::SetY", VectorSetY},
    {"VectorInt2::GetX", VectorGetX},
    {"VectorInt2::GetY", VectorGetY},
};

// N is taken from the array itself, so a row added to or removed from a table needs no count kept
// in step.
template <size_t N> void Bind(KdLSVirtualMachineQORV* vm, const KdLSNativeBinding (&table)[N])
{
    vm->GetDefinitions().BindNatives(table, int32_t(N));
}

} // namespace

void GridNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kGrid);
    // InstallRegistrars sets no registrar for "VectorInt2", so its natives come along with those
    // of "Grid". A machine that runs GridContainerNatives alone does not get them from here,
    // although IsOnCell takes such a vector.
    VectorInt2Natives(vm);
}

void GridContainerNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kGridContainer);
}

void VectorInt2Natives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kVectorInt2);
}

void InstallRegistrars()
{
    // This stores just the two function addresses. Nothing is bound until a registrar is called
    // with a machine, so each machine's definition table gets its own bindings.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Grid, &GridNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GridContainer, &GridContainerNatives);
}

} // namespace CGridNatives
