/*
 * Turns assembler text into a binary pack image, laid out as a header, a string area, a code table
 * and a definition table. The text is split into token lines, options at its head are taken off,
 * and the rest is parsed in one pass: declarations fill lists of containers and top-level items,
 * and after the "code" line instructions and labels collect in a flat list. Labels are resolved
 * after that pass, so code and declarations may name labels defined further down. Writing comes
 * last and relies on those checks having passed. Parsed items keep pointers to their source lines
 * for error messages, so the line list must stay unchanged once parsing starts.
 */
#include "tools/pack/KdLSPackAssembler.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "framework/script/KdLSInstruction.h"
#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSValue.h"

namespace {

// Written in the same language as a source and run through the same parser ahead of it, so a
// source that declares its own class "Math" fails as declared twice unless it begins with
// noprelude. The classes are extern: their methods have no label and are written with address 0.
const char* const Prelude = "extern class string\n"
                            "  method operator+\n"
                            "  method operator+=\n"
                            "  method operator=\n"
                            "  method operator==\n"
                            "  method operator!=\n"
                            "  method Find\n"
                            "  method SubString\n"
                            "  method Replace\n"
                            "  method ToInt\n"
                            "  method ToFloat\n"
                            "  method ToBool\n"
                            "  method PrintInt\n"
                            "  method PrintFloat\n"
                            "  method GetLength\n"
                            "  method Serialize\n"
                            "  method DeSerialize\n"
                            "end\n"
                            "extern class Math\n"
                            "  method RandomBetween\n"
                            "  method RandomSelect\n"
                            "  method Floor\n"
                            "  method Mod\n"
                            "  method Abs\n"
                            "  method MinInt\n"
                            "  method MaxInt\n"
                            "  method MinFloat\n"
                            "  method MaxFloat\n"
                            "end\n"
                            "extern class Convert\n"
                            "  method IntToString\n"
                            "  method FloatToString\n"
                            "  method BoolToString\n"
                            "  method IntToFloat\n"
                            "  method FloatToInt\n"
                            "end\n";

struct Line {
    int number = 0;
    bool prelude = false;
    // Holds at least one token for a line that reaches the parser, because Split drops blank and
    // comment lines. The parser reads tokens[0] without a check on the strength of that. The
    // quoted list runs parallel to this one.
    std::vector<std::string> tokens;
    // Tokens written in double quotes (only texts may be).
    std::vector<bool> quoted;
};

// One record serves four kinds of member: a property uses type, a method label, a trigger
// condition, body and flag, and a listener the index of its own container. Labels are kept without
// their "@".
struct MemberDecl {
    enum Kind { Property, Method, Trigger, Listener };
    Kind kind = Property;
    std::string name;
    std::string type;
    std::string label;
    std::string condition;
    std::string body;
    // The word "none" stands for a trigger without a flag property. It is also written to the pack
    // as it is, so it cannot be swapped for an empty string here alone.
    std::string flag = "none";
    // An index into the container list rather than a pointer, since that vector moves its elements
    // as it grows.
    int listener = -1;
    const Line* line = nullptr;
};

// A listener's name is the full one, such as "Mach::Near". EmitContainer cuts it back to the short
// one.
struct ContainerDecl {
    uint8_t op = KdLSOp_Class;
    std::string name;
    bool isExtern = false;
    std::vector<MemberDecl> members;
    const Line* line = nullptr;
};

// The list of these keeps the order of the source, which becomes the order of the definition
// table. Listeners have no entry here, because they are written from within their machine.
struct TopDecl {
    enum Kind { Container, Global, RawOp };
    Kind kind = Container;
    int container = -1;
    std::string type;
    std::string name;
    bool autoNew = false;
    uint8_t op = 0;
};

// One future entry of the code table. For an operand, code holds the value's type and value its 32
// bits; for an operation, code is the operation and value stays 0.
struct CodeInstruction {
    uint8_t kind = KdLSInstructionKind_Operation;
    uint8_t code = 0;
    uint32_t value = 0;
    // A text gets its string offset in Emit, after the definitions have put their texts in the
    // string area. Until then value is 0 and the text itself is carried here.
    bool isString = false;
    std::string text;
    // For the offset operand of a jump: the label it reaches.
    std::string jumpLabel;
    // Points into the line list of the Assembly, like the line pointers of the declarations.
    const Line* line = nullptr;
};

// Holds the state of a single run. The lists, labels and options are not reset, so a second source
// needs a new object.
class Assembly {
public:
    // Holds the message of the latest Fail call. In the "call" and "local" instructions the
    // general usage message therefore replaces the one CheckName has just set for a bad name.
    std::string error;

