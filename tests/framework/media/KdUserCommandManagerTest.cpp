/*
 * Checks how user commands, control kinds and special commands map to input channels, with
 * keyboard and mouse by default and with a pad under DeviceTypeMouse=0. CommandsOn sets up the
 * boot arguments, the scripted input and the manager for one mode. Tests then read names and
 * bindings directly, or call input.Frame() to play the next numbered frame of the script before
 * they ask about presses. Tests that cover both modes give each its own scope, because the manager
 * is a singleton and the any-button range is static.
 */
#include "framework/media/KdUserCommandManagerQORVWin32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdTextVariableManager.h"
#include "framework/media/KdContinuousInputs.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/ScriptedInput.h"

namespace {

using Commands = KdUserCommandManagerQORV;
using qorvtest::ScriptedInput;

// The platform's user commands set up with the given boot arguments, over the
// scripted input (the channel names come from the input manager).
class CommandsOn {
public:
    // The members are initialised before the body runs, so Setup already finds the boot arguments
    // and the input manager. The default script declares one pad and no events.
    CommandsOn(std::vector<const char*> arguments, const std::string& script = "pads 1\n")
        : boot(std::move(arguments)), input(script)
    {
        commands = KdCreateSingleton<KdUserCommandManagerQORVWin32>();
        commands->Setup();
    }
    ~CommandsOn()
    {
        // The singleton is removed while boot and input are still alive, since members are
        // destroyed after this body. The static range is then reset so that the next test does not
        // inherit the one Setup chose.
        KdDestroySingleton<KdUserCommandManager>();
        Commands::SetAnyButtonRange(9, 9);
    }

