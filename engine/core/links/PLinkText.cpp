/*
 * Takes link texts apart and puts them together. Reading goes through split, which cuts at the
 * first "#" and leaves the folder stripping to fileNamePart; namesDatabase builds on split to
 * match a text with a database. format goes the other way, from a proxy's target to the text a
 * writer stores. The parts point into the caller's text, so they last no longer than it does.
 */
#include "engine/core/links/PLinkText.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkProxyBase.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

const char PLinkText::kDefaultObjectName[] = "object";

void PLinkText::fileNamePart(const char* text, const char** start, size_t* length)
{
    // The search for separators ends at the "#", so a slash in an object name has no effect:
    // "maps/town.db#a/b" gives "town.db", length 7.
    const char* end = std::strchr(text, '#');
    if (!end)
        end = text + std::strlen(text);
    const char* begin = text;
    for (const char* c = text; c < end; ++c) {
        if (*c == '/' || *c == '\\')
            begin = c + 1;
    }
    *start = begin;
    *length = size_t(end - begin);
}

bool PLinkText::split(const char* text, PLinkTextParts* parts)
{
    if (!text || !parts)
        return false;
    *parts = PLinkTextParts{};
    const char* hash = std::strchr(text, '#');
    if (hash)
        parts->objectName = hash + 1;
    if (hash == text)
        return true;
    // An empty text arrives here too and gets a non-null database of length 0, unlike "#name",
    // whose database stays null.
    parts->database = text;
    parts->databaseLength = hash ? size_t(hash - text) : std::strlen(text);
    fileNamePart(text, &parts->fileName, &parts->fileNameLength);
    return true;
}

bool PLinkText::isConfinedDatabasePart(const char* database, size_t length)
{
    if (!database || length == 0)
        return false;
    if (database[0] == '/' || database[0] == '\\')
        return false;
    size_t componentStart = 0;
    // The loop runs one step past the last character so that a final component without a separator
    // is tested too: in "a/.." the check at i = 4 finds the two dots starting at 2. That step
    // reads no character, because the part is not terminated.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && database[i] == ':')
            return false;
        if (i == length || database[i] == '/' || database[i] == '\\') {
            if (i - componentStart == 2 && database[componentStart] == '.' &&
                database[componentStart + 1] == '.')
                return false;
            componentStart = i + 1;
        }
    }
    return true;
}

bool PLinkText::namesDatabase(const char* text, const PDatabase* database)
{
    PLinkTextParts parts;
    if (!database || !database->getName() || !split(text, &parts) || !parts.database)
        return false;
    const char* name = database->getName();
    // The lengths are compared first because fileName runs on into "#" and the object name.
    return std::strlen(name) == parts.fileNameLength &&
           std::memcmp(name, parts.fileName, parts.fileNameLength) == 0;
}

PResult PLinkText::format(PDynamicString* out, const PLinkProxyBase& proxy, const PDatabase* writing,
                          bool* noSave)
{
    if (!out)
        return P_NULL_POINTER;
    if (noSave)
        *noSave = false;
    // Cleared before anything can fail, so each later return without a text leaves the output
    // empty.
    out->clear();
    const PObject* target = proxy.getTarget();
    if (!target) {
        // An unresolved link keeps the text it was read with.
        PDynamicString kept;
        if (PLinkResolver::getLinkText(&kept, proxy) == P_OK)
            *out = kept;
        return P_OK;
    }
    // Tested before the name, so an unnamed target with this flag is no error. The empty text
    // looks like "no link"; *noSave tells the two apart.
    if (target->getNoSave()) {
        if (noSave)
            *noSave = true;
        return P_OK;
    }
    const char* name = target->getName();
    if (!name)
        return P_NOT_FOUND;
    const PDatabase* database = target->getDatabase();
    const char* databaseName = "";
    // For a target in the database being written the name stays empty, which yields the "#name"
    // form.
    if (database != writing) {
        databaseName = database ? database->getName() : nullptr;
        if (!databaseName)
            return P_NOT_FOUND;
    }
    const size_t databaseLength = std::strlen(databaseName);
    const size_t nameLength = std::strlen(name);
    // Two extra bytes hold the "#" and the terminator: "db" and "lamp" need 2 + 4 + 2 = 8.
    char* text = PStringHeap::allocate(databaseLength + nameLength + 2);
    if (!text)
        return P_OUT_OF_MEMORY;
    std::memcpy(text, databaseName, databaseLength);
    text[databaseLength] = '#';
    std::memcpy(text + databaseLength + 1, name, nameLength + 1);
    const PResult result = out->assign(text);
    PStringHeap::free(text);
    return result;
}

} // namespace Zaviz
