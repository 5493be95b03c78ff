// Screens on a running engine with the UI manager drawing on a recording
// render interface: the UI camera, what a hidden or shown screen draws, the
// life of an internal screen, the device data dropped on hide, and the
// screen quad.
#include "framework/media/KdUserInterface.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PSegmentSet.h"
#include "framework/media/KdInternalUserInterface.h"
#include "framework/media/KdUIManager.h"
#include "tests/framework/media/MediaDataRoot.h"

namespace {

// An internal screen that counts how often its device data are dropped.
class CountingScreen : public KdInternalUserInterface {
public:
    // With both holds off the screen does not wait in its appear or disappear state. The order
    // value matters only to the manager's sorting.
    explicit CountingScreen(const char* name, bool holdAppear = false, bool holdDisappear = false,
                            int32_t orderValue = 0)
        : KdInternalUserInterface(name, holdAppear, holdDisappear, orderValue, 1280, 1280)
    {
    }
    // Replaces the base method without calling it, so a hide is only counted here and no device
    // data are dropped through this call.
    void ReleaseRenderData() override { ++released; }
    void OnInit() override { ++inits; }
    int released = 0;
    int inits = 0;
};

class KdUserInterfaceTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        // The data root comes first because the manager is built on top of it; TearDown undoes the
        // two in the opposite order.
        MediaDataRoot::SetUp();
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
    }
    void TearDown() override
    {
        KdDestroySingleton<KdUIManager>();
        MediaDataRoot::TearDown();
    }

    // The manager is given this device's address. A member lives until after TearDown, so the
    // device outlasts the manager.
    Zaviz::PRecordingRenderInterface m_device{64, 64};
    KdUIManager* m_ui = nullptr;
};

} // namespace

TEST_F(KdUserInterfaceTest, InitHangsTheOrthographicUICameraUnderTheRootNode)
{
    CountingScreen screen("ICamera");
    ASSERT_TRUE(screen.Init());
    EXPECT_EQ(screen.inits, 1);
    ASSERT_NE(screen.GetDatabase(), nullptr);
    EXPECT_EQ(std::string(screen.GetRootNode()->getName()), "UIRootNode");
    Zaviz::PCameraNode* camera = screen.GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(std::string(camera->getName()), "UICamera");
    EXPECT_EQ(camera->getParent(), screen.GetRootNode());
    EXPECT_FALSE(camera->isPerspective());
    float left = 0, right = 0, bottom = 0, top = 0;
    camera->getOrthographicExtents(&left, &right, &bottom, &top);
    // The view spans 1280 by 720 units centred on the origin, so a node's coordinates divided by
    // 640 and 360 give screen positions from -1 to 1.
    EXPECT_EQ(left, -640.0f);
    EXPECT_EQ(right, 640.0f);
    EXPECT_EQ(bottom, -360.0f);
    EXPECT_EQ(top, 360.0f);
    // With the eye at y = -250, these planes cover y from -249.9 to 10, so the plane y = 0 lies
    // inside the view.
    EXPECT_FLOAT_EQ(camera->getNearPlane(), 0.1f);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), 260.0f);
    // The eye at (0, -250, 0), z up, looking along +y (the camera's -z).
    const auto& world = camera->getWorldMatrix();
    EXPECT_EQ(world.col[3].y, -250.0f);
    EXPECT_EQ(world.col[1].z, 1.0f);
    EXPECT_EQ(-world.col[2].y, 1.0f);
    screen.Release();
    EXPECT_EQ(screen.GetDatabase(), nullptr);
}

