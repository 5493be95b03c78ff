/*
 * Rewrites index lists and vertex streams in place: from one primitive or index width to another,
 * into an order that suits a vertex cache, and with vertices numbered by first use. Primitive
 * conversion runs PIndexConverterBase::convert twice, first through a counter and then through an
 * accumulator, and replaceIndices puts the collected list into the source. optimizePrimitiveOrder
 * turns strips, fans and loops into plain lists first and then lets PVCacheOptimizer and its
 * PVCacheLRU pick primitives greedily. optimizeVertexOrder applies one PVertexRemap to the streams
 * and the indices together, since either alone would leave the geometry scrambled.
 */
#include "engine/geometry/PIndexConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "platform/tristrip/TriStrip.h"

namespace Zaviz {

namespace {

// The three widths read and written here, by data-type index; 0 for any
// other.
uint32_t widthBytes(uint32_t format)
{
    switch (format) {
    case PRenderIndexSource::kFormatUInt:
        return 4;
    case PRenderIndexSource::kFormatUShort:
        return 2;
    case PRenderIndexSource::kFormatUByte:
        return 1;
    default:
        return 0;
    }
}

// A null type becomes kNoDataType, so callers can compare formats without testing the pointer.
uint32_t formatOf(const PDataTypeInfo* type)
{
    return type ? type->index : kNoDataType;
}

// The largest value of a width (also its restart marker).
uint32_t widthMaximum(uint32_t bytes)
{
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. Two bytes
    // give (1 << 16) - 1 = 65535, one byte gives 255.
    return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
}

std::vector<uint32_t> readIndices(const PRenderIndexSource* source)
{
    std::vector<uint32_t> indices(source->getCount());
    for (uint32_t i = 0; i < source->getCount(); ++i)
        indices[i] = source->getIndex(i);
    return indices;
}

// Narrows by plain casts, so the caller must have made sure that the values fit the width: 300
// written as one byte would become 44.
void writeIndices(void* out, uint32_t bytes, const std::vector<uint32_t>& indices)
{
    for (size_t i = 0; i < indices.size(); ++i) {
        if (bytes == 4)
            static_cast<uint32_t*>(out)[i] = indices[i];
        else if (bytes == 2)
            static_cast<uint16_t*>(out)[i] = uint16_t(indices[i]);
        else
            static_cast<uint8_t*>(out)[i] = uint8_t(indices[i]);
    }
}

// Gives the source new indices of the format and primitive: its device
// copies are released first.
PResult replaceIndices(PRenderIndexSource* source, const PDataTypeInfo* format, uint32_t primitive,
                       const std::vector<uint32_t>& indices)
{
    // The list passed in must be a separate copy, not a view of the source's own indices, because
    // the allocation below replaces them.
    source->releaseAllBoundData();
    const PResult result = source->allocateIndices(format, uint32_t(indices.size()), primitive);
    if (result != P_OK)
        return result;
    // An empty list is a valid result, for example when a conversion dropped only degenerate
    // primitives; a null block is an error only when there is something to write.
    if (!indices.empty()) {
        if (!source->getIndices())
            return P_OUT_OF_MEMORY;
        writeIndices(source->getIndices(), widthBytes(format->index), indices);
    }
    return P_OK;
}

bool holdsIndices(const PRenderIndexSource* source)
{
    return source->getIndices() && source->getCount() > 0;
}

} // namespace

// --- Primitive conversion ------------------------------------------------------------------

void PIndexConverterBase::line(uint32_t a, uint32_t b)
{
    // Besides lines broken by a restart, this drops lines of zero length, which lets callers pass
    // closing edges and collapsed corners without testing them.
    if (isRestart(a) || isRestart(b) || a == b)
        return;
    emit(a);
    emit(b);
}

// The result tells whether the triple was free of restart indices, not whether anything was
// emitted. A degenerate triple emits nothing yet returns true, because strip conversion has to
// count it when alternating the winding.
bool PIndexConverterBase::triangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (isRestart(a) || isRestart(b) || isRestart(c))
        return false;
    if (a != b && b != c && a != c) {
        emit(a);
        emit(b);
        emit(c);
    }
    return true;
}

void PIndexConverterBase::triangleEdges(uint32_t a, uint32_t b, uint32_t c)
{
    // A degenerate triangle loses its edges altogether; leaving it to line() would still draw the
    // two that have distinct ends.
    if (isRestart(a) || isRestart(b) || isRestart(c) || a == b || b == c || a == c)
        return;
    line(a, b);
    line(b, c);
    line(c, a);
}

