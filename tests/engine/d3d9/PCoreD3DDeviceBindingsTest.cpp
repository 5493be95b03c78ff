/*
 * Exercises the pending device bindings: streams, textures, index buffer, vertex declaration and
 * shader constants are set on PCoreD3DDeviceBindings and reach the device when the render
 * interface's applyDeviceStates() runs. Each test sets pending values, marks the device call log,
 * applies, and compares the calls logged since the mark. The dirty masks show what is waiting, and
 * a second apply with nothing changed has to send nothing.
 */
#include "engine/d3d9/PCoreD3DDeviceBindings.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "tests/engine/d3d9/D3DTestWindow.h"

#include <string>

namespace {

using Zaviz::PCoreD3DDeviceBindings;
using Zaviz::PCoreD3DRenderInterface;

class DeviceBindings : public D3DTestWindow {
protected:
    void SetUp() override
    {
        D3DTestWindow::SetUp();
        Open();
        // Open() has to come first: the interface is initialised from the window record, and the
        // lines below create their resources on the device.
        renderInterface.initialize(&record);
        // Two buffers of the same size, so a test can change a stream's buffer and leave its
        // offset and stride alone.
        ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3D9Pool::Managed, &bufferA), D3D9Result::Ok);
        ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3D9Pool::Managed, &bufferB), D3D9Result::Ok);
        ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3D9Format::Index16, D3D9Pool::Managed, &indices),
                  D3D9Result::Ok);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture),
                  D3D9Result::Ok);
        const D3D9VertexElement elements[] = {{0, 0, D3D9DeclType::Float3}, kD3D9DeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D9Result::Ok);
    }
    void TearDown() override
    {
        // The interface is shut down while the buffers, texture and declaration it was given still
        // exist. Their references are dropped after that.
        renderInterface.terminate();
        for (D3D9Unknown* object :
             std::initializer_list<D3D9Unknown*>{bufferA, bufferB, indices, texture, declaration})
            if (object)
                object->Release();
        D3DTestWindow::TearDown();
    }
    // The names of the device calls since the mark.
    std::vector<std::string> CallsSince(size_t mark)
    {
        std::vector<std::string> names;
        for (const D3D9Call* call : Log().CallsSince(mark))
            names.push_back(call->name);
        return names;
    }

    PCoreD3DRenderInterface renderInterface;
    // Refers into renderInterface, so it must be declared after it: members are initialised in the
    // order of declaration.
    PCoreD3DDeviceBindings& bindings = renderInterface.getDeviceBindings();
    D3D9VertexBuffer* bufferA = nullptr;
    D3D9VertexBuffer* bufferB = nullptr;
    D3D9IndexBuffer* indices = nullptr;
    D3D9Texture* texture = nullptr;
    D3D9VertexDeclaration* declaration = nullptr;
};

TEST_F(DeviceBindings, PendingChangesAreSentInOrderLowestStreamFirst)
{
    // The setters are called in roughly the reverse of the expected sending order, and stream 5
    // before stream 1. The order found in the log is therefore made by the apply step, not by the
    // callers.
    bindings.setPendingIndexBuffer(indices);
    bindings.setPendingVertexDeclaration(declaration);
    bindings.setPendingTexture(3, texture);
    bindings.setPendingStream(5, bufferB, 16, 12);
    bindings.setPendingStream(1, bufferA, 0, 12);
    // One bit per stream: streams 1 and 5 give 0x02 | 0x20 = 0x22. Texture 3 gives 0x08 in its own
    // mask.
    EXPECT_EQ(bindings.getStreamDirtyMask(), (1u << 1) | (1u << 5));
    EXPECT_EQ(bindings.getTextureDirtyMask(), 1u << 3);
    size_t mark = Log().Mark();
    renderInterface.applyDeviceStates();
    EXPECT_EQ(CallsSince(mark), (std::vector<std::string>{"SetStreamSource", "SetStreamSource", "SetTexture",
                                                          "SetVertexDeclaration", "SetIndices"}));
    const std::vector<const D3D9Call*> streams = Log().CallsSince(mark, "SetStreamSource");
    EXPECT_EQ(streams[0]->args[0], 1u);
    // The arguments are stream, buffer, offset and stride. Offset 16 and stride 12 differ, so
    // swapping them would show.
    EXPECT_EQ(streams[1]->args, (std::vector<uint64_t>{5, reinterpret_cast<uintptr_t>(bufferB), 16, 12}));
    EXPECT_EQ(bindings.getStreamDirtyMask(), 0u);
    EXPECT_EQ(bindings.getTextureDirtyMask(), 0u);
    D3D9VertexBuffer* bound = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
    ASSERT_EQ(device->GetStreamSource(5, &bound, offset, stride), D3D9Result::Ok);
    EXPECT_EQ(bound, bufferB);
    EXPECT_EQ(offset, 16u);
    // GetStreamSource adds a reference to the buffer it returns, and the test has to give it back.
    bound->Release();

    // Nothing changed: the next draw sends nothing.
    mark = Log().Mark();
    renderInterface.applyDeviceStates();
    EXPECT_TRUE(CallsSince(mark).empty());
}

