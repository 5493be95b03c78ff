// The photo detail on a written "HPhotoDetail-C" element whose frame
// "PhotoScale" is rotated and scaled, with the mouse and the left button the
// test scripts: the round trip between screen and photo coordinates, the
// selector held on the photo's edge, a validation without moving, a click
// held over from before, "Back" under the simple player only, a replayed
// answer, a frame of no size, and the "Grid" the end event carries.
#include "game/components/photo/CComponentPhotoDetail.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/context/CContext.h"
#include "engine/core/scene/PNode.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "game/common/grid/CGrid.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/photo/CHPhotoDetail.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/framework/media/ScriptedInput.h"
#include "tests/game/components/book/BookFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentphotodetailtest {

namespace {

using namespace qorvtest;

// Replaces the two input reads of the page with plain fields, so a test sets the mouse and the
// button directly and the rest of the component runs unchanged. The mouse is given in screen
// units, where 1 stands for 640 virtual units across and 360 up.
class ScriptedPhotoDetail : public CComponentPhotoDetail {
public:
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    // Stays set through the frames of one Frame call and is cleared when that call ends.
    bool click = false;

protected:
    void ReadMouse(float& x, float& y) override
    {
        x = mouseX;
        y = mouseY;
    }
    bool IsClickPressed() override { return click; }
};

// A node of that COLLADA name under the parent at the local transform.
Zaviz::PNode* AddNode(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada,
                      const Matrix4& local)
{
    // The node's own name gets the suffix "Node", so it differs from the COLLADA name given to it
    // in the next line.
    auto* node = animtest::make<Zaviz::PNode>(database, (collada + "Node").c_str());
    animtest::setColladaName(database, node, collada);
    node->setLocalTransform(local);
    parent->addChild(node);
    return node;
}

Matrix4 Translation(float x, float y, float z)
{
    Matrix4 matrix = Matrix4::constructIdentity();
    matrix.setTranslation(Vector3::constructXYZ(x, y, z));
    return matrix;
}

class CComponentPhotoDetailTest : public BookFixture {
protected:
    // The frame: centred at (100, 0, 50) on the virtual screen, turned by
    // 30 degrees in the UI plane and scaled by 2; one unit right is 150
    // virtual units away, one unit up 90. rightLength 0 damages it.
    void WriteHud(float rightLength = 75.0f)
    {
        SaveHud("HPhotoDetail", "HPhotoDetail-C", [&](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
            // 0.5235988 radians are 30 degrees. The turn is about Y because the UI plane is
            // spanned by X and Z.
            Matrix4 frame = Matrix4::constructRotationY(0.5235988f);
            // Scales the three axis columns and leaves the translation column alone; the centre is
            // set afterwards and so is not doubled.
            for (int column = 0; column < 3; ++column)
                frame.col[column] = Vector4::constructXYZW(
                    frame.col[column].x * 2.0f, frame.col[column].y * 2.0f, frame.col[column].z * 2.0f, 0.0f);
            frame.setTranslation(Vector3::constructXYZ(100.0f, 0.0f, 50.0f));
            Zaviz::PNode* centre = AddNode(database, scene.sceneRoot, "PhotoScale", frame);
            // The offset is local to the scaled frame: 75 becomes 150 virtual units and the 45
            // below becomes 90. A rightLength of 0 puts this node on the centre, which leaves the
            // frame without a width.
            AddNode(database, centre, "PhotoScaleRight", Translation(rightLength, 0.0f, 0.0f));
            AddNode(database, centre, "PhotoScaleUp", Translation(0.0f, 0.0f, 45.0f));
            // The photo picture sits at the same place as the frame's centre, so a selector that
            // starts on the photo starts at photo coordinates (0, 0).
            MakeHudPicture(database, scene.sceneRoot, "Photo", "Frame.dds",
                           Vector3::constructXYZ(100.0f, 0.0f, 50.0f));
            MakeHudPicture(database, scene.sceneRoot, "Selector", "Selector.dds");
            AddNode(database, scene.sceneRoot, "Back", Matrix4::constructIdentity());
        });
    }
    // The HUD, the picture and the dialogue text are all written before LoadInterfaces. The file
    // name "Crime" and the block "Quiz_Look_0" are the ones GiveStep puts into the step.
    void SetUp() override
    {
        BookFixture::SetUp();
        WriteHud();
        Save("UI/HPhotoDetail", "Crime.ZAVZ", [&](Zaviz::PDatabase* database) {
            auto* texture = animtest::make<Zaviz::PTexture>(database, "Crime.dds");
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        });
        WriteDialogs("Quiz", {{"Quiz_Look_0_01", "What is wrong?"}});
        m_manager->LoadInterfaces();
        m_parent.AddChild(&m_owner);
        // The owner is pushed by its child index, so it has to be added to the parent first.
        m_parent.PushTop(m_owner.GetChildIndex(), false);
        m_owner.SetFinishedWanted(false);
        m_photo.SetOwner(&m_owner, nullptr);
        CGridPools::CreateGridPools();
    }
    // Takes things down in the reverse order of use: the page stops, the step gives up its
    // pictures, is detached and then destroyed, and the grid pools go last. The checks are needed
    // because a test may have stopped the page itself or never given it a step.
    void TearDown() override
    {
        if (m_photo.IsRunning())
            m_photo.Stop();
        if (CStepComponent* step = m_photo.GetStep()) {
            step->GetParamIn()->UnloadPictures();
            m_photo.SetStep(nullptr);
            m_photo.DestroyStep(step);
        }
        m_parent.RemoveChild(m_owner.GetChildIndex());
        BookFixture::TearDown();
        CGridPools::DestroyGridPools();
    }
    // Makes a step, loads its pictures and hands it to the page; call it before Start. Whoever
    // replaces the step must unload its pictures, detach it and destroy it, as TearDown does.
    CStepComponent* GiveStep(int32_t mode = CComponent::kPlayerSimple)
    {
        CStepComponent* step = m_photo.CreateStep();
        EXPECT_NE(step, nullptr);
        step->GetParamIn()->SetBlock("Quiz_Look_0");
        step->GetParamIn()->SetLayout("C");
        step->GetParamIn()->SetId("Crime");
        step->GetParamIn()->LoadPictures();
        m_photo.SetStep(step);
        m_photo.SetPlayerMode(mode);
        return step;
    }
    // The clock and the sound move on before the page updates, so the page sees the new time. The
    // click is dropped after the whole call, so with a count above 1 it stays pressed for that
    // many frames.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            AdvanceAnimationClock();
            m_sound->Update();
            m_photo.Update();
        }
        m_photo.click = false;
    }
    // Brings the page to the state in which it takes an answer. It allows 30 frames to become
    // ready, then asks it to advance and runs one more frame. A failed ASSERT leaves this helper,
    // not the test.
    void Open()
    {
        m_photo.Start();
        for (int frame = 0; frame < 30 && !m_photo.IsReady(); ++frame)
            Frame();
        ASSERT_TRUE(m_photo.IsReady());
        m_photo.SetAdvance(true);
        Frame();
        ASSERT_TRUE(m_photo.IsInAnswer());
    }
    CHPhotoDetail* Hud() const { return m_photo.GetPhotoHud(); }

    CContext m_parent;
    CContext m_owner;
    ScriptedPhotoDetail m_photo;
};

