// Shader semantics: which render data type a vertex-input semantic binds
// to, and which engine parameter semantic a parameter name describes when
// it talks of lights or of the eye. The back ends read program interfaces
// with them.
#pragma once

#include <cstdint>

#include "engine/core/attributes/PUtility.h"

namespace Zaviz {

class PRenderDataType;

// A binding of the program's own, consulted before the built-in table: the
// caller keeps the record alive while it is registered.
struct PSemanticBinding {
    PSemanticBinding* next;
    const char* semantic;
    PRenderDataType* renderType;
};

// Puts the binding at the end of the user list (1 for null or a binding
// without name or type; 18 when it is listed already), and takes it out.
PResult addSemanticBinding(PSemanticBinding* binding);
void removeSemanticBinding(PSemanticBinding* binding);

// The render data type of a vertex-input semantic name: the first user
// binding of exactly that name, else the first built-in row of the name
// compared without regard to case ("TEXCOORD1" -> "ST", "texcoord5" ->
// "SkinWeights"); null for null or a name in neither list, and null when
// the row's type is not registered.
PRenderDataType* getSemanticRenderType(const char* name);
// The first semantic name bound to the type, user bindings first ("Vertex"
// -> "POS"); null.
const char* getRenderTypeSemantic(const PRenderDataType* type);
// The parameter semantic code that a light or eye parameter name follows
// (4-17), 50 when it follows none or is null.
int32_t parseParameterSemantic(const char* name);
// Prints the built-in table, "%03d: %s binds to type %s" per row, and with
// the user bindings the user list the same way, through the print callback.
void printSemanticBindings(bool withUser);

// "Semantic" (priority 255): the semantic tables need no start or stop work.
class PUtilitySemantic : public PUtility {
public:
    PUtilitySemantic() : PUtility("Semantic", 255) {}

    static PUtilitySemantic* instance();
};

} // namespace Zaviz