TEST_F(DeviceBindings, ABindingReturnedToWhatTheDeviceHasSendsNothing)
{
    bindings.setPendingStream(2, bufferA, 0, 12);
    bindings.setPendingTexture(0, texture);
    // Sends both bindings, so the device now holds them and the changes below are measured against
    // that.
    renderInterface.applyDeviceStates();
    const size_t mark = Log().Mark();
    // Away and back before a draw.
    bindings.setPendingStream(2, bufferB, 0, 12);
    bindings.setPendingStream(2, bufferA, 0, 12);
    bindings.setPendingTexture(0, nullptr);
    bindings.setPendingTexture(0, texture);
    // The dirty bits are already clear before anything is applied: setting the old value again
    // withdraws the waiting change.
    EXPECT_EQ(bindings.getStreamDirtyMask(), 0u);
    EXPECT_EQ(bindings.getTextureDirtyMask(), 0u);
    renderInterface.applyDeviceStates();
    EXPECT_TRUE(CallsSince(mark).empty());
    // A new offset or stride alone is a change.
    bindings.setPendingStream(2, bufferA, 4, 12);
    renderInterface.applyDeviceStates();
    // The mark is still the one from before the detour, so the count of 1 covers the detour as
    // well as the new offset.
    EXPECT_EQ(Log().CountSince(mark, "SetStreamSource"), 1u);
    // Out-of-range stream and sampler numbers are ignored.
    bindings.setPendingStream(16, bufferA, 0, 12);
    bindings.setPendingTexture(16, texture);
    // Number 16 is the first past the range 0 to 15. Had it been taken, a bit would be set here.
    EXPECT_EQ(bindings.getStreamDirtyMask(), 0u);
    EXPECT_EQ(bindings.getTextureDirtyMask(), 0u);
}

TEST_F(DeviceBindings, ADeclarationKeptOverTwoDrawsIsSentOnce)
{
    const size_t mark = Log().Mark();
    for (int draw = 0; draw < 2; ++draw) {
        // Set anew for both draws, as a caller would do. The second time the values equal what the
        // device has, so the apply sends neither.
        bindings.setPendingVertexDeclaration(declaration);
        bindings.setPendingIndexBuffer(indices);
        renderInterface.applyDeviceStates();
    }
    EXPECT_EQ(Log().CountSince(mark, "SetVertexDeclaration"), 1u);
    EXPECT_EQ(Log().CountSince(mark, "SetIndices"), 1u);
    // Unbinding is a change like any other.
    bindings.setPendingIndexBuffer(nullptr);
    renderInterface.applyDeviceStates();
    // Counted from the same mark: one call for the binding and one for the null that removes it.
    EXPECT_EQ(Log().CountSince(mark, "SetIndices"), 2u);
    EXPECT_EQ(bindings.getCurrentIndexBuffer(), nullptr);
}

TEST_F(DeviceBindings, DirtyConstantRegistersAreSentAsRuns)
{
    struct Run {
        // Start and count are in registers of four floats each, not in floats.
        uint32_t start;
        uint32_t count;
    };
    const struct {
        const char* label;
        // What is written and what must be sent are listed apart because runs can merge or shrink.
        // {0, 2} and {2, 3} touch at register 2 and become {0, 5}; {254, 4} would end at 258 and
        // is cut at 256, leaving {254, 2}.
        std::vector<Run> written;
        std::vector<Run> sent;
    } cases[] = {
        {"a run across a mask word and a single register", {{30, 4}, {40, 1}}, {{30, 4}, {40, 1}}},
        {"touching writes make one run", {{0, 2}, {2, 3}}, {{0, 5}}},
        {"the last registers, cut at the end", {{254, 4}}, {{254, 2}}},
        {"every register", {{0, 256}}, {{0, 256}}},
        {"nothing written", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const Run& run : c.written) {
            std::vector<float> values(run.count * 4);
            // Each float is its register times 4 plus its component, whatever run it was written
            // in: register 30 begins with 120. A read-back can therefore tell which register it
            // came from.
            for (uint32_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<float>(run.start * 4 + i);
            // A write counts as a change even when the values are equal. The "every register" case
            // writes registers 0 to 4 and others with the values earlier cases left there, and
            // still expects one run of all 256.
            bindings.getVertexConstants().write(run.start, values.data(), run.count);
            bindings.getPixelConstants().write(run.start, values.data(), run.count);
        }
        const size_t mark = Log().Mark();
        renderInterface.applyDeviceStates();
        const std::vector<const D3D9Call*> vertex = Log().CallsSince(mark, "SetVertexShaderConstantF");
        const std::vector<const D3D9Call*> pixel = Log().CallsSince(mark, "SetPixelShaderConstantF");
        // Fatal, because the loop below indexes both lists by the expected runs.
        ASSERT_EQ(vertex.size(), c.sent.size());
        ASSERT_EQ(pixel.size(), c.sent.size());
        for (size_t i = 0; i < c.sent.size(); ++i) {
            EXPECT_EQ(vertex[i]->args, (std::vector<uint64_t>{c.sent[i].start, c.sent[i].count}));
            EXPECT_EQ(pixel[i]->args, (std::vector<uint64_t>{c.sent[i].start, c.sent[i].count}));
        }
        // The values the device holds are the shadow's.
        for (const Run& run : c.sent) {
            float value[4] = {};
            device->GetVertexShaderConstantF(run.start, value, 1);
            // Only the first component of the run's first register is read back, such as 254 * 4 =
            // 1016 for the run that is cut at the end.
            EXPECT_EQ(value[0], static_cast<float>(run.start * 4));
        }
        EXPECT_FALSE(bindings.getVertexConstants().dirty);
        // The apply must have cleared its marks. The next case depends on that too, as all cases
        // share the same bindings.
        const size_t again = Log().Mark();
        renderInterface.applyDeviceStates();
        EXPECT_TRUE(CallsSince(again).empty());
    }
}

} // namespace
