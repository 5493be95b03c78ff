/*
 * Makes FIFOs, folders and links with POSIX calls, and times a call on a second thread while the
 * calling thread stands ready to free it from a FIFO.
 */
#include "tests/support/SpecialFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace qorvtest {

const SpecialCase kSpecialFiles[4] = {
    {"a FIFO", Special::Fifo},
    {"a folder", Special::Folder},
    {"a link to a FIFO", Special::LinkToFifo},
    {"a link that leads nowhere", Special::DanglingLink},
};

bool MakeSpecial(Special kind, const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // A name already taken makes mkfifo, mkdir or symlink fail, so the path must be free
    // beforehand; nothing there is replaced.
    switch (kind) {
    case Special::Fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case Special::Folder:
        return mkdir(path.c_str(), 0700) == 0;
    case Special::LinkToFifo:
        return mkfifo((path + ".fifo").c_str(), 0600) == 0 &&
               symlink((path + ".fifo").c_str(), path.c_str()) == 0;
    case Special::DanglingLink:
        return symlink((path + ".missing").c_str(), path.c_str()) == 0;
    }
    return false;
}

unsigned FileTypeAt(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? unsigned(status.st_mode & S_IFMT) : 0u;
}

void ReleaseFifo(const std::string& fifo)
{
    // Opening for both reading and writing stands in for whichever end is missing, and O_NONBLOCK
    // keeps this thread from waiting in turn.
    const int descriptor = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0)
        close(descriptor);
}

bool ReturnsWithoutWaitingOnFifo(const std::string& fifo, const std::function<void()>& call,
                                 int watchdogSeconds)
{
    // The explicit policy matters: a deferred call would never become ready, and the loop below
    // would not end.
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(watchdogSeconds)) == std::future_status::ready)
        return true;
    // The call is stuck on the FIFO: let it go, once per wait, until it ends.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        ReleaseFifo(fifo);
    // Still false, though the call has ended by now: it outlasted the watchdog.
    return false;
}

} // namespace qorvtest
