/*
 * Keeps a block of shader code together with the streams and parameters it declares and the
 * bindings made for render interfaces. The object owns the code bytes, the strings, both arrays
 * and the binding list. Its code and text setters store copies and make the new copy before
 * freeing the old. Changing the code drops the bindings, while moving an entry carries them along.
 * load and save agree on one order: attributes, code block, streams, then parameter definitions.
 */
#include "engine/render/shader/PShaderProgramCode.h"

#include <cstring>
#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/io/PCrc32.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

namespace Zaviz {

namespace {

// Signed form of the no-type index, so it can be stored in and compared with the int32_t format
// fields.
constexpr int32_t kNoFormat = int32_t(kNoDataType);

PClassDescriptor* codeClass()
{
    return PRenderFile::element("SHADERPROGRAMCODE");
}

PClassDescriptor* blockClass()
{
    return PRenderFile::element("SHADERPROGRAMCODEBLOCK");
}

PClassDescriptor* streamClass()
{
    return PRenderFile::element("CGSTREAM");
}

int32_t codeAttribute(const char* name)
{
    return PRenderFile::attribute(codeClass(), name);
}

int32_t streamAttribute(const char* name)
{
    return PRenderFile::attribute(streamClass(), name);
}

const PDataTypeInfo* byteType()
{
    // Code passes through the parser as uchar elements, so the element count given to it is the
    // size in bytes.
    return getDataTypeInfo(getDataTypeIndex("uchar"));
}

// Engine string copy of a text; null for null, and null with *failed set
// when out of memory.
char* copyText(const char* text, bool* failed)
{
    *failed = false;
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = PStringHeap::allocate(length + 1);
    if (!copy) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Counterpart of copyText: the names and texts held here come from the string heap and must go
// back there, not to delete[].
void freeText(const char* text)
{
    if (text)
        PStringHeap::free(text);
}

} // namespace

PShaderProgramCode::~PShaderProgramCode()
{
    empty();
}

void PShaderProgramCode::deleteBindings()
{
    // The head moves on before the delete, because binding->next cannot be read afterwards.
    while (PShaderProgramCodeBinding* binding = m_bindings) {
        m_bindings = binding->next;
        delete binding;
    }
}

void PShaderProgramCode::empty()
{
    deleteBindings();
    delete[] m_code;
    m_code = nullptr;
    m_codeSize = 0;
    m_codeType = nullptr;
    m_profile = 0;
    m_profileType = 0;
    // With a null text or a count of 0 the setters allocate nothing, so these calls cannot fail
    // and their results can be ignored.
    setCodeEntry(nullptr);
    setHandlerText(nullptr);
    setStreamCount(0);
    setParameterCount(0);
    flags = 0;
}

void PShaderProgramCode::moveFrom(PShaderProgramCode& other)
{
    if (&other == this)
        return;
    // Frees what this entry held; without it the assignments below would overwrite the only
    // pointers to that memory.
    empty();
    m_code = other.m_code;
    m_codeSize = other.m_codeSize;
    m_codeType = other.m_codeType;
    m_profile = other.m_profile;
    m_profileType = other.m_profileType;
    m_codeEntry = other.m_codeEntry;
    m_handlerText = other.m_handlerText;
    m_streams = other.m_streams;
    m_streamCount = other.m_streamCount;
    m_parameters = other.m_parameters;
    m_parameterCount = other.m_parameterCount;
    m_bindings = other.m_bindings;
    flags = other.flags;
    // The pointers are cleared before other.empty() runs, which would otherwise free memory that
    // now belongs to this entry.
    other.m_code = nullptr;
    other.m_codeEntry = nullptr;
    other.m_handlerText = nullptr;
    other.m_streams = nullptr;
    other.m_parameters = nullptr;
    other.m_bindings = nullptr;
    // The counts go to 0 with the arrays. With a stream count of 2 left over, setStreamCount(0)
    // inside empty() would read m_streams[0] through a null pointer.
    other.m_streamCount = 0;
    other.m_parameterCount = 0;
    other.empty();
}

PResult PShaderProgramCode::setCode(const void* code, uint32_t size, PShaderProgramCodeType* codeType,
                                    int32_t profileType, int32_t profile)
{
    // Compiled bindings belong to the old code.
    deleteBindings();
    // The bindings are gone even if the allocation below fails, while the old code then stays.
    // Copying before freeing also lets the entry's own code be passed in.
    uint8_t* copy = nullptr;
    if (code && size > 0) {
        copy = new (std::nothrow) uint8_t[size];
        if (!copy)
            return P_OUT_OF_MEMORY;
        std::memcpy(copy, code, size);
    }
    delete[] m_code;
    m_code = copy;
    // Without code there are no bytes to count.
    m_codeSize = copy ? size : 0;
    // The type and profiles are stored even when no code is given.
    m_codeType = codeType;
    m_profileType = profileType;
    m_profile = profile;
    return P_OK;
}

PResult PShaderProgramCode::setCodeEntry(const char* text)
{
    bool failed = false;
    // Copying first keeps the current text when memory runs out. A null text clears the field and
    // is no failure, which is why copyText reports failure separately from its null result.
    char* copy = copyText(text, &failed);
    if (failed)
        return P_OUT_OF_MEMORY;
    freeText(m_codeEntry);
    m_codeEntry = copy;
    return P_OK;
}

PResult PShaderProgramCode::setHandlerText(const char* text)
{
    bool failed = false;
    char* copy = copyText(text, &failed);
    if (failed)
        return P_OUT_OF_MEMORY;
    // Freed only after the copy, so the current handler text may itself be the argument.
    freeText(m_handlerText);
    m_handlerText = copy;
    return P_OK;
}

PResult PShaderProgramCode::setStreamCount(uint32_t count)
{
    if (count == m_streamCount)
        return P_OK;
    Stream* streams = nullptr;
    if (count > 0) {
        streams = new (std::nothrow) Stream[count];
        if (!streams)
            return P_OUT_OF_MEMORY;
        // The structs are copied with their name pointers, so a kept name now belongs to the new
        // array. Going from 2 to 4 streams keeps 0 and 1 and gives 2 and 3 no name, no format and
        // no render type.
        for (uint32_t i = 0; i < count; ++i)
            streams[i] = i < m_streamCount ? m_streams[i] : Stream{nullptr, kNoFormat, nullptr};
    }
    // Only names beyond the new count are freed: going from 4 to 2 frees names 2 and 3. Freeing
    // the kept ones too would leave dead pointers in the new array.
    for (uint32_t i = count; i < m_streamCount; ++i)
        freeText(m_streams[i].name);
    delete[] m_streams;
    m_streams = streams;
    m_streamCount = count;
    return P_OK;
}

PResult PShaderProgramCode::setStream(uint32_t index, const char* name, PRenderDataType* renderType,
                                      int32_t dataType)
{
    if (index >= m_streamCount)
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    Stream& stream = m_streams[index];
    // Given its own name pointer, the stream keeps the string and takes only the new types.
    // Another pointer is copied even when the text is equal.
    if (name != stream.name) {
        bool failed = false;
        char* copy = copyText(name, &failed);
        if (failed)
            return P_OUT_OF_MEMORY;
        freeText(stream.name);
        stream.name = copy;
    }
    // Reached only with the name in place, so running out of memory leaves all three fields
    // unchanged.
    stream.renderType = renderType;
    stream.dataType = dataType;
    return P_OK;
}

PResult PShaderProgramCode::setParameterCount(uint32_t count)
{
    if (count == m_parameterCount)
        return P_OK;
    PShaderParameterDefinition* parameters = nullptr;
    if (count > 0) {
        parameters = new (std::nothrow) PShaderParameterDefinition[count];
        if (!parameters)
            return P_OUT_OF_MEMORY;
        // Kept definitions hand their names over as streams do in setStreamCount. New ones start
        // with no name and hash 0, which setParameterDefinition relies on to see that a name is
        // still needed.
        for (uint32_t i = 0; i < count; ++i)
            parameters[i] = i < m_parameterCount ? m_parameters[i]
                                                 : PShaderParameterDefinition{nullptr, 0, 53, kNoFormat};
    }
    for (uint32_t i = count; i < m_parameterCount; ++i)
        freeText(m_parameters[i].name);
    delete[] m_parameters;
    m_parameters = parameters;
    m_parameterCount = count;
    return P_OK;
}

PResult PShaderProgramCode::setParameterDefinition(uint32_t index, const char* name, int32_t type,
                                                   int32_t format)
{
    if (index >= m_parameterCount)
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    // The rename comes before the hash, so either spelling ends up with the name and the hash of
    // "texture".
    if (std::strcmp(name, "intexture") == 0)
        name = "texture";
    PShaderParameterDefinition& definition = m_parameters[index];
    const uint32_t hash = crc32LowerCase(name, -1);
    // An equal hash keeps the stored name with its spelling and updates just the type and format.
    // The null test is needed because a new definition has hash 0, a value a real name could also
    // produce.
    if (hash != definition.nameHash || !definition.name) {
        bool failed = false;
        char* copy = copyText(name, &failed);
        if (failed)
            return P_OUT_OF_MEMORY;
        freeText(definition.name);
        definition.name = copy;
        definition.nameHash = hash;
    }
    definition.type = type;
    definition.format = format;
    return P_OK;
}

PShaderProgramCodeBinding* PShaderProgramCode::findBinding(PRenderInterface* renderInterface) const
{
    // addBinding puts new bindings in front, so if two share an interface the newest is found.
    for (PShaderProgramCodeBinding* binding = m_bindings; binding; binding = binding->next) {
        if (binding->renderInterface == renderInterface)
            return binding;
    }
    return nullptr;
}

PResult PShaderProgramCode::addBinding(PShaderProgramCodeBinding* binding)
{
    if (!binding)
        return P_NULL_POINTER;
    // The same object must not be listed twice: if it were already the head, its next would point
    // to itself and a walk to the end of the list would never finish. A second binding for the
    // same interface is not refused.
    for (PShaderProgramCodeBinding* listed = m_bindings; listed; listed = listed->next) {
        if (listed == binding)
            return P_INVALID_ARGUMENT;
    }
    // From here on the list owns the binding and will delete it. After a failure it is still the
    // caller's.
    binding->next = m_bindings;
    m_bindings = binding;
    return P_OK;
}

PResult PShaderProgramCode::removeBinding(PRenderInterface* renderInterface)
{
    // link addresses the pointer that leads to the current binding, at first m_bindings itself, so
    // removing the head needs no special case. Only the first match goes, and finding none is also
    // P_OK.
    for (PShaderProgramCodeBinding** link = &m_bindings; *link; link = &(*link)->next) {
        if ((*link)->renderInterface == renderInterface) {
            PShaderProgramCodeBinding* binding = *link;
            *link = binding->next;
            delete binding;
            break;
        }
    }
    return P_OK;
}

// --- Scene files ------------------------------------------------------------------------------

PResult PShaderProgramCode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t codeSize = 0;
    int32_t profileType = 0;
    int32_t profile = 0;
    int32_t parameterCount = 0;
    int32_t streamCount = 0;
    // These five attributes are required, and they are read while the parser still stands on the
    // element, before advance moves it.
    if (!parser->isCurrentElement(codeClass()) ||
        !parser->readAttribute(codeAttribute("codeSize"), &codeSize) ||
        !parser->readAttribute(codeAttribute("profileType"), &profileType) ||
        !parser->readAttribute(codeAttribute("profile"), &profile) ||
        !parser->readAttribute(codeAttribute("parameterCount"), &parameterCount) ||
        !parser->readAttribute(codeAttribute("streamCount"), &streamCount))
        return P_CORRUPT_DATA;
    // Sizes and counts come from the file: each counted declaration is an
    // element of it, and the code lies in it.
    const uint64_t left = parser->getInputBytesLeft();
    // With negatives out, the later casts to uint32_t keep the value. The limits also hold back
    // the allocations: a parameterCount of 1000000 with 500 bytes left stops here.
    if (codeSize < 0 || parameterCount < 0 || streamCount < 0 || uint64_t(codeSize) > left ||
        uint64_t(parameterCount) > left || uint64_t(streamCount) > left)
        return P_CORRUPT_DATA;
    const char* typeName = nullptr;
    PShaderProgramCodeType* codeType = nullptr;
    // Without the attribute the type stays null, and save leaves it out again.
    if (parser->getStringAttribute(codeAttribute("codeType"), &typeName))
        codeType = findShaderCodeType(typeName);
    const char* entryText = nullptr;
    bool hasEntry = parser->getStringAttribute(codeAttribute("codeEntry"), &entryText);
    // The parser's text is valid until it moves on: keep a copy.
    bool failed = false;
    char* entry = hasEntry ? copyText(entryText, &failed) : nullptr;
    if (failed)
        return P_OUT_OF_MEMORY;

