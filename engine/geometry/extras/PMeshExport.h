// Tangents for a run-time mesh (the segment-set exports are members of
// PMesh, defined beside this).
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PMesh;

// Appends a float3 stream "tangentStream" (block "tangentBlock", render type
// "SkinnableTangent" for skinnable positions, else "Tangent") with one
// tangent per welded vertex: the normalised sum, over the triangles at its
// position, of each triangle's (s0 - s1)(P2 - P1) - (s2 - s1)(P0 - P1), its
// direction along which the first texture coordinate s stays constant. A
// vertex whose sum is zero takes a unit vector at right angles to its
// normal (the faces' normal where it has none). 7 without float positions or float "ST"; 5 for a
// table index out of range; the mesh's addStream result otherwise.
PResult generateTangentStreams(PMesh* mesh);

} // namespace Zaviz
