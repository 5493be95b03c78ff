/*
 * Writes the blended slot values of a frame into the objects they animate: node matrices, cameras,
 * lights, shader instances, user attributes and morph weights. It ends a network, so it has one
 * input, no outputs and no evaluation function; applyFrame takes the finished slot array instead
 * and leads to applyToTargets. That walks the slots grouped by target name, finds the bound object
 * once per group, and hands each value to the helper for the object's class. Node transforms and
 * orthographic camera extents are gathered over the group and written once at its end, while other
 * values are written as they are met.
 */
#include "engine/animation/network/PAnimationTargetBlenderController.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/shader/PShaderInstance.h"

namespace Zaviz {

namespace {

// Indices of the engine's built-in key types that the targets here take.
enum BuiltinKeyType : uint32_t {
    // These numbers are compared with getKeyTypeIndex of a slot's description, so they must stay
    // equal to the indices the key types have there.
    kRotation = 1,
    kTranslation = 2,
    kScale = 3,
    kShaderInstanceParameter = 4,
    kShaderInstanceFloatParameter = 5,
    kLightColor = 7,
    kCameraFov = 8,
    kCameraZNear = 9,
    kCameraZFar = 10,
    kCameraLeft = 11,
    kCameraRight = 12,
    kCameraTop = 13,
    kCameraBottom = 14,
    // Types 16 and 17 lie between these two and have no name here; applyToTargets tests the whole
    // range from 15 to 18.
    kMorphTargetWeight1 = 15,
    kMorphTargetWeight4 = 18,
    kUserAttributeBool = 19,
    kUserAttributeInt = 20,
    kUserAttributeFloat = 21,
    kUserAttributeVector = 22,
};

enum TransformFlags : uint32_t {
    // Each value is its own bit, so one word can record several parts. The first three are used by
    // NodeTransform::flags, the other four by CameraExtents::flags.
    kHasRotation = 1,
    kHasScale = 2,
    kHasTranslation = 4,
    kHasLeft = 8,
    kHasRight = 16,
    kHasTop = 32,
    kHasBottom = 64,
};

constexpr float kPi = 3.1415927f;

int32_t blenderAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationTargetBlenderController::classDescriptor(), name);
}

// Rotation, scale and translation of one node target, gathered over its
// slots and composed into the local transform once.
struct NodeTransform {
    // Tells which parts a slot has supplied. The members below start as the identity, and a part
    // without its bit is not read by apply.
    uint32_t flags = 0;
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    float translation[3] = {0, 0, 0};

