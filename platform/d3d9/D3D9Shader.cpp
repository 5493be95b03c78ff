/*
 * Copies as many words as the blob's own header states.
 */
#include "platform/d3d9/D3D9Shader.h"

D3D9Shader::D3D9Shader(const uint32_t* code, const D3D9ShaderBlob& blob)
    : m_code(code, code + D3D9ShaderBlob::SizeOf(code) / 4), m_interface(blob)
{
}
