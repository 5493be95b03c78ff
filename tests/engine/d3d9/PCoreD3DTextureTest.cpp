// Texture device records on the Direct3D interface: texel conversions and
// pitch-correct uploads of levels, faces and slices, render-target records,
// lock rectangles, and sampler binding with its state shadow.
#include "engine/render/data/PTexelFormat.h"
#include "platform/d3d9/D3D9Surface.h"
#include "tests/engine/d3d9/D3DTextureFixture.h"

#include <bit>
#include <string>

namespace {

using Zaviz::PTexelFormat;
using Zaviz::PTexture;

class CoreD3DTextures : public D3DTextureWindow {};

// Copies the first bytes of one device row. The row starts at row times the pitch, not at row
// times the image width, so a tightly packed upload reads back wrong from row 1 on. Nothing is
// range-checked here: the row must exist and bytes may not exceed the pitch. For block formats a
// row is a row of blocks.
std::vector<uint8_t> Row(const D3D9Surface* surface, uint32_t row, size_t bytes)
{
    // The row is widened to size_t before the multiplication, so the offset is not computed in 32
    // bits.
    const uint8_t* bits = surface->GetBits() + size_t(row) * surface->GetPitch();
    return std::vector<uint8_t>(bits, bits + bytes);
}

// Bytes counting up from first, wrapping after 255, so that a misplaced byte shows by its value.
// Sequence(16, 17) gives 17 to 32, which is the second half of Sequence(32, 1).
std::vector<uint8_t> Sequence(size_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

// Every upload goes to rows wider than the image (16 bytes of padding), so a
// copy that ignores the pitch puts the second row in the padding.
TEST_F(CoreD3DTextures, LevelsAreCopiedRowByRowWithTheirConversions)
{
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t width;
        uint32_t height;
        // Tightly packed source texels, without any padding between rows.
        std::vector<uint8_t> texels;
        // The device rows (of 4 x 4 blocks for the block formats).
        std::vector<std::vector<uint8_t>> rows;
    };
    // The fourth byte of a u8x4 texel keeps its place: 11 22 33 44 becomes 33 22 11 44. A u8x3
    // texel grows from three bytes to four, with FF added as alpha. An 8 x 8 dxt1 image is 2 x 2
    // blocks of 8 bytes, so its 32 bytes make two device rows of 16.
    const std::vector<Case> cases = {
        {"u8x4 exchanges red and blue",
         PTexelFormat::kU8x4,
         2,
         2,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0xF1},
         {{0x33, 0x22, 0x11, 0x44, 0x77, 0x66, 0x55, 0x88},
          {0xBB, 0xAA, 0x99, 0xCC, 0xF0, 0xEE, 0xDD, 0xF1}}},
        {"u8x3 becomes blue, green, red and opaque",
         PTexelFormat::kU8x3,
         2,
         2,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC},
         {{0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0xFF},
          {0x99, 0x88, 0x77, 0xFF, 0xCC, 0xBB, 0xAA, 0xFF}}},
        {"u8 is copied as it stands", PTexelFormat::kU8, 3, 2, {1, 2, 3, 4, 5, 6}, {{1, 2, 3}, {4, 5, 6}}},
        {"dxt1 goes by rows of blocks",
         PTexelFormat::kDxt1,
         8,
         8,
         Sequence(32, 1),
         {Sequence(16, 1), Sequence(16, 17)}},
    };
    Start();
    Log().SetRowPadding(16);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PTexture* texture = MakeTexture(test.width, test.height, test.format);
        ASSERT_NE(texture, nullptr);
        // The texels have to be in place before Record is called, because that is the only step
        // between filling the texture and reading the device surface.
        std::memcpy(texture->getLevelData(0), test.texels.data(), test.texels.size());
        RTTData* data = Record(texture);
        ASSERT_NE(data, nullptr);
        ASSERT_NE(data->texture, nullptr);
        const D3D9Surface* level = data->texture->GetLevel(0);
        // Makes sure there is padding at all; with a pitch equal to the row size, a copy that
        // ignores the pitch would pass unnoticed.
        ASSERT_GT(level->GetPitch(), test.rows[0].size());
        // Counts rows of blocks for dxt1: 2 for the 8 x 8 image, not 8.
        ASSERT_EQ(level->GetRowCount(), test.rows.size());
        for (uint32_t row = 0; row < test.rows.size(); ++row) {
            EXPECT_EQ(Row(level, row, test.rows[row].size()), test.rows[row]) << "row " << row;
            // The padding after the row is left alone.
            const std::vector<uint8_t> rest = Row(level, row, level->GetPitch());
            // Every byte from the end of the image row up to the pitch has to be zero. This relies
            // on the memory of a fresh surface reading as zero, so a nonzero byte there means the
            // upload wrote too far.
            EXPECT_EQ(std::count(rest.begin() + test.rows[row].size(), rest.end(), 0),
                      std::ptrdiff_t(level->GetPitch() - test.rows[row].size()));
        }
    }
}

