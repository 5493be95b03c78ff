/*
 * Maps paths to what is on disk and runs file and folder operations on the result. resolvePath
 * tries the path as written and only then walks down from the data root through
 * findCaseInsensitive, which reads folders with listFolder. The root is shared between threads
 * behind a mutex and is handed out as a copy. writeFileReplacing picks its target with
 * findReplaceTarget, fills a temporary file through File and renames it into place last.
 */
#include "platform/os/FileSystem.h"

#include "platform/os/ErrorCode.h"
#include "platform/os/File.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <strings.h>

namespace qorv::os {

namespace {

std::mutex& rootMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& rootPath()
{
    static std::string* root = new std::string(); // kept for use at exit
    return *root;
}

// stat follows links, so a link that leads nowhere counts as absent, as does a path that cannot be
// examined.
bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The entry of `folder` named like `name` ignoring case; sorted order
// decides between several.
bool matchInFolder(const std::string& folder, const std::string& name, std::string& found)
{
    std::vector<std::string> names;
    // listFolder calls resolvePath in turn; for a folder that exists this returns at once, so the
    // lookup does not start over from the root.
    if (!listFolder(folder.empty() ? "/" : folder.c_str(), names))
        return false;
    for (const std::string& candidate : names) {
        if (strcasecmp(candidate.c_str(), name.c_str()) == 0) {
            found = candidate;
            return true;
        }
    }
    return false;
}

// The part of `path` after `root` and its separator, when path lies below root.
bool relativeToRoot(const std::string& path, const std::string& root, std::string& relative)
{
    if (root.empty() || path.size() <= root.size() + 1)
        return false;
    // The separator check keeps siblings out: with root "/data", "/data/a" gives "a", while
    // "/database/a" has 'b' at index 5 and is refused.
    if (path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;
    relative = path.substr(root.size() + 1);
    return true;
}

} // namespace

std::string normalisePath(const char* path)
{
    std::string result = path ? path : "";
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

void setDataRoot(const char* root)
{
    std::string normalised = normalisePath(root);
    // relativeToRoot expects the separator right after the root, so "/data//" is stored as
    // "/data". A lone "/" is kept.
    while (normalised.size() > 1 && normalised.back() == '/')
        normalised.pop_back();
    std::lock_guard<std::mutex> lock(rootMutex());
    rootPath() = normalised;
}

std::string dataRoot()
{
    std::lock_guard<std::mutex> lock(rootMutex());
    return rootPath();
}

bool findCaseInsensitive(const char* root, const char* relative, std::string& out)
{
    std::string current = normalisePath(root);
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    const std::string rest = normalisePath(relative);
    std::size_t start = 0;
    // The last component ends at rest.size(), which moves start one past it and ends the loop.
    // "a//b/" yields "a", "", "b" and "", and the empty ones are skipped.
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return false; // the lookup never leaves the root
        // The exact name is tried first, so it wins over a variant in other case and saves listing
        // the folder.
        const std::string exact = current + "/" + component;
        if (exists(exact)) {
            current = exact;
            continue;
        }
        std::string found;
        if (!matchInFolder(current, component, found))
            return false;
        current += "/" + found;
    }
    // out is written only here, so a failed lookup leaves the caller's string as it was.
    out = current;
    return true;
}

std::string resolvePath(const char* path)
{
    const std::string normalised = normalisePath(path);
    // An exact hit returns before the root is read, which also makes it cheap to resolve a path a
    // second time.
    if (normalised.empty() || exists(normalised))
        return normalised;
    const std::string root = dataRoot();
    std::string relative;
    if (!relativeToRoot(normalised, root, relative))
        return normalised;
    std::string found;
    if (findCaseInsensitive(root.c_str(), relative.c_str(), found))
        return found;
    // A file still to be made: find its folder, keep its name.
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos)
        return normalised;
    // For root "/data" with a folder "save" on disk, "/data/Save/New.dat" splits into "Save" and
    // "/New.dat" and becomes "/data/save/New.dat".
    if (findCaseInsensitive(root.c_str(), relative.substr(0, slash).c_str(), found))
        return found + relative.substr(slash);
    return normalised;
}

bool fileExists(const char* path)
{
    struct stat status;
    return path && stat(resolvePath(path).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool folderExists(const char* path)
{
    struct stat status;
    return path && stat(resolvePath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool createFolder(const char* path, bool privateToUser)
{
    if (!path || !*path)
        return false;
    const std::string resolved = resolvePath(path);
    if (mkdir(resolved.c_str(), privateToUser ? 0700 : 0755) == 0)
        return true;
    // EEXIST is also reported when a plain file has the name, hence the folder check. errno is
    // read first because that check may change it.
    return errno == EEXIST && folderExists(resolved.c_str());
}

bool createFolders(const char* path, bool privateToUser)
{
    const std::string normalised = normalisePath(path);
    if (normalised.empty())
        return false;
    // The search starts at 1 so that a leading '/' gives no empty parent. "a/b/c" creates "a",
    // then "a/b", and the call after the loop makes the last folder. Parents that exist keep their
    // mode.
    for (std::size_t slash = normalised.find('/', 1); slash != std::string::npos;
         slash = normalised.find('/', slash + 1)) {
        const std::string parent = normalised.substr(0, slash);
        if (!folderExists(parent.c_str()) && !createFolder(parent.c_str(), privateToUser))
            return false;
    }
    return createFolder(normalised.c_str(), privateToUser);
}

bool removeFile(const char* path)
{
    // unlink removes a symbolic link itself, not the file it leads to.
    return path && unlink(resolvePath(path).c_str()) == 0;
}

bool renameFile(const char* from, const char* to)
{
    return from && to && rename(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0;
}

bool listFolder(const char* path, std::vector<std::string>& names)
{
    names.clear();
    if (!path)
        return false;
    DIR* folder = opendir(resolvePath(path).c_str());
    if (!folder)
        return false;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(folder);
    // readdir gives no defined order; sorting is what makes matchInFolder choose the same entry
    // each time.
    std::sort(names.begin(), names.end());
    return true;
}

uint32_t fileSystemBlockSize(const char* path)
{
    if (!path)
        return 0;
    const std::string target = resolvePath(path);
    struct statvfs info;
    if (statvfs(target.c_str(), &info) == 0)
        return static_cast<uint32_t>(info.f_bsize);
    // The file may not exist yet: ask about its folder.
    const std::size_t slash = target.rfind('/');
    // "new.dat" asks about ".", "/new.dat" about "/", and "/a/new.dat" about "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (statvfs(folder.c_str(), &info) == 0)
        return static_cast<uint32_t>(info.f_bsize);
    return 0;
}

uint32_t findReplaceTarget(const char* path, std::string& target)
{
    target.clear();
    if (!path || !*path)
        return error::InvalidParameter;
    std::string resolved = resolvePath(path);
    struct stat status;
    // lstat looks at the link itself, where stat would hide it and the rename would then replace
    // the link.
    if (lstat(resolved.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return lastErrorCode();
        target = resolved;
        return error::Success;
    }
    if (S_ISLNK(status.st_mode)) {
        char* real = realpath(resolved.c_str(), nullptr);
        if (!real)
            return error::AccessDenied;
        resolved = real;
        std::free(real);
        // status still describes the link, so the file it leads to is examined before the
        // regular-file test below.
        if (stat(resolved.c_str(), &status) != 0)
            return error::AccessDenied;
    }
    if (!S_ISREG(status.st_mode))
        return error::AccessDenied;
    target = resolved;
    return error::Success;
}

uint32_t writeFileReplacing(const char* path, const void* data, std::size_t size)
{
    if (!path || !*path || (!data && size))
        return error::InvalidParameter;
    std::string target;
    if (const uint32_t refused = findReplaceTarget(path, target))
        return refused;
    // The process ID separates processes and the counter separates threads and calls, so
    // concurrent writers do not share a temporary file. With a 20-character ID and a 10-digit
    // counter the suffix takes 37 bytes, terminator included.
    static std::atomic<uint32_t> serial{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()),
                  static_cast<unsigned>(serial.fetch_add(1)));
    const std::string temporary = target + suffix;

    File file;
    if (!file.open(temporary.c_str(), File::Mode::WriteTruncate))
        return file.lastError();
    uint32_t result = error::Success;
    // The flush comes before the rename; otherwise a crash could leave the new name on data that
    // never reached the device.
    if (!file.write(data, size) || !file.flushToDisk())
        result = file.lastError();
    // close runs even after a failed write, but its error is reported only when no earlier one was
    // noted.
    if (!file.close() && result == error::Success)
        result = file.lastError();
    if (result == error::Success && rename(temporary.c_str(), target.c_str()) != 0)
        result = lastErrorCode();
    // The error code is already saved, so a failing unlink cannot alter what is returned.
    if (result != error::Success)
        unlink(temporary.c_str());
    return result;
}

} // namespace qorv::os