TEST_F(CComponentPhotoDetailTest, ScreenAndPhotoCoordinatesRoundTripOnATurnedScaledFrame)
{
    GiveStep();
    Open();
    const struct {
        float x;
        float y;
    } points[] = {{0.15f, 0.14f}, {0.3f, 0.0f}, {0.05f, 0.3f}, {0.2f, 0.2f}};
    for (const auto& point : points) {
        float u = 0.0f;
        float v = 0.0f;
        ASSERT_TRUE(m_photo.ScreenToPhoto(point.x, point.y, u, v));
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(m_photo.PhotoToScreen(u, v, x, y));
        EXPECT_NEAR(x, point.x, 1e-5f);
        EXPECT_NEAR(y, point.y, 1e-5f);
    }
    // The frame's own points: its centre is (0, 0), its right point (1, 0).
    float u = 1.0f;
    // Both outputs start at 1, so a conversion that returned true without writing them could not
    // pass for the centre's (0, 0).
    float v = 1.0f;
    ASSERT_TRUE(m_photo.ScreenToPhoto(100.0f / 640.0f, 50.0f / 360.0f, u, v));
    EXPECT_NEAR(u, 0.0f, 1e-5f);
    EXPECT_NEAR(v, 0.0f, 1e-5f);
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(m_photo.PhotoToScreen(1.0f, 0.0f, x, y));
    Zaviz::PNode* right = Hud()->GetFrameRight();
    // The node's world matrix is brought up to date before it is read. Its x and z are compared
    // because the UI plane has no y; multiplying by 640 and 360 turns screen units into virtual
    // ones.
    right->updateWorldMatrix();
    EXPECT_NEAR(x * 640.0f, right->getWorldMatrix().getTranslation().x, 1e-3f);
    EXPECT_NEAR(y * 360.0f, right->getWorldMatrix().getTranslation().z, 1e-3f);
}

