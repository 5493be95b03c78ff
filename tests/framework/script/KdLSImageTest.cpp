/*
 * Feeds pack images to the virtual machine and checks which of them load, and that a refused one
 * leaves no containers or globals behind. Images come either from the assembler, with single
 * fields of the worked example then damaged at fixed offsets, or from RawImage, which writes
 * tables one instruction at a time to reach the limits directly. Both share a layout: a 16-byte
 * header with three offsets, the strings, then the code and definition tables, each a 32-bit count
 * followed by 6-byte instructions. The last two tests cover the names of pack files and the
 * folders they are found in.
 */
#include "framework/script/KdLSImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "platform/os/FileSystem.h"
#include "tests/framework/script/PackFixture.h"
#include "tests/support/TempDir.h"

namespace {

// The worked example (tests/data/script/sceDemo.lsa): string area at 16 (34 bytes), code table at 50 (6
// instructions), definition table at 90 (16 instructions); 190 bytes.
std::vector<uint8_t> WorkedExample()
{
    return qorvtest::AssemblePack(qorvtest::TempDir::Read(qorvtest::DataPath("script/sceDemo.lsa")));
}

// Both positions follow from the sizes above: 16 + 34 = 50, and 50 + 4 + 6 * 6 = 90. If the
// example script changes, they move, and the damage cases would hit other bytes.
constexpr size_t CodeAt = 50;
constexpr size_t DefinitionsAt = 90;

size_t CodeInstruction(size_t index)
{
    // The 4 skips the table's count. In an instruction, byte 0 is the kind, byte 1 the code and
    // bytes 2 to 5 the value, hence the + 1 and + 2 at the callers: instruction 3 starts at 50 + 4
    // + 18 = 72 and its value at 74.
    return CodeAt + 4 + 6 * index;
}

size_t DefinitionInstruction(size_t index)
{
    // Instruction 1, which holds the member count of sceDemo, starts at 90 + 4 + 6 = 100, with its
    // value at 102.
    return DefinitionsAt + 4 + 6 * index;
}

// Writes the low byte first, so 1000 (0x3E8) becomes E8 03 00 00. The four bytes must already
// exist, since nothing here grows the vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// An image from raw tables: strings first, then the code and the definitions.
struct RawImage {
    std::string strings;
    // No case below adds code, so the images that load also show that a code table with a count of
    // 0 is accepted.
    std::vector<uint8_t> code;
    std::vector<uint8_t> definitions;

    // The offset is taken before the text is appended and counts from the start of the string
    // area. Equal texts are stored again, not shared. After none, which takes 5 bytes with its
    // terminator, the next text gets offset 5.
    uint32_t Text(const std::string& text)
    {
        uint32_t offset = uint32_t(strings.size());
        strings += text;
        strings += '\0';
        return offset;
    }
    static void Add(std::vector<uint8_t>& table, uint8_t kind, uint8_t code, uint32_t value)
    {
        table.insert(table.end(), {kind, code, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                   uint8_t(value >> 24)});
    }
    // Kind 1 is a constant and kind 0 an operation. The code byte is then the constant's type, 0
    // for a string offset or 3 for an int, or the operation's number.
    void Str(const std::string& text) { Add(definitions, 1, 0, Text(text)); }
    void Int(uint32_t value) { Add(definitions, 1, 3, value); }
    void Op(uint8_t code) { Add(definitions, 0, code, 0); }
    // Operands precede the operation that uses them, so name and count are written first. The
    // count must match the members the container ends up with, automatic ones included: 2 for an
    // empty class, 6 for a machine with one listener, 7 for an empty listener. The caller closes
    // the container with Op(25).
    void Class(const std::string& name, uint8_t op = 22, uint32_t count = 2)
    {
        Str(name);
        Int(count);
        Op(op);
    }

