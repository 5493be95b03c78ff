// Records of the link resolver's request trees: one link whose target is
// known only by its text (pending, in progress or failed), or, while link
// texts are recorded, one resolved link with its text or without one. A
// record is a node of one red-black tree at a time, keyed by the address of
// the link member. Records come from the locked block pool "PLinkRequests".
//
// PLinkRequest<T> is made through PLinkProxy<T> (engine/core/links/
// PLinkProxy.h, which includes this header).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDatabase;
class PObject;
template <class T> class PLinkProxy;

class PLinkRequestBase : public PRedBlackTreeNode {
public:
    static constexpr uint32_t kBlocksPerChunk = 100;

    // Copies the text into the string heap (null: no text); see hasLostText.
    PLinkRequestBase(void* member, PObject* owner, const char* text);
    // Frees the text.
    virtual ~PLinkRequestBase();
    PLinkRequestBase(const PLinkRequestBase&) = delete;
    PLinkRequestBase& operator=(const PLinkRequestBase&) = delete;

    // The member's current target (null while pending).
    virtual PObject* getTarget() const = 0;
    // Sets the member through the resolver (PLinkResolver::setLink).
    virtual PResult linkTo(PObject* target) = 0;
    // Resolves the text (PLinkResolver::resolveLink).
    virtual PResult resolve(bool recordText) = 0;
    // Links the member to the object of that name (null: "object") in the
    // database (PLinkResolver::linkToObjectByName).
    virtual PResult linkByName(PDatabase* database, const char* name, PObject** target) = 0;

    void* getKey() const { return m_key; }
    PObject* getOwner() const { return m_owner; }
    // Null for a record made without text.
    const char* getText() const { return m_text; }
    // True when a text was given but could not be copied.
    bool hasLostText() const { return m_lostText; }

    // Orders records by member address, unsigned.
    static int compare(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b);
    // Orders a member address (pointing at a void*) against a record.
    static int compareKey(const void* key, const PRedBlackTreeNode* node);

    // Blocks come from "PLinkRequests"; null when it has none to give (or
    // does not exist).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Engine start and stop: 0, 13 when the pool cannot be made (nothing when
    // it exists).
    static PResult createPool();
    static void destroyPool();
    // Gives empty chunks back.
    static void compactPool();
    static uint32_t getPoolChunkCount();

    // The resolver's bookkeeping, touched by nothing else: the member's
    // address (re-keyed when a link moves); a flag set when the link is
    // removed while the record is in progress, so that the resolver drops the
    // record instead of filing it; the next record of a batch taken into the
    // in-progress tree together, and the tree it came from.
    void* m_key;
    std::atomic<bool> m_cancelled{false};
    PLinkRequestBase* m_nextTaken = nullptr;
    uint8_t m_takenFrom = 0;

private:
    PObject* m_owner;
    char* m_text = nullptr;
    bool m_lostText = false;
};

// Builds a PLinkProxy<T> on the stored member address for each operation.
template <class T> class PLinkRequest : public PLinkRequestBase {
public:
    PLinkRequest(T** member, PObject* owner, const char* text) : PLinkRequestBase(member, owner, text) {}

    PObject* getTarget() const override;
    PResult linkTo(PObject* target) override;
    PResult resolve(bool recordText) override;
    PResult linkByName(PDatabase* database, const char* name, PObject** target) override;

private:
    T** member() const { return static_cast<T**>(getKey()); }
};

} // namespace Zaviz
