/*
 * Holds the descriptions of modifiers (their stream and parameter tables, kernel and set-up
 * functions) and the process-wide registry that finds them by name or by output type. A definition
 * starts on tables its creator supplies; the first setter that changes one swaps it for an owned
 * copy, which the destructor frees. Construction checks the write-back ids, registration is a
 * separate call, and destruction takes the definition out of the registry again. Untyped streams
 * are paired between inputs and outputs by their rank. One mutex guards the registry list, and the
 * two forms at the end only fill in the base constructors.
 */
#include "engine/animation/modifier/PModifierDefinition.h"

#include <cstring>
#include <mutex>
#include <new>

#include "engine/core/containers/PList.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/render/PPrimitiveType.h"

namespace Zaviz {

namespace {

// The list runs through the definitions themselves, so registering allocates nothing and passes no
// ownership.
struct Registry {
    std::mutex guard;
    PModifierDefinition* head = nullptr;
};

Registry& registry()
{
    // Never destroyed: definitions leave it from their destructors, also at
    // program exit.
    static Registry* const instance = new Registry;
    return *instance;
}

// The caller must hold the guard, which is not recursive. strcmp needs a name on each entry, which
// is why registration refuses a definition without one.
PModifierDefinition* findLocked(const Registry& r, const char* name)
{
    for (PModifierDefinition* definition = r.head; definition; definition = definition->getNext()) {
        if (std::strcmp(definition->getName(), name) == 0)
            return definition;
    }
    return nullptr;
}

// The untyped stream of rank `rank` among the untyped streams of the table,
// counting again from the first untyped one when there are fewer; the
// table's first stream when none is untyped.
uint32_t untypedOfRank(const PModifierStreamDefinition* streams, uint32_t count, uint32_t rank)
{
    // With untyped streams at 0, 2 and 3, rank 1 gives 2, and rank 4 wraps to 4 % 3 = 1 and gives
    // 2 as well.
    uint32_t untyped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!streams[i].renderType)
            ++untyped;
    }
    if (untyped == 0)
        return 0;
    rank %= untyped;
    for (uint32_t i = 0; i < count; ++i) {
        // The rank drops only on untyped streams, because the && skips the decrement for typed
        // ones. After the modulo the rank is below the number of untyped streams, so this loop
        // finds one.
        if (!streams[i].renderType && rank-- == 0)
            return i;
    }
    return 0;
}

// The rank of stream index among the untyped ones; the stream itself is not counted, so the first
// untyped stream has rank 0.
uint32_t untypedBefore(const PModifierStreamDefinition* streams, uint32_t index)
{
    uint32_t untyped = 0;
    for (uint32_t i = 0; i < index; ++i) {
        if (!streams[i].renderType)
            ++untyped;
    }
    return untyped;
}

// Makes the table owned storage of newCount elements, keeping the first
// elements of the current table (static or owned); nothing happens when it
// is owned already and keeps its size.
template <class T>
PResult resizeOwned(T** owned, const T** table, uint32_t* count, uint32_t newCount, const T& blank)
{
    // A static table fails this test even at the same count, and so gets copied. The setters for
    // single elements rely on that to obtain a table they may write.
    if (*table == *owned && *owned && newCount == *count)
        return P_OK;
    T* resized = nullptr;
    if (newCount) {
        resized = new (std::nothrow) T[newCount];
        if (!resized)
            return P_OUT_OF_MEMORY;
        // Growing a table of 3 to 5 copies elements 0 to 2 and fills 3 and 4 with the blank;
        // shrinking drops the tail. The old table is read here, so it can only be deleted
        // afterwards, and a failed allocation has changed nothing.
        for (uint32_t i = 0; i < newCount; ++i)
            resized[i] = i < *count ? (*table)[i] : blank;
    }
    delete[] * owned;
    *owned = resized;
    *table = resized;
    *count = newCount;
    return P_OK;
}

constexpr PModifierStreamDefinition kBlankStream = {nullptr, kNoDataType, 0};

} // namespace

