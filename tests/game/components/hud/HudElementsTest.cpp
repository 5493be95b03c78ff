// The small HUD elements on UI scenes saved by the engine's writer: the
// timer's countdown through a pause, a countdown of no time, the progress
// bar's label and its rewind when sent away early, the archive card's empty
// values and pictures, and the question's text.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridCell.h"
#include "game/common/grid/CGridContainer.h"
#include "game/components/hud/CHArchiveFile.h"
#include "game/components/hud/CHList.h"
#include "game/components/hud/CHProgressBar.h"
#include "game/components/hud/CHQuestion.h"
#include "game/components/hud/CHTimer.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/UIScene.h"
#include "tests/game/components/hud/HudScenes.h"

// This file's own names, apart from those of the files built with it.
namespace hudelementstest {

namespace {

using Zaviz::PTexture;

// Swallows all log lines while a test runs, so expected complaints do not clutter the output.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// The first line the control shows ("" for none).
std::string Shown(const KdUIText* text)
{
    // Each link may be missing: the control, its layout before any text is laid out, and the line
    // itself.
    const char* line = text && text->GetLayout() ? text->GetLayout()->GetLine(0) : nullptr;
    return line ? line : "";
}

// Sets up the engine hooks, a quiet log, a fixed clock and the two managers the elements need.
// Each test then saves its own scene and loads the element from it.
class HudElementsTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        // The log in use is kept so that TearDown can put it back. m_log dies with the fixture,
        // and the global pointer must not outlive it.
        m_previousLog = KdLog::GetCurrent();
        KdLog::SetCurrent(&m_log);
        KdAnimatedObjectPool::Create();
        // All times in the tests count from this 10: a clock of 12 means two seconds after an
        // element started in the first frame.
        Zaviz::setAnimationClock(10.0f);
        // Written before the managers start. The table holds the comparator's key and leaves out
        // the analyzer's, which the progress bar test relies on.
        m_root.Write("Common/Dictionary/UI/Menu.txt",
                     "Key\tText\r\nNONE\t-\r\nHProgressBar_Compare\tComparing\r\n");
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n64\t256\t32\r\n");
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
    }
    // Undoes SetUp in reverse: the text textures go before the UI manager, and the earlier log is
    // back before the base takes its part down.
    void TearDown() override
    {
        m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        m_ui->Shutdown();
        KdDestroySingleton<KdUIManager>();
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        KdLog::SetCurrent(m_previousLog);
        MediaDataRoot::TearDown();
    }

    // "UI/<folder>/<file>.ZAVZ": the fixture scene (without the root's
    // phases, so that nothing but the element plays on Root) and more.
    void SaveHud(const std::string& folder, const std::string& file, const qorvtest::UISceneOptions& options,
                 const std::function<void(Zaviz::PDatabase*, qorvtest::UIScene&)>& more)
    {
        // The callback runs while the scene is being written, so an element's extra nodes hang
        // under the same scene root and are saved with it.
        Save("UI/" + folder, (file + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
            qorvtest::UIScene scene = qorvtest::MakeUIScene(database, options);
            more(database, scene);
        });
    }
    static qorvtest::UISceneOptions NoPhases()
    {
        qorvtest::UISceneOptions options;
        options.intro = options.wait = options.extro = false;
        return options;
    }
    // The timer "HTimer-L" with "PointRoot" and its one-second clip "Play".
    void SaveTimer()
    {
        SaveHud("HTimer", "HTimer-L", NoPhases(), [](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
            qorvtest::AddTimerPoint(database, scene.sceneRoot);
        });
    }
    // The clock is absolute, not a step: Frame at 13 and then at 15 lets two seconds pass between
    // the two updates.
    template <class T> static void Frame(T& hud, float clock)
    {
        Zaviz::setAnimationClock(clock);
        hud.UpdateAnimations(true);
    }

    // The UI manager is given this device's address at Init, so it is a member and outlives the
    // Shutdown in TearDown.
    Zaviz::PRecordingRenderInterface m_device{128, 128};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    QuietLog m_log;
    KdLog* m_previousLog = nullptr;
};

