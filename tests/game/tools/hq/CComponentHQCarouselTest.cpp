// The analyzer and comparator carousels under the real tool player, with a
// written "HCarousel-H" element (item pictures that take the dimming tints,
// analysed marks, selection markers, slot pictures and "ButtonL") and the
// recording game machine: the comparator's validate and cancel sequences,
// the pair it hands over and what stays chosen after a comparison, the
// guide texts by state, and the analyzer's marks and hints.
#include "game/tools/hq/CComponentHQCarousel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/hud/CHudPicture.h"
#include "game/tools/CToolsBootObjects.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/tools/hq/HQToolFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponenthqcarouseltest {

namespace {

using namespace qorvtest;

const char* const kObjects[] = {"Knife", "Rope", "Glove", "Lamp", "Key"};

// A picture node by COLLADA name whose shader takes the dimming tints.
void AddTintedPicture(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada)
{
    auto* group = Zaviz::createAndAddObject<Zaviz::PShaderGroup>(database, (collada + "Group").c_str());
    ASSERT_NE(group, nullptr);
    const int32_t float1 = int32_t(Zaviz::getDataTypeIndex("float"));
    const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
    ASSERT_EQ(group->setParameterCount(3), 0);
    EXPECT_EQ(group->setParameterDefinition(0, "texBase", 3, 37), 0);
    EXPECT_EQ(group->setParameterDefinition(1, "colEmissive", 1, float4), 0);
    EXPECT_EQ(group->setParameterDefinition(2, "fAlpha", 0, float1), 0);
    auto* node = Zaviz::createChild<Zaviz::PRenderNode>(parent, (collada + "Node").c_str());
    ASSERT_NE(node, nullptr);
    animtest::setColladaName(database, node, collada);
    Zaviz::PResult result = -1;
    Zaviz::PShaderInstance* shader =
        Zaviz::createShaderInstance(database, (collada + "Shader").c_str(), group, &result);
    auto* line = Zaviz::createAndAddObject<Zaviz::PTextKadris>(database, (collada + "Line").c_str());
    ASSERT_TRUE(shader && line);
    EXPECT_EQ(line->setShaderInstance(shader, static_cast<Zaviz::PLinkHandler*>(nullptr)), 0);
    EXPECT_EQ(line->postClone(), 0);
    EXPECT_EQ(node->addRenderInstance(line), 0);
}

// The user's directions on the wheel; validation and cancel come from the
// fixture's commands.
template <class Kind> class Scripted : public Kind {
public:
    int32_t pressed = CComponentCarousel::kNoDirection;

protected:
    bool IsDirectionPressed(int32_t direction) override { return pressed == direction; }
    bool IsDirectionDown(int32_t direction) override { return pressed == direction; }
};

class CComponentHQCarouselTest : public hqtest::HQToolFixture {
protected:
    void SetUp() override
    {
        HQToolFixture::SetUp();
        SaveHud("HCarousel", "HCarousel-H", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", qorvtest::SlideClips());
            AddAnimatedPoint(database, scene.sceneRoot, "Turn", {"Normal", "TurnLeft", "TurnRight"});
            for (const char* side : {"SelectionLeft", "SelectionRight"})
                AddAnimatedPoint(database, scene.sceneRoot, side, {"Normal", "Appear", "Disappear"});
            for (int slot = 0; slot < 5; ++slot) {
                AddTintedPicture(database, scene.sceneRoot, "Item" + std::to_string(slot));
                AddTintedPicture(database, scene.sceneRoot, "Item" + std::to_string(slot) + "_Analyzed");
            }
            for (const char* name : {"GhostLeft", "GhostRight", "GhostLeft_Analyzed", "GhostRight_Analyzed",
                                     "SlotFullL", "SlotFullR", "ButtonL"})
                AddTintedPicture(database, scene.sceneRoot, name);
            AddHudText(database, scene.sceneRoot, "ObjetName_Text");
            AddHudText(database, scene.sceneRoot, "MinigameName_Text");
        });
        for (const char* item : kObjects) {
            const std::string name = std::string("HCarousel_") + item;
            Save("UI/HCarousel", (name + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
                auto* texture = animtest::make<Zaviz::PTexture>(database, (name + ".dds").c_str());
                EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
            });
        }
        // Object table: id, fingerprint, kind, counted, analysable; enabled
        // in reverse so that the wheel lists them in kObjects' order.
        std::string text = TableText({{"Id", "Fingerprint", "Kind", "Counted", "Analysable"}});
        for (const char* item : kObjects)
            text += TableText({{item, "0", "Object", "1", "1"}});
        m_root.Write("Common/Dictionary/Feature/Object.txt", text);
        KdDestroySingleton<CInfoManager>();
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
        for (int i = 4; i >= 0; --i)
            m_info->SetEnabled(CInfoManager::kObject, m_info->FindItem(CInfoManager::kObject, kObjects[i]),
                               true);
        m_manager->LoadInterfaces();
    }
    CComponent* MakeToolComponent(int32_t index, const char* name) override
    {
        if (index == CHQToolAnalyzer::kComponentIndex)
            return m_analyzer = new Scripted<CComponentAnalyzer>;
        if (index == CHQToolComparator::kComponentIndex)
            return m_comparator = new Scripted<CComponentComparator>;
        return HQToolFixture::MakeToolComponent(index, name);
    }
    void TearDown() override
    {
        m_commands.pressed = -1;
        HQToolFixture::TearDown();
    }

