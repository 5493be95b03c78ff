/*
 * Turns HLSL text into the declarations a compiler needs (structs, global variables, function
 * signatures) and gives variables their constant or sampler registers. D3D9ParseShaderSource runs
 * a Parser, which first cuts the whole text into tokens and then reads one top-level declaration
 * at a time into the D3D9ShaderSource, stopping at the first error. Function bodies, initializers
 * and annotations are only skipped as balanced groups. The semantic helpers then map the names
 * found there to usage numbers and back. D3D9RegisterAllocator sizes a variable through
 * D3D9ShaderRegistersPerElement, whose struct indices refer to the same source, and keeps its
 * counters from call to call.
 */
#include "platform/d3d9/D3D9ShaderSource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// End is a real token at the back of the list, so the parser can look at the current token without
// first asking whether one is left.
enum class TokenKind {
    Identifier,
    Number,
    String,
    Punctuation,
    End,
};

// A String token's text leaves out the quotes, a Punctuation token holds exactly one character,
// and End has no text. The line is where the token starts and goes into error messages.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    uint32_t line = 0;
};

// The position in this table is the usage number that D3D9ParseSemantic returns and
// D3D9SemanticName takes, so the order must stay as it is. Both functions also use the literal 14
// as the table's length; an added name needs that number raised in both.
const char* const kUsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                   "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                   "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};

