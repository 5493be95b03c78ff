// The log of the memory-backed device: every state change, binding, copy,
// lock and draw is appended as a call with its arguments, and a draw also
// carries a snapshot of what was bound. Tests mark a point in the log and
// ask what happened since. The recorder also holds the stand-in's injected
// failures and memory settings, shared by the device and its resources.
#pragma once

#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3D9Types.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class D3D9BaseTexture;
class D3D9IndexBuffer;
class D3D9PixelShader;
class D3D9VertexBuffer;
class D3D9VertexDeclaration;
class D3D9VertexShader;

constexpr uint32_t kD3D9StreamCount = 16;
constexpr uint32_t kD3D9SamplerCount = 16;
constexpr uint32_t kD3D9ConstantRegisterCount = 256;

struct D3D9StreamBinding {
    D3D9VertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};

// One shader constant register as it was sent.
struct D3D9ConstantWrite {
    uint32_t reg = 0;
    float value[4] = {};
};

class D3D9Surface;

// What a draw saw. The pointers identify objects for comparison only: the
// snapshot holds no reference, so they may dangle once the objects go.
struct D3D9DrawRecord {
    D3D9PrimitiveType type = D3D9PrimitiveType::TriangleList;
    bool indexed = false;
    int32_t baseVertex = 0;
    uint32_t minIndex = 0;
    uint32_t vertexCount = 0;
    uint32_t start = 0; // first vertex, or first index of an indexed draw
    uint32_t primitiveCount = 0;
    std::array<D3D9StreamBinding, kD3D9StreamCount> streams = {};
    const D3D9IndexBuffer* indices = nullptr;
    const D3D9VertexDeclaration* declaration = nullptr;
    const D3D9VertexShader* vertexShader = nullptr;
    const D3D9PixelShader* pixelShader = nullptr;
    std::array<const D3D9BaseTexture*, kD3D9SamplerCount> textures = {};
    std::array<const D3D9Surface*, 4> renderTargets = {};
    const D3D9Surface* depthStencil = nullptr;
    D3D9Viewport viewport;
    // Constant registers sent since the previous draw, in the order sent.
    std::vector<D3D9ConstantWrite> vertexConstants;
    std::vector<D3D9ConstantWrite> pixelConstants;
};

struct D3D9Call {
    std::string name;                           // the method, "SetRenderState", "DrawPrimitive", ...
    std::vector<uint64_t> args;                 // its numeric arguments (objects by address)
    std::string text;                           // a text argument (markers)
    std::shared_ptr<const D3D9DrawRecord> draw; // set for draws
};

enum class D3D9Fault {
    Create, // the next Create* call of the device
    Lock,   // the next Lock/LockRect/LockBox of any resource
    Draw,   // the next DrawPrimitive/DrawIndexedPrimitive
};

// The log keeps the most recent calls only: when it reaches its limit the
// older half is dropped, so that a long run does not grow without bound.
// Marks count every call ever recorded and stay valid across drops.
class D3D9Recorder {
public:
    static constexpr size_t kDefaultLogLimit = 1u << 16;

    void Record(const char* name, std::vector<uint64_t> args, std::string text = {});
    void RecordDraw(const char* name, std::vector<uint64_t> args, std::shared_ptr<const D3D9DrawRecord> draw);

    // The calls kept.
    const std::vector<D3D9Call>& GetCalls() const { return m_calls; }
    // A point in the log to ask "since" about.
    size_t Mark() const { return m_dropped + m_calls.size(); }
    // The calls after the mark that are still kept, all of them or those of one name.
    std::vector<const D3D9Call*> CallsSince(size_t mark, const char* name = nullptr) const;
    size_t CountSince(size_t mark, const char* name) const;
    // The last call of that name, or null.
    const D3D9Call* FindLast(const char* name) const;
    // The value last sent by SetRenderState / SetSamplerState; false when never sent.
    bool GetLastRenderState(D3D9RenderState state, uint32_t& value) const;
    bool GetLastSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t& value) const;
    void ClearLog();
    // At least 2 calls are kept.
    void SetLogLimit(size_t limit) { m_limit = limit < 2 ? 2 : limit; }

    // The next call of that kind fails (once).
    void FailNext(D3D9Fault fault) { m_pending[static_cast<size_t>(fault)] = true; }
    // True, and the fault cleared, when one was pending.
    bool TakeFault(D3D9Fault fault);

    // Bytes added to every row of resources made from now on, so that a
    // pitch is wider than width x bytes by a chosen amount.
    void SetRowPadding(uint32_t bytes) { m_rowPadding = bytes; }
    uint32_t GetRowPadding() const { return m_rowPadding; }
    // Rows of width bytes take this many: 64-byte aligned plus the padding.
    uint32_t PitchFor(uint32_t rowBytes) const { return ((rowBytes + 63u) & ~63u) + m_rowPadding; }

private:
    void Append(D3D9Call call);
    // Index of the first kept call at or after the mark.
    size_t IndexOf(size_t mark) const { return mark > m_dropped ? mark - m_dropped : 0; }

    std::vector<D3D9Call> m_calls;
    size_t m_dropped = 0;
    size_t m_limit = kDefaultLogLimit;
    std::array<bool, 3> m_pending = {};
    uint32_t m_rowPadding = 0;
};
