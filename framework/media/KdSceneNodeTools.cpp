/*
 * Works on loaded scenes from outside: finds nodes, render nodes and textures by the name kept in
 * their "COLLADANodeName" user attribute, moves and turns nodes, sets parameters on character
 * shaders, prints database dependencies and attaches picking meshes. SetColladaNodeName writes the
 * attribute that GetColladaNodeName reads, and the name searches compare through the latter. Work
 * on a whole subtree goes through WalkSubtree, whose visitor decides whether the walk stops. World
 * placement ends in SetNodeWorldMatrix, which turns a world matrix into the local one the node
 * stores. The colour, angle and number functions need no scene. Nothing is kept here between
 * calls: results live in the nodes, shaders and databases passed in.
 */
#include "framework/media/KdSceneNodeTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"

using namespace Zaviz;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Reading and writing a COLLADA name both start here, so a name is written into the same list it
// is later looked up in.
PUserAttributeList* FirstAttributeList(const PObject* object)
{
    return object ? static_cast<PUserAttributeList*>(
                        object->findUserDataOfType(PUserAttributeList::classDescriptor()))
                  : nullptr;
}

// Visits the node and every descendant, parents first, children in order,
// without recursion (scene trees from files may be deep).
template <class Visit> PNode* WalkSubtree(PNode* node, Visit visit)
{
    // Returns the node at which visit returned true, or null when the walk ran to its end.
    // Siblings of the starting node are not visited, because only children are ever pushed.
    std::vector<PNode*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        PNode* current = pending.back();
        pending.pop_back();
        if (visit(current))
            return current;
        // The children are read after the visit, so a visitor that changes the current node's
        // children changes what is walked next. Only the part above mark is reversed: for children
        // A, B, C the stack ends in C, B, A, and A's own subtree is finished before B comes off.
        const size_t mark = pending.size();
        for (PNode* child = current->getFirstChild(); child; child = child->getNextSibling())
            pending.push_back(child);
        // Children were pushed in order: reversed, the first comes off first.
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
    }
    return nullptr;
}

// The shader instance a "Character" render node draws with, or null.
PShaderInstance* CharacterShader(PNode* node)
{
    PRenderNode* renderNode =
        node && node->isA(PRenderNode::classDescriptor()) ? static_cast<PRenderNode*>(node) : nullptr;
    // Only the first render instance is looked at, so a node counts as a character by that one
    // alone.
    PRenderInstance* instance = renderNode ? renderNode->getFirstRenderInstance() : nullptr;
    PShaderInstance* shader = instance ? instance->getShaderInstance() : nullptr;
    const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
    const char* name = group ? group->getName() : nullptr;
    // The match is case sensitive and may be anywhere in the group's name.
    return name && std::strstr(name, "Character") ? shader : nullptr;
}

// Calls act once for each matching node, not once for each shader: an instance shared by two nodes
// is handed over twice, so act must give the same result when repeated.
template <class Act> void ForEachCharacterShader(PNode* node, Act act)
{
    WalkSubtree(node, [&](PNode* current) {
        if (PShaderInstance* shader = CharacterShader(current))
            act(shader);
        return false;
    });
}

} // namespace

// --- Finding nodes -------------------------------------------------------------------------

const char* GetColladaNodeName(const PObject* object)
{
    // Every step that fails ends in a literal instead of null, so callers can pass the result
    // straight to strcmp. The semantic is looked up with find, so reading a name never creates it.
    const PUserAttributeList* list = FirstAttributeList(object);
    const PUserAttributeSemantic* semantic = PUserAttributeSemantic::find("COLLADANodeName");
    const PUserAttribute* attribute = list && semantic ? list->findAttribute(semantic) : nullptr;
    const char* text = nullptr;
    return attribute && attribute->getStringValue(&text) == P_OK && text ? text : "";
}

PNode* FindNodeByColladaName(PDatabase* database, const char* name)
{
    if (!database || !name)
        return nullptr;
    for (PDatabaseListableIterator<PNode> it(database); it.isValid(); it.preIncrement()) {
        PNode* node = it.current();
        if (std::strcmp(GetColladaNodeName(node), name) != 0)
            continue;
        // The first node with the name decides the result. If its object name contains "_PIVOT",
        // the parent is returned in its place: a match called "Door_PIVOT" under a node "Door"
        // gives "Door". A pivot without a parent is returned itself.
        if (node->getName() && std::strstr(node->getName(), "_PIVOT") && node->getParent())
            return node->getParent();
        return node;
    }
    return nullptr;
}

