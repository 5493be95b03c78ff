// The program's usage page (qorv --help): its arguments, the command-file
// commands, the boot settings and the environment, each list printed from
// the table the program itself reads.
#pragma once

#include <cstdint>
#include <cstdio>

class CQORVUsage {
public:
    // Whether the arguments ask for the usage page ("-h" or "--help").
    static bool IsAsked(int32_t argumentCount, const char* const* arguments);
    static void Print(FILE* out);
};
