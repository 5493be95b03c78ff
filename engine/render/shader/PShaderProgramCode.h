// One code entry of a shader program: the code bytes in one code type with
// its profile, entry point and the streams and parameters the code
// declares, and the compiled bindings render interfaces made of it.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/render/shader/PShaderParameterDefinition.h"

namespace Zaviz {

class PParser;
class PRenderDataType;
class PRenderInterface;
class PShaderProgramCodeType;

// What a render interface compiled of a code entry; owned by the entry.
class PShaderProgramCodeBinding {
public:
    explicit PShaderProgramCodeBinding(PRenderInterface* renderInterface) : renderInterface(renderInterface)
    {
    }
    virtual ~PShaderProgramCodeBinding() = default;

    PRenderInterface* renderInterface;
    PShaderProgramCodeBinding* next = nullptr;
};

class PShaderProgramCode {
public:
    // Flags bit: the entry declares neither streams nor parameters, so
    // compiling it must supply them.
    static constexpr uint32_t kDeclaresNothing = 1;

    struct Stream {
        const char* name; // engine string or null
        int32_t dataType; // 37 none
        PRenderDataType* renderType;
    };

    PShaderProgramCode() = default;
    ~PShaderProgramCode();
    PShaderProgramCode(const PShaderProgramCode&) = delete;
    PShaderProgramCode& operator=(const PShaderProgramCode&) = delete;

    // Frees code, texts, declarations and bindings.
    void empty();
    // Takes over the other entry's contents, leaving it empty.
    void moveFrom(PShaderProgramCode& other);

    // Deletes every binding, then copies the code (null code: none): 0 or 13.
    PResult setCode(const void* code, uint32_t size, PShaderProgramCodeType* codeType, int32_t profileType,
                    int32_t profile);
    // Owned copies; null clears. 0 or 13.
    PResult setCodeEntry(const char* text);
    PResult setHandlerText(const char* text);

    PResult setStreamCount(uint32_t count);
    // 3 out of range, 1 null name, 13.
    PResult setStream(uint32_t index, const char* name, PRenderDataType* renderType, int32_t dataType);
    PResult setParameterCount(uint32_t count);
    // As the group's: 3, 1, 13; "intexture" is stored as "texture".
    PResult setParameterDefinition(uint32_t index, const char* name, int32_t type, int32_t format);

    const char* getStreamName(uint32_t index) const
    {
        return index < m_streamCount ? m_streams[index].name : nullptr;
    }
    PRenderDataType* getStreamRenderType(uint32_t index) const
    {
        return index < m_streamCount ? m_streams[index].renderType : nullptr;
    }
    int32_t getStreamDataType(uint32_t index) const
    {
        return index < m_streamCount ? m_streams[index].dataType : 37;
    }
    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const
    {
        return index < m_parameterCount ? &m_parameters[index] : nullptr;
    }
    uint32_t getStreamCount() const { return m_streamCount; }
    uint32_t getParameterCount() const { return m_parameterCount; }

    PShaderProgramCodeBinding* findBinding(PRenderInterface* renderInterface) const;
    // 5 when the binding is listed already; else put at the head: 0.
    PResult addBinding(PShaderProgramCodeBinding* binding);
    // Deletes the interface's binding when there is one: 0.
    PResult removeBinding(PRenderInterface* renderInterface);
    PShaderProgramCodeBinding* getFirstBinding() const { return m_bindings; }

    // SHADERPROGRAMCODE with its code block, CGSTREAM and
    // SHADERINPUTDEFINITION children; the reader is left past it.
    PResult load(PParser* parser);
    PResult save(PParser* parser) const;
    // Code, profiles, entry name, declarations and flags (not the bindings
    // nor the handler text): 1 for a declaration without name, 13.
    PResult copyFrom(const PShaderProgramCode& other);

    const uint8_t* getCode() const { return m_code; }
    uint32_t getCodeSize() const { return m_codeSize; }
    PShaderProgramCodeType* getCodeType() const { return m_codeType; }
    int32_t getProfile() const { return m_profile; }
    int32_t getProfileType() const { return m_profileType; }
    const char* getCodeEntry() const { return m_codeEntry; }
    const char* getHandlerText() const { return m_handlerText; }

    uint32_t flags = 0;

private:
    void deleteBindings();

    uint8_t* m_code = nullptr;
    uint32_t m_codeSize = 0;
    PShaderProgramCodeType* m_codeType = nullptr;
    int32_t m_profile = 0;
    int32_t m_profileType = 0;
    char* m_codeEntry = nullptr;
    char* m_handlerText = nullptr;
    Stream* m_streams = nullptr;
    uint32_t m_streamCount = 0;
    PShaderParameterDefinition* m_parameters = nullptr;
    uint32_t m_parameterCount = 0;
    PShaderProgramCodeBinding* m_bindings = nullptr;
};

} // namespace Zaviz
