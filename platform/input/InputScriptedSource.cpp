/*
 * Turns a text script of timed input changes into device states that are polled once a frame.
 * LoadText runs each line through ParseLine and keeps the resulting changes in frame order;
 * BeginFrame then clears what lasts a single frame and hands the changes now due to Apply, which
 * writes them into one state table. The devices hold no input of their own: they read their entry
 * of that table through a reference, so the source must outlive them. A device yields state only
 * after SetDataFormat and then Acquire, and has to be acquired again after a loss.
 */
#include "platform/input/InputScriptedSource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// These numbers index the source's state table as well as naming the devices, so pad n of the
// script is device 2 + n: pad3 is entry 5.
constexpr uint32_t kKeyboardDevice = 0;
constexpr uint32_t kMouseDevice = 1;
constexpr uint32_t kFirstPadDevice = 2;

// A device object over one entry of the source's state table.
class InputScriptedDevice : public InputPlatformDevice {
public:
    InputScriptedDevice(const InputScriptedSource& source, uint32_t device, InputDeviceKind kind)
        : m_source(source), m_device(device), m_kind(kind)
    {
    }

    InputDeviceKind GetKind() const override { return m_kind; }

    InputResult SetDataFormat(InputDeviceKind layout) override
    {
        // Only the layout of the device's own kind is taken. Until one has been accepted, Acquire
        // answers NotAcquired.
        if (layout != m_kind)
            return InputResult::NotImplemented;
        m_formatSet = true;
        return InputResult::Ok;
    }
    InputResult SetCooperativeLevel(uintptr_t, uint32_t) override { return InputResult::Ok; }
    InputResult SetAxisRange(int32_t minimum, int32_t maximum) override
    {
        // An empty or reversed range is refused because std::clamp in GetState needs its minimum
        // not to exceed its maximum.
        if (m_kind != InputDeviceKind::Pad || minimum >= maximum)
            return InputResult::NotImplemented;
        m_minimum = minimum;
        m_maximum = maximum;
        return InputResult::Ok;
    }
    InputResult Acquire() override
    {
        // Acquiring fails for the whole frame in which the script marks the device lost; it can
        // succeed once the next BeginFrame has cleared the mark.
        if (!m_formatSet || Lost())
            return InputResult::NotAcquired;
        m_acquired = true;
        return InputResult::Ok;
    }
    InputResult Unacquire() override
    {
        m_acquired = false;
        return InputResult::Ok;
    }
    InputResult Poll() override
    {
        // The loss also drops the acquisition, so after the lost frame the device answers
        // NotAcquired until Acquire is called again.
        if (Lost()) {
            m_acquired = false;
            return InputResult::InputLost;
        }
        return m_acquired ? InputResult::Ok : InputResult::NotAcquired;
    }
    InputResult GetState(void* state, uint32_t size) override
    {
        // Polling here means a caller that never polls still learns of a loss, and nothing is
        // written to its buffer in that case.
        InputResult result = Poll();
        if (result != InputResult::Ok)
            return result;
        const InputScriptedSource::DeviceState& from = m_source.GetState(m_device);
        switch (m_kind) {
        case InputDeviceKind::Keyboard:
            return Copy(&from.keyboard, sizeof from.keyboard, state, size);
        case InputDeviceKind::Mouse:
            return Copy(&from.mouse, sizeof from.mouse, state, size);
        case InputDeviceKind::Pad: {
            // The range belongs to the device and not to the source, so a copy is clamped and the
            // shared state keeps the script's value. Values are cut off, not scaled: with the
            // initial range of -255 to 255 a scripted 300 reads as 255, and after
            // SetAxisRange(-1000, 1000) it reads as 300.
            InputPadState pad = from.pad;
            for (int32_t* axis : {&pad.x, &pad.y, &pad.z, &pad.rx, &pad.ry, &pad.rz})
                *axis = std::clamp(*axis, m_minimum, m_maximum);
            return Copy(&pad, sizeof pad, state, size);
        }
        }
        return InputResult::Failed;
    }

private:
    bool Lost() const { return m_source.GetState(m_device).lost; }
    static InputResult Copy(const void* from, uint32_t fromSize, void* to, uint32_t toSize)
    {
        // The size must match exactly; a larger buffer is refused too, since its size means the
        // caller expects another structure.
        if (!to || toSize != fromSize)
            return InputResult::Failed;
        std::memcpy(to, from, fromSize);
        return InputResult::Ok;
    }

