// Device records of textures on the Direct3D interface: making the device
// textures (with the separate surfaces of multisampled and depth targets),
// copying the texels in with the conversions the device formats need,
// locks of a rectangle of one level, and binding a texture to a sampler
// with its sampler states.
#include "engine/d3d9/PCoreD3DTextureRTTData.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3DXTexture.h"

namespace Zaviz {

namespace {

using RTTData = PCoreD3DRenderInterface::PCoreD3DTextureRTTData;

// Takes the pointer by reference so that the owner's own member becomes null. A second call on the
// same member then does nothing, which lets releaseTexture and the record's destructor both
// release.
template <typename T> void releaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// How the texels of an engine format are laid into the device format's
// memory while uploading.
enum class TexelConversion {
    // Bytes as they stand.
    Copy,
    // Red, green, blue become the device's blue, green, red and an opaque
    // alpha (four bytes a texel).
    ThreeToFour,
    // Red and blue change places (the device keeps blue in the low byte).
    SwapRedBlue,
};

// The choice depends on the engine format alone and must agree with the device format in the
// capability tables. A format not listed here, block-compressed ones included, is copied byte for
// byte.
TexelConversion conversionFor(uint32_t texelFormat)
{
    switch (texelFormat) {
    case 10: // u8x3
    case 11: // s8x3
    case 14: // ui8x3
        return TexelConversion::ThreeToFour;
    case 12: // u8x4
    case 13: // s8x4
        return TexelConversion::SwapRedBlue;
    default:
        return TexelConversion::Copy;
    }
}

// Handles one row. Only Copy uses sourceBytes, and only the two converting cases use width. Source
// and destination must not overlap, because the first byte written would destroy a source byte
// that is still to be read. For ThreeToFour the bytes 10, 20, 30 become 30, 20, 10, 255.
void convertRow(const uint8_t* from, uint8_t* to, uint32_t width, size_t sourceBytes,
                TexelConversion conversion)
{
    switch (conversion) {
    case TexelConversion::Copy:
        std::memcpy(to, from, sourceBytes);
        break;
    case TexelConversion::ThreeToFour:
        for (uint32_t x = 0; x < width; ++x, from += 3, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 0xFF;
        }
        break;
    case TexelConversion::SwapRedBlue:
        for (uint32_t x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
        break;
    }
}

// Copies one image (a level, a face of a level or a slice) of width x height
// texels into locked memory whose rows are pitch bytes apart; block formats
// go by rows of 4 x 4 blocks. False when the pitch cannot hold a row.
bool copyImage(const PTexture* texture, const uint8_t* source, uint8_t* destination, int32_t pitch,
               uint32_t width, uint32_t height)
{
    const uint32_t texelFormat = texture->getTexelFormat();
    const TexelConversion conversion = conversionFor(texelFormat);
    // Rounds up so that a partial block still counts as a row: a height of 5 gives (5 + 3) / 4 = 2
    // block rows, and a height of 1 gives 1.
    const uint32_t rows = PTexelFormat::isCompressed(texelFormat) ? (height + 3) / 4 : height;
    const size_t sourceRow = size_t(texture->getRowSize(width));
    // The expanding conversion writes more than it reads: 64 texels take 256 bytes in the
    // destination, whatever the length of the source row.
    const size_t destinationRow = conversion == TexelConversion::ThreeToFour ? size_t(width) * 4 : sourceRow;
    // A negative pitch has to be rejected before the cast, since as a size_t it would look like a
    // huge, sufficient one.
    if (!source || !destination || pitch < 0 || size_t(pitch) < destinationRow)
        return false;
    // Source rows are packed end to end, while destination rows start a pitch apart. The device
    // may pad its rows, so one copy of the whole image would shift every row after the first.
    for (uint32_t row = 0; row < rows; ++row)
        convertRow(source + row * sourceRow, destination + size_t(row) * size_t(pitch), width, sourceRow,
                   conversion);
    return true;
}

// The same engine format can map to a different device format as a render target than as a sampled
// texture, so both creation and upload get their capabilities here. The texture must not be null.
const PCoreD3DFormatCaps& formatCapsOf(const PTexture* texture)
{
    return texture->isRenderTarget() ? PCoreD3DCapabilities::renderTargetFormatCaps(texture->getTexelFormat())
                                     : PCoreD3DCapabilities::textureFormatCaps(texture->getTexelFormat());
}

bool isCube(const PTexture* texture)
{
    return texture->getFaceCount() == 6;
}

// Engine sampling codes as device values; codes past a table take its first entry.
const D3D9TextureAddress kWrapModes[] = {D3D9TextureAddress::Clamp, D3D9TextureAddress::Wrap,
                                         D3D9TextureAddress::Clamp, D3D9TextureAddress::Border};
// Filtering within a level, indexed by the engine's filter code. The minification code is looked
// up both here and in kMipFilters, so the two tables must keep the same order and length.
const D3D9Filter kFilters[] = {D3D9Filter::Point, D3D9Filter::Linear, D3D9Filter::Point,
                               D3D9Filter::Point, D3D9Filter::Linear, D3D9Filter::Linear};
// Filtering between levels, the other half of the minification code. Code 3 means Point within a
// level and Linear between levels, code 4 the reverse, and codes 0 and 1 use no mipmaps.
const D3D9Filter kMipFilters[] = {D3D9Filter::None,   D3D9Filter::None,  D3D9Filter::Point,
                                  D3D9Filter::Linear, D3D9Filter::Point, D3D9Filter::Linear};

// N is deduced from the array, so the bound follows a table when entries are added. In kWrapModes,
// code 3 gives Border, while code 7 falls back to entry 0, Clamp.
template <typename T, size_t N> uint32_t lookUp(const T (&table)[N], uint32_t code)
{
    return static_cast<uint32_t>(table[code < N ? code : 0]);
}

} // namespace

// --- The record -------------------------------------------------------------------------

PCoreD3DRenderInterface::PCoreD3DTextureRTTData::~PCoreD3DTextureRTTData()
{
    releaseDeviceObjects();
}

// The pointer is borrowed: no reference is added, so it is good only while the record keeps its
// objects. It is null when no device texture could be made.
D3D9BaseTexture* PCoreD3DRenderInterface::PCoreD3DTextureRTTData::getBaseTexture() const
{
    if (texture)
        return texture;
    if (cubeTexture)
        return cubeTexture;
    return volumeTexture;
}

void PCoreD3DRenderInterface::PCoreD3DTextureRTTData::releaseDeviceObjects()
{
    releaseAndClear(texture);
    releaseAndClear(cubeTexture);
    releaseAndClear(volumeTexture);
    releaseAndClear(renderSurface);
}

// --- Making, uploading, releasing -------------------------------------------------------------

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createTextureData(PTexture* texture)
{
    // The null test must come first because formatCapsOf reads the texture. A format the device
    // cannot represent gets no record at all.
    if (!texture || !m_device || formatCapsOf(texture).format == D3D9Format::Unknown)
        return nullptr;
    RTTData* record = new (std::nothrow) RTTData(texture);
    if (!record)
        return nullptr;
    // With all bits set the layout bit is included, so the device objects are created as well as
    // filled. uploadTexture hands back the record even if a device creation fails, which is why
    // users of a record test its pointers.
    if (uploadTexture(texture, record, 0xFFFFFFFFu) != record) {
        delete record;
        return nullptr;
    }
    // Linked only once the upload is done, so the error path above can delete the record without
    // unlinking it. releaseTexture undoes this link.
    linkRecord(kTextureList, record);
    return record;
}

// Returns the requested sample count if the device supports it for this format, otherwise None.
// There is no step down to a smaller count: an unsupported 8 gives None, not 4.
D3D9MultisampleType PCoreD3DRenderInterface::chooseMultisampleType(uint32_t msaaType, D3D9Format format) const
{
    D3D9MultisampleType type = D3D9MultisampleType::None;
    switch (msaaType) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 16:
        // The Direct3D enumerators for these counts have the count itself as their value, so a
        // cast is enough.
        type = static_cast<D3D9MultisampleType>(msaaType);
        break;
    default:
        return D3D9MultisampleType::None;
    }
    // Support is queried on the Direct3D object, not on the device, so the adapter and device type
    // the device was created with have to be fetched first.
    D3D9CreationParameters creation;
    if (!m_device || !m_direct3D || m_device->GetCreationParameters(creation) != D3D9Result::Ok)
        return D3D9MultisampleType::None;
    if (m_direct3D->CheckDeviceMultiSampleType(creation.adapterOrdinal, creation.deviceType, format, false,
                                               type, nullptr) != D3D9Result::Ok)
        return D3D9MultisampleType::None;
    return type;
}

// Works in two stages: a set layout bit rebuilds the device objects, then the texels of every
// level are copied from local data. Other dirty bits are not examined, so any call for a texture
// with local data copies all levels again. The data pointer passed in is returned on every path.
PRenderInterfaceBoundData*
PCoreD3DRenderInterface::uploadTexture(PTexture* texture, PRenderInterfaceBoundData* data, uint32_t dirty)
{
    RTTData* record = static_cast<RTTData*>(data);
    if (!texture || !record || !m_device || texture->getTexelFormat() >= PTexelFormat::kNone)
        return data;
    const bool cube = isCube(texture);
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    const uint32_t depth = texture->getDepth();
    // The engine's count excludes the base level, so a texture with 0 mipmap levels still gets one
    // device level.
    const uint32_t levels = texture->getNumberMipMapLevels() + 1;
    const PCoreD3DFormatCaps& caps = formatCapsOf(texture);
    const D3D9Format format = caps.format;
    const bool automatic = texture->getAutomipmap() && caps.autogen;
    const bool target = texture->isRenderTarget();
    const bool depthFormat = PCoreD3DCapabilities::isDepthTexelFormat(texture->getTexelFormat());

    // Without this bit the existing device objects stay and only receive new texels.
    if (dirty & PRenderInterfaceBound::kDirtyLayout) {
        uint32_t usage = 0;
        // Managed textures can be locked for the upload and are restored by the runtime after a
        // device reset. Direct3D 9 requires render targets and depth-stencil textures to be in the
        // default pool instead.
        D3D9Pool pool = D3D9Pool::Managed;
        if (target) {
            usage = depthFormat ? D3D9Usage::DepthStencil : D3D9Usage::RenderTarget;
            if (automatic)
                usage |= D3D9Usage::AutoGenMipmap;
            pool = D3D9Pool::Default;
        }
        // A texture whose layout changed may have become another kind.
        record->releaseDeviceObjects();
        // A cube face is square, so width alone gives the edge. Here and in the other branches a
        // failed creation sets the member to null, which the copy stage and getBaseTexture rely
        // on.
        if (cube) {
            if (m_device->CreateCubeTexture(width, levels, usage, format, pool, &record->cubeTexture) !=
                D3D9Result::Ok)
                record->cubeTexture = nullptr;
        } else if (depth < 2) {
            if (target && depthFormat) {
                // Depth is rendered into a float colour texture that shaders
                // can read, beside a depth-stencil surface for the test.
                if (m_device->CreateTexture(width, height, 1, D3D9Usage::RenderTarget, D3D9Format::R32F,
                                            D3D9Pool::Default, &record->texture) != D3D9Result::Ok)
                    record->texture = nullptr;
                // The true argument lets the device discard the depth contents once another depth
                // surface is set. The multisample type applies to this surface only, as the R32F
                // texture beside it has a single sample per texel.
                if (m_device->CreateDepthStencilSurface(width, height, format,
                                                        chooseMultisampleType(texture->getMsaaType(), format),
                                                        0, true, &record->renderSurface) != D3D9Result::Ok)
                    record->renderSurface = nullptr;
            } else {
                if (m_device->CreateTexture(width, height, levels, usage, format, pool, &record->texture) !=
                    D3D9Result::Ok)
                    record->texture = nullptr;
                if (target) {
                    // Without its own msaa type a target matches the depth
                    // surface it will be drawn with.
                    D3D9MultisampleType samples = D3D9MultisampleType::None;
                    // Quality travels with the sample type because Direct3D 9 needs both to match
                    // between a colour target and its depth surface.
                    uint32_t quality = 0;
                    if (texture->getMsaaType() != 0) {
                        samples = chooseMultisampleType(texture->getMsaaType(), format);
                    } else {
                        // This is the depth surface bound at the moment of creation, so the
                        // intended one has to be set before the target is made.
                        // GetDepthStencilSurface adds a reference, which the Release below gives
                        // back even when GetDesc fails.
                        D3D9Surface* depthSurface = nullptr;
                        if (m_device->GetDepthStencilSurface(&depthSurface) == D3D9Result::Ok &&
                            depthSurface) {
                            D3D9SurfaceDesc desc;
                            if (depthSurface->GetDesc(desc) == D3D9Result::Ok) {
                                samples = desc.multiSampleType;
                                quality = desc.multiSampleQuality;
                            }
                            depthSurface->Release();
                        }
                    }
                    // With no multisampling renderSurface stays null, and the texture itself is
                    // what gets rendered into.
                    if (samples != D3D9MultisampleType::None) {
                        printf("creating render target %d %d\n", width, height);
                        if (m_device->CreateRenderTarget(width, height, format, samples, quality, false,
                                                         &record->renderSurface) != D3D9Result::Ok)
                            record->renderSurface = nullptr;
                    }
                }
            }
        } else if (caps.volume) {
            // Reached for a depth of 2 or more. Where the format has no volume support nothing is
            // created, and the copy stage skips each level because volumeTexture is null.
            if (m_device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool,
                                              &record->volumeTexture) != D3D9Result::Ok)
                record->volumeTexture = nullptr;
        }
    }

