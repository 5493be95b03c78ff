#include "platform/tristrip/TriStrip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <vector>

namespace tristrip {

namespace {

std::atomic<bool> g_stitch{true};
std::atomic<uint32_t> g_cacheSize{16};
std::atomic<bool> g_restart{false};
std::atomic<uint16_t> g_restartValue{0xFFFF};

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxIndexCount = 1u << 24;
// Steps a start is followed ahead to choose its first edge.
constexpr uint32_t kLookAhead = 16;

// The triangle list with its edge adjacency: neighbour[3t + k] is the
// triangle across edge k of t (from corner k to corner k + 1), the one that
// holds that edge the other way round, so that a strip crossing it keeps
// the winding of both.
class Mesh {
public:
    Mesh(const uint16_t* indices, uint32_t triangleCount) : m_indices(indices), m_triangleCount(triangleCount)
    {
    }

    bool build();

    uint32_t corner(uint32_t triangle, uint32_t k) const { return m_indices[3 * triangle + k]; }
    uint32_t neighbour(uint32_t triangle, uint32_t k) const { return m_neighbours[3 * triangle + k]; }
    bool isDegenerate(uint32_t triangle) const
    {
        const uint32_t a = corner(triangle, 0), b = corner(triangle, 1), c = corner(triangle, 2);
        return a == b || b == c || a == c;
    }
    // The triangles that use a vertex.
    const uint32_t* trianglesOf(uint32_t vertex, uint32_t* count) const
    {
        *count = m_vertexStart[vertex + 1] - m_vertexStart[vertex];
        return m_vertexTriangles.data() + m_vertexStart[vertex];
    }
    // Across the edge from x to y of the triangle (kNone when it has no such
    // edge or no neighbour there).
    uint32_t across(uint32_t triangle, uint32_t x, uint32_t y) const
    {
        for (uint32_t k = 0; k < 3; ++k) {
            if (corner(triangle, k) == x && corner(triangle, (k + 1) % 3) == y)
                return neighbour(triangle, k);
        }
        return kNone;
    }
    // The corner of the triangle that is neither x nor y.
    uint32_t third(uint32_t triangle, uint32_t x, uint32_t y) const
    {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = corner(triangle, k);
            if (v != x && v != y)
                return v;
        }
        return corner(triangle, 0);
    }

private:
    const uint16_t* m_indices;
    uint32_t m_triangleCount;
    std::vector<uint32_t> m_neighbours;
    std::vector<uint32_t> m_vertexStart;
    std::vector<uint32_t> m_vertexTriangles;
};

bool Mesh::build()
{
    // Directed edges sorted by (from, to): the neighbour across x -> y is
    // the triangle holding y -> x.
    std::vector<uint64_t> edges;
    edges.reserve(size_t(m_triangleCount) * 3);
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        if (isDegenerate(t))
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint64_t key = (uint64_t(corner(t, k)) << 16) | corner(t, (k + 1) % 3);
            edges.push_back((key << 32) | t);
        }
    }
    std::sort(edges.begin(), edges.end());
    m_neighbours.assign(size_t(m_triangleCount) * 3, kNone);
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        if (isDegenerate(t))
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint64_t reverse = (uint64_t(corner(t, (k + 1) % 3)) << 16) | corner(t, k);
            auto it = std::lower_bound(edges.begin(), edges.end(), reverse << 32);
            for (; it != edges.end() && (*it >> 32) == reverse; ++it) {
                const uint32_t other = uint32_t(*it);
                if (other != t) {
                    m_neighbours[3 * t + k] = other;
                    break;
                }
            }
        }
    }
    m_vertexStart.assign(65537, 0);
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        if (!isDegenerate(t)) {
            for (uint32_t k = 0; k < 3; ++k)
                ++m_vertexStart[corner(t, k) + 1];
        }
    }
    for (uint32_t v = 0; v < 65536; ++v)
        m_vertexStart[v + 1] += m_vertexStart[v];
    m_vertexTriangles.resize(m_vertexStart[65536]);
    std::vector<uint32_t> filled(m_vertexStart.begin(), m_vertexStart.end() - 1);
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        if (!isDegenerate(t)) {
            for (uint32_t k = 0; k < 3; ++k)
                m_vertexTriangles[filled[corner(t, k)]++] = t;
        }
    }
    return true;
}

