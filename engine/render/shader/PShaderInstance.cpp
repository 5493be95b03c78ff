/*
 * Gives an object its own shader parameter values on top of the defaults of a shared shader group.
 * The group link comes first and the parameter table is sized with it; the typed setters then fill
 * the table, and getParameterValue looks there before it falls back to the group. Textures also
 * feed a sort key, whose top four bits come from the group's priority and whose middle bits are a
 * hash of the instance's own textures. Loading and cloning keep the same order: group link, table
 * size, then values.
 */
#include "engine/render/shader/PShaderInstance.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterType.h"

namespace Zaviz {

namespace {

// A table's count is the group's parameter count; no material comes near
// this many parameters, and it bounds what a damaged file can allocate.
constexpr int32_t kMaxParameterCount = 65536;

int32_t instanceAttribute(const char* name)
{
    return PRenderFile::attribute(PShaderInstance::classDescriptor(), name);
}

// Null text hashes to 0, which changes nothing when updateSortKey combines it by XOR.
uint32_t hashText(const char* text)
{
    return text ? hashName(text, uint32_t(std::strlen(text))) : 0;
}

// Components of a data-type index; none (37) counts as 0.
uint32_t componentCount(int32_t format)
{
    // The sign is tested before the cast, because a negative index would otherwise turn into a
    // huge unsigned one.
    if (format < 0 || uint32_t(format) == kNoDataType)
        return 0;
    const PDataTypeInfo* info = getDataTypeInfo(uint32_t(format));
    return info ? info->componentCount : 0;
}

} // namespace

PShaderInstance::PShaderInstance(PDatabase* database, const char* name)
    : PObject(database, name), PShaderParameterGroup(true)
{
}

// The links are registered with this object as owner, so they are undone here, while the fields
// that hold them still exist.
PShaderInstance::~PShaderInstance()
{
    PShaderParameterGroup::releaseLinks(this);
    unlinkField(this, &m_shaderGroup);
}

PClassDescriptor* PShaderInstance::classDescriptor()
{
    return PElementSchema::find("SHADERINSTANCE");
}

const PClassDescriptor* PShaderInstance::getType() const
{
    return classDescriptor();
}

// Creates the object, adds it to the database, then links the group; a failure at any step gives
// null, with the reason in result if the caller passed one. A null database leaves the initial
// P_NULL_POINTER. A null group skips the sizing of the table, and setShaderGroup can still be
// called later.
PShaderInstance* createShaderInstance(PDatabase* database, const char* name, PShaderGroup* group,
                                      PResult* result)
{
    PResult status = P_NULL_POINTER;
    PShaderInstance* instance = nullptr;
    if (database) {
        PObject* object = database->createObject(PShaderInstance::classDescriptor(), name, &status);
        if (object && !object->getName()) {
            delete object;
            status = P_OUT_OF_MEMORY;
        } else if (object) {
            // Until addObject succeeds the new object still belongs to this function, so a refusal
            // has to delete it.
            status = database->addObject(object);
            if (status != P_OK)
                delete object;
            else
                instance = static_cast<PShaderInstance*>(object);
        }
    }
    if (instance) {
        status = instance->setShaderGroup(group, nullptr);
        if (status != P_OK) {
            delete instance;
            instance = nullptr;
        }
    }
    if (result)
        *result = status;
    return instance;
}

const PShaderParameterDefinition* PShaderInstance::getParameterDefinition(uint32_t index) const
{
    return m_shaderGroup ? m_shaderGroup->getParameterDefinition(index) : nullptr;
}

// Gives the value in effect: the instance's own entry if there is one, otherwise the group's
// default, followed through any shared objects to the last value in the chain. Null means that
// neither has a value or that the chain is a cycle.
const PShaderParameterValue* PShaderInstance::getParameterValue(uint32_t index) const
{
    const PShaderParameterValue* value = PShaderParameterGroup::getParameterValue(index);
    if (!value && m_shaderGroup)
        value = m_shaderGroup->PShaderParameterGroup::getParameterValue(index);
    // Shared objects may link further objects; a file can make the chain
    // come back on itself, which is refused rather than followed forever
    // (the slow walker meets the fast one inside a cycle).
    const PShaderParameterValue* slow = value;
    // The slow walker moves on every second step only, so in a chain that ends it stays behind and
    // never equals the fast one. With A linking B and B linking A, the fast one visits B, A, B
    // while the slow one goes from A to B, and they meet on the third step.
    bool stepSlow = false;
    while (value && value->object) {
        value = &value->object->getValue();
        if (stepSlow)
            slow = &slow->object->getValue();
        stepSlow = !stepSlow;
        if (value == slow)
            return nullptr;
    }
    return value;
}

// The group can be set only once, since the table is sized and indexed by its parameters; a second
// call returns P_SET_ONCE. A null handler selects the shared link resolver. The sort key starts as
// the group's full priority and is cut to its top four bits by the first updateSortKey.
PResult PShaderInstance::setShaderGroup(PShaderGroup* group, PLinkHandler* handler)
{
    if (m_shaderGroup)
        return P_SET_ONCE;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    const PResult result = linker->linkField(this, group, &m_shaderGroup);
    if (result != P_OK || !group)
        return result;
    m_renderSortKey = group->getDefaultRenderSortPriority();
    return resize(group->getParameterCount(), this);
}

// Bits 28 to 31 keep the group's priority, bits 12 to 27 take bits 4 to 19 of the texture hash,
// and the low 12 bits stay 0. Priority 0x30000005 with hash 0x00ABCDEF gives 0x3BCDE000. XOR makes
// the order of the parameters irrelevant, and a texture bound twice cancels itself out. Only the
// instance's own values count, not the group's defaults.
void PShaderInstance::updateSortKey()
{
    const uint32_t priority = m_shaderGroup ? m_shaderGroup->getDefaultRenderSortPriority() : 0;
    uint32_t hash = 0;
    for (uint32_t i = 0; i < getParameterCount(); ++i) {
        const PShaderParameterValue* value = PShaderParameterGroup::getParameterValue(i);
        if (!value || !value->hasTextureTarget())
            continue;
        const PTexture* texture = value->payload.texture;
        hash ^= hashText(texture->getName());
        if (texture->getDatabase() && texture->getDatabase()->getName())
            hash ^= hashText(texture->getDatabase()->getName());
    }
    m_renderSortKey = (priority & 0xF0000000u) | ((hash << 8) & 0x0FFFF000u);
}

// The key depends on which textures are bound, so it is recomputed after the call whatever the
// result was.
PResult PShaderInstance::setTextureParameterAt(uint32_t index, PTexture* texture, PLinkHandler* handler)
{
    const PResult result = PShaderParameterGroup::setTextureParameterAt(index, this, texture, handler);
    updateSortKey();
    return result;
}

PResult PShaderInstance::setTextureParameter(const char* name, PTexture* texture, uint32_t start,
                                             PLinkHandler* handler)
{
    const PResult result = PShaderParameterGroup::setTextureParameter(name, this, texture, start, handler);
    updateSortKey();
    return result;
}

PResult PShaderInstance::setLightParameter(const char* name, PObject* light, uint32_t start,
                                           PLinkHandler* handler)
{
    return PShaderParameterGroup::setLightParameter(name, this, light, start, handler);
}

PResult PShaderInstance::setParameterObject(const char* name, PShaderParameterObject* object, uint32_t start,
                                            PLinkHandler* handler)
{
    return PShaderParameterGroup::setParameterObject(name, this, object, start, handler);
}

// Copies the values in effect, group defaults included, so the target ends up with them even if
// its own group has other defaults. Matching is by name because the two groups may order their
// parameters differently. The results of the single setters are not passed on: P_OK says that the
// walk finished, not that the target accepted each value.
PResult PShaderInstance::copyParametersByName(PShaderInstance* target, PLinkHandler* handler) const
{
    if (!m_shaderGroup)
        return P_NOT_INITIALISED;
    if (!target)
        return P_NULL_POINTER;
    for (uint32_t i = 0; i < getParameterCount(); ++i) {
        const PShaderParameterDefinition* definition = getParameterDefinition(i);
        const PShaderParameterValue* value = PShaderParameterGroup::getParameterValue(i);
        if (!value)
            value = m_shaderGroup->PShaderParameterGroup::getParameterValue(i);
        if (!definition || !definition->name || !value)
            continue;
        if (value->type == PShaderParameterType::kTexture) {
            target->setTextureParameter(definition->name, value->payload.texture, 0, handler);
        } else if (PShaderParameterType::isLight(value->type)) {
            target->setLightParameter(definition->name, value->payload.light, 0, handler);
        } else if (PShaderParameterType::isData(value->type)) {
            // Data of any width travels as a full matrix of 16 floats, so no case per format is
            // needed. Column c takes floats 4c to 4c + 3; column 2, for example, takes f[8] to
            // f[11].
            Matrix4 matrix;
            for (int column = 0; column < 4; ++column) {
                matrix.col[column] = Vector4::constructXYZW(
                    value->payload.f[column * 4], value->payload.f[column * 4 + 1],
                    value->payload.f[column * 4 + 2], value->payload.f[column * 4 + 3]);
            }
            target->setMatrixParameter(definition->name, matrix, 0);
        }
        // A shared object is handed over as a link, not flattened into its value, so the target
        // follows later changes to it as well.
        if (value->object)
            target->setParameterObject(definition->name, value->object, 0, handler);
    }
    return P_OK;
}

// --- Scene files and clones -------------------------------------------------------------------

PResult PShaderInstance::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* groupText = nullptr;
    int32_t parameterCount = 0;
    int32_t savedCount = 0;
    int32_t priority = 0;
    if (!parser->getStringAttribute(instanceAttribute("shaderGroup"), &groupText) || !groupText ||
        !parser->readAttribute(instanceAttribute("parameterCount"), &parameterCount) ||
        !parser->readAttribute(instanceAttribute("parameterSavedCount"), &savedCount) ||
        !parser->readAttribute(instanceAttribute("renderSortPriority"), &priority))
        return P_CORRUPT_DATA;
    // Both counts are checked before anything is allocated. A saved parameter takes up input, so a
    // saved count above the number of bytes left cannot be genuine.
    if (parameterCount < 0 || parameterCount > kMaxParameterCount || savedCount < 0 ||
        uint64_t(savedCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    // The group is requested by its text reference, so the table is sized from the count in the
    // file and not from the group. postClone is where the count is compared with the group's.
    PResult result = requestFieldLink(this, groupText, &m_shaderGroup);
    if (result == P_OK)
        result = resize(uint32_t(parameterCount), this);
    m_renderSortKey = uint32_t(priority);
    // The base object's data comes before the parameter values, in the order save writes them.
    if (result == P_OK)
        result = PObject::load(parser);
    if (result == P_OK)
        result = PShaderParameterGroup::load(parser, this, uint32_t(savedCount));
    updateSortKey();
    return result;
}

PResult PShaderInstance::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t parameterCount = int32_t(getParameterCount());
    const int32_t savedCount = int32_t(getSavedCount());
    // A key with its top bit set is written as a negative integer; the cast back to unsigned in
    // load restores it.
    const int32_t priority = int32_t(m_renderSortKey);
    PResult result =
        parser->writeLinkAttribute(instanceAttribute("shaderGroup"), P_ATTRIBUTE_LINK, &m_shaderGroup);
    if (result == P_OK)
        result =
            parser->writeAttribute(instanceAttribute("parameterCount"), P_ATTRIBUTE_INT, &parameterCount);
    if (result == P_OK)
        result =
            parser->writeAttribute(instanceAttribute("parameterSavedCount"), P_ATTRIBUTE_INT, &savedCount);
    if (result == P_OK)
        result = parser->writeAttribute(instanceAttribute("renderSortPriority"), P_ATTRIBUTE_INT, &priority);
    if (result == P_OK)
        result = PObject::save(parser);
    if (result == P_OK)
        result = PShaderParameterGroup::save(parser);
    return result;
}

// The clone must not have a group yet, or setShaderGroup refuses it. The sort key is copied after
// that call, which overwrites it, and the values come last because they need the sized table.
PResult PShaderInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PShaderInstance* copy = static_cast<PShaderInstance*>(clone);
    result = copy->setShaderGroup(m_shaderGroup, handler);
    if (result != P_OK)
        return result;
    copy->m_renderSortKey = m_renderSortKey;
    return copy->copyFrom(*this, copy, handler);
}

