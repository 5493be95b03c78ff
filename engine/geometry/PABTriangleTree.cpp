/*
 * Builds a binary tree of boxes over a mesh's triangles and answers segment queries with it. The
 * build copies the positions, makes one plane record per triangle, and recursively reorders a
 * single index array so that each node owns a contiguous range of it. A query puts its arguments
 * in shared state, descends into children whose boxes the ray meets, and tests the records in the
 * leaves. Records stay in mesh order, so an index from the array names both the record and the
 * mesh triangle. The file also has standalone ray and box tests.
 */
#include "engine/geometry/PABTriangleTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/geometry/PMesh.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderStream.h"

namespace Zaviz {

namespace {

// The largest finite float, used as the starting bound wherever a minimum or a maximum is searched
// for.
constexpr float kFloatMax = 3.4028235e38f;

float component(const Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void setComponent(Vector3* v, int32_t axis, float value)
{
    (axis == 0 ? v->x : axis == 1 ? v->y : v->z) = value;
}

// Planes are stored so that points on them satisfy n · p = w, hence the subtraction: plane (0, 1,
// 0, 2) gives 3 for a point with y = 5.
float evaluatePlane(const Vector4& plane, const Vector3& point)
{
    return plane.x * point.x + plane.y * point.y + plane.z * point.z - plane.w;
}

bool isFinite(const Vector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Dividing w along with the normal keeps the plane where it is and changes only the scale of its
// values.
Vector4 scalePlane(const Vector4& plane, float divisor)
{
    return Vector4::constructXYZW(plane.x / divisor, plane.y / divisor, plane.z / divisor, plane.w / divisor);
}

// --- Queries -------------------------------------------------------------------------------

// What the query entry hands to the recursive queries: one set for every
// tree, written by each entry and read until it returns (main thread only).
struct QueryState {
    Vector3 start;
    Vector3 direction;
    Vector3 end;
    const PABTriangleRecord* records = nullptr;
    uint32_t exclusionCount = 0;
    const uint32_t* exclusions = nullptr;
};

QueryState g_query;

// A linear scan, run for each candidate triangle in each visited leaf, so the cost of a query
// grows with the list's length.
bool isExcluded(uint32_t triangle)
{
    for (uint32_t i = 0; i < g_query.exclusionCount; ++i) {
        if (g_query.exclusions[i] == triangle)
            return true;
    }
    return false;
}

// True when nothing below the node was hit; the best fraction and its
// triangle are replaced only by a strictly nearer hit.
bool queryTriangleTreeNearest(const PABTriangleTreeNode* node, uint32_t* triangle, float* fraction)
{
    if (node->isLeaf()) {
        bool missed = true;
        for (uint32_t i = 0; i < node->triangleCount; ++i) {
            const uint32_t candidate = node->triangleList[i];
            if (isExcluded(candidate))
                continue;
            float hit = 0.0f;
            if (!intersectTriangleRecord(g_query.records[candidate], g_query.start, g_query.end, &hit))
                continue;
            // Any hit clears the flag, even one farther than the best so far: the return value
            // tells whether something was hit, not whether the best changed.
            missed = false;
            if (hit < *fraction) {
                *fraction = hit;
                *triangle = candidate;
            }
        }
        return missed;
    }
    // Both children are visited when the ray meets their boxes. The boxes can overlap, so a hit on
    // the left does not rule out a nearer one on the right.
    const bool leftMissed = !node->left->intersectsRay(g_query.start, g_query.direction) ||
                            queryTriangleTreeNearest(node->left, triangle, fraction);
    const bool rightMissed = !node->right->intersectsRay(g_query.start, g_query.direction) ||
                             queryTriangleTreeNearest(node->right, triangle, fraction);
    return leftMissed && rightMissed;
}

// True when nothing below the node was hit; stops at the first hit.
bool queryTriangleTreeAny(const PABTriangleTreeNode* node)
{
    if (node->isLeaf()) {
        for (uint32_t i = 0; i < node->triangleCount; ++i) {
            const uint32_t candidate = node->triangleList[i];
            if (!isExcluded(candidate) &&
                intersectTriangleRecord(g_query.records[candidate], g_query.start, g_query.end, nullptr))
                return false;
        }
        return true;
    }
    if (node->left->intersectsRay(g_query.start, g_query.direction) && !queryTriangleTreeAny(node->left))
        return false;
    if (node->right->intersectsRay(g_query.start, g_query.direction) && !queryTriangleTreeAny(node->right))
        return false;
    return true;
}

// --- Build ---------------------------------------------------------------------------------

struct TreeBuild {
    // Three floats per position; three position indices per triangle.
    const float* positions;
    // Both arrays are borrowed and must outlive the split.
    const uint32_t* triangles;
    // Scratch space shared by all levels of the recursion. That works because a split has taken
    // its value from it before it descends.
    std::vector<float> medians;

    float coordinate(uint32_t triangle, uint32_t corner, int32_t axis) const
    {
        // Widened to size_t before multiplying, so large indices do not wrap at 32 bits.
        return positions[size_t(triangles[size_t(triangle) * 3 + corner]) * 3 + uint32_t(axis)];
    }

    PResult split(PABTriangleTreeNode* node, uint32_t depth);
};

// The middle one of three values.
float medianOfThree(float a, float b, float c)
{
    // For 5, 1, 3: min(5, 1) is 1, min(max(5, 1), 3) is 3, and the larger of the two, 3, is the
    // median.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

PResult TreeBuild::split(PABTriangleTreeNode* node, uint32_t depth)
{
    // The depth limit also bounds the recursion here, in the queries, in the clone and in the node
    // destructor.
    if (node->triangleCount <= PABTriangleTree::kLeafTriangleCount || depth >= PABTriangleTree::kMaxDepth)
        return P_OK;
    // The longest extent; ties keep the lower axis.
    const Vector3 extent = Vector3::sub(node->boxMax, node->boxMin);
    int32_t axis = 0;
    // For an extent of (2, 6, 6) y replaces x, and z does not replace y because 6 < 6 is false.
    if (extent.x < extent.y)
        axis = 1;
    if (component(extent, axis) < extent.z)
        axis = 2;

    // The split value: the middle of the distinct medians, in ascending
    // order. Medians that are not numbers cannot be ordered and are left
    // out; without any the node stays a leaf.
    medians.clear();
    for (uint32_t i = 0; i < node->triangleCount; ++i) {
        const uint32_t t = node->triangleList[i];
        const float median =
            medianOfThree(coordinate(t, 0, axis), coordinate(t, 1, axis), coordinate(t, 2, axis));
        if (!std::isnan(median))
            medians.push_back(median);
    }
    if (medians.empty())
        return P_OK;
    std::sort(medians.begin(), medians.end());
    // Removing duplicates keeps a value shared by many triangles from deciding the split: medians
    // 1, 1, 1, 4, 9 become 1, 4, 9 and give s = 4, not 1.
    medians.erase(std::unique(medians.begin(), medians.end()), medians.end());
    const float s = medians[medians.size() / 2];

    // Both children are allocated before the node or its list is touched, so a failure here leaves
    // this node an intact leaf.
    PABTriangleTreeNode* left = new (std::nothrow) PABTriangleTreeNode;
    PABTriangleTreeNode* right = new (std::nothrow) PABTriangleTreeNode;
    if (!left || !right) {
        delete left;
        delete right;
        return P_OUT_OF_MEMORY;
    }

    // Fewer than two vertices at or above s: left; two or three: right,
    // swapped to the back.
    node->leftMax = s;
    // The two bounds start at s and move apart as triangles straddle it. With s = 4, a triangle at
    // 1, 2, 6 goes left and raises leftMax to 6; one at 3, 5, 7 goes right and lowers rightMin to
    // 3. The children's boxes then overlap, but each still encloses its triangles.
    node->rightMin = s;
    uint32_t* list = node->triangleList;
    uint32_t front = 0;
    uint32_t back = node->triangleCount;
    while (front < back) {
        const uint32_t t = list[front];
        uint32_t above = 0;
        float aboveValue = s;
        float belowValue = s;
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const float value = coordinate(t, corner, axis);
            // A coordinate that is not a number fails this test and counts as below s.
            if (value >= s) {
                ++above;
                aboveValue = value;
            } else {
                belowValue = value;
            }
        }
        if (above < 2) {
            // With exactly one vertex above, aboveValue is that vertex; with none, the triangle
            // lies below s and cannot raise the bound. The test for two above uses belowValue in
            // the same way.
            if (above == 1 && aboveValue > node->leftMax)
                node->leftMax = aboveValue;
            ++front;
        } else {
            if (above == 2 && belowValue < node->rightMin)
                node->rightMin = belowValue;
            // Front stays put after the swap, since the triangle brought there from the back has
            // not been classified yet.
            --back;
            std::swap(list[front], list[back]);
        }
    }
    // With all triangles on one side the split gains nothing. The axis and child pointers are
    // still untouched, so the node stays a leaf with the same triangles in a possibly different
    // order.
    if (front == 0 || front == node->triangleCount) {
        delete left;
        delete right;
        return P_OK;
    }

    node->axis = axis;
    node->left = left;
    node->right = right;
    // A child's box is the parent's with only one bound on the split axis replaced; it is not
    // refitted to the triangles on the other axes.
    left->boxMin = node->boxMin;
    left->boxMax = node->boxMax;
    setComponent(&left->boxMax, axis, node->leftMax);
    left->triangleList = list;
    left->triangleCount = front;
    right->boxMin = node->boxMin;
    right->boxMax = node->boxMax;
    setComponent(&right->boxMin, axis, node->rightMin);
    // The children share the parent's array: left has entries 0 to front - 1, right the rest.
    // Splitting a child reorders only its own part.
    right->triangleList = list + front;
    right->triangleCount = node->triangleCount - front;
    const PResult result = split(left, depth + 1);
    // After a failure on the left the right side is not split; the caller clears the whole tree.
    return result != P_OK ? result : split(right, depth + 1);
}

// The node's hierarchy copied below the clone's node, lists pointing at the
// same places of the clone's index array.
PResult cloneHierarchy(const PABTriangleTreeNode& node, const uint32_t* indices, PABTriangleTreeNode* copy,
                       uint32_t* copyIndices)
{
    copy->boxMin = node.boxMin;
    copy->boxMax = node.boxMax;
    copy->leftMax = node.leftMax;
    copy->rightMin = node.rightMin;
    copy->axis = node.axis;
    copy->triangleCount = node.triangleCount;
    // The list is rebased by its offset: a node starting at entry 12 of the source array starts at
    // entry 12 of the copy.
    copy->triangleList = node.triangleList ? copyIndices + (node.triangleList - indices) : nullptr;
    if (node.isLeaf())
        return P_OK;
    // Attached to the copy at once, so that clearing the clone after a failure also frees a
    // half-made hierarchy.
    copy->left = new (std::nothrow) PABTriangleTreeNode;
    copy->right = new (std::nothrow) PABTriangleTreeNode;
    if (!copy->left || !copy->right)
        return P_OUT_OF_MEMORY;
    const PResult result = cloneHierarchy(*node.left, indices, copy->left, copyIndices);
    return result != P_OK ? result : cloneHierarchy(*node.right, indices, copy->right, copyIndices);
}

} // namespace

// --- Nodes ---------------------------------------------------------------------------------

PABTriangleTreeNode::PABTriangleTreeNode()
    : boxMin(Vector3::constructSplat(kFloatMax)), boxMax(Vector3::constructSplat(kFloatMax))
{
}

// Frees the subtree recursively. The triangle lists are left alone because they point into the
// index array owned by the tree.
PABTriangleTreeNode::~PABTriangleTreeNode()
{
    delete left;
    delete right;
}

bool PABTriangleTreeNode::intersectsRay(const Vector3& origin, const Vector3& direction) const
{
    return intersectRayAABB(boxMin, boxMax, origin, direction);
}

// Intersects the ray's parameter ranges for the three pairs of box faces and fails when the common
// range is empty or wholly behind the origin. Nothing limits it to a segment's end, so a box
// beyond the end still passes and the triangle test has to reject what is inside. A ray from x = 0
// with direction 2 meets a box from x = 4 to 8 for parameters 2 to 4.
bool intersectRayAABB(const Vector3& boxMin, const Vector3& boxMax, const Vector3& origin,
                      const Vector3& direction)
{
    float tmin = -kFloatMax;
    float tmax = kFloatMax;
    for (int32_t i = 0; i < 3; ++i) {
        const float o = component(origin, i);
        const float d = component(direction, i);
        const float low = component(boxMin, i);
        const float high = component(boxMax, i);
        // A ray parallel to these faces would divide by zero. It misses when the origin is outside
        // them, and otherwise this axis sets no limit.
        if (d == 0.0f) {
            if (o < low || o > high)
                return false;
            continue;
        }
        const float t1 = (low - o) / d;
        const float t2 = (high - o) / d;
        // The smaller quotient is the entry whichever way the ray points, so a negative direction
        // needs no swap.
        tmin = std::max(tmin, std::min(t1, t2));
        tmax = std::min(tmax, std::max(t1, t2));
        if (tmax < 0.0f || tmax < tmin)
            return false;
    }
    return true;
}

// --- Tree ----------------------------------------------------------------------------------

PABTriangleTree::PABTriangleTree(PDatabase* database, const char* name) : PObject(database, name)
{
}

PABTriangleTree::~PABTriangleTree() = default;

PClassDescriptor* PABTriangleTree::classDescriptor()
{
    return PElementSchema::find("ZAVZABTRIANGLETREE");
}

const PClassDescriptor* PABTriangleTree::getType() const
{
    return classDescriptor();
}

PObject* PABTriangleTree::create(PBlockPool*, PDatabase* database, const char* name)
{
    return PObject::createInPool<PABTriangleTree>(nullptr, database, name);
}

void PABTriangleTree::clear()
{
    // The root is a member of the tree, so only its children are deleted and its fields are reset
    // by hand.
    delete m_root.left;
    delete m_root.right;
    m_root.left = nullptr;
    m_root.right = nullptr;
    m_root.axis = PABTriangleTreeNode::kLeaf;
    m_root.triangleList = nullptr;
    m_root.triangleCount = 0;
    m_root.boxMin = Vector3::constructSplat(kFloatMax);
    m_root.boxMax = Vector3::constructSplat(kFloatMax);
    m_triangleRecords.reset();
    m_triangleIndices.reset();
    m_triangleCount = 0;
}

PResult PABTriangleTree::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PABTriangleTree* tree = static_cast<PABTriangleTree*>(clone);
    // Drops what the clone held before, including any pointers into arrays that are about to be
    // replaced.
    tree->clear();
    if (m_triangleCount > 0) {
        tree->m_triangleRecords.reset(new (std::nothrow) PABTriangleRecord[m_triangleCount]);
        tree->m_triangleIndices.reset(new (std::nothrow) uint32_t[m_triangleCount]);
        if (!tree->m_triangleRecords || !tree->m_triangleIndices) {
            tree->clear();
            return P_OUT_OF_MEMORY;
        }
        std::memcpy(tree->m_triangleRecords.get(), m_triangleRecords.get(),
                    sizeof(PABTriangleRecord) * m_triangleCount);
        std::memcpy(tree->m_triangleIndices.get(), m_triangleIndices.get(),
                    sizeof(uint32_t) * m_triangleCount);
        tree->m_triangleCount = m_triangleCount;
    }
    // Runs for a tree without triangles too, copying the root's box and leaf state.
    result = cloneHierarchy(m_root, m_triangleIndices.get(), &tree->m_root, tree->m_triangleIndices.get());
    if (result != P_OK)
        tree->clear();
    return result;
}

// Returns true for a miss and false for a hit. When the root's box is missed, the outputs are not
// written; when only the triangles are missed, the fraction ends as kFloatMax and the triangle
// keeps the caller's value.
bool PABTriangleTree::findNearestHit(uint32_t* triangle, float* fraction, const Vector3& start,
                                     const Vector3& direction, const Vector3& end, uint32_t exclusionCount,
                                     const uint32_t* exclusionList)
{
    uint32_t localTriangle = 0;
    float localFraction = 0.0f;
    if (!triangle)
        triangle = &localTriangle;
    if (!fraction)
        fraction = &localFraction;
    if (!m_root.intersectsRay(start, direction))
        return true;
    g_query.start = start;
    g_query.direction = direction;
    g_query.end = end;
    g_query.records = m_triangleRecords.get();
    // A null list means no exclusions, whatever count came with it.
    g_query.exclusionCount = exclusionList ? exclusionCount : 0;
    // The fraction must start at the largest value, because the recursion accepts only hits
    // strictly below it.
    g_query.exclusions = exclusionList;
    *fraction = kFloatMax;
    return queryTriangleTreeNearest(&m_root, triangle, fraction);
}

// Also returns true for a miss. It stops at the first triangle found, so it suits callers that
// need no position or order.
bool PABTriangleTree::findAnyHit(const Vector3& start, const Vector3& direction, const Vector3& end,
                                 uint32_t exclusionCount, const uint32_t* exclusionList)
{
    if (!m_root.intersectsRay(start, direction))
        return true;
    g_query.start = start;
    g_query.direction = direction;
    g_query.end = end;
    g_query.records = m_triangleRecords.get();
    g_query.exclusionCount = exclusionList ? exclusionCount : 0;
    g_query.exclusions = exclusionList;
    return queryTriangleTreeAny(&m_root);
}

// --- Records -------------------------------------------------------------------------------

// A plane value of exactly 0 counts as non-negative, so a segment that
// only touches the plane from the positive side does not cross it. X is the
// crossing point multiplied by w (> 0 for a true crossing), so the edge
// planes are tested without a division.
bool intersectTriangleRecord(const PABTriangleRecord& record, const Vector3& start, const Vector3& end,
                             float* fraction)
{
    // Signed distances of the two ends from the triangle's plane; the segment can cross only if
    // their signs differ.
    const float d0 = evaluatePlane(record.trianglePlane, start);
    const float d1 = evaluatePlane(record.trianglePlane, end);
    if ((d0 < 0.0f) == (d1 < 0.0f))
        return false;
    float w;
    Vector3 crossing;
    // The two branches are ordered to keep w positive for ends strictly on opposite sides. For d0
    // = 3 and d1 = -1, w is 4 and the crossing is 3 · end + start, four times the true point; the
    // fraction is 3 / 4.
    if (d1 > 0.0f) {
        w = d1 - d0;
        crossing = Vector3::sub(Vector3::scale(start, d1), Vector3::scale(end, d0));
    } else {
        w = d0 - d1;
        crossing = Vector3::sub(Vector3::scale(end, d0), Vector3::scale(start, d1));
    }
    // Plane U is 0 along edge ab and 1 at c, so p / w is the weight of c at the crossing point.
    const float p = dotVector3(record.edgePlaneU.getXYZ(), crossing) - record.edgePlaneU.w * w;
    // Written as a negated condition so that values that are not numbers are rejected as well.
    if (!(p >= 0.0f && w >= p))
        return false;
    // Plane V is 0 along edge bc and 1 at a, so q / w is the weight of a. The weight of b is what
    // remains, which is why p + q may not exceed w.
    const float q = dotVector3(record.edgePlaneV.getXYZ(), crossing) - record.edgePlaneV.w * w;
    if (!(q >= 0.0f && w >= p + q))
        return false;
    // The sign of d0 depends on the side the segment starts from; the absolute value gives 0 at
    // the start and 1 at the end either way.
    if (fraction)
        *fraction = std::fabs(d0 / w);
    return true;
}

PABTriangleRecord makeTriangleRecord(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // With a zero normal and w = 1, any finite point evaluates to -1. Both ends then have the same
    // sign, so such a record is never hit, yet it keeps its place and the numbering stays in step
    // with the mesh.
    const Vector4 never = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f);
    const PABTriangleRecord degenerate = {never, never, never};
    const Vector3 e1 = Vector3::sub(b, a);
    const Vector3 e2 = Vector3::sub(c, a);
    // The negated comparisons also catch lengths that are not numbers.
    if (!(lengthSqrVector3(e1) > 0.0f) || !(lengthSqrVector3(e2) > 0.0f))
        return degenerate;
    // Three vertices on one line have edges of length but no normal: the
    // cross product's length says so, not the planes it would give.
    const Vector3 cross = crossVector3(normalizeVector3(e1), normalizeVector3(e2));
    if (!(lengthSqrVector3(cross) > 0.0f))
        return degenerate;
    const Vector3 n = normalizeVector3(cross);
    PABTriangleRecord record;
    record.trianglePlane = Vector4::constructFromVector3W(n, dotVector3(n, a));
    // Perpendicular to both the edge and the normal, so the plane through a with this normal
    // contains the whole edge ab.
    const Vector3 u = crossVector3(e1, n);
    const Vector4 planeU = Vector4::constructFromVector3W(u, dotVector3(u, a));
    const float atC = evaluatePlane(planeU, c);
    const Vector3 v = crossVector3(Vector3::sub(c, b), n);
    const Vector4 planeV = Vector4::constructFromVector3W(v, dotVector3(v, b));
    const float atA = evaluatePlane(planeV, a);
    // These values are the divisors below; zero would mean that the opposite vertex lies on the
    // edge's plane.
    if (atC == 0.0f || atA == 0.0f)
        return degenerate;
    // Makes the plane's value exactly the weight the intersection test expects: if it gives 8 at
    // c, dividing by 8 gives 1 there and leaves 0 on the edge.
    record.edgePlaneU = scalePlane(planeU, atC);
    record.edgePlaneV = scalePlane(planeV, atA);
    // Very large or very thin triangles can overflow in the steps above; they are stored as
    // records that are never hit.
    if (!isFinite(record.trianglePlane) || !isFinite(record.edgePlaneU) || !isFinite(record.edgePlaneV))
        return degenerate;
    return record;
}

// All mesh checks come before the tree is cleared, so a rejected mesh leaves the old tree as it
// was. A failed allocation of the arrays or nodes, in contrast, leaves it empty.
PResult buildTriangleTree(PABTriangleTree* tree, PMesh* mesh)
{
    if (!tree || !mesh)
        return P_NULL_POINTER;
    // Positions: the first three floats of every element of the stream.
    PRenderStream* stream =
        mesh->getPositionStream() >= 0 ? mesh->getStream(uint32_t(mesh->getPositionStream())) : nullptr;
    PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    if (!block || stream->getSubStream() < 0 || uint32_t(stream->getSubStream()) >= block->getStreamCount())
        return P_INVALID_ARGUMENT;
    const PDataBlock::Stream* layout = block->getStream(uint32_t(stream->getSubStream()));
    const PDataTypeInfo* type = layout ? layout->dataType : nullptr;
    const PDataTypeInfo* base = type ? getDataTypeInfo(type->componentType) : nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(block->getData());
    const uint32_t positionCount = block->getElementCount();
    if (!base || std::strcmp(base->name, "float") != 0 || type->componentCount < 3 || !data ||
        positionCount == 0)
        return P_INVALID_ARGUMENT;
    // The last element needs only its own bytes, not a full stride: 10 elements of 12 bytes with
    // stride 32 and offset 0 end at 32 · 9 + 12 = 300. The sum is taken in 64 bits so that it
    // cannot wrap past the check.
    const uint64_t end = uint64_t(layout->stride) * (positionCount - 1) + layout->offset + type->elementSize;
    if (end > block->getSize())
        return P_INVALID_ARGUMENT;
    const uint32_t triangleCount = mesh->getTriangleCount();
    const uint32_t* triangles = mesh->getTriangles();
    if (triangleCount > 0 && !triangles)
        return P_INVALID_ARGUMENT;
    // Checked once here, because the build later uses these indices without a bounds test.
    for (size_t i = 0; i < size_t(triangleCount) * 3; ++i) {
        if (triangles[i] >= positionCount)
            return P_INVALID_ARGUMENT;
    }

    std::vector<float> positions(size_t(positionCount) * 3);
    // Starts inside out, so the first ordinary coordinate sets both bounds. Coordinates that are
    // not numbers fail both comparisons and leave the box alone. Positions that no triangle uses
    // still widen it.
    Vector3 boxMin = Vector3::constructSplat(kFloatMax);
    Vector3 boxMax = Vector3::constructSplat(-kFloatMax);
    for (uint32_t p = 0; p < positionCount; ++p) {
        float* out = &positions[size_t(p) * 3];
        // Copies three floats into a tightly packed array; memcpy also copes with a stride or
        // offset that leaves the source unaligned.
        std::memcpy(out, data + layout->offset + size_t(p) * layout->stride, 12);
        for (int32_t axis = 0; axis < 3; ++axis) {
            if (out[axis] < component(boxMin, axis))
                setComponent(&boxMin, axis, out[axis]);
            if (out[axis] > component(boxMax, axis))
                setComponent(&boxMax, axis, out[axis]);
        }
    }

    tree->clear();
    if (triangleCount > 0) {
        tree->m_triangleRecords.reset(new (std::nothrow) PABTriangleRecord[triangleCount]);
        tree->m_triangleIndices.reset(new (std::nothrow) uint32_t[triangleCount]);
        if (!tree->m_triangleRecords || !tree->m_triangleIndices) {
            tree->clear();
            return P_OUT_OF_MEMORY;
        }
    }
    const auto position = [&](uint32_t index) {
        const float* p = &positions[size_t(index) * 3];
        return Vector3::constructXYZ(p[0], p[1], p[2]);
    };
    for (uint32_t t = 0; t < triangleCount; ++t) {
        tree->m_triangleRecords[t] = makeTriangleRecord(
            position(triangles[t * 3]), position(triangles[t * 3 + 1]), position(triangles[t * 3 + 2]));
        // The list starts as 0, 1, 2 and so on. The split permutes only this list and never the
        // records.
        tree->m_triangleIndices[t] = t;
    }
    tree->m_triangleCount = triangleCount;
    PABTriangleTreeNode& root = tree->m_root;
    root.boxMin = boxMin;
    root.boxMax = boxMax;
    root.triangleList = tree->m_triangleIndices.get();
    root.triangleCount = triangleCount;
    // The build borrows the local positions and the mesh's indices only for the split; the
    // finished tree keeps no pointer to either.
    TreeBuild build{positions.data(), triangles, {}};
    const PResult result = build.split(&root, 0);
    if (result != P_OK)
        tree->clear();
    return result;
}

// --- Box tests -----------------------------------------------------------------------------

bool intersectRayBox(const Matrix4& matrix, const Vector3& boxMin, const Vector3& boxMax,
                     const Vector3& start, const Vector3& direction, float* distance)
{
    // The matrix takes the ray into the box's space. The direction is not normalised afterwards,
    // so the distance found stays a multiple of the caller's direction vector.
    const Vector3 s = matrix.transformPoint(Point3::constructXYZ(start.x, start.y, start.z));
    const Vector3 d = matrix.transformVector(direction);
    if (!isFinite(s) || !isFinite(d))
        return false;
    bool inside = true;
    for (int32_t i = 0; i < 3; ++i) {
        const float value = component(s, i);
        // Strict comparisons: a start exactly on a face counts as outside and is left to the range
        // test.
        if (!(value > component(boxMin, i) && value < component(boxMax, i)))
            inside = false;
    }
    float tmin = -kFloatMax;
    float tmax = kFloatMax;
    bool passed = true;
    for (int32_t i = 0; i < 3 && passed; ++i) {
        const float o = component(s, i);
        const float di = component(d, i);
        const float low = component(boxMin, i);
        const float high = component(boxMax, i);
        if (di != 0.0f) {
            float t1 = (low - o) / di;
            float t2 = (high - o) / di;
            // Puts the entry before the exit when the ray runs towards the lower face.
            if (t2 < t1)
                std::swap(t1, t2);
            tmin = std::max(t1, tmin);
            tmax = std::min(t2, tmax);
            if (tmax < tmin || tmax < 0.0f)
                passed = false;
        } else if (o < low || o > high) {
            passed = false;
        }
    }
    // A start inside the box is a hit whatever the range test concluded.
    if (!inside && !passed)
        return false;
    // From inside, the distance is to the exit; from outside, to the entry. For a box from -1 to 1
    // and a ray along x with direction 1, a start at x = 0 gives 1 and a start at x = -3 gives 2.
    // From inside with a zero direction no axis sets a limit, and the result is kFloatMax.
    if (distance)
        *distance = inside && tmin < 0.0f ? tmax : tmin;
    return true;
}

// --- Utility -------------------------------------------------------------------------------

PUtilityIntersectMesh* PUtilityIntersectMesh::instance()
{
    // Made on the first call; later calls return the same object.
    static PUtilityIntersectMesh utility;
    return &utility;
}

} // namespace Zaviz
