/*
 * Keeps two ordered folder lists behind one mutex and hands them out one folder at a time. Adding
 * and removing both pass the folder through normaliseFolder first, so entries compare as plain
 * strings and differently written separators meet in one entry. A walk copies its list under the
 * lock and calls the visitor with the lock released.
 */
#include "engine/core/database/PSearchPath.h"

#include <mutex>
#include <string>
#include <vector>

namespace Zaviz {

namespace {

struct SearchLists {
    std::mutex guard;
    std::vector<std::string> after;
    std::vector<std::string> before;
};

SearchLists& lists()
{
    // Never destroyed: streams may be opened while static objects go.
    static SearchLists* const instance = new SearchLists;
    return *instance;
}

bool contains(const std::vector<std::string>& list, const char* folder)
{
    for (const std::string& entry : list) {
        if (entry == folder)
            return true;
    }
    return false;
}

bool removeFolder(std::vector<std::string>& list, const char* folder)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == folder) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

// Copies character by character, leaving out a separator that follows another: "file:a\b//c/"
// becomes "file:a/b/c".
PResult normaliseFolder(const char* folder, char* out, uint32_t size)
{
    if (!folder || !out)
        return P_NULL_POINTER;
    uint32_t length = 0;
    bool lastWasSeparator = false;
    for (const char* c = folder; *c; ++c) {
        const bool separator = *c == '/' || *c == '\\';
        // "file://" keeps the doubled separator right after its scheme.
        if (separator && lastWasSeparator && !(length >= 2 && out[length - 2] == ':'))
            continue;
        // One byte stays reserved for the terminator, so a size of 1024 takes at most 1,023
        // characters. On overflow out becomes an empty string, or stays untouched when size is 0.
        if (length + 1 >= size) {
            if (size)
                out[0] = '\0';
            return P_INSUFFICIENT_DATA;
        }
        out[length++] = separator ? '/' : *c;
        lastWasSeparator = separator;
    }
    // A lone "/" and a separator right after a colon, as in "file:/", are kept.
    if (length > 1 && out[length - 1] == '/' && out[length - 2] != ':')
        --length;
    if (size == 0)
        return P_INSUFFICIENT_DATA;
    out[length] = '\0';
    return P_OK;
}

PResult addSearchPath(const char* folder, bool before)
{
    char normalised[kSearchPathCapacity];
    const PResult result = normaliseFolder(folder, normalised, sizeof normalised);
    if (result != P_OK)
        return result;
    SearchLists& l = lists();
    std::lock_guard<std::mutex> lock(l.guard);
    std::vector<std::string>& list = before ? l.before : l.after;
    // Only the chosen list is checked, so a folder can stand in both; adding it again keeps its
    // old position.
    if (!contains(list, normalised))
        list.emplace_back(normalised);
    return P_OK;
}

PResult removeSearchPath(const char* folder)
{
    char normalised[kSearchPathCapacity];
    if (normaliseFolder(folder, normalised, sizeof normalised) != P_OK)
        return P_INVALID_ARGUMENT;
    SearchLists& l = lists();
    std::lock_guard<std::mutex> lock(l.guard);
    // Both removals run before their results are joined: calling them inside the || would skip the
    // second list whenever the first had the folder.
    const bool fromAfter = removeFolder(l.after, normalised);
    const bool fromBefore = removeFolder(l.before, normalised);
    return fromAfter || fromBefore ? P_OK : P_INVALID_ARGUMENT;
}

void clearSearchPaths()
{
    SearchLists& l = lists();
    std::lock_guard<std::mutex> lock(l.guard);
    l.after.clear();
    l.before.clear();
}

void forEachSearchPath(bool before, bool (*visit)(const char* folder, void* userData), void* userData)
{
    if (!visit)
        return;
    // A copy, so that a visitor may open streams (and search again) freely.
    std::vector<std::string> copy;
    {
        SearchLists& l = lists();
        std::lock_guard<std::mutex> lock(l.guard);
        copy = before ? l.before : l.after;
    }
    for (const std::string& folder : copy) {
        if (!visit(folder.c_str(), userData))
            return;
    }
}

} // namespace Zaviz