// Grows strips over the mesh, each triangle used once.
class Stripper {
public:
    explicit Stripper(const Mesh& mesh, uint32_t triangleCount)
        : m_mesh(mesh), m_used(triangleCount, 0), m_freeNeighbours(triangleCount, 0)
    {
        for (uint32_t t = 0; t < triangleCount; ++t) {
            if (mesh.isDegenerate(t)) {
                m_used[t] = 1;
                continue;
            }
            uint32_t free = 0;
            for (uint32_t k = 0; k < 3; ++k)
                free += mesh.neighbour(t, k) != kNone ? 1 : 0;
            m_freeNeighbours[t] = free;
            m_byFreeNeighbours[free].push_back(t);
        }
    }

    // The next strip's vertices (even parity at its start); empty when every
    // triangle is used.
    bool nextStrip(std::vector<uint32_t>& strip, const std::vector<uint32_t>& recent);

private:
    void use(uint32_t triangle);
    uint32_t pickStart(const std::vector<uint32_t>& recent);
    // The triangle a strip whose last three vertices are p, q, r (r the
    // newest; the current triangle at even or odd parity) goes on to, with
    // *swap set when it has to turn; kNone when none is free. Triangles in
    // seen count as used.
    uint32_t nextTriangle(uint32_t current, uint32_t p, uint32_t q, uint32_t r, bool even, bool* swap,
                          const uint32_t* seen, uint32_t seenCount) const;
    // How far a strip from the triangle's corners in that order runs, up to
    // the look-ahead: twice the triangles less the turns.
    uint32_t runLength(uint32_t triangle, uint32_t first, uint32_t second, uint32_t third) const;

    const Mesh& m_mesh;
    std::vector<uint8_t> m_used;
    std::vector<uint32_t> m_freeNeighbours;
    // Triangles by their count of free neighbours when entered; an entry
    // whose count has since dropped (or whose triangle is used) is stale.
    std::array<std::vector<uint32_t>, 4> m_byFreeNeighbours;
};

void Stripper::use(uint32_t triangle)
{
    m_used[triangle] = 1;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t other = m_mesh.neighbour(triangle, k);
        if (other == kNone || m_used[other] || m_freeNeighbours[other] == 0)
            continue;
        --m_freeNeighbours[other];
        m_byFreeNeighbours[m_freeNeighbours[other]].push_back(other);
    }
}

uint32_t Stripper::pickStart(const std::vector<uint32_t>& recent)
{
    // The fewest free neighbours of any triangle left: a start there leaves
    // no island behind.
    uint32_t fewest = kNone;
    uint32_t fallback = kNone;
    for (uint32_t count = 0; count < 4 && fewest == kNone; ++count) {
        auto& bucket = m_byFreeNeighbours[count];
        while (!bucket.empty()) {
            const uint32_t t = bucket.back();
            if (!m_used[t] && m_freeNeighbours[t] == count) {
                fewest = count;
                fallback = t;
                break;
            }
            bucket.pop_back();
        }
    }
    if (fewest == kNone)
        return kNone;
    // Among those, one at the vertices the last strip ended on: they are
    // still in the cache.
    for (uint32_t vertex : recent) {
        uint32_t count = 0;
        const uint32_t* triangles = m_mesh.trianglesOf(vertex, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t t = triangles[i];
            if (!m_used[t] && m_freeNeighbours[t] == fewest)
                return t;
        }
    }
    return fallback;
}

