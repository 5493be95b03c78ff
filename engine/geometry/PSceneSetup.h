// The engine's convenience layer: small scene pieces built in code instead of
// loaded from scene files. Objects are created and entered under names that
// no object of the database uses yet; every function deletes what it made
// when a later step fails, so a failed call leaves the database as it was.
#pragma once

#include <cstdint>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PDataBlock.h"

namespace Zaviz {

class PAnimation;
class PAnimationSet;
class PCameraNode;
class PLightNode;
class PModifierNetwork;
class PRenderDataSource;
class PSegmentSet;
class PTexture;
class PTimeScaleOffsetController;
class PVisibleRenderNode;

// Creates an object of T's element type under the name and enters it in the
// database: null with 18 when another object has the name, with 13 when the
// object ends up without its name, or with the entering result (the object
// is then deleted). The result is stored when asked for.
template <class T> T* createAndAddObject(PDatabase* database, const char* name, PResult* result = nullptr)
{
    PResult code = P_NULL_POINTER;
    if (database && name && database->hasObjectNamed(name))
        code = P_DUPLICATE_NAME;
    PObject* object = code != P_DUPLICATE_NAME && database
                          ? database->createObject(T::classDescriptor(), name, &code)
                          : nullptr;
    if (object && !object->getName()) {
        delete object;
        object = nullptr;
        code = P_OUT_OF_MEMORY;
    }
    if (object) {
        code = database->addObject(object);
        if (code != P_OK) {
            delete object;
            object = nullptr;
        }
    }
    if (!object && code == P_OK)
        code = P_OUT_OF_MEMORY;
    if (result)
        *result = code;
    return static_cast<T*>(object);
}

// The same in the node's database, the new node then attached as the node's
// child (deleted, with the attaching result, when that fails).
template <class T> T* createChild(PNode* parent, const char* name, PResult* result = nullptr)
{
    if (!parent) {
        if (result)
            *result = P_NULL_POINTER;
        return nullptr;
    }
    PResult code = P_OK;
    T* child = createAndAddObject<T>(parent->getDatabase(), name, &code);
    if (child) {
        code = parent->addChild(child);
        if (code != P_OK) {
            delete child;
            child = nullptr;
        }
    }
    if (result)
        *result = code;
    return child;
}

// The first scene root of the database, or null.
PNode* getFirstSceneRoot(PDatabase* database);

namespace Extra {

// A camera node "simpleCamera" under the parent, moved by (x, y, z); null on
// failure.
PCameraNode* createSimpleCamera(PNode* parent, float x, float y, float z);
// An orthographic camera "simpleFullScreenCamera" under the parent over
// -1..1 in both directions, near plane -1, far plane 1; null on failure.
PCameraNode* createSimpleFullScreenCamera(PNode* parent);
// A light "simpleLight" under the parent, moved by (x, y, z), of the colour.
PLightNode* createSimpleLight(PNode* parent, float x, float y, float z, float red, float green, float blue);

// A texture drawn into: render target, no local copy, no automatic mip maps,
// one level of the size and format (its error is returned), both filters the
// given one, clamped on both axes (wrap 2).
PResult setupRenderTargetTexture(PTexture* texture, uint32_t width, uint32_t height, uint32_t texelFormat,
                                 uint32_t filter);

// A render data source under the name with one data block per stream, each
// of the vertex count and the stream's types, and, for an index count above
// 0, an index source of the index type, count and primitive (without one the
// source takes the primitive). 1 for no database, name or streams; 5 for no
// vertices or a stream of an unknown data type or without render type; 14
// when the index source cannot be made; the engine's own codes otherwise.
// On failure nothing it made is left in the database.
PRenderDataSource* createRenderDataSource(PDatabase* database, const char* name, uint32_t vertexCount,
                                          uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                                          uint32_t streamCount, const PDataBlock::StreamTypeIndex* streams,
                                          PResult* result = nullptr);
// A segment set under the name whose one segment is such a source (named
// from "source").
PSegmentSet* createSegmentSet(PDatabase* database, const char* name, uint32_t vertexCount,
                              uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                              uint32_t streamCount, const PDataBlock::StreamTypeIndex* streams,
                              PResult* result = nullptr);

// "fullscreenSegmentSet": one triangle over the whole clip square, streams
// "ScreenVertex" (float3) and "ST" (float2). Upright, the texture's v runs
// down the screen from its top edge; u = v = 1 maps the screen onto 0..1.
PSegmentSet* createFullscreenSegmentSet(PDatabase* database, float uScale, float vScale, PResult* result,
                                        bool upright);
// "cameraSpaceSegmentSet": the rectangle x0..x1 by y0..y1 as a triangle
// strip, streams "ScreenVertex" (float2) and "ST" (float2).
PSegmentSet* createCameraSpaceSegmentSet(PDatabase* database, float x0, float x1, float y0, float y1,
                                         PResult* result);
// The full-screen triangle ready to draw: an upright full-screen segment set,
// a scene root "fullScreenRoot" with a render node "fullScreenNode" whose one
// render stream instance is "fullScreenInstance" (unique names), drawing the
// set's source. The caller gives the instance its shader. The node, or null.
PVisibleRenderNode* createFullScreenGeometry(PDatabase* database, PResult* result);

// An animation network playing the animation on the root: time interval,
// animation and target blender controllers and a simple-hierarchy network
// instance. 1 without a database, set, animation or root.
PResult setupSimpleAnimation(PDatabase* database, PAnimationSet* set, PAnimation* animation, PNode* root);
// setupSimpleAnimation for every animation of every set of the database on
// every scene root; the first non-zero result.
PResult setupAllSimpleAnimations(PDatabase* database);
// Changes the controller's scale and moves its offset so that the time it
// answers does not jump.
void setTimeScaleKeepingTime(PTimeScaleOffsetController* controller, float scale);
// Formats into 16,384 bytes and hands the text to the engine's print
// callback.
void printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Builders of simple shapes: triangles over 16-bit indices, streams float3
// "Vertex", float3 "Normal" and float2 "ST" unless said.
// "cubeSegmentSet": each face a grid of divisions x divisions cells; a zero
// y or z size takes x.
PSegmentSet* createCubeSegmentSet(PDatabase* database, float sizeX, float sizeY, float sizeZ,
                                  uint32_t divisions, PResult* result);
// "skyboxSegmentSet": the 8 corners of a cube of the size seen from inside,
// all three streams float3 (the texture coordinate is the corner's
// direction).
PSegmentSet* createSkyBoxSegmentSet(PDatabase* database, float size, PResult* result);
// "cylinderSegmentSet": stacks + 1 rings of slices + 1 points about the y
// axis from 0 to the height, with fans closing the ends when asked.
PSegmentSet* createCylinderSegmentSet(PDatabase* database, bool caps, float radiusX, float radiusZ,
                                      float height, uint32_t stacks, uint32_t slices, PResult* result);
// "sphereSegmentSet": (rings + 1) x (segments + 1) vertices of an ellipsoid.
PSegmentSet* createSphereSegmentSet(PDatabase* database, float radiusX, float radiusY, float radiusZ,
                                    uint32_t rings, uint32_t segments, PResult* result);
// "floorSegmentSet": a rectangle in the x/z plane, streams float3 "Vertex",
// float2 "ST" and float4 "Color" (white).
PSegmentSet* createFloorSegmentSet(PDatabase* database, float extentX, float extentZ, float scaleU,
                                   float scaleV, PResult* result);

// Copies every scene root of the other database into the node's database
// and attaches each copy as a child of the node: 1 null node, 5 the node's
// own database, 14 when the other database cannot be held (or is not
// loaded); the first failure otherwise.
PResult instanceDatabase(PNode* node, uint32_t databaseId);
// A modifier network "<modifier>_Network" of the one registered modifier,
// compiled: 1 null argument, 19 no modifier of that name; deleted on any
// failure.
PModifierNetwork* createModifierNetwork(PDatabase* database, const char* modifierName,
                                        PResult* result = nullptr);

} // namespace Extra

} // namespace Zaviz