TEST_F(HudElementsTest, APausedCountdownEndsItsDurationPlusThePauseAfterItsStart)
{
    SaveTimer();
    CHTimer timer("HTimer-L");
    ASSERT_TRUE(timer.LoadFromFolder("UI/HTimer", "HTimer-L.ZAVZ", KdLoader::DefaultLoadOptions));
    KdAnimatedObject* point = timer.GetPointRoot();
    ASSERT_NE(point, nullptr);

    timer.PoseAt(0.0f);
    // The clip lasts one second, so a countdown of four plays it at a speed of 1 / 4 = 0.25.
    timer.SetDuration(4.0f);
    timer.StartCountdown();
    EXPECT_FLOAT_EQ(timer.GetSpeed(), 0.25f);
    Frame(timer, 12.0f);
    EXPECT_NEAR(point->GetProgress(), 0.5f, 0.01f) << "two of four seconds";
    // Paused at clock 12 and resumed at 15. The frames between move the clock on, but the progress
    // has to stay at 0.5.
    timer.SetPaused(true);
    Frame(timer, 13.0f);
    Frame(timer, 15.0f);
    EXPECT_NEAR(point->GetProgress(), 0.5f, 0.01f) << "paused three seconds";
    timer.SetPaused(false);
    // One second after resuming: 0.5 + 1 * 0.25 = 0.75.
    Frame(timer, 16.0f);
    EXPECT_NEAR(point->GetProgress(), 0.75f, 0.01f) << "resumed at the countdown's speed";
    // The end falls at 10 + 4 + 3 = 17. At 16.9 the progress is about 0.975, still short of it,
    // and 17.2 is just past.
    Frame(timer, 16.9f);
    EXPECT_FALSE(point->IsAnimationFinished());
    Frame(timer, 17.2f);
    EXPECT_TRUE(point->IsAnimationFinished()) << "4 s of countdown and 3 s of pause after the start";
}

TEST_F(HudElementsTest, ACountdownOfNoTimeIsOverAsItStarts)
{
    SaveTimer();
    CHTimer timer("HTimer-L");
    ASSERT_TRUE(timer.LoadFromFolder("UI/HTimer", "HTimer-L.ZAVZ", KdLoader::DefaultLoadOptions));
    timer.PoseAt(0.0f);
    // Neither value gives a usable speed: one over 0 has no finite result, and one over -1 would
    // run backwards. Both must leave the speed at 1.
    for (float duration : {0.0f, -1.0f}) {
        timer.SetDuration(duration);
        timer.StartCountdown();
        Frame(timer, 10.0f);
        EXPECT_FLOAT_EQ(timer.GetSpeed(), 1.0f) << duration;
        // Posed on "Play", still: nothing counts down.
        KdAnimatedObject* point = timer.GetPointRoot();
        EXPECT_EQ(point->GetCurrentAnimation(), point->FindAnimation("Play")) << duration;
        EXPECT_FALSE(point->IsPlaying()) << duration;
    }
    // Resumed while posed, not counting down: the normal speed.
    timer.SetPaused(true);
    timer.SetPaused(false);
    EXPECT_FLOAT_EQ(timer.GetSpeed(), 1.0f);
}

