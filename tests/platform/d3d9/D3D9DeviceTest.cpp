/*
 * Checks the Direct3D 9 style object, device and surface classes by result codes, reference counts
 * and pixels read back from memory. An object creates the device, and the device hands out
 * surfaces whose pixels are filled, stretched, presented or locked. Switches on the object and
 * device bring about missing hardware, failed creation and a lost device. References are returned
 * in reverse order, device before object, and the counts returned by the final releases are part
 * of what is checked.
 */
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"

#include <gtest/gtest.h>

namespace {

// Sets just the size and buffer count; other fields stay as the struct's default construction
// leaves them.
D3D9PresentParameters Parameters(uint32_t width, uint32_t height)
{
    D3D9PresentParameters parameters;
    parameters.backBufferWidth = width;
    parameters.backBufferHeight = height;
    parameters.backBufferCount = 2;
    return parameters;
}

// Gives each test a fresh device with an 8 x 4 back buffer, so valid pixels run from (0, 0) to (7,
// 3).
struct DeviceFixture : ::testing::Test {
    void SetUp() override
    {
        direct3D = D3D9Object::Create();
        ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0x50, Parameters(8, 4), &device),
                  D3D9Result::Ok);
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp fails, and device may then still be null.
        // A nonzero count here means a test left a device reference behind.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        EXPECT_EQ(direct3D->Release(), 0u);
    }
    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
};

} // namespace

TEST(D3D9Object, CreateDeviceFailsWhenAskedOrWithoutHardware)
{
    D3D9Object* direct3D = D3D9Object::Create();
    // Starts as a non-null dummy, so the null check below proves that a failed CreateDevice
    // overwrites the output pointer.
    D3D9Device* device = reinterpret_cast<D3D9Device*>(1);
    direct3D->SetDeviceCreationFails(true);
    EXPECT_NE(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, Parameters(4, 4), &device),
              D3D9Result::Ok);
    EXPECT_EQ(device, nullptr);
    direct3D->SetDeviceCreationFails(false);
    direct3D->SetHardwareAvailable(false);
    EXPECT_EQ(
        direct3D->CheckDeviceType(D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, D3D9Format::X8R8G8B8, true),
        D3D9Result::NotAvailable);
    // Turning hardware off refuses the Hardware type, yet a Reference device can still be created.
    EXPECT_EQ(direct3D->CreateDevice(D3D9DeviceType::Reference, 1, 0, Parameters(4, 4), &device),
              D3D9Result::Ok);
    ASSERT_NE(device, nullptr);
    device->Release();
    EXPECT_EQ(direct3D->Release(), 0u);
}

TEST(D3D9Object, EnumeratesOnlyTheModesOfTheAskedFormat)
{
    D3D9Object* direct3D = D3D9Object::Create();
    direct3D->SetModes({{640, 480, 60, D3D9Format::X8R8G8B8},
                        {800, 600, 60, D3D9Format::A8R8G8B8},
                        {1024, 768, 75, D3D9Format::X8R8G8B8}});
    ASSERT_EQ(direct3D->GetAdapterModeCount(D3D9Format::X8R8G8B8), 2u);
    D3D9DisplayMode mode;
    // The index counts within the asked format: 1 skips the 800 x 600 entry and gives 1024 x 768,
    // and 2 is already past the end.
    ASSERT_EQ(direct3D->EnumAdapterModes(D3D9Format::X8R8G8B8, 1, mode), D3D9Result::Ok);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_NE(direct3D->EnumAdapterModes(D3D9Format::X8R8G8B8, 2, mode), D3D9Result::Ok);
    direct3D->Release();
}

