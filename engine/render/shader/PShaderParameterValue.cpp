/*
 * Reads, writes, copies and unlinks tagged shader parameter values, handles the name, type and
 * format declarations that go with them, and runs the pool that value records come from. The type
 * code decides which member of the payload union is live, so it has to be tested before a pointer
 * in the union is used. Texture, light and object pointers are linked through the address of the
 * field itself, and releaseLinks has to undo them before the field is overwritten. The pool has to
 * exist before a record is allocated and until the last one is freed.
 */
#include "engine/render/shader/PShaderParameterValue.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/io/PCrc32.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderParameterDefinition.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderParameterType.h"

namespace Zaviz {

namespace {

// Records are grouped by twenty, and compaction can return a chunk only when all twenty of its
// records are free.
constexpr uint32_t kValuesPerChunk = 20;

// Null before creation and after destruction. Allocation and freeing load it once into a local and
// treat null as having no pool.
std::atomic<PBlockPool*> g_valuePool{nullptr};
std::atomic<uint32_t> g_valuesInUse{0};

PClassDescriptor* definitionClass()
{
    return PRenderFile::element("SHADERINPUTDEFINITION");
}

int32_t definitionAttribute(const char* name)
{
    return PRenderFile::attribute(definitionClass(), name);
}

// The data type a payload is read and written as: a half type travels as the
// float type of the same component count. Null when the format has no type
// or its element does not fit the 16 payload words.
const PDataTypeInfo* payloadType(int32_t format)
{
    // The sign is tested first because the cast would turn -1 into 4294967295, which is not the
    // no-type index and would reach the table lookup.
    if (format < 0 || uint32_t(format) == kNoDataType)
        return nullptr;
    const PDataTypeInfo* info = getDataTypeInfo(uint32_t(format));
    // The test compares component types, so it catches half types whatever their width. The float
    // types sit at indices 0 to 3 by component count: a half type of 3 components is replaced by
    // entry 2. The size check below then sees the float size, which is what will be stored.
    if (info && info->componentType == getDataTypeInfo(getDataTypeIndex("half"))->componentType &&
        info->componentCount >= 1 && info->componentCount <= 4)
        info = getDataTypeInfo(info->componentCount - 1);
    // A 4 by 4 float matrix takes exactly 64 bytes and passes; a larger element would make
    // readData write past the payload.
    if (!info || info->elementSize == 0 || info->elementSize > sizeof(PShaderParameterValue::Payload))
        return nullptr;
    return info;
}

// Returns the format's own name, without the half to float swap of payloadType. A half type of 3
// components is therefore saved under its half name while its data goes out as 3 floats, and read
// makes the same swap on the way back.
const char* formatName(int32_t format)
{
    if (format < 0 || uint32_t(format) == kNoDataType)
        return nullptr;
    const PDataTypeInfo* info = getDataTypeInfo(uint32_t(format));
    return info ? info->name : nullptr;
}

PLinkHandler* linker(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

} // namespace

PClassDescriptor* shaderInputClass()
{
    return PRenderFile::element("SHADERINPUT");
}

int32_t shaderInputAttribute(const char* name)
{
    return PRenderFile::attribute(shaderInputClass(), name);
}

// --- Definitions ------------------------------------------------------------------------------

PResult readShaderParameterDefinition(PShaderParameterDefinition* definition, PParser* parser)
{
    // Nothing in the definition changes until the type text and the name copy are in hand, so a
    // failure up to there leaves the old definition whole.
    if (!definition || !parser)
        return P_NULL_POINTER;
    if (!parser->isCurrentElement(definitionClass()))
        return P_CORRUPT_DATA;
    const char* typeName = nullptr;
    if (!parser->getStringAttribute(definitionAttribute("type"), &typeName) || !typeName)
        return P_CORRUPT_DATA;
    const char* name = nullptr;
    char* copy = nullptr;
    // A missing or empty name is accepted: copy stays null, and the definition ends up without a
    // name and with hash 0.
    if (parser->getStringAttribute(definitionAttribute("name"), &name) && name && *name) {
        const size_t length = std::strlen(name);
        copy = PStringHeap::allocate(length + 1);
        if (!copy)
            return P_OUT_OF_MEMORY;
        std::memcpy(copy, name, length + 1);
    }
    // The definition owns its string on the string heap, and the old one is freed only once its
    // replacement exists.
    if (definition->name)
        PStringHeap::free(definition->name);
    definition->name = copy;
    // The hash has to come from the same call with the same second argument as in
    // PShaderProgramCode::setParameterDefinition, which compares hashes to decide whether a name
    // changed.
    definition->nameHash = copy ? crc32LowerCase(copy, -1) : 0;
    definition->type = PShaderParameterType::fromName(typeName);
    const char* format = nullptr;
    // An absent format means no data type; the writer leaves the attribute out in that case.
    definition->format = parser->getStringAttribute(definitionAttribute("format"), &format)
                             ? int32_t(getDataTypeIndex(format))
                             : int32_t(kNoDataType);
    return PRenderFile::leaveElement(parser);
}

PResult writeShaderParameterDefinition(const PShaderParameterDefinition& definition, PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Each later step runs only while result is P_OK, so the first failure is the one returned and
    // the element is then left unclosed.
    PResult result = parser->beginElement(definitionClass());
    if (result == P_OK && definition.name)
        result = parser->writeAttribute(definitionAttribute("name"), P_ATTRIBUTE_STRING, definition.name);
    if (result == P_OK)
        result = parser->writeAttribute(definitionAttribute("type"), P_ATTRIBUTE_STRING,
                                        PShaderParameterType::toName(definition.type));
    const char* format = formatName(definition.format);
    if (result == P_OK && format)
        result = parser->writeAttribute(definitionAttribute("format"), P_ATTRIBUTE_STRING, format);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

// --- Values -----------------------------------------------------------------------------------

void PShaderParameterValue::reset()
{
    // Clears all 64 bytes and not just the live member, so whichever member the next type selects
    // starts out as zero.
    std::memset(&payload, 0, sizeof(payload));
    type = PShaderParameterType::kUnknown;
    format = int32_t(kNoDataType);
    object = nullptr;
}

bool PShaderParameterValue::hasTextureTarget() const
{
    // The type comes first because the union shares its bytes: a float 1.0 in word 0 would also
    // make payload.texture look non-null.
    return type == PShaderParameterType::kTexture && payload.texture;
}

bool PShaderParameterValue::hasLightTarget() const
{
    return PShaderParameterType::isLight(type) && payload.light;
}

PResult PShaderParameterValue::read(PParser* parser, PObject* owner)
{
    // Expects a fresh or reset record, or one whose links were released. An absent format or
    // object leaves that field as it was, and earlier links are not removed here.
    if (!parser)
        return P_NULL_POINTER;
    const char* typeName = nullptr;
    if (!parser->isCurrentElement(shaderInputClass()) ||
        !parser->getStringAttribute(shaderInputAttribute("type"), &typeName) || !typeName)
        return P_CORRUPT_DATA;
    type = PShaderParameterType::fromName(typeName);
    const char* formatText = nullptr;
    if (parser->getStringAttribute(shaderInputAttribute("format"), &formatText))
        format = int32_t(getDataTypeIndex(formatText));

    const char* text = nullptr;
    PResult result = P_OK;
    // The request works on the address of the field, so the record must stay in place until the
    // link is resolved or releaseLinks drops it.
    if (parser->getStringAttribute(shaderInputAttribute("object"), &text) && text)
        result = requestFieldLink(owner, text, &object);
    if (result != P_OK)
        return result;

    // A data value with no format reads no words and keeps the payload it had. A format that
    // payloadType refuses is corrupt data instead.
    if (PShaderParameterType::isData(type) && uint32_t(format) != kNoDataType) {
        const PDataTypeInfo* info = payloadType(format);
        if (!info)
            return P_CORRUPT_DATA;
        result = parser->readData(info, payload.f, 1);
    } else if (type == PShaderParameterType::kTexture) {
        if (parser->getStringAttribute(shaderInputAttribute("texture"), &text) && text) {
            // The union may still hold data words here, so the pointer is cleared before it is
            // offered as a link field.
            payload.texture = nullptr;
            result = requestFieldLink(owner, text, &payload.texture);
        }
    } else if (PShaderParameterType::isLight(type)) {
        if (parser->getStringAttribute(shaderInputAttribute("light"), &text) && text) {
            payload.light = nullptr;
            result = requestFieldLink(owner, text, &payload.light);
        }
    } else if (type == PShaderParameterType::kCustom) {
        if (parser->getStringAttribute(shaderInputAttribute("custom"), &text) && text && *text) {
            // A custom source is a plain pointer to a looked-up entry and not a link, so
            // releaseLinks has nothing to undo for it.
            payload.source = findShaderParameterSource(text);
            if (!payload.source)
                return P_CORRUPT_DATA;
        }
    }
    if (result != P_OK)
        return result;
    return PRenderFile::leaveElement(parser);
}

PResult PShaderParameterValue::write(PParser* parser, int32_t parameterID) const
{
    if (!parser)
        return P_NULL_POINTER;
    // Attributes go out before the data, the order in which read takes them. The parameterID is
    // left for the caller's table to interpret, as read does not look at it.
    PResult result = parser->beginElement(shaderInputClass());
    if (result == P_OK)
        result = parser->writeAttribute(shaderInputAttribute("parameterID"), P_ATTRIBUTE_INT, &parameterID);
    if (result == P_OK)
        result = parser->writeAttribute(shaderInputAttribute("type"), P_ATTRIBUTE_STRING,
                                        PShaderParameterType::toName(type));
    const char* formatText = formatName(format);
    if (result == P_OK && formatText)
        result = parser->writeAttribute(shaderInputAttribute("format"), P_ATTRIBUTE_STRING, formatText);
    if (result == P_OK && object)
        result = parser->writeLinkAttribute(shaderInputAttribute("object"), P_ATTRIBUTE_LINK, &object);
    if (result == P_OK && hasTextureTarget())
        result =
            parser->writeLinkAttribute(shaderInputAttribute("texture"), P_ATTRIBUTE_LINK, &payload.texture);
    if (result == P_OK && hasLightTarget())
        result = parser->writeLinkAttribute(shaderInputAttribute("light"), P_ATTRIBUTE_LINK, &payload.light);
    if (result == P_OK && type == PShaderParameterType::kCustom && payload.source && payload.source->name)
        result =
            parser->writeAttribute(shaderInputAttribute("custom"), P_ATTRIBUTE_STRING, payload.source->name);
    if (result == P_OK && PShaderParameterType::isData(type)) {
        // A data value without a format is written with its attributes only, which read accepts.
        if (const PDataTypeInfo* info = payloadType(format))
            result = parser->writeData(info, payload.f, 1);
    }
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

PResult PShaderParameterValue::copyInto(PShaderParameterValue& destination, PObject* owner,
                                        PLinkHandler* handler) const
{
    // Copying onto itself must stop here, because releaseLinks below would drop the very links
    // that are about to be copied.
    if (&destination == this)
        return P_OK;
    // A target the destination links now would be overwritten while the
    // resolver still counts the link on its field.
    PResult result = destination.releaseLinks(owner);
    if (result != P_OK)
        return result;
    if (type == PShaderParameterType::kCustom && payload.source) {
        destination.payload.source = payload.source;
    } else if (hasTextureTarget()) {
        // releaseLinks acts on the destination's old type, so if that was a data type its words
        // are still in the union and must be cleared before linking.
        destination.payload.texture = nullptr;
        result = linker(handler)->linkField(owner, payload.texture, &destination.payload.texture);
    } else if (hasLightTarget()) {
        destination.payload.light = nullptr;
        result = linker(handler)->linkField(owner, payload.light, &destination.payload.light);
    } else {
        // Plain data, and also a texture, light or custom value without a target: the whole union
        // is copied, so a null pointer stays null.
        destination.payload = payload;
    }
    // Set even when linking failed, because a later releaseLinks uses the type to pick the union
    // member it has to unlink.
    destination.type = type;
    destination.format = format;
    if (result == P_OK && object)
        result = linker(handler)->linkField(owner, object, &destination.object);
    return result;
}

PResult PShaderParameterValue::releaseLinks(PObject* owner)
{
    // Pending requests on the fields are dropped with the links, so a record
    // can go back to the pool while its file is still being resolved.
    PResult result = P_OK;
    // The type must still be the one the link was made under. If it were changed first, the wrong
    // member would be unlinked, or none.
    if (type == PShaderParameterType::kTexture)
        result = unlinkField(owner, &payload.texture);
    else if (PShaderParameterType::isLight(type))
        result = unlinkField(owner, &payload.light);
    // The object link is removed even when the first unlink failed, so one error does not leave
    // the other link behind.
    const PResult unlinked = unlinkField(owner, &object);
    return result != P_OK ? result : unlinked;
}

// --- Pool -------------------------------------------------------------------------------------

PResult createShaderParameterValuePool()
{
    // A second call keeps the existing pool, since records already handed out belong to it.
    if (g_valuePool.load())
        return P_OK;
    PBlockPool* pool = new PBlockPoolLocked(uint32_t(sizeof(PShaderParameterValue)), kValuesPerChunk,
                                            "PShaderParameterValue");
    if (!pool)
        return P_OUT_OF_MEMORY;
    g_valuePool.store(pool);
    return P_OK;
}

void destroyShaderParameterValuePool()
{
    // The pointer is swapped to null before the delete, so later calls find no pool instead of a
    // dead one.
    delete g_valuePool.exchange(nullptr);
}

void compactShaderParameterValuePool()
{
    if (PBlockPool* pool = g_valuePool.load())
        pool->compact();
}

PShaderParameterValue* allocateShaderParameterValue()
{
    PBlockPool* pool = g_valuePool.load();
    void* block = pool ? pool->allocate() : nullptr;
    if (!block)
        return nullptr;
    // The count rises only once a block is in hand. The record is then built in place, so its
    // fields start at their declared defaults whatever the block held before.
    g_valuesInUse.fetch_add(1);
    return new (block) PShaderParameterValue;
}

void freeShaderParameterValue(PShaderParameterValue* value)
{
    // Links have to be released before this call, since nothing here knows their owner. A null
    // value or a missing pool changes nothing, the count included.
    PBlockPool* pool = g_valuePool.load();
    if (!value || !pool)
        return;
    value->~PShaderParameterValue();
    pool->free(value);
    g_valuesInUse.fetch_sub(1);
}

uint32_t getShaderParameterValuesInUse()
{
    return g_valuesInUse.load();
}

} // namespace Zaviz
