// The definition of one shader parameter: its name, the case-insensitive
// hash that finds it, its type code and the data type of its value. Shader
// groups and program code entries hold them; modifier definitions declare
// the parameters their kernels read with them.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PParser;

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

// SHADERINPUTDEFINITION. Reading: 6 unless the reader stands on one with a
// "type"; a non-empty "name" is copied into an engine string (13) and
// hashed; "format" by data-type name (37 when absent or unknown). The old
// name of the definition is freed. The reader is left past the element.
PResult readShaderParameterDefinition(PShaderParameterDefinition* definition, PParser* parser);
// "name" when there is one, "type" as text, "format" when it has a name.
PResult writeShaderParameterDefinition(const PShaderParameterDefinition& definition, PParser* parser);

} // namespace Zaviz
