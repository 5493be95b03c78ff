// The schema of the scene files: every element type a scene file can hold,
// with its parent, attribute rows and whether a file can create it, and the
// descriptors of the engine classes that have no element. A reader knows an
// element or an attribute only when it is registered here.
//
// Descriptors of classes that this library owns come from their classes;
// every other descriptor is made here, without create callback and object
// size: the owning subsystem binds them with bindClass from its own
// registration call (until then creating such an object gives 7).
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

class PElementSchema {
public:
    static constexpr uint32_t kElementTypeCount = 141;
    static constexpr uint32_t kAttributeRowCount = 333;

    // Registers every descriptor of the schema in its fixed order (the
    // element-less classes first, then the element types group by group):
    // 0. Registering again changes nothing.
    static PResult registerAll();
    static void unregisterAll();

    // The schema's descriptor of an element type, registered or not; null
    // for a name the schema does not hold.
    static PClassDescriptor* find(const char* elementName);
    // Whether files can create objects of the element type (the class's
    // create callback comes from its owner).
    static bool isCreatable(const PClassDescriptor* descriptor);
    // The element type at a position of the schema (0..140), or null.
    static PClassDescriptor* getElementType(uint32_t position);

    // The global index of the descriptor's own attribute row of that name
    // (assigned at registration), 0 when it has none.
    static int32_t attributeIndex(const PClassDescriptor* descriptor, const char* name);

    // An owner binds its class to the schema's descriptor: the create
    // callback and the object size, then registers it. 1 for a null
    // descriptor.
    static PResult bindClass(PClassDescriptor* descriptor, PCreateCallback create, uint32_t objectSize);
    // Takes the callback and size away again (the owner shuts down).
    static void unbindClass(PClassDescriptor* descriptor);

    // Descriptors of classes without element (parent PBase unless noted).
    static PClassDescriptor* databaseRequestClass();
    static PClassDescriptor* renderInterfaceClass();
    static PClassDescriptor* streamClass();
    // Parent: the stream class.
    static PClassDescriptor* fileStreamClass();
    // Parent: the render-interface class.
    static PClassDescriptor* coreD3DRenderInterfaceClass();
    // One descriptor for the three vertex attribute tables.
    static PClassDescriptor* vertexAttributeTableClass();
};

} // namespace Zaviz
