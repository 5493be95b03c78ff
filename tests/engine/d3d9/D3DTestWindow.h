// A memory-backed Direct3D object, device and window record (an off-screen
// colour and depth surface of the render size) for the Direct3D render
// interface's tests, and a sink that keeps the engine's messages. The
// capability probes and the registry start afresh for every test.
#pragma once

#include "engine/core/diagnostics/PPrint.h"
#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Registry.h"
#include "platform/d3d9/FWD3DWindowRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class D3DMessageLog : public Zaviz::PPrintfCallback {
public:
    D3DMessageLog() { Zaviz::setPrintCallback(this); }
    ~D3DMessageLog() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { messages.emplace_back(message); }
    size_t Count(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& message : messages)
            count += message == text ? 1 : 0;
        return count;
    }

    std::vector<std::string> messages;
};

struct D3DTestWindow : ::testing::Test {
    static constexpr uint32_t kWidth = 8;
    static constexpr uint32_t kHeight = 4;

    D3DTestWindow() { direct3D = D3D9Object::Create(); }

    void SetUp() override
    {
        Zaviz::PCoreD3DCapabilities::resetProbes();
        D3D9ClearRegistry();
    }

    // Makes the device on the adapter as configured so far.
    void Open(int32_t drawableWidth = kWidth, int32_t drawableHeight = kHeight)
    {
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        parameters.backBufferCount = 2;
        ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device),
                  D3D9Result::Ok);
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3D9Format::X8R8G8B8, false, false,
                                             &record.colourSurface),
                  D3D9Result::Ok);
        ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, D3D9Format::D24S8, false, true,
                                                    &record.depthSurface),
                  D3D9Result::Ok);
        record.window = 1;
        record.device = device;
        record.viewportWidth = drawableWidth;
        record.viewportHeight = drawableHeight;
    }

    void TearDown() override
    {
        if (record.colourSurface)
            record.colourSurface->Release();
        if (record.depthSurface)
            record.depthSurface->Release();
        if (device)
            device->Release();
        direct3D->Release();
        Zaviz::PCoreD3DCapabilities::resetProbes();
        D3D9ClearRegistry();
    }

    D3D9Recorder& Log() { return device->GetRecorder(); }

    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
    FWD3DWindowRecord record;
};
