// Stands in for the parser of the loader's list files until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdLLEParser : public KdSingleton<KdLLEParser> {
public:
    KdLLEParser() = default;
    ~KdLLEParser() override = default;
};
