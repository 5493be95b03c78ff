// The assertion reporter: Report prints where an assertion failed through the
// current log, and Fail decides what happens next. The engine-bound reporter
// ends the program at once.
#pragma once

class KdAssert {
public:
    virtual ~KdAssert() = default;

    // 0: carry on after the failure.
    virtual int Fail() { return 0; }

    // The current reporter, or null; the caller keeps ownership.
    static KdAssert* GetCurrent();
    static void SetCurrent(KdAssert* reporter);

    // Prints the failure's place through the current log.
    static void Report(const char* file, int line, const char* function);
};

// Flushes standard output and ends the process with exit code -1 (255),
// without running exit handlers.
class KdAssertZaviz : public KdAssert {
public:
    int Fail() override;
};
