// libFuzzer target: any text compiles as a vertex and as a pixel shader, or
// is refused with an error listing; any text assembles or is refused; and a
// blob that states a length within the input is decoded or refused. What is
// made is walked to its end, so that every count and index is checked.
#include "platform/d3d9/D3D9ShaderBlob.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXConstantTable.h"
#include "platform/d3d9/D3DXShader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void WalkConstants(const D3DXConstantTable& table, D3DXHandle parent, int depth)
{
    if (depth > 8)
        return;
    for (uint32_t i = 0;; ++i) {
        const D3DXHandle handle = table.GetConstant(parent, i);
        if (!handle)
            return;
        D3DXConstantDesc desc;
        uint32_t count = 1;
        table.GetConstantDesc(handle, &desc, &count);
        if (desc.name)
            table.GetConstantByName(parent, desc.name);
        WalkConstants(table, handle, depth + 1);
    }
}

void UseCode(D3DXBuffer* code)
{
    if (!code)
        return;
    const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
    D3DXConstantTable* table = nullptr;
    if (D3DXGetShaderConstantTable(words, &table) == D3D9Result::Ok) {
        WalkConstants(*table, 0, 0);
        table->Release();
    }
    D3DXSemantic semantics[16];
    uint32_t count = 0;
    D3DXGetShaderInputSemantics(words, semantics, &count);
    D3DXBuffer* listing = nullptr;
    if (D3DXDisassembleShader(words, false, nullptr, &listing) == D3D9Result::Ok) {
        D3DXBuffer* again = nullptr;
        D3DXAssembleShader(static_cast<const char*>(listing->GetBufferPointer()), listing->GetBufferSize(),
                           nullptr, nullptr, 0, &again, nullptr);
        if (again)
            again->Release();
        listing->Release();
    }
    code->Release();
}

} // namespace

int D3D9ShaderCompilerFuzzOne(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const auto length = static_cast<uint32_t>(size);
    for (const char* profile : {"vs_3_0", "ps_2_0"}) {
        D3DXBuffer* code = nullptr;
        D3DXBuffer* errors = nullptr;
        D3DXConstantTable* table = nullptr;
        D3DXCompileShader(text, length, nullptr, nullptr, "main", profile, 0, &code, &errors, &table);
        if (table) {
            WalkConstants(*table, 0, 0);
            table->Release();
        }
        if (errors)
            errors->Release();
        UseCode(code);
    }
    D3DXBuffer* assembled = nullptr;
    D3DXAssembleShader(text, length, nullptr, nullptr, 0, &assembled, nullptr);
    UseCode(assembled);

    // As a blob: only when the length it states lies within the input, as
    // the callers of the code functions guarantee.
    std::vector<uint32_t> words(size / 4 + 3, 0);
    std::memcpy(words.data(), data, size);
    const uint32_t stated = D3D9ShaderBlob::SizeOf(words.data());
    D3D9ShaderBlob blob;
    if (stated != 0 && stated <= size && D3D9ShaderBlob::Decode(words.data(), blob))
        D3D9ShaderBlob::Decode(blob.Encode().data(), blob);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return D3D9ShaderCompilerFuzzOne(data, size);
}
#endif
