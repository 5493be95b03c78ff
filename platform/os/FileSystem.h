// Files and folders of the OS layer. Paths accept '\' and '/' as separators.
// Below the data root the game's paths may differ in letter case from the
// files on disk (the data was made on a case-insensitive system): a path
// there that is not found as written is looked up again ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorv::os {

// The path with every '\' turned into '/'.
std::string normalisePath(const char* path);

// Sets the folder below which the case-insensitive lookup applies; an empty
// or null root turns it off. Set once during boot, before other threads run.
void setDataRoot(const char* root);
std::string dataRoot();

// The normalised path; when nothing exists there and the path lies below the
// data root, the existing file or folder whose path matches it ignoring case
// (first in sorted order when several do), or, for a file still to be made,
// its folder found that way followed by the name as given.
std::string resolvePath(const char* path);

// Looks `relative` up below `root` component by component, ignoring ASCII
// letter case where the exact name is missing. out receives root + "/" + the
// names found on disk. False when some component has no match.
bool findCaseInsensitive(const char* root, const char* relative, std::string& out);

bool fileExists(const char* path); // a file that is not a folder
bool folderExists(const char* path);
// Creates one folder; true when it exists afterwards. privateToUser gives
// it mode 0700 (the per-user save folder), else 0755.
bool createFolder(const char* path, bool privateToUser = false);
// Creates the folder and every missing parent.
bool createFolders(const char* path, bool privateToUser = false);
bool removeFile(const char* path);
// Renames, replacing an existing target in one step.
bool renameFile(const char* from, const char* to);

// The names in a folder, without "." and "..", sorted by byte value so that
// every run lists them in one order. False (and nothing listed) when the
// path is not a readable folder. Folders are listed like files.
bool listFolder(const char* path, std::vector<std::string>& names);

// The block size of the file system holding path, 0 when unknown.
uint32_t fileSystemBlockSize(const char* path);

// The file a replacing write (a temporary file renamed over the target)
// takes the place of: the path itself when nothing or a regular file is
// there, and the regular file a symbolic link leads to, so that the link
// stays a link. A folder, FIFO, socket or device, and a link that leads to
// none or to such a thing, are refused with AccessDenied: a rename would
// put a plain file where the system keeps something else. Returns the
// error code; target receives the path on success.
uint32_t findReplaceTarget(const char* path, std::string& target);

// Writes a whole file so that a failure never leaves it half written: the
// bytes go to a temporary file beside it, are flushed to the device, and the
// temporary file is then renamed over the target. Returns the error code
// (0 on success, platform/os/ErrorCode.h); on failure the old file is intact.
// The target is found by findReplaceTarget.
uint32_t writeFileReplacing(const char* path, const void* data, std::size_t size);

} // namespace qorv::os
