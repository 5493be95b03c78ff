/*
 * Keeps a shader group's parameters, streams, passes and shaders in step while it is built from
 * programs, read from a file or cloned. Counts come first: the setters that take an index refuse
 * one beyond the current count, and a changed parameter or stream count is passed on to the
 * shaders in the list. Building from programs gathers the declarations of the passes' code, drops
 * duplicates and appends what is new. Names are copied into the string heap and belong to the
 * group. The default groups are made once into a table that the rest of the engine reads by index.
 */
#include "engine/render/shader/PShaderGroup.h"

#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/io/PCrc32.h"
#include "engine/core/links/PLinkHandler.h"

#include "engine/core/datatypes/PHashName.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/memory/PStringFreeBatch.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShader.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgram.h"

namespace Zaviz {

namespace {

// Filled by createDefaultShaderGroups; a null slot means that group was not made or was forgotten.
// Deleting a group does not clear its slot, which is what forgetDefaultShaderGroups is for.
PShaderGroup* g_defaultGroups[PShaderGroup::kDefaultGroupCount] = {};

int32_t groupAttribute(const char* name)
{
    return PRenderFile::attribute(PShaderGroup::classDescriptor(), name);
}

PClassDescriptor* streamDefinitionClass()
{
    return PRenderFile::element("SHADERSTREAMDEFINITION");
}

int32_t streamAttribute(const char* name)
{
    return PRenderFile::attribute(streamDefinitionClass(), name);
}

char* copyText(const char* text)
{
    const size_t length = std::strlen(text);
    // One byte more than the length takes the terminator along. The copy comes from the string
    // heap, so it must go back through PStringHeap and not through delete.
    char* copy = PStringHeap::allocate(length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Steps over the element the parser stands on with all its children (every
// element ends with an end marker), onto what follows.
PResult skipElement(PParser* parser)
{
    const PClassDescriptor* end = PObject::endOfChildrenClass();
    // Counts the elements still open. For an element with one child the depth runs 1, 2 at the
    // child, 1 at the child's end marker and 0 at its own, where the loop stops.
    uint32_t depth = 1;
    while (depth > 0) {
        const PResult result = PRenderFile::advance(parser);
        if (result != P_OK)
            return result;
        depth = parser->isCurrentElement(end) ? depth - 1 : depth + 1;
    }
    return PRenderFile::advance(parser);
}

} // namespace

PShaderGroup::PShaderGroup(PDatabase* database, const char* name)
    : PObject(database, name), PShaderParameterGroup(false)
{
}

// Order matters here. Links are released while the values and passes they point into still exist,
// and freeNames reads the definition and stream arrays, so it has to run before either is deleted.
PShaderGroup::~PShaderGroup()
{
    PShaderParameterGroup::releaseLinks(this);
    for (uint32_t i = 0; i < m_passCount; ++i)
        m_passes[i].releasePassLinks(this);
    freeNames();
    delete[] m_definitions;
    while (PShader* shader = m_shaders) {
        // The head moves on before the delete, because the next pointer lives in the shader being
        // deleted.
        m_shaders = shader->next;
        delete shader;
    }
    setPassCount(0);
    delete[] m_streams;
}

PClassDescriptor* PShaderGroup::classDescriptor()
{
    return PElementSchema::find("SHADERGROUP");
}

const PClassDescriptor* PShaderGroup::getType() const
{
    return classDescriptor();
}

// Makes a group and adds it to the database. The group is returned only when both steps succeed;
// otherwise the result is null and the status, if asked for, says why. A null database gives
// P_NULL_POINTER.
PShaderGroup* createShaderGroup(PDatabase* database, const char* name, PResult* result)
{
    PResult status = P_NULL_POINTER;
    PShaderGroup* group = nullptr;
    if (database) {
        PObject* object = database->createObject(PShaderGroup::classDescriptor(), name, &status);
        // An object that came back without a name is treated as a failed name allocation and is
        // dropped before the database gets to know it.
        if (object && !object->getName()) {
            delete object;
            status = P_OUT_OF_MEMORY;
        } else if (object) {
            status = database->addObject(object);
            // A group the database refused still belongs to this function, so it is deleted here.
            if (status != P_OK)
                delete object;
            else
                group = static_cast<PShaderGroup*>(object);
        }
    }
    if (result)
        *result = status;
    return group;
}

// Hands the names of parameters and streams to one batch for freeing. Each pointer is cleared as
// it goes, so a second call finds nothing left to free.
void PShaderGroup::freeNames()
{
    PStringFreeBatch batch(nullptr, 0);
    for (uint32_t i = 0; i < getParameterCount(); ++i) {
        batch.add(m_definitions[i].name);
        m_definitions[i].name = nullptr;
    }
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        batch.add(m_streams[i].name);
        m_streams[i].name = nullptr;
    }
}

// --- Parameters and streams -------------------------------------------------------------------

const PShaderParameterDefinition* PShaderGroup::getParameterDefinition(uint32_t index) const
{
    return index < getParameterCount() && m_definitions ? &m_definitions[index] : nullptr;
}

PResult PShaderGroup::setParameterCount(uint32_t count)
{
    const uint32_t current = getParameterCount();
    if (count > current) {
        // The new array is filled before the old one goes, so a failed allocation leaves the group
        // as it was. The structs are copied with their name pointers, which moves ownership of the
        // names to the new array without copying text.
        PShaderParameterDefinition* grown = new (std::nothrow) PShaderParameterDefinition[count];
        if (!grown)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            grown[i] = i < current ? m_definitions[i]
                                   : PShaderParameterDefinition{nullptr, 0, PShaderParameterType::kUnknown,
                                                                int32_t(kNoDataType)};
        delete[] m_definitions;
        m_definitions = grown;
    } else if (count < current) {
        // Shrinking keeps the array and blanks its tail. The blanked entries hold no name, so
        // nothing points at freed text.
        PStringFreeBatch batch(nullptr, 0);
        for (uint32_t i = count; i < current; ++i) {
            batch.add(m_definitions[i].name);
            m_definitions[i] =
                PShaderParameterDefinition{nullptr, 0, PShaderParameterType::kUnknown, int32_t(kNoDataType)};
        }
    }
    // The definitions are resized before the parameter count, since loops over m_definitions are
    // bounded by that count; raising it first would let them run past the old array. The shaders
    // follow last and stop at the first one that fails.
    PResult result = resize(count, this);
    for (PShader* shader = m_shaders; result == P_OK && shader; shader = shader->next)
        result = shader->setParameterCount(count);
    return result;
}

PResult PShaderGroup::setParameterDefinition(uint32_t index, const char* name, int32_t type, int32_t format)
{
    if (index >= getParameterCount())
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    // Programs name their sampler "intexture"; the engine's parameter is
    // "texture", which a search for "texture" finds either way.
    if (std::strcmp(name, "intexture") == 0)
        name = "texture";
    PShaderParameterDefinition& definition = m_definitions[index];
    // The hash ignores case, so a name that differs only in case counts as the same: setting
    // "Diffuse" over "diffuse" keeps the old spelling and updates just the type and format.
    const uint32_t hash = crc32LowerCase(name, -1);
    if (hash != definition.nameHash || !definition.name) {
        char* copy = copyText(name);
        if (!copy)
            return P_OUT_OF_MEMORY;
        if (definition.name)
            PStringHeap::free(definition.name);
        // The old name is freed only after the copy has succeeded, so running out of memory leaves
        // the definition usable.
        definition.name = copy;
        definition.nameHash = hash;
    }
    definition.type = type;
    definition.format = format;
    return P_OK;
}

PResult PShaderGroup::setParameterStreamCount(uint32_t count)
{
    if (count < m_streamCount) {
        PStringFreeBatch batch(nullptr, 0);
        for (uint32_t i = count; i < m_streamCount; ++i) {
            batch.add(m_streams[i].name);
            m_streams[i].name = nullptr;
        }
        // The count drops but the array stays as it is; the names beyond the new count have
        // already been given up and cleared.
        m_streamCount = count;
    } else if (count > m_streamCount) {
        ParameterStream* grown = new (std::nothrow) ParameterStream[count];
        if (!grown)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            grown[i] = i < m_streamCount ? m_streams[i] : ParameterStream{nullptr, 0, nullptr};
        delete[] m_streams;
        m_streams = grown;
        m_streamCount = count;
    }
    PResult result = P_OK;
    // Runs even when the count did not change, so each shader reached is told the current number
    // of streams.
    for (PShader* shader = m_shaders; result == P_OK && shader; shader = shader->next)
        result = shader->setStreamCount(count);
    return result;
}

PResult PShaderGroup::setParameterStream(uint32_t index, const char* name, PRenderDataType* renderType)
{
    if (index >= m_streamCount)
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    ParameterStream& stream = m_streams[index];
    // Compares pointers, not text: handing a stream its own name back skips the copy, while equal
    // text at another address is copied again.
    if (name != stream.name) {
        char* copy = copyText(name);
        if (!copy)
            return P_OUT_OF_MEMORY;
        if (stream.name)
            PStringHeap::free(stream.name);
        stream.name = copy;
    }
    stream.renderType = renderType;
    // A stream is described by its render type from here on, so a data type set earlier is
    // dropped.
    stream.dataType = int32_t(kNoDataType);
    return P_OK;
}

const PShaderGroup::ParameterStream* PShaderGroup::getParameterStream(uint32_t index) const
{
    return index < m_streamCount ? &m_streams[index] : nullptr;
}

// --- Declarations of program code ----------------------------------------------------------

PResult PShaderGroup::addParameterStreamsFromCode(PShaderProgramCode* const* entries, uint32_t count)
{
    uint32_t declared = 0;
    // An upper bound for the list: every declared stream might be new. Null entries are allowed
    // and count for nothing.
    for (uint32_t e = 0; e < count; ++e)
        declared += entries[e] ? entries[e]->getStreamCount() : 0;
    if (declared == 0)
        return P_OK;
    ParameterStream* list = new (std::nothrow) ParameterStream[m_streamCount + declared];
    if (!list)
        return P_OUT_OF_MEMORY;
    uint32_t length = 0;
    // The list borrows its name pointers, from the group for the first entries and from the
    // program code for the rest. It is deleted without freeing any name.
    for (uint32_t i = 0; i < m_streamCount; ++i)
        list[length++] = m_streams[i];
    // Marks where the new entries start. The streams before it are already in the group and are
    // not set again.
    const uint32_t kept = length;
    for (uint32_t e = 0; e < count; ++e) {
        for (uint32_t s = 0; entries[e] && s < entries[e]->getStreamCount(); ++s) {
            const char* name = entries[e]->getStreamName(s);
            PRenderDataType* renderType = entries[e]->getStreamRenderType(s);
            // A stream without a name or a render type cannot be matched or set, so it is passed
            // over.
            if (!name || !renderType)
                continue;
            // "IN.Vertex" is the stream "Vertex".
            if (const char* dot = std::strrchr(name, '.'))
                name = dot + 1;
            bool listed = false;
            // A stream is a duplicate when both name and render type agree. If the group has
            // "Vertex" and the code declares "IN.Vertex" of the same render type and "IN.Normal",
            // one entry is added; "Vertex" with another render type would be a second stream.
            for (uint32_t i = 0; i < length && !listed; ++i)
                listed =
                    list[i].renderType == renderType && list[i].name && std::strcmp(list[i].name, name) == 0;
            if (!listed)
                list[length++] = ParameterStream{name, int32_t(kNoDataType), renderType};
        }
    }
    // Growing the group copies its stream structs with their name pointers, so the borrowed names
    // in the list stay valid for the loop below.
    PResult result = setParameterStreamCount(length);
    for (uint32_t i = kept; result == P_OK && i < length; ++i)
        result = setParameterStream(i, list[i].name, list[i].renderType);
    delete[] list;
    return result;
}

PResult PShaderGroup::addParametersFromCode(PShaderProgramCode* const* entries, uint32_t count)
{
    uint32_t declared = 0;
    for (uint32_t e = 0; e < count; ++e)
        declared += entries[e] ? entries[e]->getParameterCount() : 0;
    if (declared == 0)
        return P_OK;
    const uint32_t current = getParameterCount();
    PShaderParameterDefinition* list = new (std::nothrow) PShaderParameterDefinition[current + declared];
    if (!list)
        return P_OUT_OF_MEMORY;
    uint32_t length = 0;
    for (uint32_t i = 0; i < current; ++i)
        list[length++] = m_definitions[i];
    const uint32_t kept = length;
    for (uint32_t e = 0; e < count; ++e) {
        for (uint32_t p = 0; entries[e] && p < entries[e]->getParameterCount(); ++p) {
            const PShaderParameterDefinition* definition = entries[e]->getParameterDefinition(p);
            bool listed = false;
            for (uint32_t i = 0; i < length && !listed; ++i) {
                const PShaderParameterDefinition& other = list[i];
                // Two named parameters match by name hash alone, so the first definition's type
                // and format win. Two nameless ones match by type and format. A named one and a
                // nameless one never match.
                listed = definition->nameHash != 0 && other.nameHash != 0
                             ? definition->nameHash == other.nameHash
                             : definition->nameHash == 0 && other.nameHash == 0 &&
                                   definition->type == other.type && definition->format == other.format;
            }
            if (!listed)
                list[length++] = *definition;
        }
    }
    PResult result = setParameterCount(length);
    for (uint32_t i = kept; result == P_OK && i < length; ++i) {
        if (list[i].name) {
            result = setParameterDefinition(i, list[i].name, list[i].type, list[i].format);
        } else {
            // setParameterDefinition refuses a null name, so the type and format of a nameless
            // parameter are written directly.
            m_definitions[i].type = list[i].type;
            m_definitions[i].format = list[i].format;
        }
    }
    // Covers all parameters, those the group already had included: a custom parameter whose name
    // has a registered source gets its value from that source. One without a source keeps what it
    // has.
    for (uint32_t i = 0; result == P_OK && i < getParameterCount(); ++i) {
        const PShaderParameterDefinition& definition = m_definitions[i];
        if (definition.type != PShaderParameterType::kCustom)
            continue;
        if (PShaderParameterSourceEntry* source = findShaderParameterSource(definition.name))
            PShaderParameterGroup::setSourceParameterAt(i, source);
    }
    delete[] list;
    return result;
}

// Derives the group's streams and parameters from the programs of its passes, so the programs must
// be set first. What the group already has is kept, since both helpers append.
PResult PShaderGroup::updateFromPrograms()
{
    // Each pass gives at most two programs, each with its entries.
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < m_passCount; ++i) {
        capacity += m_passes[i].vertexProgram ? m_passes[i].vertexProgram->getCodeCount() : 0;
        capacity += m_passes[i].fragmentProgram ? m_passes[i].fragmentProgram->getCodeCount() : 0;
    }
    PShaderProgramCode** entries = new (std::nothrow) PShaderProgramCode*[capacity + 1];
    if (!entries)
        return P_OUT_OF_MEMORY;
    uint32_t length = 0;
    // Lists the code entries of one program, skipping those already listed, so that passes sharing
    // a program have its declarations read once. Entries are told apart by address, and a null
    // program adds none.
    auto collect = [&](const PShaderProgram* program) {
        for (uint32_t c = 0; program && c < program->getCodeCount(); ++c) {
            PShaderProgramCode* entry = program->getCode(c);
            bool listed = false;
            for (uint32_t i = 0; i < length && !listed; ++i)
                listed = entries[i] == entry;
            if (!listed)
                entries[length++] = entry;
        }
    };
    // Streams are taken from the vertex program, which is the stage that reads them; the fragment
    // program stands in only where a pass has no vertex program.
    for (uint32_t i = 0; i < m_passCount; ++i)
        collect(m_passes[i].vertexProgram ? m_passes[i].vertexProgram : m_passes[i].fragmentProgram);
    const PResult result = addParameterStreamsFromCode(entries, length);
    if (result == P_OK) {
        // The same array is filled again, this time from both programs of each pass, because
        // either stage may declare parameters. The capacity was counted for both.
        length = 0;
        for (uint32_t i = 0; i < m_passCount; ++i) {
            collect(m_passes[i].vertexProgram);
            collect(m_passes[i].fragmentProgram);
        }
        addParametersFromCode(entries, length);
    }
    for (uint32_t i = 0; i < m_passCount; ++i) {
        if (const PShaderProgram* fragment = m_passes[i].fragmentProgram) {
            const char* name = fragment->getName();
            // Mixes the fragment program's name into the sort priority, so groups with different
            // fragment programs tend to sort apart. With exclusive or, the order of the passes
            // does not affect the result.
            m_defaultRenderSortPriority ^= name ? hashName(name, uint32_t(std::strlen(name))) : 0;
        }
    }
    delete[] entries;
    return result;
}

// Makes a group with one pass that uses the two programs and takes its declarations from them. If
// any checked step fails, the half-built group is deleted and null is returned with the status.
PShaderGroup* PShaderGroup::createFromPrograms(PShaderProgram* vertexProgram, PShaderProgram* fragmentProgram,
                                               PDatabase* database, const char* name, PResult* result)
{
    PResult status = P_OK;
    PShaderGroup* group = createShaderGroup(database, name, &status);
    if (group) {
        status = group->setPassCount(1);
        if (status == P_OK)
            status = group->m_passes[0].setVertexProgram(group, vertexProgram, nullptr);
        if (status == P_OK)
            status = group->m_passes[0].setFragmentProgram(group, fragmentProgram, nullptr);
        if (status == P_OK)
            status = group->updateFromPrograms();
        if (status != P_OK) {
            delete group;
            group = nullptr;
        }
    }
    if (result)
        *result = status;
    return group;
}

// --- Passes -----------------------------------------------------------------------------------

PResult PShaderGroup::setPassCount(uint32_t count)
{
    // An equal count returns early and keeps the pass records in place. Any other count replaces
    // the array, so pointers obtained from getPass before the call are no longer valid after it.
    if (count == m_passCount)
        return P_OK;
    PShaderGroupPass* passes = nullptr;
    if (count > 0) {
        passes = new (std::nothrow) PShaderGroupPass[count];
        if (!passes)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            passes[i].group = this;
        // Copies as many passes as both arrays hold: going from 3 to 2 drops the last, going from
        // 2 to 3 leaves a default pass at the end. The copy has to come before the old links are
        // released.
        for (uint32_t i = 0; i < count && i < m_passCount; ++i)
            m_passes[i].copyPassStates(&passes[i], nullptr);
    }
    // The old records' links go with them, or the resolver would keep
    // fields of freed memory.
    for (uint32_t i = 0; i < m_passCount; ++i)
        m_passes[i].releasePassLinks(this);
    delete[] m_passes;
    m_passes = passes;
    m_passCount = count;
    return P_OK;
}

PShaderGroupPass* PShaderGroup::getPass(uint32_t index) const
{
    return index < m_passCount ? &m_passes[index] : nullptr;
}

PResult PShaderGroup::copyPass(uint32_t from, uint32_t to, PLinkHandler* handler)
{
    if (from >= m_passCount || to >= m_passCount)
        return P_OUT_OF_RANGE;
    return m_passes[from].copyPassStates(&m_passes[to], handler);
}

// Caches the union of the passes' masks: passes with masks 1 and 4 give 5. Visible traversals pick
// instances by this mask, so it has to be called again after a pass's mask changes.
void PShaderGroup::updatePassMask()
{
    uint32_t mask = 0;
    for (uint32_t i = 0; i < m_passCount; ++i)
        mask |= m_passes[i].passConfigMask;
    m_passMask = mask;
}

PResult PShaderGroup::addShader(PShader* shader)
{
    if (!shader)
        return P_NULL_POINTER;
    // Ownership is settled before the shader is linked, so a refused shader never enters the list
    // and stays with the caller.
    const PResult result = shader->setOwner(this);
    if (result != P_OK)
        return result;
    shader->next = m_shaders;
    m_shaders = shader;
    // Called once the shader is in the list; it sizes the shader to the group's present stream and
    // parameter counts.
    return shader->attachToGroup(this);
}

// --- Scene files ------------------------------------------------------------------------------

PResult PShaderGroup::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t sorting = 0;
    int32_t parameterCount = 0;
    int32_t savedCount = 0;
    int32_t streamCount = 0;
    int32_t priority = 0;
    int32_t passCount = 0;
    if (!parser->readAttribute(groupAttribute("instancesRequireSorting"), &sorting) ||
        !parser->readAttribute(groupAttribute("parameterCount"), &parameterCount) ||
        !parser->readAttribute(groupAttribute("parameterSavedCount"), &savedCount) ||
        !parser->readAttribute(groupAttribute("parameterStreamCount"), &streamCount) ||
        !parser->readAttribute(groupAttribute("defaultRenderSortPriority"), &priority) ||
        !parser->readAttribute(groupAttribute("passCount"), &passCount))
        return P_CORRUPT_DATA;
    // Every counted thing is one element of the file, so no count can be
    // larger than what is left of it.
    const uint64_t left = parser->getInputBytesLeft();
    // Negative counts are turned away before the casts below would make them huge, and the bound
    // stops a damaged file from asking for large arrays: 1000 parameters with 200 bytes left is
    // corrupt data.
    if (parameterCount < 0 || savedCount < 0 || streamCount < 0 || passCount < 0 ||
        uint64_t(parameterCount) > left || uint64_t(savedCount) > left || uint64_t(streamCount) > left ||
        uint64_t(passCount) > left)
        return P_CORRUPT_DATA;
    m_instancesRequireSorting = sorting != 0;
    PResult result = setParameterCount(uint32_t(parameterCount));
    if (result == P_OK)
        result = setParameterStreamCount(uint32_t(streamCount));
    // Saved as a signed integer and cast back with the same bits, so a priority such as
    // 0x80000000, negative in the file, survives the round trip.
    m_defaultRenderSortPriority = uint32_t(priority);
    if (result == P_OK)
        result = setPassCount(uint32_t(passCount));
    if (result == P_OK)
        result = PObject::load(parser);

