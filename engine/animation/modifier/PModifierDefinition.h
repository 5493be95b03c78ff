// A modifier: a named kernel that the engine runs over vertex data at draw
// time, with the descriptions of its input and output streams, the shader
// parameters it reads and the functions the processing calls. Stream
// modifiers turn runs of elements into other elements; packet modifiers turn
// one packet of vertices and triangle indices into a smaller packet.
// Definitions are found by name in one engine-wide registry.
#pragma once

#include <cstdint>

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/render/shader/PShaderParameterDefinition.h"

namespace Zaviz {

class PCameraNode;
class PList;
class PModifierNetworkInstance;
class PRenderDataType;

// One stream of a modifier.
struct PModifierStreamDefinition {
    // Compared by identity; null makes the stream untyped: it means what its
    // pass-through partner means.
    const PRenderDataType* renderType;
    // Data-type index of one element.
    uint32_t dataType;
    // 0 for none: an output and an input with the same non-zero id form a
    // write-back pair. In a packet modifier's index output description this
    // word is the primitive-restart index.
    uint32_t writebackId;
};

// Per-call record of a stream kernel.
struct PModifierStreamCall {
    void* instanceMemory;
    // Index within the whole draw of the first element of this call.
    uint32_t firstElement;
};

// Per-call record of a packet kernel.
struct PModifierPacketCall {
    void* instanceMemory;
    // At least the scratch bytes that the packet-size function announced.
    void* scratch;
    // The modifier's own output region in the run's work area.
    void* outputRegion;
    // Earlier calls for the same packet (0 on the first).
    uint32_t callCount;
    // Vertices written by earlier packets of the run: added to every index.
    uint32_t vertexBase;
};

// What one call of a packet kernel can write at most for a packet.
struct PModifierPacketSize {
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t scratchBytes;
};

// Where the processing lays a definition's code: both constructors set
// {0, 0, 0, -1}.
struct PModifierCodeRegion {
    uint32_t base;
    uint32_t size;
    uint32_t entryOffset;
    int32_t secondEntryOffset;
};

// Per-draw set-up: (traversal number, instance, camera, size word) returns
// the kernel's data for this draw. The size word holds the entry's index on
// the way in and the byte size of the data on the way out.
using PModifierSetUp = void* (*)(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                                 uint32_t* size);
using PModifierSetUpInPlace = PResult (*)(uint32_t traversal, PModifierNetworkInstance* instance,
                                          PCameraNode* camera, uint32_t* words);
// Inputs and outputs are in definition order, each the first element of a
// tightly packed run. A count of 0 writes nothing.
using PModifierStreamKernel = void (*)(const void* data, uint32_t count, const void* const* inputs,
                                       void* const* outputs, PModifierStreamCall* call);
// One count per input. The outputs hold the vertex outputs and, at position
// outputCount, the address for the indices. The answer: vertices written in
// bits 0 to 30, bit 31 when the kernel must be called again for the packet,
// indices written in bits 32 to 63.
using PModifierPacketKernel = uint64_t (*)(const void* data, const uint32_t* inputCounts,
                                           const void* const* inputs, void* const* outputs,
                                           PModifierPacketCall* call);
using PModifierPacketSizeFunction = PResult (*)(const void* const* inputs, const uint32_t* inputCounts,
                                                PModifierPacketSize* size);

constexpr uint64_t kModifierPacketCallAgain = 0x80000000u;

class PModifierDefinition : public PNamedEntry<PModifierDefinition> {
public:
    static constexpr const char* kUnnamed = "unnamedModifier";

