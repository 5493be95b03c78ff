/*
 * Turns small declaration texts into the streams and parameters of a shader code entry, so that
 * shader tests need no real compiler. ScopedCodeHandler registers a TestCodeHandler, canCompile
 * selects the entries and compile fills them in. The scope keeps a bare pointer, so the handler
 * must outlive it.
 */
#include "ShaderFixtures.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

using namespace Zaviz;

namespace qorvtest {

TestCodeHandler::~TestCodeHandler()
{
    unregisterShaderProgramCodeHandler(this);
}

bool TestCodeHandler::canCompile(const PShaderProgramCode* code)
{
    // An entry without a code type is refused even by a handler that accepts any type.
    if (!code || !code->getCodeType())
        return false;
    return !m_codeType || std::strcmp(code->getCodeType()->getName(), m_codeType) == 0;
}

PResult TestCodeHandler::compile(PShaderProgramCode* code)
{
    // Counts attempts, including those that fail.
    ++compiles;
    std::string text(reinterpret_cast<const char*>(code->getCode()), code->getCodeSize());
    // Cuts at the first zero byte, such as a stored terminator; without one, find gives npos and
    // the whole text stays.
    text = text.substr(0, text.find('\0'));
    // Searching backwards from position 0 can match only at the start, so "bad" further on in the
    // text does no harm.
    if (text.rfind("bad", 0) == 0)
        return P_SYSTEM_ERROR;
    code->setHandlerText(m_name.c_str());
    // An entry that already has streams or parameters keeps them, and its text is not parsed.
    if (code->getStreamCount() > 0 || code->getParameterCount() > 0)
        return P_OK;
    std::vector<std::vector<std::string>> streams;
    std::vector<std::vector<std::string>> parameters;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        // Lines with another keyword or word count are skipped without an error: "param a b" has
        // three words, not four, and declares nothing.
        if (fields.size() == 3 && fields[0] == "stream")
            streams.push_back(fields);
        else if (fields.size() == 4 && fields[0] == "param")
            parameters.push_back(fields);
    }
    // The declarations were gathered first because the count has to be set before the slots are
    // filled by index.
    code->setStreamCount(uint32_t(streams.size()));
    for (uint32_t i = 0; i < streams.size(); ++i)
        code->setStream(i, streams[i][1].c_str(), PRenderDataType::find(streams[i][2].c_str()), 37);
    code->setParameterCount(uint32_t(parameters.size()));
    for (uint32_t i = 0; i < parameters.size(); ++i)
        code->setParameterDefinition(i, parameters[i][1].c_str(),
                                     PShaderParameterType::fromName(parameters[i][2].c_str()),
                                     int32_t(getDataTypeIndex(parameters[i][3].c_str())));
    return P_OK;
}

PClassDescriptor* TestShader::classDescriptor()
{
    static PClassDescriptor descriptor("TESTSHADER", PObject::createInPool<TestShader>,
                                       PShader::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PResult TestShader::setStreamCount(uint32_t count)
{
    // Only the number is recorded here; no stream is set up for it.
    m_streamCount = count;
    return P_OK;
}

PResult TestShader::setParameterCount(uint32_t count)
{
    m_parameterCount = count;
    return P_OK;
}

ScopedCodeHandler::ScopedCodeHandler(TestCodeHandler* handler) : m_handler(handler)
{
    registerShaderProgramCodeHandler(handler);
}

ScopedCodeHandler::~ScopedCodeHandler()
{
    unregisterShaderProgramCodeHandler(m_handler);
}

} // namespace qorvtest
