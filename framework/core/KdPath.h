// Name operations on data paths. Data paths use '\' between their parts (the
// search folders and the file table are written that way); '/' is accepted
// too, since the data root itself is a Linux path.
#pragma once

#include "framework/core/KdString.h"

// Splits the path at its last separator: folder gets the text before it,
// file the text after it (folder empty when there is none). Every '/' of the
// path becomes '\' first.
void SplitPath(const char* path, KdString& folder, KdString& file);
// folder, '\' and name.
void JoinPath(const char* folder, const char* name, KdString& out);

// The text after the last separator up to its first '.'.
void GetFileTitle(const char* path, KdString& out);
// The same as GetFileTitle: the file name without its folder and extension.
void GetFileBaseName(const char* path, KdString& out);
// The text after the first '.' of the file name; empty when there is none.
void GetFileExtension(const char* path, KdString& out);
// The text after the last separator.
void GetFileName(const char* path, KdString& out);
// The text before the last separator; empty when there is none.
void GetFolderName(const char* path, KdString& out);
// True when the file name holds a '.'.
bool HasExtension(const char* path);
// The file name part of the path (a pointer into it).
const char* FindFileNamePart(const char* path);
// True when the name is one path component: not empty, no '/' or '\', not
// "." or "..". A name from data that is joined to a folder must be one, so
// that it stays inside that folder.
bool IsPathComponent(const char* name);
