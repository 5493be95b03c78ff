// Result codes of every engine operation that can fail: 0 is success, 1 to 26
// name the failure. Callers mostly test the numbers; the names below are for
// readability of the engine's own code.
#pragma once

#include <cstdint>

namespace Zaviz {

using PResult = int32_t;

enum PResultCode : PResult {
    P_OK = 0,
    P_NULL_POINTER = 1,
    P_NEGATIVE_ARGUMENT = 2,
    P_OUT_OF_RANGE = 3,
    P_EMPTY_STRING = 4,
    P_INVALID_ARGUMENT = 5,
    P_CORRUPT_DATA = 6,
    P_INSUFFICIENT_INFORMATION = 7,
    P_OBSOLETE = 8,
    P_SYSTEM_ERROR = 9,
    P_FILE_NOT_FOUND = 10,
    P_ACCESS_DENIED = 11,
    P_WRITE_PROTECTED = 12,
    P_OUT_OF_MEMORY = 13,
    P_RESOURCE_UNAVAILABLE = 14,
    P_DLL_NOT_LOADED = 15,
    P_DLL_WRONG_VERSION = 16,
    P_INSUFFICIENT_DATA = 17,
    P_DUPLICATE_NAME = 18,
    P_NOT_FOUND = 19,
    P_WRONG_TYPE = 20,
    P_NOT_INITIALISED = 21,
    P_LINK_INVALIDATED = 22,
    P_SET_ONCE = 23,
    P_UNSUPPORTED = 24,
    P_LINK_RESOLUTION_FAILED = 25,
    P_STATION_COMMAND_FAILED = 26,
};

} // namespace Zaviz
