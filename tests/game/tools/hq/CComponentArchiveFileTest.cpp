// The archive file under the real tool player, with the HQ book, a written
// "HArchiveFile" card and identity pictures for some entries: pages wrap at
// both ends, every field is rewritten on each page (a missing text clears the
// field), an entry without a picture shows none, "OnPageIntro" holds cancel,
// and a single entry replays its page.
#include "game/tools/hq/CComponentArchiveFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHArchiveFile.h"
#include "game/components/hud/CHBook.h"
#include "game/tools/CToolsBootObjects.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/components/hud/HudScenes.h"
#include "tests/game/tools/hq/HQToolFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentarchivefiletest {

namespace {

using namespace qorvtest;

// Replaces the two page-turn inputs with flags that the test sets; everything else is the real
// component.
class ScriptedArchive : public CComponentArchiveFile {
public:
    bool previous = false;
    bool next = false;

protected:
    bool IsPreviousPressed() override { return previous; }
    bool IsNextPressed() override { return next; }
};

class CComponentArchiveFileTest : public hqtest::HQToolFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the files below are written into the root and loaded by the
        // manager it provides.
        HQToolFixture::SetUp();
        WriteBook("HQ");
        m_root.Write("Common/Sound/SFX/Book/ChangeTab.fsb",
                     soundtest::BankBytes({soundtest::Tone("Tone", 60000)}));
        SaveHud("HArchiveFile", "HArchiveFile", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
            // Each field gets two texts, such as "ARC_Name" and "ARC_Name_Text". The names come
            // from the card class, so the HUD follows its list.
            for (const char* field : CHArchiveFile::kFieldNames) {
                AddHudText(database, scene.sceneRoot, std::string("ARC_") + field);
                AddHudText(database, scene.sceneRoot, std::string("ARC_") + field + "_Text");
            }
            // The card starts with textures of its own. An entry without a picture must therefore
            // have this one removed, or Photo() would answer "Nobody.dds" instead of an empty
            // text.
            AddHudPicture(database, scene.sceneRoot, "ARC_Photo", "Nobody.dds");
            AddHudPicture(database, scene.sceneRoot, "ARC_Fingerprints", "NoPrints.dds");
        });
        // Ada has both pictures, Bo only fingerprints and Cy none, so Bo shows that a fingerprint
        // does not bring a photo with it.
        for (const char* name : {"ID_Picture_Ada", "Fingerprint_Ada", "Fingerprint_Bo"}) {
            Save("UI/HArchiveFile", (std::string(name) + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
                // The texture's name is what Photo() reports, for example "ID_Picture_Ada.dds".
                auto* texture =
                    animtest::make<Zaviz::PTexture>(database, (std::string(name) + ".dds").c_str());
                EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
            });
        }
        // The gaps matter: Cy has no phone and Bo has no spouse, so a text left over from Ada's
        // page would show up in their fields.
        m_root.Write("Common/Dictionary/UI/TArchiveFile.txt", TableText({{"Key", "Text"},
                                                                         {"Ada_Name", "Ada Vance"},
                                                                         {"Ada_Spouse", "Carl Vance"},
                                                                         {"Ada_Phone", "555-0101"},
                                                                         {"Bo_Name", "Bo Lind"},
                                                                         {"Cy_Name", "Cy Moss"},
                                                                         {"Cy_Spouse", "Dee Moss"}}));
        // Comes last, once the HUD, the pictures and the texts are written.
        m_manager->LoadInterfaces();
    }
    // Writes the entry table in the given order, which fixes the indices: with "Ada", "Bo", "Cy"
    // the last is entry 2. Call it before OpenTool.
    void Entries(const std::vector<std::string>& ids)
    {
        std::string text = TableText({{"Id"}});
        for (const std::string& id : ids)
            text += TableText({{id}});
        m_root.Write("Common/Dictionary/Feature/ArchiveFile.txt", text);
        // A new manager starts without the rows of the old one. Pointers to the former instance
        // are invalid from here on.
        KdDestroySingleton<CInfoManager>();
        KdCreateSingleton<CInfoManager>()->LoadTables();
    }
    CComponent* MakeToolComponent(int32_t index, const char* name) override
    {
        // Keeps a pointer to the scripted archive while handing it to the caller; other indices
        // get the base fixture's component.
        if (index == CHQToolArchiveFile::kComponentIndex)
            return m_archive = new ScriptedArchive;
        return HQToolFixture::MakeToolComponent(index, name);
    }
    // Runs until the page of the entry rests in its main state.
    bool RestsOn(int32_t entry)
    {
        // Both conditions are needed, since the main state alone does not tell which entry is
        // resting.
        return FramesUntil([&] { return m_archive->GetCurrentEntry() == entry && m_archive->IsInMain(); });
    }
    // Answers the first line of the named field's text, or an empty text when the control, its
    // layout or its lines are missing.
    std::string Field(const char* name) const
    {
        for (int32_t field = 0; field < CHArchiveFile::kFieldCount; ++field) {
            if (std::string(CHArchiveFile::kFieldNames[field]) != name)
                continue;
            // The controls read here start at kFieldCount, after a first block of one control per
            // field.
            const KdUIText* text = m_archive->GetCard()->GetControl(CHArchiveFile::kFieldCount + field);
            const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
            return layout && layout->GetTotalLines() ? layout->GetLine(0) : "";
        }
        // An unknown name fails the test, as the empty answer alone would satisfy a check for a
        // cleared field.
        ADD_FAILURE() << name;
        return "";
    }
    std::string Photo() const
    {
        Zaviz::PTexture* photo = m_archive->GetCard()->GetPhoto();
        return photo ? photo->getName() : "";
    }
    // Holds one direction for a single frame and then releases both, so one call asks for one
    // turn. The new page settles later; wait with RestsOn.
    void Turn(bool next)
    {
        (next ? m_archive->next : m_archive->previous) = true;
        Frame();
        m_archive->next = m_archive->previous = false;
    }

    ScriptedArchive* m_archive = nullptr;
};

} // namespace

