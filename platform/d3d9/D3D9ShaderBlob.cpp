/*
 * Converts a shader interface to and from a flat array of 32-bit words, and shader versions to and
 * from profile names. The array holds a three-word header, the constants, the inputs, the outputs
 * and, if a constant has one, the semantics of all constants. Encode and Decode must agree on that
 * order, since no section carries a tag. Decode takes the length from SizeOf and then reads
 * through Reader, which refuses to go past it. The two profile functions share one table of known
 * names.
 */
#include "platform/d3d9/D3D9ShaderBlob.h"

#include <algorithm>
#include <cstring>

namespace {

// Largest blob accepted: a guard against a stray length word.
constexpr uint32_t kMaxWords = 1u << 20;

// Stores the length in bytes, then the characters padded with zeros to whole words: "abcde" gives
// the word 5 and two words of text, the last three bytes zero.
void PutString(std::vector<uint32_t>& words, const std::string& text)
{
    words.push_back(static_cast<uint32_t>(text.size()));
    const size_t first = words.size();
    words.resize(first + (text.size() + 3) / 4, 0);
    if (!text.empty())
        std::memcpy(words.data() + first, text.data(), text.size());
}

// m_position never exceeds m_count, so the subtraction that gives the words left cannot wrap. A
// false result means the data ran out or a length did not fit.
class Reader {
public:
    Reader(const uint32_t* words, uint32_t count) : m_words(words), m_count(count) {}

    bool Word(uint32_t& value)
    {
        if (m_position >= m_count)
            return false;
        value = m_words[m_position++];
        return true;
    }
    bool String(std::string& text)
    {
        uint32_t length;
        if (!Word(length) || length > (m_count - m_position) * 4u)
            return false;
        // The length is checked against the words left before this copy, so a wrong length word
        // cannot cause a read beyond the blob.
        text.assign(reinterpret_cast<const char*>(m_words + m_position), length);
        m_position += (length + 3) / 4;
        return true;
    }
    // A count of items of at least minimumWords each that can still fit.
    bool Count(uint32_t& count, uint32_t minimumWords)
    {
        // The product is taken in 64 bits: a count of 0x80000000 with 2 words each would wrap to 0
        // in 32 bits and pass.
        return Word(count) && static_cast<uint64_t>(count) * minimumWords <= m_count - m_position;
    }
    bool AtEnd() const { return m_position >= m_count; }

private:
    const uint32_t* m_words;
    uint32_t m_count;
    uint32_t m_position = 0;
};

} // namespace

std::vector<uint32_t> D3D9ShaderBlob::Encode() const
{
    // The third header word is the total length in words, known only at the end, so 0 holds its
    // place until then.
    std::vector<uint32_t> words = {version, kMagic, 0};
    words.push_back(static_cast<uint32_t>(constants.size()));
    for (const D3D9ShaderConstant& constant : constants) {
        PutString(words, constant.name);
        words.insert(words.end(),
                     {static_cast<uint32_t>(constant.parent), static_cast<uint32_t>(constant.registerSet),
                      static_cast<uint32_t>(constant.parameterClass),
                      static_cast<uint32_t>(constant.parameterType), constant.registerIndex,
                      constant.registerCount, constant.rows, constant.columns, constant.elements,
                      constant.structMembers, constant.bytes});
    }
    for (const std::vector<D3D9ShaderSemantic>* list : {&inputs, &outputs}) {
        words.push_back(static_cast<uint32_t>(list->size()));
        for (const D3D9ShaderSemantic& semantic : *list)
            words.insert(words.end(), {semantic.usage, semantic.usageIndex});
    }
    // Code without constant semantics keeps the shorter form.
    const bool semantics =
        std::any_of(constants.begin(), constants.end(),
                    [](const D3D9ShaderConstant& constant) { return !constant.semantic.empty(); });
    // Once one constant has a semantic, all are written, empty ones too, because Decode matches
    // them to constants by position.
    if (semantics) {
        words.push_back(static_cast<uint32_t>(constants.size()));
        for (const D3D9ShaderConstant& constant : constants)
            PutString(words, constant.semantic);
    }
    words[2] = static_cast<uint32_t>(words.size());
    return words;
}

uint32_t D3D9ShaderBlob::SizeOf(const uint32_t* words)
{
    // The caller must supply at least three readable words, and as many as the third one states. A
    // length below 3 could not even cover the header.
    if (!words || words[1] != kMagic || words[2] < 3 || words[2] > kMaxWords)
        return 0;
    const uint32_t kind = words[0] & 0xFFFF0000u;
    if (kind != kVertexKind && kind != kPixelKind)
        return 0;
    // The result is in bytes: a blob of 10 words gives 40, and 0 means refused.
    return words[2] * 4u;
}

