// Shader code types: the named kinds of program code ("CgSource",
// "HLSLProgram", ...) by which a render interface picks the code entry of a
// program it can use.
#pragma once

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PShaderProgramCodeType : public PNamedEntry<PShaderProgramCodeType> {
public:
    explicit PShaderProgramCodeType(const char* name) : PNamedEntry(name) {}
    // Leaves the registry.
    ~PShaderProgramCodeType() override;

    // The eight built-in types, registered in their fixed order at engine
    // start (those already registered are passed over): the first failure.
    static constexpr uint32_t kBuiltinCount = 8;
    static PResult registerBuiltinTypes();
    static PShaderProgramCodeType* getBuiltin(uint32_t index);
};

// 17 without a name, 18 when the name is taken, else 0 (newest first).
PResult registerShaderCodeType(PShaderProgramCodeType* type);
PResult unregisterShaderCodeType(PShaderProgramCodeType* type);
// The type of exactly that name, or null.
PShaderProgramCodeType* findShaderCodeType(const char* name);

} // namespace Zaviz
