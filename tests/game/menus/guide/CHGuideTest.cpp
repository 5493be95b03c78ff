// The guide HUD on the demo root's guide screen (KdDemoGuideScene), saved
// by the engine's writer: templates measured
// by their "BottomRight", six copies per slot layout and sixteen anchor
// nodes lent and taken back, gesture pictures that replace the icon, the
// alpha of a hint, scenes with parts missing, and the guide drawing a
// context's hint through it.
#include "game/menus/guide/CHGuide.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/context/CContextGuided.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/text/PTextKadris.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/menus/guide/CGuideLayoutUI.h"
#include "game/menus/guide/CGuideManager.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/support/game/FrameStep.h"
#include "tools/dataroot/KdDemoGuideScene.h"

namespace {

// Keeps printed lines in memory so a test can check for a message by a part of it. The fixture
// makes it the current log in SetUp and puts the former log back in TearDown, before this object
// goes.
class LinesLog : public KdLog {
public:
    // Formats into a fixed buffer. A line longer than 511 characters is cut there, so Has cannot
    // find text beyond that point.
    void Print(const char* format, va_list arguments) override
    {
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        lines.push_back(line);
    }
    // Searches the lines printed since the fixture was built, not just the latest. The match is
    // case-sensitive and may start anywhere in a line.
    bool Has(const char* part) const
    {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Keyboard and mouse: the control kinds' inputs get the mouse's names.
class MouseCommands : public KdUserCommandManagerQORV {
public:
    int32_t GetDeviceType() override { return kDeviceTypeMouse; }
};

// The guide command whose input is "Arrows" with the mouse.
constexpr int kArrowsCommand = 31;
// The gesture number whose picture names end in "LeftRight". Number 2 gives names ending in "Up".
constexpr int kLeftRight = 4;

// Prepares the log, clock, dictionaries, pictures and managers, but saves no scene. A test calls
// SaveScene with the parts it wants before it calls LoadHud.
class CHGuideTest : public qorvtest::MediaDataRoot {
protected:
    // The dictionaries and pictures are written before the managers are created and initialised,
    // so the files are already on disk whenever a manager reads them.
    void SetUp() override
    {
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        m_previousLog = KdLog::GetCurrent();
        // The current log is global while m_log is a member of the fixture, so the pointer has to
        // be put back before the fixture is destroyed.
        KdLog::SetCurrent(&m_log);
        KdAnimatedObjectPool::Create();
        Zaviz::setAnimationClock(10.0f);
        // Tab-separated columns under a heading row. The last test gives the key "HGuide_Validate"
        // to a slot and expects "Validate" on the hint.
        m_root.Write("Common/Dictionary/UI/Menu.txt",
                     "Key\tText\r\nNONE\t-\r\nHGuide_Validate\tValidate\r\n");
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n8\t256\t32\r\n");
        // One picture for each source the gesture test asks: the command's icon, the plain
        // gesture, and the two combined, whose name joins "Arrows" and "LeftRight".
        SaveTexture("UI/DynamicTextureMouse", "Arrows_Medium");
        SaveTexture("UI/HGuide", "HGuide_LeftRight");
        SaveTexture("UI/AdditionalGestureMouse", "AdditionalGesture_ArrowsLeftRight");
        // Not a picture database: never acquired.
        m_root.Write("Common/UI/AdditionalGestureMouse/notes.txt", "not a texture");
        m_commands = KdCreateSingleton<MouseCommands>();
        m_commands->Setup();
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
    }
    // Undoes SetUp in reverse: text textures, then the UI manager, then the commands. Each manager
    // is shut down or released before its singleton is destroyed.
    void TearDown() override
    {
        m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        m_ui->Shutdown();
        KdDestroySingleton<KdUIManager>();
        m_commands->Release();
        // Created as MouseCommands but destroyed under the base class, the type this singleton is
        // kept under.
        KdDestroySingleton<KdUserCommandManager>();
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        KdLog::SetCurrent(m_previousLog);
        MediaDataRoot::TearDown();
    }

    // Writes a database "name.ZAVZ" holding a single 4x4 texture called "name.dds". The tests
    // compare the ".dds" name, so they check the texture found inside and not the file name.
    void SaveTexture(const char* folder, const char* name)
    {
        Save(folder, (std::string(name) + ".ZAVZ").c_str(), [name](Zaviz::PDatabase* database) {
            auto* texture = static_cast<Zaviz::PTexture*>(
                Make(database, Zaviz::PTexture::classDescriptor(), (std::string(name) + ".dds").c_str()));
            // A failed ASSERT returns from this lambda alone. The caller carries on, with the test
            // already marked as failed.
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        });
    }
    // Writes the scene at the path LoadHud reads. A later call with other options replaces it,
    // which the test on missing parts uses for each of its cases.
    void SaveScene(const KdDemoGuideScene::Options& options = {})
    {
        Save(CHGuide::kFolder, CHGuide::kSceneFile, [&options](Zaviz::PDatabase* database) {
            std::string error;
            EXPECT_TRUE(KdDemoGuideScene::Fill(database, options, error)) << error;
        });
    }
    // Gives a null texture a readable name, so a failed string comparison prints "(none)".
    static const char* NameOf(Zaviz::PTexture* texture) { return texture ? texture->getName() : "(none)"; }
    // Reads the picture bound to the "texBase" parameter of the node's first render instance, or
    // null when no texture is set there. The cast is unchecked: the node must be a visible render
    // node with at least one instance.
    static Zaviz::PTexture* TexBase(Zaviz::PNode* node)
    {
        auto* render = static_cast<Zaviz::PVisibleRenderNode*>(node);
        const Zaviz::PShaderInstance* shader = render->getFirstRenderInstance()->getShaderInstance();
        const int32_t index = shader->findParameter("texBase", 0);
        const Zaviz::PShaderParameterValue* value = shader->getParameterValue(uint32_t(index));
        return value && value->hasTextureTarget() ? value->payload.texture : nullptr;
    }

    // The UI manager is given this device's address in SetUp. As a member it outlives the
    // manager's shutdown in TearDown.
    Zaviz::PRecordingRenderInterface m_device{128, 128};
    MouseCommands* m_commands = nullptr;
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    LinesLog m_log;
    KdLog* m_previousLog = nullptr;
};

TEST_F(CHGuideTest, LoadMeasuresTheTemplatesAndLendsSixCopiesPerLayoutAndSixteenAnchors)
{
    SaveScene();
    CHGuide hud;
    ASSERT_TRUE(hud.LoadHud());
    for (int layout = 0; layout < kGuideSlotLayoutCount; ++layout) {
        const GuideSlotTemplate& slotTemplate = hud.GetSlotTemplate(layout);
        ASSERT_NE(slotTemplate.node, nullptr) << layout;
        EXPECT_NE(slotTemplate.text, nullptr) << layout;
        EXPECT_FALSE(slotTemplate.node->isEnabled()) << "templates are never drawn";
        EXPECT_FLOAT_EQ(slotTemplate.size.x, KdDemoGuideScene::kSlotWidth) << layout;
        EXPECT_FLOAT_EQ(slotTemplate.size.y, 0.0f) << layout;
        // Slots are measured in the x-z plane: width is x, height is z, and y stays 0.
        EXPECT_FLOAT_EQ(slotTemplate.size.z, KdDemoGuideScene::kSlotHeight) << layout;
    }

    // All six copies are held at once, so the next request for this layout has to fail while
    // another layout can still lend.
    std::vector<IGuideHudSlot*> taken;
    for (int index = 0; index < CHGuide::kSlotInstanceCount; ++index)
        taken.push_back(hud.TakeSlotInstance(GuideSlotLayout_OutLeft));
    for (IGuideHudSlot* slot : taken)
        ASSERT_NE(slot, nullptr);
    EXPECT_EQ(hud.TakeSlotInstance(GuideSlotLayout_OutLeft), nullptr) << "a seventh of one layout";
    EXPECT_NE(hud.TakeSlotInstance(GuideSlotLayout_OutRight), nullptr) << "another layout has its own";
    EXPECT_EQ(hud.TakeSlotInstance(8), nullptr);
    auto* copy = static_cast<CGuideSlotUIInst*>(taken[0]);
    EXPECT_NE(copy->GetRoot(), hud.GetSlotTemplate(GuideSlotLayout_OutLeft).node);
    EXPECT_TRUE(copy->GetRoot()->isEnabled()) << "a lent copy is visible";
    ASSERT_NE(copy->GetIconNode(), nullptr);
    ASSERT_NE(copy->GetGestureNode(), nullptr);
    ASSERT_NE(copy->GetSelectionNode(), nullptr);
    ASSERT_NE(copy->GetTextControl(), nullptr);
    EXPECT_FLOAT_EQ(copy->GetSize().z, KdDemoGuideScene::kSlotHeight);
    // The other five copies are still out, so this one is the layout's sole free copy and the next
    // request must return the same pointer.
    hud.ReleaseSlotInstance(taken[0]);
    EXPECT_FALSE(copy->GetRoot()->isEnabled());
    EXPECT_EQ(hud.TakeSlotInstance(GuideSlotLayout_OutLeft), taken[0]) << "given back, lent again";

    // Anchors come from one pool for all corners: sixteen taken as TopLeft use it up, and one
    // given back is later lent as BottomRight.
    std::vector<IGuideHudAnchor*> anchors;
    for (int index = 0; index < CHGuide::kAnchorInstanceCount; ++index)
        anchors.push_back(hud.TakeAnchorInstance(GuideAnchor_TopLeft));
    EXPECT_EQ(hud.TakeAnchorInstance(GuideAnchor_TopLeft), nullptr) << "a seventeenth anchor";
    ASSERT_NE(anchors[3], nullptr);
    ASSERT_NE(anchors[3]->GetNode(), nullptr);
    const Vector3 place = KdDemoGuideScene::AnchorPlace(GuideAnchor_TopLeft);
    EXPECT_FLOAT_EQ(anchors[3]->GetNode()->getLocalTransform().col[3].x, place.x);
    EXPECT_FLOAT_EQ(hud.GetAnchorTemplatePosition(anchors[3]).z, place.z);
    // Moves the lent node alone. Its x becomes 7, while the template position looked up through
    // the same anchor keeps its old x.
    hud.SetAnchorPosition(anchors[3], Vector3::constructXYZ(7.0f, 0.0f, 8.0f));
    EXPECT_FLOAT_EQ(anchors[3]->GetNode()->getLocalTransform().col[3].x, 7.0f);
    EXPECT_FLOAT_EQ(hud.GetAnchorTemplatePosition(anchors[3]).x, place.x) << "the template stays";
    copy->AttachTo(anchors[3]);
    EXPECT_EQ(copy->GetRoot()->getParent(), anchors[3]->GetNode());
    // Detached before the anchor is released, so the node goes back to the pool without the slot
    // under it.
    copy->Detach();
    EXPECT_EQ(copy->GetRoot()->getParent(), nullptr);
    hud.ReleaseAnchorInstance(anchors[3]);
    EXPECT_EQ(hud.TakeAnchorInstance(GuideAnchor_BottomRight), anchors[3]);

    hud.UnloadHud();
    EXPECT_FALSE(hud.IsLoaded());
    // One of the six OutRight copies was taken earlier, so five would still be free. The null
    // comes from the unload, not from an empty pool.
    EXPECT_EQ(hud.TakeSlotInstance(GuideSlotLayout_OutRight), nullptr);
    EXPECT_EQ(FindDatabase(CHGuide::kSceneFile), 0u);
}

TEST_F(CHGuideTest, AnAdditionalGesturePictureReplacesTheIconElseTheGestureShowsBesideIt)
{
    SaveScene();
    CHGuide hud;
    ASSERT_TRUE(hud.LoadHud());
    // Set by each successful lookup: true when the picture stands for icon and gesture together,
    // false when the gesture is shown beside the icon.
    bool replaced = false;
    EXPECT_STREQ(NameOf(hud.GetGestureTexture(kLeftRight, kArrowsCommand, replaced)),
                 "AdditionalGesture_ArrowsLeftRight.dds");
    EXPECT_TRUE(replaced);
    // Command 0 has no combined picture, so the lookup falls back to the plain gesture and turns
    // the flag from true back to false.
    EXPECT_STREQ(NameOf(hud.GetGestureTexture(kLeftRight, 0, replaced)), "HGuide_LeftRight.dds");
    EXPECT_FALSE(replaced);
    EXPECT_STREQ(NameOf(hud.GetCommandIconTexture(kArrowsCommand)), "Arrows_Medium.dds");
    EXPECT_EQ(hud.GetGestureTexture(2, 0, replaced), nullptr) << "no picture for Up";
    EXPECT_TRUE(m_log.Has("CHGuide::GetGestureTexture: no texture \"HGuide_Up\""));
    EXPECT_EQ(hud.GetTextureLoader().GetUsedCount(), 2u) << "the two pictures, not the notes";

    auto* copy = static_cast<CGuideSlotUIInst*>(hud.TakeSlotInstance(0));
    ASSERT_NE(copy, nullptr);
    // The gesture picture ends up in the node's "texBase" parameter, and setting null clears it
    // again.
    copy->SetGestureTexture(hud.GetGestureTexture(kLeftRight, 0, replaced));
    EXPECT_STREQ(NameOf(TexBase(copy->GetGestureNode())), "HGuide_LeftRight.dds");
    copy->SetGestureTexture(nullptr);
    EXPECT_EQ(TexBase(copy->GetGestureNode()), nullptr);
    hud.UnloadHud();
    EXPECT_EQ(hud.GetTextureLoader().GetUsedCount(), 0u);
}

TEST_F(CHGuideTest, HalfAlphaKeepsTheTextColourAndSetsItsAlphaTo127)
{
    SaveScene();
    CHGuide hud;
    ASSERT_TRUE(hud.LoadHud());
    auto* copy = static_cast<CGuideSlotUIInst*>(hud.TakeSlotInstance(0));
    ASSERT_NE(copy, nullptr);
    copy->GetTextControl()->SetColor(10, 20, 30, 255);
    // 0.5 * 255 is 127.5, and the fraction is dropped to give 127. Rounding would give 128.
    copy->SetAlpha(0.5f);
    uint32_t r = 0, g = 0, b = 0, a = 0;
    copy->GetTextControl()->GetColor(r, g, b, a);
    EXPECT_EQ(r, 10u);
    EXPECT_EQ(g, 20u);
    EXPECT_EQ(b, 30u);
    EXPECT_EQ(a, 127u);
}

TEST_F(CHGuideTest, ScenesWithPartsMissingLeaveOnlyThoseHintsOff)
{
    struct Case {
        const char* label;
        KdDemoGuideScene::Options options;
        const char* logged;
    };
    KdDemoGuideScene::Options noTemplate;
    noTemplate.missingTemplate = GuideSlotLayout_ActionLeft;
    KdDemoGuideScene::Options noCorner;
    noCorner.bottomRight = false;
    KdDemoGuideScene::Options noAnchors;
    noAnchors.anchors = false;
    KdDemoGuideScene::Options noTexts;
    noTexts.textTemplates = false;
    const Case cases[] = {
        {"a template missing", noTemplate, "no template \"Slot_Action_Left\""},
        {"no corners", noCorner, "has no \"BottomRight\""},
        {"no anchors", noAnchors, "no anchor node \"Group_BottomRight\""},
        {"no text templates", noTexts, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SaveScene(c.options);
        CHGuide hud;
        // Missing parts do not make loading fail. They are logged and the rest stays usable,
        // unlike a missing scene file, which makes LoadHud return false.
        ASSERT_TRUE(hud.LoadHud());
        EXPECT_TRUE(m_log.Has(c.logged));
        IGuideHudSlot* slot = hud.TakeSlotInstance(GuideSlotLayout_ActionLeft);
        // Null is expected just in the case that left this template out. The other cases must
        // still lend a copy.
        EXPECT_EQ(slot == nullptr, c.options.missingTemplate == GuideSlotLayout_ActionLeft);
        EXPECT_EQ(hud.TakeAnchorInstance(GuideAnchor_BottomRight) == nullptr, !c.options.anchors);
        if (slot) {
            // Without a "BottomRight" the template cannot be measured, so the copy is lent with a
            // width of 0.
            EXPECT_FLOAT_EQ(slot->GetSize().x, c.options.bottomRight ? KdDemoGuideScene::kSlotWidth : 0.0f);
            // In the case without text templates, these calls simply have to get through. Nothing
            // is read back.
            slot->SetText("Validate");
            slot->SetAlpha(0.25f);
        }
        // Unloaded before the next case saves a different scene under the same name.
        hud.UnloadHud();
    }
    // No scene at all: nothing to lend.
    std::filesystem::remove(Data(std::string(CHGuide::kFolder) + "/" + CHGuide::kSceneFile));
    CHGuide hud;
    EXPECT_FALSE(hud.LoadHud());
    EXPECT_TRUE(m_log.Has("CHGuide::Load: \"UI/HGuide/HGuide.ZAVZ\" cannot be loaded"));
    EXPECT_EQ(hud.TakeSlotInstance(0), nullptr);
    EXPECT_EQ(hud.TakeAnchorInstance(0), nullptr);
}

TEST_F(CHGuideTest, TheGuideShowsAContextsHintOnTheHudAndStopTakesItOff)
{
    SaveScene();
    CreateContextCommandPool();
    CreateContextManager();
    CGuidePools::Create();
    {
        // The inner scope destroys the context, its layout and the clock before the pools and the
        // context manager are taken down below.
        qorvtest::FrameStep clock{100.0f};
        ContextJournal journal;
        RecordingContext context(journal, "owner");
        CGuideLayoutParam layout(&context);
        context.SetGuideLayout(&layout);
        layout.SetEnabled(true);
        CGuideGroupParam* group =
            layout.AddGroup("Main", 3, GuideAnchor_BottomRight, GuideEffect_Slide, nullptr);
        ASSERT_NE(group->AddSlot(0, "HGuide_Validate", -1, 0), nullptr);
        group->SetEnabled(true);
        CQORVContextManager::GetInstance()->PushTop(context.GetChildIndex(), true);

        // The maker is static and must be set before the guide loads. It is what makes the cast of
        // GetHud to CHGuide valid.
        CGuideManager::SetHudMaker(&MakeGuideHud);
        auto guide = std::make_unique<CGuideManager>();
        guide->Load();
        auto* hud = static_cast<CHGuide*>(guide->GetHud());
        ASSERT_TRUE(hud->IsLoaded());
        guide->Start();
        for (int frame = 0; frame < 4; ++frame) {
            // Time moves on before each update, so the four updates run at four different frame
            // times.
            clock.Advance();
            guide->Update();
        }
        EXPECT_TRUE(hud->IsVisible());
        CGuideGroupUI* groupUI = guide->GetLayoutUI()->GetGroupUI(0);
        ASSERT_NE(groupUI, nullptr);
        ASSERT_EQ(groupUI->GetSlotCount(), 1);
        auto* copy = static_cast<CGuideSlotUIInst*>(groupUI->GetSlotUI(0)->GetInstance());
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->GetTextControl()->GetLayout()->GetLine(0), "Validate") << "the \"Menu\" text";
        // The copy hangs under the anchor's node, so the offsets checked below are relative to the
        // anchor.
        EXPECT_EQ(copy->GetRoot()->getParent(), groupUI->GetAnchorInstance()->GetNode());
        EXPECT_TRUE(copy->GetIconNode()->isEnabled());
        EXPECT_FALSE(copy->GetGestureNode()->isEnabled());
        // Moving the copy left by its full width puts its right edge on the anchor. The z offset
        // does the same for the bottom edge with the height.
        EXPECT_FLOAT_EQ(copy->GetRoot()->getLocalTransform().col[3].x, -KdDemoGuideScene::kSlotWidth)
            << "BottomRight aligned";
        EXPECT_FLOAT_EQ(copy->GetRoot()->getLocalTransform().col[3].z, KdDemoGuideScene::kSlotHeight);
        const Vector3 place = KdDemoGuideScene::AnchorPlace(GuideAnchor_BottomRight);
        // The alignment offset sits on the copy's root, so the anchor itself remains at its
        // template's place.
        EXPECT_FLOAT_EQ(groupUI->GetAnchorInstance()->GetNode()->getLocalTransform().col[3].x, place.x);
        guide->Render();

        guide->Stop();
        EXPECT_FALSE(hud->IsVisible());
        // The copy is still readable after Stop because the HUD keeps its copies until Unload.
        // Stop has taken it off the anchor and hidden it.
        EXPECT_EQ(copy->GetRoot()->getParent(), nullptr);
        EXPECT_FALSE(copy->GetRoot()->isEnabled());
        guide->Unload();
        guide.reset();
        CGuideManager::SetHudMaker(nullptr);
        // The layout is declared after the context and so destroyed first. Clearing the pointer
        // keeps the context from holding a dead layout.
        context.SetGuideLayout(nullptr);
    }
    // Taken down in the reverse of the order they were created in.
    CGuidePools::Destroy();
    DestroyContextManager();
    DestroyContextCommandPool();
}

} // namespace