    bool Run(const std::string& source, std::vector<uint8_t>& image)
    {
        std::vector<Line> sourceLines;
        // The source is split before the prelude because its leading options decide whether the
        // prelude is wanted.
        if (!Split(source, false, sourceLines))
            return false;
        size_t first = 0;
        if (!ReadOptions(sourceLines, first))
            return false;
        std::vector<Line> lines;
        if (m_prelude && !Split(Prelude, true, lines))
            return false;
        // The option lines are left out, and the source goes behind the prelude, so the prelude's
        // classes come first in the definition table.
        lines.insert(lines.end(), sourceLines.begin() + long(first), sourceLines.end());
        // From here on the elements must not move: the containers, members and instructions parsed
        // below point at them.
        m_lines.swap(lines);
        for (const Line& line : m_lines) {
            // ParseDeclaration sets m_inCode at the "code" line and nothing clears it, so lines
            // after it are all read as code and no declaration can follow.
            if (!(m_inCode ? ParseCode(line) : ParseDeclaration(line)))
                return false;
        }
        // Reached with a container still open when the source has no "code" line, as that line
        // itself refuses to come inside a container.
        if (!m_open.empty())
            return Fail(m_containers[size_t(m_open.back())].line,
                        "container \"" + m_containers[size_t(m_open.back())].name + "\" has no end");
        // CheckCode has to run first: it fills in the jump offsets and proves that the labels Emit
        // looks up exist.
        return CheckCode() && Emit(image);
    }

private:
    // Returns false so that a caller can report and leave in one statement. A null line gives the
    // message without a position.
    bool Fail(const Line* line, const std::string& message)
    {
        if (!line)
            error = message;
        else
            error = std::string(line->prelude ? "prelude line " : "line ") + std::to_string(line->number) +
                    ": " + message;
        return false;
    }

    // Cuts text into lines of tokens, where a token is a bare word or a double-quoted text. Line
    // numbers count blank lines too, although those are not stored.
    bool Split(const std::string& text, bool prelude, std::vector<Line>& lines)
    {
        size_t start = 0;
        int number = 0;
        // The "<=" lets the last line through when no newline ends it. At that line end equals the
        // text's size, so start moves one past it and the loop stops.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            Line line;
            line.number = ++number;
            line.prelude = prelude;
            std::string content = text.substr(start, end - start);
            size_t i = 0;
            while (i < content.size()) {
                char c = content[i];
                // Counting '\r' as a blank lets files with CRLF line ends parse the same way.
                if (c == ' ' || c == '\t' || c == '\r') {
                    ++i;
                } else if (c == '#') {
                    // A comment runs to the end of the line. Inside double quotes a '#' is read by
                    // the branch below and stays part of the text.
                    break;
                } else if (c == '"') {
                    std::string token;
                    ++i;
                    bool closed = false;
                    while (i < content.size()) {
                        char d = content[i++];
                        if (d == '"') {
                            closed = true;
                            break;
                        }
                        if (d == '\\' && i < content.size()) {
                            char e = content[i++];
                            token += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                        } else {
                            token += d;
                        }
                    }
                    if (!closed) {
                        lines.push_back(line);
                        return Fail(&lines.back(), "unterminated text");
                    }
                    line.tokens.push_back(token);
                    line.quoted.push_back(true);
                } else {
                    // A bare word also ends at '#' or a quote, so add#x gives the token "add", and
                    // str"ab" gives two tokens. The character at i is none of the delimiters here,
                    // so the token is not empty and the loop advances.
                    size_t tokenEnd = content.find_first_of(" \t\r#\"", i);
                    if (tokenEnd == std::string::npos)
                        tokenEnd = content.size();
                    line.tokens.push_back(content.substr(i, tokenEnd - i));
                    line.quoted.push_back(false);
                    i = tokenEnd;
                }
            }
            // An empty quoted text still counts as a token, so a line holding just "" is kept.
            if (!line.tokens.empty())
                lines.push_back(line);
            start = end + 1;
        }
        return true;
    }

    // Reads options up to the first line that is not one and leaves its index in first. A
    // malformed "noprelude x" ends the loop as well, and ParseDeclaration then rejects it with the
    // message that options come first.
    bool ReadOptions(const std::vector<Line>& lines, size_t& first)
    {
        for (first = 0; first < lines.size(); ++first) {
            const Line& line = lines[first];
            const std::string& word = line.tokens[0];
            if (word == "noprelude" && line.tokens.size() == 1) {
                m_prelude = false;
            } else if (word == "noshape" && line.tokens.size() == 1) {
                m_shape = false;
            } else if (word == "tag") {
                // The length must be exactly 4: the tag fills the first four bytes of the image,
                // and Emit's fixed string offset of 16 counts on it.
                if (line.tokens.size() != 2 || line.tokens[1].size() != 4)
                    return Fail(&line, "tag takes one word of 4 characters");
                m_tag = line.tokens[1];
            } else {
                break;
            }
        }
        return true;
    }