void PIndexConverterBase::quadEdges(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Repeated corners are allowed here, unlike in triangleEdges: the quad 0, 1, 1, 2 gives 0-1,
    // 1-2 and 2-0, with the edge 1-1 dropped by line().
    if (isRestart(a) || isRestart(b) || isRestart(c) || isRestart(d))
        return;
    line(a, b);
    line(b, c);
    line(c, d);
    line(d, a);
}

void PIndexConverterBase::quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Only a restart index rejects the quad. Repeated corners are kept, so the output stays in
    // groups of four.
    if (isRestart(a) || isRestart(b) || isRestart(c) || isRestart(d))
        return;
    emit(a);
    emit(b);
    emit(c);
    emit(d);
}

bool PIndexConverterBase::convert(const PRenderIndexSource* source, uint32_t target)
{
    using P = PPrimitiveType;
    const uint32_t from = source->getPrimitive();
    // The same primitive is copied index by index, restart markers and degenerate primitives
    // included; this is the path of a pure change of width.
    if (from == target && from <= P::kQuadStrip) {
        if (widthBytes(source->getFormatIndex()) != 0) {
            for (uint32_t i = 0; i < source->getCount(); ++i)
                emit(source->getIndex(i));
        }
        return true;
    }
    enum Pair {
        kUnsupported,
        kLoopLines,
        kLoopStrip,
        kStripLines,
        kTrianglesLines,
        kTriStripLines,
        kTriStripTriangles,
        kFanLines,
        kFanTriangles,
        kQuadsLines,
        kQuadsTriangles,
        kQuadStripLines,
        kQuadStripTriangles,
        kQuadStripQuads
    };
    Pair pair = kUnsupported;
    if (from == P::kLineLoop && target == P::kLines)
        pair = kLoopLines;
    else if (from == P::kLineLoop && target == P::kLineStrip)
        pair = kLoopStrip;
    else if (from == P::kLineStrip && target == P::kLines)
        pair = kStripLines;
    else if (from == P::kTriangles && target == P::kLines)
        pair = kTrianglesLines;
    else if (from == P::kTriangleStrip && target == P::kLines)
        pair = kTriStripLines;
    else if (from == P::kTriangleStrip && target == P::kTriangles)
        pair = kTriStripTriangles;
    else if (from == P::kTriangleFan && target == P::kLines)
        pair = kFanLines;
    else if (from == P::kTriangleFan && target == P::kTriangles)
        pair = kFanTriangles;
    else if (from == P::kQuads && target == P::kLines)
        pair = kQuadsLines;
    else if (from == P::kQuads && target == P::kTriangles)
        pair = kQuadsTriangles;
    else if (from == P::kQuadStrip && target == P::kLines)
        pair = kQuadStripLines;
    else if (from == P::kQuadStrip && target == P::kTriangles)
        pair = kQuadStripTriangles;
    else if (from == P::kQuadStrip && target == P::kQuads)
        pair = kQuadStripQuads;
    // Tested before anything is emitted, so false means an unsupported pair and never a partial
    // output.
    if (pair == kUnsupported)
        return false;
    if (widthBytes(source->getFormatIndex()) == 0)
        return true;

    // Widened to 32 bits once, so the cases below work the same for the three index widths.
    const std::vector<uint32_t> v = readIndices(source);
    const size_t n = v.size();
    switch (pair) {
    case kLoopLines:
        for (size_t i = 1; i < n; ++i)
            line(v[i - 1], v[i]);
        // The closing edge: 0, 1, 2, 3 gives 0-1, 1-2, 2-3 and 3-0. With a single index both ends
        // are equal and line() drops it.
        if (n > 0)
            line(v[n - 1], v[0]);
        break;
    case kLoopStrip:
        for (size_t i = 0; i < n; ++i)
            emit(v[i]);
        // A strip does not close itself, so the first index is repeated at the end: four loop
        // indices become five.
        if (n > 0)
            emit(v[0]);
        break;
    case kStripLines:
        for (size_t i = 1; i < n; ++i)
            line(v[i - 1], v[i]);
        break;
    case kTrianglesLines:
        // Written as i + 2 < n because n - 2 would wrap round for fewer than two indices. One or
        // two left over at the end are ignored.
        for (size_t i = 0; i + 2 < n; i += 3)
            triangleEdges(v[i], v[i + 1], v[i + 2]);
        break;
    case kTriStripLines:
        if (n >= 3) {
            // The first edge is emitted once, and a later corner then adds only its two new edges,
            // so shared edges are not repeated. The strip 0, 1, 2, 3 gives 0-1, then 2-0 and 2-1,
            // then 3-1 and 3-2: five lines rather than six.
            line(v[0], v[1]);
            for (size_t i = 2; i < n; ++i) {
                if (v[i - 2] != v[i - 1] && v[i - 1] != v[i] && v[i - 2] != v[i]) {
                    line(v[i], v[i - 2]);
                    line(v[i], v[i - 1]);
                }
            }
        }
        break;
    case kTriStripTriangles: {
        bool even = true;
        for (size_t i = 2; i < n; ++i) {
            // Odd triangles swap their first two corners to keep the winding of the even ones: 0,
            // 1, 2, 3 gives (0, 1, 2) and (2, 1, 3). With R as the restart index, 0, 1, 2, R, 3,
            // 4, 5 has three triples holding R, each setting even to true, so (3, 4, 5) comes out
            // in its own order.
            const bool drawn = even ? triangle(v[i - 2], v[i - 1], v[i]) : triangle(v[i - 1], v[i - 2], v[i]);
            // A triple holding the restart index starts the parity again.
            even = drawn ? !even : true;
        }
        break;
    }
    case kFanLines:
        if (n >= 3) {
            size_t centre = 0;
            bool firstEdge = false;
            for (size_t i = 2; i < n; ++i) {
                const uint32_t c = v[centre], a = v[i - 1], b = v[i];
                // The centre moves up one place per triple that holds a restart, until it has
                // passed the marker. In 0, 1, 2, R, 3, 4, 5 it goes to positions 2, 3 and 4 for i
                // = 3, 4 and 5, so at i = 6 the new fan is drawn around index 3.
                if (isRestart(c) || isRestart(a) || isRestart(b)) {
                    centre = i - 1;
                    firstEdge = false;
                    continue;
                }
                if (c == a || a == b || c == b)
                    continue;
                // The spoke to the first rim corner is drawn once per fan; afterwards a triangle
                // adds only its far spoke and its rim edge. The fan 0, 1, 2, 3 gives 0-1, 2-0,
                // 2-1, 3-0 and 3-2.
                if (!firstEdge) {
                    line(c, a);
                    firstEdge = true;
                }
                line(b, c);
                line(b, a);
            }
        }
        break;
    case kFanTriangles: {
        size_t centre = 0;
        for (size_t i = 2; i < n; ++i) {
            // False comes only from a restart index, so degenerate triangles leave the centre
            // where it is. The centre moves past the marker in the same steps as in the line case
            // above.
            if (!triangle(v[centre], v[i - 1], v[i]))
                centre = i - 1;
        }
        break;
    }
    case kQuadsLines:
        for (size_t i = 3; i < n; i += 4)
            quadEdges(v[i - 3], v[i - 2], v[i - 1], v[i]);
        break;
    case kQuadsTriangles:
        for (size_t i = 3; i < n; i += 4) {
            // Split along the diagonal from the first corner to the third: 0, 1, 2, 3 gives (0, 1,
            // 2) and (0, 2, 3), both with the quad's winding.
            triangle(v[i - 3], v[i - 2], v[i - 1]);
            triangle(v[i - 3], v[i - 1], v[i]);
        }
        break;
    case kQuadStripLines:
        for (size_t i = 3; i < n; i += 2)
            quadEdges(v[i - 3], v[i - 2], v[i - 1], v[i]);
        break;
    case kQuadStripTriangles:
        for (size_t i = 3; i < n; i += 2) {
            triangle(v[i - 3], v[i - 2], v[i - 1]);
            triangle(v[i - 2], v[i - 1], v[i]);
        }
        break;
    case kQuadStripQuads:
        for (size_t i = 3; i < n; i += 2)
            quad(v[i - 3], v[i - 2], v[i - 1], v[i]);
        break;
    case kUnsupported:
        break;
    }
    return true;
}