TEST_F(CoreD3DTextures, MipLevelsCubeFacesAndVolumeSlicesLandAtTheirOwnPitches)
{
    Start();
    Log().SetRowPadding(8);

    // Levels 1 and 2 of a 4 x 4 texture are 2 x 2 and 1 x 1.
    PTexture* mipmapped = MakeTexture(4, 4, PTexelFormat::kU8, 2);
    ASSERT_NE(mipmapped, nullptr);
    // Four bytes fill the 2 x 2 level. Level 0 is never filled, and its contents are not checked.
    std::memcpy(mipmapped->getLevelData(1), "\x01\x02\x03\x04", 4);
    std::memcpy(mipmapped->getLevelData(2), "\x09", 1);
    RTTData* data = Record(mipmapped);
    ASSERT_NE(data->texture, nullptr);
    // The 2 given to MakeTexture counts the levels below level 0, so the device texture has three.
    ASSERT_EQ(data->texture->GetLevelCount(), 3u);
    EXPECT_EQ(Row(data->texture->GetLevel(1), 0, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Row(data->texture->GetLevel(1), 1, 2), (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(Row(data->texture->GetLevel(2), 0, 1), (std::vector<uint8_t>{9}));

    // Every face of a cube map from its own block.
    PTexture* cube = MakeTexture(2, 2, PTexelFormat::kU8, 0, 1, true);
    ASSERT_NE(cube, nullptr);
    for (uint32_t face = 0; face < 6; ++face) {
        // Each face gets its own range of values, 0 to 3 for face 0 up to 50 to 53 for face 5, so
        // a face uploaded to the wrong place cannot match.
        const uint8_t texels[4] = {uint8_t(face * 10), uint8_t(face * 10 + 1), uint8_t(face * 10 + 2),
                                   uint8_t(face * 10 + 3)};
        ASSERT_EQ(cube->setImageData(face, texels, 0), Zaviz::P_OK);
    }
    data = Record(cube);
    ASSERT_NE(data->cubeTexture, nullptr);
    // A cube record fills cubeTexture and leaves the plain texture pointer null, so code using a
    // record has to pick the member that fits the kind of texture.
    EXPECT_EQ(data->texture, nullptr);
    for (uint32_t face = 0; face < 6; ++face) {
        // The cast relies on the device's face enumerators having the same numbering as the face
        // index given to setImageData.
        const D3D9Surface* surface = data->cubeTexture->GetFace(static_cast<D3D9CubeFace>(face), 0);
        // Row 1 is the row that tells: row 0 starts at the same address whatever the pitch is,
        // while row 1 of face 3 holds 32 and 33 only if the pitch was followed.
        EXPECT_EQ(Row(surface, 1, 2), (std::vector<uint8_t>{uint8_t(face * 10 + 2), uint8_t(face * 10 + 3)}));
    }

    // Slices of a 2 x 2 x 2 volume of u8x4 texels.
    PTexture* volume = MakeTexture(2, 2, PTexelFormat::kU8x4, 0, 2);
    ASSERT_NE(volume, nullptr);
    // 2 x 2 x 2 texels of 4 bytes make 32 bytes, and each byte holds its own source offset.
    const std::vector<uint8_t> texels = Sequence(32, 0);
    std::memcpy(volume->getLevelData(0), texels.data(), texels.size());
    data = Record(volume);
    ASSERT_NE(data->volumeTexture, nullptr);
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    const uint8_t* bits = data->volumeTexture->GetLevelBits(0, rowPitch, slicePitch);
    // A row of two u8x4 texels takes 8 bytes, so a larger pitch proves that the rows are padded.
    ASSERT_GT(rowPitch, 8u);
    // Slice 1, row 1, first texel: source bytes 24-27, red and blue exchanged.
    const uint8_t* texel = bits + slicePitch + rowPitch;
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{26, 25, 24, 27}));
}

TEST_F(CoreD3DTextures, RecordsFollowTheFormatTablesAndTheTargetKind)
{
    // The adapter's multisample types are set before Start, so the interface starts on a device
    // that already offers Four and nothing else from this list.
    direct3D->SetMultisampleTypes({D3D9MultisampleType::Four});
    Start();
    D3DMessageLog messages;

    // No device format: no record.
    EXPECT_EQ(Record(MakeTexture(2, 2, 1)), nullptr);
    // A refused texture must not leave a half-made record linked in the list.
    EXPECT_TRUE(renderInterface->getRecords(Zaviz::PCoreD3DRenderInterface::kTextureList).empty());

    // A managed texture for plain textures, linked into the texture list.
    RTTData* plain = Record(MakeTexture(4, 4, PTexelFormat::kU8x4));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(renderInterface->getRecords(Zaviz::PCoreD3DRenderInterface::kTextureList).front(), plain);
    EXPECT_EQ(plain->texture->GetPool(), D3D9Pool::Managed);
    // Only targets can have a separate render surface; a plain texture is never drawn to.
    EXPECT_EQ(plain->renderSurface, nullptr);

    // A depth target: a float texture to read and a depth surface to test.
    RTTData* depth = Record(MakeTarget(8, 4, PTexelFormat::kDepth24));
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depth->texture, nullptr);
    EXPECT_EQ(depth->texture->GetFormat(), D3D9Format::R32F);
    EXPECT_EQ(depth->texture->GetUsage(), D3D9Usage::RenderTarget);
    ASSERT_NE(depth->renderSurface, nullptr);
    EXPECT_EQ(depth->renderSurface->GetFormat(), D3D9Format::D24S8);

    // Msaa 4 on an adapter that takes it; msaa 8 refused; msaa 3 is no type.
    struct Case {
        uint32_t msaa;
        D3D9MultisampleType expected;
    };
    // A count that cannot be had falls back to None instead of failing: the record is still made
    // and its texture is still a render target in the default pool.
    for (const Case& test : {Case{4, D3D9MultisampleType::Four}, Case{8, D3D9MultisampleType::None},
                             Case{3, D3D9MultisampleType::None}}) {
        SCOPED_TRACE(test.msaa);
        RTTData* colour = Record(MakeTarget(8, 4, PTexelFormat::kU8x4, test.msaa));
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->texture->GetUsage(), D3D9Usage::RenderTarget);
        EXPECT_EQ(colour->texture->GetPool(), D3D9Pool::Default);
        D3D9SurfaceDesc desc;
        if (test.expected == D3D9MultisampleType::None) {
            // Without multisampling there is no second surface, so the loop has to go on before
            // the surface is dereferenced below.
            EXPECT_EQ(colour->renderSurface, nullptr);
            continue;
        }
        ASSERT_NE(colour->renderSurface, nullptr);
        colour->renderSurface->GetDesc(desc);
        EXPECT_EQ(desc.multiSampleType, test.expected);
    }
    // Four 8 x 4 targets were made, one depth and three colour, yet the message is expected once.
    // Of the colour targets only the one with msaa 4 got a render surface of its own.
    EXPECT_EQ(messages.Count("creating render target 8 4\n"), 1u);

    // Msaa 0 follows the depth surface bound: the window's, here 4x.
    D3D9Surface* multisampledDepth = nullptr;
    // The surface comes back with a reference owned by the test, which is given up at the end of
    // the test.
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 4, D3D9Format::D24S8, D3D9MultisampleType::Four, 0, true,
                                                &multisampledDepth),
              D3D9Result::Ok);
    device->SetDepthStencilSurface(multisampledDepth);
    // No msaa argument is given, so the count comes from the depth surface bound just before. The
    // 16 x 8 size keeps its message apart from the 8 x 4 one counted above.
    RTTData* following = Record(MakeTarget(16, 8, PTexelFormat::kU8x4));
    ASSERT_NE(following->renderSurface, nullptr);
    D3D9SurfaceDesc desc;
    following->renderSurface->GetDesc(desc);
    EXPECT_EQ(desc.multiSampleType, D3D9MultisampleType::Four);
    EXPECT_EQ(messages.Count("creating render target 16 8\n"), 1u);
    // The fixture's own depth surface is bound again before the test drops its reference, so the
    // device is not left with the temporary one.
    device->SetDepthStencilSurface(record.depthSurface);
    multisampledDepth->Release();
}

