/*
 * Answers the platform-dependent questions of the input manager: the sign and pad axis behind a
 * reader index, a printable name for a channel code, and the mouse position on a -1..1 screen. The
 * sign and stick-axis functions share the reader order x, y of the left stick, then x, y of the
 * right, so a change to one must be matched in the other.
 */
#include "framework/media/KdInputManagerWin32.h"

#include "framework/media/KdInputManagerHost.h"

bool KdInputManagerWin32::IsAvailable(int32_t)
{
    return true;
}

float KdInputManagerWin32::GetAxisSign(int32_t axis)
{
    return axis == 1 || axis == 3 ? -1.0f : 1.0f;
}

void KdInputManagerWin32::GetMousePosition(float& x, float& y, float width, float height)
{
    float rawX = 0.0f;
    float rawY = 0.0f;
    GetMouseRaw(rawX, rawY, -1);
    // The raw position is in the window's pixels: brought to the asked size
    // over the picture first, which a window of another shape shows between
    // bands.
    int32_t left = 0;
    int32_t top = 0;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    // Without a host, or with an empty picture, the raw pixels stay unscaled and no division by
    // zero can happen.
    if (KdInputManagerHost* host = GetHost())
        host->GetPictureArea(left, top, pictureWidth, pictureHeight);
    if (pictureWidth > 0)
        rawX = width * (rawX - float(left)) / float(pictureWidth);
    if (pictureHeight > 0)
        rawY = height * (rawY - float(top)) / float(pictureHeight);
    // With a picture 1600 wide starting at 160 and a width of 1920, raw 960 becomes 960 and then
    // 0. A mouse in the left band, raw 0, becomes -192 and then -1.2: nothing clamps the result.
    x = width > 0.0f ? (2.0f * rawX - width) / width : 0.0f;
    y = height > 0.0f ? (height - 2.0f * rawY) / height : 0.0f;
}

const char* KdInputManagerWin32::GetChannelName(int32_t code)
{
    static const char* const PadNames[12] = {"A",    "B",     "X",  "Y",  "LB", "RB",
                                             "Back", "Start", "LT", "RT", "L3", "R3"};
    switch (code) {
    case 0:
        return "LeftStick";
    case 3:
        return "RightStick";
    case kKeyEscape:
        return "Escape";
    case kKeyEnter:
        return "Enter";
    case kKeyBackspace:
        return "Backspace";
    case kKeySpace:
        return "Space";
    case kKeyF9:
        return "F9";
    case kKeyF9 + 1:
        return "F10";
    case kKeyF9 + 2:
        return "F11";
    case kKeyF9 + 3:
        return "F12";
    default:
        break;
    }
    if (code >= kPadA && code <= kPadR3)
        return PadNames[code - kPadA];
    // The letters that the default bindings use.
    static const char* const Letters[] = {"B", "F", "G", "N", "V"};
    for (const char* letter : Letters)
        if (code == kKeyA + (letter[0] - 'A'))
            return letter;
    return "";
}

int32_t KdInputManagerWin32::GetStickAxisIndex(int32_t index)
{
    // Axis 2 is skipped: reader 2, the right stick's x, is axis 3.
    static const int32_t Axes[4] = {0, 1, 3, 4};
    return index >= 0 && index < 4 ? Axes[index] : 0;
}

int32_t KdInputManagerWin32::GetSensorAxisIndex(int32_t index)
{
    return index >= 0 && index < 4 ? 6 + index : 0;
}