TEST_F(CComponentPhotoDetailTest, TheSelectorStaysOnThePhotoAndAClickAnswersItsPosition)
{
    CStepComponent* step = GiveStep();
    Open();
    EXPECT_TRUE(Hud()->GetSelector()->isEnabled());
    // Far outside the frame, the selector stops at its edge.
    const struct {
        float x;
        float y;
    } outside[] = {{1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 0.1f}};
    for (const auto& mouse : outside) {
        m_photo.mouseX = mouse.x;
        m_photo.mouseY = mouse.y;
        Frame();
        float u = 0.0f;
        float v = 0.0f;
        ASSERT_TRUE(m_photo.ScreenToPhoto(m_photo.GetSelectorX(), m_photo.GetSelectorY(), u, v));
        EXPECT_LE(std::fabs(u), 1.0001f);
        EXPECT_LE(std::fabs(v), 1.0001f);
        // At least one of the two coordinates must have size 1. Together with the limits above,
        // this tells a selector held on the edge from one that stayed somewhere inside.
        EXPECT_TRUE(std::fabs(std::fabs(u) - 1.0f) < 1e-4f || std::fabs(std::fabs(v) - 1.0f) < 1e-4f)
            << mouse.x << ", " << mouse.y;
    }
    // Inside, it follows the mouse; a click answers there, in orange.
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    // Goes backwards from the wanted answer (0.25, -0.5) to the mouse position that should give
    // it, so the expected result does not depend on the turn and scale of the frame.
    ASSERT_TRUE(m_photo.PhotoToScreen(0.25f, -0.5f, mouseX, mouseY));
    m_photo.mouseX = mouseX;
    m_photo.mouseY = mouseY;
    // The mouse moves and the button is pressed in the same frame, so the answer must use the new
    // position and not the selector's previous one.
    m_photo.click = true;
    Frame();
    ASSERT_TRUE(m_photo.IsInValidated());
    EXPECT_NEAR(step->GetParamOut()->GetPosX(), 0.25f, 1e-4f);
    EXPECT_NEAR(step->GetParamOut()->GetPosY(), -0.5f, 1e-4f);
    EXPECT_TRUE(step->GetParamOut()->IsValidated());
    EXPECT_TRUE(Hud()->IsSelectorValidated());
    Vector4 colour = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    // The colour is checked when the selector's material offers that vector; otherwise
    // IsSelectorValidated above has to do.
    if (HudPicture::GetVector(Hud()->GetSelector(), "colEmissive", colour)) {
        EXPECT_NEAR(colour.y, 0.6f, 1e-5f);
    }
    Frame(20);
    EXPECT_TRUE(m_photo.IsFinished());
}