TEST_F(DeviceFixture, RenderTargetsKeepReferenceCounts)
{
    D3D9Surface* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3D9Format::X8R8G8B8, true, false, &target), D3D9Result::Ok);
    D3D9Surface* previous = nullptr;
    // GetRenderTarget adds a reference, which keeps the old target alive while it is unbound and
    // must be released below.
    ASSERT_EQ(device->GetRenderTarget(0, &previous), D3D9Result::Ok);
    EXPECT_EQ(device->SetRenderTarget(0, target), D3D9Result::Ok);
    // One reference is the test's own and one is the device's binding; binding another surface
    // drops the latter.
    EXPECT_EQ(target->GetReferenceCount(), 2u);
    EXPECT_EQ(device->SetRenderTarget(0, previous), D3D9Result::Ok);
    EXPECT_EQ(target->GetReferenceCount(), 1u);
    EXPECT_EQ(previous->Release(), 2u); // the swap chain and target 0 still hold it
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3D9Result::InvalidCall);
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(DeviceFixture, ColorFillAndLinearStretchTouchMemory)
{
    D3D9Surface* source = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(2, 1, D3D9Format::X8R8G8B8, false, true, &source), D3D9Result::Ok);
    source->SetPixel(0, 0, 0xFF000000);
    source->SetPixel(1, 0, 0xFF0000FF);
    D3D9Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, &back), D3D9Result::Ok);

    EXPECT_EQ(device->ColorFill(back, nullptr, 0xFF102030), D3D9Result::Ok);
    EXPECT_EQ(back->GetPixel(7, 3), 0xFF102030u);
    // Right and bottom are exclusive, so this is row 1 across the full width.
    const D3D9Rect strip = {0, 1, 8, 2};
    ASSERT_EQ(device->StretchRect(source, nullptr, back, &strip, D3D9Filter::Linear), D3D9Result::Ok);
    EXPECT_EQ(back->GetPixel(0, 1), 0xFF000000u); // edges clamp to the source's end pixels
    EXPECT_EQ(back->GetPixel(7, 1), 0xFF0000FFu);
    // By pixel centres, column 4 falls at (4 + 0.5) x 2 / 8 - 0.5 = 0.625 between the two source
    // pixels. Any strict mixture passes, so rounding doesn't matter.
    const uint32_t middle = back->GetPixel(4, 1) & 0xFF;
    EXPECT_GT(middle, 0u);
    EXPECT_LT(middle, 255u);
    EXPECT_EQ(back->GetPixel(0, 0), 0xFF102030u); // outside the rectangle untouched
    // Right edge 9 exceeds the width of 8: the call is refused, not clipped.
    const D3D9Rect outside = {0, 0, 9, 1};
    EXPECT_EQ(device->ColorFill(back, &outside, 0), D3D9Result::InvalidCall);

    back->Release();
    source->Release();
}

TEST_F(DeviceFixture, PresentCopiesTheBackBufferUntilTheDeviceIsLostThenResetRestoresIt)
{
    D3D9Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, &back), D3D9Result::Ok);
    device->ColorFill(back, nullptr, 0xFFABCDEF);
    // Direct3D 9 wants back buffer references given up before Reset.
    back->Release();
    ASSERT_EQ(device->Present(), D3D9Result::Ok);
    EXPECT_EQ(device->GetFrontBuffer()->GetPixel(3, 2), 0xFFABCDEFu);

    device->InjectDeviceLost();
    EXPECT_EQ(device->Present(), D3D9Result::DeviceLost);
    // The failed Present is not counted.
    EXPECT_EQ(device->GetPresentCount(), 1u);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D9Result::DeviceNotReset);
    // The new size differs from the old one, so the width check below shows that Reset rebuilt the
    // buffers.
    ASSERT_EQ(device->Reset(Parameters(16, 8)), D3D9Result::Ok);
    EXPECT_EQ(device->Present(), D3D9Result::Ok);
    EXPECT_EQ(device->GetFrontBuffer()->GetWidth(), 16u);
}

TEST(D3D9Surface, RowsArePaddedAndLockIsExclusive)
{
    D3D9Object* direct3D = D3D9Object::Create();
    D3D9Device* device = nullptr;
    ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, Parameters(3, 3), &device),
              D3D9Result::Ok);
    D3D9Surface* surface = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(3, 2, D3D9Format::X8R8G8B8, false, true, &surface), D3D9Result::Ok);
    uint32_t pitch = 0;
    EXPECT_NE(surface->Lock(pitch), nullptr);
    // Three pixels of 4 bytes need 12 bytes, and rounding up to a multiple of 64 makes the pitch
    // at least 64. Row addresses must therefore use the pitch, not the width.
    EXPECT_GE(pitch, 12u);
    EXPECT_EQ(pitch % 64, 0u);
    // A second Lock returns null while the first is outstanding.
    EXPECT_EQ(surface->Lock(pitch), nullptr);
    surface->Unlock();
    surface->Release();
    D3D9Surface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(3, 3, D3D9Format::D24S8, false, true, &depth),
              D3D9Result::Ok);
    EXPECT_EQ(depth->Lock(pitch), nullptr);
    depth->Release();
    device->Release();
    direct3D->Release();
}
