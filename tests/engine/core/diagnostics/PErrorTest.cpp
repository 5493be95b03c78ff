/*
 * Checks the text given for each error code and the last-error value, which is kept separately for
 * each thread.
 */
#include "engine/core/diagnostics/PError.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using Zaviz::PError;

TEST(PError, MessagesOfKnownAndUnknownCodes)
{
    // 26 is the last code with a text of its own and 27 the first beyond the range; negative codes
    // get a different answer.
    const struct {
        int code;
        const char* message;
    } cases[] = {
        {0, "No Error"},
        {13, "Application is out of memory"},
        {14, "Unable to allocate or lock resource"},
        {26,
         "A ZavizStationDLL command has failed to carry out its task. (Database lock, Zaviz function, NULL "
         "pointers)."},
        {27, "PError::getErrorString: Result ID out of known result range"},
        {1000, "PError::getErrorString: Result ID out of known result range"},
        {-1, "UNKNOWN"},
    };
    for (const auto& row : cases)
        EXPECT_STREQ(PError::getErrorString(row.code), row.message) << "code " << row.code;
}

TEST(PError, LastErrorIsTheCallingThreadsLastFailure)
{
    PError::setLastError(13);
    // Setting 0 does not clear the stored error, so 13 remains.
    PError::setLastError(0);
    EXPECT_EQ(PError::getLastError(), 13);
    EXPECT_STREQ(PError::getLastErrorString(), "Application is out of memory");

    // Starts at -1 so that the 0 expected below must come from the new thread.
    int otherThreadsError = -1;
    std::thread other([&] {
        otherThreadsError = PError::getLastError();
        PError::setLastError(19);
    });
    // Joining first makes the thread's write visible to the reads below.
    other.join();
    EXPECT_EQ(otherThreadsError, 0);
    EXPECT_EQ(PError::getLastError(), 13);
}