    // Targets get their contents from rendering, and their default-pool textures cannot be locked
    // here anyway. A texture without local data keeps its device objects unfilled.
    if (target || !texture->hasLocalData())
        return data;

    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t levelWidth = texture->getLevelWidth(level);
        const uint32_t levelHeight = texture->getLevelHeight(level);
        if (cube) {
            // Leaves the whole loop, since without a cube texture no level can be filled. A
            // missing face image below skips that face only.
            if (!record->cubeTexture)
                break;
            for (uint32_t face = 0; face < 6; ++face) {
                const uint8_t* source = static_cast<const uint8_t*>(texture->getImageData(face, level));
                D3D9Surface* surface = nullptr;
                // The source is tested first, so no surface is obtained when there is nothing to
                // copy. A successful call adds a reference, and it must be released below whether
                // or not the lock worked.
                if (!source || record->cubeTexture->GetCubeMapSurface(static_cast<D3D9CubeFace>(face), level,
                                                                      &surface) != D3D9Result::Ok)
                    continue;
                D3D9LockedRect locked;
                if (surface->LockRect(locked, nullptr, 0) == D3D9Result::Ok) {
                    copyImage(texture, source, static_cast<uint8_t*>(locked.bits), locked.pitch, levelWidth,
                              levelHeight);
                    surface->UnlockRect();
                }
                surface->Release();
            }
        } else if (depth < 2) {
            const uint8_t* source = static_cast<const uint8_t*>(texture->getImageData(0, level));
            D3D9LockedRect locked;
            // The lock comes last in the condition, so skipping a level never leaves it locked.
            if (!record->texture || !source ||
                record->texture->LockRect(level, locked, nullptr, 0) != D3D9Result::Ok)
                continue;
            copyImage(texture, source, static_cast<uint8_t*>(locked.bits), locked.pitch, levelWidth,
                      levelHeight);
            record->texture->UnlockRect(level);
        } else {
            const uint8_t* source = static_cast<const uint8_t*>(texture->getImageData(0, level));
            D3D9LockedBox locked;
            if (!record->volumeTexture || !source ||
                record->volumeTexture->LockBox(level, locked, nullptr, 0) != D3D9Result::Ok)
                continue;
            // Bytes of one packed source slice. The destination steps by the device's slicePitch
            // instead, which may include padding, so slice 2 is read at 2 * sliceBytes but written
            // at 2 * slicePitch.
            const size_t sliceBytes = size_t(texture->getImageSize(levelWidth, levelHeight, 1));
            uint8_t* bits = static_cast<uint8_t*>(locked.bits);
            for (uint32_t slice = 0; slice < texture->getLevelDepth(level); ++slice)
                copyImage(texture, source + slice * sliceBytes,
                          bits + size_t(slice) * size_t(locked.slicePitch), locked.rowPitch, levelWidth,
                          levelHeight);
            record->volumeTexture->UnlockBox(level);
        }
    }
    // Rebuilds the lower levels from the top one, replacing whatever the loop copied into them. It
    // has to follow the loop, because it needs the finished top level and no level still locked.
    if (automatic && record->getBaseTexture())
        D3DXFilterTexture(record->getBaseTexture(), nullptr, kD3DXDefault, kD3DXDefault);
    return data;
}