// --- Construction --------------------------------------------------------------------

PModifierDefinition::PModifierDefinition(const char* name, PModifierSetUp setUp, PModifierStreamKernel kernel,
                                         uint32_t inputCount, uint32_t outputCount,
                                         const PModifierStreamDefinition* inputs,
                                         const PModifierStreamDefinition* outputs, uint32_t parameterCount,
                                         const PShaderParameterDefinition* parameters, uint32_t reserved,
                                         PModifierSetUpInPlace, uint32_t instanceMemorySize)
    : PNamedEntry(name), m_inputCount(inputCount), m_outputCount(outputCount), m_inputs(inputs),
      m_outputs(outputs), m_setUp(setUp), m_instanceMemorySize(instanceMemorySize), m_reserved(reserved),
      m_primitive(PPrimitiveType::kNone), m_parameterCount(parameterCount), m_parameters(parameters),
      m_streamKernel(kernel), m_embeddedIndexOutput(kBlankStream)
{
    // The tables and counts must already be set by the initialiser list, since the write-back
    // check in here reads them.
    initialiseCommon();
}

PModifierDefinition::PModifierDefinition(
    const char* name, PModifierSetUp setUp, PModifierPacketKernel kernel, uint32_t inputCount,
    uint32_t outputCount, const PModifierStreamDefinition* inputs, const PModifierStreamDefinition* outputs,
    const PModifierStreamDefinition* indexOutput, uint32_t parameterCount,
    const PShaderParameterDefinition* parameters, uint32_t reserved, PModifierPacketSizeFunction packetSize,
    uint32_t primitive, uint32_t, uint32_t scratchSize, uint32_t instanceMemorySize)
    : PNamedEntry(name), m_inputCount(inputCount), m_outputCount(outputCount), m_inputs(inputs),
      m_outputs(outputs), m_indexOutput(indexOutput), m_setUp(setUp),
      m_instanceMemorySize(instanceMemorySize), m_reserved(reserved), m_isPacket(true),
      m_primitive(primitive), m_packetSize(packetSize), m_scratchSize(scratchSize),
      m_parameterCount(parameterCount), m_parameters(parameters), m_packetKernel(kernel),
      m_embeddedIndexOutput(kBlankStream)
{
    initialiseCommon();
}

// The short forms take no tables or name; setName and the count and element setters supply them at
// run time.
PModifierDefinition::PModifierDefinition(PModifierSetUp setUp, PModifierStreamKernel kernel,
                                         uint32_t reserved, uint32_t instanceMemorySize)
    : PNamedEntry(kUnnamed), m_setUp(setUp), m_instanceMemorySize(instanceMemorySize), m_reserved(reserved),
      m_primitive(PPrimitiveType::kNone), m_streamKernel(kernel), m_embeddedIndexOutput(kBlankStream)
{
    initialiseCommon();
}

PModifierDefinition::PModifierDefinition(PModifierSetUp setUp, PModifierPacketKernel kernel,
                                         PModifierPacketSizeFunction packetSize, uint32_t primitive,
                                         uint32_t scratchSize, uint32_t instanceMemorySize)
    : PNamedEntry(kUnnamed), m_setUp(setUp), m_instanceMemorySize(instanceMemorySize), m_isPacket(true),
      m_primitive(primitive), m_packetSize(packetSize), m_scratchSize(scratchSize), m_packetKernel(kernel),
      m_embeddedIndexOutput(kBlankStream)
{
    initialiseCommon();
}

void PModifierDefinition::initialiseCommon()
{
    m_setUpInPlace = nullptr;
    m_codeRegion = {0, 0, 0, -1};
    // The result is dropped: an unsound table is reported in print, but the definition is still
    // built.
    checkWritebacks();
}

