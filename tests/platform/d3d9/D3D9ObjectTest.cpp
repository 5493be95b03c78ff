#include "platform/d3d9/D3D9Object.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

TEST(D3D9Object, CheckDeviceFormatAnswersTheConfiguredFormatsAndUsages)
{
    D3D9Object* direct3D = D3D9Object::Create();
    // Support is held per pair of format and resource type, so these edits affect single rows:
    // A1R5G5B5 textures go while X1R5G5B5 textures still succeed in the table below. NVDB is added
    // with no usages, which is enough for its query with usage 0.
    direct3D->RemoveFormatSupport(D3D9Format::A1R5G5B5, D3D9ResourceType::Texture);
    direct3D->SetFormatSupport(D3D9Format::NVDB, D3D9ResourceType::Surface, 0);
    direct3D->RemoveFormatSupport(D3D9Format::ATOC, D3D9ResourceType::Surface);
    struct Case {
        const char* label;
        uint32_t usage;
        D3D9ResourceType type;
        D3D9Format format;
        D3D9Result expected;
    };
    // Several rows share a format family but differ in usage, because usage decides the answer as
    // much as format does: A8 accepts mipmap generation where DXT1 does not, and R32F can be a
    // render target where D24S8 cannot.
    const Case cases[] = {
        {"plain texture", 0, D3D9ResourceType::Texture, D3D9Format::A8R8G8B8, D3D9Result::Ok},
        {"removed row", 0, D3D9ResourceType::Texture, D3D9Format::A1R5G5B5, D3D9Result::NotAvailable},
        {"fall-back row", 0, D3D9ResourceType::Texture, D3D9Format::X1R5G5B5, D3D9Result::Ok},
        {"autogen texture", D3D9Usage::AutoGenMipmap, D3D9ResourceType::Texture, D3D9Format::A8,
         D3D9Result::Ok},
        {"no autogen for blocks", D3D9Usage::AutoGenMipmap, D3D9ResourceType::Texture, D3D9Format::DXT1,
         D3D9Result::NotAvailable},
        {"float render target", D3D9Usage::RenderTarget, D3D9ResourceType::Surface, D3D9Format::R32F,
         D3D9Result::Ok},
        {"depth as colour target", D3D9Usage::RenderTarget, D3D9ResourceType::Surface, D3D9Format::D24S8,
         D3D9Result::NotAvailable},
        {"depth texture", D3D9Usage::DepthStencil, D3D9ResourceType::Texture, D3D9Format::D16,
         D3D9Result::Ok},
        {"volume of blocks", 0, D3D9ResourceType::VolumeTexture, D3D9Format::DXT5, D3D9Result::Ok},
        {"NULL target", D3D9Usage::RenderTarget, D3D9ResourceType::Texture, D3D9Format::NullTarget,
         D3D9Result::Ok},
        {"depth bounds", 0, D3D9ResourceType::Surface, D3D9Format::NVDB, D3D9Result::Ok},
        {"refused alpha to coverage", 0, D3D9ResourceType::Surface, D3D9Format::ATOC,
         D3D9Result::NotAvailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(direct3D->CheckDeviceFormat(0, D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, c.usage,
                                              c.type, c.format),
                  c.expected)
            << c.label;
    // The same query succeeds on adapter 0, so the adapter number alone causes this failure, and
    // it is InvalidCall rather than NotAvailable.
    EXPECT_EQ(direct3D->CheckDeviceFormat(1, D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, 0,
                                          D3D9ResourceType::Texture, D3D9Format::A8R8G8B8),
              D3D9Result::InvalidCall);
    // After the table is emptied, even the A8R8G8B8 texture that passed as the first case is
    // refused, so no built-in fallback remains.
    direct3D->ClearFormatSupport();
    EXPECT_EQ(direct3D->CheckDeviceFormat(0, D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, 0,
                                          D3D9ResourceType::Texture, D3D9Format::A8R8G8B8),
              D3D9Result::NotAvailable);
    direct3D->Release();
}

TEST(D3D9Object, CapsMultisampleTypesAndDisplayModeFollowTheSettings)
{
    D3D9Object* direct3D = D3D9Object::Create();
    D3D9Caps configured;
    // The two flags combine to 0x6, which is compared as a plain number below so that a changed
    // flag value would be noticed.
    configured.declTypes = D3D9DeclTypeCaps::Short2N | D3D9DeclTypeCaps::UByte4N;
    configured.caps2 = 0;
    configured.devCaps2 = 0;
    direct3D->SetCaps(configured);
    D3D9Caps caps;
    ASSERT_EQ(direct3D->GetDeviceCaps(0, D3D9DeviceType::Hardware, caps), D3D9Result::Ok);
    EXPECT_EQ(caps.declTypes, 0x6u);
    EXPECT_EQ(caps.caps2 & D3D9Caps2Bits::CanAutoGenMipmap, 0u);
    EXPECT_EQ(caps.devCaps2 & D3D9DevCaps2Bits::VertexElementsCanShareStreamOffset, 0u);

    direct3D->SetMultisampleTypes({D3D9MultisampleType::Two});
    // The starting 9 is a value neither call should leave behind: success writes 1, and the
    // refused type then overwrites that with 0.
    uint32_t quality = 9;
    EXPECT_EQ(direct3D->CheckDeviceMultiSampleType(0, D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, false,
                                                   D3D9MultisampleType::Two, &quality),
              D3D9Result::Ok);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(direct3D->CheckDeviceMultiSampleType(0, D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, false,
                                                   D3D9MultisampleType::Four, &quality),
              D3D9Result::NotAvailable);
    EXPECT_EQ(quality, 0u);

    // These switches stay on until turned off, unlike the one-shot faults of a device.
    direct3D->SetDeviceCapsFails(true);
    direct3D->SetDisplayModeFails(true);
    D3D9DisplayMode mode;
    // The 7 is a marker: a failed mode query must leave the caller's structure untouched.
    mode.width = 7;
    EXPECT_TRUE(D3D9Failed(direct3D->GetDeviceCaps(0, D3D9DeviceType::Hardware, caps)));
    EXPECT_TRUE(D3D9Failed(direct3D->GetAdapterDisplayMode(0, mode)));
    EXPECT_EQ(mode.width, 7u);
    direct3D->SetDisplayModeFails(false);
    ASSERT_EQ(direct3D->GetAdapterDisplayMode(0, mode), D3D9Result::Ok);
    EXPECT_EQ(mode.format, D3D9Format::X8R8G8B8);
    direct3D->Release();
}

TEST(D3D9Object, DevicesAreMadeWithThirtyTwoBitBackBuffersOnly)
{
    D3D9Object* direct3D = D3D9Object::Create();
    D3D9PresentParameters parameters;
    parameters.backBufferWidth = 100;
    parameters.backBufferHeight = 2;
    parameters.backBufferFormat = D3D9Format::R5G6B5;
    D3D9Device* device = nullptr;
    EXPECT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device),
              D3D9Result::InvalidCall);
    // The same unsupported back buffer format gives NotAvailable when asked about, but InvalidCall
    // when used to create a device.
    EXPECT_EQ(
        direct3D->CheckDeviceType(D3D9DeviceType::Hardware, D3D9Format::X8R8G8B8, D3D9Format::R5G6B5, true),
        D3D9Result::NotAvailable);
    parameters.backBufferFormat = D3D9Format::A8R8G8B8;
    ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device), D3D9Result::Ok);
    parameters.backBufferFormat = D3D9Format::A8;
    // A refused Reset must not disable the device, which the successful Present afterwards shows.
    EXPECT_EQ(device->Reset(parameters), D3D9Result::InvalidCall);
    EXPECT_EQ(device->Present(), D3D9Result::Ok);
    device->Release();
    direct3D->Release();
}

