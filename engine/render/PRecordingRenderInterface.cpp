/*
 * Stands in for a graphics device: it logs calls as text, keeps byte copies of buffers and
 * textures in memory, and rasterises in software into a window image or a texture's bytes. The
 * create methods make a DeviceRecord and pass it to the matching upload method; the lock methods
 * open those bytes to the caller. Draw calls store a Draw through AddDraw and go on to
 * RasteriseDraw, which reads the streams of the instance last named by SetDrawInstance. Debug
 * draws go through DrawDebug instead, and both ways meet in Rasterise. Viewport, scissor, colour
 * targets and m_state are shared by them.
 */
#include "engine/render/PRecordingRenderInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingShader.h"
#include "engine/render/PSoftwareDraw.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"

namespace Zaviz {

namespace {

// Declared apart from its definition because GCC takes the attribute on a declaration; with it the
// compiler checks the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // A line is cut to 255 characters plus the terminator, so a long object name shortens the log
    // line rather than overrunning the buffer.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A channel 0..1 as a byte: x 255 truncated toward zero, clamped (NaN is 0).
uint8_t ToByte(float value)
{
    const float scaled = value * 255.0f;
    // Tested before the cast, since converting a float outside the range of uint8_t is undefined.
    // 0.1 becomes 25.5 and then 25.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

// Spares the log's %s a null pointer, both for a missing object and for one without a name.
const char* NameOf(const PObject* object)
{
    if (!object)
        return "null";
    return object->getName() ? object->getName() : "unnamed";
}

// One stream of a bound instance as a draw reads it: the first element,
// the step between elements, how values are encoded and how many elements
// lie inside the block's data.
struct StreamView {
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    const PDataTypeInfo* type = nullptr;
    uint32_t elements = 0;
};

// Scalar rows of the data-type table that a draw can read.
enum ComponentKind : uint32_t {
    kFloatComponents = 0,
    kUIntComponents = 4,
    kShortComponents = 8,
    kUShortComponents = 12,
    kUCharComponents = 16,
    kIntComponents = 20,
    kCharComponents = 28,
    kShortUnComponents = 32,
};

// Resolves a stream to raw memory for reading on the CPU. It gives false when the block, its
// layout or its data is missing, when the component type is not one ReadElement can decode, or
// when not even the first element fits the data.
bool ViewStream(const PRenderStream* stream, StreamView& view)
{
    PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    if (!block || stream->getSubStream() < 0)
        return false;
    const PDataBlock::Stream* layout = block->getStream(uint32_t(stream->getSubStream()));
    if (!layout || !layout->dataType || layout->dataType->elementSize == 0)
        return false;
    switch (layout->dataType->componentType) {
    case kFloatComponents:
    case kUIntComponents:
    case kShortComponents:
    case kUShortComponents:
    case kUCharComponents:
    case kIntComponents:
    case kCharComponents:
    case kShortUnComponents:
        break;
    default:
        return false;
    }
    const uint8_t* data = static_cast<const uint8_t*>(block->getData());
    const uint64_t size = block->getSize();
    // The end of element 0, in 64 bits so that a large offset cannot wrap below size.
    const uint64_t end = uint64_t(layout->offset) + layout->dataType->elementSize;
    if (!data || end > size)
        return false;
    // Elements whose bytes lie wholly inside the data, at most the count.
    uint64_t fitting = layout->stride ? (size - end) / layout->stride + 1 : UINT32_MAX;
    // A float3 at offset 12 with stride 32 in 96 bytes ends at 24, so (96 - 24) / 32 + 1 = 3
    // elements fit. With stride 0 the elements share the same bytes, and the block's count alone
    // limits them.
    fitting = std::min<uint64_t>(fitting, block->getElementCount());
    // The view is filled after the last check, so a refused stream leaves data null and
    // RasteriseDraw can still take a later stream of the same kind.
    view.data = data + layout->offset;
    view.stride = layout->stride;
    view.type = layout->dataType;
    view.elements = uint32_t(fitting);
    return true;
}

// Element `index` of the stream into out (missing components keep what out
// held); normalised reads bring unsigned bytes and shorts to 0..1.
void ReadElement(const StreamView& view, uint32_t index, bool normalised, float out[4])
{
    const uint8_t* at = view.data + size_t(index) * view.stride;
    // out has room for four values, so a wider type is cut to its first four components.
    const uint32_t count = std::min<uint32_t>(view.type->componentCount, 4);
    const uint32_t size = uint32_t(view.type->componentSize);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* component = at + size_t(k) * size;
        float value = 0.0f;
        switch (view.type->componentType) {
        case kFloatComponents:
            // The bytes are copied because a component may lie at an address that is not aligned
            // for its type.
            std::memcpy(&value, component, 4);
            break;
        case kUIntComponents: {
            uint32_t v;
            std::memcpy(&v, component, 4);
            value = float(v);
            break;
        }
        case kIntComponents: {
            int32_t v;
            std::memcpy(&v, component, 4);
            value = float(v);
            break;
        }
        case kShortComponents: {
            int16_t v;
            std::memcpy(&v, component, 2);
            value = float(v);
            break;
        }
        case kUShortComponents:
        case kShortUnComponents: {
            uint16_t v;
            std::memcpy(&v, component, 2);
            // Normalising applies to the unsigned 8-bit and 16-bit kinds: 65535 becomes 1.0 here,
            // 255 becomes 1.0 for bytes. Signed and 32-bit integers keep their values whatever the
            // flag says.
            value = normalised ? float(v) / 65535.0f : float(v);
            break;
        }
        case kUCharComponents:
            value = normalised ? float(*component) / 255.0f : float(*component);
            break;
        case kCharComponents:
            value = float(int8_t(*component));
            break;
        default:
            break;
        }
        out[k] = value;
    }
}

// Type codes other than the 32-bit and 16-bit ones are read as bytes, so callers must check the
// type first. drawElements and drawRangeElements admit the two wide types; DrawIndexSource admits
// bytes too.
uint32_t IndexAt(uint32_t indexType, const void* indices, uint32_t position)
{
    if (indexType == PRenderInterface::kIndexUInt)
        return static_cast<const uint32_t*>(indices)[position];
    if (indexType == PRenderInterface::kIndexUShort)
        return static_cast<const uint16_t*>(indices)[position];
    return static_cast<const uint8_t*>(indices)[position];
}

// Dynamic buffer kinds, for GetDynamicBufferSize.
constexpr uint32_t kDynamicVertices = 0;
// GetDynamicBufferSize answers other kinds than these two with the size of the 32-bit index
// buffer.
constexpr uint32_t kDynamicIndices16 = 1;

} // namespace

// The window starts black with three bytes a pixel and a depth of 1.0, the far end of the range.
// The products are formed in size_t so that they do not wrap in 32 bits. Viewport, scissor and the
// remembered window viewport start at the window's size.
PRecordingRenderInterface::PRecordingRenderInterface(uint32_t width, uint32_t height, uint32_t capabilities)
    : m_colour(static_cast<size_t>(width) * height * 3, 0),
      m_depth(static_cast<size_t>(width) * height, 1.0f), m_width(width), m_height(height)
{
    m_flags = capabilities;
    m_viewport[2] = m_windowViewport[2] = m_scissor[2] = int32_t(width);
    m_viewport[3] = m_windowViewport[3] = m_scissor[3] = int32_t(height);
}

// The records are given back here, while the lists that DeleteRecord searches still exist.
PRecordingRenderInterface::~PRecordingRenderInterface()
{
    ReleaseRecords();
}

// Empties each list from the back. An owner's releaseBoundData can come back through one of the
// release methods into DeleteRecord, which frees the record, so after that call the pointer may
// dangle. For that reason the list's size, not the record, tells what happened.
void PRecordingRenderInterface::ReleaseRecords()
{
    // Each record goes through its owner, so that the owner forgets it too.
    for (std::vector<DeviceRecord*>& list : m_records) {
        while (!list.empty()) {
            DeviceRecord* record = list.back();
            const size_t before = list.size();
            if (record->owner)
                record->owner->releaseBoundData(this);
            if (list.size() == before) {
                // The owner no longer knew the record: free it here.
                list.pop_back();
                delete record;
            }
        }
    }
}

// --- Passes and flags ------------------------------------------------------------

PResult PRecordingRenderInterface::beginRenderPass(PRenderPassScope& scope)
{
    // The name may be null, which %s must not be given.
    Log(Format("beginRenderPass %s %u", scope.name ? scope.name : "null", scope.flags));
    return P_OK;
}

PResult PRecordingRenderInterface::endRenderPass(PRenderPassScope& scope)
{
    Log(Format("endRenderPass %s %u", scope.name ? scope.name : "null", scope.flags));
    // With the flag set, the pass ends by copying into face 0 of its render targets; empty slots
    // and plain textures are passed over. The copies add lines of their own to the log, and their
    // results do not change the answer of this call.
    if (scope.flags & PRenderPassScope::kCopyColourTargets) {
        for (PTexture* target : scope.colourTargets) {
            if (target && target->isRenderTarget())
                copyFramebufferToTexture(target, 0);
        }
    }
    return P_OK;
}

PResult PRecordingRenderInterface::setCullingEnabled(bool enable)
{
    Log(Format("setCullingEnabled %d", enable ? 1 : 0));
    // The face chosen in m_state.cullFace is left alone, so switching culling on again brings it
    // back.
    m_cullingEnabled = enable;
    UpdateCulling();
    return P_OK;
}

PResult PRecordingRenderInterface::setFlipCulling(bool flip)
{
    Log(Format("setFlipCulling %d", flip ? 1 : 0));
    m_flipCulling = flip;
    UpdateCulling();
    return P_OK;
}

void PRecordingRenderInterface::terminate()
{
    Log("terminate");
    // The owners release their records before the dynamic buffers go; three zeros tell
    // allocateDynamicBuffers to drop both sets.
    ReleaseRecords();
    allocateDynamicBuffers(0, 0, 0);
}

// --- Device records -------------------------------------------------------------------

PRenderInterfaceBoundData*
PRecordingRenderInterface::CreateRecord(RecordKind kind, PRenderInterfaceBound* owner, const char* operation)
{
    // Logged ahead of the checks, so a refused creation appears in the log too.
    Log(Format("%s %s", operation, NameOf(owner)));
    // When Failing answers true for the operation's name the creation gives null, just as it does
    // when memory runs out, and callers need a single test for both.
    if (!owner || Failing(operation))
        return nullptr;
    DeviceRecord* record = new (std::nothrow) DeviceRecord;
    if (!record)
        return nullptr;
    record->kind = kind;
    record->owner = owner;
    // From here on the list owns the record, until DeleteRecord or ReleaseRecords frees it.
    m_records[kind].push_back(record);
    return record;
}

// The pointer is looked up by value among the records of its kind and is not dereferenced before
// it is found, so a stale or foreign pointer is logged as "unknown" and answered with false.
bool PRecordingRenderInterface::DeleteRecord(RecordKind kind, PRenderInterfaceBoundData* data,
                                             const char* operation)
{
    std::vector<DeviceRecord*>& list = m_records[kind];
    auto found = std::find(list.begin(), list.end(), data);
    // The owner's name has to be read here, before the record is deleted.
    Log(Format("%s %s", operation, found != list.end() ? NameOf((*found)->owner) : "unknown"));
    if (found == list.end())
        return false;
    DeviceRecord* record = *found;
    list.erase(found);
    delete record;
    return true;
}

// Searches the lists of the various kinds one after another and takes the first record with this
// owner, or null. The kind is not compared; TargetSurface, which needs a texture's record, checks
// it afterwards.
PRecordingRenderInterface::DeviceRecord*
PRecordingRenderInterface::FindRecord(const PRenderInterfaceBound* owner) const
{
    for (const std::vector<DeviceRecord*>& list : m_records) {
        for (DeviceRecord* record : list) {
            if (record->owner == owner)
                return record;
        }
    }
    return nullptr;
}

PRenderInterfaceBoundData* PRecordingRenderInterface::createIndexBufferBinding(PRenderIndexSource* source)
{
    PRenderInterfaceBoundData* record = CreateRecord(kIndexRecord, source, "createIndexBufferBinding");
    // The full dirty mask sends the new record through the ordinary upload, which copies the data
    // and counts one upload and one remake. The answer is then the record itself. A null source
    // has been refused by CreateRecord.
    return record ? uploadIndexBuffer(source, record, 0xFFFFFFFFu) : nullptr;
}

PRenderInterfaceBoundData* PRecordingRenderInterface::createRenderInstanceData(PRenderInstance* instance)
{
    PRenderInterfaceBoundData* record = CreateRecord(kInstanceRecord, instance, "createRenderInstanceData");
    // An instance gets no bytes: its upload just counts and notes the dirty bits.
    return record ? uploadRenderInstanceData(instance, record, 0xFFFFFFFFu) : nullptr;
}

PRenderInterfaceBoundData*
PRecordingRenderInterface::uploadRenderInstanceData(PRenderInstance* instance,
                                                    PRenderInterfaceBoundData* data, uint32_t dirty)
{
    Log(Format("uploadRenderInstanceData %s %08x", NameOf(instance), dirty));
    DeviceRecord* record = static_cast<DeviceRecord*>(data);
    if (!record)
        return nullptr;
    ++record->uploads;
    record->lastDirty = dirty;
    // remakes counts the uploads that carry the layout bit, so they can be told from updates of
    // contents alone.
    if (dirty & PRenderInterfaceBound::kDirtyLayout)
        ++record->remakes;
    return record;
}

PRenderInterfaceBoundData* PRecordingRenderInterface::createVertexBufferBinding(PDataBlock* block)
{
    PRenderInterfaceBoundData* record = CreateRecord(kVertexRecord, block, "createVertexBufferBinding");
    // As for index buffers, the first upload happens within the creation, so a returned record
    // holds the block's bytes already, or zeros where the block has no data in memory.
    return record ? uploadVertexBuffer(block, record, 0xFFFFFFFFu) : nullptr;
}

PRenderInterfaceBoundData* PRecordingRenderInterface::createTextureData(PTexture* texture)
{
    // A texture without a texel format is one this device cannot hold.
    if (texture && texture->getTexelFormat() >= PTexelFormat::kNone) {
        Log(Format("createTextureData %s unsupported", NameOf(texture)));
        return nullptr;
    }
    // A null texture passes the format check above and is refused here.
    PRenderInterfaceBoundData* record = CreateRecord(kTextureRecord, texture, "createTextureData");
    return record ? uploadTexture(texture, record, 0xFFFFFFFFu) : nullptr;
}

PRenderInterfaceBoundData* PRecordingRenderInterface::uploadIndexBuffer(PRenderIndexSource* source,
                                                                        PRenderInterfaceBoundData* data,
                                                                        uint32_t dirty)
{
    Log(Format("uploadIndexBuffer %s %08x", NameOf(source), dirty));
    DeviceRecord* record = static_cast<DeviceRecord*>(data);
    if (!record)
        return nullptr;
    ++record->uploads;
    // Must be set before CopyIndexData, which reads the layout bit from the record to decide
    // whether missing data is replaced by zeros.
    record->lastDirty = dirty;
    if (dirty & PRenderInterfaceBound::kDirtyLayout)
        ++record->remakes;
    CopyIndexData(source, *record);
    return record;
}

PRenderInterfaceBoundData* PRecordingRenderInterface::uploadVertexBuffer(PDataBlock* block,
                                                                         PRenderInterfaceBoundData* data,
                                                                         uint32_t dirty)
{
    Log(Format("uploadVertexBuffer %s %08x", NameOf(block), dirty));
    DeviceRecord* record = static_cast<DeviceRecord*>(data);
    if (!record)
        return nullptr;
    ++record->uploads;
    // CopyVertexData depends on this value in the same way, so the order of these lines matters.
    record->lastDirty = dirty;
    if (dirty & PRenderInterfaceBound::kDirtyLayout)
        ++record->remakes;
    CopyVertexData(block, *record);
    return record;
}

PRenderInterfaceBoundData*
PRecordingRenderInterface::uploadTexture(PTexture* texture, PRenderInterfaceBoundData* data, uint32_t dirty)
{
    Log(Format("uploadTexture %s %08x", NameOf(texture), dirty));
    DeviceRecord* record = static_cast<DeviceRecord*>(data);
    if (!record)
        return nullptr;
    ++record->uploads;
    // CopyTextureData sizes the storage by the layout bit found here; set later, it would go by
    // the previous upload's bits.
    record->lastDirty = dirty;
    if (dirty & PRenderInterfaceBound::kDirtyLayout)
        ++record->remakes;
    CopyTextureData(texture, *record);
    return record;
}

// Like the other three release methods it hands over the list to search. An unknown pointer just
// leaves its log line, so the answer of DeleteRecord is dropped.
void PRecordingRenderInterface::releaseTexture(PRenderInterfaceBoundData* data)
{
    DeleteRecord(kTextureRecord, data, "releaseTexture");
}

void PRecordingRenderInterface::releaseVertexBuffer(PRenderInterfaceBoundData* data)
{
    DeleteRecord(kVertexRecord, data, "releaseVertexBuffer");
}

void PRecordingRenderInterface::releaseIndexBuffer(PRenderInterfaceBoundData* data)
{
    DeleteRecord(kIndexRecord, data, "releaseIndexBuffer");
}

void PRecordingRenderInterface::releaseRenderInstanceData(PRenderInterfaceBoundData* data)
{
    DeleteRecord(kInstanceRecord, data, "releaseRenderInstanceData");
}

// Takes over the block's bytes when they are in memory. Without them a changed layout gives zeros
// of the new size, and an update without the layout bit leaves the record's bytes as they were.
void PRecordingRenderInterface::CopyVertexData(PDataBlock* block, DeviceRecord& record)
{
    if (!block)
        return;
    const uint8_t* data = static_cast<const uint8_t*>(block->getData());
    if (data)
        record.bytes.assign(data, data + block->getSize());
    else if (record.lastDirty & PRenderInterfaceBound::kDirtyLayout)
        record.bytes.assign(block->getSize(), 0);
    // For a vertex record this field holds the number of streams, not a format code.
    record.format = block->getStreamCount();
}

void PRecordingRenderInterface::CopyIndexData(PRenderIndexSource* source, DeviceRecord& record)
{
    if (!source || !source->getFormat())
        return;
    // Widened before the product: count times element size can pass 32 bits.
    const size_t bytes = size_t(source->getCount()) * source->getFormat()->elementSize;
    const uint8_t* data = static_cast<const uint8_t*>(source->getIndices());
    if (data)
        record.bytes.assign(data, data + bytes);
    else if (record.lastDirty & PRenderInterfaceBound::kDirtyLayout)
        record.bytes.assign(bytes, 0);
    // The type code of the indices, as DrawIndexSource compares it with the kIndex values.
    record.format = source->getFormatIndex();
}

// Sizes the storage for the faces with their whole level chains when the layout changed, then
// copies the faces one by one. Faces lie one behind the other, getFaceSize bytes apart, which is
// also how the lock methods and the rasteriser address them.
void PRecordingRenderInterface::CopyTextureData(PTexture* texture, DeviceRecord& record)
{
    if (!texture)
        return;
    record.format = texture->getTexelFormat();
    const size_t faceBytes = size_t(texture->getFaceSize());
    const uint32_t faces = texture->getFaceCount();
    // This comes before the early return below, so that a render target also gets zeroed storage
    // to be drawn into.
    if (record.lastDirty & PRenderInterfaceBound::kDirtyLayout)
        record.bytes.assign(faceBytes * faces, 0);
    // Render targets and textures without local data keep what the device
    // holds; the others copy every level of every face.
    if (texture->isRenderTarget() || !texture->hasLocalData() || record.bytes.size() != faceBytes * faces)
        return;
    for (uint32_t face = 0; face < faces; ++face) {
        const void* levels = texture->getImageData(face, 0);
        // Level 0 and the last level are both asked for, and only when both can be reached is the
        // face copied, in one piece from level 0 on.
        if (levels && texture->getImageData(face, texture->getNumberMipMapLevels()))
            std::memcpy(record.bytes.data() + face * faceBytes, levels, faceBytes);
    }
}

// --- Frame ---------------------------------------------------------------------------------

bool PRecordingRenderInterface::beginScene(uint32_t clearFlags)
{
    Log(Format("beginScene %u", clearFlags));
    if (Failing("beginScene"))
        return false;
    // The base class does the rest of the work; a planned failure above keeps it from running.
    return PRenderInterface::beginScene(clearFlags);
}

bool PRecordingRenderInterface::endScene()
{
    Log("endScene");
    return !Failing("endScene");
}

// Clears the image that draws go to now: slot 0's texture while a texture target is set, otherwise
// the window. The whole image is filled without regard to viewport or scissor, and colour and
// depth follow their own flag bits.
bool PRecordingRenderInterface::clear(uint32_t clearFlags)
{
    Log(Format("clear %u", clearFlags));
    if (Failing("clear"))
        return false;
    // setClearDepth stores its value as given, so it is brought into 0..1 here.
    const float depth = std::clamp(m_clearDepth, 0.0f, 1.0f);
    if (AnyTextureTarget()) {
        qorv::raster::Target target;
        // A target that the rasteriser cannot write has nothing to clear, and the call still
        // succeeds.
        if (!TextureTarget(target))
            return true;
        if (clearFlags & kClearColour) {
            // The first three bytes are red, green and blue; alpha comes from the top byte of the
            // packed word. A three-byte target copies the texel without it.
            const uint8_t texel[4] = {m_clearColour[0], m_clearColour[1], m_clearColour[2],
                                      uint8_t(m_clearColourWord >> 24)};
            const uint32_t bytes = target.format == qorv::raster::PixelFormat::kRGB8 ? 3 : 4;
            // Rows are stepped by pitch rather than by width, as rows may be longer than their
            // texels.
            for (uint32_t y = 0; y < target.height; ++y)
                for (uint32_t x = 0; x < target.width; ++x)
                    std::memcpy(target.pixels + size_t(y) * target.pitch + size_t(x) * bytes, texel, bytes);
        }
        // target.depth is null unless a depth target is set.
        if ((clearFlags & kClearDepth) && target.depth)
            std::fill(m_targetDepth.begin(), m_targetDepth.end(), depth);
        return true;
    }
    if (clearFlags & kClearColour) {
        // i steps by whole pixels; the buffer's size is a multiple of 3, so the copy of three
        // bytes stays inside it.
        for (size_t i = 0; i < m_colour.size(); i += 3)
            std::memcpy(&m_colour[i], m_clearColour, 3);
    }
    if (clearFlags & kClearDepth)
        std::fill(m_depth.begin(), m_depth.end(), depth);
    return true;
}

void PRecordingRenderInterface::initialize(FWD3DWindowRecord* windowRecord)
{
    Log(windowRecord ? "initialize record" : "initialize null");
    // drawArraysInstanced refuses to draw until this is set.
    m_initialized = true;
    // Leaves the clear bytes 25, 25 and 204 with alpha 127, so the packed word is 0x7F1919CC.
    setClearColor(0.1f, 0.1f, 0.8f, 0.5f);
}

// Finds this interface's own shader in the group or makes one. A new shader needs a unique name, a
// place in the database and a place in the group, in that order; when a later step fails the
// shader is deleted, so no half-registered one stays behind.
PShaderInterface* PRecordingRenderInterface::getShader(PShaderGroup* group)
{
    Log(Format("getShader %s", NameOf(group)));
    if (!group || !group->getDatabase())
        return nullptr;
    // The class is checked before the cast. Comparing the recorder's id keeps the shader of
    // another recording interface in the same group from being taken for this one's.
    for (PShader* shader = group->getFirstShader(); shader; shader = shader->next) {
        if (shader->isA(PRecordingShader::classDescriptor()) &&
            static_cast<PRecordingShader*>(shader)->getRecorder() == getId())
            return static_cast<PRecordingShader*>(shader);
    }
    // Made on first use, in the group's database and owned by the group.
    char name[PDatabase::kTextFieldSize];
    // The temporary string made by Format lives until the end of this full expression, so its
    // c_str() holds for the whole call.
    if (group->getDatabase()->makeUniqueName(name, Format("RecordingShader_%s", NameOf(group)).c_str(),
                                             sizeof(name), -1) != P_OK)
        return nullptr;
    PResult result = P_OK;
    PObject* object = group->getDatabase()->createObject(PRecordingShader::classDescriptor(), name, &result);
    if (!object)
        return nullptr;
    // An object without a name is given up before addObject is tried.
    if (!object->getName() || group->getDatabase()->addObject(object) != P_OK) {
        delete object;
        return nullptr;
    }
    PRecordingShader* shader = static_cast<PRecordingShader*>(object);
    shader->setRecorder(getId());
    if (group->addShader(shader) != P_OK) {
        delete shader;
        return nullptr;
    }
    return shader;
}

void PRecordingRenderInterface::bindTexture(PTexture* texture)
{
    Log(Format("bindTexture %s", NameOf(texture)));
    // Just the pointer is kept. AddDraw notes it in the draw record, and RasteriseDraw samples it
    // when the instance has texture coordinates.
    m_boundTexture = texture;
}

PResult PRecordingRenderInterface::setTextureMatrix(const Matrix4&)
{
    Log("setTextureMatrix");
    return P_UNSUPPORTED;
}

PResult PRecordingRenderInterface::reservedTextureOperationA(uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

PResult PRecordingRenderInterface::reservedTextureOperationB(uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

// --- Mapping ----------------------------------------------------------------------------------

void* PRecordingRenderInterface::lockDataBlock(PDataBlock* block)
{
    Log(Format("lockDataBlock %s", NameOf(block)));
    DeviceRecord* record = block ? FindRecord(block) : nullptr;
    // One lock at a time: a second request gives null until unlockDataBlock. A block without a
    // record, or one whose record holds no bytes, cannot be locked.
    if (!record || record->bytes.empty() || record->locked)
        return nullptr;
    record->locked = true;
    // Points straight into the record, so writes take effect without an upload. An upload that
    // resizes the bytes makes the pointer invalid.
    return record->bytes.data();
}

void* PRecordingRenderInterface::lockIndexSource(PRenderIndexSource* source)
{
    Log(Format("lockIndexSource %s", NameOf(source)));
    DeviceRecord* record = source ? FindRecord(source) : nullptr;
    // Same rule as for data blocks. Indices written here are what DrawIndexSource reads when the
    // source has none in memory.
    if (!record || record->bytes.empty() || record->locked)
        return nullptr;
    record->locked = true;
    return record->bytes.data();
}

void PRecordingRenderInterface::unlockDataBlock(PDataBlock* block)
{
    Log(Format("unlockDataBlock %s", NameOf(block)));
    // Clears the flag without asking whether it was set; a null block or one without a record
    // changes nothing.
    if (DeviceRecord* record = block ? FindRecord(block) : nullptr)
        record->locked = false;
}

void PRecordingRenderInterface::unlockIndexSource(PRenderIndexSource* source)
{
    Log(Format("unlockIndexSource %s", NameOf(source)));
    if (DeviceRecord* record = source ? FindRecord(source) : nullptr)
        record->locked = false;
}

void* PRecordingRenderInterface::lockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request,
                                                    uint8_t)
{
    Log(Format("lockTextureSurface %s %u %u %u %u %u %u", NameOf(texture), request.level, request.face,
               request.x, request.y, request.width, request.height));
    // The level count leaves out level 0, so a level equal to it is still valid.
    if (!texture || request.face >= texture->getFaceCount() ||
        request.level > texture->getNumberMipMapLevels())
        return nullptr;
    // 64-bit sums: a rectangle far outside must not wrap round into range.
    const uint64_t width = texture->getLevelWidth(request.level);
    const uint64_t height = texture->getLevelHeight(request.level);
    // Each origin must lie inside the level and each far edge at most on its border. In a level 64
    // texels wide, x 60 with width 4 passes and with width 5 fails.
    if (request.x >= width || request.y >= height || uint64_t(request.x) + request.width > width ||
        uint64_t(request.y) + request.height > height)
        return nullptr;
    DeviceRecord* record = FindRecord(texture);
    if (!record || record->locked)
        return nullptr;
    const uint64_t rowBytes = texture->getRowSize(uint32_t(width));
    const uint64_t bitsPerTexel = texture->getBitsPerTexel();
    // Compressed levels are addressed by rows of 4x4 blocks.
    const bool blocks = PTexelFormat::isCompressed(texture->getTexelFormat());
    // Uncompressed with 256-byte rows and 32 bits a texel, (4, 2) lies at 2 x 256 + 4 x 32 / 8 =
    // 528. Compressed with 4 bits a texel, x 8 is block 2 and lies 2 x 16 x 4 / 8 = 16 bytes into
    // its row, and y counts in rows of blocks.
    const uint64_t row = blocks ? request.y / 4 : request.y;
    const uint64_t column =
        blocks ? uint64_t(request.x / 4) * 16 * bitsPerTexel / 8 : request.x * bitsPerTexel / 8;
    const uint64_t offset = request.face * texture->getFaceSize() + texture->getLevelOffset(request.level) +
                            row * rowBytes + column;
    // The level ends where the next one begins. The offset must stay before that end, and the end
    // within the record, which may hold fewer bytes than the texture now asks for.
    const uint64_t levelEnd =
        request.face * texture->getFaceSize() + texture->getLevelOffset(request.level + 1);
    if (offset >= levelEnd || levelEnd > record->bytes.size())
        return nullptr;
    record->locked = true;
    // The request is filled in after the checks, so a refused lock leaves its data and pitch as
    // they were.
    request.data = record->bytes.data() + offset;
    request.pitch = uint32_t(rowBytes);
    return request.data;
}

void PRecordingRenderInterface::unlockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request,
                                                     uint8_t)
{
    Log(Format("unlockTextureSurface %s %u %u", NameOf(texture), request.level, request.face));
    // The whole texture has a single lock flag, so level and face matter for the log line alone.
    if (DeviceRecord* record = texture ? FindRecord(texture) : nullptr)
        record->locked = false;
}

// --- Draws -------------------------------------------------------------------------------------

PRecordingRenderInterface::Draw& PRecordingRenderInterface::AddDraw(uint32_t primitive, uint32_t first,
                                                                    uint32_t count, uint32_t instances)
{
    // The draw is built as a copy of the present state, so later state changes do not alter what
    // was recorded.
    Draw draw;
    draw.primitive = primitive;
    draw.first = first;
    draw.count = count;
    draw.instances = instances;
    draw.state = m_state;
    draw.texture = m_boundTexture;
    // Slot 0 alone is noted; it is also the slot that the rasteriser writes to.
    draw.colourTarget = m_colourTargets[0].texture;
    std::memcpy(draw.viewport, m_viewport, sizeof m_viewport);
    std::memcpy(draw.scissor, m_scissor, sizeof m_scissor);
    m_draws.push_back(std::move(draw));
    // The reference is good until the next AddDraw, which may move the vector. Callers add indices
    // and range through it and rasterise at once.
    return m_draws.back();
}

// Checks, records and rasterises an unindexed draw. An empty draw succeeds without a record, and
// it does so before Failing is asked.
bool PRecordingRenderInterface::drawArrays(uint32_t primitive, uint32_t first, uint32_t count)
{
    Log(Format("drawArrays %u %u %u", primitive, first, count));
    if (count == 0)
        return true;
    if (primitive >= PPrimitiveType::kNone || Failing("drawArrays"))
        return false;
    // Quads are turned into triangles below; the other primitives are recorded as they came.
    if (primitive != kPrimitiveQuads) {
        Draw& draw = AddDraw(primitive, first, count, 1);
        draw.minimum = first;
        draw.maximum = first + count - 1;
        RasteriseDraw(draw);
        return true;
    }
    // Quads: two triangles of every group of four vertices.
    std::vector<uint32_t> indices;
    indices.reserve(size_t(count / 4) * 6);
    // Left-over vertices are dropped: a count of 10 gives two quads and 12 indices. With fewer
    // than four vertices the draw is recorded with a count of 0, and RasteriseDraw returns early
    // for it.
    for (uint32_t quad = 0; quad + 4 <= count; quad += 4) {
        const uint32_t base = first + quad;
        for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(base + corner);
    }
    // The size has to be read before the next line moves the vector away.
    Draw& draw = AddDraw(kPrimitiveTriangles, first, uint32_t(indices.size()), 1);
    draw.indices = std::move(indices);
    draw.minimum = first;
    // The range covers the vertices the caller named, left-over ones included.
    draw.maximum = first + count - 1;
    RasteriseDraw(draw);
    return true;
}

bool PRecordingRenderInterface::drawElements(uint32_t primitive, uint32_t count, uint32_t indexType,
                                             const void* indices)
{
    Log(Format("drawElements %u %u %u", primitive, count, indexType));
    // Byte indices are refused here, although DrawIndexSource takes them.
    if (indexType != kIndexUInt && indexType != kIndexUShort)
        return false;
    if (count == 0)
        return true;
    if (!indices)
        return false;
    // The start values are turned round so that the first index replaces both. The indices 7, 3, 5
    // give 3 and 7.
    uint32_t minimum = UINT32_MAX;
    uint32_t maximum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = IndexAt(indexType, indices, i);
        minimum = std::min(minimum, index);
        maximum = std::max(maximum, index);
    }
    // The forwarded call writes its own log line, so one drawElements leaves two, and a failure
    // planned for drawRangeElements stops it as well.
    return drawRangeElements(primitive, minimum, maximum, count, indexType, indices);
}