// Detaches the texture from waiting samplers, releases the device objects, then unlinks and
// deletes the record. The samplers come first because the base pointer is needed to find them, and
// releaseDeviceObjects clears it. The data pointer is invalid afterwards.
void PCoreD3DRenderInterface::releaseTexture(PRenderInterfaceBoundData* data)
{
    RTTData* record = static_cast<RTTData*>(data);
    if (!record)
        return;
    // A sampler waiting for this texture would be handed a released object.
    if (D3D9BaseTexture* base = record->getBaseTexture()) {
        for (uint32_t sampler = 0; sampler < PCoreD3DDeviceBindings::kSamplerCount; ++sampler)
            if (m_bindings.getSampler(sampler).pending == base)
                m_bindings.setPendingTexture(sampler, nullptr);
    }
    record->releaseDeviceObjects();
    unlinkRecord(kTextureList, record);
    delete record;
}

// --- Locks ----------------------------------------------------------------------------------

void* PCoreD3DRenderInterface::lockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request,
                                                  uint8_t)
{
    // The result goes out twice, as the return value and in the request. A null texture or a
    // rectangle outside the level returns before the request is written, whereas a failed device
    // lock sets its data to null and its pitch to 0.
    if (!texture)
        return nullptr;
    // The sums are made in 64 bits so that they cannot wrap. With x = 1 and width = 4294967295, a
    // 32-bit sum would be 0 and pass, while the 64-bit sum 4294967296 is rejected.
    const uint64_t levelWidth = texture->getLevelWidth(request.level);
    const uint64_t levelHeight = texture->getLevelHeight(request.level);
    if (request.x >= levelWidth || request.y >= levelHeight ||
        uint64_t(request.x) + request.width > levelWidth ||
        uint64_t(request.y) + request.height > levelHeight)
        return nullptr;
    RTTData* record = static_cast<RTTData*>(texture->getBoundData(this));
    void* data = nullptr;
    int32_t pitch = 0;
    if (record) {
        // Right and bottom are exclusive in Direct3D: x = 16 with width = 32 locks columns 16 to
        // 47, with right = 48.
        D3D9Rect rect;
        rect.left = int32_t(request.x);
        rect.top = int32_t(request.y);
        rect.right = int32_t(request.x + request.width);
        rect.bottom = int32_t(request.y + request.height);
        if (record->volumeTexture) {
            D3D9LockedBox locked;
            if (record->volumeTexture->LockBox(request.level, locked, nullptr, 0) == D3D9Result::Ok) {
                data = locked.bits;
                pitch = locked.rowPitch;
            }
        } else if (record->cubeTexture) {
            D3D9LockedRect locked;
            // The face is checked before the cast, so a number past the sixth face leaves data
            // null instead of reaching the device.
            if (request.face < 6 &&
                record->cubeTexture->LockRect(static_cast<D3D9CubeFace>(request.face), request.level, locked,
                                              &rect, 0) == D3D9Result::Ok) {
                data = locked.bits;
                pitch = locked.pitch;
            }
        } else if (record->texture) {
            D3D9LockedRect locked;
            if (record->texture->LockRect(request.level, locked, &rect, 0) == D3D9Result::Ok) {
                data = locked.bits;
                pitch = locked.pitch;
            }
        }
    }
    request.data = data;
    request.pitch = data ? uint32_t(pitch) : 0;
    return data;
}

