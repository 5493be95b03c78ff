// The two records an application hands to its window: the window
// parameters (render size, surfaces, presentation) and the application
// settings (name, debug text, argument file).
#pragma once

#include <cstdint>

struct FWWindowParameters {
    // 0: use width/height; 1-10: a standard render size (RenderSizeForType).
    int32_t displayType = 5;
    int32_t width = 1280;
    int32_t height = 720;
    int32_t colourBits = 24;
    int32_t alphaBits = 8;
    int32_t depthBits = 24;
    int32_t stencilBits = 8;
    bool multisample = false; // 4x multisampled off-screen surfaces
    bool verticalSync = true;
    int32_t presentInterval = 1; // asked when verticalSync is set (1-4)
    bool fullScreen = false;     // borderless window at a chosen display mode

    // The standard render size of a display type; false for type 0 and for
    // types outside 1-10.
    static bool RenderSizeForType(int32_t displayType, int32_t& width, int32_t& height);
};

struct FWApplicationSettings {
    bool debugText = true;
    char applicationName[256] = "Sample Framework";
    // Read from the working folder when present; see FWWindow.
    char argumentFile[256] = "fwArgs.txt";
};
