// Clears lay down a pixel encoded once and copies skip what a surface holds
// already: every byte must be what the plain per-pixel encodes and copies
// give, over surfaces holding anything, and again after each way in which a
// surface's pixels can change.
#include "platform/d3d9/D3D9SurfaceWrite.h"
#include "platform/d3d9/D3D9Format.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 13; // rows of 52 bytes and more: never the whole 64-byte pitch
constexpr int32_t kHeight = 7;

// Fills the whole surface, row padding too, with bytes of a fixed sequence.
void Scramble(D3D9Surface& surface, uint32_t seed)
{
    // Asking for writable bits gives the surface a new content number, so a write remembered
    // before the scramble no longer counts as held.
    uint8_t* bits = surface.GetBits();
    for (size_t i = 0; i < static_cast<size_t>(surface.GetPitch()) * surface.GetRowCount(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The product wraps at 32 bits, and the top byte is taken because the low bits of such a
        // sequence repeat after few steps.
        bits[i] = static_cast<uint8_t>(seed >> 24);
    }
}

// Taking the surface as const picks the GetBits that leaves the content number alone, so a
// snapshot does not itself force the next clear to write. The row padding is included, which
// exposes writes past the end of a row.
std::vector<uint8_t> Bytes(const D3D9Surface& surface)
{
    const uint8_t* bits = surface.GetBits();
    return {bits, bits + static_cast<size_t>(surface.GetPitch()) * surface.GetRowCount()};
}

// One clear as the plain model does it: every pixel of every rectangle (cut
// to the viewport, the scissor and the surface) encoded on its own.
struct ReferenceClear {
    std::vector<D3D9Rect> rects; // empty: the whole area
    D3D9Rect area;
    // Chooses the encoder: depth and stencil when true, using z, stencil and the two write flags,
    // otherwise colour from argb.
    bool depth = false;
    uint32_t argb = 0;
    float z = 0.0f;
    uint32_t stencil = 0;
    bool writeDepth = false;
    bool writeStencil = false;

    // Changes the given bytes in place; the surface supplies only format, pitch and size. The
    // bytes must hold the surface as it was before the clear, because pixels outside the pieces
    // and unwritten depth or stencil are expected to stay.
    void Apply(const D3D9Surface& surface, std::vector<uint8_t>& bytes) const
    {
        const uint32_t pixelBytes = D3D9BytesPerPixel(surface.GetFormat());
        const std::vector<D3D9Rect> pieces = rects.empty() ? std::vector<D3D9Rect>{area} : rects;
        for (const D3D9Rect& piece : pieces) {
            // Taking the larger of the near edges and the smaller of the far ones gives the
            // overlap. On the 13 x 7 surface {10, 5, 20, 9} becomes columns 10 to 12 and rows 5 to
            // 6, while the inverted {8, 3, 2, 1} leaves left above right and the loops do not run.
            const int32_t left = std::max({piece.left, area.left, 0});
            const int32_t top = std::max({piece.top, area.top, 0});
            const int32_t right =
                std::min({piece.right, area.right, static_cast<int32_t>(surface.GetWidth())});
            const int32_t bottom =
                std::min({piece.bottom, area.bottom, static_cast<int32_t>(surface.GetHeight())});
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = left; x < right; ++x) {
                    uint8_t* at = bytes.data() + static_cast<size_t>(y) * surface.GetPitch() +
                                  static_cast<size_t>(x) * pixelBytes;
                    if (depth)
                        D3D9EncodeDepth(surface.GetFormat(), z, stencil, writeDepth, writeStencil, at);
                    else
                        D3D9EncodeColor(surface.GetFormat(), argb, at);
                }
        }
    }
};

struct RectSet {
    const char* label;
    std::vector<D3D9Rect> rects;
    D3D9Viewport viewport;
    // Turns the scissor test on; the rectangle itself is kScissor for every set.
    bool scissor;
};