TEST_F(CComponentArchiveFileTest, PagesWrapAndEveryFieldIsRewritten)
{
    Entries({"Ada", "Bo", "Cy"});
    OpenTool("ArchiveFile");
    ASSERT_TRUE(RestsOn(0));
    CHBook* book = m_archive->GetBook();
    ASSERT_NE(book, nullptr);
    // One tab per entry, labelled with the entry's name text.
    ASSERT_EQ(book->GetTabs().GetCount(), 3);
    EXPECT_STREQ(book->GetTabs().GetTab(0)->text, "Ada Vance");
    EXPECT_EQ(Field("Name"), "Ada Vance");
    EXPECT_EQ(Field("Spouse"), "Carl Vance");
    EXPECT_EQ(Photo(), "ID_Picture_Ada.dds");
    EXPECT_TRUE(Recorded("print Ada"));

    // Back from the first entry shows the last.
    Turn(false);
    // Checked right after the turn's frame, before waiting for the page to settle.
    EXPECT_TRUE(SoundPlaying(CComponentArchiveFile::kTurnSound));
    // Back from entry 0 of 3 wraps to entry 2.
    ASSERT_TRUE(RestsOn(2));
    EXPECT_EQ(Field("Name"), "Cy Moss");
    EXPECT_EQ(Field("Spouse"), "Dee Moss");
    EXPECT_EQ(Field("Phone"), "") << "Ada's phone is not kept";
    EXPECT_EQ(Photo(), "") << "no identity picture for Cy";
    EXPECT_TRUE(Recorded("print Cy"));

    // On from the last shows the first, then Bo without a spouse.
    Turn(true);
    ASSERT_TRUE(RestsOn(0));
    Turn(true);
    ASSERT_TRUE(RestsOn(1));
    EXPECT_EQ(Field("Name"), "Bo Lind");
    EXPECT_EQ(Field("Spouse"), "") << "the previous entry's spouse is cleared";
    EXPECT_EQ(Photo(), "");
    EXPECT_EQ(book->GetCurrentTab(), 1);
}

TEST_F(CComponentArchiveFileTest, CancelWaitsForThePageIntroThenCloses)
{
    Entries({"Ada", "Bo"});
    OpenTool("ArchiveFile");
    ASSERT_TRUE(RestsOn(0));
    // A turn starts the next page's intro, which gives the test a moment in which cancel is
    // refused.
    Turn(true);
    ASSERT_TRUE(FramesUntil([&] { return m_archive->IsInPageIntro(); }));
    EXPECT_FALSE(m_player->GetCurrentTool()->CanCancel());
    m_commands.pressed = KdUserCommandManagerQORV::kCancel;
    Frame();
    m_commands.pressed = -1;
    EXPECT_TRUE(PlayerActive()) << "cancel refused during the page intro";
    EXPECT_FALSE(m_player->IsFinishedWanted());
    // The refused press is not kept for later: the page finishes its intro and rests. Only the
    // second press closes the tool.
    ASSERT_TRUE(RestsOn(1));
    m_commands.pressed = KdUserCommandManagerQORV::kCancel;
    Frame();
    m_commands.pressed = -1;
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }, 200));
    // The component itself outlives the tool and can still be asked; its card and the book's tabs
    // are gone.
    EXPECT_FALSE(m_archive->IsRunning());
    EXPECT_EQ(m_archive->GetCard(), nullptr) << "the card goes with the tool";
    EXPECT_EQ(m_archive->GetBook()->GetTabs().GetCount(), 0);
}

TEST_F(CComponentArchiveFileTest, ASingleEntryReplaysItsPage)
{
    Entries({"Bo"});
    OpenTool("ArchiveFile");
    ASSERT_TRUE(RestsOn(0));
    EXPECT_EQ(CountRecorded("print Bo"), 1);
    Turn(true);
    // The entry index stays 0 here, so RestsOn(0) would already hold on the old page. The page
    // must first be seen leaving its main state.
    ASSERT_TRUE(FramesUntil([&] { return !m_archive->IsInMain(); }, 2));
    ASSERT_TRUE(RestsOn(0));
    // The second print shows that the intro ran again, although the entry did not change.
    EXPECT_EQ(CountRecorded("print Bo"), 2);
    EXPECT_EQ(Field("Name"), "Bo Lind");
}

TEST_F(CComponentArchiveFileTest, TheBootPutsTheArchiveFileIntoTheComponentTable)
{
    CToolsBootObjects::RegisterKinds();
    // The factory hands over a new component, which the test deletes itself.
    CComponent* component = CComponentManager::GetKindFactory(9)();
    EXPECT_STREQ(component->GetName(), "ArchiveFile");
    EXPECT_EQ(component->GetType(), 9);
    CStepComponent* step = component->CreateStep();
    ASSERT_NE(step, nullptr);
    EXPECT_NE(step->GetParamIn(), nullptr);
    // The step carries parameters in but none out, so code that handles it must expect null here.
    EXPECT_EQ(step->GetParamOut(), nullptr);
    // The step goes back through the component that made it, so this has to come before the
    // delete.
    component->DestroyStep(step);
    delete component;
}

} // namespace ccomponentarchivefiletest
