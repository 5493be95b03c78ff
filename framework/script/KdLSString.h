// The native object of a script "string": an owned text (room for 128
// characters from the start) that lives in the machine's string pool.
#pragma once

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdString.h"

class KdLSString : public KdString, public KdAllocationPoolElement<KdLSString> {
public:
    KdLSString() : KdString(128) {}
    using KdString::operator=;
};