    BootArguments boot;
    ScriptedInput input;
    // Borrowed from the singleton and valid only as long as this object lives.
    KdUserCommandManagerQORVWin32* commands = nullptr;
};

TEST(KdUserCommandManagerQORVWin32, DefaultBindingsFollowTheDevice)
{
    // One row is one device mode. An empty channel name means that the command has no channel on
    // that device, as with Quit on the pad.
    struct Case {
        const char* label;
        std::vector<const char*> arguments;
        int32_t deviceType;
        const char* deviceName;
        const char* validation;
        const char* cancel;
        const char* quit;
        const char* qte1;
        int32_t anyFirst, anyLast;
    };
    // The first two rows expect the same values, which pins the mouse as the mode used when no
    // argument is given.
    const Case cases[] = {
        {"default", {}, 1, "Mouse", "Enter", "Backspace", "Escape", "Space", 26, 114},
        {"mouse on", {"DeviceTypeMouse=1"}, 1, "Mouse", "Enter", "Backspace", "Escape", "Space", 26, 114},
        {"pad", {"DeviceTypeMouse=0"}, 0, "Pad", "A", "B", "", "A", 10, 13},
    };
    for (const Case& c : cases) {
        // Built inside the loop so that its destructor removes the singleton before the next row
        // creates another.
        CommandsOn on(c.arguments);
        Commands& commands = *on.commands;
        EXPECT_EQ(commands.GetDeviceType(), c.deviceType) << c.label;
        EXPECT_STREQ(commands.GetDeviceName(), c.deviceName) << c.label;
        EXPECT_STREQ(commands.GetChannelName(Commands::kValidation), c.validation) << c.label;
        EXPECT_STREQ(commands.GetChannelName(Commands::kCancel), c.cancel) << c.label;
        EXPECT_STREQ(commands.GetChannelName(Commands::kQuit), c.quit) << c.label;
        EXPECT_STREQ(commands.GetChannelName(Commands::kQteButton1), c.qte1) << c.label;
        // The cheat commands stay unbound without the developer setting.
        EXPECT_EQ(commands.GetBinding(Commands::kCheatcode1), KdUserCommandManager::kUnbound) << c.label;
        // Setup chooses the range as a side effect: 26 to 114 for the keyboard, 10 to 13 for the
        // pad. Starting from 0 shows that the getter wrote both ends.
        int32_t first = 0;
        int32_t last = 0;
        Commands::GetAnyButtonRange(first, last);
        EXPECT_EQ(first, c.anyFirst) << c.label;
        EXPECT_EQ(last, c.anyLast) << c.label;
    }
}

TEST(KdUserCommandManagerQORVWin32, EveryCommandHasItsDefaultChannel)
{
    // Both tables are indexed by command number, so their order must follow the command
    // enumeration: entry 5 is Cancel, "B" here and "Backspace" below. If a command is added
    // without an entry, the array ends in a null pointer, which EXPECT_STREQ does not accept as an
    // empty string, so the test fails.
    const char* const pad[Commands::kCommandCount] = {
        "A",    "Back", "Start", "RB", "LB", "B", "Start", "",  "X", "",  "",  "", "",
        "Back", "LB",   "RB",    "LT", "RT", "A", "X",     "Y", "B", "Y", "X", "Y"};
    // One key may serve several commands: "Enter" stands at 0, 2 and 23. The four empty entries, 9
    // to 12, have no channel on either device without the developer setting.
    const char* const keyboard[Commands::kCommandCount] = {
        "Enter", "N", "Enter", "V", "B", "Backspace", "Escape", "Escape", "N", "",  "",      "", "",
        "N",     "V", "B",     "F", "G", "Space",     "V",      "B",      "N", "V", "Enter", "N"};
    {
        CommandsOn onPad({"DeviceTypeMouse=0"});
        for (int32_t command = 0; command < Commands::kCommandCount; ++command)
            EXPECT_STREQ(onPad.commands->GetChannelName(command), pad[command])
                << Commands::UserCommandNames[command];
    }
    {
        CommandsOn onKeyboard({});
        for (int32_t command = 0; command < Commands::kCommandCount; ++command)
            EXPECT_STREQ(onKeyboard.commands->GetChannelName(command), keyboard[command])
                << Commands::UserCommandNames[command];
    }
}

TEST(KdUserCommandManagerQORVWin32, CheatCommandsNeedTheDeveloperSettingAndMatchTheirForm)
{
    // The four flags of IsCheatCodeInput stand for the four cheat commands. In frame 0 the first
    // two keys go down, so (true, true, false, false) matches, while asking for the third as well
    // fails because the script presses nothing for it.
    CommandsOn on({"DevCheatcodeActive=1"},
                  "0 key 0x43 down\n"   // F9: Cheatcode1 pressed
                  "0 key 0x44 down\n"   // F10: Cheatcode2 held
                  "1 key 0x58 down\n"); // F12: Cheatcode4 pressed
    EXPECT_STREQ(on.commands->GetChannelName(Commands::kCheatcode1), "F9");
    on.input.Frame();
    EXPECT_TRUE(on.commands->IsCheatCodeInput(true, true, false, false));
    EXPECT_FALSE(on.commands->IsCheatCodeInput(true, true, true, false));
    // No key is released in the script, so F9 and F10 are still held when F12 goes down. The query
    // leaves the first flag false and matches all the same: a held key that is not asked for does
    // not spoil the form.
    on.input.Frame();
    EXPECT_TRUE(on.commands->IsCheatCodeInput(false, true, false, true));
}

TEST(KdUserCommandManagerQORVWin32, ControlKindsNameTheirDevice)
{
    {
        CommandsOn mouse({});
        EXPECT_STREQ(mouse.commands->GetControlName(Commands::kSensorControl), "MouseLeftClic");
        EXPECT_STREQ(mouse.commands->GetControlName(Commands::kSelectorControl), "Mouse");
        EXPECT_STREQ(mouse.commands->GetControlName(Commands::kSelectionControl), "Arrows");
        // A kind outside the table falls back to "Pad", whatever the device mode.
        EXPECT_STREQ(mouse.commands->GetControlName(-1), "Pad");
    }
    {
        CommandsOn pad({"DeviceTypeMouse=0"});
        EXPECT_STREQ(pad.commands->GetControlName(Commands::kSensorControl), "RightStick");
        EXPECT_STREQ(pad.commands->GetControlName(Commands::kContinuousTranslationSelectorControl),
                     "LeftStick");
    }
    // The base class gives the sensor no device.
    Commands base;
    // This object is made directly, not as the singleton, after both scopes above have ended.
    // kNoDevice also reads as "Pad", so only GetControlDevice can tell a kind without a device
    // from one that really uses the pad.
    base.Setup();
    EXPECT_EQ(base.GetControlDevice(Commands::kSensorControl), Commands::kNoDevice);
    EXPECT_STREQ(base.GetControlName(Commands::kSensorControl), "Pad");
    EXPECT_STREQ(base.GetControlName(Commands::kActionControl), "RightStick");
}

TEST(KdUserCommandManagerQORVWin32, InputNamesOfTheGuideCodes)
{
    struct Case {
        int32_t code;
        const char* pad;
        const char* mouse;
    };
    // Low codes are command numbers: 0 and 5 give the channels of Validation and Cancel. Later
    // codes name special inputs and controls, so 27 reads "A" on the pad but "MouseLeftClicEnter"
    // with the mouse. Codes 25 and 26 have no name on either device, and -1 and 39 lie outside the
    // range; all four give an empty string, not null.
    const Case cases[] = {
        {0, "A", "Enter"},
        {5, "B", "Backspace"},
        {25, "", ""},
        {26, "", ""},
        {27, "A", "MouseLeftClicEnter"},
        {28, "LeftStick", "Arrows"},
        {29, "LeftStick", "Mouse"},
        {30, "RightStick", "MouseLeftClic"},
        {31, "Stick", "Arrows"},
        {32, "RightStick", "Arrows"},
        {36, "LeftStick", "Mouse"},
        {37, "RightStick", "MouseLeftClic"},
        {38, "A", "MouseLeftClic"},
        {39, "", ""},
        {-1, "", ""},
    };
    {
        CommandsOn pad({"DeviceTypeMouse=0"});
        for (const Case& c : cases)
            EXPECT_STREQ(pad.commands->GetInputName(c.code), c.pad) << c.code;
    }
    {
        CommandsOn mouse({});
        for (const Case& c : cases)
            EXPECT_STREQ(mouse.commands->GetInputName(c.code), c.mouse) << c.code;
        EXPECT_STREQ(mouse.commands->GetSpecialInputByName("SelectorValidation2"), "MouseRightClic");
        // The lookup is case-sensitive: a small first letter is enough to miss, and a miss gives
        // an empty string.
        EXPECT_STREQ(mouse.commands->GetSpecialInputByName("selectorValidation2"), "");
    }
}

TEST(KdUserCommandManagerQORVWin32, ReplaceInputNamesReplacesTheFirstOccurrenceOfEachName)
{
    struct Case {
        const char* text;
        const char* pad;
        const char* mouse;
    };
    // Names are matched as plain substrings, without word boundaries, and each is replaced once.
    // "ExtendedValidation" has to be tried before "Validation": the other way round, the mouse row
    // would read "ExtendedEnter".
    const Case cases[] = {
        {"Press Validation", "Press A", "Press Enter"},
        {"Validation or Validation", "A or Validation", "Enter or Validation"},
        // "Validation" is found inside the longer name before that name's turn.
        {"ValidationConclusion", "AConclusion", "EnterConclusion"},
        {"Use SensorControl then Cancel", "Use RightStick then B", "Use MouseLeftClic then Backspace"},
        {"ExtendedValidation", "A", "MouseLeftClicEnter"},
        {"", "", ""},
    };
    char result[64];
    {
        CommandsOn pad({"DeviceTypeMouse=0"});
        for (const Case& c : cases) {
            // True means that the result fitted, not that something was replaced: the empty text
            // also returns true.
            EXPECT_TRUE(pad.commands->ReplaceInputNames(c.text, result, sizeof result));
            EXPECT_STREQ(result, c.pad) << c.text;
        }
    }
    {
        CommandsOn mouse({});
        for (const Case& c : cases) {
            EXPECT_TRUE(mouse.commands->ReplaceInputNames(c.text, result, sizeof result));
            EXPECT_STREQ(result, c.mouse) << c.text;
        }
        // A result beyond the buffer is cut, ended and logged.
        RecordingLog log;
        char small[8];
        // Filling with 'x' makes a missing terminator visible. "Press Enter" needs 12 bytes with
        // its end, so 8 bytes keep seven characters, "Press E", and the terminator.
        std::memset(small, 'x', sizeof small);
        EXPECT_FALSE(mouse.commands->ReplaceInputNames("Press Validation", small, sizeof small));
        EXPECT_STREQ(small, "Press E");
        EXPECT_FALSE(log.lines.empty());
    }
}

TEST(KdUserCommandManagerQORVWin32, UpOnAPadIgnoresTheRightStickUnlessAllowed)
{
    {
        // The right stick goes up in frame 0 and stays there; the direction pad follows in frame
        // 2. The second argument of the queries says whether the right stick may count as a
        // direction.
        CommandsOn pad({"DeviceTypeMouse=0"}, "pads 1\n0 pad0 axis ry -255\n2 pad0 pov 0\n");
        pad.input.Frame();
        EXPECT_FALSE(pad.commands->IsControlDirectionPressed(KdInputManager::kUp, false));
        EXPECT_TRUE(pad.commands->IsControlDirectionPressed(KdInputManager::kUp, true));
        // Nothing changes in this frame, so the stick is down but no longer newly pressed.
        pad.input.Frame();
        EXPECT_FALSE(pad.commands->IsControlDirectionPressed(KdInputManager::kUp, true));
        EXPECT_TRUE(pad.commands->IsControlDirectionDown(KdInputManager::kUp, true));
        EXPECT_FALSE(pad.commands->IsControlDirectionDown(KdInputManager::kUp, false));
        pad.input.Frame();
        // The direction pad counts without the permission, so this press is seen although the
        // stick has been up since frame 0.
        EXPECT_TRUE(pad.commands->IsControlDirectionPressed(KdInputManager::kUp, false));
        // With keyboard and mouse the arrow keys answer, the pad does not.
    }
    {
        // The pad's up comes a frame before the arrow key, so the first check can only see the
        // pad, and must ignore it even with the right stick allowed.
        CommandsOn mouse({}, "pads 1\n0 pad0 pov 0\n1 key 0xC8 down\n");
        mouse.input.Frame();
        EXPECT_FALSE(mouse.commands->IsControlDirectionDown(KdInputManager::kUp, true));
        mouse.input.Frame();
        EXPECT_TRUE(mouse.commands->IsControlDirectionPressed(KdInputManager::kUp, false));
    }
}

TEST(KdUserCommandManagerQORVWin32, CommandQueriesAndSpecialCommandsReadTheActiveUser)
{
    {
        // One event per frame: Enter, then mouse button 1, then mouse button 0. Nothing is
        // released, so a later frame tells a new press from a key that is merely held.
        CommandsOn mouse({}, "0 key 0x1C down\n1 mouse button 1 down\n2 mouse button 0 down\n");
        mouse.input.Frame();
        EXPECT_TRUE(mouse.commands->IsValidationPressed());
        EXPECT_TRUE(mouse.commands->IsCommandPressed(Commands::kOptionSaveQuit)); // also Enter
        EXPECT_TRUE(mouse.commands->IsSpecialCommandPressed(2));
        EXPECT_FALSE(mouse.commands->IsSpecialCommandPressed(0));
        EXPECT_FALSE(mouse.commands->IsCommandPressed(Commands::kQuit));
        // Up means not down at the moment; it needs no earlier press, as Escape never appears in
        // this script.
        EXPECT_TRUE(mouse.commands->IsCommandUp(Commands::kQuit));
        mouse.input.Frame();
        EXPECT_TRUE(mouse.commands->IsCommandDown(Commands::kValidation));
        EXPECT_FALSE(mouse.commands->IsValidationPressed());
        EXPECT_TRUE(mouse.commands->IsSpecialCommandPressed(1));
        mouse.input.Frame();
        EXPECT_TRUE(mouse.commands->IsSpecialCommandPressed(0));
        // Special command 2 answers to Enter or to mouse button 0. Enter has been held since frame
        // 0 and is no new press, so here the button alone makes it true.
        EXPECT_TRUE(mouse.commands->IsSpecialCommandPressed(2));
        // Numbers just outside the tables, 3 for the specials and -1 and 25 for the commands,
        // count as not pressed.
        EXPECT_FALSE(mouse.commands->IsSpecialCommandPressed(3));
        EXPECT_FALSE(mouse.commands->IsCommandPressed(-1));
        EXPECT_FALSE(mouse.commands->IsCommandPressed(25));
    }
}

// A controller input that records its resets and stick.
struct FakeInput : KdContinuousInput {
    void Reset() override { ++resets; }
    void SetStick(int32_t value) override { stick = value; }
    int32_t resets = 0;
    // Starts at 9, a value no case expects, so a selection that forgets SetStick is noticed.
    int32_t stick = 9;
};

TEST(KdUserCommandManagerQORVWin32, ControllersGetTheInputOfTheDevice)
{
    // KdContinuousInputs is filled with plain pointers to these objects, so they are declared
    // ahead of both scopes and keep their counts across them.
    FakeInput positionStick, rotationStick, arrows, mousePosition, mouseRotation;
    KdContinuousInputs inputs;
    inputs.positionStick = &positionStick;
    inputs.rotationStick = &rotationStick;
    inputs.positionArrows = &arrows;
    inputs.positionMouse = &mousePosition;
    inputs.rotationMouse = &mouseRotation;
    {
        CommandsOn pad({"DeviceTypeMouse=0"});
        struct StickCase {
            int32_t kind, stick;
        };
        // On a pad the same input object serves all kinds and only the stick number changes: kinds
        // 5 and 7 take stick 1, kinds 6 and 8 take stick 0, and kind 0, which names neither, takes
        // -1.
        for (const StickCase& c : {StickCase{5, 1}, {7, 1}, {6, 0}, {8, 0}, {0, -1}}) {
            EXPECT_EQ(pad.commands->SelectTranslationInput(inputs, c.kind), &positionStick);
            EXPECT_EQ(positionStick.stick, c.stick) << c.kind;
            EXPECT_EQ(pad.commands->SelectRotationInput(inputs, c.kind), &rotationStick);
            EXPECT_EQ(rotationStick.stick, c.stick) << c.kind;
        }
        // Selecting also resets the input: five kinds were selected for translation, hence five
        // resets.
        EXPECT_EQ(positionStick.resets, 5);
    }
    {
        CommandsOn mouse({});
        EXPECT_EQ(mouse.commands->SelectTranslationInput(inputs, 6), &arrows);
        EXPECT_EQ(mouse.commands->SelectTranslationInput(inputs, 7), &arrows);
        EXPECT_EQ(mouse.commands->SelectTranslationInput(inputs, 8), &mousePosition);
        // With the mouse some kinds have no input for a given motion, and the answer is null: kind
        // 5 only rotates and kind 8 only translates. Callers must expect this.
        EXPECT_EQ(mouse.commands->SelectTranslationInput(inputs, 5), nullptr);
        EXPECT_EQ(mouse.commands->SelectRotationInput(inputs, 5), &mouseRotation);
        EXPECT_EQ(mouse.commands->SelectRotationInput(inputs, 8), nullptr);
        // Two translation kinds, 6 and 7, share the arrows, so they were reset twice.
        EXPECT_EQ(arrows.resets, 2);
        EXPECT_EQ(mouseRotation.resets, 1);
    }
}

TEST(KdUserCommandManagerQORVWin32, ButtonTextsComeFromTheMenuTable)
{
    // Tab-separated keys and texts under a header line. The keys are built from channel names, not
    // from command names.
    const char table[] = "Key\tText\r\n"
                         "Enter_Button\tthe Enter key\r\n"
                         "Backspace_Button\tthe Backspace key\r\n"
                         "MouseRightClic_SpecialCommand\tthe right button\r\n";
    KdDictionaryManager* dictionaries = KdCreateSingleton<KdDictionaryManager>();
    // The length leaves out the terminating zero of the literal. The dictionary has to be added
    // before RegisterButtonTexts, which looks the texts up in it.
    dictionaries->Add(KdDictionary::CopyOf(table, sizeof table - 1, "Menu"));
    KdTextVariableManager* variables = KdCreateSingleton<KdTextVariableManager>();
    variables->Init(16);
    {
        // The scope ends before the checks, so the registered variables must outlive the command
        // manager.
        CommandsOn mouse({});
        mouse.commands->RegisterButtonTexts();
    }
    EXPECT_EQ(variables->GetCount(), 12);
    struct Case {
        const char* name;
        const char* value;
    };
    // Validation is bound to Enter, so "Validation_Button" takes the text found under
    // "Enter_Button". Specials work the same way with their own suffix: SelectorValidation2 leads
    // to "MouseRightClic_SpecialCommand".
    const Case cases[] = {{"Validation_Button", "the Enter key"},
                          {"ValidationMenuTitle_Button", "the Enter key"},
                          {"Cancel_Button", "the Backspace key"},
                          {"SelectorValidation2_SpecialCommand", "the right button"},
                          // A key the table lacks reads as itself.
                          {"BookTabPrev_Button", "V_Button"},
                          {"SelectorUV_Button", "B_Button"}};
    for (const Case& c : cases) {
        const KdTextVariableManager::Entry* entry = variables->Find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_STREQ(entry->value, c.value) << c.name;
    }
    char shown[64];
    // A variable name stands between two pairs of dollar signs, and the markers vanish with it.
    variables->Expand("Press $$Validation_Button$$", shown, sizeof shown);
    EXPECT_STREQ(shown, "Press the Enter key");
    KdDestroySingleton<KdTextVariableManager>();
    KdDestroySingleton<KdDictionaryManager>();
}

TEST(KdUserCommandManager, TheBindingTableIsCheckedByIndexAndName)
{
    {
        CommandsOn mouse({});
        Commands& commands = *mouse.commands;
        EXPECT_EQ(commands.FindCommand("Cancel"), 5);
        EXPECT_EQ(commands.FindCommand("cancel"), -1);
        EXPECT_EQ(commands.FindCommand(nullptr), -1);
        EXPECT_EQ(commands.GetBindingByName("Cancel"), KdInputManager::kKeyBackspace);
        // The two lookups fail differently: an unknown name gives 0, an index outside the table
        // gives kUnbound.
        EXPECT_EQ(commands.GetBindingByName("Nothing"), 0);
        EXPECT_EQ(commands.GetBinding(25), KdUserCommandManager::kUnbound);
        EXPECT_STREQ(commands.GetChannelName(-3), "");
        commands.SetBinding(30, 10); // outside: ignored
        // A new binding shows at once in the channel name, and a pad channel is accepted even in
        // mouse mode.
        commands.SetBinding(0, KdInputManager::kPadX);
        EXPECT_STREQ(commands.GetChannelName(0), "X");
        EXPECT_STREQ(commands.GetCommandName(24), "InformerHelp");
        // 24 is the last command, so 25 is the first index past the end.
        EXPECT_STREQ(commands.GetCommandName(25), "");
        EXPECT_EQ(Commands::FindControlKind("CameraControl"), 4);
        EXPECT_EQ(Commands::FindControlKind("Camera"), -1);
    }
}

} // namespace