    // The parameter what opens the error message, for example "method name".
    bool CheckName(const Line* line, const std::string& name, const char* what)
    {
        if (name.empty())
            return Fail(line, std::string(what) + " is empty");
        // KdLSNameSize counts the closing zero byte, so the longest name accepted has KdLSNameSize
        // - 1 characters.
        if (name.size() >= size_t(KdLSNameSize))
            return Fail(line, std::string(what) + " \"" + name.substr(0, 32) + "...\" is longer than " +
                                  std::to_string(KdLSNameSize - 1) + " characters");
        // Texts in the string area end at a zero byte, so a name holding one would be cut short
        // there.
        if (name.find('\0') != std::string::npos)
            return Fail(line, std::string(what) + " holds a NUL character");
        return true;
    }

    // A lone "@" is refused, so a label name has at least one character. That is what lets an
    // empty jumpLabel mean "not a jump".
    static bool IsLabel(const std::string& token) { return token.size() > 1 && token[0] == '@'; }

    // The pointer is good until the next container is added, which may move the vector's storage.
    ContainerDecl* Current() { return m_open.empty() ? nullptr : &m_containers[size_t(m_open.back())]; }

    // Every name a container ends with, automatic ones included, is unique
    // within its kind (lookups take the first match).
    bool AddMemberName(const Line* line, ContainerDecl& container, int kind, const std::string& name)
    {
        // The index comes from pointer subtraction, so container must be an element of
        // m_containers and not a copy. Kind 0 holds properties, trigger flags and listeners, kind
        // 1 methods; a property and a method may thus share a name, while a flag and a property
        // may not.
        std::set<std::string>& names = m_memberNames[&container - m_containers.data()][kind];
        if (!names.insert(name).second)
            return Fail(line, "\"" + container.name + "\" already has a member \"" + name + "\"");
        return true;
    }

    // Registers a container, reserves the names of its automatic members and makes it the
    // innermost open one until its "end".
    bool OpenContainer(const Line& line, uint8_t op, bool isExtern)
    {
        // The name is the second word in "class Fuzz" but the third in "extern class Fuzz".
        size_t nameIndex = isExtern ? 2 : 1;
        if (line.tokens.size() != nameIndex + 1)
            return Fail(&line, "a container takes one name");
        const std::string& name = line.tokens[nameIndex];
        if (!CheckName(&line, name, "container name"))
            return false;
        // Valid up to the push_back below, which can move the containers; the listener branch
        // looks its machine up again for that reason.
        ContainerDecl* enclosing = Current();
        ContainerDecl container;
        container.op = op;
        container.isExtern = isExtern;
        container.line = &line;
        if (op == KdLSOp_Listener) {
            if (!enclosing || enclosing->op != KdLSOp_Machine)
                return Fail(&line, "a listener belongs directly inside a machine");
            // The machine's name in front lets two machines each have a listener "Near". The
            // result is longer than the checked short name, so its length is checked once more.
            container.name = enclosing->name + "::" + name;
            if (!CheckName(&line, container.name, "listener full name"))
                return false;
        } else {
            if (enclosing)
                return Fail(&line, "only listeners nest, inside their machine");
            container.name = name;
        }
        if (!m_containerNames.insert(container.name).second)
            return Fail(&line, "container \"" + container.name + "\" is declared twice");
        if (m_containers.size() >= size_t(1024))
            return Fail(&line, "more than 1024 containers");
        int index = int(m_containers.size());
        m_containers.push_back(container);
        // The name sets run parallel to the containers and must have grown before AddMemberName
        // indexes them.
        m_memberNames.resize(m_containers.size());
        ContainerDecl& added = m_containers.back();
        // Reserving the automatic names first makes a source's own method "constructor" fail as a
        // duplicate. The names reserved here and below must agree with the counts in MemberCount.
        if (!AddMemberName(&line, added, 1, "constructor") || !AddMemberName(&line, added, 1, "destructor"))
            return false;
        if (op != KdLSOp_Class) {
            if (!AddMemberName(&line, added, 0, "m_bActive") ||
                !AddMemberName(&line, added, 1, "setActive") || !AddMemberName(&line, added, 1, "getActive"))
                return false;
        }
        if (op == KdLSOp_Listener) {
            if (!AddMemberName(&line, added, 1, "changeListener") ||
                !AddMemberName(&line, added, 0, "parent"))
                return false;
            // The machine may have moved in the vector: find it again.
            ContainerDecl& machine = m_containers[size_t(m_open.back())];
            // Within its machine a listener takes a property's place under its short name, so a
            // property of the same name is refused.
            if (!AddMemberName(&line, machine, 0, name))
                return false;
            MemberDecl member;
            member.kind = MemberDecl::Listener;
            member.name = name;
            member.listener = index;
            member.line = &line;
            // The listener joins the machine's members in source order, which is where
            // EmitContainer will nest it.
            machine.members.push_back(member);
        } else {
            TopDecl top;
            top.kind = TopDecl::Container;
            top.container = index;
            m_top.push_back(top);
        }
        // Comes last because the listener branch still needs the back of m_open to be the machine.
        m_open.push_back(index);
        return true;
    }

