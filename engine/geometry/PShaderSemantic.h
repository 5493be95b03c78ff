// Shader semantics: which render data type a vertex-input semantic binds
// to, and which engine parameter semantic a parameter name describes when
// it talks of lights or of the eye. The back ends read program interfaces
// with them.
#pragma once

#include <cstdint>

namespace Zaviz {

class PRenderDataType;

// The render data type of a vertex-input semantic name ("TEXCOORD1" ->
// "ST", "texcoord5" -> "SkinWeights"), compared without regard to case over
// the built-in binding table; null for null or a name in no row, and null
// when the row's type is not registered.
PRenderDataType* getSemanticRenderType(const char* name);
// The first semantic name bound to the type ("Vertex" -> "POS"); null.
const char* getRenderTypeSemantic(const PRenderDataType* type);
// The parameter semantic code that a light or eye parameter name follows
// (4-17), 50 when it follows none or is null.
int32_t parseParameterSemantic(const char* name);

} // namespace Zaviz