TEST_F(CComponentPhotoDetailTest, AClickWithoutMovingAnswersThePhotosCentre)
{
    CStepComponent* step = GiveStep();
    Open();
    // The mouse sits where the selector starts: on the photo node.
    float x = 0.0f;
    float y = 0.0f;
    // The photo's centre on the screen is worked out from the frame and compared with the selector
    // before the mouse has been set for this test.
    ASSERT_TRUE(m_photo.PhotoToScreen(0.0f, 0.0f, x, y));
    EXPECT_NEAR(m_photo.GetSelectorX(), x, 1e-5f);
    EXPECT_NEAR(m_photo.GetSelectorY(), y, 1e-5f);
    m_photo.mouseX = x;
    m_photo.mouseY = y;
    m_photo.click = true;
    Frame();
    ASSERT_TRUE(m_photo.IsInValidated());
    EXPECT_NEAR(step->GetParamOut()->GetPosX(), 0.0f, 1e-4f);
    EXPECT_NEAR(step->GetParamOut()->GetPosY(), 0.0f, 1e-4f);

    // The end event's "Grid" holds (x, y, 0, 0); it stays the component's
    // until its next use.
    KdLSTriggerParamGroup parameters;
    // The result goes into parameter 1, so room for two parameters is made first.
    parameters.SetTriggerParamCount(2);
    m_photo.PushResult(parameters);
    const KdLSTriggerParam* param = parameters.GetTriggerParam(1);
    ASSERT_NE(param, nullptr);
    EXPECT_STREQ(param->m_typeName.GetText(), "Grid");
    const auto* grid = static_cast<const CGrid*>(param->m_object);
    // The parameter points at the component's own grid and not at a copy, so it is valid as long
    // as the component keeps that grid.
    ASSERT_EQ(grid, m_photo.GetResultGrid());
    const Vector4 cells = grid->GetColor();
    EXPECT_NEAR(cells.x, step->GetParamOut()->GetPosX(), 1e-6f);
    EXPECT_NEAR(cells.y, step->GetParamOut()->GetPosY(), 1e-6f);
    EXPECT_EQ(cells.z, 0.0f);
    EXPECT_EQ(cells.w, 0.0f);
    EXPECT_FALSE(grid->IsScriptOwned());
    // Counted while one result grid is out. A second PushResult must leave the count as it is, and
    // a stop followed by a new start must lower it by one.
    const int32_t used = CGridPools::CountUsed(0);
    m_photo.PushResult(parameters);
    EXPECT_EQ(CGridPools::CountUsed(0), used) << "the previous grid went back";
    m_photo.Stop();
    m_photo.Start();
    EXPECT_EQ(m_photo.GetResultGrid(), nullptr);
    EXPECT_EQ(CGridPools::CountUsed(0), used - 1);
    for (int32_t pool = 1; pool < 3; ++pool)
        EXPECT_EQ(CGridPools::CountUsed(pool), 0) << "the cells went back with the grid";
}

TEST_F(CComponentPhotoDetailTest, TheMouseOfTheInputManagerMovesAndAHeldClickDoesNotAnswer)
{
    // The page reads the real input manager: the mouse at the window's pixel
    // (800, 410) of 1280 by 720, the left button held from before the page
    // is up until it is released and pressed again at frame 20.
    qorvtest::ScriptedInput input("0 mouse move 800 410\n0 mouse button 0 down\n15 mouse button 0 up\n"
                                  "20 mouse button 0 down\n22 mouse button 0 up\n",
                                  1280, 720);
    // The plain class is used here, not ScriptedPhotoDetail, so that its own reading of the mouse
    // and the button runs.
    CComponentPhotoDetail page;
    page.SetOwner(&m_owner, nullptr);
    CStepComponent* step = page.CreateStep();
    ASSERT_NE(step, nullptr);
    // No pictures are loaded for this step, so none are unloaded when it is destroyed below.
    step->GetParamIn()->SetLayout("C");
    page.SetStep(step);
    page.Start();
    int answeredAt = -1;
    for (int frame = 0; frame < 30 && answeredAt < 0; ++frame) {
        // The scripted input moves on before the page updates, so a press listed for frame 20 is
        // seen by the page in frame 20.
        input.Frame();
        AdvanceAnimationClock();
        if (page.IsReady())
            page.SetAdvance(true);
        page.Update();
        if (step->GetParamOut()->IsValidated())
            answeredAt = frame;
    }
    EXPECT_EQ(answeredAt, 20) << "the held click answers nothing, the new press does";
    float expectedU = 0.0f;
    float expectedV = 0.0f;
    // Pixels are measured from the middle of the window: 800 - 640 = 160 to the right and 410 -
    // 360 = 50 down, negative because the screen's y points up. The comparison expects an
    // unclamped position, so this point has to lie within the frame.
    ASSERT_TRUE(page.ScreenToPhoto(160.0f / 640.0f, 50.0f / -360.0f, expectedU, expectedV));
    EXPECT_NEAR(step->GetParamOut()->GetPosX(), expectedU, 1e-4f);
    EXPECT_NEAR(step->GetParamOut()->GetPosY(), expectedV, 1e-4f);
    // This page and its step belong to the test, and TearDown knows just m_photo, so they are
    // stopped, detached and destroyed here.
    page.Stop();
    page.SetStep(nullptr);
    page.DestroyStep(step);
}

