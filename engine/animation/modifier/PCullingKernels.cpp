/*
 * Drops the triangles of a packet that face away from the camera or lie outside the view, and
 * compacts the vertices that remain. A set-up function first fills a block with the camera data, a
 * matrix into the space of the vertices and the node's bounding box. cullPacket reads that block,
 * picks the triangles, renumbers their vertices in order of first use and copies just those
 * vertices. One kernel serves world and local space because the block's matrix carries the eye and
 * the view planes to where the vertices are.
 */
#include "engine/animation/modifier/PCullingKernels.h"

#include <cmath>
#include <cstring>

#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"

namespace Zaviz {

namespace {

constexpr uint16_t kNoNumber = 0xffff;
constexpr uint32_t kPlaneCount = 6;

// A point p is outside when dot(normal, p) + distance is above 0, so the normals point out of the
// view.
struct Plane {
    Vector3 normal;
    float distance;
};

Vector4 point(const Vector3& p)
{
    return Vector4::constructFromVector3W(p, 1.0f);
}

float rowElement(const Matrix4& m, int row, int column)
{
    return m.col[column].getElem(row);
}

float dot3(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 sub3(const Vector3& a, const Vector3& b)
{
    return Vector3::constructXYZ(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vector3 cross3(const Vector3& a, const Vector3& b)
{
    return Vector3::constructXYZ(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The six view planes from the rows of the view-projection matrix, scaled
// so that points inside give values of at most 0, then carried into the
// space of the vertices.
void buildPlanes(const PCullingData& data, Plane* planes)
{
    // Row 3 plus or minus rows 0, 1 and 2: left, right, top, bottom, near, far.
    static const int kRow[kPlaneCount] = {0, 0, 1, 1, 2, 2};
    // Paired with kRow by position. Entry 0 gives row 3 plus row 0, which is w + x in clip space
    // and at least 0 on the inner side of the left edge; entry 1 gives w - x for the right edge.
    static const float kSign[kPlaneCount] = {1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    const Matrix4& vp = data.viewProjection;
    const Matrix4& space = data.spaceMatrix;
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        float plane[4];
        for (int column = 0; column < 4; ++column)
            plane[column] = rowElement(vp, 3, column) + kSign[i] * rowElement(vp, kRow[i], column);
        // The factor is negative, which turns "inside is at least 0" into "inside is at most 0"
        // while bringing the normal to unit length.
        const float scale =
            -1.0f / std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        const Vector3 u = Vector3::constructXYZ(plane[0] * scale, plane[1] * scale, plane[2] * scale);
        const float d = plane[3] * scale;
        const Vector3 carriedNormal = space.multiplyVector4(Vector4::constructFromVector3(u)).getXYZ();
        // This point lies on the plane, because dot(u, -d * u) + d = 0 for a unit normal. The
        // distance is then worked out again from the carried point and normal.
        const Vector3 onPlane = Vector3::constructXYZ(-d * u.x, -d * u.y, -d * u.z);
        const Vector3 carriedPoint = space.multiplyVector4(point(onPlane)).getXYZ();
        planes[i] = {carriedNormal, -dot3(carriedPoint, carriedNormal)};
    }
}

// One bit per plane the point lies outside of, plane 0 in the highest bit.
uint32_t outCode(const Plane* planes, const Vector3& p)
{
    uint32_t code = 0;
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        // A point exactly on a plane counts as inside. Plane 0 sets the value 32 and plane 5 the
        // value 1.
        if (dot3(planes[i].normal, p) + planes[i].distance > 0.0f)
            code |= 1u << (kPlaneCount - 1 - i);
    }
    return code;
}

// Testing the corners is enough because the region bounded by the planes is convex. Each bit of
// corner picks from a or b, so it does not matter which of them is the minimum; the two set-ups
// pass them in opposite order.
bool boxInsideView(const Plane* planes, const Vector4& a, const Vector4& b)
{
    uint32_t code = 0;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const Vector3 p = Vector3::constructXYZ((corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y,
                                                (corner & 4) ? b.z : a.z);
        code |= outCode(planes, p);
    }
    return code == 0;
}

Vector3 position(const float* positions, uint32_t index)
{
    return Vector3::constructXYZ(positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]);
}

template <typename Index, bool kTextured>
uint64_t cullPacket(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                    void* const* outputs, PModifierPacketCall* call)
{
    constexpr uint32_t kVertexStreams = kTextured ? 3 : 2;
    const PCullingData& block = *static_cast<const PCullingData*>(data);
    const uint32_t vertexCount = inputCounts[0];
    const uint32_t indexCount = inputCounts[kVertexStreams];
    const float* positions = static_cast<const float*>(inputs[0]);
    const Index* indices = static_cast<const Index*>(inputs[kVertexStreams]);
    Index* written = static_cast<Index*>(outputs[kVertexStreams]);
    // A vertex number must stay below the no-number mark of the table.
    const uint32_t limit =
        vertexCount < PCullingKernels::kMaxPacketVertices ? vertexCount : PCullingKernels::kMaxPacketVertices;

    // The stored w holds the facing sign, so it is replaced by 1 before the matrix is applied.
    const Vector3 eye =
        block.spaceMatrix.multiplyVector4(Vector4::constructFromVector3W(block.cameraPosition.getXYZ(), 1.0f))
            .getXYZ();
    const float facingSign = block.cameraPosition.w;
    Plane planes[kPlaneCount];
    buildPlanes(block, planes);
    const bool testFrustum = !boxInsideView(planes, block.boxCorners[0], block.boxCorners[1]);

    uint32_t kept = 0;
    // Leftover indices that do not make a full triangle are ignored: 8 indices give two triangles.
    for (uint32_t t = 0; t + 3 <= indexCount; t += 3) {
        const uint32_t i0 = indices[t];
        const uint32_t i1 = indices[t + 1];
        const uint32_t i2 = indices[t + 2];
        // Indices from the file that the packet cannot address are dropped
        // with their triangle, never used to reach the tables.
        if (i0 >= limit || i1 >= limit || i2 >= limit)
            continue;
        const Vector3 a = position(positions, i0);
        const Vector3 b = position(positions, i1);
        const Vector3 c = position(positions, i2);
        // For a = (0,0,0), b = (1,0,0) and c = (0,1,0) the normal is (0,0,-1). An eye at (0,0,5)
        // then gives a product of 5, so with a facing sign of 1 a triangle that runs
        // counter-clockwise as seen from the eye is kept.
        const Vector3 normal = cross3(sub3(a, b), sub3(c, b));
        // Written so that a value that is not a number does not face.
        if (!(facingSign * dot3(normal, sub3(a, eye)) >= 0.0f))
            continue;
        // A triangle is dropped only when its three corners are outside one common plane. Codes
        // 100000, 110000 and 100000 share a bit; 100000, 010000 and 000000 share none, so that
        // triangle stays, as it may still cross the view.
        if (testFrustum && (outCode(planes, a) & outCode(planes, b) & outCode(planes, c)) != 0)
            continue;
        written[kept++] = Index(i0);
        written[kept++] = Index(i1);
        written[kept++] = Index(i2);
    }
    if (kept == 0)
        return 0;

    // Two tables lie back to back in the scratch: old vertex by new number, then new number by old
    // vertex.
    uint16_t* keptVertices = static_cast<uint16_t*>(call->scratch);
    uint16_t* remap = keptVertices + vertexCount;
    for (uint32_t i = 0; i < vertexCount; ++i)
        remap[i] = kNoNumber;
    uint32_t numbered = 0;
    // Indices 5, 2, 5 become 0, 1, 0, and keptVertices then starts with 5, 2.
    for (uint32_t i = 0; i < kept; ++i) {
        const uint32_t x = written[i];
        if (remap[x] == kNoNumber) {
            remap[x] = uint16_t(numbered);
            keptVertices[numbered++] = uint16_t(x);
        }
        written[i] = Index(remap[x]);
    }

    // 16-bit outputs cannot number vertices past 65,535: the packet is left
    // out of the run rather than written with wrapped indices.
    if (sizeof(Index) == 2 && uint64_t(call->vertexBase) + numbered > 0x10000u)
        return 0;

    // Bytes per element in stream order; they must match the data types in the culling stream
    // tables.
    static const uint32_t kElementBytes[3] = {12, 12, 8};
    for (uint32_t stream = 0; stream < kVertexStreams; ++stream) {
        const uint8_t* source = static_cast<const uint8_t*>(inputs[stream]);
        uint8_t* target = static_cast<uint8_t*>(outputs[stream]);
        const uint32_t bytes = kElementBytes[stream];
        for (uint32_t k = 0; k < numbered; ++k)
            std::memcpy(target + size_t(k) * bytes, source + size_t(keptVertices[k]) * bytes, bytes);
    }
    // With a vertex base of 100, the packet's indices 0, 1, 0 become 100, 101, 100.
    for (uint32_t i = 0; i < kept; ++i)
        written[i] = Index(written[i] + call->vertexBase);
    // Vertices go in the low half and indices in the high half: 4 vertices and 6 indices give 4 +
    // (6 << 32). A result of 0 means the packet adds nothing.
    return uint64_t(numbered) | (uint64_t(kept) << 32);
}

void fillCommon(PCullingData* data, const PCameraNode* camera)
{
    // The 1 in w is not a coordinate here: cullPacket reads it as the facing sign.
    data->cameraPosition = Vector4::constructFromVector3W(camera->getWorldMatrix().getTranslation(), 1.0f);
    data->viewProjection = camera->getViewProjection();
}

// The size is written even when null is returned for a missing camera, a missing node or a failed
// allocation.
void* setUp(PModifierNetworkInstance* instance, PCameraNode* camera, uint32_t* size, bool worldSpace)
{
    if (size)
        *size = sizeof(PCullingData);
    PVisibleRenderNode* node = instance ? instance->getOwnerNode() : nullptr;
    if (!camera || !node)
        return nullptr;
    PCullingData* data = static_cast<PCullingData*>(PArenaAllocator::allocate(sizeof(PCullingData)));
    if (!data)
        return nullptr;
    if (worldSpace)
        PCullingKernels::fillWorldSpaceData(data, camera, node);
    else
        PCullingKernels::fillLocalSpaceData(data, camera, node);
    return data;
}

} // namespace

namespace PCullingKernels {

void fillWorldSpaceData(PCullingData* data, const PCameraNode* camera, const PVisibleRenderNode* node)
{
    fillCommon(data, camera);
    data->spaceMatrix = Matrix4::constructIdentity();
    // The eight corners of the local box under the world matrix, folded
    // into a world box.
    const Matrix4& world = node->getWorldMatrix();
    const Vector3& low = node->getBoundsMin();
    const Vector3 extent = sub3(node->getBoundsMax(), low);
    const Vector3 q = world.multiplyVector4(point(low)).getXYZ();
    const Vector3 axes[3] = {world.getCol0().getXYZ(), world.getCol1().getXYZ(), world.getCol2().getXYZ()};
    const float lengths[3] = {extent.x, extent.y, extent.z};
    Vector3 minimum = q;
    Vector3 maximum = q;
    // Corner 0 is q itself, so the loop starts at 1. Corner 5, binary 101, adds the box edges
    // along axes 0 and 2. Adding edges needs one matrix product instead of eight.
    for (uint32_t corner = 1; corner < 8; ++corner) {
        Vector3 p = q;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            if (corner & (1u << axis)) {
                p.x += axes[axis].x * lengths[axis];
                p.y += axes[axis].y * lengths[axis];
                p.z += axes[axis].z * lengths[axis];
            }
        }
        minimum = Vector3::constructXYZ(minFloat(p.x, minimum.x), minFloat(p.y, minimum.y),
                                        minFloat(p.z, minimum.z));
        maximum = Vector3::constructXYZ(maxFloat(p.x, maximum.x), maxFloat(p.y, maximum.y),
                                        maxFloat(p.z, maximum.z));
    }
    data->boxCorners[0] = point(maximum);
    data->boxCorners[1] = point(minimum);
}

void fillLocalSpaceData(PCullingData* data, const PCameraNode* camera, const PVisibleRenderNode* node)
{
    fillCommon(data, camera);
    // The camera data stays in world space; this matrix brings the eye and planes to the
    // untransformed vertices, so the local bounds can be used as they are.
    data->spaceMatrix = node->getInverseWorldMatrix();
    data->boxCorners[0] = point(node->getBoundsMin());
    data->boxCorners[1] = point(node->getBoundsMax());
}

void* setUpWorldSpace(uint32_t, PModifierNetworkInstance* instance, PCameraNode* camera, uint32_t* size)
{
    return setUp(instance, camera, size, true);
}

void* setUpLocalSpace(uint32_t, PModifierNetworkInstance* instance, PCameraNode* camera, uint32_t* size)
{
    return setUp(instance, camera, size, false);
}

// These wrappers give each template form a plain function that a definition can hold. The index
// type sets the width of index reads and writes; the flag adds a third vertex stream before the
// indices.
uint64_t cullUShortTextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                            void* const* outputs, PModifierPacketCall* call)
{
    return cullPacket<uint16_t, true>(data, inputCounts, inputs, outputs, call);
}

uint64_t cullUIntTextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                          void* const* outputs, PModifierPacketCall* call)
{
    return cullPacket<uint32_t, true>(data, inputCounts, inputs, outputs, call);
}

uint64_t cullUShortUntextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                              void* const* outputs, PModifierPacketCall* call)
{
    return cullPacket<uint16_t, false>(data, inputCounts, inputs, outputs, call);
}

uint64_t cullUIntUntextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                            void* const* outputs, PModifierPacketCall* call)
{
    return cullPacket<uint32_t, false>(data, inputCounts, inputs, outputs, call);
}

} // namespace PCullingKernels

} // namespace Zaviz