    // One frame with the command pressed.
    void Press(int32_t command)
    {
        m_commands.pressed = command;
        Frame();
        m_commands.pressed = -1;
    }
    template <class Kind> void Turn(Scripted<Kind>* carousel, int32_t direction)
    {
        carousel->pressed = direction;
        Frame();
        carousel->pressed = CComponentCarousel::kNoDirection;
        ASSERT_TRUE(FramesUntil([&] { return carousel->IsInChoose(); }));
    }
    // Opens the tool and runs until its carousel is in its main state.
    template <class Kind> void OpenCarousel(const char* tool, Scripted<Kind>* carousel)
    {
        OpenTool(tool);
        ASSERT_TRUE(FramesUntil([&] { return carousel->IsInChoose(); }));
    }
    bool SelectionQuiet() const { return !m_comparator->GetCarouselHud()->IsSelectionPlaying(); }
    std::string SlotPicture(int32_t side) const
    {
        CHCarousel* hud = m_comparator->GetCarouselHud();
        Zaviz::PRenderNode* node = hud->FindRenderNode(side == 0 ? "SlotFullL" : "SlotFullR");
        Zaviz::PTexture* picture = HudPicture::TexBase(node);
        return node && node->isEnabled() && picture ? picture->getName() : "";
    }
    std::string GuideText(const char* group, int32_t command) const
    {
        CGuideLayoutParam* layout = m_player->GetGuideLayout();
        CGuideGroupParam* found = layout ? layout->FindGroup(group) : nullptr;
        CGuideSlotParam* slot = found ? found->FindSlot(command, GuideGesture_None) : nullptr;
        return slot ? slot->GetTextId() : "";
    }
    bool GroupEnabled(const char* group) const
    {
        CGuideLayoutParam* layout = m_player->GetGuideLayout();
        CGuideGroupParam* found = layout ? layout->FindGroup(group) : nullptr;
        return found && found->IsEnabled();
    }
    // The emissive tint and alpha of a window slot.
    std::pair<float, float> Tint(int32_t slot) const
    {
        Zaviz::PRenderNode* node = m_comparator->GetCarouselHud()->GetItemNode(slot);
        Vector4 colour = Vector4::constructXYZW(-1.0f, -1.0f, -1.0f, -1.0f);
        Vector4 alpha = colour;
        EXPECT_TRUE(HudPicture::GetVector(node, "colEmissive", colour));
        EXPECT_TRUE(HudPicture::GetVector(node, "fAlpha", alpha));
        EXPECT_FLOAT_EQ(colour.x, colour.w);
        return {colour.x, alpha.x};
    }
    bool Shown(const char* name) const
    {
        Zaviz::PRenderNode* node = m_comparator->GetCarouselHud()->FindRenderNode(name);
        return node && node->isEnabled();
    }

    CInfoManager* m_info = nullptr;
    Scripted<CComponentAnalyzer>* m_analyzer = nullptr;
    Scripted<CComponentComparator>* m_comparator = nullptr;
};

constexpr int32_t kValidate = KdUserCommandManagerQORV::kValidation;
constexpr int32_t kCancel = KdUserCommandManagerQORV::kCancel;
constexpr int32_t kCancelCommand = kGuideCancelCommand;

} // namespace