    // Handles property, method and trigger lines; the caller has already dealt with listener, end
    // and op. The member is appended after its checks have passed.
    bool ParseMember(const Line& line, ContainerDecl& container)
    {
        const std::vector<std::string>& t = line.tokens;
        MemberDecl member;
        member.line = &line;
        if (t[0] == "property") {
            if (t.size() != 3)
                return Fail(&line, "property takes a type and a name");
            member.kind = MemberDecl::Property;
            member.type = t[1];
            member.name = t[2];
            if (!CheckName(&line, member.type, "type name") ||
                !CheckName(&line, member.name, "property name"))
                return false;
            if (member.type == "address")
                return Fail(&line, "a property cannot have the type \"address\"");
            if (!AddMemberName(&line, container, 0, member.name))
                return false;
        } else if (t[0] == "method") {
            member.kind = MemberDecl::Method;
            // An extern method has no code in the pack, so a label after its name is an error.
            if (container.isExtern) {
                if (t.size() != 2)
                    return Fail(&line, "a method of an extern container takes only a name");
            } else {
                if (t.size() != 3 || !IsLabel(t[2]))
                    return Fail(&line, "method takes a name and the @label of its code");
                member.label = t[2].substr(1);
            }
            member.name = t[1];
            if (!CheckName(&line, member.name, "method name") ||
                !AddMemberName(&line, container, 1, member.name))
                return false;
        } else if (t[0] == "trigger") {
            if ((t.size() != 4 && t.size() != 5) || !IsLabel(t[2]) || !IsLabel(t[3]))
                return Fail(&line,
                            "trigger takes a name, a @condition, a @body and an optional flag property");
            member.kind = MemberDecl::Trigger;
            member.name = t[1];
            member.condition = t[2].substr(1);
            member.body = t[3].substr(1);
            // The fifth word names the flag, as in "trigger Ping @yes @ping pinged".
            if (t.size() == 5)
                member.flag = t[4];
            // Several triggers may share an event name: the first whose
            // condition holds takes the event.
            if (!CheckName(&line, member.name, "trigger name") ||
                !CheckName(&line, member.flag, "flag property"))
                return false;
            // The flag counts as a property of the container in its own right, so the source must
            // not declare it with a property line as well.
            if (member.flag != "none" && !AddMemberName(&line, container, 0, member.flag))
                return false;
        } else {
            return Fail(&line, "unknown declaration \"" + t[0] + "\"");
        }
        container.members.push_back(member);
        return true;
    }

    // The order of the tests matters. Container words, end and op are matched before the open
    // container gets the line, so they work inside one; global comes after, so within a container
    // it ends in ParseMember as an unknown declaration.
    bool ParseDeclaration(const Line& line)
    {
        const std::vector<std::string>& t = line.tokens;
        const std::string& word = t[0];
        if (word == "noprelude" || word == "noshape" || word == "tag")
            return Fail(&line, "options come first in the source");
        if (word == "code") {
            if (t.size() != 1)
                return Fail(&line, "code takes nothing");
            if (!m_open.empty())
                return Fail(&line, "container \"" + Current()->name + "\" has no end before the code");
            m_inCode = true;
            return true;
        }
        if (word == "class" || word == "machine")
            return OpenContainer(line, word == "class" ? KdLSOp_Class : KdLSOp_Machine, false);
        if (word == "extern") {
            if (t.size() < 2 || (t[1] != "class" && t[1] != "machine"))
                return Fail(&line, "extern goes before class or machine");
            return OpenContainer(line, t[1] == "class" ? KdLSOp_Class : KdLSOp_Machine, true);
        }
        if (word == "listener")
            return OpenContainer(line, KdLSOp_Listener, false);
        if (word == "end") {
            if (t.size() != 1 || m_open.empty())
                return Fail(&line, "end without an open container");
            m_open.pop_back();
            return true;
        }
        // Puts a bare operation into the definition table. It joins the top-level list, so an op
        // written inside a container lands behind that whole container, after its end operation.
        if (word == "op") {
            int32_t code = 0;
            if (t.size() != 2 || !ParseInt(t[1], code) || code < 0 || code > 255 ||
                (code >= KdLSOp_Trigger && code <= KdLSOp_Declare))
                return Fail(&line, "op in the declarations takes a code from 0 to 255 outside 20-29");
            TopDecl top;
            top.kind = TopDecl::RawOp;
            top.op = uint8_t(code);
            m_top.push_back(top);
            return true;
        }
        if (ContainerDecl* container = Current())
            return ParseMember(line, *container);
        if (word == "global") {
            if (t.size() != 3 && !(t.size() == 4 && t[3] == "autonew"))
                return Fail(&line, "global takes a type, a name and an optional autonew");
            TopDecl top;
            top.kind = TopDecl::Global;
            top.type = t[1];
            top.name = t[2];
            top.autoNew = t.size() == 4;
            if (!CheckName(&line, top.type, "type name") || !CheckName(&line, top.name, "global name"))
                return false;
            if (top.type == "address")
                return Fail(&line, "a global cannot have the type \"address\"");
            if (!m_globalNames.insert(top.name).second)
                return Fail(&line, "global \"" + top.name + "\" is declared twice");
            m_top.push_back(top);
            return true;
        }
        return Fail(&line, "unknown declaration \"" + word + "\"");
    }

