/*
 * Keeps the current reporter as a plain pointer that is never deleted here, logs failures, and
 * flushes standard output by hand before _Exit, which need not do so.
 */
#include "framework/core/KdAssert.h"

#include <cstdio>
#include <cstdlib>

#include "framework/core/KdLog.h"

namespace {
KdAssert* s_currentAssert = nullptr;
} // namespace

KdAssert* KdAssert::GetCurrent()
{
    return s_currentAssert;
}

void KdAssert::SetCurrent(KdAssert* reporter)
{
    s_currentAssert = reporter;
}

void KdAssert::Report(const char* file, int line, const char* function)
{
    KdLog::Error("KdAssert", "*** Assertion Failure *** %s (%d) in %s()", file, line, function);
}

int KdAssertZaviz::Fail()
{
    std::fflush(stdout);
    std::_Exit(-1);
}
