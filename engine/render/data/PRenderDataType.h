// Render data types: the named meanings of vertex streams ("Vertex",
// "Normal", "ST", ...). Streams, shader stream definitions and modifier
// inputs match each other by comparing these objects; the name only finds
// a registered type.
#pragma once

#include <cstdint>

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PRenderDataType : public PNamedEntry<PRenderDataType> {
public:
    explicit PRenderDataType(const char* name) : PNamedEntry(name) {}

    uint32_t getValue() const { return m_value; }

    // 17 without name, 18 when a type of that name is registered, else
    // linked at the head of the registry: 0.
    static PResult registerType(PRenderDataType* type);
    // 0 (also when it was not registered).
    static PResult unregisterType(PRenderDataType* type);
    // The registered type of exactly that name; null for null or none.
    static PRenderDataType* find(const char* name);

    // The engine's 23 registered types, in registration order, and the one
    // that is never registered.
    static constexpr uint32_t kBuiltinCount = 23;
    static PRenderDataType* getBuiltin(uint32_t index);
    // Registers the 23 in order (engine start), passing over those already
    // linked; the first failure.
    static PResult registerBuiltinTypes();

    static PRenderDataType* screenVertex();
    static PRenderDataType* vertex();
    static PRenderDataType* normal();
    static PRenderDataType* st();
    static PRenderDataType* color();
    static PRenderDataType* vertexIndex();
    // "NULL": the type of streams without one.
    static PRenderDataType* nullType();
    // "VertexIndexWithRestart": never registered, so never found by name.
    static PRenderDataType* vertexIndexWithRestart();

private:
    uint32_t m_value = 0;
};

} // namespace Zaviz
