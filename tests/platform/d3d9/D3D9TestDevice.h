// A Direct3D object and a windowed 8 x 4 device for the stand-in's tests;
// both must be released to zero references when the test ends.
#pragma once

#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"

#include <gtest/gtest.h>

struct D3D9TestDevice : ::testing::Test {
    void SetUp() override
    {
        direct3D = D3D9Object::Create();
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = 8;
        parameters.backBufferHeight = 4;
        parameters.backBufferCount = 2;
        ASSERT_EQ(direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0x50, parameters, &device),
                  D3D9Result::Ok);
    }
    void TearDown() override
    {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        EXPECT_EQ(direct3D->Release(), 0u);
    }
    D3D9Recorder& Log() { return device->GetRecorder(); }

    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
};
