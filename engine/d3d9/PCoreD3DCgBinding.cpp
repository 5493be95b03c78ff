/*
 * Turns one program code into a device shader and uploads its constants through a table of packed
 * words. createShader gets the bytecode by the code's type name, either ready-made or compiled
 * into a buffer, and hands it to the device. The table must be allocated before inputs and
 * registers are written to it. After that the matrix and vector setters look up a parameter's
 * registers there and send the values through the virtual sendConstants, which picks the vertex or
 * the pixel stage.
 */
#include "engine/d3d9/PCoreD3DCgBinding.h"

#include <cstring>
#include <new>

#include "engine/core/math/Matrix4.h"
#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3DXBuffer.h"

namespace Zaviz {

namespace {

const char* codeTypeName(const PShaderProgramCode* code)
{
    return code && code->getCodeType() ? code->getCodeType()->getName() : "";
}

// The bytecode the code's type leads to; buffer holds what was compiled.
PResult shaderBytecode(PCoreD3DCgBinding* binding, CGcontext context, const PShaderProgramCode* code,
                       D3DXBuffer** buffer, const uint32_t** bytecode)
{
    *bytecode = nullptr;
    const char* type = codeTypeName(code);
    // Precompiled code fills no buffer: the caller's pointer stays null and it has nothing to
    // release.
    if (std::strcmp(type, "HLSLProgram") == 0 || std::strcmp(type, "HLSLProgramInverted") == 0) {
        *bytecode = PCoreD3DHLSLHandler::getBytecode(code);
        return *bytecode ? P_OK : P_SYSTEM_ERROR;
    }
    PResult result = P_OK;
    if (std::strcmp(type, "HLSLSource") == 0)
        result = PCoreD3DHLSLHandler::compileHLSL(code, buffer, nullptr);
    else if (std::strcmp(type, "CgSource") == 0)
        result = PCoreD3DCgHandler::compileCgForDirect3D(binding, context, code, buffer);
    if (result == P_OK && *buffer)
        *bytecode = static_cast<const uint32_t*>((*buffer)->GetBufferPointer());
    return result;
}

} // namespace

// Keeps the interface's id, so that the destructor can look up whether the interface still exists.
// A null interface gives id 0.
PCoreD3DCgBinding::PCoreD3DCgBinding(PRenderInterface* renderInterface)
    : PCgBinding(renderInterface), m_renderInterfaceId(renderInterface ? renderInterface->getId() : 0)
{
}

PCoreD3DCgBinding::~PCoreD3DCgBinding()
{
    // The program belongs to the interface's Cg context, which goes with it.
    if (m_cgProgram && findRenderInterface(m_renderInterfaceId))
        cgDestroyProgram(m_cgProgram);
    delete[] m_tables;
}

// Drops the old table and zeroes the counts before allocating, so a failure leaves an empty
// binding whose bounds checks reject any index. New words start as 0: an input not set later reads
// usage 0, a parameter not set reads register 0 with count 4.
PResult PCoreD3DCgBinding::allocateTables(uint32_t inputCount, uint32_t parameterCount)
{
    delete[] m_tables;
    m_tables = nullptr;
    m_inputCount = 0;
    m_parameterCount = 0;
    // Summed in 64 bits, as two large 32-bit counts could wrap round to a small total and leave
    // the table short.
    const uint64_t total = uint64_t(inputCount) + parameterCount;
    if (total == 0)
        return P_OK;
    m_tables = new (std::nothrow) uint32_t[total]();
    if (!m_tables)
        return P_OUT_OF_MEMORY;
    m_inputCount = inputCount;
    m_parameterCount = parameterCount;
    return P_OK;
}

void PCoreD3DCgBinding::setInput(uint32_t input, uint32_t usage, uint32_t usageIndex)
{
    if (input < m_inputCount)
        m_tables[input] = (usage & 0xFF) | (usageIndex & 0xFF) << 16;
}

void PCoreD3DCgBinding::setRegisters(uint32_t parameter, uint32_t firstRegister, uint32_t count)
{
    if (parameter >= m_parameterCount)
        return;
    // A stored 0 stands for 4, so an empty count must become 1 before it is packed.
    if (count == 0)
        count = 1;
    if (count > 4)
        count = 4;
    // First register 20 with count 3 gives 0xC0000014. With count 4 the top bits are 4 & 3 = 0,
    // the word is plain 20, and getRegisterCount turns the 0 back into 4.
    m_tables[m_inputCount + parameter] = (firstRegister & kRegisterMask) | (count & 3) << 30;
}

uint32_t PCoreD3DCgBinding::getRegisterCount(uint32_t parameter) const
{
    const uint32_t count = getRegisterWord(parameter) >> 30;
    return count == 0 ? 4 : count;
}

// Both callers take count from getRegisterCount, so it is 1 to 4 and the upload stays within the
// 16 floats of the transposed copy. A count of 3 sends 12 floats and leaves the last row out.
PResult PCoreD3DCgBinding::sendMatrix(PCoreD3DRenderInterface* renderInterface, uint32_t start,
                                      uint32_t count, const Matrix4& matrix)
{
    if (!renderInterface || !renderInterface->getDevice())
        return P_NULL_POINTER;
    // Register r holds row r of the matrix.
    const Matrix4 rows = transposeMatrix4(matrix);
    const D3D9Result sent =
        sendConstants(renderInterface->getDevice(), start, reinterpret_cast<const float*>(&rows), count);
    return D3D9Succeeded(sent) ? P_OK : P_SYSTEM_ERROR;
}

PResult PCoreD3DCgBinding::setMatrix(uint32_t index, PCoreD3DRenderInterface* renderInterface,
                                     const Matrix4& matrix)
{
    if (index >= m_parameterCount)
        return P_OUT_OF_RANGE;
    return sendMatrix(renderInterface, getFirstRegister(index), getRegisterCount(index), matrix);
}

PResult PCoreD3DCgBinding::setMatrixElement(uint32_t index, uint32_t element,
                                            PCoreD3DRenderInterface* renderInterface, const Matrix4& matrix)
{
    if (index >= m_parameterCount)
        return P_OUT_OF_RANGE;
    const uint32_t count = getRegisterCount(index);
    // Elements lie back to back: with first register 10 and count 3, element 2 starts at 10 + 2 *
    // 3 = 16. The table holds no array length, so the caller must keep element in range.
    return sendMatrix(renderInterface, getFirstRegister(index) + element * count, count, matrix);
}

PResult PCoreD3DCgBinding::setVector(uint32_t index, PCoreD3DRenderInterface* renderInterface,
                                     const Vector4& vector)
{
    return setVectorElement(index, 0, renderInterface, vector);
}

PResult PCoreD3DCgBinding::setVectorElement(uint32_t index, uint32_t element,
                                            PCoreD3DRenderInterface* renderInterface, const Vector4& vector)
{
    if (index >= m_parameterCount)
        return P_OUT_OF_RANGE;
    if (!renderInterface || !renderInterface->getDevice())
        return P_NULL_POINTER;
    // A vector takes one register whatever count the table holds: element 3 of an array starting
    // at register 8 goes to register 11.
    const D3D9Result sent = sendConstants(renderInterface->getDevice(), getFirstRegister(index) + element,
                                          reinterpret_cast<const float*>(&vector), 1);
    return D3D9Succeeded(sent) ? P_OK : P_SYSTEM_ERROR;
}

// --- Vertex and pixel bindings ----------------------------------------------------------------

PCoreD3DCgVertexBinding::~PCoreD3DCgVertexBinding()
{
    if (m_shader)
        m_shader->Release();
}

// Compiles first and replaces the shader only once there is bytecode, so a failed compile leaves
// an earlier shader in place.
PResult PCoreD3DCgVertexBinding::createShader(D3D9Device* device, CGcontext context,
                                              const PShaderProgramCode* code)
{
    if (!device || !code)
        return P_NULL_POINTER;
    D3DXBuffer* buffer = nullptr;
    const uint32_t* bytecode = nullptr;
    PResult result = shaderBytecode(this, context, code, &buffer, &bytecode);
    if (result == P_OK && bytecode) {
        if (m_shader)
            m_shader->Release();
        // Cleared before the device call, so that a failed creation cannot leave a released
        // pointer for the destructor to release again.
        m_shader = nullptr;
        if (D3D9Failed(device->CreateVertexShader(bytecode, &m_shader)))
            result = P_SYSTEM_ERROR;
    }
    // Released on success and failure alike, but not earlier, because the bytecode may lie inside
    // it.
    if (buffer)
        buffer->Release();
    return result;
}

D3D9Result PCoreD3DCgVertexBinding::sendConstants(D3D9Device* device, uint32_t start, const float* values,
                                                  uint32_t count)
{
    return device->SetVertexShaderConstantF(start, values, count);
}

PCoreD3DCgPixelBinding::~PCoreD3DCgPixelBinding()
{
    if (m_shader)
        m_shader->Release();
}

PResult PCoreD3DCgPixelBinding::createShader(D3D9Device* device, CGcontext context,
                                             const PShaderProgramCode* code)
{
    if (!device || !code)
        return P_NULL_POINTER;
    D3DXBuffer* buffer = nullptr;
    const uint32_t* bytecode = nullptr;
    PResult result = shaderBytecode(this, context, code, &buffer, &bytecode);
    if (result == P_OK && bytecode) {
        if (m_shader)
            m_shader->Release();
        m_shader = nullptr;
        if (D3D9Failed(device->CreatePixelShader(bytecode, &m_shader)))
            result = P_SYSTEM_ERROR;
    }
    if (buffer)
        buffer->Release();
    return result;
}

// The pixel stage has its own constant registers, so register numbers here do not collide with
// those of a vertex binding.
D3D9Result PCoreD3DCgPixelBinding::sendConstants(D3D9Device* device, uint32_t start, const float* values,
                                                 uint32_t count)
{
    return device->SetPixelShaderConstantF(start, values, count);
}

} // namespace Zaviz