    // A stream modifier over static tables. The in-place set-up given is
    // dropped: nothing calls it.
    PModifierDefinition(const char* name, PModifierSetUp setUp, PModifierStreamKernel kernel,
                        uint32_t inputCount, uint32_t outputCount, const PModifierStreamDefinition* inputs,
                        const PModifierStreamDefinition* outputs, uint32_t parameterCount,
                        const PShaderParameterDefinition* parameters, uint32_t reserved,
                        PModifierSetUpInPlace setUpInPlace, uint32_t instanceMemorySize);
    // A packet modifier over static tables.
    PModifierDefinition(const char* name, PModifierSetUp setUp, PModifierPacketKernel kernel,
                        uint32_t inputCount, uint32_t outputCount, const PModifierStreamDefinition* inputs,
                        const PModifierStreamDefinition* outputs,
                        const PModifierStreamDefinition* indexOutput, uint32_t parameterCount,
                        const PShaderParameterDefinition* parameters, uint32_t reserved,
                        PModifierPacketSizeFunction packetSize, uint32_t primitive, uint32_t unused,
                        uint32_t scratchSize, uint32_t instanceMemorySize);
    // Definitions built at run time from their functions and sizes: named
    // "unnamedModifier", without streams or parameters; their tables are
    // owned and set with the setters below.
    PModifierDefinition(PModifierSetUp setUp, PModifierStreamKernel kernel, uint32_t reserved,
                        uint32_t instanceMemorySize);
    PModifierDefinition(PModifierSetUp setUp, PModifierPacketKernel kernel,
                        PModifierPacketSizeFunction packetSize, uint32_t primitive, uint32_t scratchSize,
                        uint32_t instanceMemorySize);
    // Frees what it owns and leaves the registry.
    ~PModifierDefinition() override;
    PModifierDefinition(const PModifierDefinition&) = delete;
    PModifierDefinition& operator=(const PModifierDefinition&) = delete;

    // Prints one message per fault of the write-back ids (duplicate output
    // ids, duplicate input ids, an output id without input); false when any
    // was found. The constructors run it and ignore the answer.
    bool checkWritebacks() const;

    // --- Registry (newest first, exact-case names) ------------------------
    // 17 without name, 18 when the name is registered, else 0.
    static PResult registerModifierDefinition(PModifierDefinition* definition);
    // 0 (also when it was not registered).
    static PResult unregisterModifierDefinition(PModifierDefinition* definition);
    // Null for a null name or when none has exactly that name.
    static PModifierDefinition* findModifierDefinition(const char* name);
    // Appends every registered definition with an output of the render type
    // (by identity); 13 when the list cannot grow.
    static PResult findModifiersWithOutput(PList* list, const PRenderDataType* renderType);
    // The head of the registry (walk with getNext).
    static PModifierDefinition* getFirstRegistered();

    // --- Pass-through pairing of untyped streams -----------------------
    // 3 for an output past the count, 5 when it is typed, 17 without
    // inputs; else the untyped input of the same rank among the untyped
    // ones (counting again from the first when there are fewer). A
    // definition without untyped input answers input 0.
    PResult getPassThroughInput(uint32_t output, uint32_t* input) const;
    PResult getPassThroughOutput(uint32_t input, uint32_t* output) const;

    // --- Accessors --------------------------------------------------------
    uint32_t getInputCount() const { return m_inputCount; }
    uint32_t getOutputCount() const { return m_outputCount; }
    const PModifierStreamDefinition* getInput(uint32_t index) const
    {
        return index < m_inputCount ? &m_inputs[index] : nullptr;
    }
    const PModifierStreamDefinition* getOutput(uint32_t index) const
    {
        return index < m_outputCount ? &m_outputs[index] : nullptr;
    }
    uint32_t getParameterCount() const { return m_parameterCount; }
    const PShaderParameterDefinition* getParameter(uint32_t index) const
    {
        return index < m_parameterCount ? &m_parameters[index] : nullptr;
    }
    const PModifierStreamDefinition* getIndexOutput() const { return m_indexOutput; }
    bool isPacket() const { return m_isPacket; }
    uint32_t getPrimitive() const { return m_primitive; }
    uint32_t getInstanceMemorySize() const { return m_instanceMemorySize; }
    uint32_t getScratchSize() const { return m_scratchSize; }
    uint32_t getReserved() const { return m_reserved; }
    const PModifierCodeRegion& getCodeRegion() const { return m_codeRegion; }
    PModifierStreamKernel getStreamKernel() const { return m_streamKernel; }
    PModifierPacketKernel getPacketKernel() const { return m_packetKernel; }
    bool hasSetUp() const { return m_setUp != nullptr; }
    bool hasSetUpInPlace() const { return m_setUpInPlace != nullptr; }
    bool hasPacketSize() const { return m_packetSize != nullptr; }

