// Grid scripts on the game machine, as a scene's script meets them: a
// trigger builds a grid from a literal, reads the container's cells by grid
// name and prints what it saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/grid/CGridContainer.h"
#include "game/common/grid/CGridNatives.h"
#include "tests/game/common/grid/GridFixture.h"
#include "tests/support/game/FrameStep.h"
#include "tests/support/game/RecordingGameMachine.h"
#include "tests/support/game/ScriptedInput.h"

// This file's own names, apart from those of the files built with it.
namespace cgridscripttest {

namespace {

// OnShow names two code blocks: takeText answers true, and shown then does the work. Each block
// stores the trigger's argument in its own local a. In the literal each brace group is a row, so
// GetString with 0, 1, 0 reads x 0 of row 1, which is "Quit now".
const char* const kPack = R"(
extern class Grid
  method Create
  method GetString
end
extern class GridContainer
  method GetStringPropertyByName
  method GetIntProperty
end
extern class DebugConsole
  method Print
end
machine sceMenu
  property Grid labels
  trigger OnShow @takeText @shown
end
global Grid grids autonew
global GridContainer GridContainer autonew
global DebugConsole console autonew
global Convert convert autonew
global sceMenu sceMenu autonew
code
takeText:
  open
  local string a
  store a
  bool true
  close
  return
shown:
  open
  local string a
  store a
  this
  load grids
  str "{Play,Options},{'Quit now'}"
  call 1 Create
  this
  storeto labels
  this
  load console
  this
  load labels
  int 0
  int 1
  int 0
  call 3 GetString
  call 1 Print
  this
  load console
  this
  load GridContainer
  str Active
  int 0
  int 0
  str Options
  call 4 GetStringPropertyByName
  call 1 Print
  this
  load console
  this
  load convert
  this
  load GridContainer
  int 0
  int 1
  int 0
  str Missing
  call 4 GetIntProperty
  call 1 IntToString
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
  close
  return
)";

class CGridScriptTest : public qorvtest::GridPoolsTest {
protected:
    // The registrars for Grid and GridContainer must be in place before LoadSource meets the
    // pack's extern classes.
    CGridScriptTest() { CGridNatives::InstallRegistrars(); }
    ~CGridScriptTest() override
    {
        // The machine is unloaded first, while the registrars are still set and the grid pools
        // still stand; the base destructor destroys the pools afterwards.
        m_vm.Unload();
        // The registrar table is static and outlives the test, so both entries are cleared.
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Grid, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GridContainer, nullptr);
    }

    qorvtest::RecordingGameMachine m_vm;
};

TEST_F(CGridScriptTest, ATriggerReadsScriptGridsAndContainerCells)
{
    std::string error;
    ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
    CGridContainer container;
    CGrid* options = container.AddGrid("Options");
    options->SetFromLiteral("{x}");
    options->GetCell(0, 0)->SetNamedProperty("Active", "1");
    // Binding comes after the load, since the pack declares the global GridContainer. The script
    // then reads this container and finds Options in it.
    container.BindScriptGlobal(&m_vm);

    EXPECT_TRUE(m_vm.CallOn("sceMenu", "OnShow", {"menu"}));
    // The 1 is Active of cell (0, 0) in Options, the 0 is the int read from the missing grid, and
    // "menu" is the argument passed to CallOn.
    const std::vector<std::string> expected = {"event OnShow on sceMenu",
                                               "trigger sceMenu::OnShow",
                                               "print Quit now",
                                               "print 1",
                                               "print 0",
                                               "print menu"};
    EXPECT_EQ(m_vm.GetRecord(), expected);
    EXPECT_TRUE(Logged("GridContainer::GetIntProperty: no grid \"Missing\""));
    // CallOn answers false both for a trigger the machine lacks and for an unknown machine name.
    EXPECT_FALSE(m_vm.CallOn("sceMenu", "OnHide"));
    EXPECT_FALSE(m_vm.CallOn("nobody", "OnShow"));
}

TEST(GameTestSupport, OneFrameStepMovesBothClocksAndInputIsScripted)
{
    qorvtest::FrameStep step(20.0f);
    EXPECT_EQ(KdClock::GetInstance(), &step);
    // Three steps of 20 ms make 0.06 s. The later 50 ms step brings the total to 0.11 s in frame
    // 4.
    step.Advance(3);
    EXPECT_FLOAT_EQ(step.GetScaledStep(), 20.0f);
    EXPECT_NEAR(step.GetAnimationSeconds(), 0.06, 1e-6);
    EXPECT_FALSE(step.SetStepMs(0.0f));
    ASSERT_TRUE(step.SetStepMs(50.0f));
    step.Advance();
    EXPECT_NEAR(step.GetAnimationSeconds(), 0.11, 1e-6);
    EXPECT_EQ(step.GetFrame(), 4);

    qorvtest::ScriptedInput input;
    // Tap makes two lines: key down in frame 2 and key up in frame 3.
    input.Pads(1).Tap(2, 28).PadButton(3, 0, 1, true).PadAxis(4, 0, "x", -300);
    EXPECT_EQ(input.GetText(),
              "pads 1\n2 key 28 down\n3 key 28 up\n3 pad0 button 1 down\n4 pad0 axis x -300\n");
    InputScriptedSource source;
    std::string error;
    EXPECT_TRUE(input.LoadInto(source, error)) << error;
    EXPECT_FALSE(qorvtest::ScriptedInput().Line("1 key 999 down").LoadInto(source, error));
}

} // namespace

} // namespace cgridscripttest