    // Base 0 lets strtoll take hexadecimal and octal forms: 0x10 is 16 and 010 is 8. The whole
    // token must be used up, and the result must fit a signed 32-bit value, so 0xFFFFFFFF is
    // refused while -1 is accepted.
    static bool ParseInt(const std::string& text, int32_t& value)
    {
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        char* end = nullptr;
        long long parsed = std::strtoll(text.c_str(), &end, 0);
        if (errno || end == text.c_str() || *end || parsed < INT32_MIN || parsed > INT32_MAX)
            return false;
        value = int32_t(parsed);
        return true;
    }

    // Callers may complete the new instruction through m_code.back(), as AddText and the jumps do,
    // and must do so before they append another.
    void AddOperand(const Line& line, uint8_t type, uint32_t value)
    {
        CodeInstruction instruction;
        instruction.kind = KdLSInstructionKind_Operand;
        instruction.code = type;
        instruction.value = value;
        instruction.line = &line;
        m_code.push_back(instruction);
    }

    void AddText(const Line& line, const std::string& text)
    {
        AddOperand(line, KdLSValueType_StringConstant, 0);
        m_code.back().isString = true;
        m_code.back().text = text;
    }

    void AddOperation(const Line& line, uint8_t code)
    {
        CodeInstruction instruction;
        instruction.code = code;
        instruction.line = &line;
        m_code.push_back(instruction);
    }