bool PRecordingRenderInterface::drawIndexSource(PRenderIndexSource* source)
{
    Log(Format("drawIndexSource %s", NameOf(source)));
    return DrawIndexSource(source, 1);
}

// Common path of the plain and the instanced index source draws; each of them has written its log
// line already. Both answer to the failure name "drawIndexSource".
bool PRecordingRenderInterface::DrawIndexSource(PRenderIndexSource* source, uint32_t instances)
{
    if (!source || Failing("drawIndexSource"))
        return false;
    const PDataTypeInfo* format = source->getFormat();
    const uint32_t type = source->getFormatIndex();
    if (!format || (type != kIndexUInt && type != kIndexUShort && type != kIndexUByte))
        return false;
    if (source->getCount() == 0)
        return true;
    // Equal bounds are taken as a range not computed yet. A source whose indices are all the same
    // value is thus measured again at each draw, with the same outcome.
    if (source->getMinimumIndex() == source->getMaximumIndex() && source->getIndices())
        source->computeIndexRange();
    // Indices in memory (also those in a mapped dynamic buffer) are drawn in
    // place; otherwise the bound index storage is read.
    const void* indices = source->getIndices();
    if (!indices) {
        const DeviceRecord* record = FindRecord(source);
        // In 64 bits, so that the size check is not fooled by a wrapped product.
        const uint64_t needed = uint64_t(source->getCount()) * format->elementSize;
        if (!record || record->bytes.size() < needed)
            return false;
        indices = record->bytes.data();
    }
    return DrawIndexed(source->getPrimitive(), source->getMinimumIndex(), source->getMaximumIndex(),
                       source->getCount(), type, indices, instances);
}

