// Triangle trees (element ZAVZABTRIANGLETREE): an axis-aligned box tree
// over the triangles of a run-time mesh, answering which triangle a segment
// meets first (picking) or whether it meets any. Each triangle keeps three
// precomputed planes, so a triangle test is two plane evaluations for the
// crossing and at most two dot products more. A tree copies what it needs
// from its mesh: editing the mesh afterwards does not change it.
//
// The queries keep the segment and the exclusion list in one module-level
// state while they run: they are called from the main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/attributes/PUtility.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PMesh;

// Three planes (x, y, z, w), each evaluated at P as x*Px + y*Py + z*Pz - w.
struct PABTriangleRecord {
    // Unit normal and distance: positive on the side the normal points to.
    Vector4 trianglePlane;
    // 0 on the edge from the first to the second vertex, 1 at the third.
    Vector4 edgePlaneU;
    // 0 on the edge from the second to the third vertex, 1 at the first.
    Vector4 edgePlaneV;
};

struct PABTriangleTreeNode {
    static constexpr int32_t kLeaf = 3;

    PABTriangleTreeNode();
    // Deletes both children (and so the whole subtree).
    ~PABTriangleTreeNode();
    PABTriangleTreeNode(const PABTriangleTreeNode&) = delete;
    PABTriangleTreeNode& operator=(const PABTriangleTreeNode&) = delete;

    bool isLeaf() const { return axis == kLeaf; }
    // The slab test of the ray origin + t * direction, t >= 0, against the
    // node's box; a zero direction component misses when the origin lies
    // outside the box on that axis.
    bool intersectsRay(const Vector3& origin, const Vector3& direction) const;

    Vector3 boxMin;
    Vector3 boxMax;
    // The children's bounds on the split axis found while splitting.
    float leftMax = 0.0f;
    float rightMin = 0.0f;
    // 0 x, 1 y, 2 z; kLeaf for a leaf.
    int32_t axis = kLeaf;
    // A contiguous run of the tree's triangle index array.
    uint32_t* triangleList = nullptr;
    uint32_t triangleCount = 0;
    PABTriangleTreeNode* left = nullptr;
    PABTriangleTreeNode* right = nullptr;
};

class PABTriangleTree : public PObject {
public:
    // Leaves hold at most this many triangles unless they cannot be split.
    static constexpr uint32_t kLeafTriangleCount = 8;
    // Nodes this deep stay leaves, so the build and the queries recurse a
    // bounded depth whatever the mesh holds.
    static constexpr uint32_t kMaxDepth = 64;

    PABTriangleTree(PDatabase* database, const char* name);
    ~PABTriangleTree() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    // The class's create callback: trees come from the heap, never from a
    // class pool.
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* name);

    // Copies the triangle index array, the records and the whole node
    // hierarchy: 13 when memory runs out.
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // The nearest triangle the segment S..E meets; D points from S towards
    // E (any positive length) and steers the box tests. Answers true when
    // nothing was hit; otherwise triangle holds the mesh's triangle number
    // and fraction the hit's place on the segment (0 at S, 1 at E). On equal
    // fractions the triangle tested first wins. Triangles listed in the
    // exclusion list are never reported.
    bool findNearestHit(uint32_t* triangle, float* fraction, const Vector3& start, const Vector3& direction,
                        const Vector3& end, uint32_t exclusionCount, const uint32_t* exclusionList);
    // True when the segment meets no triangle (stops at the first hit).
    bool findAnyHit(const Vector3& start, const Vector3& direction, const Vector3& end,
                    uint32_t exclusionCount, const uint32_t* exclusionList);

    const PABTriangleTreeNode& getRoot() const { return m_root; }
    uint32_t getTriangleCount() const { return m_triangleCount; }
    const PABTriangleRecord* getTriangleRecords() const { return m_triangleRecords.get(); }

private:
    friend PResult buildTriangleTree(PABTriangleTree* tree, PMesh* mesh);
    // Drops the records, the index array and the hierarchy.
    void clear();

    PABTriangleTreeNode m_root;
    std::unique_ptr<PABTriangleRecord[]> m_triangleRecords;
    std::unique_ptr<uint32_t[]> m_triangleIndices;
    uint32_t m_triangleCount = 0;
};

// Builds the records and the hierarchy from the mesh's position stream and
// triangles, replacing what the tree held: 1 null argument; 5 when the mesh
// has no position stream of at least three floats with data, or a triangle
// names a position past the stream; 13 out of memory.
PResult buildTriangleTree(PABTriangleTree* tree, PMesh* mesh);

// The record of the triangle A, B, C. A triangle without area (two equal
// vertices, three on one line) gets three planes (0, 0, 0, 1), which no
// segment crosses.
PABTriangleRecord makeTriangleRecord(const Vector3& a, const Vector3& b, const Vector3& c);

// Whether the segment start..end crosses the record's triangle (either
// side, edges included), with the crossing's fraction of the segment (0 at
// start, 1 at end). A segment that only reaches the plane from the
// negative side does not cross it; one starting in it does.
bool intersectTriangleRecord(const PABTriangleRecord& record, const Vector3& start, const Vector3& end,
                             float* fraction);

// The slab test of the ray origin + t * direction, t >= 0, against the box
// (min, max): a zero direction component misses when the origin lies
// outside the slab on that axis; an origin inside the box hits.
bool intersectRayAABB(const Vector3& boxMin, const Vector3& boxMax, const Vector3& origin,
                      const Vector3& direction);

// The slab test of the line start + t * direction against the box, in the
// space the matrix maps into (the caller passes a node's inverse world
// matrix). On a hit the distance (in units of the transformed direction) is
// the entry, or the exit for a start strictly inside the box. A start or a
// direction that the matrix makes non-finite (a node scaled to nothing)
// misses.
bool intersectRayBox(const Matrix4& matrix, const Vector3& boxMin, const Vector3& boxMax,
                     const Vector3& start, const Vector3& direction, float* distance);

// "IntersectMesh" (priority 255): the triangle trees need no start or stop
// work.
class PUtilityIntersectMesh : public PUtility {
public:
    PUtilityIntersectMesh() : PUtility("IntersectMesh", 255) {}

    static PUtilityIntersectMesh* instance();
};

} // namespace Zaviz
