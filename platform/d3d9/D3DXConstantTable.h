// The constant table of a compiled shader: the tree of its constants with
// their registers, classes, types and sizes. Handles are small numbers,
// 0 meaning none; a struct's members are reached through it as the parent.
#pragma once

#include "platform/d3d9/D3D9ShaderBlob.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <vector>

using D3DXHandle = uintptr_t;

struct D3DXConstantTableDesc {
    const char* creator = nullptr;
    uint32_t version = 0;
    uint32_t constants = 0; // top-level constants
};

struct D3DXConstantDesc {
    const char* name = nullptr;
    D3DXRegisterSet registerSet = D3DXRegisterSet::Float4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    D3DXParameterClass parameterClass = D3DXParameterClass::Scalar;
    D3DXParameterType parameterType = D3DXParameterType::Float;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0;
    uint32_t structMembers = 0;
    uint32_t bytes = 0;
    const void* defaultValue = nullptr;
};

class D3DXConstantTable : public D3D9Unknown {
public:
    D3DXConstantTable(uint32_t version, std::vector<D3D9ShaderConstant> constants);

    D3D9Result GetDesc(D3DXConstantTableDesc& desc) const;
    // The index-th constant under the parent (0: the top level); 0 when there is none.
    D3DXHandle GetConstant(D3DXHandle parent, uint32_t index) const;
    // The constant of that name under the parent; "a.b" walks into members.
    D3DXHandle GetConstantByName(D3DXHandle parent, const char* name) const;
    // Fills at most *count descriptions (one per constant here) and sets *count.
    D3D9Result GetConstantDesc(D3DXHandle handle, D3DXConstantDesc* desc, uint32_t* count) const;

private:
    std::vector<D3D9ShaderConstant> m_constants;
    uint32_t m_version;
};