// --- convertIndexSource --------------------------------------------------------------------

namespace {

// Points without their restart markers (the largest value of the width),
// restart switched off.
PResult removeRestartMarkers(PRenderIndexSource* source)
{
    const uint32_t bytes = widthBytes(source->getFormatIndex());
    if (bytes == 0)
        return P_INSUFFICIENT_INFORMATION;
    const uint32_t marker = widthMaximum(bytes);
    std::vector<uint32_t> indices = readIndices(source);
    // std::remove keeps the order of the remaining indices. When it finds no marker, the existing
    // block and its device copies are left alone.
    const auto kept = std::remove(indices.begin(), indices.end(), marker);
    if (kept == indices.end())
        return P_OK;
    indices.erase(kept, indices.end());
    return replaceIndices(source, source->getFormat(), source->getPrimitive(), indices);
    return P_OK;
}

PResult stripTriangleList(PRenderIndexSource* source, const PDataTypeInfo* targetType)
{
    const uint32_t targetBytes = widthBytes(formatOf(targetType));
    if (widthBytes(source->getFormatIndex()) == 0 || targetBytes == 0)
        return P_INSUFFICIENT_INFORMATION;
    // Finds the largest index for the checks below, and the range is kept because replaceIndices
    // makes a new list.
    PResult result = source->computeIndexRange();
    if (result != P_OK)
        return result;
    const uint32_t minimum = source->getMinimumIndex();
    const uint32_t maximum = source->getMaximumIndex();
    // 65535 would be taken for the restart value of 16-bit strips.
    if (maximum >= 0xFFFF)
        return P_UNSUPPORTED;
    // Refused before the source is touched: a list that reaches index 300 cannot become a strip of
    // one-byte indices.
    if (maximum > widthMaximum(targetBytes))
        return P_INVALID_ARGUMENT;

    // Only whole triangles go to the stripper: 11 indices are cut to 9.
    const uint32_t count = source->getCount() - source->getCount() % 3;
    std::vector<uint16_t> list(count);
    for (uint32_t i = 0; i < count; ++i)
        list[i] = uint16_t(source->getIndex(i));
    // These settings are not arguments of generateStrips, so they are set before the call.
    // Stitching joins the strips with degenerate triangles rather than restart markers, which is
    // why only the first group is read below.
    tristrip::setStitchStrips(true);
    tristrip::setCacheSize(24);
    tristrip::setRestart(false, 0xFFFF);
    tristrip::PrimitiveGroup* groups = nullptr;
    uint16_t groupCount = 0;
    if (!tristrip::generateStrips(list.data(), count, &groups, &groupCount, false) || groupCount == 0) {
        tristrip::freeGroups(groups, groupCount);
        return P_SYSTEM_ERROR;
    }
    // Copied out before freeGroups releases the library's arrays.
    const std::vector<uint32_t> strip(groups[0].indices, groups[0].indices + groups[0].indexCount);
    tristrip::freeGroups(groups, groupCount);
    result = replaceIndices(source, targetType, PPrimitiveType::kTriangleStrip, strip);
    if (result != P_OK)
        return result;
    // Stripping repeats and reorders corners without bringing in new values, so the range measured
    // on the list still bounds the strip.
    source->setIndexRange(minimum, maximum);
    return P_OK;
}

} // namespace

