/*
 * Turns a clear into a byte pattern, lays it over rectangles, and remembers recent writes so that
 * a repeated one can be recognised. A fill pixel comes from the colour or the depth maker,
 * D3D9FillRects writes it, and D3D9FillKey describes the same write as a list of numbers. Holds is
 * to be asked before a write and Remember called after it, since the entry must carry the content
 * number that the write left behind.
 */
#include "platform/d3d9/D3D9SurfaceWrite.h"

#include "platform/d3d9/D3D9Format.h"

#include <algorithm>
#include <cstring>

namespace {

// The rectangle cut to the surface; false when nothing of it is left.
bool Cut(const D3D9Surface& surface, const D3D9Rect& rect, D3D9Rect& out)
{
    // Right and bottom are exclusive. On a surface 100 wide, -10 to 300 becomes 0 to 100, while
    // -10 to 0 becomes empty and is refused.
    out = {std::max(rect.left, 0), std::max(rect.top, 0),
           std::min(rect.right, static_cast<int32_t>(surface.GetWidth())),
           std::min(rect.bottom, static_cast<int32_t>(surface.GetHeight()))};
    return out.right > out.left && out.bottom > out.top;
}

// Repeats the pixel's bytes of one array across bytes of a row.
void Repeat(const std::array<uint8_t, 16>& pixel, uint32_t pixelBytes, uint8_t* row, size_t rowBytes)
{
    // rowBytes must be a multiple of pixelBytes, or the last copy would run past the row, and
    // pixelBytes must not be 0, or the loop would not end.
    for (size_t at = 0; at < rowBytes; at += pixelBytes)
        std::memcpy(row + at, pixel.data(), pixelBytes);
}

} // namespace

bool D3D9FillPixel::Replaces() const
{
    // Tests all 16 bytes, which works because the makers clear the whole pixel first and leave the
    // unused bytes zero.
    return std::all_of(keep.begin(), keep.end(), [](uint8_t byte) { return byte == 0; });
}

bool D3D9ColourFillPixel(D3D9Format format, uint32_t argb, D3D9FillPixel& pixel)
{
    pixel = {};
    pixel.bytes = D3D9BytesPerPixel(format);
    // The size is checked before the encoder is given the 16-byte buffer, so the order of these
    // conditions matters.
    return pixel.bytes > 0 && pixel.bytes <= pixel.value.size() &&
           D3D9EncodeColor(format, argb, pixel.value.data());
}

bool D3D9DepthFillPixel(D3D9Format format, float depth, uint32_t stencil, bool writeDepth, bool writeStencil,
                        D3D9FillPixel& pixel)
{
    pixel = {};
    pixel.bytes = D3D9BytesPerPixel(format);
    if (pixel.bytes == 0 || pixel.bytes > pixel.value.size())
        return false;
    // Written over a pixel of zeros the encode leaves the value; over a pixel
    // of ones it leaves the value and the bits it keeps.
    std::array<uint8_t, 16> ones;
    ones.fill(0xFF);
    if (!D3D9EncodeDepth(format, depth, stencil, writeDepth, writeStencil, pixel.value.data()) ||
        !D3D9EncodeDepth(format, depth, stencil, writeDepth, writeStencil, ones.data()))
        return false;
    // A bit is kept when it is one over ones but not part of the value. An untouched stencil byte
    // reads 0x00 and 0xFF, giving keep 0xFF; a written byte 0x5A reads the same both times, giving
    // 0.
    for (uint32_t i = 0; i < pixel.bytes; ++i)
        pixel.keep[i] = static_cast<uint8_t>(ones[i] & ~pixel.value[i]);
    return true;
}