    // Handles a label line or one instruction line. An instruction line may expand to several
    // table entries, operands ahead of the operation: "call 1 Twice" becomes the int 1, the text
    // "Twice" and the call operation.
    bool ParseCode(const Line& line)
    {
        const std::vector<std::string>& t = line.tokens;
        const std::string& word = t[0];
        size_t count = t.size();
        // A label takes the index of the next instruction to be added, so several labels may mark
        // the same place. A quoted token is not read as a label, whatever its last character.
        if (count == 1 && !line.quoted[0] && word.size() > 1 && word.back() == ':') {
            std::string label = word.substr(0, word.size() - 1);
            if (!m_labels.emplace(label, uint32_t(m_code.size())).second)
                return Fail(&line, "label \"" + label + "\" is defined twice");
            return true;
        }
        static const std::map<std::string, uint8_t> plain = {
            {"and", KdLSOp_And},          {"or", KdLSOp_Or},         {"eq", KdLSOp_Equal},
            {"ne", KdLSOp_NotEqual},      {"gt", KdLSOp_Greater},    {"lt", KdLSOp_Less},
            {"ge", KdLSOp_GreaterEqual},  {"le", KdLSOp_LessEqual},  {"add", KdLSOp_Add},
            {"sub", KdLSOp_Subtract},     {"mul", KdLSOp_Multiply},  {"div", KdLSOp_Divide},
            {"not", KdLSOp_Not},          {"this", KdLSOp_This},     {"open", KdLSOp_OpenScope},
            {"close", KdLSOp_CloseScope}, {"return", KdLSOp_Return},
        };
        static const std::map<std::string, uint8_t> named = {
            {"storeto", KdLSOp_StoreMember}, {"store", KdLSOp_Store}, {"load", KdLSOp_Load}};
        auto plainOp = plain.find(word);
        if (plainOp != plain.end()) {
            if (count != 1)
                return Fail(&line, word + " takes nothing");
            AddOperation(line, plainOp->second);
            return true;
        }
        auto namedOp = named.find(word);
        if (namedOp != named.end()) {
            // The name is optional: "store k" yields the same two entries as "str k" followed by a
            // bare "store".
            if (count > 2)
                return Fail(&line, word + " takes at most a name");
            if (count == 2) {
                if (!CheckName(&line, t[1], "name"))
                    return false;
                AddText(line, t[1]);
            }
            AddOperation(line, namedOp->second);
            return true;
        }
        if (word == "int") {
            int32_t value = 0;
            if (count != 2 || !ParseInt(t[1], value))
                return Fail(&line, "int takes a 32-bit integer");
            AddOperand(line, KdLSValueType_Int, uint32_t(value));
        } else if (word == "float") {
            char* end = nullptr;
            float value = count == 2 ? std::strtof(t[1].c_str(), &end) : 0.0f;
            if (count != 2 || end == t[1].c_str() || *end)
                return Fail(&line, "float takes a number");
            uint32_t bits;
            // Copies the float's bits unchanged instead of converting the number: 1.0 is stored as
            // 0x3F800000.
            std::memcpy(&bits, &value, sizeof(bits));
            AddOperand(line, KdLSValueType_Float, bits);
        } else if (word == "bool") {
            if (count != 2 || (t[1] != "true" && t[1] != "false" && t[1] != "1" && t[1] != "0"))
                return Fail(&line, "bool takes true or false");
            AddOperand(line, KdLSValueType_Bool, t[1] == "true" || t[1] == "1" ? 1 : 0);
        } else if (word == "str") {
            // A text has no length limit here, unlike a name, but a zero byte would end it early
            // in the string area.
            if (count != 2 || t[1].find('\0') != std::string::npos)
                return Fail(&line, "str takes one text");
            AddText(line, t[1]);
        } else if (word == "null") {
            if (count != 1)
                return Fail(&line, "null takes nothing");
            // Null is an object operand that holds the invalid handle.
            AddOperand(line, KdLSValueType_Object, uint32_t(KdLSInvalidHandle));
        } else if (word == "call") {
            int32_t arguments = 0;
            if (count != 3 || !ParseInt(t[1], arguments) || arguments < 0 ||
                !CheckName(&line, t[2], "method name"))
                return Fail(&line, "call takes an argument count and a method name");
            AddOperand(line, KdLSValueType_Int, uint32_t(arguments));
            AddText(line, t[2]);
            AddOperation(line, KdLSOp_Call);
        } else if (word == "local") {
            if (count != 3 || !CheckName(&line, t[1], "type name") || !CheckName(&line, t[2], "local name"))
                return Fail(&line, "local takes a type and a name");
            if (t[1] == "address")
                return Fail(&line, "a local cannot have the type \"address\"");
            AddText(line, t[1]);
            AddText(line, t[2]);
            AddOperation(line, KdLSOp_Declare);
        } else if (word == "jump" || word == "jumpifnot") {
            if (count != 2 || !IsLabel(t[1]))
                return Fail(&line, word + " takes an @label");
            // The offset stays 0 until CheckCode knows where the label is. The label must be set
            // before AddOperation, which makes another instruction the last one.
            AddOperand(line, KdLSValueType_Int, 0);
            m_code.back().jumpLabel = t[1].substr(1);
            AddOperation(line, word == "jump" ? KdLSOp_Jump : KdLSOp_JumpIfFalse);
        } else if (word == "op") {
            // In code the full range from 0 to 255 is accepted, including the codes that an op
            // among the declarations refuses.
            int32_t code = 0;
            if (count != 2 || !ParseInt(t[1], code) || code < 0 || code > 255)
                return Fail(&line, "op takes a code from 0 to 255");
            AddOperation(line, uint8_t(code));
        } else {
            return Fail(&line, "unknown instruction \"" + word + "\"");
        }
        return true;
    }

    // Gives the index of the instruction a label marks. Entry labels, those of methods and
    // triggers, must also mark an open operation unless the source says noshape; jump targets need
    // not.
    bool ResolveLabel(const Line* line, const std::string& label, uint32_t& index, bool isEntry)
    {
        auto found = m_labels.find(label);
        if (found == m_labels.end())
            return Fail(line, "label \"" + label + "\" is not defined");
        index = found->second;
        // Happens when a label closes the source with no instruction after it, since its index
        // then equals the size of the code.
        if (index >= m_code.size())
            return Fail(line, "label \"" + label + "\" is past the last instruction");
        const CodeInstruction& target = m_code[index];
        if (isEntry && m_shape &&
            !(target.kind == KdLSInstructionKind_Operation && target.code == KdLSOp_OpenScope))
            return Fail(line, "the code at \"" + label + "\" does not begin with open");
        return true;
    }

