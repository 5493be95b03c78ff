#include "engine/animation/network/PAnimationTargetBlenderController.h"

#include <cmath>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// Indices of the engine's built-in key types that the targets here take.
enum BuiltinKeyType : uint32_t {
    kRotation = 1,
    kTranslation = 2,
    kScale = 3,
    kUserAttributeBool = 19,
    kUserAttributeInt = 20,
    kUserAttributeFloat = 21,
    kUserAttributeVector = 22,
};

enum TransformFlags : uint32_t {
    kHasRotation = 1,
    kHasScale = 2,
    kHasTranslation = 4,
};

int32_t blenderAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationTargetBlenderController::classDescriptor(), name);
}

// Rotation, scale and translation of one node target, gathered over its
// slots and composed into the local transform once.
struct NodeTransform {
    uint32_t flags = 0;
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    float translation[3] = {0, 0, 0};

    void apply(PNode* node) const
    {
        Matrix4 m = node->getLocalTransform();
        if (flags & (kHasRotation | kHasScale)) {
            float columns[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            if (flags & kHasRotation) {
                const float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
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
                for (int k = 0; k < 3; ++k)
                    for (int r = 0; r < 3; ++r)
                        columns[k][r] *= scale[k];
            }
            for (int k = 0; k < 3; ++k) {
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
    PUserAttribute* attribute = semantic ? list->findAttribute(semantic) : nullptr;
    if (!attribute)
        return;
    switch (keyType) {
    case kUserAttributeBool:
        attribute->setBool(v[0] > 0.5f);
        break;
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
    return nullptr;
}

PResult PAnimationTargetBlenderController::setDataSource(PAnimationDataSource* source, PLinkHandler* handler)
{
    if (!source) {
        unlinkField(this, &m_dataSource);
        return P_OK;
    }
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
    const uint32_t slotCount = set->getSlotCount();
    const PAnimationSlot* table = set->getSlots();
    uint32_t position = 0;
    while (position < slotCount) {
        const uint32_t nameIndex = table[table[position].nameMajorMap].targetNameIndex;
        uint32_t end = position + 1;
        while (end < slotCount && table[table[end].nameMajorMap].targetNameIndex == nameIndex)
            ++end;
        const PAnimationTargetRecord* record = instance->getTargetRecord(nameIndex);
        PObject* object = record ? record->object : nullptr;
        PNode* node = object ? PNode::asNode(object) : nullptr;
        PUserAttributeList* attributes = object && !node ? PUserAttributeList::asUserAttributeList(object) : nullptr;
        NodeTransform transform;
        for (uint32_t p = position; object && p < end; ++p) {
            const uint32_t s = table[p].nameMajorMap;
            if (s >= slotCount || !slots[s].description.hasKeyType())
                continue;
            const uint32_t keyType = slots[s].description.getKeyTypeIndex();
            if (node)
                applyToNode(&transform, keyType, slots[s].value);
            else if (attributes)
                applyToAttributes(attributes, record->semantic, keyType, slots[s].value);
        }
        if (node && transform.flags)
            transform.apply(node);
        position = end;
    }
    return P_OK;
}

PResult PAnimationTargetBlenderController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* source = nullptr;
    if (!parser->getStringAttribute(blenderAttribute("dataSource"), &source) || !source)
        return P_CORRUPT_DATA;
    const PResult result = requestFieldLink(this, source, &m_dataSource);
    return result == P_OK ? PAnimationDataSource::load(parser) : result;
}

PResult PAnimationTargetBlenderController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const PResult result =
        parser->writeLinkAttribute(blenderAttribute("dataSource"), P_ATTRIBUTE_LINK, &m_dataSource);
    return result == P_OK ? PAnimationDataSource::save(parser) : result;
}

PResult PAnimationTargetBlenderController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationTargetBlenderController* copy = static_cast<PAnimationTargetBlenderController*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_dataSource)
        result = linker->linkField(copy, m_dataSource, &copy->m_dataSource);
    return result;
}

PResult PAnimationTargetBlenderController::releaseLinks()
{
    unlinkField(this, &m_dataSource);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