    // The set-up's data, or null with size 0 when there is no set-up.
    void* setUp(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                uint32_t* size) const;
    // Without an in-place set-up the four words are zeroed and 0 returned.
    PResult setUpInPlace(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                         uint32_t* words) const;
    // The record is zeroed first; without the function it stays so: 0.
    PResult packetSize(const void* const* inputs, const uint32_t* inputCounts,
                       PModifierPacketSize* size) const;

    // --- Run-time definitions ----------------------------------------------
    // Null gives "unnamedModifier"; else a copy in the string heap (13 when
    // it cannot be had, the old name kept).
    PResult setName(const char* name);
    // Resize the tables keeping the first elements: 13 without storage. A
    // definition over static tables gets owned copies first, here and in
    // the element setters.
    PResult setInputCount(uint32_t count);
    PResult setOutputCount(uint32_t count);
    PResult setParameterCount(uint32_t count);
    // 3 for an index past the count.
    PResult setInput(uint32_t index, const PModifierStreamDefinition& description);
    PResult setOutput(uint32_t index, const PModifierStreamDefinition& description);
    PResult setParameter(uint32_t index, const PShaderParameterDefinition& parameter);
    // 20 on a stream modifier; else the embedded description (on) or none.
    PResult enableIndexOutput(bool enable);
    // 3 while there is no index output.
    PResult setIndexOutput(const PModifierStreamDefinition& description);

private:
    void initialiseCommon();
    void freeOwned();

    uint32_t m_inputCount = 0;
    uint32_t m_outputCount = 0;
    const PModifierStreamDefinition* m_inputs = nullptr;
    const PModifierStreamDefinition* m_outputs = nullptr;
    const PModifierStreamDefinition* m_indexOutput = nullptr;
    PModifierSetUp m_setUp = nullptr;
    PModifierSetUpInPlace m_setUpInPlace = nullptr;
    uint32_t m_instanceMemorySize = 0;
    uint32_t m_reserved = 0;
    PModifierCodeRegion m_codeRegion = {0, 0, 0, -1};
    bool m_isPacket = false;
    uint32_t m_primitive;
    PModifierPacketSizeFunction m_packetSize = nullptr;
    uint32_t m_scratchSize = 0;
    uint32_t m_parameterCount = 0;
    const PShaderParameterDefinition* m_parameters = nullptr;
    PModifierStreamKernel m_streamKernel = nullptr;
    PModifierPacketKernel m_packetKernel = nullptr;

    // Storage of a definition built or changed at run time.
    char* m_ownedName = nullptr;
    PModifierStreamDefinition* m_ownedInputs = nullptr;
    PModifierStreamDefinition* m_ownedOutputs = nullptr;
    PShaderParameterDefinition* m_ownedParameters = nullptr;
    PModifierStreamDefinition m_embeddedIndexOutput;
};

// The form of the culling modifiers: n inputs from the table, the first
// n - 1 of them again as outputs (the vertex streams pass through; the last
// row is the triangle index input), triangles, no parameters.
class PCullingModifierDefinition : public PModifierDefinition {
public:
    PCullingModifierDefinition(const char* name, PModifierSetUp setUp, PModifierPacketKernel kernel,
                               const PModifierStreamDefinition* streams, uint32_t streamCount,
                               const PModifierStreamDefinition* indexOutput, uint32_t reserved,
                               PModifierPacketSizeFunction packetSize);
};

// The form of the stream conversions: one input, one output, no set-up and
// no parameters, and a link in the list of conversions of its direction.
class PModifierConversionDefinition : public PModifierDefinition {
public:
    PModifierConversionDefinition(const char* name, PModifierStreamKernel kernel,
                                  const PModifierStreamDefinition* input,
                                  const PModifierStreamDefinition* output, uint32_t reserved);

    // Puts the conversion at the head of the direction's list unless it is
    // in it already, then registers it (that result).
    static PResult registerConversion(PModifierConversionDefinition** head,
                                      PModifierConversionDefinition* conversion);
    PModifierConversionDefinition* getNextConversion() const { return m_nextConversion; }

private:
    PModifierConversionDefinition* m_nextConversion = nullptr;
};

} // namespace Zaviz