    void apply(PNode* node) const
    {
        // Starting from the present matrix keeps whatever the slots do not drive, such as the
        // translation of a node that is only rotated.
        Matrix4 m = node->getLocalTransform();
        // Rotation and scale share the upper three rows, so they are rebuilt together. If only one
        // of them is animated the other counts as identity, and the value it had in the node's
        // matrix is replaced.
        if (flags & (kHasRotation | kHasScale)) {
            float columns[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            if (flags & kHasRotation) {
                const float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
                // Each inner row is one column of the rotation matrix, and the formula holds for a
                // quaternion of unit length, which applyToNode provides. A quarter turn about z
                // has z = w = 0.7071, which gives the first column as (0, 1, 0) and the second as
                // (-1, 0, 0).
                const float c[3][3] = {
                    {1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w},
                    {2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w},
                    {2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y},
                };
                for (int k = 0; k < 3; ++k)
                    for (int r = 0; r < 3; ++r)
                        columns[k][r] = c[k][r];
            }
            if (flags & kHasScale) {
                // Multiplying whole columns applies the scale along the node's own axes, before
                // the rotation. It has to follow the rotation step, which overwrites the columns.
                for (int k = 0; k < 3; ++k)
                    for (int r = 0; r < 3; ++r)
                        columns[k][r] *= scale[k];
            }
            for (int k = 0; k < 3; ++k) {
                // Only x, y and z are written; the w of each column keeps its value.
                Vector4* column = m.getColRef(k);
                column->x = columns[k][0];
                column->y = columns[k][1];
                column->z = columns[k][2];
            }
        }
        if (flags & kHasTranslation)
            m.setTranslation(Vector3::constructXYZ(translation[0], translation[1], translation[2]));
        node->setLocalTransform(m);
    }
};

void applyToNode(NodeTransform* transform, uint32_t keyType, const float* v)
{
    switch (keyType) {
    case kRotation: {
        // A blended rotation need not have unit length, so it is normalized here: (0, 0, 0, 2)
        // becomes (0, 0, 0, 1). Length zero has no direction and gives the identity rotation
        // instead of a division by zero; a length that is not a number fails the same test and
        // gives the identity too.
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        for (int i = 0; i < 4; ++i)
            transform->rotation[i] = length > 0.0f ? v[i] * inverse : (i == 3 ? 1.0f : 0.0f);
        transform->flags |= kHasRotation;
        break;
    }
    case kTranslation:
        for (int i = 0; i < 3; ++i)
            transform->translation[i] = v[i];
        transform->flags |= kHasTranslation;
        break;
    case kScale:
        for (int i = 0; i < 3; ++i)
            transform->scale[i] = v[i];
        transform->flags |= kHasScale;
        break;
    default:
        break;
    }
}

void applyToAttributes(PUserAttributeList* list, const PUserAttributeSemantic* semantic, uint32_t keyType,
                       const float* v)
{
    // A record without a semantic, or a list that has no attribute for it, leaves nothing to
    // write.
    PUserAttribute* attribute = semantic ? list->findAttribute(semantic) : nullptr;
    if (!attribute)
        return;
    switch (keyType) {
    // Blending can give fractions, so the value is cut at one half: 0.5 itself is false, 0.51 is
    // true.
    case kUserAttributeBool:
        attribute->setBool(v[0] > 0.5f);
        break;
    // 2.9 gives 2 and -2.9 gives -2. The bounds are tested before the cast because converting a
    // float outside the integer range is undefined; 2147483520 is the largest float below 2 to the
    // 31st. The comparison of the value with itself fails only for not-a-number, which gives 0.
    case kUserAttributeInt:
        // Truncated toward zero; values past the integer range are clamped.
        attribute->setInt(v[0] >= 2147483520.0f    ? INT32_MAX
                          : v[0] <= -2147483648.0f ? INT32_MIN
                          : v[0] == v[0]           ? int32_t(v[0])
                                                   : 0);
        break;
    case kUserAttributeFloat:
        attribute->setFloat(v[0]);
        break;
    case kUserAttributeVector:
        attribute->setVector(v);
        break;
    default:
        break;
    }
}

// Orthographic extents of one camera target, gathered over its slots and
// written back once, so that a frame moving both edges of a side never
// passes through an empty extent.
struct CameraExtents {
    uint32_t flags = 0;
    float left = 0, right = 0, top = 0, bottom = 0;

