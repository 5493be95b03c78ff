/*
 * Takes paths apart and joins them by looking for separators, writing into the caller's strings.
 * FindFileNamePart decides where the file name starts for the title, extension, name and folder
 * functions, so that they agree; SplitPath searches its own converted copy.
 */
#include "framework/core/KdPath.h"

#include <cstring>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

int32_t Length(const char* text)
{
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

} // namespace

bool IsPathComponent(const char* name)
{
    return name && *name && !std::strpbrk(name, "/\\") && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

const char* FindFileNamePart(const char* path)
{
    if (!path)
        return "";
    const char* name = path;
    // Each separator moves the start on, so a path ending in one gives an empty name at its
    // terminator.
    for (const char* c = path; *c; ++c) {
        if (IsSeparator(*c))
            name = c + 1;
    }
    return name;
}

void SplitPath(const char* path, KdString& folder, KdString& file)
{
    KdStringCopy copy(path ? path : "");
    const int32_t length = copy.GetLength();
    KdStringCopy converted;
    converted.Reserve(length);
    for (int32_t i = 0; i < length; ++i) {
        const char c = copy.GetText()[i];
        converted.AppendChar(c == '/' ? '\\' : c);
    }
    int32_t last = -1;
    if (converted.FindLastChar('\\', last)) {
        // For "a/b.x" last is 1: folder gets "a" and file "b.x".
        folder.AssignRange(converted.GetText(), 0, last);
        file.AssignFrom(converted, last + 1);
    } else {
        folder.Assign("");
        file.Assign(converted);
    }
}

void JoinPath(const char* folder, const char* name, KdString& out)
{
    // The separator is written even for an empty folder: "" and "a" give "\a".
    out.Format("%s%c%s", folder ? folder : "", '\\', name ? name : "");
}

void GetFileTitle(const char* path, KdString& out)
{
    const char* name = FindFileNamePart(path);
    // The first '.' counts, not the last: "mesh.lod.bin" has the title "mesh" and the extension
    // "lod.bin".
    const char* dot = std::strchr(name, '.');
    out.AssignRange(name, 0, dot ? static_cast<int32_t>(dot - name) : Length(name));
}

void GetFileBaseName(const char* path, KdString& out)
{
    GetFileTitle(path, out);
}

void GetFileExtension(const char* path, KdString& out)
{
    const char* dot = std::strchr(FindFileNamePart(path), '.');
    out.Assign(dot ? dot + 1 : "");
}

void GetFileName(const char* path, KdString& out)
{
    out.Assign(FindFileNamePart(path));
}

void GetFolderName(const char* path, KdString& out)
{
    const char* name = FindFileNamePart(path);
    // A name that starts at path means no separator was found. Null is tested apart, because
    // FindFileNamePart answers it with a literal "".
    if (name == path || !path) {
        out.Assign("");
        return;
    }
    // Less one to leave out the separator: in "a\b\c" the name starts at 4, and 3 characters are
    // kept.
    out.AssignRange(path, 0, static_cast<int32_t>(name - path) - 1);
}

bool HasExtension(const char* path)
{
    return std::strchr(FindFileNamePart(path), '.') != nullptr;
}