PResult convertIndexSource(PRenderIndexSource* source, uint32_t target, const PDataTypeInfo* targetType)
{
    if (!source)
        return P_NULL_POINTER;
    if (!targetType)
        targetType = source->getFormat();
    const bool sameType = formatOf(targetType) == source->getFormatIndex();
    // Cases that need no new index list: nothing changes, the indices are to be read as points, or
    // there are none. The source is then only relabelled.
    if ((target == source->getPrimitive() && sameType) || (target == PPrimitiveType::kPoints && sameType) ||
        !holdsIndices(source)) {
        // Points have nothing to restart, so a marker left in the list would be taken for a
        // vertex. Restart is switched off only once the markers are gone.
        if (target == PPrimitiveType::kPoints && sameType && source->getPrimitiveRestart() &&
            holdsIndices(source)) {
            const PResult result = removeRestartMarkers(source);
            if (result != P_OK)
                return result;
            source->setPrimitiveRestart(false, 0xFFFFFFFFu);
        }
        source->setPrimitive(target);
        return P_OK;
    }
    // This direction has to find neighbouring triangles, which the converter's pair table cannot
    // do, so it takes a path of its own.
    if (source->getPrimitive() == PPrimitiveType::kTriangles && target == PPrimitiveType::kTriangleStrip)
        return stripTriangleList(source, targetType);

    if (widthBytes(source->getFormatIndex()) == 0)
        return P_INSUFFICIENT_INFORMATION;
    const bool restart = source->getPrimitiveRestart();
    // A dry run through the same convert code, so its count is exactly what the accumulator will
    // collect, and an unsupported pair is found before anything is stored.
    PIndexCounter counter(restart, source->getRestartIndex());
    if (!counter.convert(source, target))
        return P_INVALID_ARGUMENT;
    PIndexAccumulator accumulator(restart, source->getRestartIndex(), counter.getEmittedCount());
    if (!accumulator.convert(source, target))
        return P_INVALID_ARGUMENT;
    const uint32_t targetBytes = widthBytes(formatOf(targetType));
    if (targetBytes == 0)
        return P_INVALID_ARGUMENT;
    const std::vector<uint32_t>& indices = accumulator.getIndices();
    // The whole list is checked before replaceIndices drops the old one, so a refusal leaves the
    // source as it was. A value of 300 is refused for one-byte indices, whose maximum is 255.
    for (uint32_t index : indices) {
        if (index > widthMaximum(targetBytes))
            return P_INVALID_ARGUMENT;
    }
    const PResult result = replaceIndices(source, targetType, target, indices);
    if (result != P_OK)
        return result;
    // Dropping degenerate primitives can leave nothing, and then there is no range to compute.
    if (!indices.empty())
        source->computeIndexRange();
    return P_OK;
}

