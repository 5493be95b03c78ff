// Free functions the framework and the game use on scene nodes: finding
// nodes by the name the artists gave them ("COLLADANodeName" user
// attribute; a "_PIVOT" node the exporter inserted answers for its parent),
// moving and rotating nodes, switching subtrees on and off, the parameters
// of the characters' shaders across a subtree, colour and angle arithmetic
// and a few database dumps for debugging.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/math/Matrix4.h"

namespace Zaviz {
class PDatabase;
class PMesh;
class PNode;
class PObject;
class PRenderNode;
class PShaderInstance;
class PShaderParameterObject;
class PTexture;
} // namespace Zaviz

// --- Finding nodes -------------------------------------------------------------------------
// The "COLLADANodeName" text of the first user-attribute list among the
// object's user data; "" when there is none.
const char* GetColladaNodeName(const Zaviz::PObject* object);
// The first node of the database (in its object order) of that COLLADA
// name; for a node whose own name contains "_PIVOT", its parent. Null when
// none.
Zaviz::PNode* FindNodeByColladaName(Zaviz::PDatabase* database, const char* name);
// The first render node, or texture, of that COLLADA name (no pivot rule).
Zaviz::PRenderNode* FindRenderNodeByColladaName(Zaviz::PDatabase* database, const char* name);
Zaviz::PTexture* FindTextureByColladaName(Zaviz::PDatabase* database, const char* name);
// Depth first, the node itself first, then each child in order.
Zaviz::PNode* FindChildByColladaName(Zaviz::PNode* node, const char* name);
// True when a is b or one of b's ancestors.
bool IsNodeOrAncestor(const Zaviz::PNode* a, const Zaviz::PNode* b);
// Sets the COLLADA name in the node's first user-attribute list, adding
// the attribute, or a list (named from "PUserAttributeList") holding it,
// when missing: false when it cannot be stored.
bool SetColladaNodeName(Zaviz::PNode* node, const char* name);

// --- Picking ---------------------------------------------------------------------------------
// The node's picking mesh, with a triangle tree as the mesh's user data,
// made from the first source of its first render instance (positions of
// the "Vertex" stream) and kept as user data of the source and of the node;
// a source that carries one already shares it. The node's own mesh when it
// has one. Null when the node draws no render-stream source, and, logged,
// when the mesh cannot be built: the node cannot be picked.
Zaviz::PMesh* AttachPickingMesh(Zaviz::PRenderNode* node);

// --- Transforms ----------------------------------------------------------------------------
// The local transform becomes the parent's inverse world matrix times the
// matrix (affine; the matrix itself for a root); the world matrix follows.
void SetNodeWorldMatrix(Zaviz::PNode* node, const Matrix4& world);
// The up-to-date world matrix with its translation replaced.
void SetNodeWorldPosition(Zaviz::PNode* node, const Vector3& position);
Vector3 GetNodeWorldPosition(Zaviz::PNode* node);
// The local rotation becomes angle (radians) about the unit axis (any scale
// is lost), the local translation kept; the world matrix follows.
void SetNodeRotation(Zaviz::PNode* node, const Vector3& axis, float angle);
// Turns the local transform about the node's own local position; the world
// matrix is left to the next update.
void RotateNodeAboutOwnPosition(Zaviz::PNode* node, const Vector3& axis, float angle);
// The matrix's rotation about "X", "Y" or "Z" in 0..2pi (0 for another
// text).
float GetRotationAngle(const Matrix4& matrix, const char* axis);
// (projection x view) x the world matrix's translation, divided by its w
// and by 2, so that on-screen x and y lie in -0.5..0.5; all zero when the
// point lands at w = 0.
Vector4 ProjectToScreen(const Matrix4& world, const Matrix4& view, const Matrix4& projection);
void SetNodeEnabledRecursive(Zaviz::PNode* node, bool enabled);

// --- Character shaders ---------------------------------------------------------------------
// Each walks the node and its descendants and acts on the shader instance
// of the first render instance of each render node whose shader group's
// name contains "Character".
void SetCharacterGreyscale(Zaviz::PNode* node, bool on);
void SetCharacterFogEnabled(Zaviz::PNode* node, bool on);
void SetCharacterFogObjects(Zaviz::PNode* node, Zaviz::PShaderParameterObject* useFog,
                            Zaviz::PShaderParameterObject* fogStart, Zaviz::PShaderParameterObject* fogEnd,
                            Zaviz::PShaderParameterObject* fogColor);
// Lights and colours where given (null skips a light); the ambient colour
// always.
void SetCharacterLights(Zaviz::PNode* node, Zaviz::PNode* light0, const Vector4& color0, Zaviz::PNode* light1,
                        const Vector4& color1, const Vector4& ambient);
// The instance's value of a parameter as four floats; zeros when it has none.
Vector4 GetShaderParameterVector4(const Zaviz::PShaderInstance* instance, const char* name);

// --- Colours and numbers -------------------------------------------------------------------
// "r,g,b,a": the four parts between three commas; all zero for a text
// with fewer commas.
Vector4 ParseColor(const char* text);
// Colours 0..1 (alpha carried along).
Vector4 RgbToHsl(const Vector4& rgba);
Vector4 HslToRgb(const Vector4& hsla);
float HueToRgb(float p, float q, float t);
// The line through (x0, y0) and (x1, y1) at x; y0 when x0 = x1.
float InterpolateLinear(float x0, float y0, float x1, float y1, float x);
float WrapAngleToPi(float angle);
float WrapAngleTo2Pi(float angle);
// The distance from a to b going in the direction (+1 or -1).
float AngleDistanceInDirection(float a, float b, int32_t direction);
// The shorter way from a to b, with its direction.
float ShortestAngleBetween(float a, float b, int32_t* direction);
bool IsAngleInFirstQuadrant(float angle);
bool IsAngleInFourthQuadrant(float angle);
// The smallest power of two not below x; 0 for 0 (and for x above 2^31).
uint32_t NextPowerOfTwo(uint32_t x);

// --- Debug output (through the engine's print callback) ------------------------------------
void DumpDatabaseDependencies(const char* databaseName, const char* label);
void DumpAllDatabases();
void PrintMatrix(const char* label, const Matrix4& matrix);
// Appends the values as "%.4f" texts separated by ";".
void AppendStreamValues(const float* values, uint32_t count, std::string* out);