bool PRecordingRenderInterface::drawRangeElements(uint32_t primitive, uint32_t minimum, uint32_t maximum,
                                                  uint32_t count, uint32_t indexType, const void* indices)
{
    Log(Format("drawRangeElements %u %u %u %u %u", primitive, minimum, maximum, count, indexType));
    if (indexType != kIndexUInt && indexType != kIndexUShort)
        return false;
    if (count == 0)
        return true;
    // Asked after the argument checks, so neither a wrong index type nor an empty draw reaches it.
    if (Failing("drawRangeElements"))
        return false;
    return DrawIndexed(primitive, minimum, maximum, count, indexType, indices, 1);
}

// Last step of the indexed draws: widens the indices to 32 bits in a copy of its own, so the draw
// record stays valid when the caller's memory changes, and splits quads into triangles.
bool PRecordingRenderInterface::DrawIndexed(uint32_t primitive, uint32_t minimum, uint32_t maximum,
                                            uint32_t count, uint32_t indexType, const void* indices,
                                            uint32_t instances)
{
    if (!indices || primitive >= PPrimitiveType::kNone)
        return false;
    std::vector<uint32_t> copied(count);
    for (uint32_t i = 0; i < count; ++i)
        copied[i] = IndexAt(indexType, indices, i);
    if (primitive == kPrimitiveQuads) {
        std::vector<uint32_t> triangles;
        // Corners 0, 1, 2 and 0, 2, 3 share the quad's diagonal. The indices 4, 5, 6, 7 become 4,
        // 5, 6, 4, 6, 7.
        for (uint32_t quad = 0; quad + 4 <= count; quad += 4) {
            for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
                triangles.push_back(copied[quad + corner]);
        }
        copied = std::move(triangles);
        primitive = kPrimitiveTriangles;
    }
    // first is 0 because the indices name the vertices; RasteriseDraw works out the used range
    // from them.
    Draw& draw = AddDraw(primitive, 0, uint32_t(copied.size()), instances);
    draw.indices = std::move(copied);
    draw.minimum = minimum;
    draw.maximum = maximum;
    RasteriseDraw(draw);
    return true;
}

