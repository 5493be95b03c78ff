/*
 * Fills the smaller mip levels of a 2D, cube or volume texture by averaging pixels on the CPU. The
 * pixel format is first reduced to a channel count and kind, then each level is wrapped in a view
 * of raw bits and pitches, so one filter loop serves all three texture kinds. Levels are written
 * in place, each from the level before it, so the source level must hold its final pixels before
 * the call.
 */
#include "platform/d3d9/D3DXTexture.h"

#include "platform/d3d9/D3D9Texture.h"

#include <algorithm>
#include <cstring>

namespace {

// How a format's pixels are averaged: a number of byte or float channels.
struct Channels {
    uint32_t count = 0;
    bool floats = false;
};

// A count of 0 marks a format that can't be averaged, and the caller must test for it. Channel
// order doesn't matter, because each channel is averaged on its own; the X8 byte is averaged like
// the others.
Channels ChannelsOf(D3D9Format format)
{
    switch (format) {
    case D3D9Format::A8:
        return {1, false};
    case D3D9Format::A8L8:
        return {2, false};
    case D3D9Format::A8R8G8B8:
    case D3D9Format::X8R8G8B8:
        return {4, false};
    case D3D9Format::R32F:
        return {1, true};
    case D3D9Format::G32R32F:
        return {2, true};
    case D3D9Format::A32B32G32R32F:
        return {4, true};
    default:
        return {};
    }
}

// Borrows the pixels of one level and owns nothing. Both pitches are in bytes. The default depth
// of 1 lets a flat surface pass as a volume with one slice.
struct LevelView {
    uint8_t* bits = nullptr;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
};

// One destination pixel: the average of the up-to-eight source pixels it covers.
void FilterLevel(const LevelView& from, const LevelView& to, Channels channels)
{
    const uint32_t bytes = channels.count * (channels.floats ? 4u : 1u);
    for (uint32_t z = 0; z < to.depth; ++z)
        for (uint32_t y = 0; y < to.height; ++y)
            for (uint32_t x = 0; x < to.width; ++x)
                for (uint32_t c = 0; c < channels.count; ++c) {
                    double sum = 0.0;
                    uint32_t samples = 0;
                    for (uint32_t dz = 0; dz < 2; ++dz)
                        for (uint32_t dy = 0; dy < 2; ++dy)
                            for (uint32_t dx = 0; dx < 2; ++dx) {
                                // The clamp repeats the last pixel where the source has only one
                                // along an axis: with width 1, both dx values read column 0.
                                // Width, height and depth must be at least 1, or the subtraction
                                // wraps. Repeats still count as samples, so the divisor stays 8; a
                                // flat surface just counts each of its four pixels twice.
                                const uint32_t sx = std::min(x * 2 + dx, from.width - 1);
                                const uint32_t sy = std::min(y * 2 + dy, from.height - 1);
                                const uint32_t sz = std::min(z * 2 + dz, from.depth - 1);
                                const uint8_t* at = from.bits + static_cast<size_t>(sz) * from.slicePitch +
                                                    static_cast<size_t>(sy) * from.rowPitch +
                                                    static_cast<size_t>(sx) * bytes;
                                if (channels.floats) {
                                    float value;
                                    // Copying the bytes avoids reading a float through a byte
                                    // pointer, which would break aliasing and alignment rules.
                                    std::memcpy(&value, at + c * 4, 4);
                                    sum += value;
                                } else {
                                    sum += at[c];
                                }
                                ++samples;
                            }
                    uint8_t* out = to.bits + static_cast<size_t>(z) * to.slicePitch +
                                   static_cast<size_t>(y) * to.rowPitch + static_cast<size_t>(x) * bytes;
                    if (channels.floats) {
                        const float value = static_cast<float>(sum / samples);
                        std::memcpy(out + c * 4, &value, 4);
                    } else {
                        // Adding half the divisor rounds to nearest. Flat pixels 1, 2, 2, 2 sum to
                        // 14 over eight samples, and (14 + 4) / 8 = 2.25 is cut to 2. Eight
                        // samples of 255 give 255.5, cut to 255, so the byte can't overflow.
                        out[c] = static_cast<uint8_t>((sum + samples / 2) / samples);
                    }
                }
}

LevelView SurfaceView(D3D9Surface* surface)
{
    LevelView view;
    view.bits = surface->GetBits();
    view.width = surface->GetWidth();
    view.height = surface->GetHeight();
    view.rowPitch = surface->GetPitch();
    view.slicePitch = surface->GetPitch() * surface->GetHeight();
    return view;
}

} // namespace

// Levels up to and including the source level stay untouched: with four levels and sourceLevel 1,
// level 2 is made from 1 and level 3 from 2. If the source is the last level, nothing is written
// and the result is Ok. The last argument has no effect.
D3D9Result D3DXFilterTexture(D3D9BaseTexture* texture, const void* palette, uint32_t sourceLevel, uint32_t)
{
    if (!texture || palette)
        return D3D9Result::InvalidCall;
    const uint32_t first = sourceLevel == kD3DXDefault ? 0u : sourceLevel;
    if (first >= texture->GetLevelCount())
        return D3D9Result::InvalidCall;
    const Channels channels = ChannelsOf(texture->GetFormat());
    if (channels.count == 0)
        return D3D9Result::NotAvailable;
    // Must run upwards, since each pass reads what the previous one wrote.
    for (uint32_t level = first + 1; level < texture->GetLevelCount(); ++level) {
        switch (texture->GetType()) {
        case D3D9ResourceType::Texture: {
            auto* plain = static_cast<D3D9Texture*>(texture);
            FilterLevel(SurfaceView(plain->GetLevel(level - 1)), SurfaceView(plain->GetLevel(level)),
                        channels);
            break;
        }
        case D3D9ResourceType::CubeTexture: {
            auto* cube = static_cast<D3D9CubeTexture*>(texture);
            // Each face is filtered alone, so pixels are not blended across cube edges.
            for (uint32_t face = 0; face < 6; ++face)
                FilterLevel(SurfaceView(cube->GetFace(static_cast<D3D9CubeFace>(face), level - 1)),
                            SurfaceView(cube->GetFace(static_cast<D3D9CubeFace>(face), level)), channels);
            break;
        }
        case D3D9ResourceType::VolumeTexture: {
            auto* volume = static_cast<D3D9VolumeTexture*>(texture);
            D3D9VolumeDesc fromDesc;
            D3D9VolumeDesc toDesc;
            volume->GetLevelDesc(level - 1, fromDesc);
            volume->GetLevelDesc(level, toDesc);
            LevelView from;
            LevelView to;
            from.bits = volume->GetLevelBits(level - 1, from.rowPitch, from.slicePitch);
            to.bits = volume->GetLevelBits(level, to.rowPitch, to.slicePitch);
            from.width = fromDesc.width;
            from.height = fromDesc.height;
            from.depth = fromDesc.depth;
            to.width = toDesc.width;
            to.height = toDesc.height;
            to.depth = toDesc.depth;
            FilterLevel(from, to, channels);
            break;
        }
        default:
            return D3D9Result::InvalidCall;
        }
    }
    return D3D9Result::Ok;
}
