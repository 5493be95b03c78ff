/*
 * Keeps a table of shader parameter values beside definitions that getParameterDefinition
 * supplies, and finds, sets, links, resizes, copies and saves them by index, name or name hash.
 * The table is either dense, an array of records, or sparse, an array of pointers where null means
 * the parameter is not set; both share m_values, and m_sparse tells which cast is right. Calls by
 * name are hashed, the hash is turned into an index, and the index setter checks the definition
 * before it writes value, type and format together. Texture, light and parameter object links run
 * through a link handler with an owner object, so links have to be released before the record
 * holding them is freed or moved. The table needs a count from resize before setters or load can
 * store anything.
 */
#include "engine/render/shader/PShaderParameterGroup.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "engine/core/file/PParser.h"
#include "engine/core/io/PCrc32.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterType.h"

namespace Zaviz {

namespace {

// "texture" and "intexture": a search for the first looks for the second
// before it.
const uint32_t kTextureHash = crc32LowerCase("texture", -1);
const uint32_t kInTextureHash = crc32LowerCase("intexture", -1);

// A null handler stands for the shared default resolver, so callers can pass their handler on
// without testing it.
PLinkHandler* linker(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

} // namespace

// Links can't be released here because no owner is at hand; releaseLinks has to run with the owner
// before the group is destroyed.
PShaderParameterGroup::~PShaderParameterGroup()
{
    if (m_sparse) {
        // The pointer array is the only way to reach the sparse records, so they are given back
        // before it is deleted.
        for (uint32_t i = 0; m_values && i < m_count; ++i)
            freeShaderParameterValue(sparseValues()[i]);
        delete[] sparseValues();
    } else {
        delete[] denseValues();
    }
}

// --- Lookup -----------------------------------------------------------------------------------

int32_t PShaderParameterGroup::findParameter(const char* name, uint32_t start) const
{
    return findParameterByHash(name ? crc32LowerCase(name, -1) : 0, start);
}

// Returns the first index at or after start whose definition has the hash, or -1. The search runs
// over the table's count, not over the number of definitions, and an index without a definition is
// passed over. A start at or beyond the count finds nothing.
int32_t PShaderParameterGroup::findParameterByHash(uint32_t hash, uint32_t start) const
{
    // 0 is also the nameHash of an unnamed definition, so without this test a null name would
    // match the first unnamed parameter.
    if (hash == 0)
        return -1;
    // "intexture" wins wherever it stands after start, even behind a "texture". With "texture" at
    // 0 and "intexture" at 3, start 0 gives 3; with start 4 neither is found and the result is -1.
    // The inner call searches for the other hash, so it does not come back to this branch.
    if (hash == kTextureHash) {
        const int32_t inTexture = findParameterByHash(kInTextureHash, start);
        if (inTexture != -1)
            return inTexture;
    }
    for (uint32_t i = start; i < m_count; ++i) {
        const PShaderParameterDefinition* definition = getParameterDefinition(i);
        if (definition && definition->nameHash == hash)
            return int32_t(i);
    }
    return -1;
}

PShaderParameterValue* PShaderParameterGroup::findParameterValue(const char* name, uint32_t start) const
{
    const int32_t index = findParameter(name, start);
    return index < 0 ? nullptr : getParameterValue(uint32_t(index));
}

PShaderParameterValue* PShaderParameterGroup::findParameterValueByHash(uint32_t hash, uint32_t start) const
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? nullptr : getParameterValue(uint32_t(index));
}

// Looks only at this table's own storage. In a sparse table null also means the parameter is not
// set; in a dense table with storage each index below the count yields a record.
PShaderParameterValue* PShaderParameterGroup::getParameterValue(uint32_t index) const
{
    // A table can have a count and still no storage, so both are tested before the array is
    // touched.
    if (index >= m_count || !m_values)
        return nullptr;
    return m_sparse ? sparseValues()[index] : &denseValues()[index];
}

// The create flag matters only for sparse tables: with false an empty slot stays empty and null
// comes back. With true, null means there is no storage, the index is out of range or no record
// could be allocated.
PShaderParameterValue* PShaderParameterGroup::getOrCreateParameterValue(uint32_t index, bool create)
{
    if (!m_values || index >= m_count)
        return nullptr;
    if (!m_sparse)
        return &denseValues()[index];
    // The slot is taken by reference so that a new record lands in the table itself and not in a
    // local copy of the pointer.
    PShaderParameterValue*& slot = sparseValues()[index];
    if (!slot && create)
        slot = allocateShaderParameterValue();
    return slot;
}

// --- Setters ----------------------------------------------------------------------------------

template <class Apply>
PResult PShaderParameterGroup::storeAt(uint32_t index, int32_t type, int32_t format, Apply apply)
{
    // The range is tested first so that a bad index gets its own result; a null record after that
    // means missing storage or a failed allocation, and both give P_INSUFFICIENT_INFORMATION.
    if (index >= m_count)
        return P_OUT_OF_RANGE;
    PShaderParameterValue* value = getOrCreateParameterValue(index, true);
    if (!value)
        return P_INSUFFICIENT_INFORMATION;
    apply(*value);
    value->type = type;
    value->format = format;
    return P_OK;
}

// Writes only the first payload word; the other words of an existing record keep what they held.
PResult PShaderParameterGroup::setFloatParameterAt(uint32_t index, float x, int32_t type, int32_t format)
{
    return storeAt(index, type, format, [x](PShaderParameterValue& value) { value.payload.f[0] = x; });
}

PResult PShaderParameterGroup::setVectorParameterAt(uint32_t index, const Vector4& vector, int32_t type,
                                                    int32_t format)
{
    return storeAt(index, type, format, [&vector](PShaderParameterValue& value) {
        value.payload.f[0] = vector.x;
        value.payload.f[1] = vector.y;
        value.payload.f[2] = vector.z;
        value.payload.f[3] = vector.w;
    });
}

PResult PShaderParameterGroup::setMatrixParameterAt(uint32_t index, const Matrix4& matrix, int32_t type,
                                                    int32_t format)
{
    return storeAt(index, type, format, [&matrix](PShaderParameterValue& value) {
        // Columns lie one after another, four floats each: the y of column 2 goes to word 2 * 4 +
        // 1 = 9, and the w of column 3 to the last one, 15.
        for (int column = 0; column < 4; ++column) {
            value.payload.f[column * 4] = matrix.col[column].x;
            value.payload.f[column * 4 + 1] = matrix.col[column].y;
            value.payload.f[column * 4 + 2] = matrix.col[column].z;
            value.payload.f[column * 4 + 3] = matrix.col[column].w;
        }
    });
}

PResult PShaderParameterGroup::setSourceParameterAt(uint32_t index, PShaderParameterSourceEntry* source,
                                                    int32_t type, int32_t format)
{
    return storeAt(index, type, format,
                   [source](PShaderParameterValue& value) { value.payload.source = source; });
}

// Relabels an existing record and leaves its payload alone. An empty sparse slot stays empty and
// the call still succeeds, so giving a type does not turn a parameter into one that is set.
PResult PShaderParameterGroup::setParameterTypeAt(uint32_t index, int32_t type, int32_t format)
{
    if (index >= m_count)
        return P_OUT_OF_RANGE;
    if (!m_values)
        return P_INSUFFICIENT_INFORMATION;
    PShaderParameterValue* value = getOrCreateParameterValue(index, false);
    if (value) {
        value->type = type;
        value->format = format;
    }
    return P_OK;
}

// The forms without type and format take both from the definition, so the record agrees with what
// the parameter declares. No definition gives P_OUT_OF_RANGE, a type that is not plain data
// P_INVALID_ARGUMENT; the table's own count is tested later, in storeAt.
PResult PShaderParameterGroup::setFloatParameterAt(uint32_t index, float x)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (!PShaderParameterType::isData(definition->type))
        return P_INVALID_ARGUMENT;
    return setFloatParameterAt(index, x, definition->type, definition->format);
}