TEST_F(CoreD3DTextures, FailedCreationsLeaveTheRecordEmptyAndReleaseHandsEverythingBack)
{
    Start();
    PTexture* texture = MakeTexture(4, 4, PTexelFormat::kU8x4);
    // The fault hits the next device creation. MakeTexture does not use it up, since the device
    // texture is only made when the record is asked for.
    device->FailNext(D3D9Fault::Create);
    RTTData* data = Record(texture);
    // Unlike a format the device lacks, which gives no record at all, a failed creation gives a
    // record without a device texture. Callers have to check both.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getBaseTexture(), nullptr);

    // A layout change makes the device texture again.
    texture->markDirty(Zaviz::PRenderInterfaceBound::kDirtyLayout);
    data = Record(texture);
    ASSERT_NE(data->texture, nullptr);
    D3D9Texture* deviceTexture = data->texture;
    // This extra reference keeps the device texture alive past the release of its record, so that
    // its count can be checked at the end.
    deviceTexture->AddRef();

    // A sampler waiting for the texture forgets it when the record goes.
    renderInterface->bindTexture(texture);
    // The texture is only pending here: applyDeviceStates has not run, so the device itself holds
    // no reference that would disturb the final count.
    EXPECT_EQ(renderInterface->getDeviceBindings().getSampler(0).pending, deviceTexture);
    texture->releaseAllBoundData();
    EXPECT_TRUE(renderInterface->getRecords(Zaviz::PCoreD3DRenderInterface::kTextureList).empty());
    EXPECT_EQ(renderInterface->getDeviceBindings().getSampler(0).pending, nullptr);
    // Zero means the test held the last reference, so neither the record nor the sampler slot kept
    // one.
    EXPECT_EQ(deviceTexture->Release(), 0u);
}