TEST_F(HudElementsTest, AProgressBarSentAwayEarlyComesBackAtItsStart)
{
    qorvtest::UISceneOptions options = NoPhases();
    // The bar plays this clip on the scene's root, so the fixture scene has to be given it.
    options.clips = {"Progress"};
    SaveHud("HProgressBar", "HProgressBar", options,
            [](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
                qorvtest::AddHudText(database, scene.sceneRoot, "PlaneTexteAnalyseur");
            });
    CHProgressBar bar;
    ASSERT_TRUE(bar.Load(KdLoader::DefaultLoadOptions));
    KdAnimatedObject* root = bar.GetRootAnimatedObject();
    ASSERT_NE(root, nullptr);
    // The cast is unchecked and holds because the scene above writes this control as a text. The
    // assert after it only catches a missing one.
    auto* label = static_cast<KdUIText*>(bar.FindControl("PlaneTexteAnalyseur"));
    ASSERT_NE(label, nullptr);

    // The mode chooses the label's key, so it is set before Appear, which puts the text on the
    // control.
    bar.SetMode(CHProgressBar::kModeComparator);
    bar.Appear();
    EXPECT_STREQ(bar.GetLabel(), "Comparing");
    EXPECT_EQ(Shown(label), "Comparing");
    EXPECT_EQ(root->GetCurrentAnimation(), root->FindAnimation("Progress"));
    // Half a second into the clip: well under way but not over, so that the Disappear below cuts
    // it short.
    Frame(bar, 10.5f);
    EXPECT_FALSE(bar.IsFinished());
    EXPECT_GT(root->GetProgress(), 0.4f);

    bar.Disappear();
    EXPECT_FLOAT_EQ(root->GetProgress(), 0.0f) << "rewound when sent away early";
    Frame(bar, 11.0f);

    // The analyzer's key is missing from the table: the key itself shows.
    bar.SetMode(CHProgressBar::kModeAnalyzer);
    // Appears at clock 11, so the frame at 12.2 is 1.2 seconds in and the clip has run out.
    bar.Appear();
    EXPECT_STREQ(bar.GetLabel(), "HProgressBar_Analyze");
    EXPECT_LT(root->GetProgress(), 0.05f) << "the bar starts from its start";
    Frame(bar, 12.2f);
    EXPECT_TRUE(bar.IsFinished());
}

TEST_F(HudElementsTest, TheArchiveCardStartsEmptyAndItsPicturesComeBack)
{
    SaveHud(
        "HArchiveFile", "HArchiveFile", NoPhases(), [](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
            // Every field has two controls, a label "ARC_<field>" and a value "ARC_<field>_Text".
            for (const char* field : CHArchiveFile::kFieldNames) {
                qorvtest::AddHudText(database, scene.sceneRoot, std::string("ARC_") + field);
                qorvtest::AddHudText(database, scene.sceneRoot, std::string("ARC_") + field + "_Text");
            }
            qorvtest::AddHudPicture(database, scene.sceneRoot, "ARC_Photo", "Nobody.dds");
            qorvtest::AddHudPicture(database, scene.sceneRoot, "ARC_Fingerprints", "NoPrints.dds");
            animtest::make<PTexture>(database, "Other.dds")->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0);
        });
    CHArchiveFile card;
    ASSERT_TRUE(card.Load(KdLoader::DefaultLoadOptions));
    // The card numbers its controls with the labels first, 0 to 13, then the values, 14 to 27. The
    // value of field n is control 14 + n, so control 27 is the text of field 13.
    for (int32_t index = 0; index < CHArchiveFile::kFieldCount * 2; ++index)
        ASSERT_NE(card.GetControl(index), nullptr) << index;
    EXPECT_STREQ(card.GetControl(0)->GetName(), "ARC_Name");
    EXPECT_STREQ(card.GetControl(27)->GetName(), "ARC_Phone_Text");
    // The pictures the scene came with, kept to compare against after they are exchanged and
    // restored.
    PTexture* photo = card.GetPhoto();
    PTexture* prints = card.GetFingerprints();
    ASSERT_NE(photo, nullptr);
    ASSERT_NE(prints, nullptr);
    EXPECT_STREQ(photo->getName(), "Nobody.dds");

    card.GetControl(0)->SetText("Name:");
    card.SetFieldValue(0, "Marlow");
    card.SetFieldValue(13, "555-0100");
    // Fields run from 0 to 13, so both 14 and -1 must be ignored. Taken as offsets from control 14
    // they would reach control 28, which does not exist, and control 13, a label.
    card.SetFieldValue(14, "ignored");
    card.SetFieldValue(-1, "ignored");
    EXPECT_EQ(Shown(card.GetControl(14)), "Marlow");
    // Appear empties the values, including those set just before, so a card has to be filled after
    // it appears.
    card.Appear();
    for (int32_t field = 0; field < CHArchiveFile::kFieldCount; ++field)
        EXPECT_EQ(Shown(card.GetControl(CHArchiveFile::kFieldCount + field)), "") << field;
    EXPECT_EQ(Shown(card.GetControl(0)), "Name:") << "labels keep their text";
    card.SetFieldValue(0, "Marlow");
    EXPECT_EQ(Shown(card.GetControl(14)), "Marlow");

    // The fingerprints' own texture is put in as the photo, which makes the exchange visible by
    // pointer, and null takes the other picture away.
    card.SetPictures(prints, nullptr);
    EXPECT_EQ(card.GetPhoto(), prints);
    EXPECT_EQ(card.GetFingerprints(), nullptr);
    card.RestorePictures();
    EXPECT_EQ(card.GetPhoto(), photo);
    EXPECT_EQ(card.GetFingerprints(), prints);
    card.Release();
}

