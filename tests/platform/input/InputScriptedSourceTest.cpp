/*
 * Feeds small text scripts to a scripted input source and reads the result back through the same
 * device calls a program would make. LoadText turns lines of frame, device and change into a
 * timeline, and BeginFrame steps through it, its first call entering frame 0. Devices are created
 * by index, keyboard 0, mouse 1 and pads from 2 on, and need SetDataFormat and then Acquire before
 * GetState gives data. The remaining tests cover refusals, number formats, line ends, extreme
 * values and the fuzz seeds.
 */
#include "platform/input/InputScriptedSource.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

TEST(InputScriptedSource, WithoutScriptOffersOneKeyboardAndOneMouse)
{
    InputScriptedSource source;
    ASSERT_EQ(source.GetDeviceCount(), 2u);
    EXPECT_EQ(source.GetDeviceKind(0), InputDeviceKind::Keyboard);
    EXPECT_EQ(source.GetDeviceKind(1), InputDeviceKind::Mouse);
    // With no script there are no pads, so index 2 is already past the end.
    EXPECT_EQ(source.CreateDevice(2), nullptr);
}

TEST(InputScriptedSource, ChangesHoldFromTheirFrameAndMotionLastsOneFrame)
{
    InputScriptedSource source;
    std::string error;
    // A line gives the frame, then the device, then the change. The key goes down as 0x1E and up
    // as 30, which are the same scan code.
    ASSERT_TRUE(source.LoadText("pads 1\n"
                                "# a comment\n"
                                "1 key 0x1E down\n"
                                "1 mouse move 10 20\n"
                                "1 mouse wheel 120\n"
                                "2 pad0 axis x -300\n"
                                "2 pad0 sensor 3 700\n"
                                "3 key 30 up\n",
                                error))
        << error;
    std::unique_ptr<InputPlatformDevice> keyboard(source.CreateDevice(0));
    std::unique_ptr<InputPlatformDevice> mouse(source.CreateDevice(1));
    // Pads follow the keyboard and the mouse, so pad0 is device 2.
    std::unique_ptr<InputPlatformDevice> pad(source.CreateDevice(2));
    for (auto* device : {keyboard.get(), mouse.get(), pad.get()}) {
        ASSERT_EQ(device->SetDataFormat(device->GetKind()), InputResult::Ok);
        ASSERT_EQ(device->Acquire(), InputResult::Ok);
    }
    // A device takes only the format of its own kind. The refusal leaves the keyboard usable, as
    // the reads below show.
    EXPECT_EQ(keyboard->SetDataFormat(InputDeviceKind::Pad), InputResult::NotImplemented);

    InputKeyboardState keys;
    InputMouseState pointer;
    InputPadState stick;
    source.BeginFrame(); // frame 0: nothing yet
    ASSERT_EQ(keyboard->GetState(&keys, sizeof keys), InputResult::Ok);
    EXPECT_EQ(keys.keys[0x1E], 0);
    source.BeginFrame(); // frame 1
    keyboard->GetState(&keys, sizeof keys);
    mouse->GetState(&pointer, sizeof pointer);
    EXPECT_EQ(keys.keys[0x1E], kInputDown);
    // Script coordinates are cursor positions. The mouse state reports the step from the last
    // position, here from 0 to 10.
    EXPECT_EQ(pointer.x, 10);
    EXPECT_EQ(pointer.y, 20);
    EXPECT_EQ(pointer.z, 120);
    int32_t x = 0;
    int32_t y = 0;
    // The cursor position is read from the source itself and needs no acquired device.
    source.GetCursorPosition(x, y);
    EXPECT_EQ(x, 10);
    source.BeginFrame(); // frame 2: the key still down, motion gone, pad axis clamped
    keyboard->GetState(&keys, sizeof keys);
    mouse->GetState(&pointer, sizeof pointer);
    ASSERT_EQ(pad->GetState(&stick, sizeof stick), InputResult::Ok);
    EXPECT_EQ(keys.keys[0x1E], kInputDown);
    EXPECT_EQ(pointer.x, 0);
    EXPECT_EQ(pointer.z, 0);
    // The script says -300, but an axis is held to -255 to 255 until SetAxisRange changes that.
    EXPECT_EQ(stick.x, -255);
    EXPECT_EQ(stick.sensors[3], 700);
    // A sensor the script never mentions reads as its rest value.
    EXPECT_EQ(stick.sensors[0], kInputSensorRest);
    source.BeginFrame();
    keyboard->GetState(&keys, sizeof keys);
    EXPECT_EQ(keys.keys[0x1E], 0);
    // A buffer size that doesn't match the state is refused even though the device is acquired.
    EXPECT_EQ(keyboard->GetState(&keys, 3), InputResult::Failed);
}

