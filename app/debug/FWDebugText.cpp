/*
 * Lays out debug text in fixed-size cells and passes it to the current renderer as triangles. All
 * functions share one TextState without a lock, so calls must not overlap between threads. Cursor
 * and colour persist between draws, so text continues where the last call stopped. DrawText turns
 * bytes into vertices chunk by chunk. On top of it sits a ring of recent lines: AddLine stores and
 * measures them, AgeLines sets the clock and retires old ones, and DrawLines draws from the newest
 * upwards.
 */
#include "app/debug/FWDebugText.h"

#include "app/debug/FWDebugFontRenderer.h"
#include "app/window/FWWindowParameters.h"
#include "engine/core/math/Vector4.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kGlyphWidth = 8;
constexpr int32_t kGlyphHeight = 9;
// One more than the glyph height, which leaves a gap of one pixel between rows.
constexpr int32_t kLineStep = 10;
constexpr int32_t kTabStep = 36;
// Used only by Measure. Drawing advances by kGlyphWidth, so ten characters measure 90 but draw 80
// wide.
constexpr int32_t kMeasureStep = 9;
constexpr float kTextureSize = 128.0f;

// The arrays run in parallel by vertex, with two texture floats for each position and colour.
struct Batch {
    std::vector<Vector4> positions;
    std::vector<float> textureCoordinates;
    std::vector<Vector4> colours;
};

struct RingLine {
    bool active = false;
    char text[FWDebugText::kLineLength + 1] = {};
    // Depends on the wrap width, so SetArea measures it again.
    int32_t height = 0;
    double stamp = 0.0;
};

struct TextState {
    float cursorX = 0.0f;
    float cursorY = 0.0f;
    float marginLeft = 40.0f;
    float marginRight = 40.0f;
    float marginTop = 40.0f;
    float marginBottom = 40.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float areaWidth = 1280.0f;
    float areaHeight = 720.0f;
    // Chunks alternate between the two, so the batch just submitted is not overwritten by the very
    // next chunk.
    Batch batches[2];
    RingLine ring[FWDebugText::kRingSize];
    int32_t writeIndex = 0;
    double now = 0.0;
};

TextState& State()
{
    static TextState state;
    return state;
}

constexpr float kPalette[8][4] = {
    {1.0f, 1.0f, 1.0f, 1.0f}, // white
    {1.0f, 0.3f, 0.3f, 1.0f}, // red
    {0.3f, 1.0f, 0.3f, 1.0f}, // green
    {0.4f, 0.6f, 1.0f, 1.0f}, // blue
    {1.0f, 1.0f, 0.3f, 1.0f}, // yellow
    {0.3f, 1.0f, 1.0f, 1.0f}, // cyan
    {1.0f, 0.4f, 1.0f, 1.0f}, // magenta
    {0.6f, 0.6f, 0.6f, 1.0f}, // grey
};

void PushVertex(Batch& batch, int32_t at, float x, float y, float u, float v, const float* colour)
{
    const TextState& state = State();
    const float halfWidth = state.areaWidth / 2.0f;
    const float halfHeight = state.areaHeight / 2.0f;
    // Maps pixels to -1..1 and flips y, since pixel rows grow downwards. In a 1280 by 720 area,
    // (320, 180) becomes (-0.5, 0.5).
    batch.positions[at] =
        Vector4::constructXYZW((x - halfWidth) / halfWidth, -((y - halfHeight) / halfHeight), 0.0f, 1.0f);
    batch.textureCoordinates[at * 2] = u;
    batch.textureCoordinates[at * 2 + 1] = v;
    batch.colours[at] = Vector4::constructXYZW(colour[0], colour[1], colour[2], colour[3]);
}

// Adds the two triangles of character c at the cursor; returns the vertices used.
void PushGlyph(Batch& batch, int32_t vertex, uint8_t c)
{
    const TextState& state = State();
    const float left = state.cursorX + state.marginLeft;
    const float top = state.cursorY + state.marginTop;
    const float right = left + kGlyphWidth;
    const float bottom = top + kGlyphHeight;
    // The texture holds 16 glyphs a row. For 'A' (65) the column is 1, so u runs from 8/128 to
    // 16/128.
    const float u0 = kGlyphWidth * (c % 16) / kTextureSize;
    const float u1 = (kGlyphWidth * (c % 16) + kGlyphWidth) / kTextureSize;
    // Codes 0 to 31 have no cells, hence the two rows subtracted. For 'A' the row is 65 / 16 - 2 =
    // 2, so v runs from 19/128 to 28/128.
    const float v0 = (kGlyphHeight * (c / 16 - 2) + 1) / kTextureSize;
    const float v1 = (kGlyphHeight * (c / 16 - 2) + 10) / kTextureSize;
    const float* colour = state.colour;
    // The two triangles share the diagonal from top left to bottom right.
    PushVertex(batch, vertex + 0, left, top, u0, v0, colour);
    PushVertex(batch, vertex + 1, right, top, u1, v0, colour);
    PushVertex(batch, vertex + 2, right, bottom, u1, v1, colour);
    PushVertex(batch, vertex + 3, left, top, u0, v0, colour);
    PushVertex(batch, vertex + 4, right, bottom, u1, v1, colour);
    PushVertex(batch, vertex + 5, left, bottom, u0, v1, colour);
}