    bool CheckCode()
    {
        for (size_t i = 0; i < m_code.size(); ++i) {
            CodeInstruction& instruction = m_code[i];
            if (instruction.jumpLabel.empty())
                continue;
            // With the operand at index 3 and the jump at 4, a label at 10 gives 10 - 4 - 1 = 5,
            // and 4 + 5 + 1 leads back to 10. A label at 0 gives -5, stored as its 32-bit two's
            // complement.
            uint32_t target = 0;
            if (!ResolveLabel(instruction.line, instruction.jumpLabel, target, false))
                return false;
            // The offset counts from the jump operation (the next
            // instruction), and the step after it adds one more.
            instruction.value = uint32_t(int64_t(target) - int64_t(i + 1) - 1);
        }
        // Keeps execution from running off the end of the table. A jumpifnot does not count as an
        // end because it can fall through. A pack without code passes.
        if (m_shape && !m_code.empty()) {
            const CodeInstruction& last = m_code.back();
            bool ends = last.kind == KdLSInstructionKind_Operation &&
                        (last.code == KdLSOp_Return || last.code == KdLSOp_Jump);
            if (!ends)
                return Fail(last.line, "the code must end with return or jump");
        }
        // The container list is flat, so listeners are covered without recursion. The index found
        // is not kept: the loop is there to prove that the labels exist, and EmitContainer looks
        // them up again.
        for (ContainerDecl& container : m_containers) {
            for (MemberDecl& member : container.members) {
                uint32_t index = 0;
                if (member.kind == MemberDecl::Method && !container.isExtern &&
                    !ResolveLabel(member.line, member.label, index, true))
                    return false;
                if (member.kind == MemberDecl::Trigger &&
                    (!ResolveLabel(member.line, member.condition, index, true) ||
                     !ResolveLabel(member.line, member.body, index, true)))
                    return false;
            }
        }
        return true;
    }

    // Gives a text's offset from the start of the string area, adding the text on first use, so
    // equal texts share one copy. If "none" goes in first, at 0, the next new text starts at 5,
    // after the closing zero.
    uint32_t Intern(const std::string& text)
    {
        auto found = m_strings.find(text);
        if (found != m_strings.end())
            return found->second;
        uint32_t offset = uint32_t(m_stringArea.size());
        m_stringArea.insert(m_stringArea.end(), text.begin(), text.end());
        m_stringArea.push_back(0);
        m_strings.emplace(text, offset);
        return offset;
    }