// --- Vertex-cache model and primitive order -------------------------------------------------

PVCache::PVCache(uint32_t size, PVCacheOptimizer* optimizer)
    : m_slots(size, nullptr), m_positionScores(size), m_optimizer(optimizer)
{
    for (uint32_t i = 0; i < size; ++i) {
        // The score falls from the front of the cache to its back, with a tenth more for the first
        // four slots. With 32 slots, slot 0 scores 1.1 and slot 16 about 0.24 (0.5 to the power
        // 2.06).
        const float score = std::pow(1.0f - float(i) * (1.0f / float(size)), 2.06f);
        m_positionScores[i] = i < 4 ? score * 1.1f : score;
    }
}

// Moves the vertex to the front and shifts back only those ahead of its old place. Using C in A,
// B, C, D gives C, A, B, D with D untouched; a vertex not yet cached enters as if from the last
// slot and pushes out whatever is there. The cache needs at least one slot, which optimize checks
// before making it.
void PVCacheLRU::use(PVCacheVertex* vertex)
{
    const uint32_t last = uint32_t(m_slots.size()) - 1;
    uint32_t position = uint32_t(vertex->cachePosition);
    if (vertex->cachePosition < 0) {
        position = last;
        if (PVCacheVertex* leaving = m_slots[last]) {
            // Set before rescore, because vertexScore reads the position.
            leaving->cachePosition = -1;
            m_optimizer->rescore(leaving);
        }
    }
    // Goes from the back to the front so that a vertex is moved on before its slot is overwritten.
    for (uint32_t k = position; k-- > 0;) {
        PVCacheVertex* moved = m_slots[k];
        if (!moved)
            continue;
        m_slots[k + 1] = moved;
        moved->cachePosition = int32_t(k + 1);
        m_optimizer->rescore(moved);
    }
    m_slots[0] = vertex;
    vertex->cachePosition = 0;
    m_optimizer->rescore(vertex);
}

float PVCacheOptimizer::vertexScore(const PVCacheVertex& vertex) const
{
    // A vertex with no primitives left cannot help any choice; this also keeps a count of zero out
    // of the negative power below.
    if (vertex.remainingPrimitives.empty())
        return -1.0f;
    // The second term favours vertices that are nearly finished, so that lone primitives are not
    // left behind for later: one remaining primitive adds 2.0, four add only 0.25.
    return m_cache->getPositionScore(vertex.cachePosition) +
           2.0f * std::pow(float(vertex.remainingPrimitives.size()), -1.5f);
}

void PVCacheOptimizer::scorePrimitive(Primitive& primitive) const
{
    // An emitted primitive keeps the -1 that optimize gave it.
    if (primitive.emitted)
        return;
    float score = 0.0f;
    // Summed afresh each time rather than adjusted, so the total is right once the last changed
    // corner has been rescored. Corners beyond the primitive's size are null.
    for (PVCacheVertex* vertex : primitive.vertices) {
        if (vertex)
            score += vertex->score;
    }
    primitive.score = score;
}

