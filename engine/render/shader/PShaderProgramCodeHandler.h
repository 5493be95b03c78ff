// Code handlers compile the code entries of shader programs for a render
// interface (one per code language). They are kept in one engine-wide list,
// asked in the order they were registered.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PShaderProgramCode;

class PShaderProgramCodeHandler {
public:
    virtual ~PShaderProgramCodeHandler() = default;
    virtual bool canCompile(const PShaderProgramCode* code) = 0;
    // 0 on success; fills the entry's stream and parameter declarations when
    // it has none and may keep a text on it.
    virtual PResult compile(PShaderProgramCode* code) = 0;

    PShaderProgramCodeHandler* nextHandler = nullptr;
};

// Appends the handler: 0, 1 null, 18 when it is listed already.
PResult registerShaderProgramCodeHandler(PShaderProgramCodeHandler* handler);
PResult unregisterShaderProgramCodeHandler(PShaderProgramCodeHandler* handler);

// The first handler that can compile the entry compiles it: 0 when that
// succeeds; 7 when no handler can compile it (or every one that could
// failed).
PResult compileShaderProgramCode(PShaderProgramCode* code);

} // namespace Zaviz