PResult PShaderParameterGroup::setVectorParameterAt(uint32_t index, const Vector4& vector)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (!PShaderParameterType::isData(definition->type))
        return P_INVALID_ARGUMENT;
    return setVectorParameterAt(index, vector, definition->type, definition->format);
}

PResult PShaderParameterGroup::setMatrixParameterAt(uint32_t index, const Matrix4& matrix)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (!PShaderParameterType::isData(definition->type))
        return P_INVALID_ARGUMENT;
    return setMatrixParameterAt(index, matrix, definition->type, definition->format);
}

PResult PShaderParameterGroup::setSourceParameterAt(uint32_t index, PShaderParameterSourceEntry* source)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (definition->type != PShaderParameterType::kCustom)
        return P_INVALID_ARGUMENT;
    return setSourceParameterAt(index, source, definition->type, definition->format);
}

// Empties one slot of a sparse table; an empty slot is left as it is. Callers make sure that the
// table is sparse, has storage and that the index is below the count, since none of this is tested
// here.
void PShaderParameterGroup::freeSparseRecord(uint32_t index, PObject* owner)
{
    PShaderParameterValue*& slot = sparseValues()[index];
    if (!slot)
        return;
    // A record that still held links would leave the resolver pointing into
    // the pool.
    slot->releaseLinks(owner);
    freeShaderParameterValue(slot);
    slot = nullptr;
}