    // From here the parts follow in the order save writes them: definitions, saved values,
    // streams, layers, passes, shaders. A change to one order needs the same change in the other.
    for (uint32_t i = 0; result == P_OK && i < uint32_t(parameterCount); ++i) {
        PShaderParameterDefinition read{nullptr, 0, PShaderParameterType::kUnknown, int32_t(kNoDataType)};
        result = readShaderParameterDefinition(&read, parser);
        if (result != P_OK)
            break;
        if (read.name) {
            result = setParameterDefinition(i, read.name, read.type, read.format);
            // The group has made its own copy by now, so the name that was read is freed whether
            // or not the call succeeded.
            PStringHeap::free(read.name);
        } else {
            m_definitions[i].type = read.type;
            m_definitions[i].format = read.format;
        }
    }
    if (result == P_OK)
        result = PShaderParameterGroup::load(parser, this, uint32_t(savedCount));

    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        const char* typeName = nullptr;
        const char* name = nullptr;
        if (!parser->isCurrentElement(streamDefinitionClass()) ||
            !parser->getStringAttribute(streamAttribute("renderTypeName"), &typeName) || !typeName ||
            !parser->getStringAttribute(streamAttribute("name"), &name) || !name)
            return P_CORRUPT_DATA;
        // The file holds the render type by name, so the type must be known to the program before
        // the group is loaded; an unknown name makes the load fail.
        PRenderDataType* renderType = PRenderDataType::find(typeName);
        if (!renderType)
            return P_CORRUPT_DATA;
        result = setParameterStream(i, name, renderType);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    if (result == P_OK)
        result = m_layers.load(parser);
    for (uint32_t i = 0; result == P_OK && i < m_passCount; ++i)
        result = m_passes[i].loadPass(parser);
    if (result == P_OK)
        result = loadShaders(parser);
    // The mask is not among the group's saved attributes; it is worked out again from the loaded
    // passes.
    updatePassMask();
    return result;
}

PResult PShaderGroup::loadShaders(PParser* parser)
{
    const PClassDescriptor* shaderClass = PShader::classDescriptor();
    // Accepts elements of classes derived from the shader class, which is needed because PShader
    // itself is abstract. The first element of another kind ends the loop and is left for the
    // caller.
    while (parser->isCurrentElementA(shaderClass)) {
        PObject* object = nullptr;
        PResult result = getDatabase()->loadObject(parser, &object);
        if (result != P_OK)
            return result;
        if (!object) {
            // A shader of a class this program cannot make (a back end that
            // is not built): its element is passed over and loading goes on.
            result = skipElement(parser);
            if (result != P_OK)
                return result;
            // skipElement has already moved on to the next element, so the advance at the end of
            // the loop must not run as well.
            continue;
        }
        if (object->isA(shaderClass)) {
            result = addShader(static_cast<PShader*>(object));
        } else {
            Zaviz::printf("PShaderGroup::load : Expected PShader object, found %s whilst loading shaders\n",
                          object->getType()->elementName ? object->getType()->elementName : "");
        }
        if (result == P_OK)
            result = PRenderFile::advance(parser);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PShaderGroup::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t parameterCount = int32_t(getParameterCount());
    const int32_t savedCount = int32_t(getSavedCount());
    const int32_t streamCount = int32_t(m_streamCount);
    const int32_t sorting = m_instancesRequireSorting ? 1 : 0;
    const int32_t priority = int32_t(m_defaultRenderSortPriority);
    const int32_t passCount = int32_t(m_passCount);
    PResult result =
        parser->writeAttribute(groupAttribute("parameterCount"), P_ATTRIBUTE_INT, &parameterCount);
    if (result == P_OK)
        result = parser->writeAttribute(groupAttribute("parameterSavedCount"), P_ATTRIBUTE_INT, &savedCount);
    if (result == P_OK)
        result =
            parser->writeAttribute(groupAttribute("parameterStreamCount"), P_ATTRIBUTE_INT, &streamCount);
    if (result == P_OK)
        result = parser->writeAttribute(groupAttribute("instancesRequireSorting"), P_ATTRIBUTE_INT, &sorting);
    if (result == P_OK)
        result =
            parser->writeAttribute(groupAttribute("defaultRenderSortPriority"), P_ATTRIBUTE_INT, &priority);
    if (result == P_OK)
        result = parser->writeAttribute(groupAttribute("passCount"), P_ATTRIBUTE_INT, &passCount);
    // The attributes above belong to the group's own element, so they are written before the
    // object part and the child elements that follow.
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; result == P_OK && i < getParameterCount(); ++i)
        result = writeShaderParameterDefinition(m_definitions[i], parser);
    if (result == P_OK)
        result = PShaderParameterGroup::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        const ParameterStream& stream = m_streams[i];
        result = parser->beginElement(streamDefinitionClass());
        if (result == P_OK && stream.renderType && stream.renderType->getName())
            result = parser->writeAttribute(streamAttribute("renderTypeName"), P_ATTRIBUTE_STRING,
                                            stream.renderType->getName());
        if (result == P_OK && stream.name)
            result = parser->writeAttribute(streamAttribute("name"), P_ATTRIBUTE_STRING, stream.name);
        if (result == P_OK)
            result = parser->endElement();
    }
    if (result == P_OK)
        result = m_layers.save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_passCount; ++i)
        result = m_passes[i].savePass(parser);
    // Newest first: a load pushes each at the head, so the list is kept in
    // reverse file order; written back as it stands.
    for (PShader* shader = m_shaders; result == P_OK && shader; shader = shader->next)
        result = shader->saveElement(parser);
    return result;
}