    std::vector<uint8_t> Build() const
    {
        // The three offsets fill bytes 4 to 15; the first four bytes stay X, and the loader takes
        // the image all the same.
        std::vector<uint8_t> image(16, 'X');
        uint32_t codeAt = uint32_t(16 + strings.size());
        // With A as the only text and no code, the code table is at 16 + 2 = 18 and the
        // definitions are at 18 + 4 + 0 = 22.
        uint32_t definitionsAt = uint32_t(codeAt + 4 + code.size());
        PutU32(image, 4, 16);
        PutU32(image, 8, codeAt);
        PutU32(image, 12, definitionsAt);
        image.insert(image.end(), strings.begin(), strings.end());
        // Makes room for the count before PutU32 writes it. The strings have just been appended,
        // so the old end of the image is exactly codeAt.
        image.resize(image.size() + 4);
        PutU32(image, codeAt, uint32_t(code.size() / 6));
        image.insert(image.end(), code.begin(), code.end());
        image.resize(image.size() + 4);
        PutU32(image, definitionsAt, uint32_t(definitions.size() / 6));
        image.insert(image.end(), definitions.begin(), definitions.end());
        return image;
    }
};

TEST(KdLSImageTest, TheWorkedExampleLoads)
{
    std::vector<uint8_t> image = WorkedExample();
    ASSERT_EQ(image.size(), 190u);
    KdLSVirtualMachine vm(4, 8, 8, 8, 8, false);
    ASSERT_TRUE(vm.LoadFromMemory(image.data(), image.size()));
    KdLSImage& loaded = vm.GetImage();
    EXPECT_EQ(loaded.GetCodeReader().GetCount(), 6u);
    EXPECT_EQ(loaded.GetDefinitionReader().GetCount(), 16u);
    EXPECT_STREQ(loaded.GetString(14), "OnLoad");
    // Offset 34 is the first one past the string area; it gives an empty string and not a null
    // pointer.
    EXPECT_STREQ(loaded.GetString(34), "");
    const KdLSInstruction* store = loaded.GetCodeReader().Seek(4);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->IsOperation());
    EXPECT_EQ(store->m_code, KdLSOp_Store);
    // Six instructions have the indices 0 to 5. A seek to 6 returns null and leaves the reader at
    // its end.
    EXPECT_EQ(loaded.GetCodeReader().Seek(6), nullptr);
    EXPECT_TRUE(loaded.GetCodeReader().AtEnd());
}

TEST(KdLSImageTest, MalformedImagesAreRefusedWhole)
{
    struct Case {
        const char* label;
        void (*damage)(std::vector<uint8_t>&);
    };
    // Several values sit right on a boundary: 17 definitions where 16 end at byte 190, string
    // offset 34 in a 34-byte area, trigger body 6 where the code ends at index 5. The code count
    // becomes (190 - 50 - 4) / 6 + 1 = 23, because 22 instructions would still fit before the
    // image's end. Writing 40 over an operation's code takes away the begin or end of the
    // container.
    const Case cases[] = {
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(15); }},
        {"definition table cut short", [](std::vector<uint8_t>& b) { b.resize(189); }},
        {"string area past the end", [](std::vector<uint8_t>& b) { PutU32(b, 4, 1000); }},
        {"code table past the end", [](std::vector<uint8_t>& b) { PutU32(b, 8, 188); }},
        {"code count too large", [](std::vector<uint8_t>& b) { PutU32(b, CodeAt, 0xFFFFFFFFu); }},
        {"code count one past the image's end",
         [](std::vector<uint8_t>& b) { PutU32(b, CodeAt, uint32_t((b.size() - CodeAt - 4) / 6 + 1)); }},
        {"definition count one past the image's end",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionsAt, 17); }},
        {"unterminated last string", [](std::vector<uint8_t>& b) { b[49] = 'x'; }},
        {"string constant outside the area",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionInstruction(0) + 2, 34); }},
        {"code string constant outside the area",
         [](std::vector<uint8_t>& b) { PutU32(b, CodeInstruction(3) + 2, 0x80000000u); }},
        {"address operand in the code", [](std::vector<uint8_t>& b) { b[CodeInstruction(2) + 1] = 7; }},
        {"object handle in the code", [](std::vector<uint8_t>& b) { b[CodeInstruction(2) + 1] = 5; }},
        {"unknown operand type in the code", [](std::vector<uint8_t>& b) { b[CodeInstruction(2) + 1] = 4; }},
        {"unknown kind in the code", [](std::vector<uint8_t>& b) { b[CodeInstruction(1)] = 2; }},
        {"member count too small",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionInstruction(1) + 2, 6); }},
        {"member count too large",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionInstruction(1) + 2, 8); }},
        {"member count huge",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionInstruction(1) + 2, 0x7FFFFFFFu); }},
        {"member count negative",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionInstruction(1) + 2, 0xFFFFFFFFu); }},
        {"member count not an int", [](std::vector<uint8_t>& b) { b[DefinitionInstruction(1) + 1] = 1; }},
        {"name not a string constant", [](std::vector<uint8_t>& b) { b[DefinitionInstruction(0) + 1] = 3; }},
        {"trigger body outside the code",
         [](std::vector<uint8_t>& b) { PutU32(b, DefinitionInstruction(8) + 2, 6); }},
        {"trigger code index not an address",
         [](std::vector<uint8_t>& b) { b[DefinitionInstruction(7) + 1] = 3; }},
        {"end of container missing", [](std::vector<uint8_t>& b) { b[DefinitionInstruction(11) + 1] = 40; }},
        {"members outside any container",
         [](std::vector<uint8_t>& b) { b[DefinitionInstruction(2) + 1] = 40; }},
    };
    std::vector<uint8_t> good = WorkedExample();
    KdLSVirtualMachine vm(4, 8, 8, 8, 8, false);
    // The first damaged image therefore meets a loaded machine, and its refusal has to clear the
    // good pack too.
    ASSERT_TRUE(vm.LoadFromMemory(good.data(), good.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Damage goes into a fresh copy, so the cases do not add up.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(vm.LoadFromMemory(bytes.data(), bytes.size()));
        EXPECT_FALSE(vm.IsLoaded());
        EXPECT_EQ(vm.GetDefinitions().GetCount(), 0);
        EXPECT_EQ(vm.GetVariables().GetGlobals().Find("sceDemo"), nullptr);
    }
    EXPECT_FALSE(vm.LoadFromMemory(nullptr, 100));
    // Loading the good image again shows that the refusals have left the machine usable.
    EXPECT_TRUE(vm.LoadFromMemory(good.data(), good.size()));
}