PModifierDefinition::~PModifierDefinition()
{
    // Comes first, so that no search by name or output type can reach the definition while its
    // name and tables are being taken down.
    unregisterModifierDefinition(this);
    freeOwned();
    // freeOwned has released the string setName made, so the entry goes back to the constant name.
    // The table pointers below are cleared for the same reason: they may have pointed at the freed
    // arrays.
    setEntryName(kUnnamed);
    m_inputCount = m_outputCount = m_parameterCount = 0;
    m_inputs = m_outputs = m_indexOutput = nullptr;
    m_parameters = nullptr;
}

// Frees only what the setters allocated; tables handed to a constructor stay with whoever supplied
// them.
void PModifierDefinition::freeOwned()
{
    PStringHeap::free(m_ownedName);
    m_ownedName = nullptr;
    delete[] m_ownedInputs;
    delete[] m_ownedOutputs;
    delete[] m_ownedParameters;
    m_ownedInputs = m_ownedOutputs = nullptr;
    m_ownedParameters = nullptr;
}

// Each output with a non-zero id must be the only output with that id and match exactly one input.
// It goes on after a problem so that one run reports them all. An id found only on an input is not
// reported.
bool PModifierDefinition::checkWritebacks() const
{
    bool sound = true;
    const char* name = getName() ? getName() : kUnnamed;
    for (uint32_t i = 0; i < m_outputCount; ++i) {
        const uint32_t id = m_outputs[i].writebackId;
        if (id == 0)
            continue;
        // Looks only at later outputs, so a pair sharing an id is reported once; three outputs
        // with the same id give three messages.
        for (uint32_t j = i + 1; j < m_outputCount; ++j) {
            if (m_outputs[j].writebackId == id) {
                Zaviz::printf("Modifier (%s) has duplicate output writeback stream ID %d\n", name, int(id));
                sound = false;
            }
        }
        bool matched = false;
        for (uint32_t j = 0; j < m_inputCount; ++j) {
            if (m_inputs[j].writebackId != id)
                continue;
            if (matched) {
                Zaviz::printf("Modifier (%s) has duplicate input writeback stream ID %d\n", name, int(id));
                sound = false;
            }
            matched = true;
        }
        if (!matched) {
            Zaviz::printf("Modifier (%s) has no matching input stream for output writeback stream ID %d\n",
                          name, int(id));
            sound = false;
        }
    }
    return sound;
}

// --- Registry ---------------------------------------------------------------------------

PResult PModifierDefinition::registerModifierDefinition(PModifierDefinition* definition)
{
    if (!definition || !definition->getName())
        return P_INSUFFICIENT_DATA;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // Search and insertion happen under one lock, so two threads cannot both enter the same name.
    if (findLocked(r, definition->getName()))
        return P_DUPLICATE_NAME;
    insertAtHead(definition, &r.head);
    return P_OK;
}

// Only unlinks the definition; deleting it remains the caller's business. Null counts as success.
PResult PModifierDefinition::unregisterModifierDefinition(PModifierDefinition* definition)
{
    if (!definition)
        return P_OK;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    removeFromList(definition, &r.head);
    return P_OK;
}

// The lock covers the search alone, so the caller must make sure the definition outlives its use
// of the pointer.
PModifierDefinition* PModifierDefinition::findModifierDefinition(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return findLocked(r, name);
}

// Appends to whatever the list already holds. A null renderType finds the definitions with an
// untyped output. When an append fails, the entries added so far stay in the list.
PResult PModifierDefinition::findModifiersWithOutput(PList* list, const PRenderDataType* renderType)
{
    if (!list)
        return P_NULL_POINTER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    for (PModifierDefinition* definition = r.head; definition; definition = definition->getNext()) {
        for (uint32_t i = 0; i < definition->m_outputCount; ++i) {
            if (definition->m_outputs[i].renderType != renderType)
                continue;
            if (!list->append(definition))
                return P_OUT_OF_MEMORY;
            // One match is enough: a definition with two outputs of the type is listed once.
            break;
        }
    }
    return P_OK;
}

PModifierDefinition* PModifierDefinition::getFirstRegistered()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return r.head;
}

// --- Pass-through pairing ---------------------------------------------------------------