TEST_F(CComponentHQCarouselTest, TheBootPutsBothMachinesIntoTheComponentTable)
{
    CToolsBootObjects::RegisterKinds();
    for (const auto& [index, name] : {std::pair<int32_t, const char*>{5, "Analyzer"}, {6, "Comparator"}}) {
        SCOPED_TRACE(name);
        CComponent* component = CComponentManager::GetKindFactory(index)();
        EXPECT_STREQ(component->GetName(), name);
        EXPECT_EQ(component->GetType(), 4);
        CStepComponent* step = component->CreateStep();
        ASSERT_NE(step, nullptr);
        EXPECT_NE(step->GetParamOut(), nullptr);
        component->DestroyStep(step);
        delete component;
    }
}

TEST_F(CComponentHQCarouselTest, TheComparatorTakesTwoObjectsAndKeepsTheFirstAfterTheComparison)
{
    OpenCarousel("Comparator", m_comparator);
    EXPECT_EQ(m_comparator->GetCarouselHud()->GetMode(), 2);
    EXPECT_EQ(m_comparator->GetItem(m_comparator->GetCentre()), std::string("Knife"));
    EXPECT_EQ(SlotPicture(0), "");
    EXPECT_TRUE(Shown("ButtonL"));

    Press(kValidate);
    ASSERT_TRUE(FramesUntil([&] { return m_comparator->IsInChoose() && SelectionQuiet(); }));
    EXPECT_EQ(m_comparator->GetFirst(), 0);
    EXPECT_EQ(SlotPicture(0), "HCarousel_Knife.dds");
    EXPECT_EQ(GuideText("Cancel", kCancelCommand), "HGuide_TakeOut");
    EXPECT_EQ(GuideText("ComponentValidate", kValidate), "HGuide_Compare");
    EXPECT_FALSE(GroupEnabled("ComponentValidate")) << "the middle is the first object";
    EXPECT_EQ(Tint(2), std::make_pair(0.5f, 0.75f)) << "the chosen object is dimmed";
    EXPECT_EQ(Tint(3), std::make_pair(1.0f, 1.0f));

    // Validating the first object again does nothing.
    Press(kValidate);
    Frame(3);
    EXPECT_TRUE(m_comparator->IsInChoose());
    EXPECT_EQ(m_comparator->GetSecond(), -1);
    EXPECT_FALSE(Recorded("trigger HQTool::OnCompareObject"));

    // One turn and one validation start the comparison.
    Turn(m_comparator, CComponentCarousel::kRight);
    EXPECT_TRUE(GroupEnabled("ComponentValidate"));
    EXPECT_TRUE(Shown("ButtonL"));
    EXPECT_EQ(Tint(1), std::make_pair(0.5f, 0.75f)) << "the first object turned to the left";
    Press(kValidate);
    EXPECT_EQ(m_comparator->GetSecond(), 1);
    EXPECT_EQ(SlotPicture(1), "HCarousel_Rope.dds");
    EXPECT_EQ(GuideText("Cancel", kCancelCommand), "HGuide_CancelBack") << "the hints go during the pair";
    auto* machine = CHQToolComparator::GetInstance();
    ASSERT_TRUE(FramesUntil([&] { return machine->IsInProgress(); }));
    EXPECT_EQ(SlotPicture(0), "HCarousel_Knife.dds") << "the pair stays shown";
    EXPECT_EQ(SlotPicture(1), "HCarousel_Rope.dds");
    const CComponentParamOut* out = m_comparator->GetStep()->GetParamOut();
    EXPECT_STREQ(out->GetStrResult(0), "Knife");
    EXPECT_STREQ(out->GetStrResult(1), "Rope");
    // No script takes the pair in either order: the fallback plays.
    ASSERT_TRUE(FramesUntil([&] { return Logged("\"hqComparator_None_Nothing\""); }, 400));

    // After the comparison the second slot empties and the first stays chosen.
    ASSERT_TRUE(FramesUntil([&] { return m_comparator->IsInChoose() && SelectionQuiet(); }));
    EXPECT_EQ(m_comparator->GetFirst(), 0);
    EXPECT_EQ(m_comparator->GetSecond(), -1);
    EXPECT_EQ(SlotPicture(0), "HCarousel_Knife.dds");
    EXPECT_EQ(SlotPicture(1), "");
    EXPECT_EQ(Tint(2), std::make_pair(1.0f, 1.0f));
}