PResult PShaderGroup::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PShaderGroup* copy = static_cast<PShaderGroup*>(clone);
    copy->m_instancesRequireSorting = m_instancesRequireSorting;
    copy->m_defaultRenderSortPriority = m_defaultRenderSortPriority;
    // The definitions are set up before copyFrom brings over the values, so the copy already has a
    // slot for each parameter.
    result = copy->setParameterCount(getParameterCount());
    for (uint32_t i = 0; result == P_OK && i < getParameterCount(); ++i) {
        const PShaderParameterDefinition& definition = m_definitions[i];
        if (definition.name) {
            result = copy->setParameterDefinition(i, definition.name, definition.type, definition.format);
        } else {
            copy->m_definitions[i].type = definition.type;
            copy->m_definitions[i].format = definition.format;
        }
    }
    if (result == P_OK)
        result = copy->copyFrom(*this, copy, handler);
    if (result != P_OK)
        return result;
    result = copy->setParameterStreamCount(m_streamCount);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        if (m_streams[i].name)
            result = copy->setParameterStream(i, m_streams[i].name, m_streams[i].renderType);
    }
    if (result == P_OK)
        result = copy->setPassCount(m_passCount);
    for (uint32_t i = 0; result == P_OK && i < m_passCount; ++i)
        result = m_passes[i].copyPassStates(&copy->m_passes[i], handler);
    // Without a handler, the shaders are cloned through the shared link resolver.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    for (PShader* shader = m_shaders; result == P_OK && shader; shader = shader->next) {
        PObject* shaderCopy = linker->cloneObject(shader, copy->getDatabase(), &result);
        // Shaders come last because addShader sizes them to the copy's counts, which are final by
        // now. It also pushes at the head, so the copy's list runs in reverse: B, A becomes A, B.
        if (result == P_OK && shaderCopy)
            result = copy->addShader(static_cast<PShader*>(shaderCopy));
    }
    copy->m_layers = m_layers;
    // The passes were copied one to one, so the mask can be taken over without working it out
    // again.
    copy->m_passMask = m_passMask;
    return result;
}

