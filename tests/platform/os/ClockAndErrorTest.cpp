/*
 * Checks that the nanosecond counter does not run backwards and that errno values are folded into
 * the few codes callers compare with.
 */
#include "platform/os/Clock.h"
#include "platform/os/ErrorCode.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace qorv::os;

TEST(Clock, CounterNeverGoesBack)
{
    EXPECT_EQ(counterFrequency(), 1000000000u);
    uint64_t last = counter();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = counter();
        // Equal values are allowed, as two calls in a row may read the same tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(ErrorCode, ErrnoMapsToTheCodesCallersTest)
{
    const struct {
        int errnoValue;
        uint32_t code;
    } cases[] = {
        {0, error::Success},
        {ENOENT, error::FileNotFound},
        {EACCES, error::AccessDenied},
        {EPERM, error::AccessDenied},
        {EROFS, error::AccessDenied},
        {ENOSPC, error::DiskFull},
        {EDQUOT, error::DiskFull},
        {EFBIG, error::DiskFull},
        {ENOMEM, error::NotEnoughMemory},
        {ENODEV, error::DeviceNotConnected},
        {ENXIO, error::DeviceNotConnected},
        {ENOMEDIUM, error::DeviceNotConnected},
        {EBADMSG, error::FileCorrupt},
        {EIO, error::GeneralFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorCodeFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
    // lastErrorCode reads the current errno, so callers must ask before another library call
    // overwrites it.
    errno = ENOSPC;
    EXPECT_EQ(lastErrorCode(), error::DiskFull);
}
