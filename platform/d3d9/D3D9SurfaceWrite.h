// Whole-rectangle writes of the memory-backed device: a fill pixel encoded
// once per clear and laid down a row at a time, and the device's memory of
// its last writes, by which a clear or copy that would write what a surface
// holds already is skipped.
#pragma once

#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/D3D9Types.h"

#include <array>
#include <cstdint>
#include <vector>

// One pixel of a fill, byte by byte: new = (old & keep) | value. A colour,
// or a depth with its stencil, replaces the whole pixel (keep all zero); a
// depth alone or a stencil alone keeps the other part of the pixel.
struct D3D9FillPixel {
    std::array<uint8_t, 16> value = {};
    std::array<uint8_t, 16> keep = {};
    uint32_t bytes = 0;

    bool Replaces() const;
};

// The pixel the plain encodes write (D3D9EncodeColor, D3D9EncodeDepth);
// false for formats they do not write.
bool D3D9ColourFillPixel(D3D9Format format, uint32_t argb, D3D9FillPixel& pixel);
bool D3D9DepthFillPixel(D3D9Format format, float depth, uint32_t stencil, bool writeDepth, bool writeStencil,
                        D3D9FillPixel& pixel);

// Writes the pixel over each rectangle in turn, each cut to the surface.
// A whole-pixel fill copies one prepared row (kept in scratch between calls)
// to every row, and only into rows that do not hold it already.
void D3D9FillRects(D3D9Surface& surface, const std::vector<D3D9Rect>& rects, const D3D9FillPixel& pixel,
                   std::vector<uint8_t>& scratch);

// The last few writes the device made over surfaces: the content number
// each left, what it was (a key the writer makes of everything the bytes
// depend on) and, for a copy, the content number of its source. A write is
// the same each time it is repeated, so one that finds the surface still
// holding what the same write left (and its source unchanged) has nothing
// to do. Content numbers are never reused, so a stale entry never matches.
class D3D9WriteMemory {
public:
    // Keys begin with one of these, so that writes of different kinds never share one.
    enum Kind : uint32_t { kFill = 1, kCopy = 2, kPresent = 3 };

    // True when the surface holds what the write left and nothing changed it since.
    bool Holds(const D3D9Surface& surface, uint64_t source, const std::vector<uint32_t>& key) const;
    // Notes the write just made (the surface's content number as it is now).
    void Remember(const D3D9Surface& surface, uint64_t source, const std::vector<uint32_t>& key);

private:
    struct Entry {
        uint64_t content = 0;
        uint64_t source = 0;
        std::vector<uint32_t> key;
    };
    // Enough for the targets, depth and swap chain of a frame.
    std::array<Entry, 8> m_entries;
    size_t m_next = 0;
};

// The key of a fill: the pixel and the rectangles as cut to the surface.
void D3D9FillKey(const D3D9Surface& surface, const std::vector<D3D9Rect>& rects, const D3D9FillPixel& pixel,
                 std::vector<uint32_t>& key);