TEST_F(D3D9TestDevice, TheDeviceKnowsItsMakerAndCreationParameters)
{
    D3D9Object* maker = nullptr;
    ASSERT_EQ(device->GetDirect3D(&maker), D3D9Result::Ok);
    EXPECT_EQ(maker, direct3D);
    // GetDirect3D hands out a new reference, so the count goes from 3 to 2 here. Skipping this
    // Release would leave the object alive after the fixture is done.
    EXPECT_EQ(maker->Release(), 2u); // the test's reference and the device's
    D3D9CreationParameters creation;
    ASSERT_EQ(device->GetCreationParameters(creation), D3D9Result::Ok);
    EXPECT_EQ(creation.adapterOrdinal, 0u);
    EXPECT_EQ(creation.deviceType, D3D9DeviceType::Hardware);
    EXPECT_EQ(creation.behaviorFlags, 0x50u);
    D3D9Caps caps;
    ASSERT_EQ(device->GetDeviceCaps(caps), D3D9Result::Ok);
    EXPECT_EQ(caps.maxStreams, 16u);
}

TEST_F(D3D9TestDevice, ResourcesOfRefusedFormatsAreNotMade)
{
    direct3D->RemoveFormatSupport(D3D9Format::A16B16G16R16F, D3D9ResourceType::Texture);
    // A non-null dummy address, never dereferenced, proves that a failed creation writes null
    // instead of leaving the pointer as it was.
    D3D9Texture* texture = reinterpret_cast<D3D9Texture*>(1);
    // The format was removed after the device was made, so the device must consult its maker's
    // current table at each creation.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3D9Format::A16B16G16R16F, D3D9Pool::Managed, &texture),
              D3D9Result::NotAvailable);
    EXPECT_EQ(texture, nullptr);
    // With an empty list, Four is no longer on offer. The render target call reports this as
    // InvalidCall, whereas a refused texture format gave NotAvailable.
    direct3D->SetMultisampleTypes({});
    D3D9Surface* target = nullptr;
    EXPECT_EQ(
        device->CreateRenderTarget(4, 4, D3D9Format::A8R8G8B8, D3D9MultisampleType::Four, 0, false, &target),
        D3D9Result::InvalidCall);
    EXPECT_EQ(target, nullptr);
}