std::string Upper(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A recursive descent parser over a token list that Tokenize completes before any reading starts.
// Since m_tokens does not change afterwards, the methods can hold references to tokens across
// calls of Next. Methods that return bool have already written their message when they return
// false, so callers just pass the false on.
class Parser {
public:
    Parser(const char* text, size_t length, D3D9ShaderSource& source, std::string& errors)
        : m_text(text), m_length(length), m_source(source), m_errors(errors)
    {
        // A terminating zero is part of some callers' lengths.
        if (m_length > 0 && m_text[m_length - 1] == '\0')
            --m_length;
        // Cuts the text at its first zero byte, wherever that is, so anything behind an embedded
        // zero is not parsed.
        m_length = strnlen(m_text, m_length);
    }

    bool Run()
    {
        if (!Tokenize())
            return false;
        // The loop ends because TopLevel either uses up at least one token or returns false.
        // Whatever was stored before an error stays in the source.
        while (Peek().kind != TokenKind::End)
            if (!TopLevel())
                return false;
        return true;
    }

private:
    // Adds a line such as "(12): error: message" to the listing and returns false in every case,
    // so that a caller can report and leave with a single return statement.
    bool Error(uint32_t line, const std::string& message)
    {
        m_errors.append("(").append(std::to_string(line)).append("): error: ").append(message).append("\n");
        return false;
    }

    // Splits the text into tokens and drops white space, comments and the accepted directives. It
    // must count newlines in every branch that can pass one, or the line numbers in later errors
    // would drift.
    bool Tokenize()
    {
        uint32_t line = 1;
        // True until the line's first token. White space and comments leave it alone, so an
        // indented '#' still starts a directive, while a '#' after a token becomes ordinary
        // punctuation.
        bool lineStart = true;
        size_t i = 0;
        while (i < m_length) {
            const char c = m_text[i];
            if (c == '\n') {
                ++line;
                lineStart = true;
                ++i;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < m_length && m_text[i + 1] == '/') {
                // Stops on the newline without taking it, so that the branch above counts the line
                // and sets lineStart again.
                while (i < m_length && m_text[i] != '\n')
                    ++i;
                continue;
            }
            if (c == '/' && i + 1 < m_length && m_text[i + 1] == '*') {
                // Kept because line moves on inside the comment; the error should point to where
                // the comment opened, not to the end of the text.
                const uint32_t startLine = line;
                i += 2;
                while (i + 1 < m_length && !(m_text[i] == '*' && m_text[i + 1] == '/')) {
                    if (m_text[i] == '\n')
                        ++line;
                    ++i;
                }
                if (i + 1 >= m_length)
                    return Error(startLine, "unterminated comment");
                i += 2;
                continue;
            }
            if (c == '#' && lineStart) {
                size_t end = i + 1;
                while (end < m_length && m_text[end] != '\n')
                    ++end;
                std::string directive(m_text + i + 1, end - i - 1);
                size_t first = directive.find_first_not_of(" \t");
                directive = first == std::string::npos ? std::string() : directive.substr(first);
                if (directive.rfind("pragma", 0) != 0 && directive.rfind("line", 0) != 0)
                    return Error(line, "unsupported preprocessor directive '#" + directive + "'");
                i = end;
                continue;
            }
            lineStart = false;
            Token token;
            token.line = line;
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t end = i;
                while (end < m_length &&
                       (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_'))
                    ++end;
                token.kind = TokenKind::Identifier;
                token.text.assign(m_text + i, end - i);
                i = end;
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i + 1 < m_length &&
                        std::isdigit(static_cast<unsigned char>(m_text[i + 1])))) {
                size_t end = i;
                // Letters are taken along, so "1.5f" and "0x1F" are one token each. A sign belongs
                // to the number only straight after an 'e' or 'E': "2e-3" is one token, but "2-3"
                // is three. The look back at end - 1 stays inside the token, as its first
                // character is a digit or a dot.
                while (end < m_length &&
                       (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '.' ||
                        ((m_text[end] == '-' || m_text[end] == '+') &&
                         (m_text[end - 1] == 'e' || m_text[end - 1] == 'E'))))
                    ++end;
                token.kind = TokenKind::Number;
                token.text.assign(m_text + i, end - i);
                i = end;
            } else if (c == '"') {
                size_t end = i + 1;
                while (end < m_length && m_text[end] != '"' && m_text[end] != '\n')
                    ++end;
                if (end >= m_length || m_text[end] != '"')
                    return Error(line, "unterminated string");
                token.kind = TokenKind::String;
                token.text.assign(m_text + i + 1, end - i - 1);
                i = end + 1;
            } else if (std::isprint(static_cast<unsigned char>(c))) {
                token.kind = TokenKind::Punctuation;
                // Operators are not joined: "<<" or "==" comes out as two tokens. SkipGroup
                // depends on this to count nested '<' and '>' one by one.
                token.text.assign(1, c);
                ++i;
            } else {
                return Error(line, "unexpected character");
            }
            m_tokens.push_back(std::move(token));
        }
        // The closing token has kind End by default. Peek and Next rely on it: it keeps m_tokens
        // from being empty, even for an empty text.
        Token end;
        end.line = line;
        m_tokens.push_back(end);
        return true;
    }

    const Token& Peek(size_t ahead = 0) const
    {
        const size_t index = m_position + ahead;
        // Looking past the end gives the End token again, so a lookahead needs no bounds check.
        return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
    }
    const Token& Next()
    {
        const Token& token = Peek();
        // The position never moves beyond the End token, so repeated calls there keep returning
        // End. A loop over Next must therefore test for End itself or it would not finish.
        if (m_position + 1 < m_tokens.size())
            ++m_position;
        return token;
    }
    bool IsPunct(const char* text, size_t ahead = 0) const
    {
        const Token& token = Peek(ahead);
        return token.kind == TokenKind::Punctuation && token.text == text;
    }
    // Takes the given punctuation or reports what stands in its place. On a mismatch the token is
    // not consumed.
    bool Expect(const char* text)
    {
        if (!IsPunct(text))
            return Error(Peek().line,
                         std::string("expected '") + text + "' before '" + Describe(Peek()) + "'");
        Next();
        return true;
    }
    static std::string Describe(const Token& token)
    {
        return token.kind == TokenKind::End ? std::string("end of text") : token.text;
    }

    // Skips a balanced group that starts at the current opening token.
    bool SkipGroup(const char* open, const char* close)
    {
        // Remembers the opening token's line, since a missing closing token only shows at the end
        // of the text.
        const uint32_t line = Peek().line;
        int depth = 0;
        // The test comes after the body because depth is 0 until the opening token has been taken.
        // Only the given pair is counted: for "{ a { b } c }" depth goes 1, 2, 1, 0 and the token
        // after the last '}' is then the current one. Brackets of other kinds pass as plain
        // tokens.
        do {
            const Token& token = Next();
            if (token.kind == TokenKind::End)
                return Error(line, std::string("unbalanced '") + open + "'");
            if (token.kind == TokenKind::Punctuation && token.text == open)
                ++depth;
            else if (token.kind == TokenKind::Punctuation && token.text == close)
                --depth;
        } while (depth > 0);
        return true;
    }

    // Skips an initializer up to (not including) a ',' or ';' at depth 0.
    bool SkipInitializer()
    {
        // Braces and parentheses are skipped whole because they may hold the very tokens that end
        // the loop: the commas of "float2(0, 1)" or the semicolons inside a "sampler_state { ...
        // }" block belong to the value, not to the declaration.
        while (!IsPunct(";") && !IsPunct(",")) {
            if (Peek().kind == TokenKind::End)
                return Error(Peek().line, "unterminated initializer");
            if (IsPunct("{")) {
                if (!SkipGroup("{", "}"))
                    return false;
            } else if (IsPunct("(")) {
                if (!SkipGroup("(", ")"))
                    return false;
            } else {
                Next();
            }
        }
        return true;
    }

    // Accepts one digit from 1 to 4 and leaves value untouched otherwise.
    static bool Dimension(char c, uint32_t& value)
    {
        if (c < '1' || c > '4')
            return false;
        value = static_cast<uint32_t>(c - '0');
        return true;
    }

    // Resolves a token that the caller has already consumed. Structs declared so far are tried
    // first, so a struct's name wins over a built-in type of the same spelling. Then come the
    // words matched whole, and last the scalar names with a size suffix.
    bool ReadType(const Token& token, D3D9ShaderType& type, bool allowVoid)
    {
        type = {};
        type.name = token.text;
        if (token.kind != TokenKind::Identifier)
            return Error(token.line, "expected a type before '" + Describe(token) + "'");
        for (size_t i = 0; i < m_source.structs.size(); ++i)
            if (m_source.structs[i].name == token.text) {
                type.base = D3D9ShaderBaseType::Struct;
                type.structIndex = static_cast<int32_t>(i);
                return true;
            }
        const std::string& name = token.text;
        if (name == "void") {
            if (!allowVoid)
                return Error(token.line, "'void' is not a variable type");
            // Leaves the base that the reset at the top gave it; TopLevel's later test for Void
            // relies on that.
            return true;
        }
        if (name == "vector") {
            type.base = D3D9ShaderBaseType::Float;
            type.columns = 4;
            type.vector = true;
            return true;
        }
        if (name == "matrix") {
            type.base = D3D9ShaderBaseType::Float;
            type.rows = type.columns = 4;
            type.matrix = true;
            return true;
        }
        static const struct {
            const char* name;
            D3D9ShaderBaseType base;
        } kObjects[] = {
            {"sampler", D3D9ShaderBaseType::Sampler},
            {"sampler1d", D3D9ShaderBaseType::Sampler1D},
            {"sampler2d", D3D9ShaderBaseType::Sampler2D},
            {"sampler3d", D3D9ShaderBaseType::Sampler3D},
            {"samplercube", D3D9ShaderBaseType::SamplerCube},
            {"samplerrect", D3D9ShaderBaseType::SamplerRect},
            {"texture", D3D9ShaderBaseType::Texture},
            {"texture1d", D3D9ShaderBaseType::Texture1D},
            {"texture2d", D3D9ShaderBaseType::Texture2D},
            {"texture3d", D3D9ShaderBaseType::Texture3D},
            {"texturecube", D3D9ShaderBaseType::TextureCube},
        };
        // Object types are matched without regard to case, so "sampler2D" and "Sampler2D" are the
        // same type. The scalar names below are matched exactly as written.
        const std::string lower = Lower(name);
        for (const auto& object : kObjects)
            if (lower == object.name) {
                type.base = object.base;
                return true;
            }
        static const struct {
            const char* name;
            D3D9ShaderBaseType base;
        } kScalars[] = {
            {"float", D3D9ShaderBaseType::Float}, {"half", D3D9ShaderBaseType::Half},
            {"fixed", D3D9ShaderBaseType::Fixed}, {"double", D3D9ShaderBaseType::Double},
            {"int", D3D9ShaderBaseType::Int},     {"uint", D3D9ShaderBaseType::Uint},
            {"bool", D3D9ShaderBaseType::Bool},
        };
        for (const auto& scalar : kScalars) {
            const size_t prefix = std::strlen(scalar.name);
            if (name.compare(0, prefix, scalar.name) != 0)
                continue;
            // What follows the scalar name decides the shape. For "float4x3" the suffix is "4x3",
            // which gives 4 rows and 3 columns; "float3" gives 3 columns and sets vector; a bare
            // "float" sets neither flag. A suffix such as "5" or "3x7" fits no case and ends as an
            // unknown type.
            const std::string suffix = name.substr(prefix);
            type.base = scalar.base;
            if (suffix.empty())
                return true;
            if (suffix.size() == 1 && Dimension(suffix[0], type.columns)) {
                type.vector = true;
                return true;
            }
            if (suffix.size() == 3 && suffix[1] == 'x' && Dimension(suffix[0], type.rows) &&
                Dimension(suffix[2], type.columns)) {
                type.matrix = true;
                return true;
            }
        }
        return Error(token.line, "unknown type '" + name + "'");
    }

    // ": SEMANTIC" and ": register(xN)" clauses, in any number.
    bool ReadSemantics(D3D9ShaderVariable& variable, bool allowRegister)
    {
        // Each pass handles one clause, so "float4 a : COLOR : register(c3)" sets both the
        // semantic and the register. When a kind of clause is repeated, the last one stands.
        while (IsPunct(":")) {
            Next();
            const Token& token = Next();
            if (token.kind != TokenKind::Identifier)
                return Error(token.line, "expected a semantic after ':'");
            if (token.text == "register") {
                if (!allowRegister)
                    return Error(token.line, "a register binding is not allowed here");
                if (!Expect("("))
                    return false;
                const Token& reg = Next();
                // Only a lower-case 'c' or 's' followed by nothing but digits is taken: "c12"
                // gives class 'c' and index 12. A bare "c" is refused by the length test.
                if (reg.kind != TokenKind::Identifier || reg.text.size() < 2 ||
                    (reg.text[0] != 'c' && reg.text[0] != 's'))
                    return Error(reg.line, "unsupported register '" + Describe(reg) + "'");
                for (size_t i = 1; i < reg.text.size(); ++i)
                    if (!std::isdigit(static_cast<unsigned char>(reg.text[i])))
                        return Error(reg.line, "unsupported register '" + reg.text + "'");
                variable.registerClass = reg.text[0];
                // Setting an index of 0 or more is what marks the variable as bound;
                // D3D9RegisterAllocator::Allocate tests for that.
                variable.registerIndex = std::atoi(reg.text.c_str() + 1);
                if (!Expect(")"))
                    return false;
            } else if (token.text == "packoffset") {
                return Error(token.line, "packoffset is not supported");
            } else {
                // Stored in upper case, so "TexCoord0" and "TEXCOORD0" end up the same.
                variable.semantic = Upper(token.text);
            }
        }
        return true;
    }

    // Reads an optional "[n]". Without one, arraySize stays as it was, and the register code
    // counts a size of 0 as one element.
    bool ReadArray(D3D9ShaderVariable& variable)
    {
        if (!IsPunct("["))
            return true;
        Next();
        const Token& size = Next();
        // The size must be a plain decimal literal, so an expression, a named constant or "0x10"
        // is refused. The limit of six digits keeps the value at 999999 or less, well within the
        // range of atoi.
        if (size.kind != TokenKind::Number ||
            size.text.find_first_not_of("0123456789") != std::string::npos || size.text.size() > 6 ||
            std::atoi(size.text.c_str()) <= 0)
            return Error(size.line, "an array size must be a positive whole number");
        variable.arraySize = static_cast<uint32_t>(std::atoi(size.text.c_str()));
        // Caught here to give a clearer message than the later complaint about an unexpected '['.
        if (IsPunct("]", 0) && IsPunct("[", 1))
            return Error(size.line, "arrays of arrays are not supported");
        return Expect("]");
    }

    // Modifiers before a declaration; false on an error.
    bool ReadModifiers(D3D9ShaderVariable& variable, bool parameter)
    {
        // Takes words for as long as they are modifiers and stops in front of the first other one,
        // normally the type. "in", "out" and "inout" count only for parameters; in other places
        // they are left to be read as a type name.
        for (;;) {
            const Token& token = Peek();
            if (token.kind != TokenKind::Identifier)
                return true;
            const std::string& word = token.text;
            if (word == "uniform")
                variable.uniform = true;
            else if (word == "static")
                variable.isStatic = true;
            else if (word == "row_major")
                variable.rowMajor = true;
            else if (word == "const" || word == "extern" || word == "shared" || word == "volatile" ||
                     word == "column_major" || word == "inline")
                ;
            else if (parameter && word == "in")
                variable.direction = D3D9ShaderDirection::In;
            else if (parameter && word == "out")
                variable.direction = D3D9ShaderDirection::Out;
            else if (parameter && word == "inout")
                variable.direction = D3D9ShaderDirection::InOut;
            else
                return true;
            Next();
        }
    }

    // Reads a struct from its keyword to the semicolon behind the closing brace. A variable
    // declared in the same statement, as in "struct S { ... } s;", is refused by the final Expect.
    bool ReadStruct()
    {
        const Token& keyword = Next();
        const Token& name = Next();
        if (name.kind != TokenKind::Identifier)
            return Error(keyword.line, "a struct needs a name");
        for (const D3D9ShaderStruct& existing : m_source.structs)
            if (existing.name == name.text)
                return Error(name.line, "struct '" + name.text + "' is declared twice");
        D3D9ShaderStruct structure;
        structure.name = name.text;
        if (!Expect("{"))
            return false;
        while (!IsPunct("}")) {
            if (Peek().kind == TokenKind::End)
                return Error(keyword.line, "unterminated struct '" + name.text + "'");
            D3D9ShaderVariable member;
            if (!ReadModifiers(member, false))
                return false;
            const Token& typeToken = Next();
            if (!ReadType(typeToken, member.type, false))
                return false;
            do {
                if (IsPunct(","))
                    Next();
                // Each name starts from a fresh copy of the shared type and modifiers, so in
                // "float3 a[2], b : NORMAL;" the array size stays with a and the semantic with b.
                D3D9ShaderVariable declared = member;
                const Token& memberName = Next();
                if (memberName.kind != TokenKind::Identifier)
                    return Error(memberName.line,
                                 "expected a member name before '" + Describe(memberName) + "'");
                declared.name = memberName.text;
                declared.line = memberName.line;
                if (!ReadArray(declared) || !ReadSemantics(declared, false))
                    return false;
                structure.members.push_back(declared);
            } while (IsPunct(","));
            if (!Expect(";"))
                return false;
        }
        Next();
        if (structure.members.empty())
            return Error(name.line, "struct '" + name.text + "' has no members");
        // Added only after all members have been read, so a member cannot have its own struct as
        // its type and structIndex always points to an earlier entry. The recursion in
        // D3D9ShaderRegistersPerElement comes to an end because of this order.
        m_source.structs.push_back(std::move(structure));
        return Expect(";");
    }

    // Reads the list with both parentheses. "()" and "(void)" both give no parameters; "(void)"
    // needs its own test because ReadType refuses void here.
    bool ReadParameters(D3D9ShaderFunction& function)
    {
        if (!Expect("("))
            return false;
        if (IsPunct(")")) {
            Next();
            return true;
        }
        if (Peek().kind == TokenKind::Identifier && Peek().text == "void" && IsPunct(")", 1)) {
            Next();
            Next();
            return true;
        }
        for (;;) {
            D3D9ShaderVariable parameter;
            if (!ReadModifiers(parameter, true))
                return false;
            const Token& typeToken = Next();
            if (!ReadType(typeToken, parameter.type, false))
                return false;
            const Token& name = Next();
            if (name.kind != TokenKind::Identifier)
                return Error(name.line, "expected a parameter name before '" + Describe(name) + "'");
            parameter.name = name.text;
            parameter.line = name.line;
            if (!ReadArray(parameter) || !ReadSemantics(parameter, true))
                return false;
            // A default value is passed over, not stored. Groups in parentheses are skipped whole,
            // so the comma in "= float2(0, 1)" does not end the parameter.
            if (IsPunct("=")) {
                Next();
                while (!IsPunct(",") && !IsPunct(")")) {
                    if (Peek().kind == TokenKind::End)
                        return Error(name.line, "unterminated parameter list");
                    if (IsPunct("(")) {
                        if (!SkipGroup("(", ")"))
                            return false;
                    } else {
                        Next();
                    }
                }
            }
            function.parameters.push_back(std::move(parameter));
            if (IsPunct(")")) {
                Next();
                return true;
            }
            if (!Expect(","))
                return false;
        }
    }

    // Reads one declaration: a stray semicolon, a struct, a function or a list of global
    // variables. Functions and variables begin alike with modifiers, type and name; only the '('
    // after the name tells them apart.
    bool TopLevel()
    {
        const Token& first = Peek();
        if (IsPunct(";")) {
            Next();
            return true;
        }
        if (first.kind != TokenKind::Identifier)
            return Error(first.line, "unexpected '" + Describe(first) + "'");
        static const char* const kUnsupported[] = {"technique", "technique9", "technique10", "technique11",
                                                   "pass",      "cbuffer",    "tbuffer",     "typedef",
                                                   "namespace", "interface",  "class",       "asm"};
        // Refused by name at the start, because these words would otherwise fail later as unknown
        // types with a less helpful message.
        for (const char* word : kUnsupported)
            if (first.text == word)
                return Error(first.line, "'" + first.text + "' is not supported");
        if (first.text == "struct")
            return ReadStruct();

        D3D9ShaderVariable variable;
        if (!ReadModifiers(variable, false))
            return false;
        const Token& typeToken = Next();
        D3D9ShaderType type;
        // Void has to be allowed at this point, as it may be a return type. It is refused further
        // down, once the missing '(' shows that this is a variable.
        if (!ReadType(typeToken, type, true))
            return false;
        const Token& name = Next();
        if (name.kind != TokenKind::Identifier)
            return Error(name.line, "expected a name before '" + Describe(name) + "'");
        if (IsPunct("(")) {
            D3D9ShaderFunction function;
            function.name = name.text;
            function.returnType = type;
            if (!ReadParameters(function))
                return false;
            // A scratch variable that lets ReadSemantics serve for the return value too; only its
            // semantic is kept.
            D3D9ShaderVariable returned;
            if (!ReadSemantics(returned, false))
                return false;
            function.returnSemantic = returned.semantic;
            // A prototype is checked but not stored, so the functions list holds only functions
            // that have a body.
            if (IsPunct(";")) {
                Next();
                return true;
            }
            if (!IsPunct("{"))
                return Error(Peek().line, "expected a function body before '" + Describe(Peek()) + "'");
            // The body is passed over by counting braces, so a mistake inside it goes unnoticed
            // here as long as the braces match.
            if (!SkipGroup("{", "}"))
                return false;
            m_source.functions.push_back(std::move(function));
            return true;
        }
        if (type.base == D3D9ShaderBaseType::Void)
            return Error(typeToken.line, "'void' is not a variable type");
        variable.type = type;
        // One pass for each name in a list like "float4 a : register(c0), b[2];". All share the
        // type and modifiers in variable, while array size, semantic and register belong to the
        // single name. The order is fixed: array, semantics, annotation in '<' and '>', then
        // initializer.
        for (const Token* current = &name;;) {
            D3D9ShaderVariable declared = variable;
            declared.name = current->text;
            declared.line = current->line;
            if (!ReadArray(declared) || !ReadSemantics(declared, true))
                return false;
            if (IsPunct("<") && !SkipGroup("<", ">"))
                return false;
            if (IsPunct("=")) {
                Next();
                if (!SkipInitializer())
                    return false;
            }
            for (const D3D9ShaderVariable& existing : m_source.globals)
                if (existing.name == declared.name)
                    return Error(declared.line, "'" + declared.name + "' is declared twice");
            m_source.globals.push_back(std::move(declared));
            if (!IsPunct(","))
                break;
            Next();
            current = &Next();
            if (current->kind != TokenKind::Identifier)
                return Error(current->line, "expected a name after ','");
        }
        return Expect(";");
    }

    const char* m_text;
    size_t m_length;
    D3D9ShaderSource& m_source;
    std::string& m_errors;
    std::vector<Token> m_tokens;
    size_t m_position = 0;
};

} // namespace