PRenderNode* FindRenderNodeByColladaName(PDatabase* database, const char* name)
{
    if (!database || !name)
        return nullptr;
    // The first match wins and is returned as it is, without the step to the parent that
    // FindNodeByColladaName makes for "_PIVOT" nodes.
    for (PDatabaseListableIterator<PRenderNode> it(database); it.isValid(); it.preIncrement()) {
        if (std::strcmp(GetColladaNodeName(it.current()), name) == 0)
            return it.current();
    }
    return nullptr;
}

PTexture* FindTextureByColladaName(PDatabase* database, const char* name)
{
    if (!database || !name)
        return nullptr;
    for (PDatabaseListableIterator<PTexture> it(database); it.isValid(); it.preIncrement()) {
        if (std::strcmp(GetColladaNodeName(it.current()), name) == 0)
            return it.current();
    }
    return nullptr;
}

PNode* FindChildByColladaName(PNode* node, const char* name)
{
    if (!name)
        return nullptr;
    // The walk begins with the node itself, so the result can be the node passed in. Parents come
    // before children, so of two matches on one branch the upper one wins. A null node gives null.
    return WalkSubtree(node,
                       [&](PNode* current) { return std::strcmp(GetColladaNodeName(current), name) == 0; });
}

// True also when a and b are the same node. The climb goes from b upwards, so it costs the depth
// of b and not the size of a's subtree; a null b gives false.
bool IsNodeOrAncestor(const PNode* a, const PNode* b)
{
    if (!a)
        return false;
    for (const PNode* node = b; node; node = node->getParent()) {
        if (node == a)
            return true;
    }
    return false;
}

bool SetColladaNodeName(PNode* node, const char* name)
{
    if (!node || !name)
        return false;
    // Unlike the reading side, this creates the semantic when it does not exist yet, since the
    // attribute below cannot be tagged without it.
    PUserAttributeSemantic* semantic = PUserAttributeSemantic::findOrCreate("COLLADANodeName");
    if (!semantic)
        return false;
    PUserAttributeList* list = FirstAttributeList(node);
    if (!list) {
        PDatabase* database = node->getDatabase();
        // The new list lives in the node's own database and needs a name not yet used there;
        // without one no list is made and the call fails.
        PUniqueObjectName listName(database, PLiteralName{}, "PUserAttributeList");
        list = listName.getName() ? createAndAddObject<PUserAttributeList>(database, listName.getName())
                                  : nullptr;
        if (!list)
            return false;
        if (node->addUserData(list, nullptr) != P_OK) {
            // The list was not attached to the node, so it is deleted here instead of staying
            // behind in the database.
            delete list;
            return false;
        }
    }
    PUserAttribute* attribute = list->findAttribute(semantic);
    if (!attribute) {
        // Growing by one puts the new slot at the end: a list of 3 becomes 4 and index 3 is taken.
        // The semantic must be set on it, or the next findAttribute would not find the name.
        if (list->resize(list->getCount() + 1) != P_OK)
            return false;
        attribute = list->getAttribute(list->getCount() - 1);
        attribute->setSemantic(semantic);
    }
    return attribute->setString(name) == P_OK;
}

// --- Transforms ----------------------------------------------------------------------------

void SetNodeWorldMatrix(PNode* node, const Matrix4& world)
{
    if (!node)
        return;
    // local = inverse(parent world) * world, so with an unrotated, unscaled parent at x = 10 a
    // target of x = 12 stores a local x of 2. The parent's world matrix is used as it stands and
    // must be invertible and up to date.
    const PNode* parent = node->getParent();
    node->setLocalTransform(parent ? Matrix4::multiplyAffine(affineInverse(parent->getWorldMatrix()), world)
                                   : world);
    node->updateWorldMatrix();
}

void SetNodeWorldPosition(PNode* node, const Vector3& position)
{
    if (!node)
        return;
    // Refreshed first because the rotation and scale are taken from the world matrix; a stale one
    // would be written back as the node's new transform.
    node->updateWorldMatrix();
    Matrix4 world = node->getWorldMatrix();
    world.setTranslation(position);
    SetNodeWorldMatrix(node, world);
}

