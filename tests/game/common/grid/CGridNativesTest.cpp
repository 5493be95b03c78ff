/*
 * Calls the natives of Grid, VectorInt2 and GridContainer the way a script would and checks both
 * their results and what they log on bad input. The fixture installs the registrars, loads a
 * source declaring the three classes with one global each, and unloads the machine before it
 * clears the registrars it resets. Call turns a result into text, while CallForObject hands over
 * an object whose reference the test must give back with Drop. Since grids, cells and vectors come
 * from fixed pools, the tests also count pool use to show who owns what and when it goes back.
 */
#include "game/common/grid/CGridNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/grid/CGridContainer.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/game/common/grid/GridFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cgridnativestest {

namespace {

using qorvtest::Arg;

// The autonew globals serve as receivers: "grids" for the calls that make or find grids, "origin"
// for those that make vectors. The latter takes one place in the vector pool for as long as the
// machine is loaded.
const char* const Pack = R"(
extern class Grid
  method operator=
  method Create
  method CreateEmpty
  method SetColumn
  method GetGridByName
  method SetName
  method GetName
  method GetXCellMaxCount
  method GetYCellMaxCount
  method GetMaxBoundX
  method GetMaxBoundY
  method CellExists
  method SetString
  method GetString
  method SetFloat
  method GetFloat
  method SetInt
  method GetInt
  method SetBool
  method GetBool
  method GetNodeName
  method operator+
  method operator-
end
extern class VectorInt2
  method Zero
  method operator+
  method SetX
  method SetY
  method GetX
  method GetY
end
extern class GridContainer
  method SetIntProperty
  method SetStringProperty
  method SetStringPropertyByName
  method SetFloatProperty
  method GetIntProperty
  method GetStringProperty
  method GetStringPropertyByName
  method GetFloatProperty
  method GetNodeName
  method IsOnCell
  method CellExists
end
global Grid grids autonew
global VectorInt2 origin autonew
global GridContainer GridContainer autonew
)";

// Indexes for CGridPools::CountUsed; the gaps are pools that these tests do not count.
enum Pool { kGrids = 0, kRenderCells = 2, kVectors = 4 };

class CGridNativesTest : public qorvtest::GridPoolsTest {
protected:
    CGridNativesTest()
    {
        CGridNatives::InstallRegistrars();
        EXPECT_TRUE(m_vm.LoadSource(Pack));
    }
    ~CGridNativesTest() override
    {
        // The machine's objects hold grids and vectors from the pools, so it is unloaded here in
        // the body, before the base fixture is torn down.
        m_vm.Unload();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Grid, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GridContainer, nullptr);
    }

    // The native's result as text, "none" when it leaves nothing.
    std::string Call(KdLSInstance* instance, const char* method, const std::vector<Arg>& args)
    {
        const int32_t top = m_vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(m_vm, instance, method, args)) << method;
        // A method without a result leaves the stack at its old height, which tells "none" apart
        // from an empty string.
        std::string result = m_vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(m_vm) : "none";
        EXPECT_EQ(m_vm.GetValueStack().GetTop(), top) << method;
        return result;
    }
    // A native that answers an object: the object, whose reference the test
    // now holds (Drop gives it back); null when it answered none.
    KdLSInstance* CallForObject(KdLSInstance* instance, const char* method, const std::vector<Arg>& args)
    {
        EXPECT_TRUE(qorvtest::CallWith(m_vm, instance, method, args)) << method;
        // Pop(false) takes the value off without giving up its reference, which passes to the
        // caller. An invalid handle gives a null instance.
        return m_vm.GetInstance(m_vm.GetValueStack().Pop(false).GetValue());
    }
    void Drop(KdLSInstance* instance) { m_vm.ReleaseReference(m_vm.GetHandle(instance)); }
    qorvtest::GameMachine m_vm;
};