const D3D9ShaderFunction* D3D9ShaderSource::FindFunction(const std::string& name) const
{
    // Names may repeat, since the parser does not refuse a second function of the same name; the
    // one that comes first in the text is returned. The pointer goes into the functions vector and
    // is valid only until that vector changes.
    for (const D3D9ShaderFunction& function : functions)
        if (function.name == name)
            return &function;
    return nullptr;
}

// Clears both outputs before parsing, so nothing is left over from an earlier call. A null text
// returns false with an empty listing; after other failures the listing holds the message.
bool D3D9ParseShaderSource(const char* text, size_t length, D3D9ShaderSource& source, std::string& errors)
{
    source = {};
    errors.clear();
    if (!text)
        return false;
    Parser parser(text, length, source, errors);
    return parser.Run();
}

// Splits a semantic into a table name and an optional index of one or two digits: "texcoord3"
// gives usage 5 and index 3, "COLOR" gives usage 10 and index 0. "TEXCOORD100" is refused for its
// three digits. When nothing matches, the result is false and both outputs keep their old values.
bool D3D9ParseSemantic(const std::string& semantic, uint32_t& usage, uint32_t& usageIndex)
{
    const std::string upper = Upper(semantic);
    size_t bestLength = 0;
    for (uint32_t i = 0; i < 14; ++i) {
        const size_t length = std::strlen(kUsageNames[i]);
        if (length > bestLength && upper.compare(0, length, kUsageNames[i]) == 0) {
            const std::string rest = upper.substr(length);
            // Also keeps names apart that begin alike: for "POSITIONT" the entry "POSITION" leaves
            // "T", which is not a digit, so only the longer entry matches.
            if (rest.size() > 2 || rest.find_first_not_of("0123456789") != std::string::npos)
                continue;
            bestLength = length;
            usage = i;
            usageIndex = rest.empty() ? 0u : static_cast<uint32_t>(std::atoi(rest.c_str()));
        }
    }
    return bestLength > 0;
}

