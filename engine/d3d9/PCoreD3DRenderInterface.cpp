#include "engine/d3d9/PCoreD3DRenderInterface.h"

#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "platform/d3d9/D3DXLine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/render/PRenderInterfaceBound.h"
#include "platform/cg/CgD3D9.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Registry.h"
#include "platform/d3d9/FWD3DWindowRecord.h"

namespace Zaviz {

namespace {

const char kTextureMatrixMessage[] = "PCoreD3DRenderInterface::setTextureMatrix: Unsupported\n";
const char kDebugRuntimeKey[] = "SOFTWARE\\Microsoft\\Direct3D";

uint32_t channel(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

// value x reference / extent: the product taken whole, then divided and
// truncated, so that exact ratios stay exact.
int32_t scaled(int32_t value, uint32_t reference, int32_t extent)
{
    const double product = static_cast<double>(static_cast<int64_t>(value) * reference);
    return static_cast<int32_t>(product / extent);
}

uint32_t clampedUnsigned(int32_t value)
{
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

// A copy of the capabilities that says the device has none, for a device
// whose capabilities could not be read.
D3D9Caps noCapabilities()
{
    D3D9Caps caps;
    caps.caps2 = 0;
    caps.devCaps2 = 0;
    caps.declTypes = 0;
    caps.maxTextureWidth = 0;
    caps.maxTextureHeight = 0;
    caps.maxVolumeExtent = 0;
    caps.maxStreams = 0;
    caps.maxSimultaneousTextures = 0;
    caps.numSimultaneousRTs = 0;
    caps.vertexShaderVersion = 0;
    caps.pixelShaderVersion = 0;
    caps.maxVertexShaderConst = 0;
    return caps;
}

template <typename T> void releaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

} // namespace

PCoreD3DRenderInterface::PCoreD3DRenderInterface() : m_caps(noCapabilities())
{
}

PCoreD3DRenderInterface::~PCoreD3DRenderInterface()
{
    terminate();
    // Their owner, the render queue, normally releases them at the end of
    // its flush; an interface that goes mid-flush lets go of them here.
    releaseDynamicBuffers();
    // The context is shared by every Cg binding of this interface; they are
    // all gone once the records are.
    if (m_cgContext)
        cgDestroyContext(m_cgContext);
    m_cgContext = nullptr;
    // The Cg layer holds a reference on the device it was given.
    if (m_device && cgD3D9GetDevice() == m_device)
        cgD3D9SetDevice(nullptr);
}

void PCoreD3DRenderInterface::initialize(FWD3DWindowRecord* windowRecord)
{
    m_windowRecord = windowRecord;
    if (!windowRecord || !windowRecord->device) {
        printf("PCoreD3DRenderInterface::initialize: no device\n");
        return;
    }
    m_device = windowRecord->device;
    releaseAndClear(m_direct3D);
    m_device->GetDirect3D(&m_direct3D);
    probeDevice();
    PCoreD3DDeviceStateCache::instance().attach(m_device);

    setClearColor(0.1f, 0.1f, 0.8f, 0.5f);
    PCoreD3DDeviceStateCache::instance().setCullFace(0);
    m_device->SetRenderState(D3D9RenderState::Lighting, 0);
    if (!m_cgContext)
        m_cgContext = cgCreateContext();
    // Cg code without a Direct3D profile of its own compiles for the
    // device's latest profiles.
    cgD3D9SetDevice(m_device);
    makeInstancingIndices();
    buildDefaultGroupShaders();
    createBuiltinPrograms();

    uint32_t debugRuntime = 0;
    if (D3D9ReadRegistryDword(D3D9RegistryRoot::LocalMachine, kDebugRuntimeKey, "LoadDebugRuntime",
                              debugRuntime) == D3D9Result::Ok) {
        m_debugRuntime = debugRuntime != 0;
        if (m_debugRuntime)
            printf("PCoreD3DRenderInterface::initialize: Running debug runtime in non-debug build\n");
    }
    // Under the debug runtime the dummy is made when a depth target needs it,
    // at that target's size.
    if (!m_debugRuntime && !m_dummyColourSurface) {
        const D3D9Format format = m_nullFormatAvailable ? D3D9Format::NullTarget : D3D9Format::A8R8G8B8;
        m_device->CreateRenderTarget(1, 1, format, D3D9MultisampleType::None, 0, false,
                                     &m_dummyColourSurface);
    }

    PCoreD3DCapabilities::publish(m_device, windowRecord->colourSurface, windowRecord->depthSurface);
    m_device->SetDepthStencilSurface(windowRecord->depthSurface);
    m_device->SetRenderTarget(0, windowRecord->colourSurface);
    // Until the first setViewport the window's viewport is the whole target,
    // as the device has it, so that sizes, read-backs and the restore after
    // a texture target see the window and not an empty rectangle.
    D3D9Viewport viewport;
    if (m_renderToTextureMask == 0 && m_device->GetViewport(viewport) == D3D9Result::Ok) {
        m_windowViewport[0] = int32_t(viewport.x);
        m_windowViewport[1] = int32_t(viewport.y);
        m_windowViewport[2] = int32_t(viewport.width);
        m_windowViewport[3] = int32_t(viewport.height);
    }
}

void PCoreD3DRenderInterface::probeDevice()
{
    D3D9DisplayMode mode;
    if (!m_direct3D || m_direct3D->GetAdapterDisplayMode(0, mode) != D3D9Result::Ok)
        return;
    // Every interface keeps its own copy of the capabilities; the tables
    // made from them are probed only once per process.
    D3D9Caps caps;
    const bool capsRead = m_direct3D->GetDeviceCaps(0, D3D9DeviceType::Hardware, caps) == D3D9Result::Ok;
    m_caps = capsRead ? caps : noCapabilities();
    PCoreD3DCapabilities::probe(m_direct3D, mode.format, capsRead ? &m_caps : nullptr);
    m_nullFormatAvailable = PCoreD3DCapabilities::isNullFormatAvailable();
    m_depthBoundsAvailable = PCoreD3DCapabilities::isDepthBoundsAvailable();
}

void PCoreD3DRenderInterface::makeInstancingIndices()
{
    if (m_instancingIndices)
        return;
    if (m_device->CreateIndexBuffer(kInstancingIndexBytes, D3D9Usage::WriteOnly, D3D9Format::Index16,
                                    D3D9Pool::Managed, &m_instancingIndices) != D3D9Result::Ok) {
        m_instancingIndices = nullptr;
        return;
    }
    void* data = nullptr;
    if (m_instancingIndices->Lock(0, 0, &data, 0) != D3D9Result::Ok || !data) {
        // A buffer never filled would feed zeros to every instanced draw:
        // without it instancing is refused.
        releaseAndClear(m_instancingIndices);
        return;
    }
    uint16_t* indices = static_cast<uint16_t*>(data);
    for (uint32_t i = 0; i < kInstancedVertexLimit; ++i)
        indices[i] = static_cast<uint16_t>(i);
    m_instancingIndices->Unlock();
}

void PCoreD3DRenderInterface::releaseRecords()
{
    for (PCoreD3DBoundList& list : m_records) {
        while (PCoreD3DBoundData* record = list.front()) {
            if (record->owner)
                record->owner->releaseBoundData(this);
            // An owner whose release left the record behind would hold the
            // loop: the record goes here instead.
            if (list.front() == record) {
                list.unlink(record);
                delete record;
            }
        }
    }
}

void PCoreD3DRenderInterface::terminate()
{
    releaseShaderBindings();
    releaseRecords();
    // The device keeps its own references to what is still bound.
    releaseTargetSlots();
    releaseAndClear(m_instancingIndices);
    releaseAndClear(m_dummyColourSurface);
    releaseAndClear(m_textureDebugDeclaration);
    releaseAndClear(m_debugLine);
    releaseAndClear(m_direct3D);
    PCoreD3DDeviceStateCache::instance().detach(m_device);
    // The Cg layer lets go of the device it was given for this interface.
    if (m_device && cgD3D9GetDevice() == m_device)
        cgD3D9SetDevice(nullptr);
    m_device = nullptr;
    m_windowRecord = nullptr;
}

PResult PCoreD3DRenderInterface::beginRenderPass(PRenderPassScope&)
{
    return P_OK;
}

bool PCoreD3DRenderInterface::beginScene(uint32_t flags)
{
    if (!m_device)
        return false;
    if (flags != 0)
        clear(flags);
    if (m_windowRecord)
        m_windowRecord->presented = 0;
    return m_device->BeginScene() == D3D9Result::Ok;
}

bool PCoreD3DRenderInterface::endScene()
{
    return m_device && m_device->EndScene() == D3D9Result::Ok;
}

bool PCoreD3DRenderInterface::clear(uint32_t flags)
{
    uint32_t deviceFlags = 0;
    if (flags & kClearColour)
        deviceFlags |= D3D9Clear::Target;
    if (flags & kClearDepth)
        deviceFlags |= D3D9Clear::ZBuffer;
    if (flags & kClearStencil)
        deviceFlags |= D3D9Clear::Stencil;
    if (!m_device)
        return false;
    if (deviceFlags == 0)
        return true;
    return m_device->Clear(0, nullptr, deviceFlags, m_clearColour, m_clearDepth, m_clearStencil) ==
           D3D9Result::Ok;
}

PResult PCoreD3DRenderInterface::setTextureMatrix(const Matrix4&)
{
    printString(kTextureMatrixMessage);
    // The number of characters printed.
    return static_cast<PResult>(sizeof kTextureMatrixMessage - 1);
}

PResult PCoreD3DRenderInterface::copyToDataBlock(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    printString("PCoreD3DRenderInterface::copyToDataBlock: Not supported on Direct3D");
    return P_UNSUPPORTED;
}

PResult PCoreD3DRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (m_renderToTextureMask == 0) {
        if (m_referenceWidth == 0 && m_referenceHeight == 0) {
            m_referenceWidth = clampedUnsigned(width);
            m_referenceHeight = clampedUnsigned(height);
        }
        // Viewports are given in the reference size; the device's are in the
        // window's drawable rectangle.
        const int32_t rectWidth = m_windowRecord ? m_windowRecord->viewportWidth : 0;
        const int32_t rectHeight = m_windowRecord ? m_windowRecord->viewportHeight : 0;
        if (rectWidth > 0 && rectHeight > 0) {
            x = scaled(x, m_referenceWidth, rectWidth);
            width = scaled(width, m_referenceWidth, rectWidth);
            y = scaled(y, m_referenceHeight, rectHeight);
            height = scaled(height, m_referenceHeight, rectHeight);
        }
    }
    // The scissor covers the viewport as scaled (setScissor flips it the
    // same way).
    const int32_t scissorY = y;
    if (m_referenceHeight != 0)
        y = static_cast<int32_t>(m_referenceHeight) - y - height;
    if (m_traceViewports)
        printf("setViewport w:%d h:%d x:%d y:%d\n", width, height, x, y);
    if (m_renderToTextureMask == 0) {
        m_windowViewport[0] = x;
        m_windowViewport[1] = y;
        m_windowViewport[2] = width;
        m_windowViewport[3] = height;
    }
    PResult result = P_SYSTEM_ERROR;
    if (m_device) {
        D3D9Viewport viewport;
        viewport.x = clampedUnsigned(x);
        viewport.y = clampedUnsigned(y);
        viewport.width = clampedUnsigned(width);
        viewport.height = clampedUnsigned(height);
        result = m_device->SetViewport(viewport) == D3D9Result::Ok ? P_OK : P_SYSTEM_ERROR;
    }
    const PResult scissor = setScissor(x, scissorY, width, height);
    return result != P_OK ? result : scissor;
}

PResult PCoreD3DRenderInterface::setViewportWithReferenceSize(int32_t x, int32_t y, int32_t width,
                                                              int32_t height)
{
    m_referenceWidth = clampedUnsigned(width);
    m_referenceHeight = clampedUnsigned(height);
    return setViewport(x, y, width, height);
}

PResult PCoreD3DRenderInterface::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (m_referenceHeight != 0)
        y = static_cast<int32_t>(m_referenceHeight) - y - height;
    if (m_traceViewports)
        printf("setScissor w:%d h:%d x:%d y:%d\n", width, height, x, y);
    if (!m_device)
        return P_SYSTEM_ERROR;
    PCoreD3DDeviceStateCache::instance().setScissorTest(true);
    D3D9Rect rect;
    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    return m_device->SetScissorRect(rect) == D3D9Result::Ok ? P_OK : P_SYSTEM_ERROR;
}

PResult PCoreD3DRenderInterface::setClearColor(float red, float green, float blue, float alpha)
{
    m_clearColour = channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
    return P_OK;
}

PResult PCoreD3DRenderInterface::setClearStencil(uint32_t stencil)
{
    m_clearStencil = stencil;
    return P_OK;
}

PResult PCoreD3DRenderInterface::setClearDepth(float depth)
{
    m_clearDepth = depth;
    return P_OK;
}

PResult PCoreD3DRenderInterface::getFramebufferReadSize(uint32_t& width, uint32_t& height,
                                                        uint32_t& bytesPerRow)
{
    if (m_renderToTextureMask != 0) {
        width = m_referenceWidth;
        height = m_referenceHeight;
    } else {
        width = clampedUnsigned(m_windowViewport[2]);
        height = clampedUnsigned(m_windowViewport[3]);
    }
    bytesPerRow = width * 3;
    return P_OK;
}

PResult PCoreD3DRenderInterface::getViewportSize(uint32_t& width, uint32_t& height)
{
    width = clampedUnsigned(m_windowViewport[2]);
    height = clampedUnsigned(m_windowViewport[3]);
    return P_OK;
}

PResult PCoreD3DRenderInterface::readFramebuffer(void* destination)
{
    if (!m_device || !destination)
        return P_SYSTEM_ERROR;
    uint32_t readWidth = 0;
    uint32_t readHeight = 0;
    uint32_t readPitch = 0;
    getFramebufferReadSize(readWidth, readHeight, readPitch);

    // The frame is read where it was drawn: the current colour target (the
    // window's off-screen surface, or the texture being rendered into), which
    // holds it before presentation too and has the size reported above.
    D3D9Surface* target = nullptr;
    if (m_device->GetRenderTarget(0, &target) != D3D9Result::Ok || !target)
        return P_SYSTEM_ERROR;
    D3D9SurfaceDesc desc;
    target->GetDesc(desc);
    D3D9Surface* source = target;
    D3D9Surface* resolved = nullptr;
    if (desc.multiSampleType != D3D9MultisampleType::None) {
        if (m_device->CreateRenderTarget(desc.width, desc.height, desc.format, D3D9MultisampleType::None, 0,
                                         false, &resolved) != D3D9Result::Ok ||
            m_device->StretchRect(target, nullptr, resolved, nullptr, D3D9Filter::None) != D3D9Result::Ok) {
            releaseAndClear(resolved);
            target->Release();
            return P_SYSTEM_ERROR;
        }
        source = resolved;
    }
    D3D9Surface* copy = nullptr;
    const bool copied = D3D9BytesPerPixel(desc.format) == 4 &&
                        m_device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                              D3D9Pool::SystemMem, &copy) == D3D9Result::Ok &&
                        m_device->GetRenderTargetData(source, copy) == D3D9Result::Ok;
    releaseAndClear(resolved);
    target->Release();
    D3D9LockedRect locked;
    if (!copied ||
        copy->LockRect(locked, nullptr, D3D9Lock::ReadOnly | D3D9Lock::NoDirtyUpdate) != D3D9Result::Ok) {
        releaseAndClear(copy);
        return P_SYSTEM_ERROR;
    }
    // The destination holds what getFramebufferReadSize reported: a back
    // buffer of another size is cut to it, and what it lacks reads black.
    uint8_t* out = static_cast<uint8_t*>(destination);
    std::memset(out, 0, static_cast<size_t>(readPitch) * readHeight);
    const uint32_t rows = std::min(readHeight, desc.height);
    const uint32_t columns = std::min(readWidth, desc.width);
    const uint8_t* bits = static_cast<const uint8_t*>(locked.bits);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* from =
            bits + static_cast<size_t>(desc.height - 1 - row) * static_cast<size_t>(locked.pitch);
        uint8_t* to = out + static_cast<size_t>(row) * readPitch;
        for (uint32_t x = 0; x < columns; ++x) {
            // Memory holds B, G, R, X.
            to[x * 3 + 0] = from[x * 4 + 2];
            to[x * 3 + 1] = from[x * 4 + 1];
            to[x * 3 + 2] = from[x * 4 + 0];
        }
    }
    copy->UnlockRect();
    copy->Release();
    return P_OK;
}

} // namespace Zaviz
