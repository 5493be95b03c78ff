/*
 * Keeps an owned array of code entries for one database object, and creates, loads, saves and
 * clones it. A change of the entry count goes through setCodeCount, which moves the surviving
 * entries into a new array, so entry pointers handed out earlier are stale afterwards. load and
 * save share one order: the count, the base object, then the entries by index. create registers
 * the object first and fills in its single entry after that, deleting the program again if a step
 * fails.
 */
#include "engine/render/shader/PShaderProgram.h"

#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/shader/PShaderProgramCodeHandler.h"

namespace Zaviz {

PShaderProgram::PShaderProgram(PDatabase* database, const char* name) : PObject(database, name)
{
}

PShaderProgram::~PShaderProgram()
{
    delete[] m_codes;
}

PClassDescriptor* PShaderProgram::classDescriptor()
{
    return PElementSchema::find("SHADERPROGRAM");
}

const PClassDescriptor* PShaderProgram::getType() const
{
    return classDescriptor();
}

PShaderProgramCode* PShaderProgram::findCode(const PShaderProgramCodeType* codeType) const
{
    // An entry can hold a null code type, so a null argument is refused here or it would match
    // such an entry.
    if (!codeType)
        return nullptr;
    for (uint32_t i = 0; i < m_codeCount; ++i) {
        if (m_codes[i].getCodeType() == codeType)
            return &m_codes[i];
    }
    return nullptr;
}

PResult PShaderProgram::setCodeCount(uint32_t count)
{
    if (count == m_codeCount)
        return P_OK;
    // The new array is filled before the old one goes, so running out of memory leaves the program
    // as it was. Going from 3 to 2 moves entries 0 and 1 and lets delete[] destroy entry 2; going
    // to 0 leaves a null array.
    PShaderProgramCode* codes = nullptr;
    if (count > 0) {
        codes = new (std::nothrow) PShaderProgramCode[count];
        if (!codes)
            return P_OUT_OF_MEMORY;
        // moveFrom hands over ownership, so code bytes and bindings keep their addresses although
        // the entries get new ones.
        for (uint32_t i = 0; i < count && i < m_codeCount; ++i)
            codes[i].moveFrom(m_codes[i]);
    }
    // The surplus entries are emptied with the old array.
    delete[] m_codes;
    m_codes = codes;
    m_codeCount = count;
    return P_OK;
}

PShaderProgramCode* PShaderProgram::addCode(PResult* result)
{
    const PResult grown = setCodeCount(m_codeCount + 1);
    if (result)
        *result = grown;
    // Growing from 2 entries makes the count 3, and index 2 is the new one.
    return grown == P_OK ? &m_codes[m_codeCount - 1] : nullptr;
}

PShaderProgram* PShaderProgram::create(PDatabase* database, const char* name, const char* code,
                                       const char* entryName, int32_t profile, int32_t profileType,
                                       PShaderProgramCodeType* codeType, PResult* result, uint32_t size)
{
    PResult status = P_OK;
    PShaderProgram* program = nullptr;
    if (!database || !name) {
        status = P_NULL_POINTER;
    } else if (database->hasObjectNamed(name)) {
        status = P_DUPLICATE_NAME;
    } else {
        PObject* object = database->createObject(classDescriptor(), name, &status);
        // The status is assigned inside the condition, so a failed addObject takes the else
        // branch, where the object is deleted.
        if (object && object->getName() && (status = database->addObject(object)) == P_OK) {
            program = static_cast<PShaderProgram*>(object);
        } else {
            delete object;
            // No object, or one without a name, while no error was reported counts as out of
            // memory.
            if (status == P_OK)
                status = P_OUT_OF_MEMORY;
        }
    }
    if (program) {
        PShaderProgramCode* entry = code ? program->addCode(&status) : nullptr;
        // A null code is noticed only once the program exists, so it becomes a failure status that
        // makes the clean-up below delete the program.
        if (!code)
            status = P_NULL_POINTER;
        if (entry) {
            const uint32_t bytes = size != 0 ? size : uint32_t(std::strlen(code) + 1);
            // setCode takes profileType before profile, the reverse of this method's own order.
            // Both are int32_t, so a swap would compile unnoticed.
            status = entry->setCode(code, bytes, codeType, profileType, profile);
            if (status == P_OK)
                status = entry->setCodeEntry(entryName);
            // Compilation comes last because setCode drops the bindings, and because the entry
            // name has to be in place.
            if (status == P_OK)
                compileShaderProgramCode(entry);
        }
        if (status != P_OK) {
            delete program;
            program = nullptr;
        }
    }
    if (result)
        *result = status;
    return program;
}

PResult PShaderProgram::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t codeCount = 0;
    // The bytes left bound the count: 1000 entries with 200 bytes left are refused before an array
    // is allocated.
    if (!parser->readAttribute(PRenderFile::attribute(classDescriptor(), "codeCount"), &codeCount) ||
        codeCount < 0 || uint64_t(codeCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    PResult result = PObject::load(parser);
    if (result == P_OK)
        result = setCodeCount(uint32_t(codeCount));
    for (uint32_t i = 0; result == P_OK && i < m_codeCount; ++i)
        result = m_codes[i].load(parser);
    return result;
}

PResult PShaderProgram::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t codeCount = int32_t(m_codeCount);
    PResult result = parser->writeAttribute(PRenderFile::attribute(classDescriptor(), "codeCount"),
                                            P_ATTRIBUTE_INT, &codeCount);
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_codeCount; ++i)
        result = m_codes[i].save(parser);
    return result;
}

PResult PShaderProgram::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type has to be confirmed before the cast; the base part is already cloned by then.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PShaderProgram* copy = static_cast<PShaderProgram*>(clone);
    result = copy->setCodeCount(m_codeCount);
    for (uint32_t i = 0; result == P_OK && i < m_codeCount; ++i)
        result = copy->m_codes[i].copyFrom(m_codes[i]);
    return result;
}

} // namespace Zaviz
