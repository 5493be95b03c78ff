// An opaque block of bytes kept in a database: font files linked to text
// objects, and any database file that is not a scene file. Element
// BINARYOBJECT with the size in "binaryDataSize" and the bytes in a
// BINARYDATA child.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PLentBlock;

class PBinaryObject : public PObject {
public:
    PBinaryObject(PDatabase* database, const char* name);
    // Frees owned data.
    ~PBinaryObject() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* dataClass();
    static int32_t s_binaryDataSizeAttribute;

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // Frees owned old data and stores the size. With data, keeps it (freed
    // with the object when owned; owned blocks come from
    // PMemoryBase::operator new); without, allocates `size` owned bytes:
    // 13 when that fails (no data then), else 0.
    PResult setData(uint32_t size, void* data, bool owned);
    const uint8_t* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }
    // Whether the data stands in a block it was lent by (a big file read
    // whole), which the object holds until its data goes.
    bool isLent() const { return m_lender != nullptr; }

    // Data of at least this many bytes is taken where the reader's block
    // holds it, when the block lends it, rather than copied: below it an
    // allocation and a copy cost little.
    static constexpr uint32_t kLentDataSize = 4096;

    static PResult registerClasses();
    static void unregisterClasses();

private:
    void freeData();
    // The data of a loading object, `size` bytes: lent by the reader's
    // block where it can be, else allocated and read.
    PResult takeData(PParser* parser, uint32_t size);
    // PLentBlock::CopyOut: the lent data copied into an owned block.
    static bool copyLentData(void* object);

    // How owned data is freed: a block of PMemoryBase::operator new (data
    // handed in), or a block of the C heap (data the object allocates: the
    // C heap's blocks are already 16-byte aligned, and a kilobyte of data
    // stays within its per-thread cache, which the aligned heap's extra
    // words push it past).
    enum class Owner : uint8_t { None, Aligned, Heap };

    // Owned bytes for `size` of data, from the C heap where its blocks are
    // aligned as PMemoryBase's are and the data is smaller than a huge page;
    // null when out of memory.
    static void* allocateOwned(uint32_t size, Owner* owner);

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    Owner m_owner = Owner::None;
    // The block the data is lent by, and the object's place in its list.
    PLentBlock* m_lender = nullptr;
    uint32_t m_lentSlot = 0;
};

} // namespace Zaviz
