#include "game/common/grid/CVectorInt2.h"

// Arithmetic wraps like plain 32-bit integers (done unsigned, where wrapping
// is defined).
namespace {

int32_t Wrap(uint32_t value)
{
    return int32_t(value);
}

} // namespace

CVectorInt2& CVectorInt2::Add(CVectorInt2& out, const CVectorInt2& other) const
{
    out.x = Wrap(uint32_t(x) + uint32_t(other.x));
    out.y = Wrap(uint32_t(y) + uint32_t(other.y));
    return out;
}

CVectorInt2& CVectorInt2::Subtract(CVectorInt2& out, const CVectorInt2& other) const
{
    out.x = Wrap(uint32_t(x) - uint32_t(other.x));
    out.y = Wrap(uint32_t(y) - uint32_t(other.y));
    return out;
}

CVectorInt2& CVectorInt2::operator+=(const CVectorInt2& other)
{
    return Add(*this, other);
}