bool PRecordingRenderInterface::drawArraysInstanced(uint32_t primitive, uint32_t first, uint32_t count,
                                                    uint32_t instances)
{
    Log(Format("drawArraysInstanced %u %u %u %u", primitive, first, count, instances));
    // The limits are checked ahead of the empty draw, so a call that draws nothing still fails on
    // a device not initialised.
    if (count >= kInstancedVertexLimit) {
        Zaviz::printf(
            "PRecordingRenderInterface::drawArraysInstanced: Index count %u exceeds supported index "
            "count of 65535\n",
            count);
        return false;
    }
    if (!m_initialized) {
        Zaviz::printf(
            "PRecordingRenderInterface::drawArraysInstanced: No index buffer has been allocated for "
            "non-indexed instance rendering\n");
        return false;
    }
    if (count == 0)
        return true;
    if (primitive >= PPrimitiveType::kNone)
        return false;
    Draw& draw = AddDraw(primitive, first, count, instances);
    draw.minimum = first;
    // The empty draw has returned above, so count - 1 does not wrap.
    draw.maximum = first + count - 1;
    RasteriseDraw(draw);
    return true;
}

bool PRecordingRenderInterface::drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances)
{
    Log(Format("drawIndexSourceInstanced %s %u", NameOf(source), instances));
    return DrawIndexSource(source, instances);
}

// --- Shader contexts -------------------------------------------------------------------------------

PShaderContext* PRecordingRenderInterface::createShaderContext(PObject* camera, uint32_t passMask)
{
    Log(Format("createShaderContext %s %08x", NameOf(camera), passMask));
    if (Failing("createShaderContext"))
        return nullptr;
    // The caller owns the context and gives it back through destroyShaderContext. Running out of
    // memory gives null instead of an exception.
    return new (std::nothrow) PShaderContext(this, camera, passMask);
}