PResult PModifierDefinition::getPassThroughInput(uint32_t output, uint32_t* input) const
{
    if (output >= m_outputCount)
        return P_OUT_OF_RANGE;
    if (m_outputs[output].renderType)
        return P_INVALID_ARGUMENT;
    if (m_inputCount == 0)
        return P_INSUFFICIENT_DATA;
    if (input)
        *input = untypedOfRank(m_inputs, m_inputCount, untypedBefore(m_outputs, output));
    return P_OK;
}

// The mirror of getPassThroughInput. The two are not always inverse: with two untyped inputs and
// one untyped output, both inputs lead to that output, which leads back only to the first.
PResult PModifierDefinition::getPassThroughOutput(uint32_t input, uint32_t* output) const
{
    if (input >= m_inputCount)
        return P_OUT_OF_RANGE;
    if (m_inputs[input].renderType)
        return P_INVALID_ARGUMENT;
    if (m_outputCount == 0)
        return P_INSUFFICIENT_DATA;
    if (output)
        *output = untypedOfRank(m_outputs, m_outputCount, untypedBefore(m_inputs, input));
    return P_OK;
}

// --- Function wrappers --------------------------------------------------------------------

void* PModifierDefinition::setUp(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                                 uint32_t* size) const
{
    // No set-up function is a valid case, as in the conversions below: the caller gets null data
    // and a size of 0.
    if (!m_setUp) {
        if (size)
            *size = 0;
        return nullptr;
    }
    return m_setUp(traversal, instance, camera, size);
}

PResult PModifierDefinition::setUpInPlace(uint32_t traversal, PModifierNetworkInstance* instance,
                                          PCameraNode* camera, uint32_t* words) const
{
    if (!m_setUpInPlace) {
        // Without a function, the caller's block of four words is cleared, so words must have room
        // for all four or be null.
        if (words)
            std::memset(words, 0, 4 * sizeof(uint32_t));
        return P_OK;
    }
    return m_setUpInPlace(traversal, instance, camera, words);
}

PResult PModifierDefinition::packetSize(const void* const* inputs, const uint32_t* inputCounts,
                                        PModifierPacketSize* size) const
{
    if (!size)
        return P_NULL_POINTER;
    *size = {0, 0, 0};
    // The size was zeroed above, so a definition without a size function reports zeros with P_OK,
    // and a function need only write the fields it uses.
    return m_packetSize ? m_packetSize(inputs, inputCounts, size) : P_OK;
}

// --- Run-time definitions -----------------------------------------------------------------

PResult PModifierDefinition::setName(const char* name)
{
    char* copy = nullptr;
    if (name) {
        const size_t length = std::strlen(name);
        copy = PStringHeap::allocate(length + 1);
        if (!copy)
            return P_OUT_OF_MEMORY;
        std::memcpy(copy, name, length + 1);
    }
    PStringHeap::free(m_ownedName);
    m_ownedName = copy;
    setEntryName(copy ? copy : kUnnamed);
    return P_OK;
}

// Zero frees the owned table and leaves a null one. Pointers into the earlier table are invalid
// after a change of size.
PResult PModifierDefinition::setInputCount(uint32_t count)
{
    return resizeOwned(&m_ownedInputs, &m_inputs, &m_inputCount, count, kBlankStream);
}

PResult PModifierDefinition::setOutputCount(uint32_t count)
{
    return resizeOwned(&m_ownedOutputs, &m_outputs, &m_outputCount, count, kBlankStream);
}

PResult PModifierDefinition::setParameterCount(uint32_t count)
{
    const PShaderParameterDefinition blank = {nullptr, 0, 50, int32_t(kNoDataType)};
    return resizeOwned(&m_ownedParameters, &m_parameters, &m_parameterCount, count, blank);
}

PResult PModifierDefinition::setInput(uint32_t index, const PModifierStreamDefinition& description)
{
    if (index >= m_inputCount)
        return P_OUT_OF_RANGE;
    // Asks for the unchanged count only to get an owned table, so the creator's constant table is
    // never written. The range check ensures at least one element, so the owned pointer is not
    // null after success.
    const PResult result = resizeOwned(&m_ownedInputs, &m_inputs, &m_inputCount, m_inputCount, kBlankStream);
    if (result == P_OK)
        m_ownedInputs[index] = description;
    return result;
}