bool IsPrintable(uint8_t c)
{
    // Rejects 0 to 31 and 128 to 159; codes from 160 up pass just as 32 to 127 do.
    return c % 128 >= 32;
}

float WrapWidth()
{
    const TextState& state = State();
    // With the default area and margins this is 1280 - 40 - 40 = 1200.
    return state.areaWidth - state.marginLeft - state.marginRight;
}

} // namespace

void FWDebugText::Create()
{
    if (FWDebugFontRenderer* renderer = FWDebugFontRenderer::GetCurrent())
        renderer->Initialise();
    TextState& state = State();
    state.cursorX = 0.0f;
    state.cursorY = 0.0f;
    state.marginLeft = state.marginRight = state.marginTop = state.marginBottom = 40.0f;
    SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    for (Batch& batch : state.batches) {
        // Sized for a full chunk up front, because PushVertex writes by index and never grows the
        // arrays.
        batch.positions.assign(kBatchCharacters * kVerticesPerCharacter, Vector4());
        batch.textureCoordinates.assign(kBatchCharacters * kVerticesPerCharacter * 2, 0.0f);
        batch.colours.assign(kBatchCharacters * kVerticesPerCharacter, Vector4());
    }
}

void FWDebugText::Release()
{
    if (FWDebugFontRenderer* renderer = FWDebugFontRenderer::GetCurrent())
        renderer->Release();
    // Empty batches make the next DrawText call Create again.
    for (Batch& batch : State().batches)
        batch = Batch();
}

void FWDebugText::SetCursor(float x, float y)
{
    State().cursorX = x;
    State().cursorY = y;
}

void FWDebugText::GetCursor(float& x, float& y)
{
    x = State().cursorX;
    y = State().cursorY;
}

void FWDebugText::SetColour(float red, float green, float blue, float alpha)
{
    float* colour = State().colour;
    colour[0] = red;
    colour[1] = green;
    colour[2] = blue;
    colour[3] = alpha;
}

void FWDebugText::GetGlyphSize(int32_t& width, int32_t& height)
{
    width = kGlyphWidth;
    height = kGlyphHeight;
}

void FWDebugText::GetPaletteColour(int32_t entry, float colour[4])
{
    // The mask keeps the index within the eight entries: 9 gives entry 1 and -1 gives entry 7.
    std::memcpy(colour, kPalette[entry & 7], 4 * sizeof(float));
}

void FWDebugText::DrawText(const char* text, int32_t length)
{
    TextState& state = State();
    FWDebugFontRenderer* renderer = FWDebugFontRenderer::GetCurrent();
    if (!text || length <= 0)
        return;
    // Create also resets cursor, margins and colour, so it has to run before values meant for the
    // first text are set.
    if (state.batches[0].positions.empty())
        Create();
    if (renderer)
        renderer->SetColour(state.colour[0], state.colour[1], state.colour[2], state.colour[3]);
    int32_t batchIndex = 0;
    // A byte yields at most one glyph, so a chunk of kBatchCharacters bytes cannot overrun its
    // batch.
    for (int32_t start = 0; start < length; start += kBatchCharacters) {
        Batch& batch = state.batches[batchIndex];
        batchIndex ^= 1;
        const int32_t end = start + kBatchCharacters < length ? start + kBatchCharacters : length;
        int32_t vertices = 0;
        for (int32_t i = start; i < end; ++i) {
            // Read as unsigned, or codes from 128 up could be negative and miss the ranges below.
            const uint8_t c = static_cast<uint8_t>(text[i]);
            if (c >= 128 && c <= 135) {
                // Byte 129 selects entry 1, red. The colour is written to the shared state, so it
                // outlasts this call, and its alpha of 1 replaces the one set before.
                GetPaletteColour(c - 128, state.colour);
                if (renderer)
                    renderer->SetColour(state.colour[0], state.colour[1], state.colour[2], state.colour[3]);
            } else if (c >= 136 && c < 160) {
                // reserved: nothing
            } else if (IsPrintable(c)) {
                PushGlyph(batch, vertices, c);
                // Only glyphs use up vertices; colour codes, tabs and line breaks leave no gap in
                // the batch.
                vertices += kVerticesPerCharacter;
                state.cursorX += kGlyphWidth;
            } else if (c == '\n') {
                state.cursorX = 0.0f;
                state.cursorY += kLineStep;
            } else if (c == '\t') {
                state.cursorX += kTabStep;
            } else {
                state.cursorX += kGlyphWidth;
            }
            // Wraps once another glyph would reach the edge. At a width of 1200 that happens after
            // 149 characters, when the cursor stands at 1192.
            if (state.cursorX + kGlyphWidth >= WrapWidth()) {
                state.cursorX = 0.0f;
                state.cursorY += kLineStep;
            }
        }
        if (renderer)
            renderer->DrawBatch(batch.positions.data(), batch.textureCoordinates.data(), batch.colours.data(),
                                vertices);
    }
    if (renderer)
        renderer->End();
}

