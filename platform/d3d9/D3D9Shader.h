// Vertex and pixel shaders of the memory-backed device. They keep the code
// they were made from (a reflection-compiler blob) and its interface;
// nothing is run.
#pragma once

#include "platform/d3d9/D3D9ShaderBlob.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <vector>

class D3D9Shader : public D3D9Unknown {
public:
    const D3D9ShaderBlob& GetInterface() const { return m_interface; }
    // The code as handed to the device.
    const std::vector<uint32_t>& GetFunction() const { return m_code; }

protected:
    D3D9Shader(const uint32_t* code, const D3D9ShaderBlob& blob);

private:
    std::vector<uint32_t> m_code;
    D3D9ShaderBlob m_interface;
};

class D3D9VertexShader : public D3D9Shader {
public:
    D3D9VertexShader(const uint32_t* code, const D3D9ShaderBlob& blob) : D3D9Shader(code, blob) {}
};

class D3D9PixelShader : public D3D9Shader {
public:
    D3D9PixelShader(const uint32_t* code, const D3D9ShaderBlob& blob) : D3D9Shader(code, blob) {}
};