Vector3 GetNodeWorldPosition(PNode* node)
{
    // A null node gives the origin, which a caller cannot tell from a node that really is there.
    if (!node)
        return Vector3::constructSplat(0.0f);
    node->updateWorldMatrix();
    return node->getWorldMatrix().getTranslation();
}

void SetNodeRotation(PNode* node, const Vector3& axis, float angle)
{
    if (!node)
        return;
    // The new matrix replaces the whole local rotation, and any local scale with it; only the
    // translation column is carried over.
    Matrix4 local = Matrix4::constructRotation(angle, axis);
    local.setCol3(node->getLocalTransform().getCol3());
    node->setLocalTransform(local);
    node->updateWorldMatrix();
}

void RotateNodeAboutOwnPosition(PNode* node, const Vector3& axis, float angle)
{
    if (!node)
        return;
    // Builds move-back * rotation * move-to-origin and applies it in front of the current local
    // matrix. The node's position is the fixed point, so it stays put, while the turn adds to the
    // existing rotation, about an axis given in the parent's space. Only the local matrix is
    // written; the world matrix is not refreshed here.
    const Vector3 position = node->getLocalTransform().getTranslation();
    Matrix4 to = Matrix4::constructIdentity();
    to.setTranslation(position);
    Matrix4 back = Matrix4::constructIdentity();
    back.setTranslation(Vector3::negate(position));
    const Matrix4 turned = Matrix4::multiplyAffine(
        Matrix4::multiplyAffine(Matrix4::multiplyAffine(to, Matrix4::constructRotation(angle, axis)), back),
        node->getLocalTransform());
    node->setLocalTransform(turned);
}

float GetRotationAngle(const Matrix4& matrix, const char* axis)
{
    Vector3 columns[3];
    for (int i = 0; i < 3; ++i) {
        columns[i] = matrix.getCol(i).getXYZ();
        const float length = lengthVector3(columns[i]);
        // Takes scale above one out of the columns so that they hold plain sines and cosines.
        // Columns at or below that length are used as they are.
        if (length >= 1.0001f)
            columns[i] = Vector3::scale(columns[i], 1.0f / length);
    }
    // For each axis, c and s are the cosine and sine entries of a rotation about that axis alone.
    // Any other axis text, or null, leaves both at zero and ends in the quarter-turn result at the
    // bottom.
    float c = 0.0f, s = 0.0f;
    if (axis && std::strcmp(axis, "X") == 0) {
        c = columns[1].y;
        s = columns[1].z;
    } else if (axis && std::strcmp(axis, "Y") == 0) {
        c = columns[0].x;
        s = columns[2].x;
    } else if (axis && std::strcmp(axis, "Z") == 0) {
        c = columns[0].x;
        s = columns[0].y;
    }
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    c = std::fmax(-1.0f, std::fmin(1.0f, c));
    // acos covers only half a turn, so a negative sine selects the other half. For 210 degrees
    // about Z, c is -0.866 and s is -0.5: acos gives 2.618 and the result is 6.283 - 2.618 =
    // 3.665.
    if (std::fabs(c) > 0.0001f) {
        const float angle = std::fabs(std::acos(c));
        return std::fabs(s) > 0.0001f && s < 0.0f ? kTwoPi - angle : angle;
    }
    // With a cosine near zero the angle is a quarter or three quarters of a turn, and the sign of
    // the sine picks which.
    return s < 0.0f ? 4.712389f : 1.5707964f;
}

Vector4 ProjectToScreen(const Matrix4& world, const Matrix4& view, const Matrix4& projection)
{
    const Vector4 point = Matrix4::multiply(projection, view).multiplyVector4(world.getCol3());
    // Only the translation of world is projected, so its rotation and scale do not matter.
    if (point.w == 0.0f)
        return Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    // Divides by w and halves, so clip coordinates from -1 to 1 come out from -0.5 to 0.5, with 0
    // at the centre. The returned w is 0.5 for a projected point and 0 when the division was
    // impossible.
    const float scale = 0.5f / point.w;
    return Vector4::constructXYZW(point.x * scale, point.y * scale, point.z * scale, point.w * scale);
}

