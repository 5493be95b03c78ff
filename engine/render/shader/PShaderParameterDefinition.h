// The definition of one shader parameter: its name, the case-insensitive
// hash that finds it, its type code and the data type of its value. Shader
// groups and program code entries hold them; modifier definitions declare
// the parameters their kernels read with them.
#pragma once

#include <cstdint>

namespace Zaviz {

struct PShaderParameterDefinition {
    // Engine string, or a static text in built-in tables; null when unnamed.
    const char* name;
    // crc32LowerCase of the name; 0 without name.
    uint32_t nameHash;
    // Parameter type code (1 "color", 0 "constant", 50 "unknown" ...).
    int32_t type;
    // Data-type index of the value; 37 for none.
    int32_t format;
};

} // namespace Zaviz
