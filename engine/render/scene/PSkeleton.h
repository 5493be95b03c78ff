// The inverse bind matrices of a skinned mesh (element SKELETON): one per
// joint, in the skin node's joint order, each mapping the mesh's bind pose
// into the joint's space.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PSkeleton : public PObject {
public:
    PSkeleton(PDatabase* database, const char* name);
    ~PSkeleton() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* inverseBindMatrixClass();

    // matrixCount (6 when absent or negative), the object part, then one
    // INVERSEBINDMATRIX of 16 floats per matrix (6 when one is missing).
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // Growing copies the matrices kept and fills the new ones with the
    // identity (13 without storage, nothing changed); shrinking only lowers
    // the count.
    PResult setMatrixCount(uint32_t count);
    uint32_t getMatrixCount() const { return m_matrixCount; }
    // 3 for an index at or past the count.
    PResult setMatrix(uint32_t index, const Matrix4& matrix);
    // Null past the count.
    const Matrix4* getInverseBindMatrix(uint32_t index) const
    {
        return index < m_matrixCount ? &m_matrices[index] : nullptr;
    }

private:
    Matrix4* m_matrices = nullptr;
    uint32_t m_matrixCount = 0;
    uint32_t m_capacity = 0;
};

} // namespace Zaviz