TEST_F(HudElementsTest, TheQuestionTextIsEmptyAtEachAppearanceUntilSet)
{
    SaveHud("HQuestion", "HQuestion-C", NoPhases(), [](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
        qorvtest::AddHudText(database, scene.sceneRoot, "Question_Text");
    });
    CHQuestion question("HQuestion-C");
    ASSERT_TRUE(question.LoadFromFolder("UI/HQuestion", "HQuestion-C.ZAVZ", KdLoader::DefaultLoadOptions));
    // The control is available only between Appear and Disappear. A text set earlier must do no
    // harm, and it is not kept for the appearance that follows.
    question.SetText("Before");
    EXPECT_EQ(question.GetText(), nullptr) << "not shown yet";
    question.Appear();
    ASSERT_NE(question.GetText(), nullptr);
    EXPECT_EQ(Shown(question.GetText()), "");
    question.SetText("Who was at the docks?");
    EXPECT_EQ(Shown(question.GetText()), "Who was at the docks?");
    question.Disappear();
    EXPECT_EQ(question.GetText(), nullptr);
}

TEST_F(HudElementsTest, AListFindsItsGridListAndGivesItBackAtRelease)
{
    // The list takes its grids from these pools, so they are created before it loads and destroyed
    // only after the block below has ended the list.
    CGridPools::CreateGridPools();
    SaveHud("HTestList", "HTestList", NoPhases(), [](Zaviz::PDatabase* database, qorvtest::UIScene& scene) {
        qorvtest::AddListGrid(database, scene.sceneRoot, 2);
    });
    {
        CHList list("HTestList");
        ASSERT_TRUE(list.Load(KdLoader::DefaultLoadOptions));
        ASSERT_NE(list.GetGridContainer(), nullptr);
        EXPECT_EQ(list.GetGridContainer()->GetCount(), 2);
        // Borrowed from the pool. After Release the pointer serves only to ask whether the pool
        // still counts it as in use.
        CGrid* grid = list.GetList();
        ASSERT_NE(grid, nullptr);
        EXPECT_STREQ(grid->GetName(), "List");
        // One column by two rows. Cells are addressed column first, so (0, 1) is the second row,
        // "Row1".
        EXPECT_EQ(grid->GetSize(), CVectorInt2(1, 2));
        ASSERT_NE(grid->GetCell(0, 1), nullptr);
        EXPECT_EQ(grid->GetCell(0, 1)->GetNode(), list.FindNode("Row1"));

        list.Release();
        EXPECT_EQ(list.GetList(), nullptr);
        EXPECT_EQ(list.GetGridContainer(), nullptr);
        EXPECT_FALSE(CGridPools::IsInUse(grid)) << "the grids went back to their pool";

        // Loaded again, and deleted while loaded.
        ASSERT_TRUE(list.Load(KdLoader::DefaultLoadOptions));
        EXPECT_NE(list.GetList(), nullptr);
    }
    CGridPools::DestroyGridPools();
}

} // namespace

} // namespace hudelementstest
