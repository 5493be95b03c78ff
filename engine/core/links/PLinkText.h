// Link texts: how a link is written in a scene file and read back.
//
//   ""           no link
//   "#name"      the object of that name in the owner's own database
//   "db#name"    the object of that name in database "db"
//   "db"         the object named "object" in database "db"
//
// The database part may carry folders; a database is identified by its
// file-name part alone (the text after the last "/" or "\" and before the
// "#"). Object names are compared exactly.
#pragma once

#include <cstddef>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDatabase;
class PDynamicString;
class PLinkProxyBase;

// The pieces of a link text, pointing into it (nothing is copied).
struct PLinkTextParts {
    // The text before the first "#", or the whole text when it has none; null
    // (length 0) when the text begins with "#". Not terminated.
    const char* database = nullptr;
    size_t databaseLength = 0;
    // The file-name part of the database part; null with it.
    const char* fileName = nullptr;
    size_t fileNameLength = 0;
    // The text after the first "#"; null when the text has no "#".
    const char* objectName = nullptr;
};

class PLinkText {
public:
    // The object a link text without "#" names in its database.
    static const char kDefaultObjectName[];

    // Splits the text; false for a null text.
    static bool split(const char* text, PLinkTextParts* parts);
    // The file-name part of a database name or link text: cut at its first
    // "#", after the later of its last "/" and last "\".
    static void fileNamePart(const char* text, const char** start, size_t* length);
    // Whether a database part names a file inside the search folders: a
    // relative path with no ".." component, not beginning with "/" or "\"
    // and without ":" (no drive letter, no stream scheme). Link texts come
    // from scene files, so the file must not choose where it is read from.
    static bool isConfinedDatabasePart(const char* database, size_t length);
    // Whether the text names the database (its file-name part equals the
    // database's name); false for texts beginning with "#".
    static bool namesDatabase(const char* text, const PDatabase* database);

    // The text with which a writer stores the link of the proxy, the
    // database `writing` being written:
    // - a target in that database: "#" and the target's name;
    // - a target in another database: its database's name, "#", the name;
    // - a target whose noSave flag is set: empty, with *noSave set (binary
    //   files mark it specially);
    // - no target: the kept text of its pending, failed or resolved record,
    //   else empty.
    // 0; 1 null out; 19 when the target has no name or lives in a database
    // without name; 13 when the text cannot be copied.
    static PResult format(PDynamicString* out, const PLinkProxyBase& proxy, const PDatabase* writing,
                          bool* noSave);
};

} // namespace Zaviz
