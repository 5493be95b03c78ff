// The UI manager over a data root made by the engine's writer, with the
// platform's user commands on a pad: the icons that templates name, the UI
// text table, and the conversions between the screen and UI node positions.
#include "framework/media/KdUIManager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/ScriptedInput.h"

using Zaviz::PTexture;

namespace {

// Each test runs with one scripted pad and no mouse, so command names resolve to pad channels.
// Init is left to the tests, because the icon files and the text table have to be on disk before
// it reads them.
class KdUIManagerTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        m_boot = new BootArguments({"DeviceTypeMouse=0"});
        m_input = new qorvtest::ScriptedInput("pads 1\n");
        // The boot arguments and the scripted input are in place before Setup, so the command
        // manager sees the pad when it sets up. TearDown goes the other way and deletes the input
        // after the managers.
        KdCreateSingleton<KdUserCommandManagerQORVWin32>()->Setup();
        m_ui = KdCreateSingleton<KdUIManager>();
    }
    void TearDown() override
    {
        KdDestroySingleton<KdUIManager>();
        KdDestroySingleton<KdUserCommandManager>();
        // This is a static setting, which destroying the singleton does not undo, so it is set
        // here for the tests that follow.
        KdUserCommandManagerQORV::SetAnyButtonRange(9, 9);
        delete m_input;
        delete m_boot;
        MediaDataRoot::TearDown();
    }
    // An icon database "<name>.ZAVZ" holding the texture "<name>.dds".
    void SaveIcon(const char* name)
    {
        Save("UI/DynamicTexturePad", (std::string(name) + ".ZAVZ").c_str(),
             [name](Zaviz::PDatabase* database) { Icon(database, name); });
    }
    static void Icon(Zaviz::PDatabase* database, const char* name)
    {
        auto* texture = static_cast<PTexture*>(
            Make(database, PTexture::classDescriptor(), (std::string(name) + ".dds").c_str()));
        if (texture) {
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        }
    }
    std::string Found(const char* textureName, const char* profile)
    {
        // Turns a null result into "none", so that found and missing icons can share one column of
        // the case table.
        PTexture* texture = m_ui->GetDynamicTexture(textureName, profile);
        return texture ? texture->getName() : "none";
    }

    BootArguments* m_boot = nullptr;
    qorvtest::ScriptedInput* m_input = nullptr;
    KdUIManager* m_ui = nullptr;
};

// One row is a request and its expected answer. Two tests use the same rows, one with an icon per
// database and one with a single pack, so both ways of storing icons must resolve names alike.
struct IconCase {
    const char* label;
    const char* textureName;
    const char* profile;
    const char* found;
};

// In the first row the ending "Button" is cut off, which leaves the command "Validation". It is
// bound to channel 10, whose name is "A"; the profile is added as "_P", and the texture found is
// "A_P.dds". The ending "Special" works the same way for special inputs. In "MyButtonIcon" the
// word is not at the end, so the whole name is used as it stands.
const IconCase kIconCases[] = {
    {"a command's button: the bound channel", "ValidationButton", "P", "A_P.dds"},
    {"another command", "CancelButton", "P", "B_P.dds"},
    {"another profile", "ValidationButton", "Q", "A_Q.dds"},
    {"a special input", "SelectorValidation1Special", "P", "A_P.dds"},
    {"Button in the middle of the name", "MyButtonIcon", "P", "MyButtonIcon_P.dds"},
    {"a plain icon name", "B", "P", "B_P.dds"},
    {"an unknown command has no icon (not channel 0's)", "NoSuchCommandButton", "P", "none"},
    {"an unknown special input", "NoSuchSpecial", "P", "none"},
    {"an icon that is not there", "StartButton", "P", "none"},
    {"a name leaving its folder", "../A", "P", "none"},
    {"no profile", "ValidationButton", "", "none"},
};

} // namespace

