// Turns the text form of a script pack (see README.md beside this file) into
// a byte-exact pack image: it interns the string area, computes the member
// counts, resolves labels into code indices and jump offsets, emits the
// prelude of extern classes every pack needs and checks the code-shape rules
// the interpreter relies on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KdLSPackAssembler {
public:
    // True and the image on success; false with GetError() ("line N: ...") otherwise.
    bool Assemble(const std::string& source, std::vector<uint8_t>& image);
    const std::string& GetError() const { return m_error; }

    // The extern classes declared at the start of every pack unless the
    // source says "noprelude".
    static const char* GetPrelude();

private:
    std::string m_error;
};