// An empty list clears the whole viewport. The two overlapping rectangles share columns 3 to 4 and
// rows 2 to 3, which are written twice with the same result.
const RectSet kRectSets[] = {
    {"the whole viewport", {}, {0, 0, kWidth, kHeight, 0.0f, 1.0f}, false},
    {"a smaller viewport", {}, {2, 1, 7, 4, 0.0f, 1.0f}, false},
    {"overlapping rectangles", {{1, 1, 5, 4}, {3, 2, 12, 6}}, {0, 0, kWidth, kHeight, 0.0f, 1.0f}, false},
    {"rectangles out of the surface, empty and inverted",
     {{-3, -2, 4, 3}, {10, 5, 20, 9}, {6, 6, 6, 7}, {8, 3, 2, 1}},
     {0, 0, kWidth, kHeight, 0.0f, 1.0f},
     false},
    {"a rectangle cut by the scissor", {{0, 0, 8, 7}}, {0, 0, kWidth, kHeight, 0.0f, 1.0f}, true},
};

// Cuts off columns 0 to 3 and keeps the full height, so {0, 0, 8, 7} shrinks to columns 4 to 7.
constexpr D3D9Rect kScissor = {4, 0, kWidth, kHeight};

struct SurfaceWrites : D3D9TestDevice {
    // Clears through the device and checks the surface against the model,
    // then again unchanged, then after each way its pixels can change.
    void Check(D3D9Surface& surface, const RectSet& set, const ReferenceClear& clear, uint32_t flags,
               const std::string& label)
    {
        device->SetViewport(set.viewport);
        device->SetScissorRect(kScissor);
        device->SetRenderState(D3D9RenderState::ScissorTestEnable, set.scissor ? 1 : 0);
        ReferenceClear model = clear;
        model.rects = set.rects;
        // A viewport has a size where a rectangle has far edges: {2, 1, 7, 4} becomes {2, 1, 9,
        // 5}.
        model.area = {static_cast<int32_t>(set.viewport.x), static_cast<int32_t>(set.viewport.y),
                      static_cast<int32_t>(set.viewport.x + set.viewport.width),
                      static_cast<int32_t>(set.viewport.y + set.viewport.height)};
        if (set.scissor) {
            // Left and right are enough here because kScissor spans every row.
            model.area.left = std::max(model.area.left, kScissor.left);
            model.area.right = std::min(model.area.right, kScissor.right);
        }
        // The model starts from a snapshot taken just before the clear, so each step is judged on
        // what the surface held then. A failed assertion leaves only this lambda, and the later
        // steps still run.
        auto clearAndCompare = [&](const char* step) {
            std::vector<uint8_t> expected = Bytes(surface);
            model.Apply(surface, expected);
            ASSERT_EQ(device->Clear(static_cast<uint32_t>(set.rects.size()), set.rects.data(), flags,
                                    clear.argb, clear.z, clear.stencil),
                      D3D9Result::Ok)
                << label << ", " << set.label << ", " << step;
            ASSERT_TRUE(Bytes(surface) == expected) << label << ", " << set.label << ", " << step;
        };

        Scramble(surface, 0x5EED);
        clearAndCompare("first clear");
        // Nothing has changed since the first clear, so this is the step where the work may be
        // skipped; the bytes must match either way.
        clearAndCompare("the same clear again");
        // The byte offset of pixel (6, 3). Most sets clear it, and a wrongly skipped clear would
        // leave it altered. The set with rectangles out of the surface does not cover it, so there
        // the alteration has to survive.
        const uint32_t inside =
            static_cast<uint32_t>(surface.GetPitch()) * 3 + 6 * D3D9BytesPerPixel(surface.GetFormat());
        surface.GetBits()[inside] ^= 0x81;
        clearAndCompare("after a write through the pixels");
        if (surface.IsLockable()) {
            D3D9LockedRect locked;
            ASSERT_EQ(surface.LockRect(locked, nullptr, 0), D3D9Result::Ok);
            static_cast<uint8_t*>(locked.bits)[inside] ^= 0x42;
            surface.UnlockRect();
            clearAndCompare("after a write through a lock");
        }
        // SetPixel is tried on formats of 4 bytes a pixel, where a 32-bit value fills the pixel.
        if (D3D9BytesPerPixel(surface.GetFormat()) == 4) {
            surface.SetPixel(6, 3, 0x12345678u);
            clearAndCompare("after SetPixel");
        }
        Scramble(surface, 0xD1CE);
        clearAndCompare("after the whole surface changed");
    }
};

} // namespace

