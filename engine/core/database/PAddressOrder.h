// Putting the names a destruction gives back in address order, so that the
// string heap meets names side by side one after the other and takes them
// back as one block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace Zaviz {

// Merges the names [first, middle) and [middle, last), each in address
// order, in place; `spare` has room for the first ones, copied there. Written
// from the front, the merge never passes the names of [middle, last) not
// read yet.
inline void mergeInAddressOrder(const char** first, const char** middle, const char** last,
                                const char** spare)
{
    std::copy(first, middle, spare);
    std::merge(spare, spare + (middle - first), middle, last, first, std::less<const char*>());
}

// Puts the names [begin, end) in address order; `spare` has room for as
// many. Names of objects taken newest first fall through each refill of
// names handed out from the top down, rise through those handed out
// upwards and jump between refills: each falling stretch is turned and
// each stretch merged with those before it, work in proportion to the
// names for a few stretches. Names of many stretches are sorted.
inline void putInAddressOrder(const char** begin, const char** end, const char** spare)
{
    constexpr uint32_t kMostStretches = 16;
    const std::less<const char*> before;
    uint32_t stretches = 0;
    for (const char** first = begin; first != end;) {
        if (++stretches > kMostStretches) {
            std::sort(begin, end, before);
            return;
        }
        const char** last = first + 1;
        if (last != end && before(*last, *first)) {
            while (last != end && before(*last, last[-1]))
                ++last;
            std::reverse(first, last);
        } else {
            while (last != end && !before(*last, last[-1]))
                ++last;
        }
        if (first != begin)
            mergeInAddressOrder(begin, first, last, spare);
        first = last;
    }
}

} // namespace Zaviz
