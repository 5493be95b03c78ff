/*
 * Keeps an engine-wide list of live render interfaces, runs passes through scope objects, and
 * supplies the answers a back end inherits for operations it does not override. An interface links
 * itself in on construction and out on destruction, and lookup by ID walks the same list under one
 * mutex. A scope pairs the begin and end calls of a pass through its open flag. Some base
 * operations only forward to a more general virtual one, so a back end overriding that one gets
 * the simpler forms with it. Render targets are written to and read from a RENDERTARGET element
 * through a PParser.
 */
#include "engine/render/PRenderInterface.h"

#include <mutex>

#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PTexture.h"

namespace Zaviz {

namespace {

// The guard covers head, nextId and the m_nextInterface link of every listed interface, so none of
// them may be read or changed without it. Numbering starts at 1 because 0 stands for no interface.
struct InterfaceList {
    std::mutex guard;
    PRenderInterface* head = nullptr;
    uint32_t nextId = 1;
};

// Made on first use, so an interface constructed during static initialisation in another source
// file still finds a working list. The language makes the first call thread-safe.
InterfaceList& interfaces()
{
    // Never destroyed: interfaces may go while static objects go at exit.
    static InterfaceList* const instance = new InterfaceList;
    return *instance;
}

// Turns an attribute name of RENDERTARGET into the index the parser calls take, so saving and
// loading agree as long as both use the same names.
int32_t renderTargetAttribute(const char* name)
{
    return PElementSchema::attributeIndex(PRenderInterface::renderTargetClass(), name);
}

} // namespace

// --- Records -------------------------------------------------------------------

PRenderPassScope::PRenderPassScope(PRenderInterface* renderInterface, uint32_t flags, const char* name,
                                   bool open)
    : PRenderPassScope(renderInterface, flags, name, nullptr, nullptr, nullptr, nullptr, nullptr, open)
{
}

PRenderPassScope::PRenderPassScope(PRenderInterface* renderInterface, uint32_t flags, const char* name,
                                   PTexture* depthTarget, PTexture* colourTarget0, PTexture* colourTarget1,
                                   PTexture* colourTarget2, PTexture* colourTarget3, bool open)
{
    // The member initialisers have already set openFlag to 0, so init finds nothing to close here.
    init(renderInterface, flags, name, depthTarget, colourTarget0, colourTarget1, colourTarget2,
         colourTarget3);
    // A constructor cannot hand back the result of open(). A caller that must know whether the
    // pass began passes false and calls open() itself.
    if (open)
        this->open();
}

// Lets a block leave early without losing the end of its pass. The result of endRenderPass is
// dropped here, so code that needs it calls close() beforehand, after which the flag is 0 and
// nothing is ended twice.
PRenderPassScope::~PRenderPassScope()
{
    if (openFlag)
        close();
}

void PRenderPassScope::init(PRenderInterface* renderInterface, uint32_t flags, const char* name,
                            PTexture* depthTarget, PTexture* colourTarget0, PTexture* colourTarget1,
                            PTexture* colourTarget2, PTexture* colourTarget3)
{
    // Must come before any field changes: close() calls the old interface and hands it this scope,
    // whose flags and targets still have to describe the pass being ended.
    if (openFlag)
        close();
    this->renderInterface = renderInterface;
    this->flags = flags;
    // Only the pointer is kept, so the text must outlive the scope; a string literal does. Null
    // becomes an empty string, so readers of the name need no null check.
    this->name = name ? name : "";
    this->depthTarget = depthTarget;
    colourTargets[0] = colourTarget0;
    colourTargets[1] = colourTarget1;
    colourTargets[2] = colourTarget2;
    colourTargets[3] = colourTarget3;
}

PResult PRenderPassScope::open()
{
    if (!renderInterface)
        return P_NULL_POINTER;
    if (openFlag)
        return P_INVALID_ARGUMENT;
    // Set before the call, so isOpen() is already true while the back end runs beginRenderPass.
    openFlag = 1;
    return renderInterface->beginRenderPass(*this);
}

PResult PRenderPassScope::close()
{
    if (!openFlag || !renderInterface)
        return P_INVALID_ARGUMENT;
    // Cleared before the call, so a failing endRenderPass is not repeated by the destructor or by
    // a later init.
    openFlag = 0;
    return renderInterface->endRenderPass(*this);
}

void PRenderPassScope::clear()
{
    // The open pass, if there is one, is ended by init while the old interface is still in place.
    // Afterwards open() answers P_NULL_POINTER until init supplies an interface again.
    init(nullptr, 0, "", nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --- The interface list ------------------------------------------------------------

PRenderInterface::PRenderInterface()
{
    InterfaceList& list = interfaces();
    // Held to the end of the constructor, so two interfaces made at once on different threads get
    // different IDs and neither insertion at the head is lost.
    std::lock_guard<std::mutex> lock(list.guard);
    m_id = list.nextId++;
    // Ids are never reused; a counter that went round skips 0, which marks a
    // free binding.
    if (list.nextId == 0)
        list.nextId = 1;
    // The link is set before head moves, which keeps the rest of the list reachable. This runs in
    // the base constructor, so the interface is listed before the body of a derived constructor
    // starts.
    m_nextInterface = list.head;
    list.head = this;
}

PRenderInterface::~PRenderInterface()
{
    InterfaceList& list = interfaces();
    std::lock_guard<std::mutex> lock(list.guard);
    // Walks the address of each link rather than the nodes, so removing the head needs no special
    // case. In a list C, B, A, removing B stops at C's m_nextInterface and writes A there;
    // removing C writes B into head.
    for (PRenderInterface** link = &list.head; *link; link = &(*link)->m_nextInterface) {
        if (*link == this) {
            *link = m_nextInterface;
            break;
        }
    }
}

PClassDescriptor* PRenderInterface::classDescriptor()
{
    return PElementSchema::renderInterfaceClass();
}

const PClassDescriptor* PRenderInterface::getType() const
{
    return classDescriptor();
}

PRenderInterface* findRenderInterface(uint32_t id)
{
    // No interface holds ID 0, so the answer needs neither the lock nor the walk.
    if (id == 0)
        return nullptr;
    InterfaceList& list = interfaces();
    std::lock_guard<std::mutex> lock(list.guard);
    for (PRenderInterface* candidate = list.head; candidate; candidate = candidate->m_nextInterface) {
        if (candidate->m_id == id)
            return candidate;
    }
    return nullptr;
}

// --- Base behaviour -------------------------------------------------------------------
// Operations every back end implements answer "not supported" here, so that
// a partial back end still builds; the others carry their documented default.

PResult PRenderInterface::beginRenderPass(PRenderPassScope&)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::endRenderPass(PRenderPassScope&)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setCullingEnabled(bool)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setFlipCulling(bool)
{
    return P_UNSUPPORTED;
}
bool PRenderInterface::queryDeviceFlag()
{
    return false;
}
// Ignores the object and asks the general query, so a back end whose answer does not depend on the
// object overrides queryDeviceFlag alone.
bool PRenderInterface::queryDeviceFlagFor(PObject*)
{
    return queryDeviceFlag();
}

PRenderInterfaceBoundData* PRenderInterface::createRenderInstanceData(PRenderInstance*)
{
    return nullptr;
}
PRenderInterfaceBoundData* PRenderInterface::createIndexBufferBinding(PRenderIndexSource*)
{
    return nullptr;
}
PRenderInterfaceBoundData* PRenderInterface::createVertexBufferBinding(PDataBlock*)
{
    return nullptr;
}
PRenderInterfaceBoundData* PRenderInterface::createTextureData(PTexture*)
{
    return nullptr;
}

// Answers null whatever record comes in, while the three base uploads after it hand the given
// record back unchanged.
PRenderInterfaceBoundData* PRenderInterface::uploadRenderInstanceData(PRenderInstance*,
                                                                      PRenderInterfaceBoundData*, uint32_t)
{
    return nullptr;
}

PRenderInterfaceBoundData* PRenderInterface::uploadIndexBuffer(PRenderIndexSource*,
                                                               PRenderInterfaceBoundData* data, uint32_t)
{
    return data;
}

PRenderInterfaceBoundData* PRenderInterface::uploadVertexBuffer(PDataBlock*, PRenderInterfaceBoundData* data,
                                                                uint32_t)
{
    return data;
}

PRenderInterfaceBoundData* PRenderInterface::uploadTexture(PTexture*, PRenderInterfaceBoundData* data,
                                                           uint32_t)
{
    return data;
}

bool PRenderInterface::beginScene(uint32_t flags)
{
    // With flags 0 the frame begins without a call to clear and the answer is true. With
    // kClearColour and kClearDepth, 3, the result is whatever clear(3) returns.
    return flags == 0 || clear(flags);
}

PShaderInterface* PRenderInterface::getShader(PShaderGroup*)
{
    return nullptr;
}
void PRenderInterface::bindTexture(PTexture*)
{
}
PResult PRenderInterface::setTextureMatrix(const Matrix4&)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::reservedTextureOperationA(uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::reservedTextureOperationB(uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

void* PRenderInterface::lockDataBlock(PDataBlock*)
{
    return nullptr;
}
void* PRenderInterface::lockIndexSource(PRenderIndexSource*)
{
    return nullptr;
}
void PRenderInterface::unlockDataBlock(PDataBlock*)
{
}
void PRenderInterface::unlockIndexSource(PRenderIndexSource*)
{
}

// Widens a level request into a surface request covering the whole level, so a back end has one
// mapping routine to write. A null texture returns before the request is touched.
void* PRenderInterface::lockTextureLevel(PTexture* texture, PTextureLockRequest& request, uint8_t flags)
{
    if (!texture)
        return nullptr;
    PTextureSurfaceLockRequest surface;
    // Assigns only the shared base part, which carries level, face, status and last across. The
    // rectangle is not in the request and is filled in next.
    static_cast<PTextureLockRequest&>(surface) = request;
    surface.x = 0;
    surface.y = 0;
    surface.width = texture->getLevelWidth(request.level);
    surface.height = texture->getLevelHeight(request.level);
    void* data = lockTextureSurface(texture, surface, flags);
    // The surface request is a local copy, so the outputs have to be carried back by hand. Level
    // and face stay as the caller set them.
    request.status = surface.status;
    request.data = surface.data;
    request.pitch = surface.pitch;
    return data;
}

void* PRenderInterface::lockTexture(PTexture* texture)
{
    // The default request names level 0 and face 0. It ends with this call and the pitch goes with
    // it, so a caller that needs bytes per row uses lockTextureLevel.
    PTextureLockRequest request;
    return lockTextureLevel(texture, request, 0);
}

// Rebuilds the rectangle from the request's level, so the caller passes the same level and face it
// locked. The surface unlock returns nothing, hence P_OK for any texture that is not null.
PResult PRenderInterface::unlockTextureLevel(PTexture* texture, PTextureLockRequest& request, uint8_t flags)
{
    if (!texture)
        return P_NULL_POINTER;
    PTextureSurfaceLockRequest surface;
    static_cast<PTextureLockRequest&>(surface) = request;
    surface.width = texture->getLevelWidth(request.level);
    surface.height = texture->getLevelHeight(request.level);
    unlockTextureSurface(texture, surface, flags);
    return P_OK;
}

PResult PRenderInterface::unlockTexture(PTexture* texture, uint8_t flags)
{
    // A fresh request, whose data is null and pitch 0. A back end's unlockTextureSurface therefore
    // cannot count on finding the mapped address in it and has to go by texture, level and face.
    PTextureLockRequest request;
    return unlockTextureLevel(texture, request, flags);
}

void* PRenderInterface::lockTextureSurface(PTexture*, PTextureSurfaceLockRequest&, uint8_t)
{
    return nullptr;
}
void PRenderInterface::unlockTextureSurface(PTexture*, PTextureSurfaceLockRequest&, uint8_t)
{
}

bool PRenderInterface::drawArrays(uint32_t, uint32_t, uint32_t count)
{
    // Drawing nothing succeeds even without a back end; any other count fails.
    return count == 0;
}
bool PRenderInterface::drawElements(uint32_t, uint32_t, uint32_t, const void*)
{
    return false;
}
bool PRenderInterface::drawIndexSource(PRenderIndexSource*)
{
    return false;
}

bool PRenderInterface::drawRangeElements(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const void*)
{
    return false;
}

bool PRenderInterface::drawArraysInstanced(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return false;
}
bool PRenderInterface::drawIndexSourceInstanced(PRenderIndexSource*, uint32_t)
{
    return false;
}

PShaderContext* PRenderInterface::createShaderContext(PObject*, uint32_t)
{
    return nullptr;
}

// Deletes through the virtual destructor, so derived contexts are destroyed whole, and null is
// harmless. Contexts must come from plain new; a back end that allocates them otherwise overrides
// this.
bool PRenderInterface::destroyShaderContext(PShaderContext* context)
{
    delete context;
    return true;
}

PResult PRenderInterface::setScissor(int32_t, int32_t, int32_t, int32_t)
{
    return P_UNSUPPORTED;
}

// First step of a chain: colour and alpha become a Vector4, which the next overload splits into
// the four floats a back end implements. An override of the four-float form hides these two for
// calls made through the derived type, unless a using declaration brings them in.
PResult PRenderInterface::setClearColor(const Vector3& colour, float alpha)
{
    return setClearColor(Vector4::constructFromVector3W(colour, alpha));
}

PResult PRenderInterface::setClearColor(const Vector4& colour)
{
    return setClearColor(colour.x, colour.y, colour.z, colour.w);
}

PResult PRenderInterface::setClearStencil(uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setClearDepth(float)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::setColorTarget(uint32_t index, PTexture*, uint32_t, uint32_t, uint32_t)
{
    // The index is checked first, so 4 gives P_INVALID_ARGUMENT even here, while 0 to 3, the four
    // colour targets, give P_UNSUPPORTED.
    return index > 3 ? P_INVALID_ARGUMENT : P_UNSUPPORTED;
}

PResult PRenderInterface::getColorTarget(uint32_t index, PRenderTargetReference&)
{
    return index > 3 ? P_INVALID_ARGUMENT : P_UNSUPPORTED;
}

PResult PRenderInterface::setDepthTarget(PTexture*, uint32_t, uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::getDepthTarget(PRenderTargetReference&)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::copyFramebufferToTexture(PTexture*, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::copyToDataBlock(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::getViewportSize(uint32_t&, uint32_t&)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::allocateDynamicBuffers(uint32_t, uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

void PRenderInterface::mapDynamicBuffers(uint32_t, void** vertices, uint16_t** indices16,
                                         uint32_t** indices32)
{
    // Each output is optional. Those given are set to null for any set number, so a caller can
    // test the pointers and never reads one left unset.
    if (vertices)
        *vertices = nullptr;
    if (indices16)
        *indices16 = nullptr;
    if (indices32)
        *indices32 = nullptr;
}

PResult PRenderInterface::unmapDynamicBuffers(uint32_t set)
{
    // Sets 0 and 1 succeed because nothing was mapped in the base; 2 and above are refused.
    return set > 1 ? P_OUT_OF_RANGE : P_OK;
}

PResult PRenderInterface::reservedBufferOperationA(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                   uint32_t, uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::reservedBufferOperationB(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                   uint32_t)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::reserveStreamSync(uint32_t**)
{
    return P_UNSUPPORTED;
}
uintptr_t PRenderInterface::allocateStreamOutput(uint32_t, PRenderIndexSource*)
{
    return 0;
}
PResult PRenderInterface::releaseStreamOutput(uintptr_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::submitStreamOutput(uintptr_t)
{
    return P_UNSUPPORTED;
}
void* PRenderInterface::getStreamOutputBase()
{
    return nullptr;
}

PResult PRenderInterface::dispatchPacketKernels(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t)
{
    // Succeeds without running anything, so P_OK from the base does not show that a kernel ran.
    return P_OK;
}

PResult PRenderInterface::reservedStreamQuery(uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::setSeparateBlendState(bool, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setBlendColor(float, float, float, float)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setAlphaTest(bool, uint32_t, float)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setAlphaToCoverage(bool, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setBlendEquation(uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setDepthTest(bool, uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setCullFace(uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setPolygonMode(uint32_t)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setPolygonOffset(bool, float, float)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setColorMask(bool, bool, bool, bool)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setPointSize(float)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setPointSprite(bool)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::setTwoSidedStencil(bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t, uint32_t)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::setStencil(bool enable, uint32_t function, uint32_t reference, uint32_t readMask,
                                     uint32_t fail, uint32_t depthFail, uint32_t pass, uint32_t writeMask)
{
    // The seven values after enable are passed twice, first for front faces and then for back
    // faces, in the same order. The call is virtual, so overriding setTwoSidedStencil is enough to
    // make this work.
    return setTwoSidedStencil(enable, function, reference, readMask, fail, depthFail, pass, writeMask,
                              function, reference, readMask, fail, depthFail, pass, writeMask);
}

PResult PRenderInterface::setDepthBounds(bool, float, float)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::debugDraw(uint32_t, const Vector4* positions, const Vector4&, const uint32_t*,
                                    uint32_t, const Matrix4*, uint32_t)
{
    // Null positions are reported ahead of the missing support, so a caller's mistake shows on
    // every interface.
    return positions ? P_UNSUPPORTED : P_NULL_POINTER;
}

PResult PRenderInterface::checkDebugDrawVertices(const uint32_t* indices, uint32_t count,
                                                 uint32_t vertexCount, uint32_t* vertices)
{
    *vertices = 0;
    // A vertexCount of 0 means the arrays hold count vertices, so an unindexed draw then always
    // passes the check below.
    const uint32_t held = vertexCount ? vertexCount : count;
    if (!indices && count > held)
        return P_INVALID_ARGUMENT;
    // Every index must be below held. Two triangles over 4 vertices have count 6 and vertexCount
    // 4: indices 0 to 3 pass and *vertices becomes 4, while an index of 4 is refused and leaves
    // *vertices at 0. With vertexCount 8 and no indices, a count of 3 gives 3.
    for (uint32_t i = 0; indices && i < count; ++i)
        if (indices[i] >= held)
            return P_INVALID_ARGUMENT;
    *vertices = indices ? held : count;
    return P_OK;
}

PResult PRenderInterface::debugDrawLines2D(const float*, uint32_t, const Vector4&, uint32_t, uint32_t,
                                           uint32_t)
{
    return P_UNSUPPORTED;
}

PResult PRenderInterface::debugDrawTexture(PTexture*, float, float, float, float)
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::setMarker(const char* text)
{
    return text ? P_UNSUPPORTED : P_NULL_POINTER;
}
PResult PRenderInterface::beginEvent(const char* text)
{
    return text ? P_UNSUPPORTED : P_NULL_POINTER;
}
PResult PRenderInterface::endEvent()
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::beginDrawBatch()
{
    return P_UNSUPPORTED;
}
PResult PRenderInterface::endDrawBatch()
{
    return P_UNSUPPORTED;
}

// --- RENDERTARGET ------------------------------------------------------------------------

PClassDescriptor* PRenderInterface::renderTargetClass()
{
    return PElementSchema::find("RENDERTARGET");
}

// Each step runs only while the result is still P_OK, so the first failure skips the rest,
// endElement included, and is what the caller gets.
PResult PRenderInterface::saveRenderTarget(const PRenderTargetReference& target, PParser* writer)
{
    if (!writer)
        return P_NULL_POINTER;
    PResult result = writer->beginElement(renderTargetClass());
    if (result == P_OK)
        result =
            writer->writeLinkAttribute(renderTargetAttribute("texture"), P_ATTRIBUTE_LINK, &target.texture);
    // Copied into an int32_t because the attribute is written as P_ATTRIBUTE_INT through its
    // address. Zero is left out: face 2 at level 0 writes "texture" and "face" but no "mip".
    const int32_t face = int32_t(target.face);
    if (result == P_OK && face != 0)
        result = writer->writeAttribute(renderTargetAttribute("face"), P_ATTRIBUTE_INT, &face);
    const int32_t level = int32_t(target.level);
    if (result == P_OK && level != 0)
        result = writer->writeAttribute(renderTargetAttribute("mip"), P_ATTRIBUTE_INT, &level);
    if (result == P_OK)
        result = writer->endElement();
    return result;
}

PResult PRenderInterface::loadRenderTarget(PRenderTargetReference& target, PParser* reader, PObject* owner)
{
    if (!reader)
        return P_NULL_POINTER;
    // Checked before anything is read, so on a wrong element the target keeps its values and the
    // reader stays where it was.
    if (!reader->isCurrentElement(renderTargetClass()))
        return P_CORRUPT_DATA;
    const char* text = nullptr;
    if (!reader->getStringAttribute(renderTargetAttribute("texture"), &text) || !text)
        return P_CORRUPT_DATA;
    // A failed request returns at once, with face and level unchanged and the reader still on the
    // element.
    PResult result = requestFieldLink(owner, text, &target.texture);
    if (result != P_OK)
        return result;
    // A missing "face" reads as 0, which matches the writer leaving 0 out.
    int32_t face = 0;
    reader->readAttribute(renderTargetAttribute("face"), &face);
    target.face = uint32_t(face);
    int32_t level = 0;
    // Unlike face, level is assigned only when "mip" is present. The writer leaves out level 0
    // too, so a reference that starts at its default of 0 reads back what was saved.
    if (reader->readAttribute(renderTargetAttribute("mip"), &level))
        target.level = uint32_t(level);
    // Past the element's end marker (it has no children), onto what follows.
    return PRenderFile::leaveElement(reader);
}

} // namespace Zaviz