TEST(InputScriptedSource, ALostFrameReportsInputLostAndAcquireFailsUntilItPasses)
{
    InputScriptedSource source;
    std::string error;
    ASSERT_TRUE(source.LoadText("1 keyboard lost\n", error)) << error;
    std::unique_ptr<InputPlatformDevice> keyboard(source.CreateDevice(0));
    keyboard->SetDataFormat(InputDeviceKind::Keyboard);
    keyboard->Acquire();
    InputKeyboardState keys;
    source.BeginFrame();
    // The loss is scripted for frame 1, so frame 0 still reads normally.
    EXPECT_EQ(keyboard->GetState(&keys, sizeof keys), InputResult::Ok);
    source.BeginFrame();
    // During the lost frame the read fails, and acquiring again is refused as well.
    EXPECT_EQ(keyboard->GetState(&keys, sizeof keys), InputResult::InputLost);
    EXPECT_EQ(keyboard->Acquire(), InputResult::NotAcquired);
    source.BeginFrame();
    // Once the frame has passed the device does not come back by itself: reads fail with another
    // code until Acquire succeeds.
    EXPECT_EQ(keyboard->GetState(&keys, sizeof keys), InputResult::NotAcquired);
    EXPECT_EQ(keyboard->Acquire(), InputResult::Ok);
    EXPECT_EQ(keyboard->GetState(&keys, sizeof keys), InputResult::Ok);
}

TEST(InputScriptedSource, BadScriptsAreRefusedWithTheLine)
{
    struct Case {
        const char* label;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"no frame", "key 30 down\n", "line 1"},
        {"scan code too large", "0 key 256 down\n", "line 1"},
        {"neither up nor down", "0 key 30 pressed\n", "line 1"},
        {"unknown device", "\n0 joystick lost\n", "line 2"},
        {"too many pads", "pads 8\n", "line 1"},
        {"pad beyond count", "pads 1\n0 pad1 button 0 down\n", "beyond"},
        {"unknown axis", "pads 1\n0 pad0 axis w 3\n", "line 2"},
        {"pov out of range", "pads 1\n0 pad0 pov 36000\n", "line 2"},
        {"sensor out of range", "pads 1\n0 pad0 sensor 0 1024\n", "line 2"},
        {"no such sensor", "pads 1\n0 pad0 sensor 4 512\n", "line 2"},
        {"three sensor values", "pads 1\n\n0 pad0 sensor 500 512 512\n", "line 3"},
        {"five sensor values", "pads 1\n0 pad0 sensor 500 512 512 512 512\n", "line 2"},
        {"a sensor value no number", "pads 1\n0 pad0 sensor 500 abc 512 512\n", "line 2"},
        {"a sensor value with junk", "pads 1\n0 pad0 sensor 500 512 512 512x\n", "line 2"},
        {"a sensor without values", "pads 1\n0 pad0 sensor\n", "line 2"},
        {"negative frame", "-1 key 30 down\n", "line 1"},
        {"trailing junk", "0 mouse wheel 3 4\n", "line 1"},
    };
    for (const Case& c : cases) {
        InputScriptedSource source;
        std::string error;
        EXPECT_FALSE(source.LoadText(c.text, error)) << c.label;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.label << ": " << error;
        // A refused script leaves nothing behind: where "pads 1" was read before the bad line,
        // there is still no pad, only the keyboard and the mouse.
        EXPECT_EQ(source.GetDeviceCount(), 2u) << c.label;
    }
    InputScriptedSource source;
    std::string error;
    EXPECT_FALSE(source.LoadFile("/nonexistent/input.txt", error));
}

