// The indexed table of shader parameter values that shader groups, shader
// instances and modifier-network instances embed. A dense table (groups)
// owns one record per parameter; a sparse table (instances) holds only the
// values it overrides, as records from the "PShaderParameterValue" pool.
// The owner answers which definition names and types each parameter.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/render/shader/PShaderParameterDefinition.h"
#include "engine/render/shader/PShaderParameterValue.h"

struct Matrix4;
struct Vector4;

namespace Zaviz {

class PLinkHandler;
class PObject;
class PParser;
class PShaderParameterObject;
class PTexture;
struct PShaderParameterSourceEntry;

class PShaderParameterGroup {
public:
    explicit PShaderParameterGroup(bool sparse) : m_sparse(sparse) {}
    // Sparse: every record back to the pool. Links are the owner's to
    // release beforehand.
    virtual ~PShaderParameterGroup();
    PShaderParameterGroup(const PShaderParameterGroup&) = delete;
    PShaderParameterGroup& operator=(const PShaderParameterGroup&) = delete;

    // The definition of a parameter, null when there is none.
    virtual const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const = 0;

    uint32_t getParameterCount() const { return m_count; }
    bool isSparse() const { return m_sparse; }

    // --- Lookup ---------------------------------------------------------------------------
    // The first parameter at or after start with the name's hash, or -1. A
    // search for "texture" answers an "intexture" first when there is one;
    // a hash of 0 (no name) finds nothing.
    int32_t findParameter(const char* name, uint32_t start) const;
    int32_t findParameterByHash(uint32_t hash, uint32_t start) const;
    PShaderParameterValue* findParameterValue(const char* name, uint32_t start) const;
    PShaderParameterValue* findParameterValueByHash(uint32_t hash, uint32_t start) const;
    // Null when the index is not below the count; a sparse table's slot may
    // be null.
    PShaderParameterValue* getParameterValue(uint32_t index) const;
    // As getParameterValue, making a sparse slot's record when asked (the
    // caller checks the index).
    PShaderParameterValue* getOrCreateParameterValue(uint32_t index, bool create);

    // --- Setters with type and format given ------------------------------------------------
    // 3 index out of range, 7 no storage, else 0.
    PResult setFloatParameterAt(uint32_t index, float x, int32_t type, int32_t format);
    PResult setVectorParameterAt(uint32_t index, const Vector4& vector, int32_t type, int32_t format);
    PResult setMatrixParameterAt(uint32_t index, const Matrix4& matrix, int32_t type, int32_t format);
    PResult setSourceParameterAt(uint32_t index, PShaderParameterSourceEntry* source, int32_t type,
                                 int32_t format);
    // Type and format only; an empty sparse slot stays empty.
    PResult setParameterTypeAt(uint32_t index, int32_t type, int32_t format);

    // --- Setters typed by the definition (3 without one, 5 when the type does not fit) ------
    PResult setFloatParameterAt(uint32_t index, float x);
    PResult setVectorParameterAt(uint32_t index, const Vector4& vector);
    PResult setMatrixParameterAt(uint32_t index, const Matrix4& matrix);
    PResult setSourceParameterAt(uint32_t index, PShaderParameterSourceEntry* source);
    // Link setters: the target is linked through the handler (null: the
    // default handler) with the owner as link owner; its result. A null
    // target clears the link; a sparse record then goes back to the pool.
    PResult setTextureParameterAt(uint32_t index, PObject* owner, PTexture* texture, PLinkHandler* handler);
    PResult setLightParameterAt(uint32_t index, PObject* owner, PObject* light, PLinkHandler* handler);
    PResult setParameterObjectAt(uint32_t index, PObject* owner, PShaderParameterObject* object,
                                 PLinkHandler* handler);

    // --- By name (3 when no parameter has it from start on) --------------------------------
    PResult setFloatParameter(const char* name, float x, uint32_t start);
    PResult setVectorParameter(const char* name, const Vector4& vector, uint32_t start);
    PResult setMatrixParameter(const char* name, const Matrix4& matrix, uint32_t start);
    PResult setTextureParameter(const char* name, PObject* owner, PTexture* texture, uint32_t start,
                                PLinkHandler* handler);
    PResult setLightParameter(const char* name, PObject* owner, PObject* light, uint32_t start,
                              PLinkHandler* handler);
    PResult setParameterObject(const char* name, PObject* owner, PShaderParameterObject* object,
                               uint32_t start, PLinkHandler* handler);
    PResult setFloatParameterByHash(uint32_t hash, float x, uint32_t start);
    PResult setVectorParameterByHash(uint32_t hash, const Vector4& vector, uint32_t start);
    PResult setMatrixParameterByHash(uint32_t hash, const Matrix4& matrix, uint32_t start);
    PResult setTextureParameterByHash(uint32_t hash, PObject* owner, PTexture* texture, uint32_t start,
                                      PLinkHandler* handler);
    PResult setLightParameterByHash(uint32_t hash, PObject* owner, PObject* light, uint32_t start,
                                    PLinkHandler* handler);
    PResult setParameterObjectByHash(uint32_t hash, PObject* owner, PShaderParameterObject* object,
                                     uint32_t start, PLinkHandler* handler);

    // 3 out of range; a sparse record's links are released and the record
    // goes back to the pool (the owner's default applies again); a dense
    // table keeps its value. 0.
    PResult clearParameterAt(uint32_t index, PObject* owner);
    PResult clearParameter(const char* name, uint32_t start, PObject* owner);

    // --- Table lifetime ---------------------------------------------------------------------
    // Shrinking releases the dropped values' links; growing a dense table
    // moves every value (pending link requests follow). 0 or 13.
    PResult resize(uint32_t count, PObject* owner);
    PResult releaseLinks(PObject* owner);
    PResult copyFrom(const PShaderParameterGroup& other, PObject* owner, PLinkHandler* handler);
    // Reads savedCount SHADERINPUT children into the sized table: sparse by
    // "parameterID", dense in order when every value is saved. A
    // "parameterID" outside the table is refused with 6.
    PResult load(PParser* parser, PObject* owner, uint32_t savedCount);
    // Every stored value in index order.
    PResult save(PParser* parser) const;
    // The number of values save writes.
    uint32_t getSavedCount() const;

private:
    template <class Apply> PResult storeAt(uint32_t index, int32_t type, int32_t format, Apply apply);
    template <class T>
    PResult linkAt(uint32_t index, PObject* owner, T* target, int32_t type, int32_t format,
                   T* PShaderParameterValue::Payload::*field, PLinkHandler* handler);
    void freeSparseRecord(uint32_t index, PObject* owner);
    PShaderParameterValue* denseValues() const { return static_cast<PShaderParameterValue*>(m_values); }
    PShaderParameterValue** sparseValues() const { return static_cast<PShaderParameterValue**>(m_values); }

    void* m_values = nullptr;
    uint32_t m_count = 0;
    bool m_sparse;
};

} // namespace Zaviz