TEST_F(SurfaceWrites, ColourClearsWriteWhatThePlainPerPixelEncodeWrites)
{
    const D3D9Format formats[] = {
        D3D9Format::A8R8G8B8, D3D9Format::X8R8G8B8, D3D9Format::R5G6B5,        D3D9Format::X1R5G5B5,
        D3D9Format::A1R5G5B5, D3D9Format::A4R4G4B4, D3D9Format::R32F,          D3D9Format::G32R32F,
        D3D9Format::R16F,     D3D9Format::G16R16F,  D3D9Format::A16B16G16R16F, D3D9Format::A32B32G32R32F,
    };
    for (D3D9Format format : formats) {
        D3D9Surface* target = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, format, false, true, &target), D3D9Result::Ok)
            << static_cast<uint32_t>(format);
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D9Result::Ok);
        for (const RectSet& set : kRectSets) {
            ReferenceClear clear;
            // The four channels all differ and alpha is not full, so swapped or dropped channels
            // show in the bytes.
            clear.argb = 0x9C3A7F21u;
            Check(*target, set, clear, D3D9Clear::Target,
                  "format " + std::to_string(static_cast<int>(format)));
        }
        // The device's binding keeps the target alive until the next format's target replaces it,
        // or until the device goes.
        target->Release();
    }
}

TEST_F(SurfaceWrites, DepthAndStencilClearsWriteWhatThePlainPerPixelEncodeWritesAndKeepTheRest)
{
    struct Case {
        D3D9Format format;
        uint32_t flags;
        const char* label;
    };
    const Case cases[] = {
        {D3D9Format::D16, D3D9Clear::ZBuffer, "D16 depth"},
        {D3D9Format::D32, D3D9Clear::ZBuffer, "D32 depth"},
        {D3D9Format::D24S8, D3D9Clear::ZBuffer, "D24S8 depth, the stencil kept"},
        {D3D9Format::D24S8, D3D9Clear::Stencil, "D24S8 stencil, the depth kept"},
        {D3D9Format::D24S8, D3D9Clear::ZBuffer | D3D9Clear::Stencil, "D24S8 both"},
    };
    // The fixture's device is only 8 x 4, so a colour target of the same 13 x 7 size is bound to
    // go with the depth surfaces.
    D3D9Surface* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3D9Format::A8R8G8B8, false, true, &target),
              D3D9Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D9Result::Ok);
    for (const Case& c : cases) {
        D3D9Surface* depth = nullptr;
        ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, c.format, false, true, &depth),
                  D3D9Result::Ok)
            << c.label;
        ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D9Result::Ok);
        // A depth that rounds, and a stencil wider than its eight bits.
        for (float z : {0.3f, 1.0f}) {
            ReferenceClear clear;
            clear.depth = true;
            clear.z = z;
            // This is 421, above the 255 that eight bits hold. The same full value goes to the
            // device and to the model's encoder, so both have to reduce it alike.
            clear.stencil = 0x1A5;
            // With one flag alone on D24S8, the other part of each pixel must keep its scrambled
            // bits.
            clear.writeDepth = (c.flags & D3D9Clear::ZBuffer) != 0;
            clear.writeStencil = (c.flags & D3D9Clear::Stencil) != 0;
            for (const RectSet& set : kRectSets)
                Check(*depth, set, clear, c.flags, std::string(c.label) + " at " + std::to_string(z));
        }
        // Unbinding first leaves the caller's reference as the last one, so the surface does not
        // stay bound into the next case.
        device->SetDepthStencilSurface(nullptr);
        depth->Release();
    }
    target->Release();
}