void SetNodeEnabledRecursive(PNode* node, bool enabled)
{
    // Each node's own flag is overwritten. Disabling and then enabling a subtree therefore also
    // turns on nodes that were switched off one by one before.
    WalkSubtree(node, [&](PNode* current) {
        current->setEnabled(enabled);
        return false;
    });
}

// --- Character shaders ---------------------------------------------------------------------

void SetCharacterGreyscale(PNode* node, bool on)
{
    ForEachCharacterShader(
        node, [&](PShaderInstance* shader) { shader->setFloatParameter("bGreyscale", on ? 1.0f : 0.0f, 0); });
}

void SetCharacterFogEnabled(PNode* node, bool on)
{
    ForEachCharacterShader(
        node, [&](PShaderInstance* shader) { shader->setFloatParameter("bUseFog", on ? 1.0f : 0.0f, 0); });
}

void SetCharacterFogObjects(PNode* node, PShaderParameterObject* useFog, PShaderParameterObject* fogStart,
                            PShaderParameterObject* fogEnd, PShaderParameterObject* fogColor)
{
    // All character shaders below the node receive the same four objects, in contrast to the
    // setters above, which write a value into each shader.
    ForEachCharacterShader(node, [&](PShaderInstance* shader) {
        shader->setParameterObject("bUseFog", useFog, 0, nullptr);
        shader->setParameterObject("fFogStart", fogStart, 0, nullptr);
        shader->setParameterObject("fFogEnd", fogEnd, 0, nullptr);
        shader->setParameterObject("colFogColor", fogColor, 0, nullptr);
    });
}

void SetCharacterLights(PNode* node, PNode* light0, const Vector4& color0, PNode* light1,
                        const Vector4& color1, const Vector4& ambient)
{
    ForEachCharacterShader(node, [&](PShaderInstance* shader) {
        // A null light leaves both its position and its colour parameter as they were; the ambient
        // colour is written in any case.
        if (light0) {
            shader->setLightParameter("vLightPosWS0", light0, 0, nullptr);
            shader->setVectorParameter("colDiffuseLightColor0", color0, 0);
        }
        if (light1) {
            shader->setLightParameter("vLightPosWS1", light1, 0, nullptr);
            shader->setVectorParameter("colDiffuseLightColor1", color1, 0);
        }
        shader->setVectorParameter("colAmbientColor", ambient, 0);
    });
}

Vector4 GetShaderParameterVector4(const PShaderInstance* instance, const char* name)
{
    // A missing instance, name or parameter gives four zeros, the same as a parameter that really
    // holds zeros.
    const int32_t index = instance && name ? instance->findParameter(name, 0) : -1;
    const PShaderParameterValue* value = index >= 0 ? instance->getParameterValue(uint32_t(index)) : nullptr;
    if (!value)
        return Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    const float* f = value->payload.f;
    return Vector4::constructXYZW(f[0], f[1], f[2], f[3]);
}

// --- Colours and numbers -------------------------------------------------------------------

Vector4 ParseColor(const char* text)
{
    float parts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const char* commas[3] = {};
    const char* cursor = text;
    // Finds the three commas first; with fewer, or with null text, cursor ends as null and the
    // whole colour is zero instead of half filled. For "1,0.5,0,1" they are at 1, 5 and 7.
    for (int i = 0; cursor && i < 3; ++i) {
        commas[i] = std::strchr(cursor, ',');
        cursor = commas[i] ? commas[i] + 1 : nullptr;
    }
    if (!cursor)
        return Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    const char* start = text;
    for (int i = 0; i < 4; ++i) {
        // The last part runs to the end of the text, but atof stops at the first character that is
        // not part of a number, so a fifth value is ignored. An empty part reads as 0, and nothing
        // is clamped.
        const char* end = i < 3 ? commas[i] : start + std::strlen(start);
        // Each part at most 127 characters, as a bounded copy.
        char part[128];
        const size_t length = std::min<size_t>(size_t(end - start), sizeof part - 1);
        std::memcpy(part, start, length);
        part[length] = '\0';
        parts[i] = float(std::atof(part));
        start = end + 1;
    }
    return Vector4::constructXYZW(parts[0], parts[1], parts[2], parts[3]);
}