void PCoreD3DRenderInterface::unlockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request,
                                                   uint8_t)
{
    // Unlocking never makes a record: a texture without one locked nothing.
    const PRenderInterfaceBound::Binding* binding = texture ? texture->findBoundData(this) : nullptr;
    const RTTData* record = binding ? static_cast<const RTTData*>(binding->data) : nullptr;
    if (!record)
        return;
    // Tests the kinds in the same order as lockTextureSurface, so the object unlocked is the one
    // that was locked. The caller must pass the same level and face as for the lock.
    if (record->volumeTexture)
        record->volumeTexture->UnlockBox(request.level);
    else if (record->cubeTexture && request.face < 6)
        record->cubeTexture->UnlockRect(static_cast<D3D9CubeFace>(request.face), request.level);
    else if (record->texture)
        record->texture->UnlockRect(request.level);
}

// --- Samplers -------------------------------------------------------------------------------

uint32_t PCoreD3DRenderInterface::getSamplerStateShadow(uint32_t sampler, D3D9SamplerState state) const
{
    // Direct3D numbers sampler states from 1, so state 1 is kept at index 0. A state of 0 wraps to
    // the largest unsigned value and fails the range test below.
    const uint32_t index = static_cast<uint32_t>(state) - 1;
    if (sampler >= PCoreD3DDeviceBindings::kSamplerCount || index >= kSamplerStateCount)
        return 0;
    return m_samplerStates[sampler][index];
}