TEST_F(SurfaceWrites, ContentNumbersChangeWithEveryWayInAndMoveWithAFlip)
{
    D3D9Surface* first = nullptr;
    D3D9Surface* second = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 2, D3D9Format::A8R8G8B8, false, true, &first), D3D9Result::Ok);
    ASSERT_EQ(device->CreateRenderTarget(4, 2, D3D9Format::A8R8G8B8, false, true, &second), D3D9Result::Ok);
    EXPECT_NE(first->GetContent(), second->GetContent());

    uint64_t last = first->GetContent();
    // Tells whether the number moved since the previous call and then takes the new one as the
    // base, so each check covers only the steps right before it.
    auto changed = [&] {
        const uint64_t now = first->GetContent();
        const bool moved = now != last;
        last = now;
        return moved;
    };
    const D3D9Surface& reader = *first;
    // The const and the writable GetBits give the same address, but the writable one counts as a
    // change even though nothing is written through it.
    EXPECT_EQ(reader.GetBits(), first->GetBits());
    EXPECT_TRUE(changed()) << "writable pixels";
    reader.GetPixel(1, 1);
    reader.GetBits();
    EXPECT_FALSE(changed()) << "reads";
    first->SetPixel(1, 1, 7);
    EXPECT_TRUE(changed()) << "SetPixel";
    D3D9LockedRect locked;
    ASSERT_EQ(first->LockRect(locked, nullptr, 0), D3D9Result::Ok);
    EXPECT_TRUE(changed()) << "lock";
    first->UnlockRect();
    // Both ends of a lock renew the number: pixels may be written at any time in between, so a
    // number read during the lock must not stand for the final content.
    EXPECT_TRUE(changed()) << "unlock";

    const uint64_t secondContent = second->GetContent();
    ASSERT_TRUE(first->SwapPixels(*second));
    // The numbers travel with the pixels, so a write remembered for certain pixels stays tied to
    // them after a flip.
    EXPECT_EQ(first->GetContent(), secondContent);
    EXPECT_EQ(second->GetContent(), last);
    first->Release();
    second->Release();
}

TEST(D3D9WriteMemory, AWriteIsHeldOnlyWhileTheSurfaceAndItsSourceKeepTheirPixels)
{
    D3D9SurfaceDesc desc;
    desc.format = D3D9Format::A8R8G8B8;
    desc.width = 2;
    desc.height = 2;
    D3D9Surface* surface = new D3D9Surface(desc, true, nullptr);
    D3D9WriteMemory memory;
    // The first word is the kind of write and the rest are its parameters; a difference in any
    // word makes it another write.
    const std::vector<uint32_t> key = {D3D9WriteMemory::kCopy, 1, 2};
    EXPECT_FALSE(memory.Holds(*surface, 5, key));
    // The record ties together the surface's present content, the source's content number 5 and
    // the key; Holds needs all three to match.
    memory.Remember(*surface, 5, key);
    EXPECT_TRUE(memory.Holds(*surface, 5, key));
    EXPECT_FALSE(memory.Holds(*surface, 6, key)) << "another source";
    EXPECT_FALSE(memory.Holds(*surface, 5, {D3D9WriteMemory::kCopy, 1, 3})) << "another key";
    surface->SetPixel(0, 0, 1);
    EXPECT_FALSE(memory.Holds(*surface, 5, key)) << "the pixels changed";
    // Remembered anew for the changed pixels, so that the next failure comes from newer records
    // and not from the SetPixel.
    memory.Remember(*surface, 5, key);
    // Older writes give way to newer ones.
    for (uint32_t other = 0; other < 8; ++other)
        memory.Remember(*surface, 100 + other, key);
    EXPECT_FALSE(memory.Holds(*surface, 5, key));
    // Sources 100 to 107 were remembered in turn; the latest is still held, while source 5 has
    // been pushed out.
    EXPECT_TRUE(memory.Holds(*surface, 107, key));
    surface->Release();
}

