// A shader program: the code of one vertex or fragment program as code
// entries, one per code type, which passes of shader groups link. A render
// interface picks the entry of a type it can compile.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"
#include "engine/render/shader/PShaderProgramCode.h"

namespace Zaviz {

class PShaderProgramCodeType;

class PShaderProgram : public PObject {
public:
    PShaderProgram(PDatabase* database, const char* name);
    ~PShaderProgram() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "codeCount" (required), the object part, then each entry.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult postClone() override { return P_OK; }

    // The first entry of the code type, or null (also for null).
    PShaderProgramCode* findCode(const PShaderProgramCodeType* codeType) const;
    // Keeps the first entries (with their bindings), empties the others: 0
    // or 13.
    PResult setCodeCount(uint32_t count);
    uint32_t getCodeCount() const { return m_codeCount; }
    PShaderProgramCode* getCode(uint32_t index) const
    {
        return index < m_codeCount ? &m_codes[index] : nullptr;
    }
    // Grows by one entry and returns it; null with the failure.
    PShaderProgramCode* addCode(PResult* result);

    // A program of one entry, made in the database under the name and
    // compiled by the code handlers (whose result does not matter): 1 for a
    // null name or code, 18 for a name in use, 13. Size 0 takes the text
    // with its terminator.
    static PShaderProgram* create(PDatabase* database, const char* name, const char* code,
                                  const char* entryName, int32_t profile, int32_t profileType,
                                  PShaderProgramCodeType* codeType, PResult* result, uint32_t size);

private:
    PShaderProgramCode* m_codes = nullptr;
    uint32_t m_codeCount = 0;
};

} // namespace Zaviz