// All three releases run even if an earlier one fails, so no link is left behind on account of
// another; the first failure is the one returned.
PResult PShaderInstance::releaseLinks()
{
    PResult result = PObject::releaseLinks();
    const PResult values = PShaderParameterGroup::releaseLinks(this);
    const PResult group = unlinkField(this, &m_shaderGroup);
    if (result == P_OK)
        result = values;
    return result != P_OK ? result : group;
}

// Checks that the table still fits the group by index, then rebuilds the sort key from the
// textures now linked. Without a group there is nothing to compare, and the key stays as it is.
PResult PShaderInstance::postClone()
{
    if (!m_shaderGroup)
        return P_OK;
    if (getParameterCount() != m_shaderGroup->getParameterCount())
        return P_LINK_INVALIDATED;
    for (uint32_t i = 0; i < getParameterCount(); ++i) {
        const PShaderParameterValue* value = PShaderParameterGroup::getParameterValue(i);
        const PShaderParameterDefinition* definition = m_shaderGroup->getParameterDefinition(i);
        if (!value || !definition)
            continue;
        // The type must match exactly, but a value may have more components than the definition
        // asks for: 4 for a definition of 3 passes, 2 fails. A definition without a data type
        // counts as 0 and accepts any width.
        if (value->type != definition->type ||
            componentCount(value->format) < componentCount(definition->format))
            return P_LINK_INVALIDATED;
    }
    updateSortKey();
    return P_OK;
}

} // namespace Zaviz