    const InputScriptedSource& m_source;
    uint32_t m_device;
    InputDeviceKind m_kind;
    int32_t m_minimum = -255;
    int32_t m_maximum = 255;
    bool m_formatSet = false;
    bool m_acquired = false;
};

// Numbers are decimal ("010" is ten, "08" eight), or "0x.." hexadecimal
// where hex is allowed (scan codes): never octal.
bool ParseInt(const std::string& word, int64_t minimum, int64_t maximum, int32_t& value, bool hex = false)
{
    // More than two characters are needed, so a bare "0x" is parsed as decimal and refused at the
    // "x".
    const bool isHex = hex && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* digits = word.c_str() + (isHex ? 2 : 0);
    // strtoll would take a sign after "0x".
    if (isHex && !std::isxdigit(static_cast<unsigned char>(*digits)))
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(digits, &end, isHex ? 16 : 10);
    // The whole word must be a number: an empty word leaves end at digits, and "12a" leaves end at
    // the "a". The value is written only on success.
    if (end == digits || errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// A coordinate, wheel motion or axis value: any integer is accepted and held
// to +-kValueLimit, far beyond any screen or axis range, so that the sums and
// scalings made of it later stay well inside 32 bits.
constexpr int64_t kValueLimit = int64_t(1) << 20;

// Unlike ParseInt this refuses only words that are not numbers. 5000000 becomes 1048576, where
// ParseInt with the same limits would fail.
bool ParseClamped(const std::string& word, int32_t& value, bool hex = false)
{
    const bool isHex = hex && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* digits = word.c_str() + (isHex ? 2 : 0);
    if (*digits == '\0' || (isHex && !std::isxdigit(static_cast<unsigned char>(*digits))))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(digits, &end, isHex ? 16 : 10);
    // Out of range of long long reads as its nearest end, then clamped.
    if (end == digits || *end != '\0')
        return false;
    value = static_cast<int32_t>(std::clamp<long long>(parsed, -kValueLimit, kValueLimit));
    return true;
}

// A motion-sensor reading: any integer, decimal or "0x.." hexadecimal (as
// readings are often written), held to the sensor's 0..1023.
bool ParseSensor(const std::string& word, int32_t& value)
{
    if (!ParseClamped(word, value, true))
        return false;
    // Hexadecimal and negative readings have already been parsed, so "-5" becomes 0 and "0x200"
    // stays 512.
    value = std::clamp(value, 0, kInputSensorMax);
    return true;
}

// Several changes may add up within one frame. 2048 wheel entries of 1048576 make 2147483648, one
// more than an int32_t holds, and are kept at 2147483647.
int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool ParseUpDown(const std::string& word, int32_t& down)
{
    if (word == "down")
        down = 1;
    else if (word == "up")
        down = 0;
    else
        return false;
    return true;
}

} // namespace

// The index is not checked here: every number above the mouse's counts as a pad. CreateDevice
// checks the range before asking.
InputDeviceKind InputScriptedSource::GetDeviceKind(uint32_t index) const
{
    if (index == kKeyboardDevice)
        return InputDeviceKind::Keyboard;
    if (index == kMouseDevice)
        return InputDeviceKind::Mouse;
    return InputDeviceKind::Pad;
}

// The caller owns the new device. It refers to this source, and a script loaded later into the
// same source shows through it.
InputPlatformDevice* InputScriptedSource::CreateDevice(uint32_t index)
{
    if (index >= GetDeviceCount())
        return nullptr;
    return new InputScriptedDevice(*this, index, GetDeviceKind(index));
}

void InputScriptedSource::GetCursorPosition(int32_t& x, int32_t& y) const
{
    x = m_cursorX;
    y = m_cursorY;
}

// Returns false only for a line that is not understood. Blank lines, comments and "pads" lines
// return true with hasChange false, so the caller stores nothing for them.
bool InputScriptedSource::ParseLine(const std::string& line, Change& change, bool& hasChange,
                                    std::string& error)
{
    hasChange = false;
    // Without a '#' find returns npos, and substr then takes the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
        parts.push_back(word);
    if (parts.empty())
        return true;
    int32_t value = 0;
    if (parts[0] == "pads") {
        if (parts.size() != 2 || !ParseInt(parts[1], 0, kMaxPads, value)) {
            error = "pads takes a count from 0 to 7";
            return false;
        }
        // The count takes effect on the source at once and not at a frame; with several "pads"
        // lines the last one holds.
        m_padCount = static_cast<uint32_t>(value);
        return true;
    }
    if (parts.size() < 3 || !ParseInt(parts[0], 0, INT32_MAX, value)) {
        error = "expected <frame> <device> <what>";
        return false;
    }
    change.frame = value;
    const std::string& device = parts[1];
    const std::string& what = parts[2];
    const size_t count = parts.size();
    // Loss is handled before the device branches because it has the same form for all devices, and
    // only here is the keyboard called "keyboard" rather than "key".
    if (what == "lost" && count == 3) {
        change.field = Field::Lost;
        if (device == "keyboard") {
            change.device = kKeyboardDevice;
        } else if (device == "mouse") {
            change.device = kMouseDevice;
        } else if (device.rfind("pad", 0) == 0 && ParseInt(device.substr(3), 0, kMaxPads - 1, value)) {
            change.device = kFirstPadDevice + value;
        } else {
            error = "unknown device " + device;
            return false;
        }
        hasChange = true;
        return true;
    }
    if (device == "key") {
        change.device = kKeyboardDevice;
        change.field = Field::Key;
        // For a key the third word is the scan code itself, so "5 key 0x1C down" gives frame 5,
        // index 28 and a = 1.
        if (count != 4 || !ParseInt(parts[2], 0, 255, change.index, true) ||
            !ParseUpDown(parts[3], change.a)) {
            error = "key takes a scan code 0-255 and down or up";
            return false;
        }
    } else if (device == "mouse") {
        change.device = kMouseDevice;
        if (what == "move" && count == 5 && ParseClamped(parts[3], change.a) &&
            ParseClamped(parts[4], change.b)) {
            change.field = Field::Move;
        } else if (what == "wheel" && count == 4 && ParseClamped(parts[3], change.a)) {
            change.field = Field::Wheel;
        } else if (what == "button" && count == 5 && ParseInt(parts[3], 0, 7, change.index) &&
                   ParseUpDown(parts[4], change.a)) {
            change.field = Field::MouseButton;
        } else {
            error = "mouse takes move <x> <y>, wheel <motion> or button <0-7> down|up";
            return false;
        }
    } else if (device.rfind("pad", 0) == 0 && ParseInt(device.substr(3), 0, kMaxPads - 1, value)) {
        change.device = kFirstPadDevice + value;
        static const char* const kAxes[] = {"x", "y", "z", "rx", "ry", "rz"};
        if (what == "axis" && count == 5 && ParseClamped(parts[4], change.a)) {
            change.field = Field::Axis;
            // The -1 marks a name not found in kAxes. The index found must match the order of the
            // axes array in Apply.
            change.index = -1;
            for (int32_t axis = 0; axis < 6; ++axis)
                if (parts[3] == kAxes[axis])
                    change.index = axis;
            if (change.index < 0) {
                error = "unknown pad axis " + parts[3];
                return false;
            }
        } else if (what == "button" && count == 5 && ParseInt(parts[3], 0, 127, change.index) &&
                   ParseUpDown(parts[4], change.a)) {
            change.field = Field::PadButton;
        } else if (what == "pov" && count == 4) {
            change.field = Field::Pov;
            // Centre is stored as -1, which no angle can be, and Apply turns it into
            // kInputPovCentred.
            if (parts[3] == "centre")
                change.a = -1;
            else if (!ParseInt(parts[3], 0, 35999, change.a)) {
                error = "pov takes hundredths of a degree 0-35999 or centre";
                return false;
            }
        } else if (what == "sensor" && count == 5 && ParseInt(parts[3], 0, 3, change.index) &&
                   ParseInt(parts[4], 0, kInputSensorMax, change.a, true)) {
            // One reading by index: "sensor 0 2000" is refused here because ParseInt checks the
            // range.
            change.field = Field::Sensor;
        } else if (what == "sensor" && count == 7 && ParseSensor(parts[3], change.a) &&
                   ParseSensor(parts[4], change.b) && ParseSensor(parts[5], change.c) &&
                   ParseSensor(parts[6], change.d)) {
            // Four readings at once: "sensor 2000 -5 512 0x200" is accepted and becomes 1023, 0,
            // 512 and 512.
            change.field = Field::Sensors;
        } else {
            error = "pad takes axis <name> <value>, button <0-127> down|up, pov <angle>, "
                    "sensor <0-3> <0-1023> or sensor <x> <y> <z> <w>";
            return false;
        }
    } else {
        error = "unknown device " + device;
        return false;
    }
    hasChange = true;
    return true;
}

// Everything is reset first, including the frame counter and the pad count, so a new script starts
// again before frame 0. A failure resets once more, so that no half-read script can play.
bool InputScriptedSource::LoadText(const std::string& text, std::string& error)
{
    *this = InputScriptedSource();
    // A UTF-8 byte-order mark is skipped; CR LF and a lone CR end lines as
    // LF does.
    std::string normal = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    // The search resumes at the same position after each step, so CR CR LF becomes two line ends:
    // the first CR turns into LF and the second is erased before its LF.
    for (size_t at = normal.find('\r'); at != std::string::npos; at = normal.find('\r', at)) {
        if (at + 1 < normal.size() && normal[at + 1] == '\n')
            normal.erase(at, 1);
        else
            normal[at] = '\n';
    }
    std::istringstream lines(normal);
    std::string line;
    int32_t number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in the message is the line's place in
        // the text.
        ++number;
        Change change;
        bool hasChange = false;
        std::string reason;
        if (!ParseLine(line, change, hasChange, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            *this = InputScriptedSource();
            return false;
        }
        if (hasChange)
            m_changes.push_back(change);
    }
    // Changes of one frame keep their order in the file.
    std::stable_sort(m_changes.begin(), m_changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    // Checked only after the last line because "pads" may stand below the entries that use the
    // pads. It also keeps Apply inside m_states.
    for (const Change& change : m_changes)
        if (change.device >= GetDeviceCount()) {
            error = "a pad is used beyond the pads count";
            *this = InputScriptedSource();
            return false;
        }
    return true;
}

// When the file cannot be opened the script loaded before stays in place; once LoadText is
// reached, the old script is gone even if the new one is refused.
bool InputScriptedSource::LoadFile(const std::string& path, std::string& error)
{
    std::error_code code;
    // On some systems a folder opens as a stream without error and fails only when read, so it is
    // told apart first.
    if (std::filesystem::is_directory(path, code)) {
        error = "cannot open " + path + ": it is a folder";
        return false;
    }
    // Binary mode passes the line ends on as they are, for LoadText to treat alike on every
    // platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return LoadText(all.str(), error);
}

void InputScriptedSource::Apply(const Change& change)
{
    DeviceState& state = m_states[change.device];
    const uint8_t down = change.a ? kInputDown : 0;
    switch (change.field) {
    case Field::Key:
        state.keyboard.keys[change.index] = down;
        break;
    case Field::Move:
        // The script gives positions while the mouse state reports motion, so the difference from
        // the last position is added. From 100, moves to 130 and then 120 in one frame give 30 and
        // then 20. The cursor must be updated after this, not before.
        state.mouse.x = Saturate(int64_t(state.mouse.x) + change.a - m_cursorX);
        state.mouse.y = Saturate(int64_t(state.mouse.y) + change.b - m_cursorY);
        m_cursorX = change.a;
        m_cursorY = change.b;
        break;
    case Field::Wheel:
        state.mouse.z = Saturate(int64_t(state.mouse.z) + change.a);
        break;
    case Field::MouseButton:
        state.mouse.buttons[change.index] = down;
        break;
    case Field::Axis: {
        int32_t* axes[] = {&state.pad.x,  &state.pad.y,  &state.pad.z,
                           &state.pad.rx, &state.pad.ry, &state.pad.rz};
        *axes[change.index] = change.a;
        break;
    }
    case Field::PadButton:
        state.pad.buttons[change.index] = down;
        break;
    case Field::Pov:
        // Only the first hat is driven by the script.
        state.pad.pov[0] = change.a < 0 ? kInputPovCentred : static_cast<uint32_t>(change.a);
        break;
    case Field::Sensor:
        state.pad.sensors[change.index] = change.a;
        break;
    case Field::Sensors:
        state.pad.sensors[0] = change.a;
        state.pad.sensors[1] = change.b;
        state.pad.sensors[2] = change.c;
        state.pad.sensors[3] = change.d;
        break;
    case Field::Lost:
        state.lost = true;
        break;
    }
}

void InputScriptedSource::BeginFrame()
{
    // The counter starts at -1, so the first call plays frame 0.
    ++m_frame;
    // Motion, wheel and loss last one frame.
    for (DeviceState& state : m_states) {
        state.mouse.x = 0;
        state.mouse.y = 0;
        state.mouse.z = 0;
        state.lost = false;
    }
    // Changes are in frame order, so m_next only moves forward and each change is applied once. A
    // key pressed and released in the same frame ends up released, and no poll sees it down.
    while (m_next < m_changes.size() && m_changes[m_next].frame <= m_frame)
        Apply(m_changes[m_next++]);
}
