// Runs a program as a child process with its output captured, under a
// watchdog: a child that outlives it is killed and reported, so that a
// hanging program fails its test instead of hanging it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qorvtest {

struct ChildResult {
    bool started = false;
    bool exited = false;   // ended by itself (status is valid)
    int status = -1;       // exit status
    int signal = 0;        // the signal that ended it, when not exited
    bool timedOut = false; // the watchdog killed it
    std::string output;    // standard output and error, interleaved
};

struct ChildOptions {
    std::string workingFolder;
    // "NAME=value" entries that replace or join the child's environment.
    std::vector<std::string> environment;
    // Seconds the child may run before the watchdog kills it.
    int watchdogSeconds = 120;
    // When set, the signal is sent once the output so far satisfies it.
    std::function<bool(const std::string&)> signalWhen;
    int signal = 0;
    // When above 0, signalWhen is also asked this often while the child is
    // silent (for conditions outside its output).
    int checkMilliseconds = 0;
    // When set, asked with the output so far and the child's process id at
    // least every 100 ms while it runs; the signal is sent once it answers
    // true (for a test that watches the child from outside, e.g. in /proc).
    std::function<bool(const std::string&, int)> signalWhenWatched;
};

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options);

} // namespace qorvtest
