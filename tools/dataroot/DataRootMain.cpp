// qorvdataroot: builds the demo data root.
//   qorvdataroot <source folder> <root>
#include <cstdio>

#include "tools/dataroot/KdDemoDataRoot.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorvdataroot <source folder> <root>\n");
        return 2;
    }
    KdDemoDataRoot builder;
    if (!builder.Build(argv[1], argv[2])) {
        std::fprintf(stderr, "qorvdataroot: %s\n", builder.GetError().c_str());
        return 1;
    }
    return 0;
}