const char* D3D9SemanticName(uint32_t usage)
{
    // A usage outside the table gives an empty string, not null, so the result can be used as text
    // directly.
    return usage < 14 ? kUsageNames[usage] : "";
}

// Counts the registers for one element; the variable's own array size is left for the caller to
// multiply in, while the array sizes of struct members are included. A struct of "float4x3 m;
// float3 v[2];" takes 3 + 1 * 2 = 5 registers when matrices are stored by columns.
uint32_t D3D9ShaderRegistersPerElement(const D3D9ShaderSource& source, const D3D9ShaderVariable& variable,
                                       bool rowsPerMatrix)
{
    const D3D9ShaderType& type = variable.type;
    if (type.base == D3D9ShaderBaseType::Struct) {
        uint32_t total = 0;
        if (type.structIndex >= 0 && static_cast<size_t>(type.structIndex) < source.structs.size())
            for (const D3D9ShaderVariable& member :
                 source.structs[static_cast<size_t>(type.structIndex)].members)
                total += D3D9ShaderRegistersPerElement(source, member, rowsPerMatrix) *
                         (member.arraySize ? member.arraySize : 1u);
        return total;
    }
    // Scalars and vectors take a whole register whatever their width, so a float and a float4 both
    // count 1.
    if (type.IsObject() || !type.matrix)
        return 1;
    // A float4x3 has 4 rows and 3 columns: 3 registers by columns, 4 by rows. The row_major flag
    // is read from the variable or struct member itself, not from the struct that holds it.
    return (rowsPerMatrix || variable.rowMajor) ? type.rows : type.columns;
}

