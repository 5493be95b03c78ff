// What the Direct3D render interface makes of one program code: the device
// shader, and per code input its declaration usage, per code parameter its
// constant registers. Made for HLSL source, precompiled Direct3D code and
// Cg source alike (Cg is compiled to Direct3D assembly and assembled).
//
// Table words: an input is usage | index << 16; a parameter is its first
// register in bits 0-29 and its register count in bits 30-31, where 0
// stands for 4. Two bits hold no more than 4 registers: a parameter's count
// is at most the rows of one element (a matrix), which never exceeds 4.
#pragma once

#include <cstdint>

#include "engine/render/shader/PShaderProgramCode.h"
#include "platform/cg/Cg.h"
#include "platform/d3d9/D3D9Types.h"

class D3D9Device;
class D3D9PixelShader;
class D3D9VertexShader;
struct Matrix4;
struct Vector4;

namespace Zaviz {

class PCoreD3DRenderInterface;

// A binding made by a Cg-capable render interface.
class PCgBinding : public PShaderProgramCodeBinding {
public:
    using PShaderProgramCodeBinding::PShaderProgramCodeBinding;
};

class PCoreD3DCgBinding : public PCgBinding {
public:
    static constexpr uint32_t kRegisterMask = 0x3FFFFFFFu;

    PCoreD3DCgBinding(PRenderInterface* renderInterface);
    // Frees the tables and, while the interface that made it is alive, the
    // Cg program.
    ~PCoreD3DCgBinding() override;

    // Constant uploads, sent to the device at once. A matrix goes transposed
    // (a register per row), as many registers as the parameter has. 3 for a
    // parameter the code does not have; 9 when the device refuses.
    virtual PResult setMatrix(uint32_t index, PCoreD3DRenderInterface* renderInterface,
                              const Matrix4& matrix);
    virtual PResult setVector(uint32_t index, PCoreD3DRenderInterface* renderInterface,
                              const Vector4& vector);
    // Element e of an array parameter: first register + e x register count.
    virtual PResult setMatrixElement(uint32_t index, uint32_t element,
                                     PCoreD3DRenderInterface* renderInterface, const Matrix4& matrix);
    virtual PResult setVectorElement(uint32_t index, uint32_t element,
                                     PCoreD3DRenderInterface* renderInterface, const Vector4& vector);
    // Makes the device shader of the code: 0, or the failure.
    virtual PResult createShader(D3D9Device* device, CGcontext context, const PShaderProgramCode* code) = 0;

    // One word per input, then one per parameter: 0 or 13.
    PResult allocateTables(uint32_t inputCount, uint32_t parameterCount);
    void setInput(uint32_t input, uint32_t usage, uint32_t usageIndex);
    void setRegisters(uint32_t parameter, uint32_t firstRegister, uint32_t count);
    uint32_t getInputCount() const { return m_inputCount; }
    uint32_t getParameterCount() const { return m_parameterCount; }
    uint32_t getInputUsage(uint32_t input) const { return input < m_inputCount ? m_tables[input] & 0xFF : 0; }
    uint32_t getInputUsageIndex(uint32_t input) const
    {
        return input < m_inputCount ? (m_tables[input] >> 16) & 0xFF : 0;
    }
    uint32_t getRegisterWord(uint32_t parameter) const
    {
        return parameter < m_parameterCount ? m_tables[m_inputCount + parameter] : 0;
    }
    uint32_t getFirstRegister(uint32_t parameter) const { return getRegisterWord(parameter) & kRegisterMask; }
    uint32_t getRegisterCount(uint32_t parameter) const;

    CGprogram getCgProgram() const { return m_cgProgram; }
    CGprogram* getCgProgramSlot() { return &m_cgProgram; }

protected:
    // Sends count registers from start to the program's stage.
    virtual D3D9Result sendConstants(D3D9Device* device, uint32_t start, const float* values,
                                     uint32_t count) = 0;

private:
    PResult sendMatrix(PCoreD3DRenderInterface* renderInterface, uint32_t start, uint32_t count,
                       const Matrix4& matrix);

    uint32_t m_renderInterfaceId;
    uint32_t* m_tables = nullptr;
    uint32_t m_inputCount = 0;
    uint32_t m_parameterCount = 0;
    CGprogram m_cgProgram = nullptr;
};

class PCoreD3DCgVertexBinding : public PCoreD3DCgBinding {
public:
    using PCoreD3DCgBinding::PCoreD3DCgBinding;
    ~PCoreD3DCgVertexBinding() override;
    PResult createShader(D3D9Device* device, CGcontext context, const PShaderProgramCode* code) override;
    D3D9VertexShader* getShader() const { return m_shader; }

protected:
    D3D9Result sendConstants(D3D9Device* device, uint32_t start, const float* values,
                             uint32_t count) override;

private:
    D3D9VertexShader* m_shader = nullptr;
};

class PCoreD3DCgPixelBinding : public PCoreD3DCgBinding {
public:
    using PCoreD3DCgBinding::PCoreD3DCgBinding;
    ~PCoreD3DCgPixelBinding() override;
    PResult createShader(D3D9Device* device, CGcontext context, const PShaderProgramCode* code) override;
    D3D9PixelShader* getShader() const { return m_shader; }

protected:
    D3D9Result sendConstants(D3D9Device* device, uint32_t start, const float* values,
                             uint32_t count) override;

private:
    D3D9PixelShader* m_shader = nullptr;
};

} // namespace Zaviz
