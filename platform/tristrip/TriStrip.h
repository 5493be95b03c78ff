// The triangle stripifier: turns a triangle list of 16-bit indices into one
// triangle strip. Strips are grown across shared edges, starting where the
// fewest free neighbours are and near the vertices the previous strip left
// in the cache, and joined into one strip by degenerate triangles; every
// triangle keeps its winding. The settings are module-wide and stay set
// between calls.
#pragma once

#include <cstdint>

namespace tristrip {

enum class PrimitiveType : uint32_t {
    kList = 0,
    kStrip = 1,
    kFan = 2,
};

// One group of the result; the generator allocates the indices and
// freeGroups releases them with the groups.
struct PrimitiveGroup {
    PrimitiveType type = PrimitiveType::kStrip;
    uint32_t indexCount = 0;
    uint16_t* indices = nullptr;
};

// Join the strips into one with degenerate triangles (on), or give each
// strip a group of its own (off).
void setStitchStrips(bool on);
bool getStitchStrips();
// The post-transform cache size the strips are grown for (at least 1).
void setCacheSize(uint32_t entries);
uint32_t getCacheSize();
// Join strips with the restart value instead of degenerate triangles.
void setRestart(bool on, uint16_t restartValue);
bool getRestart();
uint16_t getRestartValue();

// Strips for the triangle list (indexCount a multiple of 3, at most 2^24
// indices): true with *groups holding *groupCount groups (none for a list
// without triangles); false, with no groups, for a null list or a count
// that is no multiple of 3. Triangles with a repeated index draw nothing
// and are left out. With validate, the result is checked against the input
// (every drawn triangle once, winding kept) and false given on a mismatch.
bool generateStrips(const uint16_t* indices, uint32_t indexCount, PrimitiveGroup** groups,
                    uint16_t* groupCount, bool validate);
// Releases what generateStrips gave.
void freeGroups(PrimitiveGroup* groups, uint16_t groupCount);

} // namespace tristrip