    // From here to freeText(entry) errors travel in result and nothing returns early, so neither
    // the entry copy nor the buffer leaks when a step fails.
    PResult result = PRenderFile::advance(parser);
    uint8_t* buffer = nullptr;
    // The code block is optional. Without it the buffer stays null and the entry gets no code,
    // whatever codeSize says.
    if (result == P_OK && parser->isCurrentElement(blockClass())) {
        // The earlier test was against the whole input. The block itself must hold codeSize bytes
        // too, or the read would run into what follows it.
        if (uint64_t(codeSize) > parser->getElementBytesLeft()) {
            result = P_CORRUPT_DATA;
        } else if (codeSize > 0) {
            buffer = new (std::nothrow) uint8_t[uint32_t(codeSize)];
            result = buffer ? parser->readData(byteType(), buffer, uint32_t(codeSize)) : P_OUT_OF_MEMORY;
        }
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    // setCode makes its own copy, so the buffer can be freed right after it, whether or not the
    // call was made.
    if (result == P_OK)
        result = setCode(buffer, buffer ? uint32_t(codeSize) : 0, codeType, profileType, profile);
    delete[] buffer;
    if (result == P_OK)
        result = setCodeEntry(entry);
    freeText(entry);
    // Both arrays get their size before their elements are read. The streams come first in the
    // file, although the parameter count is set first here.
    if (result == P_OK)
        result = setParameterCount(uint32_t(parameterCount));
    if (result == P_OK)
        result = setStreamCount(uint32_t(streamCount));

    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        // The count promised this many stream elements. With a count of 3, a parameter definition
        // found after 2 streams is corrupt data.
        if (!parser->isCurrentElement(streamClass()))
            return P_CORRUPT_DATA;
        Stream& stream = m_streams[i];
        const char* text = nullptr;
        if (parser->getStringAttribute(streamAttribute("cgStreamName"), &text) && text && *text) {
            // The stream needs its own copy of the parser's text. An entry that is loaded again
            // may still have a name here, which is freed once the copy exists.
            char* copy = copyText(text, &failed);
            if (failed)
                return P_OUT_OF_MEMORY;
            freeText(stream.name);
            stream.name = copy;
        }
        stream.dataType = parser->getStringAttribute(streamAttribute("cgStreamDataType"), &text)
                              ? int32_t(getDataTypeIndex(text))
                              : kNoFormat;
        stream.renderType = parser->getStringAttribute(streamAttribute("cgStreamRenderType"), &text)
                                ? PRenderDataType::find(text)
                                : nullptr;
        result = PRenderFile::leaveElement(parser);
    }
    // The reader checks the element and steps past it, so the next call finds the parser at the
    // next definition.
    for (uint32_t i = 0; result == P_OK && i < m_parameterCount; ++i)
        result = readShaderParameterDefinition(&m_parameters[i], parser);
    // The counts must account for all children. With streamCount 2, parameterCount 0 and three
    // streams in the file, the parser stands on the third one here and the load fails.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    if (result == P_OK)
        result = PRenderFile::advance(parser);
    // Worked out from the counts now held. The other bits of flags are left alone.
    if (m_streamCount == 0 && m_parameterCount == 0)
        flags |= kDeclaresNothing;
    else
        flags &= ~kDeclaresNothing;
    return result;
}

PResult PShaderProgramCode::save(PParser* parser) const
{
    if (!parser)
        return P_NULL_POINTER;
    // The members are unsigned; the attributes are written as int32_t, the type load reads them
    // into.
    const int32_t codeSize = int32_t(m_codeSize);
    const int32_t parameterCount = int32_t(m_parameterCount);
    const int32_t streamCount = int32_t(m_streamCount);
    PResult result = parser->beginElement(codeClass());
    if (result == P_OK)
        result = parser->writeAttribute(codeAttribute("codeSize"), P_ATTRIBUTE_INT, &codeSize);
    if (result == P_OK)
        result = parser->writeAttribute(codeAttribute("profileType"), P_ATTRIBUTE_INT, &m_profileType);
    if (result == P_OK)
        result = parser->writeAttribute(codeAttribute("profile"), P_ATTRIBUTE_INT, &m_profile);
    if (result == P_OK)
        result = parser->writeAttribute(codeAttribute("parameterCount"), P_ATTRIBUTE_INT, &parameterCount);
    if (result == P_OK)
        result = parser->writeAttribute(codeAttribute("streamCount"), P_ATTRIBUTE_INT, &streamCount);
    if (result == P_OK && m_codeType)
        result = parser->writeAttribute(codeAttribute("codeType"), P_ATTRIBUTE_STRING, m_codeType->getName());
    if (result == P_OK && m_codeEntry)
        result = parser->writeAttribute(codeAttribute("codeEntry"), P_ATTRIBUTE_STRING, m_codeEntry);
    // Decides both whether a block is written and, further down, how the element is closed.
    const bool block = m_code && m_codeSize > 0;
    if (result == P_OK && block) {
        result = parser->beginElement(blockClass());
        if (result == P_OK)
            result = parser->writeData(byteType(), m_code, m_codeSize);
        if (result == P_OK)
            result = parser->endElement();
    }
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        const Stream& stream = m_streams[i];
        result = parser->beginElement(streamClass());
        if (result == P_OK && stream.name)
            result = parser->writeAttribute(streamAttribute("cgStreamName"), P_ATTRIBUTE_STRING, stream.name);
        // No format writes no attribute, and load turns the missing attribute back into kNoFormat.
        const PDataTypeInfo* info =
            stream.dataType != kNoFormat ? getDataTypeInfo(uint32_t(stream.dataType)) : nullptr;
        if (result == P_OK && info && info->name)
            result =
                parser->writeAttribute(streamAttribute("cgStreamDataType"), P_ATTRIBUTE_STRING, info->name);
        if (result == P_OK && stream.renderType && stream.renderType->getName())
            result = parser->writeAttribute(streamAttribute("cgStreamRenderType"), P_ATTRIBUTE_STRING,
                                            stream.renderType->getName());
        if (result == P_OK)
            result = parser->endElement();
    }
    for (uint32_t i = 0; result == P_OK && i < m_parameterCount; ++i)
        result = writeShaderParameterDefinition(m_parameters[i], parser);
    // The element is closed as one with children if a block, a stream or a definition was written
    // inside it, and as a plain one otherwise.
    if (result == P_OK)
        result = block || m_streamCount > 0 || m_parameterCount > 0
                     ? parser->endElementWithChildren(codeClass())
                     : parser->endElement();
    return result;
}

