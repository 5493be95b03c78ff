// Shader programs: code types, code entries and their bindings, code
// handlers, program files with binary code blocks, clones.
#include "engine/render/shader/PShaderProgram.h"

#include <gtest/gtest.h>

#include <string>

#include "RenderFixtures.h"
#include "ShaderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PShaderProgramTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // Replaces the first match only and returns an empty string when there is none, so a caller
    // can tell an edit that missed from one that was made.
    static std::string edited(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    }
};

} // namespace

TEST_F(PShaderProgramTest, CodeTypesAreFoundByExactName)
{
    // The order must match the built-in indices, since the loop checks that name i gives built-in
    // i. The loop runs to kBuiltinCount, so the list needs at least that many names.
    const char* kNames[] = {"CgSource",
                            "CgRsxBinary",
                            "CgRsxBinaryGcm",
                            "HLSLSource",
                            "HLSLProgramInverted",
                            "HLSLProgram",
                            "HLSLProgramInvertedXbox",
                            "HLSLProgramXbox"};
    for (uint32_t i = 0; i < PShaderProgramCodeType::kBuiltinCount; ++i) {
        ASSERT_NE(findShaderCodeType(kNames[i]), nullptr) << kNames[i];
        EXPECT_EQ(findShaderCodeType(kNames[i]), PShaderProgramCodeType::getBuiltin(i));
    }
    // Differs from a built-in name only in case, so the lookup must be case sensitive.
    EXPECT_EQ(findShaderCodeType("hlslprogram"), nullptr);
    // A separate object with a name already in the list is refused; the check goes by name, not by
    // address.
    PShaderProgramCodeType twin("HLSLProgram");
    EXPECT_EQ(registerShaderCodeType(&twin), P_DUPLICATE_NAME);
    PShaderProgramCodeType unnamed(nullptr);
    EXPECT_EQ(registerShaderCodeType(&unnamed), P_INSUFFICIENT_DATA);
    {
        // The block ends the life of this local type before the last lookup, which would otherwise
        // still reach its address through the list.
        PShaderProgramCodeType added("TestBytecode");
        EXPECT_EQ(registerShaderCodeType(&added), P_OK);
        EXPECT_EQ(findShaderCodeType("TestBytecode"), &added);
    }
    EXPECT_EQ(findShaderCodeType("TestBytecode"), nullptr) << "a type leaves the list when it goes";
}

TEST_F(PShaderProgramTest, HandlersAreAskedInOrderAndNewCodeDropsBindings)
{
    // The first handler takes only CgSource and the second, with no type given, takes what the
    // first leaves. The handler text stored in the entry tells which of them compiled it.
    TestCodeHandler cg("cg", "CgSource");
    TestCodeHandler any("any", nullptr);
    ScopedCodeHandler first(&cg);
    ScopedCodeHandler second(&any);
    EXPECT_EQ(registerShaderProgramCodeHandler(&cg), P_DUPLICATE_NAME);

    PShaderProgramCode code;
    // The size counts the terminator: 23 characters and one zero byte make 24. The text is also a
    // declaration for the test handler, which is where the single stream below comes from.
    ASSERT_EQ(code.setCode("stream IN.Vertex Vertex", 24, findShaderCodeType("CgSource"), 0, 0), P_OK);
    EXPECT_EQ(compileShaderProgramCode(&code), P_OK);
    EXPECT_STREQ(code.getHandlerText(), "cg");
    EXPECT_EQ(code.getStreamCount(), 1u);
    ASSERT_EQ(code.setCode("x", 2, findShaderCodeType("HLSLSource"), 0, 0), P_OK);
    EXPECT_EQ(compileShaderProgramCode(&code), P_OK);
    EXPECT_STREQ(code.getHandlerText(), "any");
    // This text makes the test handler fail, and the caller then gets the same result as when no
    // handler takes the entry.
    ASSERT_EQ(code.setCode("bad", 4, findShaderCodeType("HLSLSource"), 0, 0), P_OK);
    EXPECT_EQ(compileShaderProgramCode(&code), P_INSUFFICIENT_INFORMATION);
    ASSERT_EQ(code.setCode("x", 2, nullptr, 0, 0), P_OK);
    EXPECT_EQ(compileShaderProgramCode(&code), P_INSUFFICIENT_INFORMATION)
        << "no handler takes an untyped entry";

    PRecordingRenderInterface device;
    PRecordingRenderInterface other;
    // The binding is handed to the code entry and not deleted here. Adding the same one a second
    // time is refused, and the first stays findable by its interface.
    PShaderProgramCodeBinding* binding = new PShaderProgramCodeBinding(&device);
    EXPECT_EQ(code.addBinding(binding), P_OK);
    EXPECT_EQ(code.addBinding(binding), P_INVALID_ARGUMENT);
    EXPECT_EQ(code.addBinding(new PShaderProgramCodeBinding(&other)), P_OK);
    EXPECT_EQ(code.findBinding(&device), binding);
    EXPECT_EQ(code.removeBinding(&other), P_OK);
    EXPECT_EQ(code.findBinding(&other), nullptr);
    // Setting code drops the bindings even though the type is unchanged, so the local binding
    // pointer is not used after this call.
    ASSERT_EQ(code.setCode("y", 2, findShaderCodeType("HLSLSource"), 0, 0), P_OK);
    EXPECT_EQ(code.findBinding(&device), nullptr) << "new code is compiled again";
}