TEST_F(CGridNativesTest, LiteralGridsAnswerTheirTypedCells)
{
    KdLSInstance* grids = m_vm.Global("grids");
    ASSERT_NE(grids, nullptr);
    // Two rows of two cells: true and -7 above, 3.5 and the quoted text below.
    KdLSInstance* grid = CallForObject(grids, "Create", {Arg::T("{true,-7},{3.5,'x , y'}")});
    ASSERT_NE(grid, nullptr);
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
    };
    // The steps run in order on one grid, so later ones see what earlier ones wrote, such as the
    // 40 in slot 2. Reads outside the grid or the slots answer 0 or an empty text, and the write
    // to column 7 is dropped. The rename stands last because the log lines checked below carry the
    // old name.
    const Step steps[] = {
        {"GetName", {}, "string \"ScriptedGrid\""},
        {"GetXCellMaxCount", {}, "int 2"},
        {"GetYCellMaxCount", {}, "int 2"},
        {"GetMaxBoundX", {}, "int 1"},
        {"GetBool", {Arg::I(0), Arg::I(0), Arg::I(0)}, "bool true"},
        {"GetInt", {Arg::I(1), Arg::I(0), Arg::I(0)}, "int -7"},
        {"GetFloat", {Arg::I(0), Arg::I(1), Arg::I(0)}, "float 3.5"},
        {"GetString", {Arg::I(1), Arg::I(1), Arg::I(0)}, "string \"x , y\""},
        {"CellExists", {Arg::I(1), Arg::I(1)}, "bool true"},
        {"CellExists", {Arg::I(5), Arg::I(5)}, "bool false"},
        {"GetInt", {Arg::I(5), Arg::I(5), Arg::I(0)}, "int 0"},
        {"GetString", {Arg::I(0), Arg::I(0), Arg::I(9)}, "string \"\""},
        {"SetInt", {Arg::I(0), Arg::I(0), Arg::I(2), Arg::I(40)}, "none"},
        {"GetInt", {Arg::I(0), Arg::I(0), Arg::I(2)}, "int 40"},
        {"SetString", {Arg::I(7), Arg::I(0), Arg::I(0), Arg::T("far")}, "none"},
        {"GetNodeName", {Arg::I(0), Arg::I(0)}, "string \"\""},
        {"SetName", {Arg::T("Mine")}, "none"},
        {"GetName", {}, "string \"Mine\""},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Call(grid, step.method, step.args), step.result) << step.method;
    EXPECT_TRUE(Logged("Grid::GetInt: grid \"ScriptedGrid\" has no cell at (5, 5)"));
    EXPECT_TRUE(Logged("CGridCell::GetString: index 9 is outside 0..5"));
    EXPECT_TRUE(Logged("CGrid::GetOrCreateCell: (7, 0) is outside grid \"ScriptedGrid\""));

    // The script's own grid goes back with its object, and its cells too.
    const int32_t gridsBefore = CGridPools::CountUsed(kGrids);
    Drop(grid);
    EXPECT_EQ(CGridPools::CountUsed(kGrids), gridsBefore - 1);
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 0);
}