TEST_F(KdUserInterfaceTest, OnlyAShownScreenDrawsAndItClearsTheDepthFirst)
{
    CountingScreen screen("IDraw");
    ASSERT_TRUE(screen.Init());
    // Calls recorded during Init are dropped, so what follows comes from Render alone.
    m_device.ClearCalls();
    screen.Render();
    EXPECT_TRUE(m_device.GetCalls().empty()) << "a screen never shown draws nothing";

    screen.Appear();
    EXPECT_TRUE(screen.IsVisible());
    screen.Render();
    ASSERT_FALSE(m_device.GetCalls().empty());
    // The clear has to be the very first call; depth left by earlier drawing could otherwise hide
    // the screen.
    EXPECT_EQ(m_device.GetCalls().front(), "clear 2");

    screen.Disappear();
    m_device.ClearCalls();
    screen.Render();
    EXPECT_TRUE(m_device.GetCalls().empty()) << "a hidden screen draws nothing";
    screen.Release();
}

TEST_F(KdUserInterfaceTest, AnInternalScreenWithoutHoldsIsIdleAtOnceAndGoneAtOnce)
{
    CountingScreen screen("ILife");
    ASSERT_TRUE(screen.Init());
    EXPECT_FALSE(screen.IsVisible());
    // Enabled and visible are separate flags: a fresh screen is enabled though not yet shown.
    EXPECT_TRUE(screen.IsEnabled()) << "the enabled flag starts set";
    screen.Appear();
    EXPECT_TRUE(screen.IsInIdle());
    screen.Disappear();
    // Without a hold the disappear state is left within the call, and no state remains.
    EXPECT_EQ(screen.GetState(), nullptr);
    EXPECT_FALSE(screen.IsVisible());

    CountingScreen held("IHeld", true, true);
    ASSERT_TRUE(held.Init());
    held.Appear();
    EXPECT_TRUE(held.IsInAppear());
    // Disappear is accepted while the appear state is still held; the screen need not pass through
    // idle first.
    held.Disappear();
    EXPECT_TRUE(held.IsInDisappear());
    EXPECT_TRUE(held.IsVisible()) << "still shown until its disappear ends";
    // A held state ends only when it is told to, and leaving the disappear state is what hides the
    // screen.
    held.LeaveState();
    EXPECT_FALSE(held.IsVisible());
    screen.Release();
    held.Release();
}

TEST_F(KdUserInterfaceTest, ReleaseOnHideDecidesWhetherTheDeviceDataAreDropped)
{
    CountingScreen screen("IRelease");
    ASSERT_TRUE(screen.Init());
    EXPECT_TRUE(screen.IsReleaseRenderDataOnHide());
    screen.Appear();
    screen.Disappear();
    EXPECT_EQ(screen.released, 1);

    // With the hook off the next hide must not drop the data, so the count stays at the 1 left by
    // the first hide.
    screen.SetDisappearHookEnabled(false);
    screen.Appear();
    screen.Disappear();
    EXPECT_EQ(screen.released, 1);
    screen.Release();
}

TEST_F(KdUserInterfaceTest, FindControlOfAnUnknownNameIsNull)
{
    // Init is not called, so the lookups must also cope with a screen that has no database yet.
    CountingScreen screen("IFind");
    EXPECT_EQ(screen.FindControl("Nothing"), nullptr);
    EXPECT_EQ(screen.FindControl(nullptr), nullptr);
    EXPECT_EQ(screen.FindTextControl(nullptr, "Nothing"), nullptr);
}