TEST_F(PShaderProgramTest, EntriesAndCodeCounts)
{
    ScopedDatabase database;
    PResult result = P_OK;
    EXPECT_EQ(PShaderProgram::create(database.get(), nullptr, "x", "main", 0, 0, nullptr, &result, 0),
              nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);
    // A last argument of 0 has the size measured from the text: "x" and its terminator give 2.
    // Code that is not text passes its size instead, as the round trip test does.
    PShaderProgram* program = PShaderProgram::create(database.get(), "vertex", "x", "main", 1, 2,
                                                     findShaderCodeType("CgSource"), &result, 0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getCode(0)->getCodeSize(), 2u) << "the text with its terminator";
    EXPECT_STREQ(program->getCode(0)->getCodeEntry(), "main");
    // Names are unique within a database. The second create returns null and reports the reason
    // through result.
    EXPECT_EQ(PShaderProgram::create(database.get(), "vertex", "x", "main", 0, 0, nullptr, &result, 0),
              nullptr);
    EXPECT_EQ(result, P_DUPLICATE_NAME);
    // Null code fails too, and the lookup after it shows that no half-made program stays in the
    // database under that name.
    EXPECT_EQ(PShaderProgram::create(database.get(), "missing", nullptr, "main", 0, 0, nullptr, &result, 0),
              nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);
    EXPECT_EQ(database->findObject("missing"), nullptr);

    PShaderProgramCode* second = program->addCode(&result);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->setCode("y", 2, findShaderCodeType("HLSLSource"), 0, 0), P_OK);
    PShaderProgramCode* third = program->addCode(&result);
    ASSERT_EQ(third->setCode("z", 2, findShaderCodeType("HLSLProgram"), 0, 0), P_OK);
    EXPECT_EQ(program->findCode(findShaderCodeType("HLSLProgram")), program->getCode(2));
    PRecordingRenderInterface device;
    program->getCode(0)->addBinding(new PShaderProgramCodeBinding(&device));
    // Shrinking to one entry drops the second and third, so those two pointers are not used again.
    // Entry 0 is kept as it was, with its entry name and its binding.
    ASSERT_EQ(program->setCodeCount(1), P_OK);
    EXPECT_EQ(program->getCodeCount(), 1u);
    EXPECT_STREQ(program->getCode(0)->getCodeEntry(), "main");
    EXPECT_NE(program->getCode(0)->findBinding(&device), nullptr) << "kept entries keep their bindings";
    EXPECT_EQ(program->findCode(findShaderCodeType("HLSLProgram")), nullptr);

    PShaderProgramCode* code = program->getCode(0);
    ASSERT_EQ(code->setStreamCount(1), P_OK);
    // With one stream the only valid index is 0. In the next call the index is valid but the name
    // is missing, and a name is required.
    EXPECT_EQ(code->setStream(1, "a", nullptr, 37), P_OUT_OF_RANGE);
    EXPECT_EQ(code->setStream(0, nullptr, nullptr, 37), P_NULL_POINTER);
    ASSERT_EQ(code->setParameterCount(1), P_OK);
    // A new definition starts with type 53 until one is set.
    EXPECT_EQ(code->getParameterDefinition(0)->type, 53);
    // The leading "in" is cut from the name, so "intexture" is stored as "texture".
    EXPECT_EQ(code->setParameterDefinition(0, "intexture", 3, 37), P_OK);
    EXPECT_STREQ(code->getParameterDefinition(0)->name, "texture");
    // Reading past the last stream is allowed and gives defaults: 37, the value for no data type,
    // and a null name.
    EXPECT_EQ(code->getStreamDataType(4), 37);
    EXPECT_EQ(code->getStreamName(4), nullptr);
}