TEST_F(CoreD3DTextures, LocksTakeRectanglesInsideTheLevelAsked)
{
    Start();
    // 8 x 4 with levels of 4 x 2 and 2 x 1.
    PTexture* texture = MakeTexture(8, 4, PTexelFormat::kU8, 2);
    ASSERT_NE(texture, nullptr);
    struct Case {
        uint32_t level;
        uint32_t x, y, width, height;
        bool locks;
    };
    // A rectangle may touch the far edges: 6 + 2 = 8 and 3 + 1 = 4 lock, while 7 + 2 = 9 does not.
    // Its start must lie inside the level even when it is empty, so x = 8 with width 0 is refused.
    // 8 x 4 fits level 0 but not level 1, which shows that the size of the level asked for counts.
    // In the last case 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so comparing the plain sum with the
    // width would let it through.
    const Case cases[] = {
        {0, 0, 0, 8, 4, true},
        {0, 6, 3, 2, 1, true},
        {0, 7, 0, 2, 1, false},
        {0, 8, 0, 0, 1, false},
        {0, 0, 4, 1, 0, false},
        {1, 0, 0, 4, 2, true},
        {1, 0, 0, 8, 4, false},
        {1, 3, 1, 1, 1, true},
        {2, 0, 0, 2, 1, true},
        {2, 0, 0, 2, 2, false},
        {0, 1, 0, 0xFFFFFFFFu, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "level " << test.level << " at " << test.x << "," << test.y
                                        << " size " << test.width << "x" << test.height);
        Zaviz::PTextureSurfaceLockRequest request;
        request.level = test.level;
        request.x = test.x;
        request.y = test.y;
        request.width = test.width;
        request.height = test.height;
        // A recognisable non-null value, so that a refused lock which cleared or overwrote the
        // pointer would be noticed.
        request.data = &request;
        void* data = renderInterface->lockTextureSurface(texture, request, 0);
        EXPECT_EQ(data != nullptr, test.locks);
        if (!test.locks) {
            // A refused rectangle leaves the request as it was.
            EXPECT_EQ(request.data, &request);
            continue;
        }
        EXPECT_EQ(request.data, data);
        // u8 has one byte per texel, so the pitch in bytes can be compared with the width in
        // texels.
        EXPECT_GE(request.pitch, test.width);
        // Each granted lock is undone at once, because later cases lock the same levels again.
        renderInterface->unlockTextureSurface(texture, request, 0);
    }

    // A whole-level lock of level 1 maps level 1: bytes written through it
    // are the level's own.
    Zaviz::PTextureLockRequest level;
    level.level = 1;
    // An arbitrary mark: the lock is expected to leave the status field alone.
    level.status = 77;
    uint8_t* bits = static_cast<uint8_t*>(renderInterface->lockTextureLevel(texture, level, 0));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(level.status, 77u);
    // The last texel of the 4 x 2 level, row 1 and column 3. It is read back below through the
    // surface's own pitch, so mapping another level or reporting a wrong pitch would miss it.
    bits[level.pitch + 3] = 0x5A;
    EXPECT_EQ(renderInterface->unlockTextureLevel(texture, level, 0), Zaviz::P_OK);
    const D3D9Surface* surface = Record(texture)->texture->GetLevel(1);
    EXPECT_FALSE(surface->IsLocked());
    EXPECT_EQ(surface->GetBits()[surface->GetPitch() + 3], 0x5A);

    // Level 0, face 0 through the short form.
    ASSERT_NE(renderInterface->lockTexture(texture), nullptr);
    EXPECT_TRUE(Record(texture)->texture->GetLevel(0)->IsLocked());
    renderInterface->unlockTexture(texture, 0);
    EXPECT_FALSE(Record(texture)->texture->GetLevel(0)->IsLocked());

    // A cube face and a failing device lock.
    PTexture* cube = MakeTexture(4, 4, PTexelFormat::kU8, 0, 1, true);
    Zaviz::PTextureSurfaceLockRequest faceRequest;
    // Face 3 is the negative Y face, as Direct3D orders them +X, -X, +Y, -Y, +Z, -Z. The level and
    // the rectangle's origin keep their defaults.
    faceRequest.face = 3;
    faceRequest.width = 4;
    faceRequest.height = 4;
    ASSERT_NE(renderInterface->lockTextureSurface(cube, faceRequest, 0), nullptr);
    EXPECT_TRUE(Record(cube)->cubeTexture->GetFace(D3D9CubeFace::NegativeY, 0)->IsLocked());
    renderInterface->unlockTextureSurface(cube, faceRequest, 0);
    EXPECT_FALSE(Record(cube)->cubeTexture->GetFace(D3D9CubeFace::NegativeY, 0)->IsLocked());
    // The fault is used up by the next device lock, and the failure has to come out as null.
    // Nothing was locked, so no unlock follows.
    device->FailNext(D3D9Fault::Lock);
    EXPECT_EQ(renderInterface->lockTexture(texture), nullptr);
}