    // Writes the low byte first whatever the host's byte order: 16 becomes 10 00 00 00 in
    // hexadecimal.
    static void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(value >> shift));
    }

    // Writes one six-byte table entry. Emit counts the definitions by dividing by
    // sizeof(KdLSInstruction), so the two sizes must agree.
    static void Put(std::vector<uint8_t>& table, uint8_t kind, uint8_t code, uint32_t value)
    {
        table.push_back(kind);
        table.push_back(code);
        PutU32(table, value);
    }

    void PutText(std::vector<uint8_t>& table, const std::string& text)
    {
        Put(table, KdLSInstructionKind_Operand, KdLSValueType_StringConstant, Intern(text));
    }

    void PutOperation(std::vector<uint8_t>& table, uint8_t code)
    {
        Put(table, KdLSInstructionKind_Operation, code, 0);
    }

    // The exact number of members the container ends with, automatic ones included.
    static int32_t MemberCount(const ContainerDecl& container)
    {
        // Starts with the constructor and destructor. A machine adds m_bActive, setActive and
        // getActive, and a listener those three plus changeListener and parent. A machine with one
        // property, a trigger with a flag, one without and a listener comes to 2 + 3 + 5 = 10.
        int32_t count = 2;
        if (container.op == KdLSOp_Machine)
            count += 3;
        else if (container.op == KdLSOp_Listener)
            count += 5;
        for (const MemberDecl& member : container.members) {
            ++count;
            if (member.kind == MemberDecl::Trigger && member.flag != "none")
                ++count;
        }
        return count;
    }

    // Writes the name, the member count and the opening operation, then the members in source
    // order and the matching end operation. It calls itself for listeners, which goes one level
    // deep because a listener can only open directly inside a machine.
    void EmitContainer(std::vector<uint8_t>& table, const ContainerDecl& container)
    {
        std::string ownName = container.name;
        // Takes the part behind the last "::", so "Mach::Near" is written as "Near"; its place
        // between the machine's operations shows whose listener it is.
        if (container.op == KdLSOp_Listener)
            ownName = ownName.substr(ownName.rfind("::") + 2);
        PutText(table, ownName);
        Put(table, KdLSInstructionKind_Operand, KdLSValueType_Int, uint32_t(MemberCount(container)));
        PutOperation(table, container.op);
        if (container.isExtern) {
            PutText(table, "extern");
            PutOperation(table, KdLSOp_Extern);
        }
        for (const MemberDecl& member : container.members) {
            switch (member.kind) {
            case MemberDecl::Property:
                PutText(table, member.type);
                PutText(table, member.name);
                PutOperation(table, KdLSOp_Declare);
                break;
            case MemberDecl::Method:
                PutText(table, member.name);
                // The address is an instruction index, not a byte offset. The map's operator[]
                // would quietly add a missing label as 0, so this depends on CheckCode having
                // found them all.
                Put(table, KdLSInstructionKind_Operand, KdLSValueType_Address,
                    container.isExtern ? 0 : m_labels[member.label]);
                PutOperation(table, KdLSOp_Method);
                break;
            case MemberDecl::Trigger:
                PutText(table, member.name);
                Put(table, KdLSInstructionKind_Operand, KdLSValueType_Address, m_labels[member.condition]);
                Put(table, KdLSInstructionKind_Operand, KdLSValueType_Address, m_labels[member.body]);
                PutText(table, member.flag);
                PutOperation(table, KdLSOp_Trigger);
                break;
            case MemberDecl::Listener:
                EmitContainer(table, m_containers[size_t(member.listener)]);
                break;
            }
        }
        PutOperation(table, container.op == KdLSOp_Class     ? KdLSOp_EndClass
                            : container.op == KdLSOp_Machine ? KdLSOp_EndMachine
                                                             : KdLSOp_EndListener);
    }

    bool Emit(std::vector<uint8_t>& image)
    {
        // The definitions are emitted first so that their texts come first in
        // the string area.
        std::vector<uint8_t> definitions;
        for (const TopDecl& top : m_top) {
            if (top.kind == TopDecl::Container) {
                EmitContainer(definitions, m_containers[size_t(top.container)]);
            } else if (top.kind == TopDecl::Global) {
                // A global puts three texts before the declare operation where a property puts
                // two, and "none" fills the first place when autonew is absent.
                PutText(definitions, top.autoNew ? "autonew" : "none");
                PutText(definitions, top.type);
                PutText(definitions, top.name);
                PutOperation(definitions, KdLSOp_Declare);
            } else {
                PutOperation(definitions, top.op);
            }
        }
        std::vector<uint8_t> code;
        for (const CodeInstruction& instruction : m_code) {
            // This loop must finish before the offsets below are worked out, because Intern can
            // still lengthen the string area.
            uint32_t value = instruction.isString ? Intern(instruction.text) : instruction.value;
            Put(code, instruction.kind, instruction.code, value);
        }
        // The header is the 4-byte tag and three 4-byte offsets, 16 bytes in all.
        uint32_t stringOffset = 16;
        uint32_t codeOffset = stringOffset + uint32_t(m_stringArea.size());
        // The 4 is the instruction count in front of the code. With 100 bytes of texts and 10
        // instructions, the code starts at 116 and the definitions at 116 + 4 + 60 = 180.
        uint32_t definitionOffset = codeOffset + 4 + uint32_t(code.size());
        image.assign(m_tag.begin(), m_tag.end());
        PutU32(image, stringOffset);
        PutU32(image, codeOffset);
        PutU32(image, definitionOffset);
        image.insert(image.end(), m_stringArea.begin(), m_stringArea.end());
        PutU32(image, uint32_t(m_code.size()));
        image.insert(image.end(), code.begin(), code.end());
        PutU32(image, uint32_t(definitions.size() / sizeof(KdLSInstruction)));
        image.insert(image.end(), definitions.begin(), definitions.end());
        return true;
    }

    bool m_prelude = true;
    // When false, after noshape, entry labels need not mark an open and the code need not end with
    // return or jump.
    bool m_shape = true;
    bool m_inCode = false;
    std::string m_tag = "XXXX";
    std::vector<Line> m_lines;
    // Listeners sit in this list beside their machines. An element's index identifies it elsewhere
    // and does not change, as containers are not removed.
    std::vector<ContainerDecl> m_containers;
    // For each container index, the names taken so far, by the kind that AddMemberName describes.
    std::vector<std::map<int, std::set<std::string>>> m_memberNames;
    std::set<std::string> m_containerNames;
    std::set<std::string> m_globalNames;
    // Indices of the open containers, innermost last. It holds two at most, a machine and its
    // listener.
    std::vector<int> m_open;
    std::vector<TopDecl> m_top;
    std::vector<CodeInstruction> m_code;
    // Label name to instruction index, filled while the code is parsed.
    std::map<std::string, uint32_t> m_labels;
    // Text to its offset in m_stringArea; Intern keeps the two in step.
    std::map<std::string, uint32_t> m_strings;
    std::vector<uint8_t> m_stringArea;
};

} // namespace

// Returns the built-in text itself, whether or not a source switches the prelude off.
const char* KdLSPackAssembler::GetPrelude()
{
    return Prelude;
}

// Uses a fresh Assembly for each call, so one source leaves no names or labels behind for the
// next. The image's former contents are dropped in either case; after a failure it is empty and
// m_error holds the message, after a success m_error is empty.
bool KdLSPackAssembler::Assemble(const std::string& source, std::vector<uint8_t>& image)
{
    Assembly assembly;
    m_error.clear();
    image.clear();
    if (!assembly.Run(source, image)) {
        m_error = assembly.error;
        image.clear();
        return false;
    }
    return true;
}
