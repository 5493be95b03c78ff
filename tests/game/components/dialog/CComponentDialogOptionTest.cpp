/*
 * Checks how the dialogue's auto-next option is read from a serialized section and carried through
 * the options file. The first test builds small buffers in memory and loads each one; the second
 * installs the dialogue's option services, then builds and reads the options. The option and the
 * installed services are static state shared with other tests, so the first test resets the option
 * and the second puts the earlier services back.
 */
#include "game/components/dialog/CComponentDialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/options/CDialogOptionServices.h"
#include "app/options/COption.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/QORVSoundManager.h"
#include "tests/framework/core/RecordingLog.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponentdialogoptiontest {

namespace {

using Writer = std::function<void(KdSerializer&)>;

// A one-section buffer whose section the writer fills.
std::vector<uint8_t> Buffer(const char* section, const Writer& writer)
{
    std::vector<uint8_t> buffer(512, 0);
    KdSerializer serializer(4, 16, 0, 16);
    EXPECT_TRUE(serializer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 128));
    KdSerializerSection* opened = serializer.BeginSection(section, 1);
    // Without a writer the section still gets an unrelated object, so the reader finds the section
    // but no Parameters object in it.
    if (writer)
        writer(serializer);
    else
        opened->AddObject("Other")->WriteInt("Value", 1);
    EXPECT_TRUE(serializer.EndWrite());
    return buffer;
}

} // namespace

TEST(CComponentDialog, TheOptionIsReadOnlyWhereItsSectionHoldsIt)
{
    RecordingLog log;
    struct Case {
        const char* label;
        std::vector<uint8_t> buffer;
        bool before;
        bool after;
    };
    // For the two saved cases the option starts at the opposite value, so only a real read can
    // pass; the other three start at true, so a load that fell back to the default of false would
    // fail.
    const Case cases[] = {
        {"saved on",
         Buffer("ComponentDialogSection",
                [](KdSerializer& s) {
                    s.FindSection("ComponentDialogSection")
                        ->AddObject("Parameters")
                        ->WriteBool("AutoNextDialog", true);
                }),
         false, true},
        {"saved off",
         Buffer("ComponentDialogSection",
                [](KdSerializer& s) {
                    s.FindSection("ComponentDialogSection")
                        ->AddObject("Parameters")
                        ->WriteBool("AutoNextDialog", false);
                }),
         true, false},
        {"no field",
         Buffer("ComponentDialogSection",
                [](KdSerializer& s) {
                    s.FindSection("ComponentDialogSection")->AddObject("Parameters")->WriteInt("Other", 1);
                }),
         true, true},
        {"another object", Buffer("ComponentDialogSection", nullptr), true, true},
        {"another section", Buffer("SoundManagerSection", nullptr), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KdSerializer serializer(4, 16, 0, 16);
        ASSERT_EQ(serializer.BeginRead(c.buffer.data(), uint32_t(c.buffer.size())), 1);
        CComponentDialog::SetAutoNextDialog(c.before);
        CComponentDialog::LoadOptions(serializer);
        EXPECT_EQ(CComponentDialog::GetAutoNextDialog(), c.after);
    }
    // Without a configuration the default is off.
    CComponentDialog::ResetOptions();
    EXPECT_FALSE(CComponentDialog::GetAutoNextDialog());
}

TEST(CComponentDialog, TheOptionsSaveAndRestoreItOnceInstalled)
{
    RecordingLog log;
    CDialogOptionServices* const found = CDialogOptionServices::Get();
    QORVSoundManager sound;
    COption options;
    // This has to run before InstallOptionServices; it also relies on no earlier test having left
    // services installed.
    EXPECT_FALSE(options.Build()) << "without the dialogue's part no options file is made";
    CComponentDialog::InstallOptionServices();
    CComponentDialog::SetAutoNextDialog(true);
    ASSERT_TRUE(options.Build());
    // Flipped after Build has saved true, so the true seen after Read comes from the saved options
    // and not from memory.
    CComponentDialog::SetAutoNextDialog(false);
    EXPECT_TRUE(options.Read());
    EXPECT_TRUE(CComponentDialog::GetAutoNextDialog());
    CDialogOptionServices::Install(found);
}

} // namespace ccomponentdialogoptiontest