TEST_F(KdUIManagerTest, TemplateNamesGiveTheIconsOfTheDevicesChannels)
{
    // LeftStick_P appears in no row of the table and serves the count of five loaded databases
    // below.
    for (const char* icon : {"A_P", "B_P", "A_Q", "MyButtonIcon_P", "LeftStick_P"})
        SaveIcon(icon);
    m_root.Write("Common/UI/DynamicTexturePad/Readme.txt", "no icon");
    // A folder with the ending of an icon database. Like the text file above it must be passed
    // over: the count stays at five and no fatal error is raised.
    std::filesystem::create_directories(Data("UI/DynamicTexturePad/Old.ZAVZ"));
    // On a pad the validation command is bound to channel 10, named "A".
    ASSERT_EQ(KdUserCommandManager::GetInstance()->GetBindingByName("Validation"), 10);
    m_ui->Init(nullptr, false);
    EXPECT_TRUE(Fatal().empty());
    EXPECT_EQ(m_ui->GetTextureLoader().GetUsedCount(), 5u);
    for (const IconCase& c : kIconCases)
        EXPECT_EQ(Found(c.textureName, c.profile), c.found) << c.label;

    // A name longer than 131 characters is cut, safely.
    const std::string longName(300, 'x');
    // Asked with and without the "Button" ending, so both the way through a command and the way of
    // a plain icon name meet a name of more than twice the limit.
    EXPECT_EQ(m_ui->GetDynamicTexture((longName + "Button").c_str(), "P"), nullptr);
    EXPECT_EQ(m_ui->GetDynamicTexture(longName.c_str(), "P"), nullptr);
    EXPECT_EQ(m_ui->GetDynamicTexture(nullptr, "P"), nullptr);

    // Shutdown gives up each loaded icon and its database with it, so textures got from the
    // manager are not to be used after this.
    m_ui->Shutdown();
    EXPECT_EQ(m_ui->GetTextureLoader().GetUsedCount(), 0u);
    EXPECT_EQ(FindDatabase("A_P.ZAVZ"), 0u);
}

TEST_F(KdUIManagerTest, APackHoldsEveryIcon)
{
    // Four textures in one database instead of a database for each. The second argument of Init
    // chooses between the two, and IsPacked reports it.
    Save("UI/DynamicTexturePad", "DynamicTexturePack.ZAVZ", [](Zaviz::PDatabase* database) {
        for (const char* icon : {"A_P", "B_P", "A_Q", "MyButtonIcon_P"})
            Icon(database, icon);
    });
    m_ui->Init(nullptr, true);
    EXPECT_TRUE(Fatal().empty());
    EXPECT_TRUE(m_ui->IsPacked());
    // The same rows as for separate files: a caller need not know whether the icons are packed.
    for (const IconCase& c : kIconCases)
        EXPECT_EQ(Found(c.textureName, c.profile), c.found) << c.label;
    m_ui->Shutdown();
    EXPECT_EQ(FindDatabase("DynamicTexturePack.ZAVZ"), 0u);
}

TEST_F(KdUIManagerTest, TheTextTableAndItsNoneEntry)
{
    // The row with the key NONE sets what GetNoneText returns, here "-".
    m_root.Write("Common/Dictionary/UI/Menu.txt", "Key\tText\r\nNONE\t-\r\nScore_Currency\t$\r\n");
    m_ui->Init(nullptr, false);
    ASSERT_NE(m_ui->GetTextTable(), nullptr);
    EXPECT_STREQ(m_ui->GetNoneText(), "-");
    // Starts as null so that a lookup which reports success without giving a text fails in the
    // comparison below.
    const char* currency = nullptr;
    EXPECT_TRUE(KdDictionaryManager::GetInstance()->LookupString(KdUIManager::GetTextTableName(),
                                                                 "Score_Currency", currency));
    EXPECT_STREQ(currency, "$");
    // After Shutdown the table is gone from the dictionary manager as well, and the NONE text
    // falls back to the key itself.
    m_ui->Shutdown();
    EXPECT_EQ(KdDictionaryManager::GetInstance()->Find("Menu"), nullptr);
    EXPECT_STREQ(m_ui->GetNoneText(), "NONE");

    // Without a table the key stands for itself.
    std::filesystem::remove(Data("Dictionary/UI/Menu.txt"));
    // A second Init after Shutdown must read the disk again. With the file removed, a "-" here
    // would mean that the old table had survived.
    m_ui->Init(nullptr, false);
    EXPECT_STREQ(m_ui->GetNoneText(), "NONE");
    m_ui->Shutdown();
}

