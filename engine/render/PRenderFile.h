// Small helpers of the render classes' scene-file readers: stepping through
// elements and finding the global index of an element's attribute.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PClassDescriptor;
class PParser;

namespace PRenderFile {

// Moves to the next element: 0, or why the reader could not (an element
// always ends with the end of its children).
PResult advance(PParser* parser);
// From an element without children onto what follows its end marker; 6 when
// the element has children.
PResult leaveElement(PParser* parser);
// The global index of the element type's attribute (0 when it has none).
int32_t attribute(const PClassDescriptor* type, const char* name);
// The element type of that name in the schema.
PClassDescriptor* element(const char* name);

} // namespace PRenderFile

} // namespace Zaviz