TEST_F(PShaderProgramTest, ProgramsRoundTripWithBinaryCodeAndClone)
{
    // The bytes are multiples of 7 that wrap at 256, so a zero byte comes first and again at index
    // 256. Anything that took this code for text would stop at once, so the size of 300 must
    // travel with it.
    std::string binaryCode;
    for (int i = 0; i < 300; ++i)
        binaryCode.push_back(char(i * 7));
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            // The block destroys the saved database before the load, so the checks below can rest
            // only on the bytes.
            ScopedDatabase saved("Saved");
            PResult result = P_OK;
            PShaderProgram* program = PShaderProgram::create(saved.get(), "program", binaryCode.data(),
                                                             "main", 3, 2, findShaderCodeType("HLSLProgram"),
                                                             &result, uint32_t(binaryCode.size()));
            ASSERT_NE(program, nullptr);
            PShaderProgramCode* code = program->getCode(0);
            ASSERT_EQ(code->setStreamCount(2), P_OK);
            ASSERT_EQ(code->setStream(0, "IN.Vertex", PRenderDataType::vertex(),
                                      int32_t(getDataTypeIndex("float3"))),
                      P_OK);
            ASSERT_EQ(code->setStream(1, "IN.Color", PRenderDataType::color(), 37), P_OK);
            ASSERT_EQ(code->setParameterCount(1), P_OK);
            ASSERT_EQ(code->setParameterDefinition(0, "diffuse", 1, int32_t(getDataTypeIndex("float4"))),
                      P_OK);
            // This entry has code but no streams or parameters. After loading it must carry
            // kDeclaresNothing, while the first entry must not.
            PShaderProgramCode* empty = program->addCode(&result);
            ASSERT_EQ(empty->setCode("void main() {}", 15, findShaderCodeType("CgSource"), 0, 0), P_OK);
            bytes = saveDatabase(saved.get(), binary);
            ASSERT_FALSE(bytes.empty());
            // Only the XML form can be searched as text. The pattern has the render type directly
            // after the stream name, with no other attribute between them.
            if (!binary) {
                EXPECT_NE(bytes.find("<CGSTREAM cgStreamName=\"IN.Color\" cgStreamRenderType=\"Color\""),
                          std::string::npos)
                    << "no data type, none written";
            }
        }
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PShaderProgram* program = static_cast<PShaderProgram*>(loaded->findObject("program"));
        ASSERT_NE(program, nullptr);
        PResult result = P_OK;
        PShaderProgram* copy =
            static_cast<PShaderProgram*>(program->cloneWithHandler(nullptr, nullptr, &result));
        ASSERT_EQ(result, P_OK);
        // The same checks run on the loaded program and on its clone, so a field that one of the
        // two paths loses shows under its own trace.
        for (PShaderProgram* checked : {program, copy}) {
            SCOPED_TRACE(checked == program ? "loaded" : "clone");
            ASSERT_EQ(checked->getCodeCount(), 2u);
            const PShaderProgramCode* code = checked->findCode(findShaderCodeType("HLSLProgram"));
            ASSERT_NE(code, nullptr);
            ASSERT_EQ(code->getCodeSize(), binaryCode.size());
            // The string is built with an explicit size because the code starts with a zero byte.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(code->getCode()), code->getCodeSize()),
                      binaryCode);
            EXPECT_EQ(code->getProfile(), 3);
            EXPECT_EQ(code->getProfileType(), 2);
            EXPECT_STREQ(code->getCodeEntry(), "main");
            EXPECT_EQ(code->flags & PShaderProgramCode::kDeclaresNothing, 0u);
            EXPECT_STREQ(code->getStreamName(0), "IN.Vertex");
            EXPECT_EQ(code->getStreamDataType(0), int32_t(getDataTypeIndex("float3")));
            EXPECT_EQ(code->getStreamDataType(1), 37);
            EXPECT_EQ(code->getStreamRenderType(1), PRenderDataType::color());
            EXPECT_STREQ(code->getParameterDefinition(0)->name, "diffuse");
            const PShaderProgramCode* source = checked->findCode(findShaderCodeType("CgSource"));
            ASSERT_NE(source, nullptr);
            EXPECT_NE(source->flags & PShaderProgramCode::kDeclaresNothing, 0u);
        }
    }
}

