// A list of vertex indices (32-, 16- or 8-bit) with the primitive they draw,
// their index range and an optional restart index, and the index buffers
// render interfaces make of it.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

struct PDataTypeInfo;

class PRenderIndexSource : public PRenderInterfaceBound {
public:
    // Data-type indices of the index formats that can be drawn.
    static constexpr uint32_t kFormatUInt = 4;
    static constexpr uint32_t kFormatUShort = 12;
    static constexpr uint32_t kFormatUByte = 16;

    PRenderIndexSource(PDatabase* database, const char* name);
    // Frees owned indices, then releases the device records.
    ~PRenderIndexSource() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* dataClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface,
                                               PRenderInterfaceBoundData* data, uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    using PRenderInterfaceBound::releaseBoundData;
    PResult createLocalData() override;
    void releaseLocalData() override;

    // 5 unless the format is uint, ushort or uchar. Stores the primitive and
    // clears the range; with local data a buffer of count indices (+16
    // bytes, aligned to 128) is made (13 when it cannot be), without it the
    // source takes no data (setIndexData).
    virtual PResult allocateIndices(const PDataTypeInfo* format, uint32_t count, uint32_t primitive);
    // Takes the indices without owning them (they may be null).
    virtual PResult setIndexData(uint32_t count, const PDataTypeInfo* format, void* data);
    virtual void clearIndices();

    // Releases the index buffers on every live render interface.
    void releaseAllBoundData();

    void setIndexRange(uint32_t minimum, uint32_t maximum)
    {
        m_minimumIndex = minimum;
        m_maximumIndex = maximum;
    }
    uint32_t getMinimumIndex() const { return m_minimumIndex; }
    uint32_t getMaximumIndex() const { return m_maximumIndex; }
    void setPrimitiveRestart(bool on, uint32_t restartIndex)
    {
        m_primitiveRestart = on;
        m_restartIndex = restartIndex;
    }
    bool getPrimitiveRestart() const { return m_primitiveRestart; }
    uint32_t getRestartIndex() const { return m_restartIndex; }
    uint32_t getPrimitive() const { return m_primitive; }
    void setPrimitive(uint32_t primitive) { m_primitive = primitive; }
    const PDataTypeInfo* getFormat() const { return m_format; }
    // The data-type index of the format (36, "NULL", when none is set).
    uint32_t getFormatIndex() const;
    void* getIndices() const { return m_indices; }
    uint32_t getCount() const { return m_count; }
    uint32_t getCapacity() const { return m_capacity; }
    // The index at a position, widened to 32 bits (0 out of range).
    uint32_t getIndex(uint32_t position) const;

    // The range from the data, restart values skipped: 7 without indices, 5
    // for another format or when every index is the restart value.
    PResult computeIndexRange();
    // Prints every problem (range outside lowest..highest, indices outside
    // the source's range, an unknown format); true when there is none.
    bool validate(uint32_t lowest, uint32_t highest) const;
    // With indices the interface draws the source, else the vertices.
    bool draw(PRenderInterface* renderInterface, uint32_t vertexCount);

protected:
    void freeIndices();
    // The restart index narrowed to the format's width.
    uint32_t narrowedRestart() const;

    const PDataTypeInfo* m_format;
    void* m_indices = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    bool m_owned = false;
    uint32_t m_minimumIndex = 0;
    uint32_t m_maximumIndex = 0;
    uint32_t m_primitive;
    uint32_t m_restartIndex = 0xFFFFFFFFu;
    bool m_primitiveRestart = false;
};

// The object when it is an index source (dynamic ones too), else null.
PRenderIndexSource* asRenderIndexSource(PObject* object);

} // namespace Zaviz
