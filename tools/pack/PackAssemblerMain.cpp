// qorvpack: assembles the text form of a script pack into a pack image.
//   qorvpack <source.lsa> <output.sccb>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/pack/KdLSPackAssembler.h"

// Exit status is 2 for a wrong argument count, 1 for a read, assembly or write failure, and 0 on
// success.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorvpack <source> <output.sccb>\n");
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "qorvpack: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream source;
    source << input.rdbuf();
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    if (!assembler.Assemble(source.str(), image)) {
        std::fprintf(stderr, "%s:%s\n", argv[1], assembler.GetError().c_str());
        return 1;
    }
    // Opened only after assembly has succeeded, because trunc empties an existing file; a source
    // error therefore leaves the previous image intact.
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closing flushes buffered bytes, so a late write error sets the stream state before the test
    // below.
    output.close();
    if (!output) {
        std::fprintf(stderr, "qorvpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