// Reads the state back from the device rather than from the interface's shadow, so a value that
// was shadowed but never sent is caught.
uint32_t Sampler(D3D9Device* device, uint32_t sampler, D3D9SamplerState state)
{
    uint32_t value = 0;
    device->GetSamplerState(sampler, state, value);
    return value;
}

TEST_F(CoreD3DTextures, SamplerStatesAreTranslatedAndSentOnlyWhenTheyChange)
{
    Start();
    PTexture* texture = MakeTexture(4, 4, PTexelFormat::kU8x4);
    // The engine's wrap codes are translated: 0 to Clamp, 1 to Wrap and 3 to Border, as checked
    // below.
    texture->setWrapS(0);
    texture->setWrapT(1);
    texture->setWrapR(3);
    texture->setBorderColor(0xFF102030u);
    // One engine filter code sets two device states: 3 gives a Point minification filter together
    // with a Linear mip filter.
    texture->setMinFilter(3);
    texture->setMagFilter(1);
    texture->setLodBias(-0.5f);
    texture->setBaseLevel(2);
    // The device takes a whole number, and 4.7 is cut to 4, not rounded to 5.
    texture->setMaxAnisotropy(4.7f);
    // One flag out of the four is enough to turn SrgbTexture on.
    texture->setGammaRemap(false, true, false, false);

    using S = D3D9SamplerState;
    size_t mark = Log().Mark();
    renderInterface->setTexture(texture, 3);
    // All eleven states read back below are sent the first time, even those such as Wrap and Point
    // that equal Direct3D's defaults. The shadow therefore must not start out claiming the
    // defaults are already set.
    EXPECT_EQ(Log().CountSince(mark, "SetSamplerState"), 11u);
    EXPECT_EQ(Sampler(device, 3, S::AddressU), uint32_t(D3D9TextureAddress::Clamp));
    EXPECT_EQ(Sampler(device, 3, S::AddressV), uint32_t(D3D9TextureAddress::Wrap));
    EXPECT_EQ(Sampler(device, 3, S::AddressW), uint32_t(D3D9TextureAddress::Border));
    EXPECT_EQ(Sampler(device, 3, S::BorderColor), 0xFF102030u);
    EXPECT_EQ(Sampler(device, 3, S::MinFilter), uint32_t(D3D9Filter::Point));
    EXPECT_EQ(Sampler(device, 3, S::MagFilter), uint32_t(D3D9Filter::Linear));
    EXPECT_EQ(Sampler(device, 3, S::MipFilter), uint32_t(D3D9Filter::Linear));
    // Direct3D 9 takes this float as its bit pattern in a 32-bit state value; converting the
    // number itself would lose the fraction and the sign.
    EXPECT_EQ(Sampler(device, 3, S::MipMapLodBias), std::bit_cast<uint32_t>(-0.5f));
    EXPECT_EQ(Sampler(device, 3, S::MaxMipLevel), 2u);
    EXPECT_EQ(Sampler(device, 3, S::MaxAnisotropy), 4u);
    EXPECT_EQ(Sampler(device, 3, S::SrgbTexture), 1u);
    EXPECT_EQ(renderInterface->getSamplerStateShadow(3, S::AddressW), uint32_t(D3D9TextureAddress::Border));

    // The texture waits for the next applyDeviceStates.
    D3D9BaseTexture* bound = nullptr;
    device->GetTexture(3, &bound);
    EXPECT_EQ(bound, nullptr);
    renderInterface->applyDeviceStates();
    // GetTexture adds a reference to the texture it returns, hence the Release after the
    // comparison.
    ASSERT_EQ(device->GetTexture(3, &bound), D3D9Result::Ok);
    EXPECT_EQ(bound, Record(texture)->texture);
    bound->Release();

    // Again: nothing to send.
    mark = Log().Mark();
    renderInterface->setTexture(texture, 3);
    EXPECT_EQ(Log().CountSince(mark, "SetSamplerState"), 0u);

    // A texture differing in its minification filter only sends that and the mip filter.
    PTexture* other = MakeTexture(4, 4, PTexelFormat::kU8x4);
    other->setWrapS(0);
    other->setWrapT(1);
    other->setWrapR(3);
    other->setBorderColor(0xFF102030u);
    // Code 1 gives Linear without mip filtering. The magnification filter is not set here, so its
    // default must translate to Linear as well, or a third state would be sent.
    other->setMinFilter(1);
    other->setLodBias(-0.5f);
    other->setBaseLevel(2);
    // 4.0 and the earlier 4.7 both become 4, and a different gamma flag still gives 1. The
    // comparison has to be made on translated values, since the engine values differ.
    other->setMaxAnisotropy(4.0f);
    other->setGammaRemap(false, false, false, true);
    mark = Log().Mark();
    renderInterface->setTexture(other, 3);
    const auto calls = Log().CallsSince(mark, "SetSamplerState");
    ASSERT_EQ(calls.size(), 2u);
    // In a recorded call, argument 1 is the state and argument 2 its value.
    EXPECT_EQ(calls[0]->args[1], uint64_t(S::MinFilter));
    EXPECT_EQ(calls[0]->args[2], uint64_t(D3D9Filter::Linear));
    EXPECT_EQ(calls[1]->args[1], uint64_t(S::MipFilter));
    EXPECT_EQ(calls[1]->args[2], uint64_t(D3D9Filter::None));

    // Sampler 0 through bindTexture; null unbinds it; samplers past 15 are ignored.
    renderInterface->bindTexture(other);
    EXPECT_EQ(renderInterface->getDeviceBindings().getSampler(0).pending, Record(other)->texture);
    renderInterface->bindTexture(nullptr);
    EXPECT_EQ(renderInterface->getDeviceBindings().getSampler(0).pending, nullptr);
    mark = Log().Mark();
    renderInterface->setTexture(texture, 16);
    // Counts calls of every kind, so index 16, the first one past the end, must not reach the
    // device at all.
    EXPECT_EQ(Log().CallsSince(mark).size(), 0u);
}

