/*
 * Checks the script assembler from source text to image bytes. One test compares a whole image
 * with a fixed table; the others read the instruction tables back out of the image through the
 * helpers and look at single entries, such as member counts and jump offsets. The last feeds it
 * faulty sources and checks the messages. The expected positions depend on whether a source says
 * "noprelude", since without it other definitions come before its own.
 */
#include "tools/pack/KdLSPackAssembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

std::vector<uint8_t> Assemble(const std::string& source)
{
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    // An expectation rather than an assertion, since this function returns a value; after a
    // failure the caller goes on with whatever image it gets.
    EXPECT_TRUE(assembler.Assemble(source, image)) << assembler.GetError();
    return image;
}

// Little-endian, lowest byte first: 10, 1, 0, 0 reads as 10 + 256 = 266. The caller must make sure
// that four bytes are there.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// One table entry, six bytes in the image: the kind (0 for an operation), a code, and a 32-bit
// value.
struct Instruction {
    uint8_t kind;
    uint8_t code;
    int32_t value;
};

// The header field holds the table's offset in the image: 8 for the code, 12 for the definitions.
// The table starts with its entry count, and the entries follow without padding.
std::vector<Instruction> Table(const std::vector<uint8_t>& image, size_t headerField)
{
    size_t at = ReadU32(image, headerField);
    std::vector<Instruction> table(ReadU32(image, at));
    for (size_t i = 0; i < table.size(); ++i) {
        // For a table at 50, the count takes 50 to 53, entry 0 starts at 54 and entry 1 at 60.
        size_t base = at + 4 + 6 * i;
        // The cast gives back negative values, which backward jumps need: 0xFFFFFFFB becomes -5.
        table[i] = {image[base], image[base + 1], int32_t(ReadU32(image, base + 2))};
    }
    return table;
}

TEST(KdLSPackAssemblerTest, TheWorkedExampleAssemblesByteForByte)
{
    const uint8_t expected[] = {
        0x58, 0x58, 0x58, 0x58, 0x10, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x5a, 0x00, 0x00, 0x00,
        0x73, 0x63, 0x65, 0x44, 0x65, 0x6d, 0x6f, 0x00, 0x69, 0x6e, 0x74, 0x00, 0x6e, 0x00, 0x4f, 0x6e,
        0x4c, 0x6f, 0x61, 0x64, 0x00, 0x6e, 0x6f, 0x6e, 0x65, 0x00, 0x61, 0x75, 0x74, 0x6f, 0x6e, 0x65,
        0x77, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x1e, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x03, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x07, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x1d, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07,
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x1a, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x1a, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1d, 0x00, 0x00, 0x00, 0x00,
    };
    std::vector<uint8_t> image = Assemble(qorvtest::TempDir::Read(qorvtest::DataPath("script/sceDemo.lsa")));
    // Vector equality compares the lengths as well, so a stray byte after the last table would
    // also fail.
    EXPECT_EQ(image, std::vector<uint8_t>(expected, expected + sizeof(expected)));
}

TEST(KdLSPackAssemblerTest, MemberCountsCoverEveryAutomaticMember)
{
    std::vector<uint8_t> image = Assemble(R"(
noprelude
class C
  property int a
  trigger T @entry @entry flag
end
machine M
  method Go @entry
  listener L
    trigger T @entry @entry flagged
  end
  listener K
  end
end
code
entry:
  open
  return
)");
    std::vector<Instruction> definitions = Table(image, 12);
    // The count is the int operand right before each container operation.
    std::vector<int32_t> counts;
    // Starts at 1 because each hit looks at the entry before it.
    for (size_t i = 1; i < definitions.size(); ++i) {
        uint8_t code = definitions[i].code;
        // These three codes are the container operations. The counts come out in the order of the
        // source, with the machine ahead of its listeners; its own 8 includes the two listeners
        // but none of their members.
        if (definitions[i].kind == 0 && (code == 21 || code == 22 || code == 23))
            counts.push_back(definitions[i - 1].value);
    }
    // C: 2 explicit + 2 + 1 flag; M: 1 explicit + 5 + 2 listeners;
    // L: 1 explicit + 7 + 1 flag; K: 7.
    EXPECT_EQ(counts, (std::vector<int32_t>{5, 8, 9, 7}));
}

