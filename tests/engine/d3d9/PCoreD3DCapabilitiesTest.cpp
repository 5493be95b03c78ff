/*
 * Checks the static format and declaration tables of PCoreD3DCapabilities against an adapter whose
 * supported formats and capabilities the tests edit beforehand. The format test calls probe
 * directly on adapters it creates; the others let PCoreD3DRenderInterface::initialize run the
 * probes, then read the static tables and the flags of the interface itself. The tables are shared
 * between interfaces and, once filled, stay as they are until resetProbes. An adapter edit
 * therefore has to come before the probe, and a test that loops over adapters has to reset first
 * on each pass.
 */
#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "tests/engine/d3d9/D3DTestWindow.h"

#include <functional>

namespace {

using Zaviz::PCoreD3DCapabilities;
using Zaviz::PCoreD3DRenderInterface;
using F = D3D9Format;
using R = D3D9ResourceType;
using T = D3D9DeclType;

// Engine texel formats used below.
constexpr uint32_t kS8 = 1;
constexpr uint32_t kU5551 = 7;
constexpr uint32_t kU8x3 = 10;
constexpr uint32_t kU8x4 = 12;
constexpr uint32_t kDxt1 = 22;
constexpr uint32_t kDepth24 = 32;
constexpr uint32_t kF32 = 28;

// One adapter set-up and the rows expected from it. The autogen and volume values belong to the
// texture row; the render target row is expected to hold 0 for both whatever the case.
struct FormatCase {
    const char* label;
    std::function<void(D3D9Object&)> configure;
    uint32_t engineFormat;
    F texture;
    uint8_t autogen;
    uint8_t volume;
    F renderTarget;
};

class CapabilityTables : public D3DTestWindow {};

TEST_F(CapabilityTables, FormatRowsComeFromTheFirstRowTheAdapterAccepts)
{
    const auto none = [](D3D9Object&) {};
    // Both resource types are removed because the texture row and the render target row are looked
    // up separately, and this case expects both to move on to X1R5G5B5.
    const auto withoutA1R5G5B5 = [](D3D9Object& adapter) {
        adapter.RemoveFormatSupport(F::A1R5G5B5, R::Texture);
        adapter.RemoveFormatSupport(F::A1R5G5B5, R::Surface);
    };
    // Automatic mipmap generation is a caps2 bit in Direct3D 9, so clearing the field turns
    // autogen to 0 while the format and its volume support stay.
    const auto withoutAutogen = [](D3D9Object& adapter) {
        D3D9Caps caps = adapter.GetCaps();
        caps.caps2 = 0;
        adapter.SetCaps(caps);
    };
    // R32F stays usable as texture and target here, so a missing volume type must clear the volume
    // flag without rejecting the whole row.
    const auto floatWithoutVolumes = [](D3D9Object& adapter) {
        adapter.RemoveFormatSupport(F::R32F, R::VolumeTexture);
    };
    const FormatCase cases[] = {
        {"u5551 takes A1R5G5B5", none, kU5551, F::A1R5G5B5, 1, 1, F::A1R5G5B5},
        {"without A1R5G5B5 u5551 falls back to X1R5G5B5", withoutA1R5G5B5, kU5551, F::X1R5G5B5, 1, 1,
         F::X1R5G5B5},
        {"three bytes are held in four", none, kU8x3, F::A8R8G8B8, 1, 1, F::A8R8G8B8},
        {"four bytes", none, kU8x4, F::A8R8G8B8, 1, 1, F::A8R8G8B8},
        {"no device has signed bytes", none, kS8, F::Unknown, 0, 0, F::Unknown},
        {"block formats are textures, not targets", none, kDxt1, F::DXT1, 0, 1, F::Unknown},
        {"depth makes no mipmaps and no volumes", none, kDepth24, F::D24S8, 0, 0, F::D24S8},
        {"a device that cannot make mipmaps", withoutAutogen, kU8x4, F::A8R8G8B8, 0, 1, F::A8R8G8B8},
        {"a format without volumes", floatWithoutVolumes, kF32, F::R32F, 1, 0, F::R32F},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A probe of tables that are already filled returns false, so without the reset the
        // assertion below would fail from the second case on.
        PCoreD3DCapabilities::resetProbes();
        D3D9Object* adapter = D3D9Object::Create();
        c.configure(*adapter);
        // The capabilities are read after configure has run, so a case that edits them through
        // SetCaps is seen by the probe.
        ASSERT_TRUE(PCoreD3DCapabilities::probe(adapter, F::X8R8G8B8, &adapter->GetCaps()));
        const Zaviz::PCoreD3DFormatCaps& texture = PCoreD3DCapabilities::textureFormatCaps(c.engineFormat);
        EXPECT_EQ(texture.format, c.texture);
        EXPECT_EQ(texture.autogen, c.autogen);
        EXPECT_EQ(texture.volume, c.volume);
        const Zaviz::PCoreD3DFormatCaps& target =
            PCoreD3DCapabilities::renderTargetFormatCaps(c.engineFormat);
        EXPECT_EQ(target.format, c.renderTarget);
        EXPECT_EQ(target.autogen, 0);
        EXPECT_EQ(target.volume, 0);
        if (c.texture != F::Unknown) {
            EXPECT_EQ(texture.engineFormat, c.engineFormat);
        }
        adapter->Release();
    }
    // Still reads the tables of the last case, an adapter that lacks nothing but R32F volumes.
    EXPECT_EQ(PCoreD3DCapabilities::textureFormatCaps(35).format, F::Unknown);
}

// One set of optional declaration types and the table expected from it. The expected entries run
// parallel to the engine type numbers in the types array of the test: expected[1] belongs to type
// 12, expected[7] to type 32.
struct DeclCase {
    const char* label;
    uint32_t declTypes;
    bool capsFail;
    // short, ushort, ushort2, ushort3, ushort4, uchar4, half, shortun
    T expected[8];
};

// A missing unsigned type is replaced by the signed one of the same width: without UShort2N, types
// 12 and 13 both read Short2N, and once Short2N is gone too they read Unused. Type 32 gives Short2
// even with no optional bit set.
TEST_F(CapabilityTables, DeclarationTypesFollowTheDeviceWithShortFallBacks)
{
    const uint32_t all = D3D9DeclTypeCaps::All;
    const DeclCase cases[] = {
        {"every type",
         all,
         false,
         {T::Short2N, T::UShort2N, T::UShort2N, T::UShort4N, T::UShort4N, T::UByte4N, T::Float16_2,
          T::Short2}},
        {"no USHORT2N: SHORT2N serves",
         all & ~D3D9DeclTypeCaps::UShort2N,
         false,
         {T::Short2N, T::Short2N, T::Short2N, T::UShort4N, T::UShort4N, T::UByte4N, T::Float16_2, T::Short2}},
        {"no USHORT4N: SHORT4N serves",
         all & ~D3D9DeclTypeCaps::UShort4N,
         false,
         {T::Short2N, T::UShort2N, T::UShort2N, T::Short4N, T::Short4N, T::UByte4N, T::Float16_2, T::Short2}},
        {"neither two-short type",
         all & ~(D3D9DeclTypeCaps::UShort2N | D3D9DeclTypeCaps::Short2N),
         false,
         {T::Unused, T::Unused, T::Unused, T::UShort4N, T::UShort4N, T::UByte4N, T::Float16_2, T::Short2}},
        {"no optional type",
         0,
         false,
         {T::Unused, T::Unused, T::Unused, T::Unused, T::Unused, T::Unused, T::Unused, T::Short2}},
        {"capabilities unreadable: the first table",
         0,
         true,
         {T::Short2N, T::UShort2N, T::UShort2N, T::UShort4N, T::UShort4N, T::UByte4N, T::Float16_2,
          T::Short2}},
    };
    const uint32_t types[8] = {8, 12, 13, 14, 15, 19, 24, 32};
    for (const DeclCase& c : cases) {
        SCOPED_TRACE(c.label);
        PCoreD3DCapabilities::resetProbes();
        D3D9Caps caps = direct3D->GetCaps();
        caps.declTypes = c.declTypes;
        direct3D->SetCaps(caps);
        // Set on each pass, because the flag stays on the shared adapter object.
        direct3D->SetDeviceCapsFails(c.capsFail);
        // The device is opened on the first pass and kept; later passes change the adapter's
        // capabilities and let a new interface read them.
        if (!device)
            Open();
        PCoreD3DRenderInterface renderInterface;
        renderInterface.initialize(&record);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(PCoreD3DCapabilities::vertexElementTypeTable(types[i]), c.expected[i])
                << "type " << types[i];
        EXPECT_EQ(PCoreD3DCapabilities::vertexElementTypeTable(0), T::Float1);
        EXPECT_EQ(PCoreD3DCapabilities::vertexElementTypeTable(36), T::Unused);
        EXPECT_EQ(PCoreD3DCapabilities::vertexElementTypeTable(40), T::Unused);
        EXPECT_EQ(renderInterface.getDeviceCaps().declTypes, c.capsFail ? 0u : c.declTypes);
        // The format probes run either way.
        EXPECT_EQ(PCoreD3DCapabilities::textureFormatCaps(kU8x4).format, F::A8R8G8B8);
    }
}

// The first interface fills the tables from the full adapter. Support is then removed, so an
// answer that still shows it can come from nowhere but the stored tables.
TEST_F(CapabilityTables, ASecondInterfaceReusesTheTablesOfTheFirst)
{
    D3DMessageLog log;
    Open();
    PCoreD3DRenderInterface first;
    first.initialize(&record);
    ASSERT_TRUE(PCoreD3DCapabilities::areFormatsProbed());
    EXPECT_TRUE(PCoreD3DCapabilities::isAlphaToCoverageAvailable());
    EXPECT_TRUE(first.isNullFormatAvailable());
    EXPECT_TRUE(first.isDepthBoundsAvailable());

    // The adapter changes; the tables do not, and nothing is probed again.
    direct3D->RemoveFormatSupport(F::A1R5G5B5, R::Texture);
    direct3D->RemoveFormatSupport(F::NVDB, R::Surface);
    D3D9Caps caps = direct3D->GetCaps();
    caps.declTypes = 0;
    direct3D->SetCaps(caps);
    PCoreD3DRenderInterface second;
    second.initialize(&record);
    EXPECT_EQ(PCoreD3DCapabilities::textureFormatCaps(kU5551).format, F::A1R5G5B5);
    EXPECT_EQ(PCoreD3DCapabilities::vertexElementTypeTable(12), T::UShort2N);
    EXPECT_TRUE(second.isDepthBoundsAvailable());
    EXPECT_TRUE(second.isNullFormatAvailable());
    // Depth bounds follow the NVDB surface format, removed above. A repeated probe would have
    // logged this warning, so a count of zero shows that none ran.
    EXPECT_EQ(log.Count("WARNING: Device/driver does not support depth bounds\n"), 0u);
    // Each interface keeps the capabilities its own device reported.
    EXPECT_EQ(second.getDeviceCaps().declTypes, 0u);
    EXPECT_FALSE(PCoreD3DCapabilities::probe(direct3D, F::X8R8G8B8, &caps));
}

// Clearing declTypes makes the skipped declaration probe visible: had it run, type 12 would read
// Unused, as in the case without optional types, instead of the initial UShort2N.
TEST_F(CapabilityTables, AFailedDisplayModeSkipsEveryProbe)
{
    direct3D->SetDisplayModeFails(true);
    D3D9Caps caps = direct3D->GetCaps();
    caps.declTypes = 0;
    direct3D->SetCaps(caps);
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    EXPECT_FALSE(PCoreD3DCapabilities::areFormatsProbed());
    EXPECT_EQ(PCoreD3DCapabilities::textureFormatCaps(kU8x4).format, F::Unknown);
    EXPECT_EQ(PCoreD3DCapabilities::renderTargetFormatCaps(kU8x4).format, F::Unknown);
    EXPECT_EQ(PCoreD3DCapabilities::vertexElementTypeTable(12), T::UShort2N);
    EXPECT_FALSE(renderInterface.isNullFormatAvailable());
    // The rest of the set-up goes on.
    EXPECT_NE(renderInterface.getInstancingIndexBuffer(), nullptr);
    // The null format counts as unavailable when it was not probed, so the dummy target takes an
    // ordinary colour format.
    ASSERT_NE(renderInterface.getDummyColourSurface(), nullptr);
    EXPECT_EQ(renderInterface.getDummyColourSurface()->GetFormat(), F::A8R8G8B8);
}

// Three removed formats each turn off one switch: ATOC surfaces alpha to coverage, NVDB surfaces
// depth bounds, and NullTarget textures the null format. The log object exists before initialize
// so that the warning is caught.
TEST_F(CapabilityTables, VendorSwitchesFollowTheAdapter)
{
    D3DMessageLog log;
    direct3D->RemoveFormatSupport(F::ATOC, R::Surface);
    direct3D->RemoveFormatSupport(F::NVDB, R::Surface);
    direct3D->RemoveFormatSupport(F::NullTarget, R::Texture);
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    EXPECT_FALSE(PCoreD3DCapabilities::isAlphaToCoverageAvailable());
    EXPECT_FALSE(renderInterface.isDepthBoundsAvailable());
    EXPECT_FALSE(renderInterface.isNullFormatAvailable());
    EXPECT_EQ(log.Count("WARNING: Device/driver does not support depth bounds\n"), 1u);
    // Without the memoryless format the dummy target has memory.
    ASSERT_NE(renderInterface.getDummyColourSurface(), nullptr);
    EXPECT_EQ(renderInterface.getDummyColourSurface()->GetFormat(), F::A8R8G8B8);
}

} // namespace
