// A code handler for the shader tests: it compiles entries of one code type
// (or of any type) whose code is a small declaration text, one declaration
// a line: "stream NAME RENDERTYPE" or "param NAME TYPE FORMAT". Code that
// begins with "bad" fails to compile.
#pragma once

#include <string>

#include "engine/render/shader/PShader.h"
#include "engine/render/shader/PShaderProgramCodeHandler.h"

namespace qorvtest {

class TestCodeHandler : public Zaviz::PShaderProgramCodeHandler {
public:
    // A null type accepts every entry with a code type.
    TestCodeHandler(const char* name, const char* codeType) : m_name(name), m_codeType(codeType) {}
    ~TestCodeHandler() override;

    bool canCompile(const Zaviz::PShaderProgramCode* code) override;
    Zaviz::PResult compile(Zaviz::PShaderProgramCode* code) override;

    int compiles = 0;

private:
    std::string m_name;
    const char* m_codeType;
};

// Registers the handler for the life of the scope.
class ScopedCodeHandler {
public:
    explicit ScopedCodeHandler(TestCodeHandler* handler);
    ~ScopedCodeHandler();
    ScopedCodeHandler(const ScopedCodeHandler&) = delete;
    ScopedCodeHandler& operator=(const ScopedCodeHandler&) = delete;

private:
    TestCodeHandler* m_handler;
};

// TESTSHADER: a shader that is written to files, drawing nothing.
class TestShader : public Zaviz::PShader {
public:
    TestShader(Zaviz::PDatabase* database, const char* name) : PShader(database, name) {}
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();

    Zaviz::PResult setStreamCount(uint32_t count) override;
    Zaviz::PResult setParameterCount(uint32_t count) override;
    Zaviz::PResult bindToRenderInterface(Zaviz::PRenderInterface*) override { return Zaviz::P_OK; }
    Zaviz::PResult unbindFromRenderInterface(Zaviz::PRenderInterface*) override { return Zaviz::P_OK; }
    uint32_t beginShader(Zaviz::PShaderContext*, uint32_t) override { return 0; }
    bool beginPass(Zaviz::PShaderContext*, uint32_t) override { return false; }
    void bindShaderInstance(Zaviz::PShaderContext*, Zaviz::PShaderInstance*) override {}
    bool bindRenderInstance(Zaviz::PShaderContext*, Zaviz::PRenderInstance*) override { return false; }
    bool beginDraw(Zaviz::PShaderContext*, Zaviz::PRenderInstance*) override { return false; }
    void endDraw(Zaviz::PShaderContext*, Zaviz::PRenderInstance*) override {}
    void unbindRenderInstance(Zaviz::PShaderContext*, Zaviz::PRenderInstance*) override {}
    void unbindShaderInstance(Zaviz::PShaderContext*, Zaviz::PShaderInstance*) override {}
    void endPass(Zaviz::PShaderContext*, uint32_t) override {}
    void endShader(Zaviz::PShaderContext*) override {}
};

} // namespace qorvtest