TEST_F(PShaderProgramTest, DamagedCodeEntriesAreRefused)
{
    std::string good;
    {
        ScopedDatabase saved("Saved");
        PResult result = P_OK;
        // The values given here fix the text that the damage table searches for: "abc" with its
        // terminator gives codeSize 4, the profile is 3, and there is one stream and one code
        // entry. Changing one of them means changing the table.
        PShaderProgram* program = PShaderProgram::create(saved.get(), "program", "abc", "main", 3, 2,
                                                         findShaderCodeType("HLSLSource"), &result, 0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->getCode(0)->setStreamCount(1), P_OK);
        ASSERT_EQ(program->getCode(0)->setStream(0, "IN.Vertex", PRenderDataType::vertex(), 37), P_OK);
        good = saveDatabase(saved.get(), false);
    }
    {
        ScopedDatabase loaded("Loaded");
        // The unedited bytes must load first; otherwise a refusal in the table below would prove
        // nothing about the edit.
        ASSERT_EQ(loadDatabase(loaded.get(), good), P_OK);
        // A code type this program does not know loads as none.
        ScopedDatabase unknown("Unknown");
        ASSERT_EQ(
            loadDatabase(unknown.get(), edited(good, "codeType=\"HLSLSource\"", "codeType=\"PixelMagic\"")),
            P_OK);
        const PShaderProgram* program = static_cast<PShaderProgram*>(unknown->findObject("program"));
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->getCode(0)->getCodeType(), nullptr);
        // Asking for the null type finds nothing, although the program holds an entry without a
        // type.
        EXPECT_EQ(program->findCode(nullptr), nullptr);
    }
    // Each row spoils one attribute, and an empty replacement removes it. The size 2000000000
    // still fits a signed 32-bit integer, so it has to be refused for exceeding the data and not
    // for being unreadable. A stream count of 2 promises a stream that the file does not hold.
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } kDamage[] = {
        {"code larger than its block", "codeSize=\"4\"", "codeSize=\"400\""},
        {"negative code size", "codeSize=\"4\"", "codeSize=\"-4\""},
        {"code size beyond the file", "codeSize=\"4\"", "codeSize=\"2000000000\""},
        {"missing stream count", "streamCount=\"1\"", ""},
        {"missing stream", "streamCount=\"1\"", "streamCount=\"2\""},
        {"missing code count", "codeCount=\"1\"", ""},
        {"missing profile", "profile=\"3\"", ""},
    };
    for (const auto& row : kDamage) {
        SCOPED_TRACE(row.label);
        const std::string bytes = edited(good, row.from, row.to);
        // An empty result means the searched text is no longer in the file. Without this check the
        // row would load no bytes at all and not the damage it names.
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("Loaded");
        EXPECT_EQ(loadDatabase(loaded.get(), bytes), P_CORRUPT_DATA);
    }
}