TEST_F(CoreD3DTextures, SettingATextureThatIsATargetWarnsAndStillBindsIt)
{
    Start();
    D3DMessageLog messages;
    PTexture* target = MakeTarget(8, 4, PTexelFormat::kU8x4);
    // One texture is made both colour target 1 and depth target, so a single setTexture has to
    // give both warnings.
    ASSERT_EQ(renderInterface->setColorTarget(1, target, 0, 0, 0), Zaviz::P_OK);
    ASSERT_EQ(renderInterface->setDepthTarget(target, 0, 0, 0), Zaviz::P_OK);
    renderInterface->setTexture(target, 2);
    EXPECT_EQ(
        messages.Count("PCoreD3DRenderInterface::setTexture: WARNING Setting texture that is currently being "
                       "used as a color target\n"),
        1u);
    EXPECT_EQ(
        messages.Count("PCoreD3DRenderInterface::setTexture: WARNING Setting texture that is currently being "
                       "used as a depth/stencil target\n"),
        1u);
    // The warnings do not stop the call: the texture is pending on sampler 2 like any other.
    EXPECT_EQ(renderInterface->getDeviceBindings().getSampler(2).pending, Record(target)->texture);
    // Both targets are taken off again, so that the interface does not end the test with this
    // texture still set.
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
    renderInterface->setColorTarget(1, nullptr, 0, 0, 0);
}

} // namespace
