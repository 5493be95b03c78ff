/*
 * These tests create resources on the fixture's device and check what callers rely on: the
 * addresses and pitches that locks give, the calls that must be refused, and the reference counts
 * that come back. Expected addresses are worked out from pitches and offsets, so a wrong layout
 * shows as a wrong pointer. Failing calls are also checked for clearing their output. Each test
 * releases its own references, because the fixture's TearDown expects the device and the Direct3D
 * object to reach zero.
 */
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3D9SwapChain.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

TEST_F(D3D9TestDevice, LocksHonourPitchesRectanglesAndBoxes)
{
    // The padding makes the pitch larger than the 64 bytes of a 16-pixel row, so row arithmetic
    // based on the width instead of the pitch gives wrong addresses.
    Log().SetRowPadding(12);
    D3D9Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture),
              D3D9Result::Ok);
    // Asking for 0 levels gives the full chain: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    D3D9LockedRect whole;
    ASSERT_EQ(texture->LockRect(0, whole, nullptr, 0), D3D9Result::Ok);
    EXPECT_EQ(whole.pitch, 64 + 12); // 16 x 4 bytes rounded to 64, plus the padding asked for
    auto* base = static_cast<uint8_t*>(whole.bits);
    ASSERT_EQ(texture->UnlockRect(0), D3D9Result::Ok);

    const D3D9Rect rect = {3, 2, 5, 4};
    D3D9LockedRect part;
    ASSERT_EQ(texture->LockRect(0, part, &rect, 0), D3D9Result::Ok);
    // A partial lock points at the rectangle's top left pixel: 2 rows of 76 bytes plus 3 pixels of
    // 4 bytes is 164 bytes past the base.
    EXPECT_EQ(static_cast<uint8_t*>(part.bits), base + 2 * whole.pitch + 3 * 4);
    const uint32_t red = 0xFFFF0000u;
    std::memcpy(static_cast<uint8_t*>(part.bits) + part.pitch, &red, 4); // row 1 of the rectangle
    ASSERT_EQ(texture->UnlockRect(0), D3D9Result::Ok);
    // One pitch below the rectangle's start at column 3, row 2 is column 3, row 3 of the texture.
    EXPECT_EQ(texture->GetLevel(0)->GetPixel(3, 3), red);

    D3D9SurfaceDesc desc;
    // Level 4 halves 16 x 8 four times; the height would come to 0 and is held at 1.
    ASSERT_EQ(texture->GetLevelDesc(4, desc), D3D9Result::Ok);
    EXPECT_EQ(desc.width, 1u);
    EXPECT_EQ(desc.height, 1u);

    // Block formats lock whole 4 x 4 blocks: a row of blocks is one pitch.
    D3D9Texture* blocks = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3D9Format::DXT5, D3D9Pool::Managed, &blocks),
              D3D9Result::Ok);
    EXPECT_EQ(blocks->GetLevel(0)->GetRowCount(), 4u);
    const D3D9Rect blockRect = {4, 8, 8, 12};
    ASSERT_EQ(blocks->LockRect(0, part, &blockRect, 0), D3D9Result::Ok);
    // Left 4 is block column 1 and top 8 is block row 2. A DXT5 block takes 16 bytes, so the
    // offset is two pitches plus 16.
    EXPECT_EQ(static_cast<uint8_t*>(part.bits), blocks->GetLevel(0)->GetBits() + 2 * part.pitch + 16);
    blocks->UnlockRect(0);

    D3D9VolumeTexture* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 2, 0, D3D9Format::A8, D3D9Pool::Managed, &volume),
              D3D9Result::Ok);
    D3D9LockedBox box;
    const D3D9Box corner = {1, 2, 3, 4, 3, 4};
    ASSERT_EQ(volume->LockBox(0, box, &corner, 0), D3D9Result::Ok);
    // Four A8 texels take 4 bytes, yet the row is still rounded up to 64 before the padding is
    // added.
    EXPECT_EQ(box.rowPitch, 64 + 12);
    EXPECT_EQ(box.slicePitch, box.rowPitch * 4);
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    uint8_t* volumeBase = volume->GetLevelBits(0, rowPitch, slicePitch);
    // The box starts at slice 3, row 2, texel 1. With a row pitch of 76 and a slice pitch of 304
    // that is 912 + 152 + 1 = 1065 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(box.bits), volumeBase + 3 * slicePitch + 2 * rowPitch + 1);
    EXPECT_EQ(volume->UnlockBox(0), D3D9Result::Ok);

    texture->Release();
    blocks->Release();
    volume->Release();
}