Vector4 RgbToHsl(const Vector4& rgba)
{
    const Vector3 rgb = rgba.getXYZ();
    const float high = rgb.maxComponent();
    const float low = rgb.minComponent();
    const float l = (high + low) / 2.0f;
    const float d = high - low;
    // Greys have no hue, and leaving here also keeps the divisions by d below from dividing by
    // zero.
    if (d == 0.0f)
        return Vector4::constructXYZW(0.0f, 0.0f, l, rgba.w);
    const float s = l < 0.5f ? d / (high + low) : d / (2.0f - high - low);
    // Each value is the channel's distance from the highest one, in sixths of a turn, plus a half
    // that cancels when two are subtracted. For (1, 0.5, 0), d is 1, dg is 0.583 and db is 0.667,
    // so the hue is 0.083, or 30 degrees.
    const float dr = ((high - rgb.x) / 6.0f + d / 2.0f) / d;
    const float dg = ((high - rgb.y) / 6.0f + d / 2.0f) / d;
    const float db = ((high - rgb.z) / 6.0f + d / 2.0f) / d;
    float h = 0.0f;
    // Exact comparison works because high is a copy of one of the channels. On a tie red goes
    // before green and green before blue.
    if (rgb.x == high)
        h = db - dg;
    else if (rgb.y == high)
        h = 0.33333334f + dr - db;
    else if (rgb.z == high)
        h = 0.6666667f + dg - dr;
    // Reds leaning towards blue come out negative: (1, 0, 0.5) gives -0.083, which becomes 0.917.
    if (h < 0.0f)
        h += 1.0f;
    if (h > 1.0f)
        h -= 1.0f;
    return Vector4::constructXYZW(h, s, l, rgba.w);
}

float HueToRgb(float p, float q, float t)
{
    // One turn of correction is enough for HslToRgb, which passes a hue from 0 to 1 shifted by at
    // most a third.
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    // The channel rises from p to q over the first sixth of the turn, stays at q up to the half,
    // falls back to p by two thirds and stays there.
    if (6.0f * t < 1.0f)
        return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f)
        return q;
    if (3.0f * t < 2.0f)
        return p + (q - p) * (0.6666667f - t) * 6.0f;
    return p;
}

Vector4 HslToRgb(const Vector4& hsla)
{
    const float h = hsla.x, s = hsla.y, l = hsla.z;
    if (s == 0.0f)
        return Vector4::constructXYZW(l, l, l, hsla.w);
    // q is the highest channel and p the lowest, and both average to l. Hue 0.083 with s = 1 and l
    // = 0.5 gives q = 1 and p = 0; red, green and blue are then sampled at 0.417, 0.083 and 0.75
    // and come out as 1, 0.5 and 0.
    const float q = l < 0.5f ? l * (1.0f + s) : (l + s) - s * l;
    const float p = 2.0f * l - q;
    return Vector4::constructXYZW(HueToRgb(p, q, h + 0.33333334f), HueToRgb(p, q, h),
                                  HueToRgb(p, q, h - 0.33333334f), hsla.w);
}

float InterpolateLinear(float x0, float y0, float x1, float y1, float x)
{
    // Two equal x values would divide by zero, so y0 is returned. Outside the range the line is
    // continued, not clamped: from (10, 0) to (20, 100), x = 15 gives 50 and x = 25 gives 150.
    if (x1 == x0)
        return y0;
    return ((x1 - x) / (x1 - x0)) * y0 + ((x - x0) / (x1 - x0)) * y1;
}

float WrapAngleToPi(float angle)
{
    // Takes off at most one turn and only from above, so it expects an angle from 0 to a full
    // turn: 4.712 becomes -1.571.
    return angle > kPi ? angle - kTwoPi : angle;
}

float WrapAngleTo2Pi(float angle)
{
    // Infinity minus a turn is still infinity, so the loops below would never end on it.
    if (!std::isfinite(angle))
        return angle;
    // Bounded in steps: a far angle is first brought near by fmod.
    if (std::fabs(angle) > 1000.0f * kTwoPi)
        angle = std::fmod(angle, kTwoPi);
    // fmod keeps the sign, so a far negative angle is still negative here and the second loop
    // lifts it. A full turn itself is not reduced: the result may be either 0 or 6.2831855.
    while (angle > kTwoPi)
        angle -= kTwoPi;
    while (angle < 0.0f)
        angle += kTwoPi;
    return angle;
}