TEST_F(CGridNativesTest, ColumnsSumsAndContainerGrids)
{
    KdLSInstance* grids = m_vm.Global("grids");
    // Two columns by three rows, without any cells; SetColumn then fills the row with y = 2.
    KdLSInstance* empty = CallForObject(grids, "CreateEmpty", {Arg::I(2), Arg::I(3)});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Call(empty, "SetColumn", {Arg::I(2), Arg::T("{7,8}")}), "none");
    EXPECT_EQ(Call(empty, "GetInt", {Arg::I(1), Arg::I(2), Arg::I(0)}), "int 8");
    EXPECT_EQ(Call(empty, "GetYCellMaxCount", {}), "int 3");
    // Rows run from 0 to 2, so row 3 is logged and dropped without an error to the script.
    EXPECT_EQ(Call(empty, "SetColumn", {Arg::I(3), Arg::T("{9}")}), "none");
    EXPECT_TRUE(Logged("cell (0, 3) is outside grid"));
    Drop(empty);

    KdLSInstance* a = CallForObject(grids, "Create", {Arg::T("{0.5,0.25,0.125,1.5}")});
    KdLSInstance* b = CallForObject(grids, "Create", {Arg::T("{1,2,3,4}")});
    // Cell (0, 0) of b now has a float 0.25 next to its integer 1, so that the sum has two floats
    // to add there.
    static_cast<CGrid*>(b->GetNativeData())->GetCell(0, 0)->SetFloat(0, 0.25f);
    KdLSValueStack& stack = m_vm.GetValueStack();
    // The right operand goes on as an object, followed by the argument count, and the left operand
    // is the instance the method is called on.
    stack.PushObject(b);
    stack.PushInt(1);
    ASSERT_TRUE(a->CallMethod("operator+", &m_vm));
    KdLSInstance* sum = m_vm.GetInstance(stack.Pop(false).GetValue());
    ASSERT_NE(sum, nullptr);
    EXPECT_NE(sum, a);
    EXPECT_NE(sum, b);
    EXPECT_EQ(Call(sum, "GetXCellMaxCount", {}), "int 4");
    // The slots are added type by type. At (0, 0) the floats give 0.5 + 0.25 = 0.75. At (3, 0) a
    // has only the float 1.5 and b only the integer 4, and the sum keeps both.
    EXPECT_EQ(Call(sum, "GetFloat", {Arg::I(0), Arg::I(0), Arg::I(0)}), "float 0.75");
    EXPECT_EQ(Call(sum, "GetFloat", {Arg::I(3), Arg::I(0), Arg::I(0)}), "float 1.5");
    EXPECT_EQ(Call(sum, "GetInt", {Arg::I(3), Arg::I(0), Arg::I(0)}), "int 4");
    EXPECT_EQ(Call(a, "GetFloat", {Arg::I(0), Arg::I(0), Arg::I(0)}), "float 0.5")
        << "the operand is unchanged";
    for (KdLSInstance* made : {a, b, sum})
        Drop(made);

    // A container's grid: one object for both lookups, and the grid outlives it.
    CGridContainer container;
    CGrid* menu = container.AddGrid("Menu");
    menu->SetFromLiteral("{1,2}");
    KdLSInstance* first = CallForObject(grids, "GetGridByName", {Arg::T("Menu")});
    KdLSInstance* second = CallForObject(grids, "GetGridByName", {Arg::T("Menu")});
    ASSERT_NE(first, nullptr);
    // Both lookups answer the same object but each hands over a reference of its own, which is why
    // it is dropped twice below.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetNativeData(), menu);
    EXPECT_EQ(Call(first, "GetInt", {Arg::I(1), Arg::I(0), Arg::I(0)}), "int 2");
    // Counted after the lookups: an unchanged count then shows that dropping the script object
    // does not free the grid, which belongs to the container.
    const int32_t gridsBefore = CGridPools::CountUsed(kGrids);
    Drop(first);
    Drop(second);
    EXPECT_EQ(CGridPools::CountUsed(kGrids), gridsBefore)
        << "the object made for the lookup gave its own grid back";
    EXPECT_EQ(CGrid::FindByName("Menu"), menu);
    EXPECT_EQ(menu->GetCell(1, 0)->GetInt(0), 2);
    EXPECT_EQ(CallForObject(grids, "GetGridByName", {Arg::T("Nothing")}), nullptr);
    EXPECT_TRUE(Logged("Grid::GetGridByName: no grid \"Nothing\" is in use"));
}

