// The engine started once (string heap, data types, render data types,
// shader code types) and a Direct3D render interface on the memory-backed
// device, for the program handler and binding tests; program codes made
// from source text or bytes.
#pragma once

#include "engine/core/engine/PEngine.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "tests/engine/d3d9/D3DTestWindow.h"

#include <cstring>
#include <memory>

inline void StartEngineForPrograms()
{
    static const bool started = [] {
        return Zaviz::PRenderEngine::addHooks() == Zaviz::P_OK &&
               Zaviz::PCoreD3DEngine::addHooks() == Zaviz::P_OK && Zaviz::initialise() == Zaviz::P_OK;
    }();
    ASSERT_TRUE(started);
}

// A code entry of the type with the bytes; text keeps its terminating zero.
inline std::unique_ptr<Zaviz::PShaderProgramCode> MakeCode(const char* type, const void* bytes, uint32_t size,
                                                           int32_t kind, int32_t profile = 0,
                                                           const char* entry = nullptr)
{
    auto code = std::make_unique<Zaviz::PShaderProgramCode>();
    EXPECT_EQ(code->setCode(bytes, size, Zaviz::findShaderCodeType(type), kind, profile), Zaviz::P_OK);
    EXPECT_EQ(code->setCodeEntry(entry), Zaviz::P_OK);
    return code;
}

inline std::unique_ptr<Zaviz::PShaderProgramCode> MakeSourceCode(const char* type, const char* text,
                                                                 int32_t kind, int32_t profile = 0,
                                                                 const char* entry = nullptr)
{
    return MakeCode(type, text, uint32_t(std::strlen(text) + 1), kind, profile, entry);
}

class D3DProgramTest : public D3DTestWindow {
protected:
    void SetUp() override
    {
        StartEngineForPrograms();
        D3DTestWindow::SetUp();
        Open();
        renderInterface = std::make_unique<Zaviz::PCoreD3DRenderInterface>();
        renderInterface->initialize(&record);
    }
    void TearDown() override
    {
        renderInterface.reset();
        D3DTestWindow::TearDown();
    }

    std::unique_ptr<Zaviz::PCoreD3DRenderInterface> renderInterface;
};
