// What the render instances of a node draw from: the segment set whose
// segments a render node's stream instances draw, and a debug listing of an
// instance's sources and their streams.
#pragma once

namespace Zaviz {

class PRenderDataType;
class PRenderInstance;
class PRenderNode;
class PSegmentSet;

// The segment set owning sources of the node's render stream instances
// that (a) with a render type given, has that type in every segment, (b)
// has every segment drawn by some stream instance of the node, and (c) owns
// at least one source of every stream instance of the node; the first such
// owner in instance and source order, or null.
PSegmentSet* findNodeSegmentSet(PRenderNode* node, const PRenderDataType* renderType);

namespace Extra {

// Lists the instance's sources and streams through the engine print.
void printRenderInstanceSources(PRenderInstance* instance);

} // namespace Extra

} // namespace Zaviz