TEST_F(D3D9TestDevice, LocksThatCannotBeHonouredFail)
{
    D3D9Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3D9Format::DXT1, D3D9Pool::Managed, &texture),
              D3D9Result::Ok);
    D3D9Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3D9Usage::RenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Default,
                                    &target),
              D3D9Result::Ok);
    D3D9Surface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3D9Format::D24S8, D3D9MultisampleType::None, 0, true,
                                                &depth),
              D3D9Result::Ok);
    struct Case {
        const char* label;
        D3D9Surface* surface;
        D3D9Rect rect;
        // When false, a null rectangle is passed, so the refusal comes from the kind of surface
        // and not from the rectangle.
        bool useRect;
    };
    // On the 8 x 8 DXT1 texture, right 12 passes the width, right 0 lies before left 4, and left 2
    // is no multiple of the 4-pixel block.
    const Case cases[] = {
        {"outside", texture->GetLevel(0), {0, 0, 12, 4}, true},
        {"inverted", texture->GetLevel(0), {4, 4, 0, 8}, true},
        {"off the block grid", texture->GetLevel(0), {2, 0, 6, 4}, true},
        {"render target texture", target->GetLevel(0), {}, false},
        {"depth surface", depth, {}, false},
        {"level beyond the chain", nullptr, {}, false},
    };
    for (const Case& c : cases) {
        D3D9LockedRect locked;
        // A non-null start value lets the check below prove that the failed lock cleared the
        // pointer.
        locked.bits = &locked;
        // A null surface marks the case that goes through the texture, which has level 0 alone and
        // so must refuse level 1.
        const D3D9Result result = c.surface ? c.surface->LockRect(locked, c.useRect ? &c.rect : nullptr, 0)
                                            : texture->LockRect(1, locked, nullptr, 0);
        EXPECT_EQ(result, D3D9Result::InvalidCall) << c.label;
        EXPECT_EQ(locked.bits, nullptr) << c.label;
    }
    D3D9LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), D3D9Result::Ok);
    EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), D3D9Result::InvalidCall) << "locked twice";
    EXPECT_EQ(texture->UnlockRect(0), D3D9Result::Ok);
    // The refused second lock added nothing to undo: one unlock balances the first lock and the
    // next one fails.
    EXPECT_EQ(texture->UnlockRect(0), D3D9Result::InvalidCall) << "unlocked twice";
    texture->Release();
    target->Release();
    depth->Release();
}

TEST_F(D3D9TestDevice, BufferLocksMapRangesAndDiscardGivesFreshMemory)
{
    D3D9VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3D9Usage::Dynamic | D3D9Usage::WriteOnly, 0, D3D9Pool::Default,
                                         &buffer),
              D3D9Result::Ok);
    void* data = nullptr;
    // A size of 0 maps the whole buffer, which is why all 64 bytes may be written.
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D9Result::Ok);
    std::memset(data, 0xAB, 64);
    uint8_t* first = static_cast<uint8_t*>(data);
    buffer->Unlock();
    ASSERT_EQ(buffer->Lock(16, 8, &data, 0), D3D9Result::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(data), first + 16);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0xAB);
    buffer->Unlock();
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3D9Lock::Discard), D3D9Result::Ok);
    // The old address is compared but not read, since Discard has replaced the memory behind it.
    EXPECT_NE(static_cast<uint8_t*>(data), first);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0);
    buffer->Unlock();
    // Offset 60 plus 8 bytes ends at 68, past the 64-byte buffer. The pointer still holds the last
    // mapping, so finding it null shows that the failure cleared it.
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3D9Result::InvalidCall);
    EXPECT_EQ(data, nullptr);

    D3D9IndexBuffer* indices = nullptr;
    // This is room for 65536 indices of 2 bytes, a byte size that does not fit in sixteen bits.
    ASSERT_EQ(device->CreateIndexBuffer(131072, D3D9Usage::WriteOnly, D3D9Format::Index16, D3D9Pool::Managed,
                                        &indices),
              D3D9Result::Ok);
    D3D9BufferDesc desc;
    ASSERT_EQ(indices->GetDesc(desc), D3D9Result::Ok);
    EXPECT_EQ(desc.format, D3D9Format::Index16);
    EXPECT_EQ(desc.size, 131072u);
    D3D9IndexBuffer* wrong = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &wrong),
              D3D9Result::InvalidCall);
    buffer->Release();
    indices->Release();
}

