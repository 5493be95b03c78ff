/*
 * Runs a program as a child process and gathers its output and its end in one result. Standard
 * output and error share a single pipe, so their texts come mixed in the order written. The parent
 * then polls the pipe and a descriptor for the process together, until both are done or the
 * watchdog time is up. Between polls the caller's callbacks may ask for one signal to be sent. The
 * child is reaped last, which fills in the exit status or the signal.
 */
#include "tests/main/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qorvtest {

namespace {

// An exit and a signal exclude each other: a child ended by SIGKILL sets signal and leaves exited
// as it was.
void FillResult(int waitStatus, ChildResult& result)
{
    if (WIFEXITED(waitStatus)) {
        result.exited = true;
        result.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
}

} // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options)
{
    ChildResult result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& given : options.environment) {
            // The "=" stays in the name, so a given "PATH=/x" replaces "PATH=..." but not
            // "PATHEXT=...".
            const std::string name = given.substr(0, given.find('=') + 1); // "NAME="
            replaced = replaced || text.rfind(name, 0) == 0;
        }
        if (!replaced)
            environment.push_back(text);
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return result;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        dup2(pipeEnds[1], STDOUT_FILENO);
        // The copies dup2 makes lack the close-on-exec flag, so they survive the exec while both
        // original pipe ends close.
        dup2(pipeEnds[1], STDERR_FILENO);
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0)
            _exit(126);
        // execve returns only on failure and searches no PATH. The caller sees 127 for that, or
        // 126 for a bad folder, as a normal exit status with started set.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held this write end, its read would never meet the end of the output.
    close(pipeEnds[1]);
    result.started = true;
    // Readable once the child has ended, whether or not its output is closed.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.watchdogSeconds);
    bool outputOpen = true;
    bool ended = false;
    bool signalled = false;
    // Both are awaited because either can come first: a grandchild may keep the pipe open after
    // the child has ended.
    while (outputOpen || !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // poll skips an entry whose descriptor is -1, so a finished side no longer wakes the loop.
        pollfd waits[2] = {{outputOpen ? pipeEnds[0] : -1, POLLIN, 0}, {ended ? -1 : pidFd, POLLIN, 0}};
        int wait = static_cast<int>(left.count());
        if (options.checkMilliseconds > 0 && options.checkMilliseconds < wait)
            wait = options.checkMilliseconds;
        // The shortest limit wins: with 5000 ms left and a check of 250 ms, the wait is 250, or
        // 100 when the child is watched.
        if (options.signalWhenWatched && wait > 100)
            wait = 100;
        const int ready = poll(waits, 2, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (waits[0].revents) {
            char buffer[4096];
            const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got > 0)
                result.output.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                outputOpen = false;
        }
        if (pidFd < 0 || waits[1].revents)
            ended = true;
        // Asked after the read, so the callback sees the newest output.
        if (!signalled && options.signalWhen && options.signalWhen(result.output)) {
            signalled = true;
            kill(pid, options.signal);
        }
        if (!signalled && !ended && options.signalWhenWatched &&
            options.signalWhenWatched(result.output, static_cast<int>(pid))) {
            signalled = true;
            kill(pid, options.signal);
        }
    }
    // The child is not reaped yet, so its pid cannot have passed to another process.
    if (result.timedOut)
        kill(pid, SIGKILL);
    int waitStatus = 0;
    if (waitpid(pid, &waitStatus, 0) == pid)
        FillResult(waitStatus, result);
    close(pipeEnds[0]);
    if (pidFd >= 0)
        close(pidFd);
    return result;
}

} // namespace qorvtest
