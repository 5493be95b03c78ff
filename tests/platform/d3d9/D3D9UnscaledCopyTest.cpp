// Copies between rectangles of one size take the unscaled path: the result
// must be what the filtered stretch gives at 1:1, pixel for pixel, and the
// pixels around the destination rectangle must stay as they were.
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"

#include <gtest/gtest.h>

TEST(D3D9Device, AnUnscaledStretchCopiesPixelForPixelIntoItsRectangleOnly)
{
    D3D9Object* direct3D = D3D9Object::Create();
    D3D9PresentParameters parameters;
    parameters.backBufferWidth = 8;
    parameters.backBufferHeight = 8;
    D3D9Device* device = nullptr;
    ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0x50, parameters, &device), D3D9Result::Ok);
    // Widths whose rows are not a multiple of the 64-byte pitch.
    D3D9Surface* source = nullptr;
    D3D9Surface* destination = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(21, 9, D3D9Format::X8R8G8B8, false, true, &source), D3D9Result::Ok);
    ASSERT_EQ(device->CreateRenderTarget(23, 11, D3D9Format::X8R8G8B8, false, true, &destination),
              D3D9Result::Ok);
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 21; ++x)
            source->SetPixel(x, y, 0xFF000000u | (x * 11u) << 16 | (y * 23u) << 8 | ((x ^ y) * 7u));

    struct Case {
        const char* label;
        D3D9Rect from; // right or bottom 0: the whole surface
        D3D9Rect to;
        D3D9Filter filter;
    };
    const Case cases[] = {
        {"whole source, offset, linear", {0, 0, 0, 0}, {1, 2, 22, 11}, D3D9Filter::Linear},
        {"inner part, at the corner, point", {3, 4, 13, 9}, {0, 0, 10, 5}, D3D9Filter::Point},
        {"one pixel", {20, 8, 21, 9}, {22, 10, 23, 11}, D3D9Filter::Linear},
    };
    constexpr uint32_t kUntouched = 0xFF123456u;
    for (const Case& c : cases) {
        ASSERT_EQ(device->ColorFill(destination, nullptr, kUntouched), D3D9Result::Ok);
        const bool whole = c.from.right == 0;
        ASSERT_EQ(device->StretchRect(source, whole ? nullptr : &c.from, destination, &c.to, c.filter),
                  D3D9Result::Ok)
            << c.label;
        const D3D9Rect from = whole ? D3D9Rect{0, 0, 21, 9} : c.from;
        for (int32_t y = 0; y < 11; ++y)
            for (int32_t x = 0; x < 23; ++x) {
                const bool inside = x >= c.to.left && x < c.to.right && y >= c.to.top && y < c.to.bottom;
                const uint32_t expected =
                    inside ? source->GetPixel(from.left + x - c.to.left, from.top + y - c.to.top)
                           : kUntouched;
                ASSERT_EQ(destination->GetPixel(x, y), expected) << c.label << " at " << x << "," << y;
            }
    }
    source->Release();
    destination->Release();
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(direct3D->Release(), 0u);
}