    void apply(PCameraNode* camera) const
    {
        // The camera's present extents fill in the sides without a slot. Going from -1..1 to 2..3,
        // writing the left edge first would ask for 2..1; here both edges arrive in one call.
        float l, r, b, t;
        camera->getOrthographicExtents(&l, &r, &b, &t);
        if (flags & kHasLeft)
            l = left;
        if (flags & kHasRight)
            r = right;
        if (flags & kHasTop)
            t = top;
        if (flags & kHasBottom)
            b = bottom;
        // Extents without width or height are refused by the camera; it
        // keeps its last usable ones.
        camera->setOrthographicExtents(l, r, b, t);
    }
};

void applyToCamera(PCameraNode* camera, CameraExtents* extents, uint32_t keyType, const float* v)
{
    // Values the camera refuses (a field of view of 180 degrees or more,
    // near equal to far, not finite) leave its last projection in place.
    switch (keyType) {
    // Half the horizontal angle in radians is v * pi / 360, and dividing its tangent by the aspect
    // gives the tangent of half the vertical angle. For 90 degrees at an aspect of 16:9 that is 1
    // / 1.778 = 0.5625, whose arctangent is about 29.4 degrees, so the camera gets about 58.7.
    case kCameraFov: {
        // Animation gives the horizontal angle; the camera keeps the
        // vertical one.
        const float fovY = 2.0f * std::atan(std::tan(v[0] * kPi / 360.0f) / camera->getAspect());
        camera->setFOV(fovY * 180.0f / kPi);
        break;
    }
    case kCameraZNear:
        camera->setNearPlane(v[0]);
        break;
    case kCameraZFar:
        camera->setFarPlane(v[0]);
        break;
    // The four edges are only noted here; applyToTargets calls CameraExtents::apply after the last
    // slot of the camera.
    case kCameraLeft:
        extents->left = v[0];
        extents->flags |= kHasLeft;
        break;
    case kCameraRight:
        extents->right = v[0];
        extents->flags |= kHasRight;
        break;
    case kCameraTop:
        extents->top = v[0];
        extents->flags |= kHasTop;
        break;
    case kCameraBottom:
        extents->bottom = v[0];
        extents->flags |= kHasBottom;
        break;
    default:
        break;
    }
}

void applyToLight(PLightNode* light, uint32_t keyType, const float* v)
{
    if (keyType != kLightColor)
        return;
    // A colour that is not finite would spread through every lit surface;
    // the light keeps its last colour instead.
    for (int i = 0; i < 4; ++i) {
        // All four components are tested before the single write, so one bad component holds back
        // the whole colour.
        if (!std::isfinite(v[i]))
            return;
    }
    light->setColor(Vector4::constructXYZW(v[0], v[1], v[2], v[3]));
}

// The parameter a shader-instance target name drives: the text after its
// second "#" ("#instance#diffuse"), null when there is none.
const char* shaderParameterName(const char* targetName)
{
    // The result points into targetName and lives no longer than it does. A name that ends at its
    // second "#" gives null, so callers never get an empty parameter name.
    const char* first = targetName ? std::strchr(targetName, '#') : nullptr;
    const char* second = first ? std::strchr(first + 1, '#') : nullptr;
    return second && second[1] ? second + 1 : nullptr;
}

void applyToShaderInstance(PShaderInstance* instance, const char* parameter, uint32_t keyType, const float* v)
{
    // The parameter is worked out once per target by applyToTargets and is null when the name has
    // no second "#".
    if (!parameter)
        return;
    // A name the group does not hold, or a parameter that takes no data,
    // is passed over.
    switch (keyType) {
    case kShaderInstanceParameter:
        instance->setVectorParameter(parameter, Vector4::constructXYZW(v[0], v[1], v[2], v[3]), 0);
        break;
    case kShaderInstanceFloatParameter:
        instance->setFloatParameter(parameter, v[0], 0);
        break;
    default:
        break;
    }
}

// One weight of morph weights user data (the target itself, or the first
// such user data of it), chosen by the number after the target name's
// second "#"; or, for two to four components, the "weights" parameter of a
// modifier network instance. Weights past the count are passed over.
void applyToMorphTarget(PObject* object, const PAnimationTargetRecord* record, const char* targetName,
                        uint32_t keyType, const float* v)
{
    if (keyType == kMorphTargetWeight1) {
        // The name is only tested for having a part after the second "#"; the weight index itself
        // comes from the record's extra field below.
        if (!shaderParameterName(targetName))
            return;
        PObject* weights =
            object->isA(PMorphModifierWeightsUserDataObject::classDescriptor())
                ? object
                : object->findUserDataOfType(PMorphModifierWeightsUserDataObject::classDescriptor());
        // A negative extra means no index to write, and it must be stopped here because the cast
        // to unsigned would turn -1 into 4294967295.
        if (weights && record->extra >= 0)
            static_cast<PMorphModifierWeightsUserDataObject*>(weights)->setWeight(uint32_t(record->extra),
                                                                                  v[0]);
        return;
    }
    // Reached for types 16 to 18. All four floats are passed whatever the number of components, so
    // the slot's unused ones go along.
    if (object->isA(PModifierNetworkInstance::classDescriptor()))
        static_cast<PModifierNetworkInstance*>(object)->setVectorParameter(
            "weights", Vector4::constructXYZW(v[0], v[1], v[2], v[3]), 0);
}

} // namespace

PAnimationTargetBlenderController::PAnimationTargetBlenderController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationTargetBlenderController::~PAnimationTargetBlenderController()
{
    unlinkField(this, &m_dataSource);
}

PClassDescriptor* PAnimationTargetBlenderController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONTARGETBLENDERCONTROLLER");
}

const PClassDescriptor* PAnimationTargetBlenderController::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationTargetBlenderController::getOutputCount() const
{
    // The results go into the targets, not into a slot array, so there is nothing for another node
    // to connect to.
    return 0;
}

PObject* PAnimationTargetBlenderController::getOutput(uint32_t)
{
    return nullptr;
}

int32_t PAnimationTargetBlenderController::getOutputType(uint32_t) const
{
    return P_CONNECTION_NONE;
}

PResult PAnimationTargetBlenderController::getOutputName(uint32_t, char*, uint32_t) const
{
    return P_OUT_OF_RANGE;
}