bool PRecordingRenderInterface::destroyShaderContext(PShaderContext* context)
{
    Log("destroyShaderContext");
    // Deleting null does nothing, so a null context is accepted.
    delete context;
    return true;
}

// --- Viewport, clear values and targets ---------------------------------------------------------------

PResult PRecordingRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Log(Format("setViewport %d %d %d %d", x, y, width, height));
    const int32_t rectangle[4] = {x, y, width, height};
    std::memcpy(m_viewport, rectangle, sizeof rectangle);
    // A new viewport also resets the scissor to the same rectangle, so setScissor has to come
    // after setViewport.
    std::memcpy(m_scissor, rectangle, sizeof rectangle);
    // While a texture is the target, neither the remembered window viewport nor the window's size
    // may change.
    if (AnyTextureTarget())
        return P_OK;
    std::memcpy(m_windowViewport, rectangle, sizeof rectangle);
    // The window's colour buffer follows the viewport's size.
    if (width > 0 && height > 0 &&
        (static_cast<uint32_t>(width) != m_width || static_cast<uint32_t>(height) != m_height)) {
        // A new size drops the old image: 320 x 200 gives 192000 colour bytes at 0 and 64000
        // depths at 1.0. An unchanged size keeps the picture, and a width or height of 0 or less
        // resizes nothing.
        m_width = static_cast<uint32_t>(width);
        m_height = static_cast<uint32_t>(height);
        m_colour.assign(static_cast<size_t>(m_width) * m_height * 3, 0);
        m_depth.assign(static_cast<size_t>(m_width) * m_height, 1.0f);
    }
    return P_OK;
}

PResult PRecordingRenderInterface::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Log(Format("setScissor %d %d %d %d", x, y, width, height));
    const int32_t rectangle[4] = {x, y, width, height};
    std::memcpy(m_scissor, rectangle, sizeof rectangle);
    return P_OK;
}

PResult PRecordingRenderInterface::setClearColor(float red, float green, float blue, float alpha)
{
    Log(Format("setClearColor %.3f %.3f %.3f %.3f", red, green, blue, alpha));
    m_clearColour[0] = ToByte(red);
    m_clearColour[1] = ToByte(green);
    m_clearColour[2] = ToByte(blue);
    // Alpha sits in the top byte, then red, green and blue. clear takes alpha from here, as
    // m_clearColour holds three channels.
    m_clearColourWord = uint32_t(ToByte(alpha)) << 24 | uint32_t(m_clearColour[0]) << 16 |
                        uint32_t(m_clearColour[1]) << 8 | m_clearColour[2];
    return P_OK;
}

PResult PRecordingRenderInterface::setClearStencil(uint32_t stencil)
{
    Log(Format("setClearStencil %u", stencil));
    m_clearStencil = stencil;
    return P_OK;
}

PResult PRecordingRenderInterface::setClearDepth(float depth)
{
    Log(Format("setClearDepth %.3f", depth));
    // Kept unclamped; clear limits it to 0..1 when it is used.
    m_clearDepth = depth;
    return P_OK;
}

// Looks at each slot, not just slot 0. Viewport handling, the culling swap and the choice between
// window and texture in clear and Rasterise go by this answer.
bool PRecordingRenderInterface::AnyTextureTarget() const
{
    for (const PRenderTargetReference& target : m_colourTargets) {
        if (target.texture)
            return true;
    }
    return false;
}

PResult PRecordingRenderInterface::setColorTarget(uint32_t index, PTexture* texture, uint32_t face,
                                                  uint32_t level, uint32_t)
{
    Log(Format("setColorTarget %u %s %u %u", index, NameOf(texture), face, level));
    if (index > 3)
        return P_INVALID_ARGUMENT;
    // Has to be asked before the slot changes: the window's viewport returns only when this call
    // removes the last texture, not when null is set on slots already empty.
    const bool hadTarget = AnyTextureTarget();
    m_colourTargets[index] = PRenderTargetReference{texture, face, level};
    if (texture) {
        // The whole target becomes the viewport.
        const int32_t rectangle[4] = {0, 0, int32_t(texture->getLevelWidth(level)),
                                      int32_t(texture->getLevelHeight(level))};
        // Each texture set, in whatever slot, makes its level's size the viewport and scissor, so
        // the last one set decides.
        std::memcpy(m_viewport, rectangle, sizeof rectangle);
        std::memcpy(m_scissor, rectangle, sizeof rectangle);
    } else if (hadTarget && !AnyTextureTarget()) {
        // Back on the window: its viewport as last set.
        std::memcpy(m_viewport, m_windowViewport, sizeof m_viewport);
        std::memcpy(m_scissor, m_windowViewport, sizeof m_scissor);
    }
    // Whether a texture is the target is part of the culling swap, so the effective face must be
    // worked out again.
    UpdateCulling();
    return P_OK;
}

PResult PRecordingRenderInterface::getColorTarget(uint32_t index, PRenderTargetReference& target)
{
    if (index > 3)
        return P_INVALID_ARGUMENT;
    target = m_colourTargets[index];
    return P_OK;
}

PResult PRecordingRenderInterface::setDepthTarget(PTexture* texture, uint32_t face, uint32_t level, uint32_t)
{
    Log(Format("setDepthTarget %s %u %u", NameOf(texture), face, level));
    // The texture is a marker for the rasteriser: while it is set, TextureTarget supplies the
    // interface's own m_targetDepth, and this texture's bytes are not touched.
    m_depthTarget = PRenderTargetReference{texture, face, level};
    return P_OK;
}

PResult PRecordingRenderInterface::getDepthTarget(PRenderTargetReference& target)
{
    target = m_depthTarget;
    return P_OK;
}

PResult PRecordingRenderInterface::copyFramebufferToTexture(PTexture* texture, uint32_t face)
{
    Log(Format("copyFramebufferToTexture %s %u", NameOf(texture), face));
    return Failing("copyFramebufferToTexture") ? P_SYSTEM_ERROR : P_OK;
}

// Goes by slot 0 and its level, the same for the size query and the read, so that a buffer sized
// by getFramebufferReadSize fits what readFramebuffer writes.
void PRecordingRenderInterface::ReadSize(uint32_t& width, uint32_t& height) const
{
    // The whole target while a texture is the target, else the window.
    if (const PTexture* target = m_colourTargets[0].texture) {
        width = target->getLevelWidth(m_colourTargets[0].level);
        height = target->getLevelHeight(m_colourTargets[0].level);
        return;
    }
    width = m_width;
    height = m_height;
}

PResult PRecordingRenderInterface::getFramebufferReadSize(uint32_t& width, uint32_t& height,
                                                          uint32_t& bytesPerRow)
{
    Log("getFramebufferReadSize");
    if (Failing("getFramebufferReadSize"))
        return P_SYSTEM_ERROR;
    ReadSize(width, height);
    // Three bytes a pixel without padding: a width of 5 gives rows of 15 bytes.
    bytesPerRow = width * 3;
    return P_OK;
}

PResult PRecordingRenderInterface::getViewportSize(uint32_t& width, uint32_t& height)
{
    // A negative width or height can be stored by setViewport; as unsigned it would turn into a
    // huge size, so it reads as 0.
    width = uint32_t(std::max(m_viewport[2], 0));
    height = uint32_t(std::max(m_viewport[3], 0));
    return P_OK;
}

// Writes rows of width x 3 bytes without gaps. The destination needs bytesPerRow x height bytes as
// reported by getFramebufferReadSize; a null one is answered with P_SYSTEM_ERROR.
PResult PRecordingRenderInterface::readFramebuffer(void* destination)
{
    Log("readFramebuffer");
    if (Failing("readFramebuffer") || !destination)
        return P_SYSTEM_ERROR;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t width = 0;
    uint32_t height = 0;
    ReadSize(width, height);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (m_colourTargets[0].texture) {
        // Nothing is rasterised into textures: their image reads as black.
        std::memset(out, 0, rowBytes * height);
        return P_OK;
    }
    // The rows are turned over: with a height of 4, output rows 0 to 3 come from buffer rows 3 to
    // 0. GetPixel, in contrast, counts y in the buffer's own order.
    for (uint32_t row = 0; row < m_height; ++row)
        std::memcpy(out + row * rowBytes, &m_colour[(m_height - 1 - row) * rowBytes], rowBytes);
    return P_OK;
}

// --- Dynamic buffers ----------------------------------------------------------------------------------

PResult PRecordingRenderInterface::allocateDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16,
                                                          uint32_t indexCount32)
{
    Log(Format("allocateDynamicBuffers %u %u %u", vertexBytes, indexCount16, indexCount32));
    if (Failing("allocateDynamicBuffers"))
        return P_SYSTEM_ERROR;
    // Three zeros are the request to release. A single zero among other sizes just means that this
    // kind is not wanted now.
    const bool releaseAll = vertexBytes == 0 && indexCount16 == 0 && indexCount32 == 0;
    for (DynamicSet& set : m_dynamic) {
        // Allocation ends a mapping in both sets; pointers handed out before are not to be used
        // after a release.
        set.mapped = false;
        if (releaseAll) {
            set = DynamicSet();
            continue;
        }
        // Only missing buffers are made.
        if (vertexBytes && set.vertices.empty())
            set.vertices.assign(vertexBytes, 0);
        if (indexCount16 && set.indices16.empty())
            set.indices16.assign(indexCount16, 0);
        if (indexCount32 && set.indices32.empty())
            set.indices32.assign(indexCount32, 0);
    }
    return P_OK;
}

