// Debug text over the frame: ASCII text drawn with a built-in 8 x 9 font in
// batches of 256 characters through the current font renderer, and a ring
// of 128 recent lines that fade out after five seconds.
#pragma once

#include <cstdint>

struct FWWindowParameters;

class FWDebugText {
public:
    static constexpr int32_t kBatchCharacters = 256;
    static constexpr int32_t kVerticesPerCharacter = 6; // two triangles
    static constexpr int32_t kRingSize = 128;
    static constexpr int32_t kLineLength = 255;
    static constexpr float kFadeTime = 5.0f;

    // Renderer initialise; cursor 0, 0; margins 40; white; batches made.
    static void Create();
    // Renderer release; batches freed.
    static void Release();

    static void DrawText(const char* text, int32_t length);
    // Formats into 1,024 characters first.
    static void DrawTextf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void SetCursor(float x, float y);
    static void GetCursor(float& x, float& y);
    static void SetColour(float red, float green, float blue, float alpha);
    static void GetGlyphSize(int32_t& width, int32_t& height);
    static void Measure(const char* text, int32_t& width, int32_t& height, int32_t areaWidth);

    // Adds a line (formatted into 256 characters) to the ring.
    static void AddLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Clears the lines older than the fade time; `now` in seconds also
    // stamps the lines added afterwards.
    static void AgeLines(double now);
    // Draws the ring newest first, from the bottom of the area upwards.
    static void DrawLines();
    // Empties the ring.
    static void ResetLines();
    // Text area size from the window parameters; active lines re-measured.
    static void SetArea(const FWWindowParameters& parameters);
    static void SetArea(int32_t width, int32_t height);

    // The colour selected by the bytes 128-135.
    static void GetPaletteColour(int32_t entry, float colour[4]);
};
