/*
 * Maps a display type to its standard render size through a fixed switch, keeping no state.
 */
#include "app/window/FWWindowParameters.h"

bool FWWindowParameters::RenderSizeForType(int32_t displayType, int32_t& width, int32_t& height)
{
    switch (displayType) {
    case 1:
    case 2:
        width = 720;
        height = 480;
        return true;
    case 3:
    case 4:
        width = 720;
        height = 576;
        return true;
    case 5:
    case 8:
    case 9:
        width = 1280;
        height = 720;
        return true;
    case 6:
    case 7:
    case 10:
        width = 1920;
        height = 1080;
        return true;
    default:
        // Width and height are left unwritten here, so a caller's own values survive a false
        // return.
        return false;
    }
}