// Shared by the texture and light setters; field picks the payload member that takes the link. A
// null target removes the link: a dense record stays with an empty field, while a sparse record is
// freed as a whole, together with its parameter object link.
template <class T>
PResult PShaderParameterGroup::linkAt(uint32_t index, PObject* owner, T* target, int32_t type, int32_t format,
                                      T* PShaderParameterValue::Payload::*field, PLinkHandler* handler)
{
    if (index >= m_count)
        return P_OUT_OF_RANGE;
    if (!m_values)
        return P_INSUFFICIENT_INFORMATION;
    // A record is made only when there is something to link. Clearing an empty sparse slot
    // therefore allocates nothing and returns P_OK.
    PShaderParameterValue* value = getOrCreateParameterValue(index, target != nullptr);
    if (!value)
        return target ? P_INSUFFICIENT_INFORMATION : P_OK;
    // Data words are no link: the field starts empty unless it already holds
    // a link of its kind; a link of the other kind is released first.
    constexpr bool textureField = std::is_same_v<T, PTexture>;
    // The check goes by the record's present type, not the new one. All light types count as one
    // kind, so changing from one light type to another keeps the field for linkField to work on.
    const bool sameKind = textureField ? value->type == PShaderParameterType::kTexture
                                       : PShaderParameterType::isLight(value->type);
    // The unlinking has to come before the memset: once the words are zero, the field no longer
    // shows the link that has to be undone.
    if (!sameKind) {
        if (value->type == PShaderParameterType::kTexture)
            unlinkField(owner, &value->payload.texture);
        else if (PShaderParameterType::isLight(value->type))
            unlinkField(owner, &value->payload.light);
        std::memset(&value->payload, 0, sizeof(value->payload));
    }
    value->type = type;
    value->format = format;
    const PResult result = linker(handler)->linkField(owner, target, &(value->payload.*field));
    // The result was taken before this, so it reports the unlinking and not the freeing of the
    // record.
    if (m_sparse && !target)
        freeSparseRecord(index, owner);
    return result;
}

PResult PShaderParameterGroup::setTextureParameterAt(uint32_t index, PObject* owner, PTexture* texture,
                                                     PLinkHandler* handler)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (definition->type != PShaderParameterType::kTexture)
        return P_INVALID_ARGUMENT;
    return linkAt(index, owner, texture, definition->type, definition->format,
                  &PShaderParameterValue::Payload::texture, handler);
}

PResult PShaderParameterGroup::setLightParameterAt(uint32_t index, PObject* owner, PObject* light,
                                                   PLinkHandler* handler)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (!PShaderParameterType::isLight(definition->type))
        return P_INVALID_ARGUMENT;
    return linkAt(index, owner, light, definition->type, definition->format,
                  &PShaderParameterValue::Payload::light, handler);
}