TEST_F(CComponentHQCarouselTest, CancelDropsTheChosenObjectBeforeTheToolCloses)
{
    OpenCarousel("Comparator", m_comparator);
    Press(kValidate);
    ASSERT_TRUE(FramesUntil([&] { return m_comparator->IsInChoose() && SelectionQuiet(); }));
    ASSERT_EQ(m_comparator->GetFirst(), 0);
    EXPECT_FALSE(m_comparator->CanCancel());

    // The first Cancel drops the first object; the player stays.
    Press(kCancel);
    EXPECT_EQ(m_comparator->GetFirst(), -1);
    EXPECT_EQ(SlotPicture(0), "");
    EXPECT_TRUE(SoundPlaying("Menu_Back"));
    EXPECT_EQ(GuideText("Cancel", kCancelCommand), "HGuide_CancelBack");
    EXPECT_EQ(GuideText("ComponentValidate", kValidate), "HGuide_Validate");
    EXPECT_TRUE(GroupEnabled("ComponentValidate"));
    ASSERT_TRUE(FramesUntil([&] { return SelectionQuiet(); }));
    EXPECT_TRUE(PlayerIn(m_player->GetRunState()));
    EXPECT_TRUE(m_comparator->CanCancel());

    // With nothing chosen, Cancel closes the tool through the player.
    Press(kCancel);
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_TRUE(Recorded("trigger HQTool::OnUnload"));
}

// With two objects chosen the comparator is busy with the pair (taking the
// second, then handing it to the machine) and never back in its main state,
// so it reads no Cancel, and the player refuses its own while an object is
// chosen: a Cancel as the second is taken and one during the comparison
// drop nothing and close nothing. The comparison's end drops the second;
// then Cancel drops the first and Cancel again closes.
TEST_F(CComponentHQCarouselTest, CancelWithTwoChosenWaitsForTheComparisonThenDropsTheFirstAndCloses)
{
    OpenCarousel("Comparator", m_comparator);
    Press(kValidate);
    ASSERT_TRUE(FramesUntil([&] { return m_comparator->IsInChoose() && SelectionQuiet(); }));
    Turn(m_comparator, CComponentCarousel::kRight);
    Press(kValidate);
    ASSERT_TRUE(m_comparator->IsInTakeSecond());
    EXPECT_FALSE(m_comparator->CanCancel());
    Press(kCancel);
    EXPECT_TRUE(m_comparator->IsInTakeSecond());
    EXPECT_EQ(m_comparator->GetFirst(), 0);
    EXPECT_EQ(m_comparator->GetSecond(), 1);
    EXPECT_EQ(SlotPicture(0), "HCarousel_Knife.dds");
    EXPECT_EQ(SlotPicture(1), "HCarousel_Rope.dds");
    auto* machine = CHQToolComparator::GetInstance();
    ASSERT_TRUE(FramesUntil([&] { return machine->IsInProgress(); }));
    EXPECT_EQ(m_comparator->GetSecond(), 1);
    Press(kCancel);

    // The pair was compared, and its end dropped the second object only.
    ASSERT_TRUE(FramesUntil([&] { return m_comparator->IsInChoose() && SelectionQuiet(); }, 400));
    EXPECT_TRUE(Logged("\"hqComparator_None_Nothing\""));
    const CComponentParamOut* out = m_comparator->GetStep()->GetParamOut();
    EXPECT_STREQ(out->GetStrResult(0), "Knife");
    EXPECT_STREQ(out->GetStrResult(1), "Rope");
    EXPECT_EQ(m_comparator->GetFirst(), 0);
    EXPECT_EQ(m_comparator->GetSecond(), -1);
    EXPECT_EQ(SlotPicture(0), "HCarousel_Knife.dds");
    EXPECT_EQ(SlotPicture(1), "");
    EXPECT_FALSE(SoundPlaying("Menu_Back"));
    EXPECT_TRUE(PlayerIn(m_player->GetRunState()));
    EXPECT_FALSE(Recorded("trigger HQTool::OnUnload"));
    // The hints back after the comparison say what Cancel and Validation do
    // with the first object still chosen.
    EXPECT_EQ(GuideText("Cancel", kCancelCommand), "HGuide_TakeOut");
    EXPECT_EQ(GuideText("ComponentValidate", kValidate), "HGuide_Compare");
    EXPECT_TRUE(GroupEnabled("ComponentValidate")) << "the middle is the second object";

    Press(kCancel);
    EXPECT_EQ(m_comparator->GetFirst(), -1);
    EXPECT_EQ(SlotPicture(0), "");
    EXPECT_TRUE(SoundPlaying("Menu_Back"));
    EXPECT_EQ(GuideText("Cancel", kCancelCommand), "HGuide_CancelBack");
    EXPECT_EQ(GuideText("ComponentValidate", kValidate), "HGuide_Validate");
    ASSERT_TRUE(FramesUntil([&] { return SelectionQuiet(); }));
    EXPECT_TRUE(PlayerIn(m_player->GetRunState()));
    Press(kCancel);
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_TRUE(Recorded("trigger HQTool::OnUnload"));
}