uint32_t Stripper::nextTriangle(uint32_t current, uint32_t p, uint32_t q, uint32_t r, bool even, bool* swap,
                                const uint32_t* seen, uint32_t seenCount) const
{
    auto free = [&](uint32_t t) {
        return t != kNone && !m_used[t] && std::find(seen, seen + seenCount, t) == seen + seenCount;
    };
    // Across the edge of the last two vertices, the way the strip goes on.
    const uint32_t ahead = even ? m_mesh.across(current, q, r) : m_mesh.across(current, r, q);
    *swap = false;
    if (free(ahead))
        return ahead;
    // Else across the other edge of the newest vertex: the strip turns by
    // repeating p before r (one index, where a new strip costs three or
    // four).
    if (p == kNone)
        return kNone;
    uint32_t turn = m_mesh.across(current, p, r);
    if (turn == kNone)
        turn = m_mesh.across(current, r, p);
    if (!free(turn))
        return kNone;
    *swap = true;
    return turn;
}

uint32_t Stripper::runLength(uint32_t triangle, uint32_t first, uint32_t second, uint32_t third) const
{
    uint32_t seen[kLookAhead + 1] = {triangle};
    uint32_t length = 0;
    uint32_t swaps = 0;
    uint32_t p = first, q = second, r = third;
    uint32_t current = triangle;
    bool even = true;
    while (length < kLookAhead) {
        bool swap = false;
        const uint32_t next = nextTriangle(current, p, q, r, even, &swap, seen, length + 1);
        if (next == kNone)
            break;
        if (swap) {
            // ... p q p r: the last two are p, r, one place later.
            q = p;
            even = !even;
            ++swaps;
        }
        const uint32_t vertex = m_mesh.third(next, q, r);
        p = q;
        q = r;
        r = vertex;
        current = next;
        even = !even;
        seen[++length] = next;
    }
    // A turn costs an index: half a triangle's worth.
    return 2 * length - swaps;
}

bool Stripper::nextStrip(std::vector<uint32_t>& strip, const std::vector<uint32_t>& recent)
{
    strip.clear();
    const uint32_t start = pickStart(recent);
    if (start == kNone)
        return false;
    // The rotation whose strip runs furthest; the first on a tie.
    uint32_t rotation = 0;
    uint32_t longest = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        const uint32_t length = runLength(start, m_mesh.corner(start, r), m_mesh.corner(start, (r + 1) % 3),
                                          m_mesh.corner(start, (r + 2) % 3));
        if (length > longest) {
            longest = length;
            rotation = r;
        }
    }
    for (uint32_t k = 0; k < 3; ++k)
        strip.push_back(m_mesh.corner(start, (rotation + k) % 3));
    use(start);
    uint32_t current = start;
    for (;;) {
        const size_t size = strip.size();
        // The current triangle is strip[size-3 ..], at even or odd parity.
        const bool even = ((size - 3) & 1) == 0;
        const uint32_t p = strip[size - 3], q = strip[size - 2], r = strip[size - 1];
        bool swap = false;
        const uint32_t next = nextTriangle(current, p, q, r, even, &swap, nullptr, 0);
        if (next == kNone)
            break;
        if (swap)
            strip.insert(strip.end() - 1, p);
        strip.push_back(m_mesh.third(next, strip[strip.size() - 2], r));
        use(next);
        current = next;
    }
    return true;
}

bool matchesInput(const uint16_t* indices, uint32_t indexCount, const PrimitiveGroup* groups,
                  uint16_t groupCount, bool restart, uint16_t restartValue)
{
    // Each triangle rotated so that its smallest index leads: the winding
    // stays in the order of the other two.
    auto key = [](uint32_t a, uint32_t b, uint32_t c) {
        if (b < a && b < c)
            std::swap(a, b), std::swap(b, c);
        else if (c < a && c < b)
            std::swap(a, c), std::swap(b, c);
        return (uint64_t(a) << 32) | (uint64_t(b) << 16) | c;
    };
    std::vector<uint64_t> expected;
    for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a != b && b != c && a != c)
            expected.push_back(key(a, b, c));
    }
    std::vector<uint64_t> drawn;
    for (uint16_t g = 0; g < groupCount; ++g) {
        const PrimitiveGroup& group = groups[g];
        uint32_t parity = 0;
        for (uint32_t i = 2; i < group.indexCount; ++i) {
            const uint32_t a = group.indices[i - 2], b = group.indices[i - 1], c = group.indices[i];
            if (restart && (a == restartValue || b == restartValue || c == restartValue)) {
                parity = c == restartValue ? 0 : parity;
                continue;
            }
            if (a != b && b != c && a != c)
                drawn.push_back(parity == 0 ? key(a, b, c) : key(b, a, c));
            parity ^= 1;
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(drawn.begin(), drawn.end());
    return expected == drawn;
}

} // namespace

