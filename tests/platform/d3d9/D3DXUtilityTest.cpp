/*
 * Checks four separate helpers: mip level filtering, line drawing, performance markers and the
 * emulated registry. The first two need the fixture's device, and line calls are checked through
 * its call log. The performance log and the registry are reached through free functions and
 * outlive a single call, so their tests clear them to keep entries from leaking into other tests.
 */
#include "platform/d3d9/D3D9Perf.h"
#include "platform/d3d9/D3D9Registry.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3DXLine.h"
#include "platform/d3d9/D3DXTexture.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

TEST_F(D3D9TestDevice, FilterTextureBoxFiltersEachLevelFromTheOneAbove)
{
    D3D9Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture),
              D3D9Result::Ok);
    // Asking for 0 levels gives the full chain: 4x2, 2x1 and 1x1.
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    // Columns of blue 0, 40, 80, 120; the lower row adds red 100.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            texture->GetLevel(0)->SetPixel(x, y, 0xFF000000u | (y * 100) << 16 | x * 40);
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, kD3DXDefault, kD3DXDefault), D3D9Result::Ok);
    // The left 2x2 block has blue 0, 40, 0, 40 and red 0, 0, 100, 100, which average to 20 (0x14)
    // and 50 (0x32). Level 2 then averages 20 and 100 to 60 (0x3C).
    EXPECT_EQ(texture->GetLevel(1)->GetPixel(0, 0), 0xFF320014u); // red 50, blue 20
    EXPECT_EQ(texture->GetLevel(1)->GetPixel(1, 0), 0xFF320064u); // red 50, blue 100
    EXPECT_EQ(texture->GetLevel(2)->GetPixel(0, 0), 0xFF32003Cu); // red 50, blue 60

    D3D9VolumeTexture* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 0, 0, D3D9Format::A8, D3D9Pool::Managed, &volume),
              D3D9Result::Ok);
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    uint8_t* bits = volume->GetLevelBits(0, rowPitch, slicePitch);
    // A8 has one byte per texel, so this is column 1 of row 1 in slice 1. The expected 80 / 8 = 10
    // needs the other seven texels to be zero.
    bits[slicePitch + rowPitch + 1] = 80; // one corner of eight
    ASSERT_EQ(D3DXFilterTexture(volume, nullptr, 0, kD3DXDefault), D3D9Result::Ok);
    EXPECT_EQ(volume->GetLevelBits(1, rowPitch, slicePitch)[0], 10);

    D3D9Texture* blocks = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3D9Format::DXT1, D3D9Pool::Managed, &blocks),
              D3D9Result::Ok);
    // Block-compressed levels are refused rather than filtered.
    EXPECT_EQ(D3DXFilterTexture(blocks, nullptr, kD3DXDefault, kD3DXDefault), D3D9Result::NotAvailable);
    texture->Release();
    volume->Release();
    blocks->Release();
}

TEST_F(D3D9TestDevice, LinesAreRecordedBetweenBeginAndEnd)
{
    D3DXLine* line = nullptr;
    ASSERT_EQ(D3DXCreateLine(device, &line), D3D9Result::Ok);
    const size_t mark = Log().Mark();
    // Drawing before Begin is refused but still logged, which is why two draws are found below and
    // the good one is draws[1].
    EXPECT_EQ(line->Draw(nullptr, 2, 0), D3D9Result::InvalidCall);
    ASSERT_EQ(line->Begin(), D3D9Result::Ok);
    const D3DXVector2 points[3] = {{0, 0}, {10, 0}, {10, 5}};
    ASSERT_EQ(line->Draw(points, 3, 0xFFFFFFFF), D3D9Result::Ok);
    ASSERT_EQ(line->End(), D3D9Result::Ok);
    const auto draws = Log().CallsSince(mark, "D3DXLine::Draw");
    ASSERT_EQ(draws.size(), 2u);
    const D3D9Call& drawn = *draws[1];
    // Two leading arguments are followed by x and y of three points, so index 7 is the last
    // point's y.
    ASSERT_EQ(drawn.args.size(), 2u + 6u);
    EXPECT_EQ(drawn.args[0], 3u);
    float y;
    const uint32_t bits = static_cast<uint32_t>(drawn.args[7]);
    // Floats are logged as their bit patterns, so the bits are copied back and not converted as a
    // number.
    std::memcpy(&y, &bits, 4);
    EXPECT_EQ(y, 5.0f);
    EXPECT_EQ(line->Release(), 0u);
}

TEST(D3D9Perf, MarkersAndEventsAreLoggedWithTheirNesting)
{
    D3D9ClearPerfLog();
    D3DPERF_SetMarker(0xFF0000, u"frame");
    EXPECT_EQ(D3DPERF_BeginEvent(0xFF0000, u"outer"), 0);
    // BeginEvent returns the zero-based level of the event it opens, and EndEvent the level it
    // closes.
    EXPECT_EQ(D3DPERF_BeginEvent(0xFF0000, u"inner"), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
    EXPECT_LT(D3DPERF_EndEvent(), 0);
    const auto& log = D3D9GetPerfLog();
    // One marker, two begins and two ends make five; the unmatched third end is not logged.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].kind, D3D9PerfEvent::Kind::Marker);
    EXPECT_EQ(log[0].text, u"frame");
    EXPECT_EQ(log[2].text, u"inner");
    D3D9ClearPerfLog();
}

TEST(D3D9Registry, AValueReadsAsPresentOnlyWhileSet)
{
    const char* key = "SOFTWARE\\Microsoft\\Direct3D";
    uint32_t value = 7;
    EXPECT_EQ(D3D9ReadRegistryDword(D3D9RegistryRoot::LocalMachine, key, "LoadDebugRuntime", value),
              D3D9Result::NotFound);
    // A failed read leaves the caller's value alone, so a default set beforehand survives.
    EXPECT_EQ(value, 7u);
    D3D9SetRegistryDword(D3D9RegistryRoot::LocalMachine, key, "LoadDebugRuntime", 1);
    // The roots are kept apart: a value under LocalMachine is not seen under CurrentUser.
    EXPECT_EQ(D3D9ReadRegistryDword(D3D9RegistryRoot::CurrentUser, key, "LoadDebugRuntime", value),
              D3D9Result::NotFound);
    // Key path and value name are matched without regard to case.
    EXPECT_EQ(D3D9ReadRegistryDword(D3D9RegistryRoot::LocalMachine, "software\\microsoft\\direct3d",
                                    "loaddebugruntime", value),
              D3D9Result::Ok);
    EXPECT_EQ(value, 1u);
    D3D9ClearRegistry();
    EXPECT_EQ(D3D9ReadRegistryDword(D3D9RegistryRoot::LocalMachine, key, "LoadDebugRuntime", value),
              D3D9Result::NotFound);
}