TEST(InputScriptedSource, FourSensorValuesSetEverySensorHeldToItsRange)
{
    InputScriptedSource source;
    std::string error;
    // In the four-value form, numbers out of range are held to 0 to 1023. The one-sensor form
    // instead refuses 1024, as the table of bad scripts shows.
    ASSERT_TRUE(source.LoadText("pads 2\n"
                                "1 pad1 sensor 300 625 -7 99999999999999999999\n"
                                "2 pad1 sensor 2 100\n"
                                "3 pad1 sensor 512 512 512 512 # at rest\n",
                                error))
        << error;
    // With two pads, pad0 is device 2 and pad1 device 3.
    std::unique_ptr<InputPlatformDevice> pad(source.CreateDevice(3));
    pad->SetDataFormat(InputDeviceKind::Pad);
    pad->Acquire();
    InputPadState state;
    // Each call moves on by one frame before reading, so the four expectations below stand for
    // frames 0 to 3 and can't be reordered.
    auto sensors = [&] {
        source.BeginFrame();
        EXPECT_EQ(pad->GetState(&state, sizeof state), InputResult::Ok);
        return std::vector<int32_t>(state.sensors, state.sensors + 4);
    };
    EXPECT_EQ(sensors(), (std::vector<int32_t>{512, 512, 512, 512}));
    // -7 is raised to 0, and the twenty-digit number, too large for 64 bits, is lowered to 1023.
    EXPECT_EQ(sensors(), (std::vector<int32_t>{300, 625, 0, 1023}));
    // The one-sensor form changes its sensor only.
    EXPECT_EQ(sensors(), (std::vector<int32_t>{300, 625, 100, 1023}));
    EXPECT_EQ(sensors(), (std::vector<int32_t>{512, 512, 512, 512}));
}