TEST_F(CGridNativesTest, VectorsArePooledAndTheSeventeenthIsRefused)
{
    KdLSInstance* origin = m_vm.Global("origin");
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(Call(origin, "SetX", {Arg::I(3)}), "none");
    EXPECT_EQ(Call(origin, "SetY", {Arg::I(-4)}), "none");
    // Zero answers a new vector and leaves its receiver at (3, -4).
    KdLSInstance* step = CallForObject(origin, "Zero", {});
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(Call(step, "GetX", {}), "int 0");
    Call(step, "SetX", {Arg::I(10)});
    Call(step, "SetY", {Arg::I(20)});
    KdLSValueStack& stack = m_vm.GetValueStack();
    // The sum is (3 + 10, -4 + 20) = (13, 16), in a third object, with both operands left as they
    // were.
    stack.PushObject(step);
    stack.PushInt(1);
    ASSERT_TRUE(origin->CallMethod("operator+", &m_vm));
    KdLSInstance* sum = m_vm.GetInstance(stack.Pop(false).GetValue());
    ASSERT_NE(sum, nullptr);
    EXPECT_NE(sum, origin);
    EXPECT_NE(sum, step);
    EXPECT_EQ(Call(sum, "GetX", {}), "int 13");
    EXPECT_EQ(Call(sum, "GetY", {}), "int 16");
    EXPECT_EQ(Call(origin, "GetX", {}), "int 3");
    EXPECT_EQ(Call(step, "GetY", {}), "int 20");

    // origin, step and sum are 3 of the 16.
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < 13; ++i) {
        handles.push_back(m_vm.CreateInstance("VectorInt2"));
        ASSERT_NE(m_vm.GetInstance(handles.back()), nullptr) << i;
        // The added reference keeps each vector in use until the release loop below; without it
        // the pool might not fill up.
        m_vm.AddReference(handles.back());
    }
    EXPECT_EQ(CGridPools::CountUsed(kVectors), 16);
    // With the pool exhausted, creation answers a handle that leads to no instance, and Zero below
    // fails the same way.
    EXPECT_EQ(m_vm.GetInstance(m_vm.CreateInstance("VectorInt2")), nullptr);
    EXPECT_TRUE(Logged("VectorInt2::constructor: all 16 script vectors are in use"));
    EXPECT_EQ(CallForObject(origin, "Zero", {}), nullptr);
    for (int32_t handle : handles)
        m_vm.ReleaseReference(handle);
    Drop(step);
    Drop(sum);
    // Only the vector of the global "origin" is left.
    EXPECT_EQ(CGridPools::CountUsed(kVectors), 1);
}