TEST_F(KdUserInterfaceTest, TheScreenQuadIsAWhiteStripOverTheGivenRectangle)
{
    CountingScreen screen("IQuad");
    ASSERT_TRUE(screen.Init());
    // Preset to a value that is not success, so the 0 below must have been written by the call.
    Zaviz::PResult result = -1;
    Zaviz::PSegmentSet* quad =
        KdInternalUserInterface::CreateScreenQuad(screen.GetDatabase(), -1.0f, 1.0f, -0.5f, 0.5f, &result);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(result, 0);
    // Finding the text at position 0 is a prefix test, which leaves room for a suffix in the name.
    EXPECT_EQ(std::string(quad->getName()).rfind("cameraSpaceSegmentSet", 0), 0u);
    Zaviz::PRenderDataSource* source = quad->getSegment(0);
    ASSERT_EQ(source->getStreamCount(), 2u);
    EXPECT_EQ(source->getStream(0)->getRenderType(), Zaviz::PRenderDataType::screenVertex());
    EXPECT_EQ(source->getStream(1)->getRenderType(), Zaviz::PRenderDataType::color());
    const auto* positions = static_cast<const float*>(source->getStream(0)->getStreamData());
    // Two floats per corner in strip order: top left, bottom left, top right, bottom right.
    // Another order would make the two triangles cross instead of filling the rectangle.
    const float expected[8] = {-1.0f, 0.5f, -1.0f, -0.5f, 1.0f, 0.5f, 1.0f, -0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(positions[i], expected[i]) << i;
    const auto* colours = static_cast<const float*>(source->getStream(1)->getStreamData());
    // Four corners with four colour components each make 16 values.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(colours[i], 1.0f) << i;
    // Without a database there is no quad, and the reason comes back through the result argument.
    EXPECT_EQ(KdInternalUserInterface::CreateScreenQuad(nullptr, 0, 1, 0, 1, &result), nullptr);
    EXPECT_EQ(result, Zaviz::P_NULL_POINTER);
    screen.Release();
}

TEST_F(KdUserInterfaceTest, TheManagerKeepsScreensByOrderValueAndDrivesThem)
{
    CountingScreen late("ILate", false, false, 5);
    CountingScreen early("IEarly", false, false, 1);
    CountingScreen same("ISame", false, false, 1);
    m_ui->RegisterScreen(&late);
    m_ui->RegisterScreen(&early);
    m_ui->RegisterScreen(&same);
    // After three calls the order is IEarly, ISame, ILate. Registering IEarly again takes it out
    // and puts it behind ISame, which has the same value 1, but still ahead of ILate with 5.
    m_ui->RegisterScreen(&early); // once only: it moves after its equals
    std::string order;
    for (KdUserInterface* screen : m_ui->GetScreens())
        order += std::string(screen->GetName()) + " ";
    EXPECT_EQ(order, "ISame IEarly ILate ");
    m_ui->UnregisterScreen(&same);
    EXPECT_EQ(m_ui->GetScreens().GetCount(), 2u);
    // The remaining screens were neither initialised nor shown, so updating them must work without
    // a database and rendering must draw nothing.
    m_ui->UpdateScreens();
    m_device.ClearCalls();
    m_ui->RenderScreens();
    EXPECT_TRUE(m_device.GetCalls().empty());
    // The manager outlives these local screens and was given their addresses, so they must be
    // taken out before the function ends.
    m_ui->UnregisterScreen(&late);
    m_ui->UnregisterScreen(&early);
}

TEST_F(KdUserInterfaceTest, ANodesScreenRectSpansItsBoxCorners)
{
    CountingScreen screen("IRect");
    ASSERT_TRUE(screen.Init());
    Zaviz::PNode* node = screen.GetRootNode();
    // x is divided by half the view width, -320 / 640 = -0.5 and 640 / 640 = 1, and z by half its
    // height, -180 / 360 = -0.5 and 360 / 360 = 1. y is the viewing direction and does not affect
    // the rectangle.
    node->setBounds(Vector3::constructXYZ(-320.0f, -5.0f, -180.0f),
                    Vector3::constructXYZ(640.0f, 5.0f, 360.0f));
    float left = 0, bottom = 0, right = 0, top = 0;
    // The corners come as left, bottom, right, top, unlike the camera's extents, which come as
    // left, right, bottom, top.
    ASSERT_TRUE(KdUIManager::GetNodeScreenRect(node, left, bottom, right, top));
    EXPECT_FLOAT_EQ(left, -0.5f);
    EXPECT_FLOAT_EQ(bottom, -0.5f);
    EXPECT_FLOAT_EQ(right, 1.0f);
    EXPECT_FLOAT_EQ(top, 1.0f);
    EXPECT_FALSE(KdUIManager::GetNodeScreenRect(nullptr, left, bottom, right, top));
    screen.Release();
}