TEST_F(KdUIManagerTest, ScreenCoordinatesMapOntoTheVirtualScreen)
{
    struct Case {
        float x, y, virtualX, virtualY;
    };
    // Half the virtual screen is 640 by 360 units, so 0.5 maps to 320 and -0.5 to -180. Zero is
    // the centre and the signs are kept in both directions.
    const Case cases[] = {{1, 1, 640, 360}, {0.5f, -0.5f, 320, -180}, {-1, -1, -640, -360}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        float x = 0;
        float y = 0;
        KdUIManager::NormalizedToVirtualScreen(c.x, c.y, x, y);
        EXPECT_FLOAT_EQ(x, c.virtualX);
        EXPECT_FLOAT_EQ(y, c.virtualY);
        // Starts from the expected virtual values and not from the results above, so an error one
        // way can't cancel out an error the other way.
        KdUIManager::VirtualToNormalized(c.virtualX, c.virtualY, x, y);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }

    Zaviz::PResult result = -1;
    const uint32_t id = Zaviz::PDatabase::createDatabase("Screen", "", &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    auto* root = static_cast<Zaviz::PNode*>(Make(database, Zaviz::PNode::classDescriptor(), "Root"));
    auto* child = static_cast<Zaviz::PNode*>(Make(database, Zaviz::PNode::classDescriptor(), "Child"));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(child, nullptr);
    Matrix4 transform = Matrix4::constructIdentity();
    // The height of 7 differs from zero so that the check further down can tell a kept y from one
    // that was reset.
    transform.col[3] = Vector4::constructXYZW(100, 7, 50, 1);
    root->setLocalTransform(transform);
    root->updateWorldMatrix();

    // A root node: x and z placed, y kept.
    KdUIManager::SetNodeScreenPosition(root, 1, 1);
    // The vertical screen coordinate goes into z, not y: 1 times 360 gives 360, while y stays at
    // the 7 set above.
    EXPECT_FLOAT_EQ(root->getWorldMatrix().col[3].x, 640);
    EXPECT_FLOAT_EQ(root->getWorldMatrix().col[3].y, 7);
    EXPECT_FLOAT_EQ(root->getWorldMatrix().col[3].z, 360);
    // Without a parent, local and world space are the same, so both matrices must show the new
    // position.
    EXPECT_FLOAT_EQ(root->getLocalTransform().col[3].x, 640);

    // A child: its local transform is taken in its parent's space.
    ASSERT_EQ(child->setParent(root), 0);
    child->updateWorldMatrix();
    KdUIManager::SetNodeScreenPosition(child, 0.5f, -0.5f);
    // The target in world space is (320, -180) and the parent stands at (640, 360), so the local
    // position is the difference: -320 in x and -540 in z.
    EXPECT_FLOAT_EQ(child->getLocalTransform().col[3].x, 320 - 640);
    EXPECT_FLOAT_EQ(child->getLocalTransform().col[3].z, -180 - 360);
    float x = 0;
    float y = 0;
    // Reads the world position and not the local one. With the local values the answer would be
    // -0.5 and -1.5.
    KdUIManager::GetNodeScreenPosition(child, x, y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, -0.5f);
    KdUIManager::GetNodeScreenPosition(root, x, y);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 1);
    Zaviz::PDatabase::destroyDatabase(id);
}

// Takes one input as a pointer and a size. Null with size 0 is allowed, and the test expects 0 for
// each input.
int KdUIManagerFuzzOne(const uint8_t* data, size_t size);

// The fuzz target's seeds, each broken one way per row, as every file the
// four managers read: each damaged file fails cleanly and leaves nothing.
TEST(KdUIManagerFuzz, DamagedTablesAndDatabasesFailCleanlyThroughTheManagers)
{
    for (const char* seed : {"font-binary", "shaders-binary", "table"}) {
        const std::string good =
            qorvtest::TempDir::Read(qorvtest::DataPath(std::string("fuzz/KdUIManagerFuzz/") + seed));
        // The sizes below subtract from the length of the seed. With an empty seed, good.size() -
        // 1 would wrap around, so the test stops here.
        ASSERT_FALSE(good.empty()) << seed;
        std::vector<std::string> damaged;
        for (size_t length :
             {size_t(0), size_t(1), size_t(4), size_t(9), good.size() / 3, good.size() / 2, good.size() - 1})
            damaged.push_back(good.substr(0, length));
        // The xor with a mask that isn't zero changes the byte whatever its value. Offsets 4 and 8
        // fall near the start of the data, the other two in its middle and close to its end.
        for (size_t at : {size_t(4), size_t(8), good.size() / 2, good.size() - 2}) {
            std::string flipped = good;
            flipped[at] = char(flipped[at] ^ 0x5a);
            damaged.push_back(flipped);
        }
        // Whole data with 64 more bytes behind it, the opposite of the cut-off inputs. That makes
        // twelve inputs for each seed.
        damaged.push_back(good + std::string(64, '\xff'));
        for (const std::string& bytes : damaged) {
            std::vector<uint8_t> input(bytes.begin(), bytes.end());
            EXPECT_EQ(KdUIManagerFuzzOne(input.empty() ? nullptr : input.data(), input.size()), 0) << seed;
        }
    }
    // This test has no fixture whose TearDown would close the engine, so it does that itself.
    Zaviz::terminate();
}