void PRecordingRenderInterface::mapDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16,
                                                  uint32_t** indices32)
{
    Log(Format("mapDynamicBuffers %u", set));
    // The two sets are 0 and 1; other numbers are left to the base class to answer.
    if (set > 1) {
        PRenderInterface::mapDynamicBuffers(set, vertices, indices16, indices32);
        return;
    }
    DynamicSet& buffers = m_dynamic[set];
    buffers.mapped = true;
    // A caller may pass null for a kind it does not want. A kind that was not allocated gives a
    // null pointer, so the result has to be tested.
    if (vertices)
        *vertices = buffers.vertices.empty() ? nullptr : buffers.vertices.data();
    if (indices16)
        *indices16 = buffers.indices16.empty() ? nullptr : buffers.indices16.data();
    if (indices32)
        *indices32 = buffers.indices32.empty() ? nullptr : buffers.indices32.data();
}

PResult PRecordingRenderInterface::unmapDynamicBuffers(uint32_t set)
{
    Log(Format("unmapDynamicBuffers %u", set));
    if (set > 1)
        return P_OUT_OF_RANGE;
    m_dynamic[set].mapped = false;
    return P_OK;
}

// The size is in bytes, not elements: 100 indices give 200 for the 16-bit buffer and 400 for the
// 32-bit one. An unknown set gives 0.
uint32_t PRecordingRenderInterface::GetDynamicBufferSize(uint32_t set, uint32_t kind) const
{
    if (set > 1)
        return 0;
    const DynamicSet& buffers = m_dynamic[set];
    if (kind == kDynamicVertices)
        return uint32_t(buffers.vertices.size());
    if (kind == kDynamicIndices16)
        return uint32_t(buffers.indices16.size() * 2);
    return uint32_t(buffers.indices32.size() * 4);
}

// --- Device-side streams ---------------------------------------------------------------------------------

PResult PRecordingRenderInterface::reserveStreamSync(uint32_t** word)
{
    Log("reserveStreamSync");
    if (!(m_flags & kDeviceSideStreams))
        return P_UNSUPPORTED;
    if (!word)
        return P_NULL_POINTER;
    // The word is a member, so its address stays valid as long as the interface, and each
    // reservation sets it to 1 again.
    m_streamWord = 1;
    *word = &m_streamWord;
    return P_OK;
}

uintptr_t PRecordingRenderInterface::allocateStreamOutput(uint32_t size, PRenderIndexSource* source)
{
    Log(Format("allocateStreamOutput %u %s", size, NameOf(source)));
    if (!(m_flags & kDeviceSideStreams))
        return 0;
    // The handle is a running number with no storage behind it; size and source go to the log
    // alone. 0 is the answer when the capability is missing.
    return m_nextStreamOutput++;
}

PResult PRecordingRenderInterface::releaseStreamOutput(uintptr_t handle)
{
    Log(Format("releaseStreamOutput %lu", static_cast<unsigned long>(handle)));
    if (!(m_flags & kDeviceSideStreams))
        return P_UNSUPPORTED;
    // Releases and submissions are counted and the handle is not looked up, so the counters show
    // how many calls came, not how many handles were valid.
    ++m_streamOutputsReleased;
    return P_OK;
}

PResult PRecordingRenderInterface::submitStreamOutput(uintptr_t handle)
{
    Log(Format("submitStreamOutput %lu", static_cast<unsigned long>(handle)));
    if (!(m_flags & kDeviceSideStreams))
        return P_UNSUPPORTED;
    ++m_streamOutputsSubmitted;
    return P_OK;
}

// --- Render states ----------------------------------------------------------------------------------------

PResult PRecordingRenderInterface::setBlendState(bool enable, uint32_t sourceFactor,
                                                 uint32_t destinationFactor)
{
    Log(Format("setBlendState %d %u %u", enable ? 1 : 0, sourceFactor, destinationFactor));
    m_state.blend = enable;
    m_state.blendSource = sourceFactor;
    m_state.blendDestination = destinationFactor;
    return P_OK;
}

PResult PRecordingRenderInterface::setSeparateBlendState(bool enable, uint32_t colourSource,
                                                         uint32_t colourDestination, uint32_t alphaSource,
                                                         uint32_t alphaDestination)
{
    Log(Format("setSeparateBlendState %d %u %u %u %u", enable ? 1 : 0, colourSource, colourDestination,
               alphaSource, alphaDestination));
    // The one pair of factors kept in m_state takes the colour factors; the alpha factors appear
    // in the log line.
    m_state.blend = enable;
    m_state.blendSource = colourSource;
    m_state.blendDestination = colourDestination;
    return P_OK;
}

PResult PRecordingRenderInterface::setBlendColor(float red, float green, float blue, float alpha)
{
    Log(Format("setBlendColor %.3f %.3f %.3f %.3f", red, green, blue, alpha));
    return P_OK;
}

PResult PRecordingRenderInterface::setAlphaTest(bool enable, uint32_t function, float reference)
{
    Log(Format("setAlphaTest %d %u %.3f", enable ? 1 : 0, function, reference));
    m_state.alphaTest = enable;
    m_state.alphaFunction = function;
    // Stored as a byte value: 0.5 becomes 127, values from 1 on become 255, and negative ones or
    // NaN become 0 before the cast could see them.
    const float scaled = (reference > 0.0f ? reference : 0.0f) * 255.0f;
    m_state.alphaReference = scaled >= 255.0f ? 255u : uint32_t(scaled);
    return P_OK;
}

PResult PRecordingRenderInterface::setAlphaToCoverage(bool enable, uint32_t)
{
    Log(Format("setAlphaToCoverage %d", enable ? 1 : 0));
    return P_OK;
}

PResult PRecordingRenderInterface::setBlendEquation(uint32_t colourOperation, uint32_t alphaOperation)
{
    Log(Format("setBlendEquation %u %u", colourOperation, alphaOperation));
    return P_OK;
}

PResult PRecordingRenderInterface::setDepthTest(bool enable, uint32_t function)
{
    Log(Format("setDepthTest %d %u", enable ? 1 : 0, function));
    m_state.depthTest = enable;
    m_state.depthFunction = function;
    return P_OK;
}

PResult PRecordingRenderInterface::setDepthMask(bool enableWrites)
{
    Log(Format("setDepthMask %d", enableWrites ? 1 : 0));
    m_state.depthWrites = enableWrites;
    return P_OK;
}

// Works out the face that is really culled from the chosen face, the culling switch, the flip
// switch and the kind of target. It has to run after a change to any of these, which is why their
// setters call it.
void PRecordingRenderInterface::UpdateCulling()
{
    // 0 culls nothing, and the swap below leaves it alone.
    uint32_t mode = m_cullingEnabled ? m_state.cullFace : 0;
    // Two independent swaps: the flip switch and a texture as colour target.
    const bool swap = m_flipCulling != AnyTextureTarget();
    // 3 - mode exchanges 1 and 2. With face 1, a texture target alone gives 2; with the flip
    // switch on as well the two swaps cancel and it stays 1.
    if (swap && (mode == 1 || mode == 2))
        mode = 3 - mode;
    m_state.effectiveCullFace = mode;
}

PResult PRecordingRenderInterface::setCullFace(uint32_t mode)
{
    Log(Format("setCullFace %u", mode));
    // Refused before the state changes, so the earlier face stays in force.
    if (mode > 2)
        return P_INVALID_ARGUMENT;
    m_state.cullFace = mode;
    UpdateCulling();
    return P_OK;
}

PResult PRecordingRenderInterface::setPolygonMode(uint32_t mode)
{
    Log(Format("setPolygonMode %u", mode));
    if (mode > 2)
        return P_INVALID_ARGUMENT;
    m_state.polygonMode = mode;
    return P_OK;
}

PResult PRecordingRenderInterface::setPolygonOffset(bool enable, float factor, float units)
{
    // Factor and units are logged as 0 while the offset is off, so that disabling calls give equal
    // lines whatever values they carry.
    Log(Format("setPolygonOffset %d %.3f %.3f", enable ? 1 : 0, enable ? factor : 0.0f,
               enable ? units : 0.0f));
    return P_OK;
}

PResult PRecordingRenderInterface::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    Log(Format("setColorMask %d %d %d %d", red, green, blue, alpha));
    m_state.colourMask[0] = red;
    m_state.colourMask[1] = green;
    m_state.colourMask[2] = blue;
    m_state.colourMask[3] = alpha;
    return P_OK;
}

PResult PRecordingRenderInterface::setPointSize(float size)
{
    Log(Format("setPointSize %.3f", size));
    m_state.pointSize = size;
    return P_OK;
}

PResult PRecordingRenderInterface::setPointSprite(bool enable)
{
    Log(Format("setPointSprite %d", enable ? 1 : 0));
    return P_OK;
}

PResult PRecordingRenderInterface::setTwoSidedStencil(
    bool enable, uint32_t frontFunction, uint32_t frontReference, uint32_t frontReadMask, uint32_t frontFail,
    uint32_t frontDepthFail, uint32_t frontPass, uint32_t frontWriteMask, uint32_t backFunction,
    uint32_t backReference, uint32_t backReadMask, uint32_t backFail, uint32_t backDepthFail,
    uint32_t backPass, uint32_t backWriteMask)
{
    Log(Format("setTwoSidedStencil %d %u %u %u %u %u %u %u / %u %u %u %u %u %u %u", enable ? 1 : 0,
               frontFunction, frontReference, frontReadMask, frontFail, frontDepthFail, frontPass,
               frontWriteMask, backFunction, backReference, backReadMask, backFail, backDepthFail, backPass,
               backWriteMask));
    m_state.stencil = enable;
    // Both arrays keep one order: function, reference, read mask, the results for fail, depth fail
    // and pass, and the write mask. Readers of m_state index by it.
    const uint32_t front[7] = {frontFunction,  frontReference, frontReadMask, frontFail,
                               frontDepthFail, frontPass,      frontWriteMask};
    const uint32_t back[7] = {backFunction,  backReference, backReadMask, backFail,
                              backDepthFail, backPass,      backWriteMask};
    std::memcpy(m_state.stencilFront, front, sizeof front);
    std::memcpy(m_state.stencilBack, back, sizeof back);
    return P_OK;
}