uint32_t PAnimationTargetBlenderController::getInputCount() const
{
    return 1;
}

PObject* PAnimationTargetBlenderController::getInput(uint32_t index)
{
    return index == 0 ? m_dataSource : nullptr;
}

PResult PAnimationTargetBlenderController::setInput(uint32_t index, PObject* node)
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    if (node && !asAnimationDataSource(node))
        return P_WRONG_TYPE;
    return setDataSource(asAnimationDataSource(node), nullptr);
}

int32_t PAnimationTargetBlenderController::getInputType(uint32_t index) const
{
    return index == 0 ? P_CONNECTION_SLOT_ARRAY : P_CONNECTION_NONE;
}

PResult PAnimationTargetBlenderController::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    return inputName("Anim Data Source", buffer, length);
}

bool PAnimationTargetBlenderController::visit(PAnimationHierarchyVisitContext* visitor,
                                              PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    if (m_dataSource && !m_dataSource->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

PAnimationEvaluateFunction PAnimationTargetBlenderController::getEvaluateFunction() const
{
    // No slot array is computed for this node; applyFrame does its work on the array of its input.
    return nullptr;
}

PResult PAnimationTargetBlenderController::setDataSource(PAnimationDataSource* source, PLinkHandler* handler)
{
    if (!source) {
        unlinkField(this, &m_dataSource);
        return P_OK;
    }
    // The slot array is read by the indices of this node's own set, so a source that follows
    // another set would drive the wrong targets.
    const PResult same = checkSameSet(source);
    if (same != P_OK)
        return same;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, source, &m_dataSource);
}

PResult PAnimationTargetBlenderController::applyToTargets(PAnimationNetworkInstance* instance,
                                                          const PAnimationSlotValue* slots)
{
    if (!instance || !slots)
        return P_NULL_POINTER;
    const PAnimationSet* set = m_animationSet;
    if (!set)
        return P_OK;
    // The set's count and table as the instance's frame view holds them,
    // else as the set does.
    uint32_t slotCount = 0;
    const PAnimationSlot* table = nullptr;
    // The fallback fills both values together, since the count has to belong to the table it
    // bounds.
    if (!instance->slotsFromView(set, &slotCount, &table)) {
        slotCount = set->getSlotCount();
        table = set->getSlots();
    }
    // The schema's descriptors stay where they are for the program's life:
    // found by name once, not for every target of every frame.
    static const PClassDescriptor* const cameraClass = PCameraNode::classDescriptor();
    static const PClassDescriptor* const lightClass = PLightNode::classDescriptor();
    // Asked once for the whole frame; when true, the class tests for cameras, lights, shader
    // instances and attribute lists are all skipped.
    const bool plainNodes = instance->bindsPlainNodesOnly();
    uint32_t position = 0;
    // nameMajorMap of entry p names the slot at place p when slots are ordered by target name. If
    // slots 0 and 2 belong to one target and slot 1 to another, the map is 0, 2, 1, and the runs
    // are places 0 to 1 and place 2. Each run is handled as one target, so its object is looked up
    // and its matrix written once.
    while (position < slotCount) {
        const uint32_t nameIndex = table[table[position].nameMajorMap].targetNameIndex;
        uint32_t end = position + 1;
        while (end < slotCount && table[table[end].nameMajorMap].targetNameIndex == nameIndex)
            ++end;
        const PAnimationTargetRecord* record = instance->getTargetRecord(nameIndex);
        PObject* object = record ? record->object : nullptr;
        // A plain node, known as bound, is written without reading its class.
        const bool plainNode = object && plainNodes;
        // The cast without a test rests on bindsPlainNodesOnly: were it true while another kind of
        // object is bound, the object would be treated as a node. Otherwise asNode decides, and
        // the class tests after it tell cameras and lights apart.
        PNode* node = plainNode ? static_cast<PNode*>(object) : object ? PNode::asNode(object) : nullptr;
        PCameraNode* camera =
            !plainNode && node && node->isA(cameraClass) ? static_cast<PCameraNode*>(node) : nullptr;
        PLightNode* light =
            !plainNode && node && node->isA(lightClass) ? static_cast<PLightNode*>(node) : nullptr;
        // Nodes, shader instances and attribute lists exclude each other in this order, so an
        // attribute list is looked for only when the first two do not fit.
        PShaderInstance* shader = object && !node && object->isA(PShaderInstance::classDescriptor())
                                      ? static_cast<PShaderInstance*>(object)
                                      : nullptr;
        const char* parameter = shader ? shaderParameterName(set->getTargetName(nameIndex)) : nullptr;
        PUserAttributeList* attributes =
            object && !node && !shader ? PUserAttributeList::asUserAttributeList(object) : nullptr;
        NodeTransform transform;
        CameraExtents extents;
        // An unbound target runs no pass of this loop, and its slots are simply skipped.
        for (uint32_t p = position; object && p < end; ++p) {
            const uint32_t s = table[p].nameMajorMap;
            // The map gives the index into the value array. A slot without a key type carries no
            // value this frame, so the target keeps what it had for that part.
            if (s >= slotCount || !slots[s].description.hasKeyType())
                continue;
            const uint32_t keyType = slots[s].description.getKeyTypeIndex();
            // Stands apart from the chain below because cameras and lights are nodes too: a camera
            // can be moved and have its field of view changed in the same frame. Key types that
            // are no transform fall through applyToNode without effect.
            if (node)
                applyToNode(&transform, keyType, slots[s].value);
            if (camera)
                applyToCamera(camera, &extents, keyType, slots[s].value);
            else if (light)
                applyToLight(light, keyType, slots[s].value);
            else if (shader)
                applyToShaderInstance(shader, parameter, keyType, slots[s].value);
            else if (attributes)
                applyToAttributes(attributes, record->semantic, keyType, slots[s].value);
            // Also outside the chain, because a node or any other object may carry morph weights
            // as user data.
            if (keyType >= kMorphTargetWeight1 && keyType <= kMorphTargetWeight4)
                applyToMorphTarget(object, record, set->getTargetName(nameIndex), keyType, slots[s].value);
        }
        // Without a transform slot the flags stay 0 and the node's matrix is not written at all,
        // so a target driven only by colour or weights keeps its placement.
        if (node && transform.flags)
            transform.apply(node);
        if (camera && extents.flags)
            extents.apply(camera);
        // The end is at least one past the position, so the loop moves on even for a target with a
        // single slot.
        position = end;
    }
    return P_OK;
}

PResult PAnimationTargetBlenderController::applyFrame(PAnimationNetworkInstance* instance,
                                                      const PAnimationSlotValue* slots)
{
    // Any thread evaluating a network of this blender may look first: each
    // stores the same answer.
    uint8_t kind = m_classKind.load(std::memory_order_relaxed);
    // The dynamic type of an object in use does not change, so the answer is kept after the first
    // frame. Relaxed order is enough because no other data is published through this byte.
    if (kind == kClassUnknown) {
        kind = typeid(*this) == typeid(PAnimationTargetBlenderController) ? kThisClass : kDerivedClass;
        m_classKind.store(kind, std::memory_order_relaxed);
    }
    // The qualified call names this class's own version directly. An object of a derived class
    // takes the plain call, so that an override there is the one that runs.
    return kind == kThisClass ? PAnimationTargetBlenderController::applyToTargets(instance, slots)
                              : applyToTargets(instance, slots);
}

PResult PAnimationTargetBlenderController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* source = nullptr;
    // The input is required here: an element without it is refused before the data source part is
    // read.
    if (!parser->getStringAttribute(blenderAttribute("dataSource"), &source) || !source)
        return P_CORRUPT_DATA;
    const PResult result = requestFieldLink(this, source, &m_dataSource);
    return result == P_OK ? PAnimationDataSource::load(parser) : result;
}

PResult PAnimationTargetBlenderController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Written without a test for null, in keeping with load, which does not accept an element that
    // lacks the attribute.
    const PResult result =
        parser->writeLinkAttribute(blenderAttribute("dataSource"), P_ATTRIBUTE_LINK, &m_dataSource);
    return result == P_OK ? PAnimationDataSource::save(parser) : result;
}

PResult PAnimationTargetBlenderController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The base part is copied first and its failure ends the copy; the type is then checked
    // because the cast below does not check it.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationTargetBlenderController* copy = static_cast<PAnimationTargetBlenderController*>(clone);
    // The caller's handler makes the link when one is given, else the resolver's instance; the
    // same choice is made in setDataSource.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_dataSource)
        result = linker->linkField(copy, m_dataSource, &copy->m_dataSource);
    return result;
}

PResult PAnimationTargetBlenderController::releaseLinks()
{
    // This class drops its own link before the base class releases the rest.
    unlinkField(this, &m_dataSource);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