// Accepts a parameter of any type, because the object link has its own field beside the payload.
// The payload is left alone, and with a null object an existing record stays in the table, unlike
// in linkAt.
PResult PShaderParameterGroup::setParameterObjectAt(uint32_t index, PObject* owner,
                                                    PShaderParameterObject* object, PLinkHandler* handler)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_OUT_OF_RANGE;
    if (index >= m_count)
        return P_OUT_OF_RANGE;
    if (!m_values)
        return P_INSUFFICIENT_INFORMATION;
    PShaderParameterValue* value = getOrCreateParameterValue(index, object != nullptr);
    if (!value)
        return object ? P_INSUFFICIENT_INFORMATION : P_OK;
    value->type = definition->type;
    value->format = definition->format;
    return linker(handler)->linkField(owner, object, &value->object);
}

// The setters by name hash and pass on to the ByHash forms. A null name becomes hash 0, which the
// search refuses, so it ends in P_OUT_OF_RANGE just like an unknown name.
PResult PShaderParameterGroup::setFloatParameter(const char* name, float x, uint32_t start)
{
    return setFloatParameterByHash(name ? crc32LowerCase(name, -1) : 0, x, start);
}

PResult PShaderParameterGroup::setVectorParameter(const char* name, const Vector4& vector, uint32_t start)
{
    return setVectorParameterByHash(name ? crc32LowerCase(name, -1) : 0, vector, start);
}

PResult PShaderParameterGroup::setMatrixParameter(const char* name, const Matrix4& matrix, uint32_t start)
{
    return setMatrixParameterByHash(name ? crc32LowerCase(name, -1) : 0, matrix, start);
}

PResult PShaderParameterGroup::setTextureParameter(const char* name, PObject* owner, PTexture* texture,
                                                   uint32_t start, PLinkHandler* handler)
{
    return setTextureParameterByHash(name ? crc32LowerCase(name, -1) : 0, owner, texture, start, handler);
}

PResult PShaderParameterGroup::setLightParameter(const char* name, PObject* owner, PObject* light,
                                                 uint32_t start, PLinkHandler* handler)
{
    return setLightParameterByHash(name ? crc32LowerCase(name, -1) : 0, owner, light, start, handler);
}

PResult PShaderParameterGroup::setParameterObject(const char* name, PObject* owner,
                                                  PShaderParameterObject* object, uint32_t start,
                                                  PLinkHandler* handler)
{
    return setParameterObjectByHash(name ? crc32LowerCase(name, -1) : 0, owner, object, start, handler);
}

PResult PShaderParameterGroup::setFloatParameterByHash(uint32_t hash, float x, uint32_t start)
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? P_OUT_OF_RANGE : setFloatParameterAt(uint32_t(index), x);
}

PResult PShaderParameterGroup::setVectorParameterByHash(uint32_t hash, const Vector4& vector, uint32_t start)
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? P_OUT_OF_RANGE : setVectorParameterAt(uint32_t(index), vector);
}

PResult PShaderParameterGroup::setMatrixParameterByHash(uint32_t hash, const Matrix4& matrix, uint32_t start)
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? P_OUT_OF_RANGE : setMatrixParameterAt(uint32_t(index), matrix);
}

PResult PShaderParameterGroup::setTextureParameterByHash(uint32_t hash, PObject* owner, PTexture* texture,
                                                         uint32_t start, PLinkHandler* handler)
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? P_OUT_OF_RANGE : setTextureParameterAt(uint32_t(index), owner, texture, handler);
}

PResult PShaderParameterGroup::setLightParameterByHash(uint32_t hash, PObject* owner, PObject* light,
                                                       uint32_t start, PLinkHandler* handler)
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? P_OUT_OF_RANGE : setLightParameterAt(uint32_t(index), owner, light, handler);
}

PResult PShaderParameterGroup::setParameterObjectByHash(uint32_t hash, PObject* owner,
                                                        PShaderParameterObject* object, uint32_t start,
                                                        PLinkHandler* handler)
{
    const int32_t index = findParameterByHash(hash, start);
    return index < 0 ? P_OUT_OF_RANGE : setParameterObjectAt(uint32_t(index), owner, object, handler);
}