bool D3D9ShaderBlob::Decode(const uint32_t* words, D3D9ShaderBlob& blob)
{
    // The result is cleared first, but a failure further on leaves it partly filled, so use it
    // only when true is returned.
    blob = {};
    const uint32_t bytes = SizeOf(words);
    if (bytes == 0)
        return false;
    blob.version = words[0];
    Reader reader(words + 3, bytes / 4 - 3);
    uint32_t count;
    // 12 is the least a constant takes: one word for the length of an empty name and the 11
    // fields.
    if (!reader.Count(count, 12))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        D3D9ShaderConstant constant;
        uint32_t fields[11];
        if (!reader.String(constant.name))
            return false;
        for (uint32_t& field : fields)
            if (!reader.Word(field))
                return false;
        constant.parent = static_cast<int32_t>(fields[0]);
        // A parent must come before its child, which rules out cycles: constant 2 may name 0, 1 or
        // -1 for none. The other limits are checked before the values are cast to enums.
        if (constant.parent < -1 || constant.parent >= static_cast<int32_t>(i) || fields[1] > 3 ||
            fields[2] > 5 || fields[3] > 14)
            return false;
        constant.registerSet = static_cast<D3DXRegisterSet>(fields[1]);
        constant.parameterClass = static_cast<D3DXParameterClass>(fields[2]);
        constant.parameterType = static_cast<D3DXParameterType>(fields[3]);
        constant.registerIndex = fields[4];
        constant.registerCount = fields[5];
        constant.rows = fields[6];
        constant.columns = fields[7];
        constant.elements = fields[8];
        constant.structMembers = fields[9];
        constant.bytes = fields[10];
        blob.constants.push_back(std::move(constant));
    }
    for (std::vector<D3D9ShaderSemantic>* list : {&blob.inputs, &blob.outputs}) {
        if (!reader.Count(count, 2))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            D3D9ShaderSemantic semantic;
            if (!reader.Word(semantic.usage) || !reader.Word(semantic.usageIndex) || semantic.usage > 13)
                return false;
            list->push_back(semantic);
        }
    }
    // Ending here is valid: it is the shorter form, and the semantics stay empty.
    if (reader.AtEnd())
        return true;
    if (!reader.Count(count, 1) || count != blob.constants.size())
        return false;
    for (D3D9ShaderConstant& constant : blob.constants)
        if (!reader.String(constant.semantic))
            return false;
    // Words left over after the semantics make the blob invalid.
    return reader.AtEnd();
}

uint32_t D3D9ShaderVersionFromProfile(const std::string& profile)
{
    if (profile.size() != 6 || profile[2] != '_' || profile[4] != '_')
        return 0;
    uint32_t kind;
    if (profile.compare(0, 2, "vs") == 0)
        kind = D3D9ShaderBlob::kVertexKind;
    else if (profile.compare(0, 2, "ps") == 0)
        kind = D3D9ShaderBlob::kPixelKind;
    else
        return 0;
    const char major = profile[3];
    const char minor = profile[5];
    if (major < '1' || major > '4')
        return 0;
    uint32_t minorValue;
    if (minor == 'x' || minor == 'X')
        minorValue = 1; // the extended 2.0 profiles
    else if (minor >= '0' && minor <= '4')
        minorValue = static_cast<uint32_t>(minor - '0');
    else
        return 0;
    if (minor == 'x' && major != '2')
        return 0;
    // The checks above test the characters one by one; this table decides which combinations
    // exist. "ps_1_2" gets this far and is refused here.
    static const char* const kKnown[] = {"vs_1_1", "vs_2_0", "vs_2_x", "vs_3_0", "vs_4_0", "ps_1_1",
                                         "ps_1_4", "ps_2_0", "ps_2_x", "ps_3_0", "ps_4_0"};
    bool known = false;
    for (const char* name : kKnown)
        if (profile == name)
            known = true;
    if (!known)
        return 0;
    // The major number goes in bits 8 and up, the minor in the low byte: "vs_3_0" gives 0x0300
    // below the kind, "ps_2_x" gives 0x0201.
    return kind | static_cast<uint32_t>(major - '0') << 8 | minorValue;
}

std::string D3D9ShaderProfileName(uint32_t version)
{
    const uint32_t kind = version & 0xFFFF0000u;
    if (kind != D3D9ShaderBlob::kVertexKind && kind != D3D9ShaderBlob::kPixelKind)
        return {};
    const uint32_t major = (version >> 8) & 0xFFu;
    const uint32_t minor = version & 0xFFu;
    std::string name = kind == D3D9ShaderBlob::kVertexKind ? "vs_" : "ps_";
    name += std::to_string(major);
    name += '_';
    // 2.x is stored as minor 1 (no 2.1 profile exists).
    name += (major == 2 && minor == 1) ? std::string("x") : std::to_string(minor);
    // Converting the name back catches versions with no known profile: a pixel version 1.5 builds
    // "ps_1_5", which parses to 0, so the result is empty.
    return D3D9ShaderVersionFromProfile(name) == version ? name : std::string();
}