// The vertex's position or remaining list must be up to date before this is called; the new score
// is then carried into the primitives that still use it.
void PVCacheOptimizer::rescore(PVCacheVertex* vertex)
{
    vertex->score = vertexScore(*vertex);
    for (uint32_t primitive : vertex->remainingPrimitives)
        scorePrimitive(m_primitives[primitive]);
}

PResult PVCacheOptimizer::optimize()
{
    if (m_indices.empty() || m_primitiveSize == 0 || m_primitiveSize > 4 || m_cacheSize == 0)
        return P_INSUFFICIENT_DATA;
    // A vertex record per distinct index value (values from a file may be
    // sparse and large: they are ranked rather than used as positions).
    std::vector<uint32_t> values(m_indices);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // Sized once and not resized while optimize runs: primitives and cache slots hold pointers
    // into this vector.
    m_vertices.assign(values.size(), PVCacheVertex());
    // The division ignores an incomplete last primitive. Its indices are not put out either, so
    // the final copy leaves them at the end: of 10 indices in triangles, 9 are reordered and the
    // tenth stays.
    const uint32_t primitiveCount = uint32_t(m_indices.size() / m_primitiveSize);
    m_primitives.assign(primitiveCount, Primitive());
    for (uint32_t p = 0; p < primitiveCount; ++p) {
        for (uint32_t k = 0; k < m_primitiveSize; ++k) {
            const uint32_t value = m_indices[p * m_primitiveSize + k];
            // The rank among the distinct values is the record's position: 7, 500 and 90000 use
            // records 0, 1 and 2.
            const size_t rank =
                size_t(std::lower_bound(values.begin(), values.end(), value) - values.begin());
            PVCacheVertex* vertex = &m_vertices[rank];
            m_primitives[p].vertices[k] = vertex;
            // Primitives are visited in rising order, so looking at the last entry is enough to
            // avoid a duplicate from a repeated corner. It also leaves the list sorted, which the
            // binary search at removal relies on.
            if (vertex->remainingPrimitives.empty() || vertex->remainingPrimitives.back() != p)
                vertex->remainingPrimitives.push_back(p);
        }
    }
    PVCacheLRU cache(m_cacheSize, this);
    // Points to a local, so it is set back to null on the ways out below.
    m_cache = &cache;
    // Vertices come first, since a primitive's score is the sum of theirs.
    for (PVCacheVertex& vertex : m_vertices)
        vertex.score = vertexScore(vertex);
    for (Primitive& primitive : m_primitives)
        scorePrimitive(primitive);

    std::vector<uint32_t> output;
    output.reserve(m_indices.size());
    uint32_t candidate = 0xFFFFFFFFu;
    float bestScore = -2.0f;
    for (uint32_t emitted = 0; emitted < primitiveCount; ++emitted) {
        // Holds in the first round and whenever the cached vertices offer no primitive worth at
        // least 0.1; then the whole list is searched. That scan is the costly part, so the usual
        // round does without it.
        if (bestScore < 0.1f) {
            candidate = 0xFFFFFFFFu;
            bestScore = -2.0f;
            for (uint32_t p = 0; p < primitiveCount; ++p) {
                if (!m_primitives[p].emitted && m_primitives[p].score > bestScore) {
                    bestScore = m_primitives[p].score;
                    candidate = p;
                }
            }
        }
        if (candidate == 0xFFFFFFFFu) {
            m_cache = nullptr;
            return P_SYSTEM_ERROR;
        }
        Primitive& chosen = m_primitives[candidate];
        // The corners are copied in their original order, which keeps the winding.
        for (uint32_t k = 0; k < m_primitiveSize; ++k)
            output.push_back(m_indices[candidate * m_primitiveSize + k]);
        chosen.emitted = true;
        chosen.score = -1.0f;
        // The primitive leaves its vertices' lists before they are used in the cache, so the
        // rescoring counts only what is still to be drawn. A repeated corner finds it gone the
        // second time, hence the test before erase.
        for (PVCacheVertex* vertex : chosen.vertices) {
            if (!vertex)
                continue;
            auto& remaining = vertex->remainingPrimitives;
            const auto it = std::lower_bound(remaining.begin(), remaining.end(), candidate);
            if (it != remaining.end() && *it == candidate)
                remaining.erase(it);
        }
        for (PVCacheVertex* vertex : chosen.vertices) {
            if (vertex)
                cache.use(vertex);
        }
        // The next candidate is sought only among primitives that touch a cached vertex. Emitted
        // ones need no test here, as they are no longer in the remaining lists.
        candidate = 0xFFFFFFFFu;
        bestScore = -2.0f;
        for (uint32_t slot = 0; slot < cache.getSize(); ++slot) {
            const PVCacheVertex* vertex = cache.getSlot(slot);
            if (!vertex)
                continue;
            for (uint32_t p : vertex->remainingPrimitives) {
                if (m_primitives[p].score > bestScore) {
                    bestScore = m_primitives[p].score;
                    candidate = p;
                }
            }
        }
    }
    std::copy(output.begin(), output.end(), m_indices.begin());
    m_cache = nullptr;
    return P_OK;
}