// Only a sparse table can return a parameter to the unset state. For a dense table a valid index
// gives P_OK and the record is unchanged.
PResult PShaderParameterGroup::clearParameterAt(uint32_t index, PObject* owner)
{
    if (index >= m_count)
        return P_OUT_OF_RANGE;
    if (m_sparse && m_values)
        freeSparseRecord(index, owner);
    return P_OK;
}

PResult PShaderParameterGroup::clearParameter(const char* name, uint32_t start, PObject* owner)
{
    const int32_t index = findParameter(name, start);
    return index < 0 ? P_OUT_OF_RANGE : clearParameterAt(uint32_t(index), owner);
}

// --- Table lifetime ---------------------------------------------------------------------------

PResult PShaderParameterGroup::resize(uint32_t count, PObject* owner)
{
    if (count == m_count)
        return P_OK;
    if (count < m_count) {
        // Links go first, before any record is freed. A failure stops here with count and records
        // still in place, though links released earlier in the loop are gone.
        for (uint32_t i = count; i < m_count; ++i) {
            PShaderParameterValue* value = getParameterValue(i);
            const PResult result = value ? value->releaseLinks(owner) : P_OK;
            if (result != P_OK)
                return result;
        }
        if (m_sparse) {
            for (uint32_t i = count; m_values && i < m_count; ++i) {
                freeShaderParameterValue(sparseValues()[i]);
                sparseValues()[i] = nullptr;
            }
        }
        // At count 0 the storage goes too, and the null m_values is what the other methods test
        // for.
        if (count == 0) {
            if (m_sparse)
                delete[] sparseValues();
            else
                delete[] denseValues();
            m_values = nullptr;
        }
        m_count = count;
        return P_OK;
    }
    if (m_sparse) {
        // The parentheses set the new slots to null, which marks them as not set. Only pointers
        // are copied below; the records keep their addresses, so their links need no moving.
        PShaderParameterValue** grown = new (std::nothrow) PShaderParameterValue*[count]();
        if (!grown)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; m_values && i < m_count; ++i)
            grown[i] = sparseValues()[i];
        delete[] sparseValues();
        m_values = grown;
        m_count = count;
        return P_OK;
    }
    // Dense records lie inside the array, so growing changes the address of each link field. The
    // links are therefore moved field by field, and only plain data is copied. On a failed
    // allocation the old table is still whole.
    PShaderParameterValue* grown = new (std::nothrow) PShaderParameterValue[count];
    if (!grown)
        return P_OUT_OF_MEMORY;
    // A dense table has a record for every index below its count only while
    // it has storage; the moved links keep pending requests with them.
    for (uint32_t i = 0; m_values && i < m_count; ++i) {
        PShaderParameterValue& from = denseValues()[i];
        PShaderParameterValue& to = grown[i];
        if (from.hasTextureTarget() || from.type == PShaderParameterType::kTexture) {
            to.type = from.type;
            moveFieldLink(&from.payload.texture, &to.payload.texture);
        } else if (PShaderParameterType::isLight(from.type)) {
            to.type = from.type;
            moveFieldLink(&from.payload.light, &to.payload.light);
        } else {
            to.payload = from.payload;
            to.type = from.type;
            to.format = from.format;
        }
        if (from.object) {
            to.type = from.type;
            to.format = from.format;
        }
        // The object link is separate from the payload, so it is moved whatever the type of the
        // record.
        moveFieldLink(&from.object, &to.object);
    }
    delete[] denseValues();
    m_values = grown;
    m_count = count;
    return P_OK;
}

// Goes on after a failure so that the remaining records are still released, and returns the first
// failure. Records stay in the table, and their storage is not freed.
PResult PShaderParameterGroup::releaseLinks(PObject* owner)
{
    PResult first = P_OK;
    for (uint32_t i = 0; i < m_count; ++i) {
        PShaderParameterValue* value = getParameterValue(i);
        const PResult result = value ? value->releaseLinks(owner) : P_OK;
        if (first == P_OK)
            first = result;
    }
    return first;
}

