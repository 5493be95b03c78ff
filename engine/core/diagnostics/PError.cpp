/*
 * Turns result codes into fixed texts and keeps one last failure per thread. setLastError hands
 * its argument back, so a failing function can record and return a code in one statement;
 * getLastErrorString later looks the stored code up in the same table as getErrorString.
 */
#include "engine/core/diagnostics/PError.h"

namespace Zaviz {

namespace {

struct ResultMessage {
    const char* message;
    PResult code;
};

// Ended by a row with a null message.
const ResultMessage kResultMessages[] = {
    {"No Error", 0},
    {"A pointer argument was set to NULL", 1},
    {"An argument value was negative", 2},
    {"An argument value was out of range", 3},
    {"An argument string was empty", 4},
    {"An argument value was invalid", 5},
    {"The data source was corrupt", 6},
    {"Insufficient information was given to the function", 7},
    {"This function is now obsolete", 8},
    {"The function generated an unknown error", 9},
    {"The file does not exist", 10},
    {"Access to the file was denied", 11},
    {"The file is write protected", 12},
    {"Application is out of memory", 13},
    {"Unable to allocate or lock resource", 14},
    {"The DLL required is not loaded", 15},
    {"The loaded DLL is an incorrect version", 16},
    {"Insufficient data was available from the array or file", 17},
    {"An object with the same name already exists in this database", 18},
    {"The requested object was not found", 19},
    {"The object was of the wrong type", 20},
    {"Some data required has not been correctly initialized before use", 21},
    {"An object that has been linked to, has been externally modified and is no longer valid", 22},
    {"The function is trying to update a value that can only be set once", 23},
    {"The function could not complete because it tries to use a feature (or set of features) not currently "
     "supported.",
     24},
    {"The link resolution process failed.", 25},
    {"A ZavizStationDLL command has failed to carry out its task. (Database lock, Zaviz function, NULL "
     "pointers).",
     26},
    {nullptr, 0},
};

// One above the highest code in the table; a new row with code 27 would stay unreachable until
// this is raised.
constexpr PResult kFirstUnknownCode = 27;

// Each thread has its own copy, so no lock is needed and one thread's failure does not replace
// another's.
thread_local PResult t_lastError = 0;

} // namespace

const char* PError::getErrorString(PResult code)
{
    if (code >= kFirstUnknownCode)
        return "PError::getErrorString: Result ID out of known result range";
    // Rows are matched by code, not position. The table covers 0 to 26 without a gap, so the text
    // after the loop is reached by negative codes such as -1.
    for (const ResultMessage* row = kResultMessages; row->message; ++row) {
        if (row->code == code)
            return row->message;
    }
    return "UNKNOWN";
}

PResult PError::setLastError(PResult code)
{
    // After a 19 and then a 0 the stored code is still 19.
    if (code != 0)
        t_lastError = code;
    return code;
}

PResult PError::getLastError()
{
    return t_lastError;
}

const char* PError::getLastErrorString()
{
    return getErrorString(t_lastError);
}

} // namespace Zaviz