PResult optimizePrimitiveOrder(PRenderIndexSource* source)
{
    using P = PPrimitiveType;
    if (!source)
        return P_NULL_POINTER;
    if (!holdsIndices(source))
        return P_OK;
    uint32_t size = 0;
    PResult result = P_OK;
    switch (source->getPrimitive()) {
    case P::kLines:
        size = 2;
        break;
    case P::kTriangles:
        size = 3;
        break;
    // Strip and fan triangles share corners with their neighbours and cannot be moved singly, so
    // they become a list first.
    case P::kTriangleStrip:
    case P::kTriangleFan:
        result = convertIndexSource(source, P::kTriangles);
        size = 3;
        break;
    case P::kQuads:
        size = 4;
        break;
    case P::kQuadStrip:
        result = convertIndexSource(source, P::kQuads);
        size = 4;
        break;
    case P::kLineLoop:
    case P::kLineStrip:
        result = convertIndexSource(source, P::kLines);
        size = 2;
        break;
    default:
        return P_UNSUPPORTED;
    }
    if (result != P_OK)
        return result;
    const uint32_t bytes = widthBytes(source->getFormatIndex());
    if (bytes == 0)
        return P_INSUFFICIENT_INFORMATION;
    // Asked again because the conversion may have dropped everything as degenerate.
    if (!holdsIndices(source))
        return P_OK;
    PVCacheOptimizer optimizer(readIndices(source), size, 32);
    result = optimizer.optimize();
    if (result != P_OK)
        return result;
    // The result is a permutation of what was read, so count, width and index range stay as they
    // are and the block can be written in place.
    writeIndices(source->getIndices(), bytes, optimizer.getIndices());
    source->markChanged(true, false);
    return P_OK;
}

// --- Vertex order ------------------------------------------------------------------------

PResult PVertexRemap::remap()
{
    if (m_indices.empty())
        return P_INSUFFICIENT_DATA;
    uint32_t largest = 0;
    for (uint32_t index : m_indices) {
        if (index != m_restartIndex && index > largest)
            largest = index;
    }
    // Tables by index value: values past what any vertex stream holds
    // are refused by the caller first.
    if (largest >= (1u << 28))
        return P_OUT_OF_MEMORY;
    std::vector<uint32_t> oldToNew(size_t(largest) + 1, 0xFFFFFFFFu);
    m_newToOld.assign(size_t(largest) + 1, 0xFFFFFFFFu);
    m_usedCount = 0;
    // New numbers are given in order of first use: 7, 3, 7, 9 becomes 0, 1, 0, 2, with m_newToOld
    // starting 7, 3, 9. Only the first m_usedCount entries of that table are filled.
    for (uint32_t& index : m_indices) {
        if (index == m_restartIndex)
            continue;
        if (oldToNew[index] == 0xFFFFFFFFu) {
            oldToNew[index] = m_usedCount;
            m_newToOld[m_usedCount++] = index;
        }
        index = oldToNew[index];
    }
    m_remapped = true;
    return P_OK;
}

