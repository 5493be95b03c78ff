// One file of a save job: its name inside the job's container, the caller's
// buffer that is written from or read into, and whether the file was done.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"

struct KdSaveFileEntry {
    // A plain file name of at most 12 characters ("OPTIONS.SAV").
    KdStringStatic<13> name;
    // The caller's buffer; it outlives the job.
    void* data = nullptr;
    // Bytes to write, or bytes to read.
    uint32_t size = 0;
    // Set by the worker when the file was written or read completely.
    bool done = false;
    // A failure of an optional file does not stop the pass or fail the job.
    bool optional = false;
};
