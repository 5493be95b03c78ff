// Texts of the result codes, and the calling thread's last failure, which the
// engine's error reports print as its "last error text".
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PError {
public:
    // The fixed message of a code; codes 27 and above give the out-of-range
    // text, any other unknown code "UNKNOWN".
    static const char* getErrorString(PResult code);

    // Records a failing code for the calling thread (0 is ignored, so a
    // success never hides the failure before it). Returns the code.
    static PResult setLastError(PResult code);
    // The calling thread's last recorded failure, 0 when none.
    static PResult getLastError();
    // The message of getLastError().
    static const char* getLastErrorString();
};

} // namespace Zaviz