TEST_F(CComponentPhotoDetailTest, BackIsShownUnderTheSimplePlayerOnly)
{
    const struct {
        int32_t mode;
        bool back;
    } cases[] = {{CComponent::kPlayerSimple, true},
                 {CComponent::kPlayerMiniGame, false},
                 {CComponent::kPlayerConclusion, false},
                 {CComponent::kPlayerTool, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The first round has no step yet. Later rounds give back the step of the round before,
        // since GiveStep makes a new one.
        if (CStepComponent* step = m_photo.GetStep()) {
            step->GetParamIn()->UnloadPictures();
            m_photo.SetStep(nullptr);
            m_photo.DestroyStep(step);
        }
        GiveStep(c.mode);
        m_photo.Start();
        // Checked straight after Start with no frame run: whether "Back" shows is settled by then.
        EXPECT_EQ(Hud()->IsBackShown(), c.back);
        EXPECT_NE(Hud()->GetPhoto(), nullptr);
        m_photo.Stop();
    }
}

TEST_F(CComponentPhotoDetailTest, AReplayedAnswerPutsTheSelectorOnItInOrange)
{
    CStepComponent* step = GiveStep();
    // The answer is put into the step before the page opens, as for a step that was answered
    // earlier.
    step->GetParamOut()->SetPosX(-0.5f);
    step->GetParamOut()->SetPosY(0.75f);
    step->GetParamOut()->SetValidated(true);
    Open();
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(m_photo.PhotoToScreen(-0.5f, 0.75f, x, y));
    EXPECT_NEAR(m_photo.GetSelectorX(), x, 1e-5f);
    EXPECT_NEAR(m_photo.GetSelectorY(), y, 1e-5f);
    EXPECT_TRUE(Hud()->IsSelectorValidated());
}

TEST_F(CComponentPhotoDetailTest, AFrameOfNoSizeAnswersNothing)
{
    // SetUp has already loaded a sound frame, so the interfaces are unloaded, the HUD is written
    // again with a right point on the centre, and they are loaded anew.
    m_manager->UnloadInterfaces();
    WriteHud(0.0f);
    m_manager->LoadInterfaces();
    CStepComponent* step = GiveStep();
    Open();
    float u = 0.0f;
    float v = 0.0f;
    EXPECT_FALSE(m_photo.ScreenToPhoto(0.1f, 0.1f, u, v));
    m_photo.mouseX = 0.2f;
    m_photo.mouseY = 0.1f;
    m_photo.click = true;
    Frame();
    EXPECT_TRUE(m_photo.IsInAnswer());
    EXPECT_FALSE(step->GetParamOut()->IsValidated());
    EXPECT_TRUE(Logged("has no usable size"));
    // The selector must keep finite coordinates although one axis of the frame has length 0, which
    // a plain division would turn into infinity or not-a-number.
    EXPECT_TRUE(std::isfinite(m_photo.GetSelectorX()));
    EXPECT_TRUE(std::isfinite(m_photo.GetSelectorY()));
}

} // namespace

} // namespace ccomponentphotodetailtest