float AngleDistanceInDirection(float a, float b, int32_t direction)
{
    // Expects both angles from 0 to a full turn; direction 1 means increasing, -1 decreasing. From
    // 0.5 to 6 the way up is 5.5 and the way down is 0.5 + 6.283 - 6 = 0.783. Equal angles count
    // as sign -1, so the way down is 0 and the way up a full turn.
    const float d = b - a;
    const int32_t sign = d > 0.0f ? 1 : -1;
    if (direction == sign)
        return std::fabs(d);
    return direction == 1 ? b + (kTwoPi - a) : a + kTwoPi - b;
}

float ShortestAngleBetween(float a, float b, int32_t* direction)
{
    const float forward = AngleDistanceInDirection(a, b, 1);
    const float backward = AngleDistanceInDirection(a, b, -1);
    // The comparison is strict, so a tie at half a turn reports -1, and so do equal angles, with
    // distance 0.
    const bool positive = forward < backward;
    if (direction)
        *direction = positive ? 1 : -1;
    return positive ? forward : backward;
}

bool IsAngleInFirstQuadrant(float angle)
{
    // The angle is not wrapped first. The comparison is made in double, where the float 1.5707964
    // lies just above the bound and so counts as outside.
    return double(angle) >= 0.0 && double(angle) <= 3.14159265358979 / 2.0;
}

bool IsAngleInFourthQuadrant(float angle)
{
    // As above, the float full turn 6.2831855 is just over the upper bound, so it is outside,
    // while 4.712389 is just inside the lower one.
    return double(angle) >= 3.0 * 3.14159265358979 / 2.0 && double(angle) <= 2.0 * 3.14159265358979;
}

uint32_t NextPowerOfTwo(uint32_t x)
{
    // Above 2^31 no power of two fits: the shift would drop to 0 and the loop would never end. 0
    // is thus the "no answer" value; 5 gives 8, and 8 stays 8.
    if (x == 0 || x > 0x80000000u)
        return 0;
    uint32_t power = 1;
    while (power < x)
        power <<= 1;
    return power;
}

// --- Debug output --------------------------------------------------------------------------

namespace {

// The database must not be null. A database's own list names only what it depends on, so its
// dependants are found by searching the lists of all the others.
void PrintDatabaseLists(const PDatabase* database)
{
    Extra::printMessage("\tDependants\n");
    uint32_t index = 0;
    // Identifier 0 both starts the enumeration and marks its end.
    for (uint32_t id = PDatabase::getNextDatabaseID(0); id != 0; id = PDatabase::getNextDatabaseID(id)) {
        const PDatabase* other = PDatabase::lookupDatabase(id);
        if (!other || other == database)
            continue;
        std::vector<uint32_t> ids(other->getDependencyCount());
        if (ids.empty() || other->getDependencies(ids.data(), uint32_t(ids.size())) != P_OK)
            continue;
        if (std::find(ids.begin(), ids.end(), database->getID()) != ids.end())
            Extra::printMessage("\t\t%02i : %s\n", int(index++), other->getName() ? other->getName() : "");
    }
    Extra::printMessage("\tDependencies\n");
    std::vector<uint32_t> ids(database->getDependencyCount());
    if (!ids.empty() && database->getDependencies(ids.data(), uint32_t(ids.size())) == P_OK) {
        for (size_t i = 0; i < ids.size(); ++i) {
            const PDatabase* other = PDatabase::lookupDatabase(ids[i]);
            // A dependency whose identifier finds no database still gets its numbered line, so the
            // numbers match the positions in the list.
            Extra::printMessage("\t\t%02i : %s\n", int(i), other && other->getName() ? other->getName() : "");
        }
    }
}

} // namespace

void DumpDatabaseDependencies(const char* databaseName, const char* label)
{
    Extra::printMessage("\n");
    Extra::printMessage("%s DB dependencies : %s\n", label ? label : "", databaseName ? databaseName : "");
    Extra::printMessage("----------------------\n");
    uint32_t id = 0;
    // The heading is already printed, so a null or unknown name still leaves a labelled "Not
    // found" entry in the output.
    const PDatabase* database =
        databaseName && PDatabase::findDatabase(&id, databaseName, nullptr, false) == P_OK
            ? PDatabase::lookupDatabase(id)
            : nullptr;
    if (!database) {
        Extra::printMessage("\tNot found\n");
        return;
    }
    PrintDatabaseLists(database);
}