TEST(KdLSPackAssemblerTest, JumpsBecomeOffsetsFromTheJump)
{
    std::vector<uint8_t> image = Assemble(R"(
noprelude
class C
  method Loop @start
end
code
start:
  open
again:
  bool false
  jumpifnot @done
  jump @again
done:
  return
)");
    std::vector<Instruction> code = Table(image, 8);
    // A jump takes two entries, its offset and its operation. So the seven are open at 0, bool at
    // 1, the first jump at 2 and 3, the second at 4 and 5, and return at 6; the labels take none.
    ASSERT_EQ(code.size(), 7u);
    // jumpifnot: int at 2, op 32 at 3, target 6 -> 6 - 3 - 1 = 2.
    EXPECT_EQ(code[2].value, 2);
    EXPECT_EQ(code[3].code, 32);
    // jump: int at 4, op 31 at 5, target 1 -> 1 - 5 - 1 = -5.
    EXPECT_EQ(code[4].value, -5);
    EXPECT_EQ(code[5].code, 31);
}

TEST(KdLSPackAssemblerTest, ThePreludeComesFirst)
{
    std::vector<uint8_t> image = Assemble("class A\nend\n");
    std::vector<Instruction> definitions = Table(image, 12);
    size_t strings = ReadU32(image, 4);
    ASSERT_GE(definitions.size(), 3u);
    // A text operand's value is an offset into the string area, whose own start is at header field
    // 4.
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[strings + size_t(definitions[0].value)]), "string");
    // A container is written as its name, its member count and then its operation, which puts the
    // first class operation at 2.
    EXPECT_EQ(definitions[2].code, 22);
    // The extern marker follows the class operation.
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[strings + size_t(definitions[3].value)]), "extern");
    EXPECT_EQ(definitions[4].code, 28);
}

TEST(KdLSPackAssemblerTest, MistakesAreReportedWithTheirLine)
{
    // A null error means that only the presence of a message is checked, not its text.
    struct Case {
        const char* label;
        std::string source;
        const char* error;
    };
    // The line given is where the mistake can be mended: an undefined label is reported where it
    // is used, a container without an end where it begins. The integer case, 4294967296, is 2 to
    // the 32nd, one more than 32 bits can hold. The member clash in "M" comes from an automatic
    // member, as the source declares that name just once.
    const Case cases[] = {
        {"unknown instruction", "code\nfly\n", "line 2: unknown instruction \"fly\""},
        {"undefined label", "class A\n method m @nowhere\nend\ncode\nx:\n open\n return\n",
         "line 2: label \"nowhere\" is not defined"},
        {"body without open", "class A\n method m @x\nend\ncode\nx:\n return\n",
         "line 2: the code at \"x\" does not begin with open"},
        {"code running off its end", "code\n open\n int 1\n",
         "line 3: the code must end with return or jump"},
        {"container not ended", "class A\n", "line 1: container \"A\" has no end"},
        {"listener outside a machine", "class A\n listener L\n end\nend\n",
         "line 2: a listener belongs directly inside a machine"},
        {"name too long", "class " + std::string(128, 'a') + "\nend\n", nullptr},
        {"address property", "class A\n property address p\nend\n",
         "line 2: a property cannot have the type \"address\""},
        {"address global", "global address g\n", "line 1: a global cannot have the type \"address\""},
        {"duplicate member", "machine M\n property int m_bActive\nend\n",
         "line 2: \"M\" already has a member \"m_bActive\""},
        {"flag clashing with a property",
         "class A\n property int f\n trigger T @x @x f\nend\ncode\nx:\n open\n return\n",
         "line 3: \"A\" already has a member \"f\""},
        {"duplicate container", "class A\nend\nclass A\nend\n", "line 3: container \"A\" is declared twice"},
        {"clash with the prelude", "class string\nend\n", "line 1: container \"string\" is declared twice"},
        {"extern method with code", "extern class A\n method m @x\nend\n",
         "line 2: a method of an extern container takes only a name"},
        {"option after declarations", "class A\nend\nnoshape\n", "line 3: options come first in the source"},
        {"definition op in the declarations", "op 25\n", nullptr},
        {"unterminated text", "code\n str \"open\n", "line 2: unterminated text"},
        {"int out of range", "code\n int 4294967296\n", "line 2: int takes a 32-bit integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KdLSPackAssembler assembler;
        // Filled with one byte beforehand, so that the emptiness check shows that a refused source
        // clears an old image.
        std::vector<uint8_t> image{1};
        EXPECT_FALSE(assembler.Assemble(c.source, image));
        EXPECT_TRUE(image.empty());
        if (c.error)
            EXPECT_EQ(assembler.GetError(), c.error);
        else
            EXPECT_FALSE(assembler.GetError().empty());
    }
}

} // namespace
