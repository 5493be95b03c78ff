// The "GuideGroup" and "GuideLayout" script classes on the game machine (a
// script pushes its arguments last first, so depth 0 is the first): a
// trigger fills a group bound by its context, adds and finds a group of the
// layout, reads back what it built, and calls an object that holds nothing.
#include "game/common/guide/GuideNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/guide/CGuideLayout.h"
#include "tests/game/common/guide/GuideFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace {

// The script calls the natives on named globals, which the test ties to real groups after loading;
// "Unbound" is left without one. The main group gets two slots, "Validation" at index 0 and
// "Cancel" at index 1. SetSlotTextId finds the second by its command and replaces HBook_Back with
// TakeOut, read back as HGuide_TakeOut. The anchor "Auto(2,1)" reads back as Floating with x -300
// and z 200. "Extra" is added, kept in a property, given a cancel slot and then looked up by name.
// The calls on "Unbound" come last, to show that the script runs on after them.
const char* const kPack = R"pack(
extern class GuideGroup
  method BuildAndEnable
  method BuildSlot
  method BuildOneCancelSlot
  method BuildOneCancelSlotAndEnable
  method Enable
  method Disable
  method DisableAndUnbuild
  method SetSlotTextId
  method SetAnchorParameters
  method GetSlotCount
  method GetSlotTextId
  method GetAnchor
  method GetFloatingX
  method GetFloatingZ
end
extern class GuideLayout
  method SetEnabled
  method AddGroup
  method FindGroup
end
extern class DebugConsole
  method Print
end
machine sceGuide
  property GuideGroup extra
  trigger OnShow @takeText @shown
end
global GuideLayout GuideLayout autonew
global GuideGroup GuideMainGroup autonew
global GuideGroup Unbound autonew
global DebugConsole console autonew
global Convert convert autonew
global sceGuide sceGuide autonew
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
  load GuideMainGroup
  str OutLeft
  str ""
  str Validate
  str Validation
  call 4 BuildSlot
  this
  load GuideMainGroup
  str NormalLeft
  str ""
  str HBook_Back
  str Cancel
  call 4 BuildSlot
  this
  load GuideMainGroup
  str TakeOut
  str ""
  str Cancel
  call 3 SetSlotTextId
  this
  load GuideMainGroup
  str TopLeft
  str "Auto(2,1)"
  call 2 SetAnchorParameters
  this
  load console
  this
  load GuideMainGroup
  int 0
  call 1 GetSlotTextId
  call 1 Print
  this
  load console
  this
  load GuideMainGroup
  int 1
  call 1 GetSlotTextId
  call 1 Print
  this
  load console
  this
  load GuideMainGroup
  call 0 GetAnchor
  call 1 Print
  this
  load console
  this
  load convert
  this
  load GuideMainGroup
  call 0 GetFloatingX
  call 1 FloatToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load GuideMainGroup
  call 0 GetFloatingZ
  call 1 FloatToString
  call 1 Print
  this
  load GuideLayout
  int 1
  str BottomLeft
  str BottomLeft
  str Extra
  call 4 AddGroup
  this
  storeto extra
  this
  load extra
  str Back
  call 1 BuildOneCancelSlotAndEnable
  this
  load console
  this
  load GuideLayout
  str Extra
  call 1 FindGroup
  int 0
  call 1 GetSlotTextId
  call 1 Print
  this
  load GuideLayout
  bool true
  call 1 SetEnabled
  this
  load Unbound
  call 0 Disable
  this
  load console
  this
  load convert
  this
  load Unbound
  call 0 GetSlotCount
  call 1 IntToString
  call 1 Print
  close
  return
)pack";

class GuideNativesTest : public guidetest::GuideTest {
protected:
    // Registered before the test loads its source, which declares both classes as extern.
    GuideNativesTest() { CGuideNatives::InstallRegistrars(); }
    ~GuideNativesTest() override
    {
        // The script goes first, while the groups its objects refer to still exist. The groups
        // follow while the pools exist, since the base fixture destroys those only after this
        // body. The registrars are shared by the whole program and are cleared for later tests.
        m_vm.Unload();
        m_layout.RemoveAllGroups();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GuideGroup, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GuideLayout, nullptr);
    }

    CGuideLayoutParam m_layout{nullptr};
    qorvtest::RecordingGameMachine m_vm;
};

TEST_F(GuideNativesTest, ATriggerFillsBoundGroupsAndReadsThemBack)
{
    std::string error;
    ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
    // Starts at the bottom right, so that the top left alignment found after the run can only come
    // from the script.
    CGuideGroupParam* main = m_layout.AddGroup("Main", GuideAlignment_BottomRight, GuideAnchor_BottomRight,
                                               GuideEffect_Slide, nullptr);
    ASSERT_NE(main, nullptr);
    // Done after loading, because the globals named here come from the source.
    m_vm.SetGlobalNativeData("GuideLayout", &m_layout);
    m_vm.SetGlobalNativeData("GuideMainGroup", main);

    EXPECT_TRUE(m_vm.CallOn("sceGuide", "OnShow", {"menu"}));
    // The values are printed in the order the script asks for them. The final 0 is the slot count
    // of "Unbound": a call on an object without a group still gives a result, and the script can
    // convert and print it.
    const std::vector<std::string> expected = {
        "event OnShow on sceGuide", "trigger sceGuide::OnShow", "print HGuide_Validate",
        "print HGuide_TakeOut",     "print Floating",           "print -300.000000",
        "print 200.000000",         "print HGuide_Back",        "print 0",
    };
    EXPECT_EQ(m_vm.GetRecord(), expected);
    EXPECT_EQ(main->GetAlignment(), GuideAlignment_TopLeft);
    EXPECT_TRUE(m_layout.IsEnabled());
    CGuideGroupParam* extra = m_layout.FindGroup("Extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetAnchor(), GuideAnchor_BottomLeft);
    EXPECT_EQ(extra->GetAlignment(), GuideAlignment_BottomLeft);
    // The script enabled this group through BuildOneCancelSlotAndEnable; adding it would have left
    // it disabled.
    EXPECT_TRUE(extra->IsEnabled());
    EXPECT_TRUE(Logged("GuideGroup::Disable: the object holds no group"));
    EXPECT_TRUE(Logged("GuideGroup::GetSlotCount: the object holds no group"));

    // A group given back to the pool is no longer reached through its object.
    m_layout.RemoveAllGroups();
    // Emptied so that the checks below see the second run only.
    log.lines.clear();
    m_vm.ClearRecord();
    // The trigger still succeeds: the calls on the main group's object are logged and do nothing,
    // while the layout's object is still tied to a living layout. A pool group given back may be
    // handed out again, so an object that kept reaching it could change a group that is not its
    // own.
    EXPECT_TRUE(m_vm.CallOn("sceGuide", "OnShow", {"menu"}));
    EXPECT_TRUE(Logged("GuideGroup::BuildSlot: the object holds no group"));
    // The layout, emptied, takes "Extra" again.
    EXPECT_EQ(m_layout.GetGroupCount(), 1);
    // The one slot is the cancel hint of "Extra". Had the two BuildSlot calls reached the returned
    // group, there would be three.
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 1);
}

} // namespace
