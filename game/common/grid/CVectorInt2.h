// Integer 2D vectors and inclusive rectangles of the game layer: a cell of a
// grid or a focus table, a size, a move or scroll step. (-1, -1) means that
// there is no cell. Scripts get pooled vectors, "VectorInt2".
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"

class CVectorInt2 {
public:
    CVectorInt2() = default;
    CVectorInt2(int32_t x, int32_t y) : x(x), y(y) {}
    CVectorInt2(const CVectorInt2& other) = default;
    virtual ~CVectorInt2() = default;

    CVectorInt2& operator=(const CVectorInt2& other)
    {
        x = other.x;
        y = other.y;
        return *this;
    }
    CVectorInt2& Clear()
    {
        x = 0;
        y = 0;
        return *this;
    }
    // out = this + other (this - other), component-wise; this is unchanged.
    CVectorInt2& Add(CVectorInt2& out, const CVectorInt2& other) const;
    CVectorInt2& Subtract(CVectorInt2& out, const CVectorInt2& other) const;
    CVectorInt2& operator+=(const CVectorInt2& other);
    bool operator==(const CVectorInt2& other) const { return x == other.x && y == other.y; }
    bool operator!=(const CVectorInt2& other) const { return !(*this == other); }
    bool IsZero() const { return x == 0 && y == 0; }

    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    void SetX(int32_t value) { x = value; }
    void SetY(int32_t value) { y = value; }

    // Column (first grid index) and row (second).
    int32_t x = 0;
    int32_t y = 0;
};

// An inclusive rectangle: max smaller than min on an axis makes it empty on
// that axis, which is where bounds built from minima and maxima start.
class CRectInt2 {
public:
    CRectInt2() = default;
    CRectInt2(const CRectInt2& other) = default;
    virtual ~CRectInt2() = default;
    CRectInt2& operator=(const CRectInt2& other)
    {
        min = other.min;
        max = other.max;
        return *this;
    }

    void SetMinX(int32_t value) { min.x = value; }
    void SetMinY(int32_t value) { min.y = value; }
    void SetMaxX(int32_t value) { max.x = value; }
    void SetMaxY(int32_t value) { max.y = value; }
    int32_t GetMinX() const { return min.x; }
    int32_t GetMinY() const { return min.y; }
    int32_t GetMaxX() const { return max.x; }
    int32_t GetMaxY() const { return max.y; }

    // Cell counts of the inclusive rectangle.
    int32_t GetWidth() const { return max.x - min.x + 1; }
    int32_t GetHeight() const { return max.y - min.y + 1; }
    // out = max - min, without the + 1.
    CVectorInt2& GetSize(CVectorInt2& out) const { return max.Subtract(out, min); }

    CVectorInt2 min;
    CVectorInt2 max;
};

// A script-side vector, taken from the pool "CLSVectorInt2". Copying copies x
// and y only: the pool link stays the copy's own.
class CLSVectorInt2 : public CVectorInt2, public KdAllocationPoolElement<CLSVectorInt2> {
public:
    static constexpr uint32_t kPoolSize = 16;

    CLSVectorInt2() = default;
    CLSVectorInt2(const CLSVectorInt2& other) : CVectorInt2(other), KdAllocationPoolElement<CLSVectorInt2>()
    {
    }
    CLSVectorInt2& operator=(const CLSVectorInt2& other)
    {
        CVectorInt2::operator=(other);
        return *this;
    }
};