TEST_F(D3D9TestDevice, GetsAddReferencesAndBindingsHoldOneUntilReplaced)
{
    D3D9Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture),
              D3D9Result::Ok);
    D3D9VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(48, 0, 0, D3D9Pool::Managed, &buffer), D3D9Result::Ok);
    const D3D9VertexElement elements[] = {
        {0, 0, D3D9DeclType::Float3, D3D9DeclMethod::Default, D3D9DeclUsage::Position, 0}, kD3D9DeclEnd};
    D3D9VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D9Result::Ok);

    EXPECT_EQ(device->SetTexture(3, texture), D3D9Result::Ok);
    EXPECT_EQ(device->SetStreamSource(0, buffer, 0, 12), D3D9Result::Ok);
    EXPECT_EQ(device->SetVertexDeclaration(declaration), D3D9Result::Ok);
    // One reference comes from creation and one from the binding.
    EXPECT_EQ(texture->GetReferenceCount(), 2u);
    D3D9BaseTexture* bound = nullptr;
    ASSERT_EQ(device->GetTexture(3, &bound), D3D9Result::Ok);
    EXPECT_EQ(bound, texture);
    // GetTexture raised the count to 3, so the caller has to release what it gets.
    EXPECT_EQ(bound->Release(), 2u);
    D3D9Surface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D9Result::Ok);
    EXPECT_EQ(level->Release(), 1u);

    // The caller's references go; the bindings keep the objects alive.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(declaration->Release(), 1u);
    // The declaration can still be read after the caller's release because the binding holds it;
    // once the bindings are replaced below, these pointers must not be used. The end marker is not
    // counted as an element.
    EXPECT_EQ(declaration->GetElements().size(), 1u);
    // Replacing the bindings drops them.
    EXPECT_EQ(device->SetTexture(3, nullptr), D3D9Result::Ok);
    EXPECT_EQ(device->SetStreamSource(0, nullptr, 0, 0), D3D9Result::Ok);
    EXPECT_EQ(device->SetVertexDeclaration(nullptr), D3D9Result::Ok);

    D3D9SwapChain* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D9Result::Ok);
    D3D9PresentParameters parameters;
    ASSERT_EQ(chain->GetPresentParameters(parameters), D3D9Result::Ok);
    EXPECT_EQ(parameters.backBufferCount, 2u);
    D3D9Surface* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(1, D3D9BackBufferType::Mono, &back), D3D9Result::Ok);
    EXPECT_EQ(back->Release(), 1u);
    // The chain's count covers just the reference from GetSwapChain, unlike the back buffer's,
    // which stays at 1 after the release above.
    EXPECT_EQ(chain->Release(), 0u);
}

TEST_F(D3D9TestDevice, BindingsLeftAtTheEndAreReleasedWithTheDevice)
{
    D3D9IndexBuffer* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3D9Format::Index32, D3D9Pool::Managed, &indices),
              D3D9Result::Ok);
    device->SetIndices(indices);
    indices->AddRef();
    // Creation, binding and AddRef make 3, so this leaves 2: one for the caller and one for the
    // device.
    EXPECT_EQ(indices->Release(), 2u);
    device->Release();
    // TearDown skips a null device, which keeps it from releasing this one twice.
    device = nullptr;
    // The device dropped its binding as it went, so the caller's reference is the last.
    EXPECT_EQ(indices->Release(), 0u);
}

TEST_F(D3D9TestDevice, VertexDeclarationsAreChecked)
{
    using T = D3D9DeclType;
    using U = D3D9DeclUsage;
    const D3D9DeclMethod m = D3D9DeclMethod::Default;
    const D3D9VertexElement good[] = {{0, 0, T::Float3, m, U::Position, 0},
                                      {1, 0, T::Float16_2, m, U::TexCoord, 1},
                                      {1, 4, T::UByte4N, m, U::Color, 0},
                                      kD3D9DeclEnd};
    // Both elements claim Position with index 0; their different offsets do not make that valid.
    const D3D9VertexElement twice[] = {
        {0, 0, T::Float3, m, U::Position, 0}, {0, 12, T::Float3, m, U::Position, 0}, kD3D9DeclEnd};
    // Streams are numbered 0 to 15, so 16 is the first one out of range.
    const D3D9VertexElement badStream[] = {{16, 0, T::Float3, m, U::Position, 0}, kD3D9DeclEnd};
    D3D9VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(good, &declaration), D3D9Result::Ok);
    EXPECT_EQ(declaration->GetElements().size(), 3u);
    declaration->Release();
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &declaration), D3D9Result::InvalidCall);
    EXPECT_EQ(device->CreateVertexDeclaration(badStream, &declaration), D3D9Result::InvalidCall);
    // After its release the variable still held the old address, so null here comes from the
    // failed creations.
    EXPECT_EQ(declaration, nullptr);
}