PResult PRecordingRenderInterface::setDepthBounds(bool enable, float minimum, float maximum)
{
    Log(Format("setDepthBounds %d %.3f %.3f", enable ? 1 : 0, minimum, maximum));
    // No depth-bounds test on this device.
    return P_UNSUPPORTED;
}

// --- Debug drawing and markers
// ------------------------------------------------------------------------------

void PRecordingRenderInterface::DrawDebug(const PSoftwareDraw& draw, bool depthWrites)
{
    // Debug draws bring their own blending by source alpha, whatever blend state is set, but
    // follow the current depth test, colour mask, point size, viewport and scissor. They add no
    // entry to m_draws.
    PSoftwareDrawState state;
    state.blend = true;
    state.blendSource = kBlendSourceAlpha;
    state.blendDestination = kBlendOneMinusSourceAlpha;
    state.depthTest = m_state.depthTest;
    state.depthFunction = m_state.depthFunction;
    // Depth is written only when both the current state and the caller allow it.
    state.depthWrites = m_state.depthWrites && depthWrites;
    std::copy(m_state.colourMask, m_state.colourMask + 4, state.colourMask);
    state.pointSize = m_state.pointSize;
    std::memcpy(state.viewport, m_viewport, sizeof m_viewport);
    std::memcpy(state.scissor, m_scissor, sizeof m_scissor);
    Rasterise(draw, state);
}

// Sends a draw to the window or to the texture in slot 0. Both parameters are copies, because the
// way into a texture changes the transform and the rectangles.
void PRecordingRenderInterface::Rasterise(PSoftwareDraw draw, PSoftwareDrawState state)
{
    qorv::raster::Texture surface;
    const bool intoTexture = AnyTextureTarget();
    // A render target's picture lives in its record, so it is sampled from there. The texture now
    // being drawn into is left out, since it would be read and written at once.
    if (draw.texture && draw.texture->isRenderTarget() &&
        !(intoTexture && draw.texture == m_colourTargets[0].texture) && TargetSurface(draw.texture, surface))
        draw.surface = &surface;
    if (!intoTexture) {
        // The window needs no turning: its rows are 3 bytes a pixel and its depth buffer goes
        // along each time.
        const qorv::raster::Target target{
            m_colour.data(), m_width, m_height, m_width * 3, qorv::raster::PixelFormat::kRGB8,
            m_depth.data()};
        drawSoftware(target, state, draw);
        return;
    }
    qorv::raster::Target target;
    // Nothing is drawn when slot 0 is empty or its texture is not one the rasteriser can write.
    if (!TextureTarget(target))
        return;
    // Clip y turned over, and the rectangles (counted from the bottom edge)
    // with it, so that the texture's first row is the picture's bottom one.
    Matrix4 flip = Matrix4::constructIdentity();
    flip.col[1] = Vector4::constructXYZW(0.0f, -1.0f, 0.0f, 0.0f);
    // The flip stands on the left, so it acts on the finished clip position and negates just its
    // y. The matrix is a local that lives until drawSoftware returns, which the pointer set next
    // relies on.
    const Matrix4 transform = draw.transform ? Matrix4::multiply(flip, *draw.transform) : flip;
    draw.transform = &transform;
    for (int32_t* rectangle : {state.viewport, state.scissor})
        rectangle[1] = int32_t(target.height) - rectangle[1] - rectangle[3];
    drawSoftware(target, state, draw);
}

// Describes slot 0's texture as a raster target that points into its record's bytes. It gives
// false for levels other than 0, for formats other than the two 8-bit ones, and for a record
// missing or too small; target is then left as it came.
bool PRecordingRenderInterface::TextureTarget(qorv::raster::Target& target)
{
    const PRenderTargetReference& reference = m_colourTargets[0];
    PTexture* texture = reference.texture;
    if (!texture || reference.level != 0 || reference.face >= texture->getFaceCount())
        return false;
    const uint32_t format = texture->getTexelFormat();
    if (format != PTexelFormat::kU8x4 && format != PTexelFormat::kU8x3)
        return false;
    auto* record = static_cast<DeviceRecord*>(texture->getBoundData(this));
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    const size_t faceBytes = size_t(texture->getFaceSize());
    const size_t pitch = size_t(texture->getRowSize(width));
    // The picture must fit its face, and the record must reach to the end of the chosen face: face
    // 2 needs three faces' worth of bytes. Otherwise the rasteriser would write past the vector.
    if (!record || record->kind != kTextureRecord || width == 0 || height == 0 ||
        pitch * height > faceBytes || record->bytes.size() < faceBytes * (size_t(reference.face) + 1))
        return false;
    target.pixels = record->bytes.data() + faceBytes * reference.face;
    target.width = width;
    target.height = height;
    target.pitch = uint32_t(pitch);
    target.format =
        format == PTexelFormat::kU8x4 ? qorv::raster::PixelFormat::kRGBA8 : qorv::raster::PixelFormat::kRGB8;
    target.depth = nullptr;
    if (m_depthTarget.texture) {
        // One buffer serves whichever depth target is set. It is refilled with 1.0 when the number
        // of texels changes and otherwise keeps its depths until clear is called.
        if (m_targetDepth.size() != size_t(width) * height)
            m_targetDepth.assign(size_t(width) * height, 1.0f);
        target.depth = m_targetDepth.data();
    }
    return true;
}

// Lets a draw sample what was rendered into a texture earlier. The view covers level 0 of the
// first face and points into the record, so it holds only as long as those bytes are not resized.
bool PRecordingRenderInterface::TargetSurface(PTexture* texture, qorv::raster::Texture& surface) const
{
    const uint32_t format = texture->getTexelFormat();
    if (format != PTexelFormat::kU8x4 && format != PTexelFormat::kU8x3)
        return false;
    const DeviceRecord* record = FindRecord(texture);
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    const size_t pitch = size_t(texture->getRowSize(width));
    if (!record || record->kind != kTextureRecord || width == 0 || height == 0 ||
        record->bytes.size() < pitch * height)
        return false;
    surface.texels = record->bytes.data();
    surface.width = width;
    surface.height = height;
    surface.pitch = uint32_t(pitch);
    surface.format =
        format == PTexelFormat::kU8x4 ? qorv::raster::PixelFormat::kRGBA8 : qorv::raster::PixelFormat::kRGB8;
    // The magnifying filter alone decides: 0 samples the nearest texel, other values blend.
    surface.filter =
        texture->getMagFilter() == 0 ? qorv::raster::Filter::kPoint : qorv::raster::Filter::kLinear;
    return true;
}

// Names the instance whose streams the following draws read, and works out their transform once.
// With a null instance, draws are still recorded but not rasterised.
void PRecordingRenderInterface::SetDrawInstance(PShaderContext* context, PRenderInstance* instance)
{
    m_drawInstance = instance;
    m_drawTransform = Matrix4::constructIdentity();
    if (!instance)
        return;
    const PVisibleRenderNode* node = instance->getOwnerNode();
    const Matrix4 world = node ? node->getWorldMatrix() : Matrix4::constructIdentity();
    PObject* camera = context ? context->camera : nullptr;
    if (!camera || !PClassDescriptor::isA(camera->getType(), PCameraNode::classDescriptor())) {
        // Without a camera the world matrix alone takes the positions to clip space.
        m_drawTransform = world;
        return;
    }
    // The camera's projection gives depths from -w (near) to w (far); this
    // buffer keeps 0 to w, as a device does.
    Matrix4 depthRange = Matrix4::constructIdentity();
    // The new depth is 0.5 z + 0.5 w: z = -w gives 0, z = 0 gives w / 2 and z = w stays w. x, y
    // and w pass unchanged.
    depthRange.col[2] = Vector4::constructXYZW(0.0f, 0.0f, 0.5f, 0.0f);
    depthRange.col[3] = Vector4::constructXYZW(0.0f, 0.0f, 0.5f, 1.0f);
    const Matrix4& viewProjection = static_cast<PCameraNode*>(camera)->getViewProjection();
    // Applied from right to left: world first, then view and projection, and the depth range last,
    // as it needs the final z and w.
    m_drawTransform = Matrix4::multiply(depthRange, Matrix4::multiply(viewProjection, world));
}

