// One typed user attribute: a semantic naming it, a 64-byte value and its
// type. A text of up to 63 characters is kept inside the value ("static"),
// a longer one in a string-heap copy the attribute owns ("dynamic").
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PMemoryBase.h"

namespace Zaviz {

class PUserAttributeSemantic;
struct PLookupTableEntry;

class PUserAttribute : public PMemoryBase {
public:
    enum Type : int32_t {
        kUnknown = 0,
        kBool = 1,
        kInt = 2,
        kFloat = 3,
        kStatic = 4,
        kDynamic = 5,
        kVector = 6,
        kMatrix = 7,
    };
    // The longest text kept inside the value.
    static constexpr uint32_t kMaxStaticLength = 63;

    PUserAttribute() = default;
    // Frees a dynamic text.
    ~PUserAttribute();
    PUserAttribute(const PUserAttribute&) = delete;
    PUserAttribute& operator=(const PUserAttribute&) = delete;

    // Each setter frees a dynamic text first and sets the type.
    void setBool(bool value);
    void setInt(int32_t value);
    void setFloat(float value);
    void setVector(const float value[4]);
    // 16 floats, row by row as the file writes them: 0, 1 for null.
    // Matrix order: the file's rows row0..row3 are the columns 0..3 of the
    // transform, as Matrix4 and a node's TRANSFORM store them, so that the
    // 16 floats copy straight into a Matrix4 and floats 12-14 are the
    // translation ("ControlledNodeMatrix" is read so).
    PResult setMatrix(const float* value);
    // 0; 1 for null; 13 when the heap copy cannot be made (the attribute is
    // then of type unknown).
    PResult setString(const char* text);
    // Frees a dynamic text; type unknown.
    void clear();
    // A copy of another attribute, a dynamic text copied anew: 0 or 13.
    PResult copyFrom(const PUserAttribute& other);
    // Takes over the other's value (a dynamic text moves along); the other
    // is left unknown.
    void moveFrom(PUserAttribute& other);

    int32_t getType() const { return m_type; }
    PUserAttributeSemantic* getSemantic() const { return m_semantic; }
    void setSemantic(PUserAttributeSemantic* semantic) { m_semantic = semantic; }
    bool getBool() const { return m_value.word != 0; }
    int32_t getInt() const { return m_value.word; }
    float getFloat() const { return m_value.floats[0]; }
    const float* getVector() const { return m_value.floats; }
    const float* getMatrix() const { return m_value.floats; }
    // The text of a static or dynamic attribute: 0, or 7 for other types.
    PResult getStringValue(const char** text) const;

    // The file names of the types, closed by the value 8.
    static const PLookupTableEntry* typeTable();

private:
    void setType(int32_t type);

    PUserAttributeSemantic* m_semantic = nullptr;
    union Value {
        int32_t word;
        float floats[16];
        char text[64];
        char* dynamicText;
    };
    alignas(16) Value m_value = {};
    int32_t m_type = kUnknown;
};

} // namespace Zaviz