PResult PShaderProgramCode::copyFrom(const PShaderProgramCode& other)
{
    // The copy is built through the setters, so it shares no owned memory with the other entry.
    // setCode drops this entry's bindings and the other's are not copied, so the result has none
    // until it is compiled.
    PResult result =
        setCode(other.m_code, other.m_codeSize, other.m_codeType, other.m_profileType, other.m_profile);
    if (result == P_OK)
        result = setCodeEntry(other.m_codeEntry);
    if (result == P_OK)
        result = setStreamCount(other.m_streamCount);
    // The array already has the other's length here, so setStream cannot reject an index.
    for (uint32_t i = 0; result == P_OK && i < other.m_streamCount; ++i) {
        const Stream& stream = other.m_streams[i];
        result = setStream(i, stream.name, stream.renderType, stream.dataType);
    }
    if (result == P_OK)
        result = setParameterCount(other.m_parameterCount);
    for (uint32_t i = 0; result == P_OK && i < other.m_parameterCount; ++i) {
        const PShaderParameterDefinition& definition = other.m_parameters[i];
        result = setParameterDefinition(i, definition.name, definition.type, definition.format);
    }
    // The flags are taken last, so a copy that failed midway keeps its own.
    if (result == P_OK)
        flags = other.flags;
    return result;
}

} // namespace Zaviz