// Turns a recorded draw into arrays for the software rasteriser: picks the instance's streams,
// finds the vertices in use, decodes them to floats and rebases the indices. It must be called
// while the state recorded with the draw is still current, as it reads m_state and the viewport
// afresh.
void PRecordingRenderInterface::RasteriseDraw(const Draw& draw)
{
    if (!m_drawInstance || draw.count == 0)
        return;
    StreamView position;
    StreamView colour;
    StreamView texCoord;
    for (uint32_t i = 0; i < m_drawInstance->getStreamCount(); ++i) {
        const PRenderStream* stream = m_drawInstance->getStream(i);
        const PRenderDataType* type = stream ? stream->getRenderType() : nullptr;
        StreamView* view = nullptr;
        if (type == PRenderDataType::vertex() || type == PRenderDataType::screenVertex())
            view = &position;
        else if (type == PRenderDataType::color())
            view = &colour;
        else if (type == PRenderDataType::st())
            view = &texCoord;
        // The first readable stream of each kind wins; one that ViewStream refuses leaves the
        // place open for a later one.
        if (view && !view->data)
            ViewStream(stream, *view);
    }
    // Colour and texture coordinates are optional, positions are not.
    if (!position.data)
        return;
    // The vertices the draw names, from `base` on; a draw reaching past the
    // data of any stream it reads is not rasterised.
    uint64_t base = draw.first;
    // One past the last vertex, in 64 bits so that a first near the 32-bit limit does not wrap.
    uint64_t end = uint64_t(draw.first) + draw.count;
    if (!draw.indices.empty()) {
        // The draw's own indices are measured here rather than trusting its minimum and maximum,
        // which came from the caller or the source.
        const auto range = std::minmax_element(draw.indices.begin(), draw.indices.end());
        base = *range.first;
        end = uint64_t(*range.second) + 1;
    }
    for (const StreamView* view : {&position, &colour, &texCoord}) {
        if (view->data && end > view->elements)
            return;
    }
    // Just the span in use is decoded: indices from 100 to 103 need four vertices, not 104.
    const uint32_t vertexCount = uint32_t(end - base);
    std::vector<Vector4> positions(vertexCount);
    std::vector<Vector4> colours(colour.data ? vertexCount : 0);
    std::vector<float> coordinates(texCoord.data ? size_t(vertexCount) * 2 : 0);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint32_t index = uint32_t(base) + i;
        // ReadElement leaves missing components alone, so a float3 position keeps w = 1 and a
        // float2 one also z = 0.
        float xyzw[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        ReadElement(position, index, false, xyzw);
        positions[i] = Vector4::constructXYZW(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
        if (colour.data) {
            float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // Read as normalised, so byte colours of 255 become 1.0; a colour of three components
            // keeps alpha 1.
            ReadElement(colour, index, true, rgba);
            colours[i] = Vector4::constructXYZW(rgba[0], rgba[1], rgba[2], rgba[3]);
        }
        if (texCoord.data) {
            float st[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            ReadElement(texCoord, index, false, st);
            coordinates[size_t(i) * 2] = st[0];
            coordinates[size_t(i) * 2 + 1] = st[1];
        }
    }
    std::vector<uint32_t> indices(draw.indices.size());
    // The arrays start at base, so the indices must too: 102 with base 100 becomes 2.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint32_t(draw.indices[i] - base);

    PSoftwareDraw software;
    software.primitive = draw.primitive;
    software.positions = positions.data();
    software.colours = colour.data ? colours.data() : nullptr;
    software.textureCoordinates = texCoord.data ? coordinates.data() : nullptr;
    // Without coordinates there is nothing to sample by, so the bound texture is left out.
    software.texture = texCoord.data ? m_boundTexture : nullptr;
    software.indices = indices.empty() ? nullptr : indices.data();
    // Indexed draws count indices, the others vertices.
    software.count = indices.empty() ? vertexCount : uint32_t(indices.size());
    software.vertexCount = vertexCount;
    software.transform = &m_drawTransform;
    // Unlike in DrawDebug, blending and depth writes follow the caller's state as it is.
    PSoftwareDrawState state;
    state.blend = m_state.blend;
    state.blendSource = m_state.blendSource;
    state.blendDestination = m_state.blendDestination;
    state.depthTest = m_state.depthTest;
    state.depthFunction = m_state.depthFunction;
    state.depthWrites = m_state.depthWrites;
    std::copy(m_state.colourMask, m_state.colourMask + 4, state.colourMask);
    state.pointSize = m_state.pointSize;
    std::memcpy(state.viewport, m_viewport, sizeof m_viewport);
    std::memcpy(state.scissor, m_scissor, sizeof m_scissor);
    Rasterise(software, state);
}

// Draws the caller's arrays at once through DrawDebug; the pointers are used within the call and
// need not live longer. Null positions give P_NULL_POINTER, and a count or index that
// checkDebugDrawVertices refuses gives P_INVALID_ARGUMENT, both after the call was logged.
PResult PRecordingRenderInterface::debugDrawColored(uint32_t primitive, const Vector4* positions,
                                                    const Vector4* colours, const uint32_t* indices,
                                                    uint32_t count, const Matrix4* transform,
                                                    uint32_t vertexCount)
{
    Log(Format("debugDrawColored %u %u%s%s", primitive, count, indices ? " indexed" : "",
               transform ? " transformed" : ""));
    if (!positions)
        return P_NULL_POINTER;
    PSoftwareDraw draw;
    // The check also supplies the number of vertices that the rasteriser is given.
    if (checkDebugDrawVertices(indices, count, vertexCount, &draw.vertexCount) != P_OK)
        return P_INVALID_ARGUMENT;
    draw.primitive = primitive;
    draw.positions = positions;
    draw.colours = colours;
    draw.indices = indices;
    draw.count = count;
    draw.transform = transform;
    DrawDebug(draw, true);
    return P_OK;
}

// Same course as debugDrawColored with a texture and its coordinates added, but without a
// transform: the positions go to the rasteriser as they are.
PResult PRecordingRenderInterface::debugDrawColoredTextured(uint32_t primitive, const Vector4* positions,
                                                            const Vector4* colours,
                                                            const float* textureCoordinates,
                                                            PTexture* texture, const uint32_t* indices,
                                                            uint32_t count, uint32_t vertexCount)
{
    Log(Format("debugDrawColoredTextured %u %u%s%s", primitive, count, texture ? " texture" : "",
               indices ? " indexed" : ""));
    if (!positions)
        return P_NULL_POINTER;
    PSoftwareDraw draw;
    if (checkDebugDrawVertices(indices, count, vertexCount, &draw.vertexCount) != P_OK)
        return P_INVALID_ARGUMENT;
    draw.primitive = primitive;
    draw.positions = positions;
    draw.colours = colours;
    draw.textureCoordinates = textureCoordinates;
    draw.texture = texture;
    draw.indices = indices;
    draw.count = count;
    DrawDebug(draw, true);
    return P_OK;
}

PResult PRecordingRenderInterface::debugDraw(uint32_t primitive, const Vector4* positions,
                                             const Vector4& colour, const uint32_t* indices, uint32_t count,
                                             const Matrix4* transform, uint32_t vertexCount)
{
    Log(Format("debugDraw %u %u%s%s", primitive, count, indices ? " indexed" : "",
               transform ? " transformed" : ""));
    if (!positions)
        return P_NULL_POINTER;
    PSoftwareDraw draw;
    if (checkDebugDrawVertices(indices, count, vertexCount, &draw.vertexCount) != P_OK)
        return P_INVALID_ARGUMENT;
    draw.primitive = primitive;
    draw.positions = positions;
    // Keeps the address of the caller's colour, which is good because the drawing is done before
    // this method returns.
    draw.colour = &colour;
    draw.indices = indices;
    draw.count = count;
    draw.transform = transform;
    // A see-through colour is drawn without depth writes.
    DrawDebug(draw, colour.w == 1.0f);
    return P_OK;
}

PResult PRecordingRenderInterface::debugDrawTexture(PTexture* texture, float left, float top, float right,
                                                    float bottom)
{
    Log(Format("debugDrawTexture %s %.3f %.3f %.3f %.3f", NameOf(texture), left, top, right, bottom));
    if (!texture)
        return P_OK;
    // Screen fractions from the top-left corner; the image's top-left texel
    // at the rectangle's top-left corner.
    const float x0 = left * 2.0f - 1.0f;
    // Fractions 0..1 become clip coordinates -1..1: left 0.25 gives -0.5 and right 0.75 gives 0.5.
    // y runs the other way, so top 0 gives 1 and bottom 1 gives -1.
    const float x1 = right * 2.0f - 1.0f;
    const float y0 = 1.0f - top * 2.0f;
    const float y1 = 1.0f - bottom * 2.0f;
    const Vector4 positions[4] = {
        Vector4::constructXYZW(x0, y0, 0.0f, 1.0f), Vector4::constructXYZW(x1, y0, 0.0f, 1.0f),
        Vector4::constructXYZW(x1, y1, 0.0f, 1.0f), Vector4::constructXYZW(x0, y1, 0.0f, 1.0f)};
    // Listed in the corner order of the positions: top left, top right, bottom right, bottom left.
    // The two arrays must be changed together.
    const float textureCoordinates[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    PSoftwareDraw draw;
    // Passed on as one quad; it does not go through the splitting into triangles that drawArrays
    // does.
    draw.primitive = kPrimitiveQuads;
    draw.positions = positions;
    draw.textureCoordinates = textureCoordinates;
    draw.texture = texture;
    draw.count = 4;
    DrawDebug(draw, true);
    return P_OK;
}

PResult PRecordingRenderInterface::setMarker(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    // Joined as a string instead of through Format, so a long text is not cut at 255 characters.
    Log(std::string("setMarker ") + text);
    return P_OK;
}

PResult PRecordingRenderInterface::beginEvent(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    Log(std::string("beginEvent ") + text);
    // Balanced by endEvent; a null text returns before this and opens no event.
    ++m_openEvents;
    return P_OK;
}

PResult PRecordingRenderInterface::endEvent()
{
    Log("endEvent");
    // An end without a beginning is logged but refused, which keeps the unsigned-style count from
    // dropping below 0.
    if (m_openEvents == 0)
        return P_SYSTEM_ERROR;
    --m_openEvents;
    return P_OK;
}

PResult PRecordingRenderInterface::beginDrawBatch()
{
    Log("beginDrawBatch");
    return P_OK;
}

PResult PRecordingRenderInterface::endDrawBatch()
{
    Log("endDrawBatch");
    return P_OK;
}

void PRecordingRenderInterface::debugAction()
{
    Log("debugAction");
}

// Counts log lines whose first word is the given name. The name must not be null.
int32_t PRecordingRenderInterface::CountCalls(const char* name) const
{
    const size_t length = std::strlen(name);
    int32_t count = 0;
    for (const std::string& call : m_calls)
        if (call.compare(0, length, name) == 0 && (call.size() == length || call[length] == ' '))
            ++count;
    return count;
}

// Gives the three bytes of a window pixel, or null outside the window. It does not look at texture
// targets, and the pointer is good until the window's buffer is resized.
const uint8_t* PRecordingRenderInterface::GetPixel(uint32_t x, uint32_t y) const
{
    if (x >= m_width || y >= m_height)
        return nullptr;
    return &m_colour[(static_cast<size_t>(y) * m_width + x) * 3];
}

} // namespace Zaviz
