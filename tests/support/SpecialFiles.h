// Special files in a test's temporary folder: what a careless or hostile
// set-up puts where the game expects a plain file (a FIFO, a folder, links),
// and a watchdog for calls that a FIFO could hold for ever.
#pragma once

#include <functional>
#include <string>

namespace qorvtest {

enum class Special { Fifo, Folder, LinkToFifo, DanglingLink };

struct SpecialCase {
    const char* label;
    Special kind;
};

// Every kind once, as a table for tests.
extern const SpecialCase kSpecialFiles[4];

// Makes the special file at the path, its parent folders first; false when
// it cannot be made. A link's FIFO is made beside it under the name + ".fifo".
bool MakeSpecial(Special kind, const std::string& path);

// The type bits (S_IFMT) of what is at the path, not following a link; 0
// when nothing is there.
unsigned FileTypeAt(const std::string& path);

// Runs the call on a thread of its own; true when it returned within the
// watchdog's seconds. A call still held by the FIFO (in its open or a read)
// is then released by opening and closing the FIFO from here, so that the
// test fails rather than hangs.
bool ReturnsWithoutWaitingOnFifo(const std::string& fifo, const std::function<void()>& call,
                                 int watchdogSeconds = 10);

// Opens and closes the FIFO from here, which releases an open of its other
// end that waits (and, once closed, a read that waits ends at its end).
void ReleaseFifo(const std::string& fifo);

} // namespace qorvtest