TEST_F(CGridNativesTest, TheContainerAddressesCellsByGridName)
{
    CGridContainer container;
    CGrid* grid = container.AddGrid("Options");
    // Two cells in one column, at (0, 0) and (0, 1), without nodes or templates.
    const CGridCellPlacement cells[] = {{0, 0, nullptr, nullptr, false}, {0, 1, nullptr, nullptr, false}};
    grid->LoadCells(cells, 2, nullptr, false);
    // Until this call the global does not name the test's container, and the cell methods below
    // work on the container behind it.
    container.BindScriptGlobal(&m_vm);
    KdLSInstance* global = m_vm.Global("GridContainer");
    ASSERT_NE(global, nullptr);
    ASSERT_EQ(global->GetNativeData(), &container);
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
    };
    // The named properties are texts of the form "Name=value" in the string slots. Setting
    // "Active" must not take the "ActiveX=1" in slot 1 for its own; it goes to slot 0 as
    // "Active=1". A name that the cell lacks reads as an empty text, and an unknown grid or cell
    // answers 0 or false.
    const Step steps[] = {
        {"SetIntProperty", {Arg::T("Options"), Arg::I(0), Arg::I(1), Arg::I(2), Arg::I(5)}, "none"},
        {"GetIntProperty", {Arg::T("Options"), Arg::I(0), Arg::I(1), Arg::I(2)}, "int 5"},
        {"SetFloatProperty", {Arg::T("Options"), Arg::I(0), Arg::I(0), Arg::I(0), Arg::F(0.5f)}, "none"},
        {"GetFloatProperty", {Arg::T("Options"), Arg::I(0), Arg::I(0), Arg::I(0)}, "float 0.5"},
        {"SetStringProperty",
         {Arg::T("Options"), Arg::I(0), Arg::I(0), Arg::I(1), Arg::T("ActiveX=1")},
         "none"},
        {"SetStringPropertyByName",
         {Arg::T("Options"), Arg::I(0), Arg::I(0), Arg::T("Active"), Arg::T("1")},
         "none"},
        {"GetStringPropertyByName",
         {Arg::T("Options"), Arg::I(0), Arg::I(0), Arg::T("Active")},
         "string \"1\""},
        {"GetStringProperty", {Arg::T("Options"), Arg::I(0), Arg::I(0), Arg::I(0)}, "string \"Active=1\""},
        {"GetStringPropertyByName",
         {Arg::T("Options"), Arg::I(0), Arg::I(1), Arg::T("Active")},
         "string \"\""},
        {"CellExists", {Arg::T("Options"), Arg::I(0), Arg::I(1)}, "bool true"},
        {"CellExists", {Arg::T("Options"), Arg::I(1), Arg::I(0)}, "bool false"},
        {"CellExists", {Arg::T("Missing"), Arg::I(0), Arg::I(0)}, "bool false"},
        {"GetIntProperty", {Arg::T("Missing"), Arg::I(0), Arg::I(0), Arg::I(0)}, "int 0"},
        {"SetIntProperty", {Arg::T("Options"), Arg::I(3), Arg::I(3), Arg::I(0), Arg::I(1)}, "none"},
        {"GetNodeName", {Arg::T("Options"), Arg::I(0), Arg::I(0)}, "string \"\""},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Call(global, step.method, step.args), step.result) << step.method;
    EXPECT_TRUE(Logged("GridContainer::GetIntProperty: no grid \"Missing\""));
    EXPECT_TRUE(Logged("GridContainer::SetIntProperty: grid \"Options\" has no cell at (3, 3)"));

    // IsOnCell: no node of that name, so no cell and (-1, -1).
    KdLSInstance* out = m_vm.Global("origin");
    KdLSValueStack& stack = m_vm.GetValueStack();
    // Arguments go on the stack last one first: the vector to fill, the distance limit, the node's
    // name and the grid's name, with the count of 4 on top.
    stack.PushObject(out);
    stack.PushFloat(1.0f);
    stack.PushString("Pawn");
    stack.PushString("Options");
    stack.PushInt(4);
    ASSERT_TRUE(global->CallMethod("IsOnCell", &m_vm));
    EXPECT_EQ(qorvtest::PopAsText(m_vm), "bool false");
    // A miss is written to the vector as well, so a script does not go on with an old position.
    EXPECT_EQ(static_cast<CLSVectorInt2*>(out->GetNativeData())->x, -1);
}

} // namespace

namespace {

TEST_F(CGridNativesTest, ObjectsAndContainersOutlivingThePoolsLetGo)
{
    KdLSInstance* grids = m_vm.Global("grids");
    KdLSInstance* grid = CallForObject(grids, "Create", {Arg::T("{1,2}")});
    ASSERT_NE(grid, nullptr);
    CGridContainer container;
    container.AddGrid("Menu")->SetFromLiteral("{3}");
    // The pools go while a script object, a container and the global vector still refer to things
    // in them.
    CGridPools::DestroyGridPools();
    // The object has let go of its grid, so the call answers 0 and logs a line where it could have
    // read freed memory.
    EXPECT_EQ(Call(grid, "GetInt", {Arg::I(0), Arg::I(0), Arg::I(0)}), "int 0");
    EXPECT_TRUE(Logged("Grid::GetInt: the object holds no grid"));
    EXPECT_EQ(Call(m_vm.Global("origin"), "GetX", {}), "int 0");
    // Releasing the object and unloading the container must both work with no pools to give
    // anything back to.
    Drop(grid);
    container.Unload();
    EXPECT_EQ(container.GetCount(), 0);
    // The pools are made again before the fixture's own teardown, which still has the machine and
    // its objects to unload.
    CGridPools::CreateGridPools();
}

} // namespace

} // namespace cgridnativestest