// Carries on after a failure so that as many links as possible are released, and returns the first
// error met.
PResult PShaderGroup::releaseLinks()
{
    PResult result = PObject::releaseLinks();
    const PResult values = PShaderParameterGroup::releaseLinks(this);
    if (result == P_OK)
        result = values;
    for (uint32_t i = 0; i < m_passCount; ++i) {
        const PResult pass = m_passes[i].releasePassLinks(this);
        if (result == P_OK)
            result = pass;
    }
    return result;
}

// --- Default groups ---------------------------------------------------------------------------

void PShaderGroup::createDefaultShaderGroups()
{
    struct Layout {
        const char* name;
        // Streams after "ScreenVertex": "TexCoord" (ST), then "Color".
        bool texCoord;
        bool color;
        // Bit 1 "diffuse", bit 0 "texture".
        uint32_t parameters;
        uint32_t priority;
        bool sorted;
    };
    // The row number is the index getDefaultShaderGroup takes, so reordering rows changes which
    // group callers get.
    static const Layout kLayouts[kDefaultGroupCount] = {
        {"DefaultUntexturedShader", false, false, 2, 0x20000000u, false},
        {"DefaultPrelitUntexturedShader", false, true, 0, 0x40000000u, false},
        {"DefaultTexturedShader", true, false, 1, 0x60000000u, false},
        {"DefaultPrelitTexturedShader", true, true, 1, 0xA0000000u, false},
        {"DefaultTexturedWithTransparencyShader", true, false, 1, 0x80000000u, true},
        {"DefaultPrelitTexturedWithTransparencyShader", true, true, 1, 0xC0000000u, true},
    };
    PDatabaseWriteLock lock(PDatabase::getInternalDatabase(), true);
    PDatabase* database = lock.get();
    // Cleared before anything is made, so a missing database or a failed group leaves a null slot
    // rather than a pointer from an earlier run.
    forgetDefaultShaderGroups();
    if (!database)
        return;
    for (uint32_t index = 0; index < kDefaultGroupCount; ++index) {
        const Layout& layout = kLayouts[index];
        PResult result = P_OK;
        PShaderGroup* group = createShaderGroup(database, layout.name, &result);
        if (!group)
            continue;
        // The screen vertex stream is always there. The prelit textured row sets both flags,
        // giving 1 + 1 + 1 = 3 streams in the order ScreenVertex, TexCoord, Color.
        const uint32_t streamCount = 1 + (layout.texCoord ? 1 : 0) + (layout.color ? 1 : 0);
        result = group->setParameterStreamCount(streamCount);
        uint32_t stream = 0;
        if (result == P_OK)
            result = group->setParameterStream(stream++, "ScreenVertex", PRenderDataType::screenVertex());
        if (result == P_OK && layout.texCoord)
            result = group->setParameterStream(stream++, "TexCoord", PRenderDataType::st());
        if (result == P_OK && layout.color)
            result = group->setParameterStream(stream++, "Color", PRenderDataType::color());
        // Counts the two bits: 2 gives 1 + 0 and 1 gives 0 + 1, one parameter each, while 0 gives
        // none.
        const uint32_t parameterCount = ((layout.parameters >> 1) & 1) + (layout.parameters & 1);
        if (result == P_OK)
            result = group->setParameterCount(parameterCount);
        uint32_t parameter = 0;
        if (result == P_OK && (layout.parameters & 2)) {
            const int32_t float4 = int32_t(getDataTypeIndex("float4"));
            result =
                group->setParameterDefinition(parameter, "diffuse", PShaderParameterType::kColor, float4);
            // The value is set after the definition and starts as a half grey with half alpha.
            if (result == P_OK)
                result = group->PShaderParameterGroup::setVectorParameterAt(
                    parameter, Vector4::constructXYZW(0.5f, 0.5f, 0.5f, 0.5f));
            // Moves the texture to the next slot when both bits are set; without "diffuse" the
            // texture takes slot 0.
            ++parameter;
        }
        if (result == P_OK && (layout.parameters & 1)) {
            result = group->setParameterDefinition(parameter, "texture", PShaderParameterType::kTexture,
                                                   int32_t(kNoDataType));
            // The definition describes the parameter, while this gives the value slot the same
            // type, which setParameterDefinition does not touch.
            if (result == P_OK)
                result = group->setParameterTypeAt(parameter, PShaderParameterType::kTexture,
                                                   int32_t(kNoDataType));
        }
        if (result == P_OK)
            result = group->setPassCount(1);
        if (result != P_OK) {
            // A group that could not be completed is dropped and its slot stays null; the
            // remaining rows are still made.
            delete group;
            continue;
        }
        group->setDefaultRenderSortPriority(layout.priority);
        group->setInstancesRequireSorting(layout.sorted);
        group->updatePassMask();
        g_defaultGroups[index] = group;
    }
}

// Clears the table and deletes nothing; the groups themselves stay in their database.
void PShaderGroup::forgetDefaultShaderGroups()
{
    for (PShaderGroup*& group : g_defaultGroups)
        group = nullptr;
}

PShaderGroup* PShaderGroup::getDefaultShaderGroup(uint32_t index)
{
    // Callers must expect null, both for an index out of range and for a group that was not made.
    return index < kDefaultGroupCount ? g_defaultGroups[index] : nullptr;
}

} // namespace Zaviz
