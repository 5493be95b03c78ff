// The rename table of a cloned network instance: pairs {old name, new name}
// that map the object names of "#object" targets to the names their clones
// carry, so that a saved clone binds its own objects again. Both names of a
// pair point into one string buffer, which is what the file holds.
#pragma once

#include <cstdint>

#include "engine/core/containers/PSmallArray.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PMemoryBase.h"

namespace Zaviz {

class PAnimationNetworkInstance;
class PParser;

class PAnimCloneRename : public PMemoryBase {
public:
    struct Pair {
        const char* oldName;
        const char* newName;
    };

    PAnimCloneRename() = default;
    ~PAnimCloneRename();
    PAnimCloneRename(const PAnimCloneRename&) = delete;
    PAnimCloneRename& operator=(const PAnimCloneRename&) = delete;

    // One pair per "#object" target name whose bound object carries another
    // name, in target-name order: 7 without target or set, 13 out of memory.
    PResult buildFromInstance(const PAnimationNetworkInstance* instance);
    // The new name of the first pair whose old name is exactly `name`, else
    // `name` itself.
    const char* lookup(const char* name) const;

    // Reads the ANIMCLONERENAME element the parser stands on and leaves it:
    // 6 when an attribute is missing or the buffer does not hold the pairs
    // as zero-terminated strings, 13 out of memory.
    PResult load(PParser* parser);
    // Nothing for an empty table.
    PResult save(PParser* parser) const;
    // A copy of the other table: 0 or 13.
    PResult copyFrom(const PAnimCloneRename& other);

    bool isEmpty() const { return m_pairs.getCount() == 0; }
    uint32_t getPairCount() const { return m_pairs.getCount(); }
    const Pair& getPair(uint32_t index) const { return m_pairs[index]; }
    uint32_t getBufferSize() const { return m_bufferSize; }

private:
    // Points the pairs at the buffer's strings: false when the buffer does
    // not hold that many pairs.
    bool pointPairs();
    void clear();

    char* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    PSmallArray<Pair> m_pairs;
};

} // namespace Zaviz