TEST(D3D9Device, FramesOfClearsCopiesAndPresentsShowEveryChangeAndOnlyThem)
{
    // Presents are run both ways, as a flip and as a copy, since they differ in which pixels the
    // next back buffer holds.
    for (bool discard : {true, false}) {
        D3D9Object* direct3D = D3D9Object::Create();
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        parameters.backBufferCount = 2;
        parameters.swapDiscard = discard;
        D3D9Device* device = nullptr;
        ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0x50, parameters, &device),
                  D3D9Result::Ok);
        D3D9Surface* colour = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3D9Format::X8R8G8B8, false, true, &colour),
                  D3D9Result::Ok);
        D3D9Surface* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, &back), D3D9Result::Ok);
        ASSERT_EQ(device->SetRenderTarget(0, colour), D3D9Result::Ok);

        enum class Change { None, Colour, SourcePixel, BackPixel, BackFill };
        struct Frame {
            const char* label;
            uint32_t argb;
            Change change;
        };
        // The order matters, as each frame builds on what the earlier ones left. With two back
        // buffers, a repeated frame may meet a buffer that holds the picture already or one that
        // still holds an older picture.
        const Frame frames[] = {
            {"first", 0xFF102030u, Change::None},
            {"the same", 0xFF102030u, Change::None},
            {"the same, the other back buffer", 0xFF102030u, Change::None},
            {"another colour", 0xFF405060u, Change::None},
            {"a drawn pixel", 0xFF405060u, Change::SourcePixel},
            {"the drawn pixel cleared", 0xFF405060u, Change::None},
            {"the back buffer written before the copy", 0xFF405060u, Change::BackPixel},
            {"the back buffer filled before the copy", 0xFF405060u, Change::BackFill},
            {"the same again", 0xFF405060u, Change::None},
            {"the same again, the other back buffer", 0xFF405060u, Change::None},
        };
        for (const Frame& frame : frames) {
            ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target, frame.argb, 1.0f, 0), D3D9Result::Ok);
            // Drawn after the clear, so the copy must carry it; the next frame clears to the same
            // colour and must still wipe it.
            if (frame.change == Change::SourcePixel)
                colour->SetPixel(3, 2, 0xFFFFFFFFu);
            // The back buffer is the one the swap chain hands out now.
            back->Release();
            ASSERT_EQ(device->GetBackBuffer(0, &back), D3D9Result::Ok);
            // Inverts byte 8 of row 1, which the copy below has to overwrite although its source
            // is the same as before.
            if (frame.change == Change::BackPixel)
                back->GetBits()[back->GetPitch() + 8] ^= 0xFF;
            if (frame.change == Change::BackFill) {
                ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000u), D3D9Result::Ok);
            }
            // Source and destination have the same size, so even the linear filter must give exact
            // pixels.
            ASSERT_EQ(device->StretchRect(colour, nullptr, back, nullptr, D3D9Filter::Linear),
                      D3D9Result::Ok);
            ASSERT_EQ(device->Present(), D3D9Result::Ok);
            const D3D9Surface& front = *device->GetFrontBuffer();
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(front.GetPixel(x, y), colour->GetPixel(x, y))
                        << (discard ? "flip, " : "copy, ") << frame.label << " at " << x << "," << y;
        }
        // The last frame's clear has removed the pixel drawn at (3, 2) earlier.
        EXPECT_EQ(colour->GetPixel(3, 2), 0xFF405060u);
        back->Release();
        colour->Release();
        // The colour surface is still bound as render target, and the device drops that last
        // reference as it goes.
        EXPECT_EQ(device->Release(), 0u);
        EXPECT_EQ(direct3D->Release(), 0u);
    }
}