// Takes over the other group's count, then copies record by record, with owner as the owner of the
// new links. Whether this table is sparse or dense does not change. A failed resize ends the copy;
// a failed record does not, and the first failure is returned.
PResult PShaderParameterGroup::copyFrom(const PShaderParameterGroup& other, PObject* owner,
                                        PLinkHandler* handler)
{
    PResult result = resize(other.m_count, owner);
    if (result != P_OK)
        return result;
    PResult first = P_OK;
    for (uint32_t i = 0; i < other.m_count; ++i) {
        // Where the other table is sparse and has no record, this table's own record at that index
        // is not touched. From a dense source into a sparse table, each index gets a record.
        const PShaderParameterValue* source = other.getParameterValue(i);
        if (!source)
            continue;
        PShaderParameterValue* destination = getOrCreateParameterValue(i, true);
        result = destination ? source->copyInto(*destination, owner, handler) : P_OUT_OF_MEMORY;
        if (first == P_OK)
            first = result;
    }
    return first;
}

// Reads savedCount elements from the parser's current position; the table must already have its
// count, as load does not resize. Without storage nothing is read and the result is P_OK. A
// failure part way leaves the records read so far in the table.
PResult PShaderParameterGroup::load(PParser* parser, PObject* owner, uint32_t savedCount)
{
    if (!parser)
        return P_NULL_POINTER;
    if (!m_values)
        return P_OK;
    const int32_t idAttribute = shaderInputAttribute("parameterID");
    // When a dense table was saved in full, the elements are in index order, so they are read
    // straight through without looking at their parameterID.
    if (!m_sparse && savedCount == m_count) {
        for (uint32_t i = 0; i < savedCount; ++i) {
            const PResult result = denseValues()[i].read(parser, owner);
            if (result != P_OK)
                return result;
        }
        return P_OK;
    }
    for (uint32_t i = 0; i < savedCount; ++i) {
        // Otherwise each element names its own slot: with a count of 10 and two elements with IDs
        // 3 and 7, only records 3 and 7 are read. A missing ID, or 10 and above, gives
        // P_CORRUPT_DATA.
        int32_t parameterID = -1;
        if (!parser->isCurrentElement(shaderInputClass()) ||
            !parser->readAttribute(idAttribute, &parameterID))
            return P_CORRUPT_DATA;
        // The index comes from the file: nothing outside the table is written.
        if (parameterID < 0 || uint32_t(parameterID) >= m_count)
            return P_CORRUPT_DATA;
        if (!m_sparse) {
            const PResult result = denseValues()[parameterID].read(parser, owner);
            if (result != P_OK)
                return result;
            continue;
        }
        // The record is read before it enters the table, so a failed read leaves the slot as it
        // was. Links made while reading stay valid, since only the pointer is stored afterwards
        // and the record does not move.
        PShaderParameterValue* record = allocateShaderParameterValue();
        if (!record)
            return P_OUT_OF_MEMORY;
        const PResult result = record->read(parser, owner);
        if (result != P_OK) {
            // A read that fails part way may already have made links, so they are released before
            // the record is freed.
            record->releaseLinks(owner);
            freeShaderParameterValue(record);
            return result;
        }
        // A repeated index replaces the record read before it.
        freeSparseRecord(uint32_t(parameterID), owner);
        sparseValues()[parameterID] = record;
    }
    return P_OK;
}

// Writes the set records in rising index order, each with its index, which is what load needs to
// put sparse records back. The first failure ends the writing.
PResult PShaderParameterGroup::save(PParser* parser) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const PShaderParameterValue* value = getParameterValue(i);
        if (!value)
            continue;
        const PResult result = value->write(parser, int32_t(i));
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Counts the same records that save writes, which is the number load expects as savedCount. A
// sparse table of 10 with slots 3 and 7 set gives 2; a dense one with storage gives its full
// count.
uint32_t PShaderParameterGroup::getSavedCount() const
{
    uint32_t saved = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        saved += getParameterValue(i) ? 1 : 0;
    return saved;
}

} // namespace Zaviz