// Samplers and constants are numbered separately, each from its own counter. A variable without a
// binding gets the next number of its kind; one with a register clause gets the number it names. A
// failure adds a message and leaves the counter as it was, so further variables can still be
// tried.
bool D3D9RegisterAllocator::Allocate(const D3D9ShaderVariable& variable, const std::string& name,
                                     uint32_t& index, std::string& errors)
{
    const bool sampler = variable.type.IsObject();
    const uint32_t elements = variable.arraySize ? variable.arraySize : 1u;
    const uint32_t count = D3D9ShaderRegistersPerElement(m_source, variable, m_rowsPerMatrix) * elements;
    uint32_t& next = sampler ? m_nextSampler : m_nextFloat;
    index = next;
    std::string line = "(";
    line.append(std::to_string(variable.line)).append("): error: ");
    if (variable.registerIndex >= 0) {
        if ((variable.registerClass == 's') != sampler) {
            errors += line + "register class does not match the type of '" + name + "'\n";
            return false;
        }
        index = static_cast<uint32_t>(variable.registerIndex);
    }
    // Added in 64 bits, so that a large index or count cannot wrap around and pass the test. A
    // sampler at s15 with one register just fits, as 15 + 1 is 16.
    if (static_cast<uint64_t>(index) + count > (sampler ? 16u : 256u)) {
        errors += line + "'" + name + "' does not fit in the constant registers\n";
        return false;
    }
    // The counter only moves up. A four-register matrix bound to c10 sets it to 14; a later
    // variable bound to c2 leaves it at 14, and the registers skipped below are not handed out to
    // variables without a binding.
    next = std::max(next, index + count);
    return true;
}