PResult PVertexRemap::reorderStream(PRenderStream* stream) const
{
    if (!m_remapped)
        return P_INSUFFICIENT_INFORMATION;
    if (!stream || m_usedCount == 0)
        return P_OK;
    PDataBlock* block = stream->getDataBlock();
    const int32_t subStream = stream->getSubStream();
    if (!block || subStream < 0 || uint32_t(subStream) >= block->getStreamCount())
        return P_OK;
    const PDataBlock::Stream* layout = block->getStream(uint32_t(subStream));
    uint8_t* data = static_cast<uint8_t*>(block->getData());
    if (!layout->dataType || !data)
        return P_OK;
    const uint32_t size = layout->dataType->elementSize;
    const uint32_t elements = block->getElementCount();
    // The order of the tests matters: the used count is above zero here, so once it is known not
    // to exceed the elements, elements - 1 cannot wrap. With stride 32, offset 12, size 12 and 100
    // elements, the block must hold 32 * 99 + 12 + 12 = 3192 bytes.
    if (m_usedCount > elements || block->checkLayout() != P_OK ||
        uint64_t(layout->stride) * (elements - 1) + layout->offset + size > block->getSize())
        return P_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < m_usedCount; ++i) {
        if (m_newToOld[i] >= elements)
            return P_INVALID_ARGUMENT;
    }
    // The elements are gathered in a copy first, because writing straight into the block would
    // overwrite some that are still to be read. Only this stream's bytes are written back, so
    // others interleaved in the block keep theirs, and elements past the used count stay as they
    // were.
    std::vector<uint8_t> copy(size_t(m_usedCount) * size);
    for (uint32_t i = 0; i < m_usedCount; ++i)
        std::memcpy(&copy[size_t(i) * size], data + layout->offset + size_t(m_newToOld[i]) * layout->stride,
                    size);
    for (uint32_t i = 0; i < m_usedCount; ++i)
        std::memcpy(data + layout->offset + size_t(i) * layout->stride, &copy[size_t(i) * size], size);
    block->markChanged(true, false);
    return P_OK;
}

PResult optimizeVertexOrder(PRenderDataSource* source)
{
    if (!source)
        return P_NULL_POINTER;
    PRenderIndexSource* indexSource = source->getIndexSource();
    if (!indexSource)
        return P_UNSUPPORTED;
    if (!holdsIndices(indexSource))
        return P_OK;
    const uint32_t bytes = widthBytes(indexSource->getFormatIndex());
    if (bytes == 0)
        return P_INSUFFICIENT_INFORMATION;
    const bool restartOn = indexSource->getPrimitiveRestart();
    // Cut to the index width so that it can equal a stored index: a restart value of 0xFFFFFFFF is
    // 0xFFFF among two-byte indices.
    const uint32_t restart =
        restartOn ? indexSource->getRestartIndex() & widthMaximum(bytes) : PVertexRemap::kNoRestart;
    // Every index must name an element of every stream before any table
    // is made from them, and each stream's elements move once.
    std::vector<uint32_t> indices = readIndices(indexSource);
    for (uint32_t s = 0; s < source->getStreamCount(); ++s) {
        const PRenderStream* stream = source->getStream(s);
        const PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        if (!block)
            continue;
        for (uint32_t index : indices) {
            if ((!restartOn || index != restart) && index >= block->getElementCount())
                return P_INVALID_ARGUMENT;
        }
    }
    PVertexRemap remap(std::move(indices), restart);
    PResult result = remap.remap();
    if (result != P_OK)
        return result;
    // Two streams of the source may name the same part of one block; moving it a second time would
    // apply the permutation twice and scramble it.
    std::vector<std::pair<const PDataBlock*, int32_t>> moved;
    for (uint32_t s = 0; s < source->getStreamCount(); ++s) {
        PRenderStream* stream = source->getStream(s);
        if (!stream)
            continue;
        const std::pair<const PDataBlock*, int32_t> key(stream->getDataBlock(), stream->getSubStream());
        if (std::find(moved.begin(), moved.end(), key) != moved.end())
            continue;
        moved.push_back(key);
        result = remap.reorderStream(stream);
        if (result != P_OK)
            return result;
    }
    // Numbering by first use never gives a number above the largest old index, so the new values
    // fit the old width and block.
    writeIndices(indexSource->getIndices(), bytes, remap.getIndices());
    indexSource->markChanged(true, false);
    // A list made up only of restart markers uses no vertex and has no range.
    if (remap.getUsedCount() > 0)
        indexSource->computeIndexRange();
    return P_OK;
}

PUtilityIndex* PUtilityIndex::instance()
{
    // Built on the first call, so its use does not depend on the order in which static objects are
    // initialised.
    static PUtilityIndex utility;
    return &utility;
}

} // namespace Zaviz
