/*
 * Answers queries over a flat vector of shader constants linked by parent indexes. A handle is the
 * vector index plus one, so 0 can mean the top level as a parent and nothing as a result. Lookups
 * scan in vector order, and descriptions point back into the table.
 */
#include "platform/d3d9/D3DXConstantTable.h"

#include <string>

D3DXConstantTable::D3DXConstantTable(uint32_t version, std::vector<D3D9ShaderConstant> constants)
    : m_constants(std::move(constants)), m_version(version)
{
}

D3D9Result D3DXConstantTable::GetDesc(D3DXConstantTableDesc& desc) const
{
    desc.creator = "qorv reflection compiler";
    desc.version = m_version;
    desc.constants = 0;
    for (const D3D9ShaderConstant& constant : m_constants)
        if (constant.parent < 0)
            ++desc.constants;
    return D3D9Result::Ok;
}

D3DXHandle D3DXConstantTable::GetConstant(D3DXHandle parent, uint32_t index) const
{
    if (parent > m_constants.size())
        return 0;
    // Handle 0 becomes -1, the parent value of top-level constants; handle 3 becomes index 2.
    const int32_t parentIndex = static_cast<int32_t>(parent) - 1;
    uint32_t seen = 0;
    // && leaves seen alone for other parents' constants, so index counts siblings, not vector
    // entries.
    for (size_t i = 0; i < m_constants.size(); ++i)
        if (m_constants[i].parent == parentIndex && seen++ == index)
            return i + 1;
    return 0;
}

D3DXHandle D3DXConstantTable::GetConstantByName(D3DXHandle parent, const char* name) const
{
    if (!name || parent > m_constants.size())
        return 0;
    const std::string path = name;
    const size_t dot = path.find('.');
    const std::string first = path.substr(0, dot);
    const int32_t parentIndex = static_cast<int32_t>(parent) - 1;
    // For "light.color" this finds light, then recurses with its handle for color; the first match
    // decides, without backtracking.
    for (size_t i = 0; i < m_constants.size(); ++i)
        if (m_constants[i].parent == parentIndex && m_constants[i].name == first)
            return dot == std::string::npos ? i + 1 : GetConstantByName(i + 1, path.c_str() + dot + 1);
    return 0;
}

D3D9Result D3DXConstantTable::GetConstantDesc(D3DXHandle handle, D3DXConstantDesc* desc,
                                              uint32_t* count) const
{
    if (handle == 0 || handle > m_constants.size() || !count)
        return D3D9Result::InvalidCall;
    if (!desc || *count == 0) {
        *count = 1;
        return D3D9Result::Ok;
    }
    const D3D9ShaderConstant& constant = m_constants[handle - 1];
    // Points into this table's own string, so the name lasts no longer than the table.
    desc->name = constant.name.c_str();
    desc->registerSet = constant.registerSet;
    desc->registerIndex = constant.registerIndex;
    desc->registerCount = constant.registerCount;
    desc->parameterClass = constant.parameterClass;
    desc->parameterType = constant.parameterType;
    desc->rows = constant.rows;
    desc->columns = constant.columns;
    desc->elements = constant.elements;
    desc->structMembers = constant.structMembers;
    desc->bytes = constant.bytes;
    desc->defaultValue = nullptr;
    *count = 1;
    return D3D9Result::Ok;
}