void setStitchStrips(bool on)
{
    g_stitch = on;
}

bool getStitchStrips()
{
    return g_stitch;
}

void setCacheSize(uint32_t entries)
{
    g_cacheSize = entries ? entries : 1;
}

uint32_t getCacheSize()
{
    return g_cacheSize;
}

void setRestart(bool on, uint16_t restartValue)
{
    g_restart = on;
    g_restartValue = restartValue;
}

bool getRestart()
{
    return g_restart;
}

uint16_t getRestartValue()
{
    return g_restartValue;
}

bool generateStrips(const uint16_t* indices, uint32_t indexCount, PrimitiveGroup** groups,
                    uint16_t* groupCount, bool validate)
{
    if (!groups || !groupCount)
        return false;
    *groups = nullptr;
    *groupCount = 0;
    if (!indices || indexCount % 3 != 0 || indexCount > kMaxIndexCount)
        return false;
    const uint32_t triangleCount = indexCount / 3;
    const bool stitch = g_stitch;
    const bool restart = g_restart;
    const uint16_t restartValue = g_restartValue;
    // Strips start near the last few vertices of the previous one: a few
    // cache entries' worth.
    const size_t recentCount = std::min<size_t>(4, g_cacheSize);

    Mesh mesh(indices, triangleCount);
    mesh.build();
    Stripper stripper(mesh, triangleCount);
    std::vector<std::vector<uint16_t>> outputs;
    std::vector<uint32_t> strip;
    std::vector<uint32_t> recent;
    while (stripper.nextStrip(strip, recent)) {
        recent.assign(strip.end() - std::min(strip.size(), recentCount), strip.end());
        if (outputs.empty() || !stitch) {
            outputs.emplace_back(strip.begin(), strip.end());
            continue;
        }
        std::vector<uint16_t>& out = outputs.back();
        if (restart) {
            out.push_back(restartValue);
        } else {
            // last, first, first: every triangle over the join repeats an
            // index; one more first when the strip would start at odd
            // parity, so that its triangles keep their winding.
            out.push_back(out.back());
            out.push_back(uint16_t(strip[0]));
            if (out.size() % 2 == 1)
                out.push_back(uint16_t(strip[0]));
        }
        out.insert(out.end(), strip.begin(), strip.end());
    }
    if (outputs.empty())
        return true;
    if (outputs.size() > 0xFFFF)
        return false;

    PrimitiveGroup* made = new (std::nothrow) PrimitiveGroup[outputs.size()];
    if (!made)
        return false;
    for (size_t g = 0; g < outputs.size(); ++g) {
        made[g].type = PrimitiveType::kStrip;
        made[g].indexCount = uint32_t(outputs[g].size());
        made[g].indices = new (std::nothrow) uint16_t[outputs[g].size()];
        if (!made[g].indices) {
            freeGroups(made, uint16_t(outputs.size()));
            return false;
        }
        std::copy(outputs[g].begin(), outputs[g].end(), made[g].indices);
    }
    if (validate &&
        !matchesInput(indices, indexCount, made, uint16_t(outputs.size()), restart, restartValue)) {
        freeGroups(made, uint16_t(outputs.size()));
        return false;
    }
    *groups = made;
    *groupCount = uint16_t(outputs.size());
    return true;
}

void freeGroups(PrimitiveGroup* groups, uint16_t groupCount)
{
    if (!groups)
        return;
    for (uint16_t g = 0; g < groupCount; ++g)
        delete[] groups[g].indices;
    delete[] groups;
}

} // namespace tristrip