void FWDebugText::DrawTextf(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return;
    // vsnprintf returns the length the full text would need: for 1500 only the 1023 characters
    // that fit are drawn.
    const int32_t length =
        written < static_cast<int>(sizeof buffer) ? written : static_cast<int32_t>(sizeof buffer) - 1;
    DrawText(buffer, length);
}

void FWDebugText::Measure(const char* text, int32_t& width, int32_t& height, int32_t areaWidth)
{
    const TextState& state = State();
    const float limit = areaWidth - state.marginLeft - state.marginRight;
    int32_t rowWidth = 0;
    int32_t widest = 0;
    int32_t rows = 0;
    bool rowHasText = false;
    auto endRow = [&]() {
        if (rowWidth > widest)
            widest = rowWidth;
        // Rows without a printable character add no height: "a", an empty line and "b" give two
        // rows, so 20.
        if (rowHasText)
            ++rows;
        rowWidth = 0;
        rowHasText = false;
    };
    for (const char* p = text ? text : ""; *p; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\n') {
            endRow();
            continue;
        }
        if (IsPrintable(c)) {
            rowWidth += kMeasureStep;
            rowHasText = true;
        } else if (c == '\t') {
            rowWidth += kTabStep;
        } else if (c < 128) {
            // Bytes from 128 to 159 fall through all branches and add no width, as they draw
            // nothing.
            rowWidth += kMeasureStep;
        }
        if (rowWidth + kMeasureStep >= limit)
            endRow();
    }
    // Closes the last row, which normally has no line break after it; if it is empty, nothing is
    // added.
    endRow();
    width = widest;
    height = rows * kLineStep;
}

void FWDebugText::AddLine(const char* format, ...)
{
    TextState& state = State();
    // Once the ring is full this slot holds the oldest line, which is overwritten.
    RingLine& line = state.ring[state.writeIndex];
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::snprintf(line.text, sizeof line.text, "%s", buffer);
    int32_t width = 0;
    Measure(line.text, width, line.height, static_cast<int32_t>(state.areaWidth));
    // The time is the one last passed to AgeLines, so a line's age counts from that call.
    line.stamp = state.now;
    line.active = true;
    state.writeIndex = (state.writeIndex + 1) % kRingSize;
}

void FWDebugText::AgeLines(double now)
{
    TextState& state = State();
    state.now = now;
    for (RingLine& line : state.ring)
        if (line.active && now - line.stamp > kFadeTime)
            line.active = false;
}

void FWDebugText::DrawLines()
{
    TextState& state = State();
    // Cursor coordinates start inside the margins, so the bottom of a 720 high area is at 640.
    float y = state.areaHeight - state.marginTop - state.marginBottom;
    for (int32_t step = 1; step <= kRingSize; ++step) {
        // Step 1 is the newest line; adding kRingSize keeps the index from going negative at the
        // start of the ring.
        const RingLine& line = state.ring[(state.writeIndex - step + kRingSize) % kRingSize];
        // Lines further back are older still, so the first inactive one ends the walk.
        if (!line.active)
            break;
        y -= line.height;
        if (y < kGlyphHeight)
            break;
        SetCursor(0.0f, y);
        const float age = static_cast<float>(state.now - line.stamp);
        // Alpha falls evenly with age: halfway through kFadeTime it is 0.5.
        SetColour(1.0f, 1.0f, 1.0f, 1.0f - age / kFadeTime);
        DrawText(line.text, static_cast<int32_t>(std::strlen(line.text)));
    }
}

void FWDebugText::ResetLines()
{
    TextState& state = State();
    for (RingLine& line : state.ring)
        line = RingLine();
    state.writeIndex = 0;
}

void FWDebugText::SetArea(const FWWindowParameters& parameters)
{
    SetArea(parameters.width, parameters.height);
}

void FWDebugText::SetArea(int32_t width, int32_t height)
{
    TextState& state = State();
    // At least 1, because PushVertex divides by half of the area's size.
    state.areaWidth = static_cast<float>(width > 0 ? width : 1);
    state.areaHeight = static_cast<float>(height > 0 ? height : 1);
    for (RingLine& line : state.ring)
        if (line.active) {
            int32_t measured = 0;
            // A new width changes where lines wrap, and DrawLines stacks them by these heights.
            Measure(line.text, measured, line.height, width);
        }
}
