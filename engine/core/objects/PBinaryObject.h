// An opaque block of bytes kept in a database: font files linked to text
// objects, and any database file that is not a scene file. Element
// BINARYOBJECT with the size in "binaryDataSize" and the bytes in a
// BINARYDATA child.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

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

    static PResult registerClasses();
    static void unregisterClasses();

private:
    void freeData();

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_owned = false;
};

} // namespace Zaviz