void D3D9FillRects(D3D9Surface& surface, const std::vector<D3D9Rect>& rects, const D3D9FillPixel& pixel,
                   std::vector<uint8_t>& scratch)
{
    if (rects.empty() || pixel.bytes == 0)
        return;
    // Taking the writable bits gives the surface a new content number, even if each row turns out
    // to match already. The return above spares an empty fill that.
    uint8_t* const bits = surface.GetBits();
    const size_t pitch = surface.GetPitch();
    const bool replaces = pixel.Replaces();
    // The prepared row: the pixel repeated (and for a partial pixel, after
    // it, the kept bits repeated) across the widest rectangle.
    const size_t widest = static_cast<size_t>(surface.GetWidth()) * pixel.bytes;
    // For 100 pixels of 4 bytes this is 400 bytes, or 800 with the kept bits behind the values.
    const size_t prepared = replaces ? widest : 2 * widest;
    // The buffer only grows, so bytes beyond the prepared part may be left from an earlier fill.
    if (scratch.size() < prepared)
        scratch.resize(prepared);
    Repeat(pixel.value, pixel.bytes, scratch.data(), widest);
    if (!replaces)
        Repeat(pixel.keep, pixel.bytes, scratch.data() + widest, widest);
    const uint8_t* const values = scratch.data();
    // Read for partial pixels only; for a replacing fill nothing was prepared there.
    const uint8_t* const keeps = scratch.data() + widest;
    for (const D3D9Rect& rect : rects) {
        D3D9Rect cut;
        if (!Cut(surface, rect, cut))
            continue;
        // The prepared row is read from its start whatever the left edge is, since the pattern
        // repeats at each pixel.
        const size_t rowBytes = static_cast<size_t>(cut.right - cut.left) * pixel.bytes;
        for (int32_t y = cut.top; y < cut.bottom; ++y) {
            uint8_t* row =
                bits + static_cast<size_t>(y) * pitch + static_cast<size_t>(cut.left) * pixel.bytes;
            if (replaces) {
                // A row that holds the pixels already is only read.
                if (std::memcmp(row, values, rowBytes) != 0)
                    std::memcpy(row, values, rowBytes);
                continue;
            }
            // With old 0xAB, keep 0xF0 and value 0x05 the result is 0xA5.
            for (size_t at = 0; at < rowBytes; ++at)
                row[at] = static_cast<uint8_t>((row[at] & keeps[at]) | values[at]);
        }
    }
}

void D3D9FillKey(const D3D9Surface& surface, const std::vector<D3D9Rect>& rects, const D3D9FillPixel& pixel,
                 std::vector<uint32_t>& key)
{
    key.clear();
    key.push_back(D3D9WriteMemory::kFill);
    key.push_back(pixel.bytes);
    // Value in the low byte, keep in the next: 0x12 and 0xFF make 0xFF12. The byte count pushed
    // before tells where the pixel ends and the rectangles begin.
    for (uint32_t i = 0; i < pixel.bytes; ++i)
        key.push_back(static_cast<uint32_t>(pixel.value[i]) | static_cast<uint32_t>(pixel.keep[i]) << 8);
    // Rectangles go in as cut, so fills that differ only outside the surface share a key; the
    // order of the rectangles still counts.
    for (const D3D9Rect& rect : rects) {
        D3D9Rect cut;
        if (!Cut(surface, rect, cut))
            continue;
        key.insert(key.end(), {static_cast<uint32_t>(cut.left), static_cast<uint32_t>(cut.top),
                               static_cast<uint32_t>(cut.right), static_cast<uint32_t>(cut.bottom)});
    }
}

bool D3D9WriteMemory::Holds(const D3D9Surface& surface, uint64_t source,
                            const std::vector<uint32_t>& key) const
{
    const uint64_t content = surface.GetContent();
    // Unused entries hold content 0, which no surface has because the counter starts at 1. The key
    // is compared last, being the costly part.
    for (const Entry& entry : m_entries)
        if (entry.content == content && entry.source == source && entry.key == key)
            return true;
    return false;
}

void D3D9WriteMemory::Remember(const D3D9Surface& surface, uint64_t source, const std::vector<uint32_t>& key)
{
    // The entries form a ring: the ninth write replaces the first, whether or not that one still
    // matches a surface.
    Entry& entry = m_entries[m_next];
    m_next = (m_next + 1) % m_entries.size();
    entry.content = surface.GetContent();
    entry.source = source;
    entry.key = key;
}