// Numbers are decimal whatever their leading zeros; only scan codes take
// "0x.." hexadecimal. A mark at the start and any line end read as plain LF.
TEST(InputScriptedSource, NumbersAreDecimalAndHexOnlyForScanCodes)
{
    struct Case {
        const char* word;
        bool read;
        int32_t value;     // the scan code, frame, button and coordinate it gives
        bool scanCodeOnly; // read as a scan code only (hexadecimal)
    };
    // "010" must give 10 and not the octal 8, and "08" and "09" must be read although they are no
    // octal numbers. The hexadecimal words are accepted in either case, but a bare "0x" or a sign
    // after it is refused.
    const Case cases[] = {
        {"010", true, 10, false}, {"08", true, 8, false},    {"09", true, 9, false},
        {"0x1F", true, 31, true}, {"0X1f", true, 31, true},  {"7", true, 7, false},
        {"0x", false, 0, false},  {"0x-1", false, 0, false}, {"1e", false, 0, false},
        {"0o7", false, 0, false}, {"0b1", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string word = c.word;
        // As a scan code.
        {
            InputScriptedSource source;
            std::string error;
            EXPECT_EQ(source.LoadText("0 key " + word + " down\n", error), c.read) << error;
            if (c.read) {
                std::unique_ptr<InputPlatformDevice> keyboard(source.CreateDevice(0));
                ASSERT_EQ(keyboard->SetDataFormat(InputDeviceKind::Keyboard), InputResult::Ok);
                ASSERT_EQ(keyboard->Acquire(), InputResult::Ok);
                InputKeyboardState keys;
                source.BeginFrame();
                ASSERT_EQ(keyboard->GetState(&keys, sizeof keys), InputResult::Ok);
                EXPECT_EQ(keys.keys[c.value], kInputDown);
            }
        }
        // As a frame, a mouse button and a coordinate: decimal only.
        const bool decimal = c.read && !c.scanCodeOnly;
        InputScriptedSource source;
        std::string error;
        // The word stands both as the frame and as the x coordinate, so a single load checks the
        // two places.
        EXPECT_EQ(source.LoadText(word + " mouse move " + word + " 0\n", error), decimal) << error;
        if (decimal) {
            std::unique_ptr<InputPlatformDevice> mouse(source.CreateDevice(1));
            ASSERT_EQ(mouse->SetDataFormat(InputDeviceKind::Mouse), InputResult::Ok);
            ASSERT_EQ(mouse->Acquire(), InputResult::Ok);
            InputMouseState pointer;
            // Frames count from 0, so reaching frame 7 takes eight calls. Stopping one short would
            // read the state before the move.
            for (int32_t frame = 0; frame <= c.value; ++frame)
                source.BeginFrame();
            mouse->GetState(&pointer, sizeof pointer);
            EXPECT_EQ(pointer.x, c.value) << "moved at frame " << c.value;
        }
        // Buttons go up to 7, so "08", "09" and "010" are good numbers but refused here, and "7"
        // alone loads.
        EXPECT_EQ(source.LoadText("0 mouse button " + word + " down\n", error), decimal && c.value <= 7);
    }
    // Signed coordinates.
    InputScriptedSource source;
    std::string error;
    // A sign is allowed on coordinates, also ahead of a leading zero, while hexadecimal is
    // refused.
    EXPECT_TRUE(source.LoadText("0 mouse move -3 -010\n", error)) << error;
    EXPECT_FALSE(source.LoadText("0 mouse move 0x10 0\n", error));
}

TEST(InputScriptedSource, AByteOrderMarkAndEveryLineEndReadAsPlainText)
{
    const std::string body[] = {"pads 1", "0 key 0x1E down", "1 pad0 axis x 08", "2 key 30 up"};
    // The three bytes are the UTF-8 byte order mark. With three line ends this makes six
    // combinations of one script.
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
        for (const char* end : {"\n", "\r\n", "\r"}) {
            std::string text = mark;
            for (const std::string& line : body)
                text += line + end;
            // The second character tells CR LF from a lone CR, whose string has its terminating
            // NUL there.
            SCOPED_TRACE(testing::Message() << (*mark ? "mark, " : "")
                                            << (end[0] == '\n' ? "LF"
                                                : end[1]       ? "CR LF"
                                                               : "CR"));
            InputScriptedSource source;
            std::string error;
            ASSERT_TRUE(source.LoadText(text, error)) << error;
            EXPECT_EQ(source.GetDeviceCount(), 3u);
            std::unique_ptr<InputPlatformDevice> pad(source.CreateDevice(2));
            ASSERT_EQ(pad->SetDataFormat(InputDeviceKind::Pad), InputResult::Ok);
            ASSERT_EQ(pad->Acquire(), InputResult::Ok);
            InputPadState stick;
            source.BeginFrame();
            source.BeginFrame();
            ASSERT_EQ(pad->GetState(&stick, sizeof stick), InputResult::Ok);
            // The axis is set in frame 1, reached by the second BeginFrame, and "08" reads as 8.
            EXPECT_EQ(stick.x, 8);
        }
    }
    // A damaged line still names its line, whatever the ends.
    InputScriptedSource source;
    std::string error;
    EXPECT_FALSE(source.LoadText("\xEF\xBB\xBFpads 1\r\n0 key 30 down\r\n0 pad0 axis w 3\r\n", error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

TEST(InputScriptedSource, ExtremeValuesAreHeldAtParseTimeAndSumsStayIn32Bits)
{
    InputScriptedSource source;
    std::string error;
    // Values past int and past long long, and many wheel turns in one frame,
    // whose sum would overflow without the bound.
    std::string script = "pads 1\n"
                         "0 mouse move 2147483647 -2147483648\n"
                         "0 pad0 axis x -99999999999999999999999\n"
                         "1 mouse move -2147483648 99999999999999999999999\n";
    // Even if a turn were held to 1 << 20, 5000 of them would add up to 5242880000, more than
    // twice what 32 bits with a sign can hold.
    for (int i = 0; i < 5000; ++i)
        script += "2 mouse wheel 2147483647\n";
    ASSERT_TRUE(source.LoadText(script, error)) << error;
    std::unique_ptr<InputPlatformDevice> mouse(source.CreateDevice(1));
    std::unique_ptr<InputPlatformDevice> pad(source.CreateDevice(2));
    for (auto* device : {mouse.get(), pad.get()}) {
        ASSERT_EQ(device->SetDataFormat(device->GetKind()), InputResult::Ok);
        ASSERT_EQ(device->Acquire(), InputResult::Ok);
    }
    // The default range of 255 would hide the limit applied while parsing, so the range is made
    // wider than 1 << 20, which is 1048576.
    ASSERT_EQ(pad->SetAxisRange(-2000000, 2000000), InputResult::Ok);
    constexpr int32_t limit = 1 << 20;
    InputMouseState pointer;
    InputPadState stick;
    int32_t x = 0;
    int32_t y = 0;

    source.BeginFrame();
    ASSERT_EQ(mouse->GetState(&pointer, sizeof pointer), InputResult::Ok);
    source.GetCursorPosition(x, y);
    EXPECT_EQ(x, limit);
    EXPECT_EQ(y, -limit);
    EXPECT_EQ(pointer.x, limit);
    EXPECT_EQ(pointer.y, -limit);
    ASSERT_EQ(pad->GetState(&stick, sizeof stick), InputResult::Ok);
    EXPECT_EQ(stick.x, -limit);

    source.BeginFrame();
    ASSERT_EQ(mouse->GetState(&pointer, sizeof pointer), InputResult::Ok);
    // The cursor goes from 1048576 to -1048576, so the step is -2097152. Holding the coordinates
    // at parse time keeps this difference inside 32 bits.
    EXPECT_EQ(pointer.x, -2 * limit); // motion from one end to the other
    EXPECT_EQ(pointer.y, 2 * limit);

    source.BeginFrame();
    ASSERT_EQ(mouse->GetState(&pointer, sizeof pointer), InputResult::Ok);
    // The sum of the turns stops at the largest 32-bit value and does not wrap round to a negative
    // one.
    EXPECT_EQ(pointer.z, INT32_MAX);

    // Words that are no numbers are still refused.
    EXPECT_FALSE(source.LoadText("0 mouse wheel 12abc\n", error));
    // The y coordinate is missing, and the trailing blank doesn't stand in for it.
    EXPECT_FALSE(source.LoadText("0 mouse move 1 \n", error));
}

int InputScriptedSourceFuzzOne(const uint8_t* data, size_t size);

TEST(InputScriptedSource, TheFuzzEntryReplaysItsSeedsAndEveryCutOfThem)
{
    // The seeds `make fuzz` starts from load whole, but for the damaged ones,
    // which are refused with their line; every cut of them loads or is
    // refused without a fault.
    size_t replayed = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/InputScriptedSourceFuzz"))) {
        const std::string text = qorvtest::TempDir::Read(file.path().string());
        InputScriptedSource source;
        std::string error;
        // A file name starting with "damaged" marks a seed that must be refused; a seed with
        // another name must load. Name new seeds accordingly.
        if (file.path().filename().string().rfind("damaged", 0) == 0) {
            EXPECT_FALSE(source.LoadText(text, error)) << file.path();
            // The message must begin with the line, not just contain it.
            EXPECT_EQ(error.rfind("line ", 0), 0u) << file.path() << ": " << error;
        } else {
            EXPECT_TRUE(source.LoadText(text, error)) << file.path() << ": " << error;
        }
        // Runs from the empty input to the whole seed, so the cost grows with the square of the
        // seed's size; keep seeds small.
        for (size_t length = 0; length <= text.size(); ++length)
            EXPECT_EQ(InputScriptedSourceFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), length), 0)
                << file.path() << " cut at " << length;
        ++replayed;
    }
    // Without this an empty seed directory would let the test pass with nothing replayed.
    EXPECT_GE(replayed, 2u);
}