PResult PModifierDefinition::setOutput(uint32_t index, const PModifierStreamDefinition& description)
{
    if (index >= m_outputCount)
        return P_OUT_OF_RANGE;
    const PResult result =
        resizeOwned(&m_ownedOutputs, &m_outputs, &m_outputCount, m_outputCount, kBlankStream);
    if (result == P_OK)
        m_ownedOutputs[index] = description;
    return result;
}

PResult PModifierDefinition::setParameter(uint32_t index, const PShaderParameterDefinition& parameter)
{
    if (index >= m_parameterCount)
        return P_OUT_OF_RANGE;
    // Needed only for the call: with the count unchanged, no element is filled from it.
    const PShaderParameterDefinition blank = {nullptr, 0, 50, int32_t(kNoDataType)};
    const PResult result =
        resizeOwned(&m_ownedParameters, &m_parameters, &m_parameterCount, m_parameterCount, blank);
    if (result == P_OK)
        m_ownedParameters[index] = parameter;
    return result;
}

// Enabling points at the embedded description, also when the constructor was given another one.
// Disabling leaves its contents alone, so enabling again brings back the last description set.
// Stream kernels have no index output and are refused.
PResult PModifierDefinition::enableIndexOutput(bool enable)
{
    if (!m_isPacket)
        return P_WRONG_TYPE;
    m_indexOutput = enable ? &m_embeddedIndexOutput : nullptr;
    return P_OK;
}

PResult PModifierDefinition::setIndexOutput(const PModifierStreamDefinition& description)
{
    // A definition with a null index output needs enableIndexOutput(true) first.
    if (!m_indexOutput)
        return P_OUT_OF_RANGE;
    m_embeddedIndexOutput = description;
    return P_OK;
}

// --- The two built-in forms -------------------------------------------------------------------

PCullingModifierDefinition::PCullingModifierDefinition(
    const char* name, PModifierSetUp setUp, PModifierPacketKernel kernel,
    const PModifierStreamDefinition* streams, uint32_t streamCount,
    const PModifierStreamDefinition* indexOutput, uint32_t reserved, PModifierPacketSizeFunction packetSize)
    : PModifierDefinition(name, setUp, kernel, streamCount, streamCount ? streamCount - 1 : 0, streams,
                          streams, indexOutput, 0, nullptr, reserved, packetSize, PPrimitiveType::kTriangles,
                          0, 0, 0)
{
}

// One stream in, one out, with no parameters and no set-up.
PModifierConversionDefinition::PModifierConversionDefinition(const char* name, PModifierStreamKernel kernel,
                                                             const PModifierStreamDefinition* input,
                                                             const PModifierStreamDefinition* output,
                                                             uint32_t reserved)
    : PModifierDefinition(name, nullptr, kernel, 1, 1, input, output, 0, nullptr, reserved, nullptr, 0)
{
}

// Puts the conversion at the front of the caller's chain, then enters it in the registry. The
// chain is changed outside the registry's lock, so callers sharing a head must take turns. A null
// head skips the chain.
PResult PModifierConversionDefinition::registerConversion(PModifierConversionDefinition** head,
                                                          PModifierConversionDefinition* conversion)
{
    if (!conversion)
        return P_INSUFFICIENT_DATA;
    if (head) {
        // Linking a listed conversion again would close the chain into a loop. A repeated call
        // thus leaves the chain alone, and the registry answers P_DUPLICATE_NAME if the conversion
        // is still registered.
        bool listed = false;
        for (PModifierConversionDefinition* c = *head; c && !listed; c = c->m_nextConversion)
            listed = c == conversion;
        if (!listed) {
            conversion->m_nextConversion = *head;
            *head = conversion;
        }
    }
    return registerModifierDefinition(conversion);
}

} // namespace Zaviz