// Skips the device call when the shadow already holds the value. This works only while the shadow
// mirrors the device: a state set by another route would leave it stale, and a needed change could
// be dropped. Neither index is checked, so the caller must have validated the sampler, as
// setTexture does.
void PCoreD3DRenderInterface::sendSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t value)
{
    uint32_t& shadow = m_samplerStates[sampler][static_cast<uint32_t>(state) - 1];
    if (shadow == value)
        return;
    shadow = value;
    m_device->SetSamplerState(sampler, state, value);
}

// The texture is only noted as pending in m_bindings, while changed sampler states go to the
// device at once. A null texture clears the pending entry and leaves the sampler states as they
// are.
void PCoreD3DRenderInterface::setTexture(PTexture* texture, uint32_t sampler)
{
    if (sampler >= PCoreD3DDeviceBindings::kSamplerCount || !m_device)
        return;
    if (!texture) {
        m_bindings.setPendingTexture(sampler, nullptr);
        return;
    }
    // Only a warning: the texture is bound even if it is also a current target.
    for (uint32_t slot = 0; slot < kTargetSlotCount; ++slot)
        if (m_targets[slot].texture == texture)
            printf("PCoreD3DRenderInterface::setTexture: WARNING Setting texture that is currently being "
                   "used as "
                   "a %s target\n",
                   slot == kDepthSlot ? "depth/stencil" : "color");
    // Without a record the function stops here, and the sampler keeps its previous pending texture
    // and states.
    RTTData* record = static_cast<RTTData*>(texture->getBoundData(this));
    if (!record)
        return;
    m_bindings.setPendingTexture(sampler, record->getBaseTexture());

    using S = D3D9SamplerState;
    sendSamplerState(sampler, S::AddressU, lookUp(kWrapModes, texture->getWrapS()));
    sendSamplerState(sampler, S::AddressV, lookUp(kWrapModes, texture->getWrapT()));
    sendSamplerState(sampler, S::AddressW, lookUp(kWrapModes, texture->getWrapR()));
    sendSamplerState(sampler, S::BorderColor, texture->getBorderColor());
    sendSamplerState(sampler, S::MinFilter, lookUp(kFilters, texture->getMinFilter()));
    sendSamplerState(sampler, S::MagFilter, lookUp(kFilters, texture->getMagFilter()));
    // Takes the minification code a second time, now for its between-levels half; the
    // magnification filter has no such part.
    sendSamplerState(sampler, S::MipFilter, lookUp(kMipFilters, texture->getMinFilter()));
    // The device takes the bias as the bits of a float.
    sendSamplerState(sampler, S::MipMapLodBias, std::bit_cast<uint32_t>(texture->getLodBias()));
    // The most detailed level the sampler may use.
    sendSamplerState(sampler, S::MaxMipLevel, texture->getBaseLevel());
    // The range test guards the cast, since converting a float outside the range of uint32_t is
    // undefined. A value of 7.9 becomes 7, while 0.5, NaN and anything from 2^32 upwards give 0.
    const float anisotropy = texture->getMaxAnisotropy();
    sendSamplerState(sampler, S::MaxAnisotropy,
                     anisotropy >= 1.0f && anisotropy < 4294967296.0f ? static_cast<uint32_t>(anisotropy)
                                                                      : 0u);
    // Direct3D 9 has one sRGB switch per sampler, not one per channel, so a single flag among the
    // four turns it on for the whole texture.
    const uint32_t gamma =
        PTexture::kGammaRemapR | PTexture::kGammaRemapG | PTexture::kGammaRemapB | PTexture::kGammaRemapA;
    sendSamplerState(sampler, S::SrgbTexture, (texture->getTextureFlags() & gamma) != 0 ? 1u : 0u);
}

// Shorthand for sampler 0, with the same handling of null and of missing records as setTexture.
void PCoreD3DRenderInterface::bindTexture(PTexture* texture)
{
    setTexture(texture, 0);
}

} // namespace Zaviz