void DumpAllDatabases()
{
    Extra::printMessage("\n");
    Extra::printMessage("Databases\n");
    Extra::printMessage("---------\n");
    // Each database printed scans all the others for dependants, so the work grows with the square
    // of their number.
    for (uint32_t id = PDatabase::getNextDatabaseID(0); id != 0; id = PDatabase::getNextDatabaseID(id)) {
        const PDatabase* database = PDatabase::lookupDatabase(id);
        if (!database)
            continue;
        Extra::printMessage("\nDatabase %i : %s\n", int(id), database->getName() ? database->getName() : "");
        PrintDatabaseLists(database);
    }
}

void PrintMatrix(const char* label, const Matrix4& m)
{
    // Translation first, then the three axes. The two digits are column and row, so "10" is the x
    // of column 1; the fourth components are left out.
    Extra::printMessage("%s  :  x:%f y:%f z:%f 00:%f 01:%f 02:%f 10:%f 11:%f 12:%f 20:%f 21:%f 22:%f\n",
                        label ? label : "", double(m.col[3].x), double(m.col[3].y), double(m.col[3].z),
                        double(m.col[0].x), double(m.col[0].y), double(m.col[0].z), double(m.col[1].x),
                        double(m.col[1].y), double(m.col[1].z), double(m.col[2].x), double(m.col[2].y),
                        double(m.col[2].z));
}

void AppendStreamValues(const float* values, uint32_t count, std::string* out)
{
    if (!values || !out)
        return;
    // Large enough for any float: the longest has a sign, 39 digits, the point and 4 decimals.
    char text[64];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%.4f", double(values[i]));
        // The separator depends on the string and not on the index, so calls can be chained:
        // "1.0000" followed by the values 2 and 0.5 becomes "1.0000;2.0000;0.5000".
        if (!out->empty())
            out->push_back(';');
        out->append(text);
    }
}

// --- Picking ---------------------------------------------------------------------------------

PMesh* AttachPickingMesh(PRenderNode* node)
{
    if (!node)
        return nullptr;
    // A repeated call returns the mesh from the first one and builds nothing.
    if (PObject* own = node->findUserDataOfType(PMesh::classDescriptor()))
        return static_cast<PMesh*>(own);
    // Only source 0 of the first render instance is used, and only when that is a stream instance;
    // otherwise the node gets no mesh.
    PRenderInstance* instance = node->getFirstRenderInstance();
    PRenderDataSource* source = instance && instance->isA(PRenderStreamInstance::classDescriptor())
                                    ? static_cast<PRenderStreamInstance*>(instance)->getSource(0)
                                    : nullptr;
    const char* nodeName = node->getName() ? node->getName() : "";
    if (!source)
        return nullptr;
    // A source met before shares its mesh with every node drawing it.
    if (PObject* built = source->findUserDataOfType(PMesh::classDescriptor())) {
        node->addUserData(built, nullptr);
        return static_cast<PMesh*>(built);
    }
    PDatabase* database = node->getDatabase();
    char name[64];
    if (!database || database->makeUniqueName(name, "mesh", sizeof name, 1000) != P_OK)
        return nullptr;
    PResult result = P_OK;
    PMesh* mesh =
        buildMeshFromRenderSource(source, database, name, PRenderDataType::vertex(), &result, kMeshWeldOnly);
    if (!mesh) {
        KdLog::Printf("AttachPickingMesh: no picking mesh for \"%s\" (%d): the node cannot be picked",
                      nodeName, int(result));
        return nullptr;
    }
    // Attached to the source as well as to the node, so that the next node drawing the same source
    // finds it above instead of building it again.
    source->addUserData(mesh, nullptr);
    // The tree is optional: if it cannot be named, made, filled or attached, the mesh is still
    // returned without it. The name buffer is reused, so from here on it holds the tree's name.
    if (database->makeUniqueName(name, "abTriangleTree", sizeof name, 1000) == P_OK) {
        if (PABTriangleTree* tree = createAndAddObject<PABTriangleTree>(database, name, &result)) {
            const PResult built = buildTriangleTree(tree, mesh);
            if (built != P_OK || mesh->addUserData(tree, nullptr) != P_OK) {
                KdLog::Printf("AttachPickingMesh: no triangle tree for \"%s\" (%d)", name, int(built));
                delete tree;
            }
        }
    }
    node->addUserData(mesh, nullptr);
    return mesh;
}