TEST(KdLSImageTest, DefinitionLimitsAreEnforced)
{
    // Each limit is met by a pack that loads and passed by one that is
    // refused.
    struct Case {
        const char* label;
        void (*build)(RawImage&);
        // Number of global slots the case's machine is built with.
        int32_t globals;
        bool loads = false;
    };
    const Case cases[] = {
        {"nesting of 3",
         [](RawImage& r) {
             // All three classes are open at once before the ends close them, C first. A keeps a
             // count of 2 although it encloses B, so a nested class is not a member, unlike a
             // listener in its machine.
             for (const char* name : {"A", "B", "C"})
                 r.Class(name);
             for (int i = 0; i < 3; ++i)
                 r.Op(25);
         },
         8, true},
        {"nesting deeper than 3",
         [](RawImage& r) {
             for (const char* name : {"A", "B", "C", "D"})
                 r.Class(name);
         },
         8},
        {"1024 containers",
         [](RawImage& r) {
             for (int i = 0; i < 1024; ++i) {
                 r.Class("C" + std::to_string(i));
                 r.Op(25);
             }
         },
         8, true},
        {"more than 1024 containers",
         [](RawImage& r) {
             // The <= makes this 1025 classes, one more than the case above.
             for (int i = 0; i <= 1024; ++i) {
                 r.Class("C" + std::to_string(i));
                 r.Op(25);
             }
         },
         8},
        {"name of 127 characters",
         [](RawImage& r) {
             r.Class(std::string(127, 'n'));
             r.Op(25);
         },
         8, true},
        {"name of 128 characters", [](RawImage& r) { r.Class(std::string(128, 'n')); }, 8},
        {"listener full name of 127 characters",
         [](RawImage& r) {
             // The full name joins both parts with two colons, so 100 + 2 + 25 = 127 characters,
             // the same length a plain name may have. The machine's 6 members are its five
             // automatic ones and the property for the listener.
             r.Class(std::string(100, 'm'), 21, 6);
             r.Class(std::string(25, 'l'), 23, 7);
             r.Op(25);
             r.Op(25);
         },
         8, true},
        {"listener full name too long",
         [](RawImage& r) {
             // Here the joined name would have 100 + 2 + 30 = 132 characters, though either part
             // alone is short enough.
             r.Class(std::string(100, 'm'), 21, 6);
             r.Class(std::string(30, 'l'), 23, 7);
         },
         8},
        {"listener outside a machine", [](RawImage& r) { r.Class("L", 23, 7); }, 8},
        {"extern marker in a listener",
         [](RawImage& r) {
             r.Class("M", 21, 6);
             r.Class("L", 23, 7);
             r.Str("extern");
             r.Op(28);
         },
         8},
        {"property typed address",
         [](RawImage& r) {
             // The count of 3 is right, two automatic methods and p, and the class is closed,
             // which leaves the type as the ground for refusal.
             r.Class("A", 22, 3);
             r.Str("address");
             r.Str("p");
             r.Op(29);
             r.Op(25);
         },
         8},
        {"end with no container", [](RawImage& r) { r.Op(25); }, 8},
        {"value stack full",
         [](RawImage& r) {
             // No operation uses these constants; values still on the stack at the end of the
             // table are no error.
             for (int i = 0; i < 256; ++i)
                 r.Int(1);
         },
         8, true},
        {"value stack overflow",
         [](RawImage& r) {
             for (int i = 0; i < 300; ++i)
                 r.Int(1);
         },
         8},
        {"as many globals as slots",
         [](RawImage& r) {
             // Outside a container operation 29 takes three texts and declares a global; within
             // one, as in the address case, it takes two and declares a property.
             for (const char* name : {"a", "b"}) {
                 r.Str("none");
                 r.Str("int");
                 r.Str(name);
                 r.Op(29);
             }
         },
         2, true},
        {"more globals than slots",
         [](RawImage& r) {
             // a and b already have the two slots when c finds none, so the refusal must release
             // them again.
             for (const char* name : {"a", "b", "c"}) {
                 r.Str("none");
                 r.Str("int");
                 r.Str(name);
                 r.Op(29);
             }
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawImage raw;
        c.build(raw);
        std::vector<uint8_t> bytes = raw.Build();
        // The slot count is fixed at construction, so each case gets its own machine.
        KdLSVirtualMachine vm(4, c.globals, 8, 8, 8, false);
        EXPECT_EQ(vm.LoadFromMemory(bytes.data(), bytes.size()), c.loads);
        if (c.loads)
            continue;
        EXPECT_EQ(vm.GetDefinitions().GetCount(), 0);
        // Slot 0 is the first free one only if no global of the refused pack still occupies it.
        EXPECT_EQ(vm.GetVariables().GetGlobals().FindFree(), 0);
    }
}

TEST(KdLSImageTest, PacksAreNamedAndFoundInTheirFolder)
{
    KdStringStatic<64> fileName;
    // The flag chooses the letter before the extension, R for false and D for true.
    KdLSVirtualMachine::FormatPackFileName(fileName, "Menu", false);
    EXPECT_STREQ(fileName.GetText(), "MenuR.sccb");
    KdLSVirtualMachine::FormatPackFileName(fileName, "Menu", true);
    EXPECT_STREQ(fileName.GetText(), "MenuD.sccb");
    EXPECT_STREQ(KdLSVirtualMachine::PackFolder, "Scenario/Pack");

    qorvtest::TempDir root;
    std::vector<uint8_t> image = qorvtest::AssemblePack("class A\nend\n");
    // Building the text from a pair of iterators keeps the zero bytes inside the image, where a
    // plain C string would stop at the first.
    root.Write("Scenario/Pack/MenuR.sccb", std::string(image.begin(), image.end()));
    std::string folder = root.File(KdLSVirtualMachine::PackFolder);
    KdLSVirtualMachine::FormatPackFileName(fileName, "Menu", false);

    KdLSVirtualMachine vm(4, 8, 8, 8, 8, false);
    ASSERT_TRUE(vm.Load(folder.c_str(), fileName.GetText(), 0));
    EXPECT_NE(vm.GetDefinitions().Find("A"), nullptr);

    // A missing pack fails cleanly and leaves the machine empty.
    EXPECT_FALSE(vm.Load(folder.c_str(), "GameR.sccb", 0));
    // This file exists, yet the load must fail when the folders are part of the file name and not
    // of the folder argument.
    EXPECT_FALSE(vm.Load(root.Path().c_str(), "Scenario/Pack/MenuR.sccb", 0));
    EXPECT_FALSE(vm.IsLoaded());
    EXPECT_EQ(vm.GetDefinitions().GetCount(), 0);
}

TEST(KdLSImageTest, WithAFileManagerPacksAreFoundAlongTheSearchFolders)
{
    qorvtest::TempDir root;
    std::vector<uint8_t> image = qorvtest::AssemblePack("class FromContent\nend\n");
    root.Write("Episode1/Scenario/Pack/GameR.sccb", std::string(image.begin(), image.end()));
    KdFileManagerZaviz* files = KdCreateSingleton<KdFileManagerZaviz>();
    files->Init(root.Path().c_str());
    // The hyphen separates the folders to search. The pack lies under Episode1 only, so the load
    // below has to get past Common, which does not exist here.
    files->SetSearchLists("", "Common-Episode1", "");

    KdLSVirtualMachine vm(4, 8, 8, 8, 8, false);
    // The checks from here on are EXPECT and not ASSERT: a fatal one would return before the
    // cleanup at the end.
    EXPECT_TRUE(vm.Load(KdLSVirtualMachine::PackFolder, "GameR.sccb", 0));
    EXPECT_NE(vm.GetDefinitions().Find("FromContent"), nullptr);
    EXPECT_FALSE(vm.Load(KdLSVirtualMachine::PackFolder, "MenuR.sccb", 0));
    EXPECT_FALSE(vm.IsLoaded());

    // The file manager and the data root are shared by the whole process, so both are reset for
    // the tests that run afterwards.
    KdDestroySingleton<KdFileManager>();
    qorv::os::setDataRoot("");
}

} // namespace