TEST_F(CComponentHQCarouselTest, TheAnalyzerMarksTheObjectsStillToAnalyse)
{
    m_info->SetAnalyzed("Rope", true);
    OpenCarousel("Analyzer", m_analyzer);
    CHCarousel* hud = m_analyzer->GetCarouselHud();
    EXPECT_EQ(hud->GetMode(), 1);
    // Five objects, Knife in the middle: the window shows Lamp, Key, Knife,
    // Rope, Glove and no ghost (the list wraps within the window).
    auto mark = [&](const char* name) {
        Zaviz::PRenderNode* node = hud->FindRenderNode(name);
        return node && node->isEnabled();
    };
    EXPECT_TRUE(mark("Item0_Analyzed"));
    EXPECT_TRUE(mark("Item2_Analyzed")) << "Knife";
    EXPECT_FALSE(mark("Item3_Analyzed")) << "Rope is analysed";

    // Validation hands Knife over; the analysis marks it, and the marks follow.
    Press(kValidate);
    EXPECT_EQ(m_analyzer->GetAnalysedIndex(), 0);
    EXPECT_FALSE(GroupEnabled("ComponentValidate")) << "no hints during the analysis";
    ASSERT_TRUE(FramesUntil([&] { return Recorded("trigger HQTool::OnAnalyzeObject"); }, 400));
    EXPECT_TRUE(Recorded("print Knife"));
    auto* machine = CHQToolAnalyzer::GetInstance();
    ASSERT_TRUE(FramesUntil([&] { return machine->IsInState(machine->GetRunState()); }));
    EXPECT_EQ(m_analyzer->GetAnalysedIndex(), -1);
    EXPECT_TRUE(GroupEnabled("ComponentValidate")) << "the hints come back";
    EXPECT_FALSE(mark("Item2_Analyzed")) << "Knife is analysed now";
}

TEST_F(CComponentHQCarouselTest, TheAnalyzerMarksNoPaddingAndKeepsHintsWithoutGuideLayoutAuto)
{
    // Two objects: the padding fills the wheel and never shows a mark.
    for (int i = 2; i < 5; ++i)
        m_info->SetEnabled(CInfoManager::kObject, m_info->FindItem(CInfoManager::kObject, kObjects[i]),
                           false);
    OpenCarousel("Analyzer", m_analyzer);
    m_player->SetGuideLayoutAuto(false);
    CHCarousel* hud = m_analyzer->GetCarouselHud();
    int marks = 0;
    for (int slot = 0; slot < 5; ++slot) {
        Zaviz::PRenderNode* node = hud->FindRenderNode(("Item" + std::to_string(slot) + "_Analyzed").c_str());
        marks += node && node->isEnabled();
    }
    EXPECT_EQ(marks, 2) << "Knife and Rope, not the padding";
    ASSERT_TRUE(GroupEnabled("ComponentValidate"));
    EXPECT_EQ(GuideText("ComponentValidate", kValidate), "HGuide_Analyze");
    EXPECT_EQ(GuideText("ComponentSelect", 31), "");
    Press(kValidate);
    EXPECT_TRUE(m_analyzer->IsFinished() || CHQToolAnalyzer::GetInstance()->IsInProgress());
    EXPECT_TRUE(GroupEnabled("ComponentValidate")) << "the hints stay during the analysis";
    EXPECT_TRUE(GroupEnabled("ComponentSelect"));
}

} // namespace ccomponenthqcarouseltest
