#include "engine/core/file/PXMLParser.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/io/PStream.h"
#include "engine/core/io/PStreamWholeRead.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkText.h"
#include "engine/core/math/PHalfFloat.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

// Longest token kept. Strings keep 4,095 characters after their entities
// are decoded, and a named entity takes at most this many bytes per
// character, so a cut token never shortens a string; a longer name or
// number is bad (as is a long text of numeric references padded with
// zeros: it is refused, never cut).
constexpr uint32_t kMaxEntityLength = 6;
constexpr uint32_t kTokenCapacity = (PParser::kMaxStringLength + 1) * kMaxEntityLength;

// While the text is still coming, each step of the reader first makes this
// much of it stand ahead (a scan that runs further waits for more), and a
// value is read straight from the text only when this many bytes of it
// stand there (a float's sixteen and the byte after).
constexpr uint32_t kTextWindow = 64 * 1024;
constexpr uint32_t kValueLookahead = 17;

// Longest attribute name read straight from the text inside a tag; a
// longer one goes through the tokenizer (which cuts names past its token
// capacity).
constexpr uint32_t kMaxFastName = 256;

// Base type codes of the data types (PDataTypeInfo::componentType).
enum BaseType : uint32_t {
    kBaseFloat = 0,
    kBaseUint = 4,
    kBaseShort = 8,
    kBaseUshort = 12,
    kBaseUchar = 16,
    kBaseInt = 20,
    kBaseHalf = 24,
    kBaseChar = 28,
    kBaseShortun = 32,
};

// Bytes of one component of the base type; 0 for types the encoding has no
// text form for.
uint32_t componentBytes(uint32_t baseType)
{
    switch (baseType) {
    case kBaseFloat:
    case kBaseUint:
    case kBaseInt:
        return 4;
    case kBaseShort:
    case kBaseUshort:
    case kBaseHalf:
    case kBaseShortun:
        return 2;
    case kBaseUchar:
    case kBaseChar:
        return 1;
    default:
        return 0;
    }
}

// Whether the data type can be carried: a known base type whose sizes agree
// with it, so that values never reach past count × element size.
bool isWritableType(const PDataTypeInfo* type)
{
    const uint32_t bytes = componentBytes(type->componentType);
    return bytes != 0 && uint32_t(type->componentSize) == bytes &&
           type->elementSize == bytes * uint32_t(type->componentCount);
}

// Values per line of a data block.
uint32_t valuesPerLine(uint32_t baseType)
{
    switch (baseType) {
    case kBaseFloat:
    case kBaseHalf:
        return 8;
    case kBaseUchar:
        return 32;
    default:
        return 16;
    }
}

// What a byte is to the tokenizer: most bytes belong to the token they
// stand in; blanks and quotes end it, a "<" begins the next one, "=" and
// ">" end it with themselves.
enum ByteKind : uint8_t { kPlainByte, kBlankByte, kQuoteByte, kOpenByte, kClosingByte };

constexpr std::array<uint8_t, 256> kByteKinds = [] {
    std::array<uint8_t, 256> kinds{};
    kinds[' '] = kinds['\t'] = kinds['\r'] = kinds['\n'] = kBlankByte;
    kinds['"'] = kQuoteByte;
    kinds['<'] = kOpenByte;
    kinds['='] = kinds['>'] = kClosingByte;
    return kinds;
}();

bool isBlank(uint8_t c)
{
    return kByteKinds[c] == kBlankByte;
}

// The first byte from `at` on that is no plain byte, or `end`: sixteen
// bytes at a time where the machine compares them side by side.
const uint8_t* skipPlainBytes(const uint8_t* at, const uint8_t* end)
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i open = _mm_set1_epi8('<');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i close = _mm_set1_epi8('>');
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i blank = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn), _mm_cmpeq_epi8(bytes, lineFeed)));
        const __m128i marks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, open)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, equals), _mm_cmpeq_epi8(bytes, close)));
        const int found = _mm_movemask_epi8(_mm_or_si128(blank, marks));
        if (found != 0)
            return at + __builtin_ctz(unsigned(found));
        at += 16;
    }
#endif
    while (at < end && kByteKinds[*at] == kPlainByte)
        ++at;
    return at;
}

// The length of the unquoted token that starts at `at` when it ends within
// the next sixteen bytes; false when it does not or they are not there.
bool findTokenEnd(const uint8_t* at, const uint8_t* end, uint32_t* length)
{
#if defined(__SSE2__)
    if (end - at < 16)
        return false;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Bytes that end the token before them, and bytes that end it with them.
    const __m128i before = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))));
    const __m128i with =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')));
    const unsigned withBits = unsigned(_mm_movemask_epi8(with));
    const unsigned bits = (unsigned(_mm_movemask_epi8(before)) & ~1u) | withBits;
    if (bits == 0)
        return false;
    const unsigned first = unsigned(__builtin_ctz(bits));
    *length = first + ((withBits >> first) & 1u);
    return true;
#else
    (void)at;
    (void)end;
    (void)length;
    return false;
#endif
}

// Whether a value read from the text ends at the byte: a blank, the next
// tag, a quote, or the end of the text (at == end).
bool endsValue(const uint8_t* at, const uint8_t* end)
{
    if (at == end)
        return true;
    const uint8_t kind = kByteKinds[*at];
    return kind == kBlankByte || kind == kQuoteByte || *at == '<';
}

// The value of a hexadecimal digit (either case), 0xFF for other bytes.
constexpr std::array<uint8_t, 256> kHexDigits = [] {
    std::array<uint8_t, 256> digits{};
    for (auto& digit : digits)
        digit = 0xFF;
    for (int c = 0; c < 10; ++c)
        digits[size_t('0' + c)] = uint8_t(c);
    for (int c = 0; c < 6; ++c)
        digits[size_t('a' + c)] = digits[size_t('A' + c)] = uint8_t(10 + c);
    return digits;
}();

// Bytes in the writer's form, one or two hexadecimal digits (either case)
// each, read from `at` (where a value starts) 32 text bytes at a time
// while at least 64 bytes of text stand ahead and more than sixteen values
// remain: each step takes the values of the bytes up to the last space or
// line end among them, when those hold nothing but such values, spaces and
// line ends. The run ends (leaving `at` where a value starts) at the first
// step that cannot be taken so; the count taken. Nothing is taken where the
// machine cannot compare the bytes side by side.
uint64_t readWriterByteRun(const uint8_t** position, const uint8_t* end, uint8_t* destination,
                           uint64_t values)
{
    uint64_t taken = 0;
#if defined(__SSE2__)
    const uint8_t* at = *position;
    // Sixteen bytes: the value of each hexadecimal digit (zero for other
    // bytes), and which bytes are digits and which are blanks.
    const auto classify = [](__m128i bytes, uint32_t* hex, uint32_t* blanks) {
        const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
        const __m128i letters = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letters, _mm_set1_epi8(5)), letters);
        const __m128i isHex = _mm_or_si128(isDigit, isLetter);
        *hex = uint32_t(_mm_movemask_epi8(isHex));
        *blanks = uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))));
        return _mm_and_si128(
            isHex, _mm_or_si128(_mm_and_si128(isDigit, digits),
                                _mm_andnot_si128(isDigit, _mm_add_epi8(letters, _mm_set1_epi8(10)))));
    };
    while (values - taken > 16 && end - at >= 64) {
        uint32_t lowHex = 0, lowBlanks = 0, highHex = 0, highBlanks = 0;
        const __m128i low =
            classify(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), &lowHex, &lowBlanks);
        const __m128i high =
            classify(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), &highHex, &highBlanks);
        const uint32_t hex = lowHex | highHex << 16;
        const uint32_t blanks = lowBlanks | highBlanks << 16;
        // Up to the first byte that is neither, and there up to the last
        // blank: every value in that stretch ends before a blank.
        const uint32_t other = ~(hex | blanks);
        const uint32_t inside = other != 0 ? (1u << __builtin_ctz(other)) - 1 : ~0u;
        const uint32_t usable = blanks & inside;
        if (usable == 0)
            break;
        const unsigned last = 31u - unsigned(__builtin_clz(usable));
        const uint32_t stretch = uint32_t((uint64_t(2) << last) - 1);
        // A value of three digits or more (zeros in front) is left to the
        // one-by-one reading.
        if ((hex & (hex << 1) & (hex << 2) & stretch) != 0)
            break;
        // Each value's byte stands at its last digit: its digit, and the
        // digit before it (zero before the first digit) times sixteen.
        alignas(16) uint8_t formed[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(formed),
                        _mm_or_si128(low, _mm_slli_epi16(_mm_slli_si128(low, 1), 4)));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(formed + 16),
            _mm_or_si128(high,
                         _mm_slli_epi16(_mm_or_si128(_mm_slli_si128(high, 1), _mm_srli_si128(low, 15)), 4)));
        for (uint32_t ends = hex & (blanks >> 1) & stretch; ends != 0; ends &= ends - 1)
            destination[taken++] = formed[__builtin_ctz(ends)];
        at += last + 1;
        while (at < end && kByteKinds[*at] == kBlankByte)
            ++at;
    }
    *position = at;
#else
    (void)position;
    (void)end;
    (void)destination;
    (void)values;
#endif
    return taken;
}

// A decimal integer, optionally followed by a fraction (so that "1.0" reads
// as 1); false for anything else or a value that no 32-bit word holds
// (unsigned values up to 4,294,967,295 are taken as their bits).
bool parseInteger(const char* begin, const char* end, int64_t* out)
{
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-')
            return false;
    }
    int64_t value = 0;
    const std::from_chars_result parsed = std::from_chars(begin, end, value);
    if (parsed.ec != std::errc())
        return false;
    const char* rest = parsed.ptr;
    if (rest < end && *rest == '.') {
        ++rest;
        while (rest < end && *rest >= '0' && *rest <= '9')
            ++rest;
    }
    if (rest != end || value < INT32_MIN || value > int64_t(UINT32_MAX))
        return false;
    *out = value;
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Eight bytes known to be decimal digits, as one number.
uint32_t eightDigits(const char* text)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word = 0;
        std::memcpy(&word, text, 8);
        word -= 0x3030303030303030u;
        word = word * 10 + (word >> 8);
        word = (((word & 0x000000FF000000FFu) * 0x000F424000000064u) +
                (((word >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
               32;
        return uint32_t(word);
    }
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    return value;
}

// Eight decimal digits at `text` as one number; false when any byte is no
// digit (on a little-endian machine the eight are checked as one word).
bool parseEightDigits(const char* text, uint32_t* out)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word = 0;
        std::memcpy(&word, text, 8);
        // Each byte 0x30..0x39: its high nibble is 3, and adding 6 keeps it 3.
        if ((((word & 0xF0F0F0F0F0F0F0F0u) | (((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4))) !=
            0x3333333333333333u)
            return false;
    } else {
        for (int i = 0; i < 8; ++i) {
            if (!isDigit(text[i]))
                return false;
        }
    }
    *out = eightDigits(text);
    return true;
}

// Whether the sixteen bytes at `at` hold "d.ddddddddde+dd" (or "e-dd")
// followed by a byte that is no digit; false where the machine cannot
// compare them side by side (the bytes are then checked one by one).
bool hasWriterFloatForm(const char* at)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const unsigned digits =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
    // "." at 1, "e" at 11, a sign at 12.
    const __m128i marks = _mm_setr_epi8(0, '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'e', '+', 0, 0, 0);
    const unsigned punctuation =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, marks))) |
        (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))) & 0x1000u);
    // Digits at 0, 2..10, 13 and 14, none at 15.
    constexpr unsigned kDigits = 0x67FDu;
    return (digits & (kDigits | 0x8000u)) == kDigits && (punctuation & 0x1802u) == 0x1802u;
#else
    (void)at;
    return false;
#endif
}

// The doubles nearest 10^-22 .. 10^22 (10^0 at [22]); the positive powers
// are exact.
constexpr double kPowersOfTen[] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};

// Whether a double lies within eight units of its last place of a point
// halfway between two floats (the 29 bits a float drops are then about
// half of its last place): the double nearest a decimal value may round to
// another float than the value does.
bool isNearFloatHalfway(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return ((bits + 8u - 0x10000000u) & 0x1FFFFFFFu) <= 16u;
}

// The writer's own form "d.ddddddddde+dd" (a sign in front allowed), read
// without the general conversion when its exponent is within the powers of
// ten a double holds closely: the ten-digit mantissa is exact in a double,
// and its product with the power (exact for positive powers, the nearest
// double for negative ones) lies within two units of the double's last
// place of the decimal value. Unless that double stands within a few units
// of a point halfway between two floats (the decimal value may then lie on
// either side of it), both round to the same float. Those, and other forms,
// are left to the general conversion (false).
[[gnu::always_inline]] inline bool parseWriterFloat(const char* begin, const char* end, float* out,
                                                    const char** next)
{
    const char* at = begin;
    const bool negative = at < end && *at == '-';
    if (negative)
        ++at;
    uint32_t fraction = 0;
    if (end - at >= 16 && hasWriterFloatForm(at)) {
        fraction = eightDigits(at + 2);
    } else {
        if (end - at < 15 || !isDigit(at[0]) || at[1] != '.' || !isDigit(at[10]) || at[11] != 'e' ||
            (at[12] != '+' && at[12] != '-') || !isDigit(at[13]) || !isDigit(at[14]) ||
            (at + 15 < end && isDigit(at[15])))
            return false;
        if (!parseEightDigits(at + 2, &fraction))
            return false;
    }
    const uint64_t mantissa =
        uint64_t(at[0] - '0') * 1000000000u + uint64_t(fraction) * 10u + uint64_t(at[10] - '0');
    const int exponent = (at[13] - '0') * 10 + (at[14] - '0');
    const int scale = (at[12] == '-' ? -exponent : exponent) - 9;
    double value = 0.0;
    if (mantissa != 0) {
        if (scale < -22 || scale > 22)
            return false;
        value = double(int64_t(mantissa)) * kPowersOfTen[scale + 22];
        // The value stays within 1e-22..1e32, among the normal floats.
        if (isNearFloatHalfway(value))
            return false;
    }
    *out = float(negative ? -value : value);
    *next = at + 15;
    return true;
}

// One float at the start of [begin, end); *next is set past it. Decimal or
// exponent form, "inf" and "nan" as written by the writer.
bool parseFloatPrefix(const char* begin, const char* end, float* out, const char** next)
{
    if (parseWriterFloat(begin, end, out, next))
        return true;
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-')
            return false;
    }
    const std::from_chars_result parsed = std::from_chars(begin, end, *out, std::chars_format::general);
    if (parsed.ec != std::errc())
        return false;
    *next = parsed.ptr;
    return true;
}

bool parseFloat(const char* begin, const char* end, float* out)
{
    const char* next = nullptr;
    return parseFloatPrefix(begin, end, out, &next) && next == end;
}

// `count` floats separated by blanks, nothing else.
bool parseFloats(const char* begin, const char* end, float* out, int count)
{
    for (int i = 0; i < count; ++i) {
        while (begin < end && isBlank(uint8_t(*begin)))
            ++begin;
        const char* next = nullptr;
        if (!parseFloatPrefix(begin, end, &out[i], &next))
            return false;
        if (next < end && !isBlank(uint8_t(*next)))
            return false;
        begin = next;
    }
    while (begin < end && isBlank(uint8_t(*begin)))
        ++begin;
    return begin == end;
}

// Hexadecimal digits of one byte (upper or lower case).
bool parseHexByte(const char* begin, const char* end, uint8_t* out)
{
    uint32_t value = 0;
    const std::from_chars_result parsed = std::from_chars(begin, end, value, 16);
    if (parsed.ec != std::errc() || parsed.ptr != end || value > 0xFF || *begin == '-')
        return false;
    *out = uint8_t(value);
    return true;
}

// What decodeEntity gives for a numeric reference whose character no text
// can hold: NUL (which would end the text where it stands) or one beyond
// the 255 of the file's ISO-8859-1. The text is refused rather than cut or
// changed.
constexpr uint32_t kUnheldEntity = ~0u;

// The character of the entity at `text` (which begins with "&") and the
// bytes it takes; 0 when the text holds no entity there, so that the "&"
// stands for itself (files written before escaping may hold a bare "&").
uint32_t decodeEntity(const uint8_t* text, size_t available, uint8_t* character)
{
    static const struct {
        const char* name;
        char value;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& entity : kNamed) {
        const size_t length = std::strlen(entity.name);
        if (available >= length && std::memcmp(text, entity.name, length) == 0) {
            *character = uint8_t(entity.value);
            return uint32_t(length);
        }
    }
    // "&#65;" or "&#x41;": digits of the base, at least one, then ";".
    // Anything else is no reference.
    if (available < 4 || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    const uint32_t base = hex ? 16 : 10;
    size_t at = hex ? 3 : 2;
    const size_t digitsAt = at;
    uint32_t value = 0;
    for (; at < available; ++at) {
        const uint8_t c = text[at];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = uint32_t((c | 0x20) - 'a' + 10);
        else
            break;
        // Past 255 the value only has to stay past it.
        value = value > 0xFF ? value : value * base + digit;
    }
    if (at == digitsAt || at >= available || text[at] != ';')
        return 0;
    if (value == 0 || value > 0xFF)
        return kUnheldEntity;
    *character = uint8_t(value);
    return uint32_t(at + 1);
}

// Decodes the entities of `length` bytes into at most `capacity` bytes
// (the rest of the text is dropped): the number of bytes stored in
// *stored, and false when the text holds a reference to a character it
// cannot hold. *whole (when given) tells whether the text ended within
// them.
bool unescape(const uint8_t* text, size_t length, uint8_t* out, uint32_t capacity, uint32_t* stored,
              bool* whole = nullptr)
{
    // Mostly a text without entities that fits: copied whole.
    if (length <= capacity && !std::memchr(text, '&', length)) {
        std::memcpy(out, text, length);
        *stored = uint32_t(length);
        if (whole)
            *whole = true;
        return true;
    }
    *stored = 0;
    size_t at = 0;
    for (; at < length && *stored < capacity;) {
        uint8_t character = text[at];
        uint32_t taken = 1;
        if (character == '&') {
            taken = decodeEntity(text + at, length - at, &character);
            if (taken == kUnheldEntity)
                return false;
            if (taken == 0) {
                character = '&';
                taken = 1;
            }
        }
        out[(*stored)++] = character;
        at += taken;
    }
    if (whole)
        *whole = at >= length;
    return true;
}

// The engine version up to its first blank, "0.0.0" when it has none.
void versionText(const char* version, char* out, size_t capacity)
{
    const char* blank = std::strchr(version, ' ');
    if (!blank) {
        std::strncpy(out, "0.0.0", capacity);
        out[capacity - 1] = '\0';
        return;
    }
    size_t length = size_t(blank - version);
    if (length >= capacity)
        length = capacity - 1;
    std::memcpy(out, version, length);
    out[length] = '\0';
}

// Text of a float as "%.9e" gives it in the C locale.
size_t formatFloat(float value, char* buffer, size_t capacity)
{
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + capacity, value, std::chars_format::scientific, 9);
    return written.ec == std::errc() ? size_t(written.ptr - buffer) : 0;
}

size_t formatInteger(int64_t value, char* buffer, size_t capacity, int base = 10)
{
    const std::to_chars_result written = std::to_chars(buffer, buffer + capacity, value, base);
    return written.ec == std::errc() ? size_t(written.ptr - buffer) : 0;
}

} // namespace

PClassDescriptor* PXMLParser::classDescriptor()
{
    static PClassDescriptor descriptor(PParser::classDescriptor());
    return &descriptor;
}

const PClassDescriptor* PXMLParser::getType() const
{
    return classDescriptor();
}

PXMLParser::PXMLParser(PStream* stream, PDatabase* database) : PParser(stream, database)
{
    m_token = static_cast<char*>(alignedAllocate(kTokenCapacity + 1, 16));
    if (m_token)
        m_token[0] = '\0';
}

PXMLParser::~PXMLParser()
{
    alignedFree(m_token);
    releaseText();
}

void PXMLParser::releaseText()
{
    // The whole read's block goes with it (its threads stopped first).
    if (m_whole)
        delete m_whole;
    else if (m_text && !m_textBorrowed)
        PMemoryBase::operator delete(m_text);
    m_whole = nullptr;
    m_textBorrowed = false;
    m_text = nullptr;
    m_textSize = 0;
    m_textWhole = true;
    m_textExpected = 0;
}

bool PXMLParser::waitForText(uint64_t end)
{
    if (m_textWhole)
        return false;
    const uint64_t before = m_textSize;
    uint64_t wanted = end > before ? end : before + 1;
    if (m_textStep != 0 && wanted > before + m_textStep)
        wanted = before + m_textStep;
    if (wanted > m_textExpected)
        wanted = m_textExpected;
    uint64_t ready = m_whole->waitFor(wanted);
    uint64_t taken = ready;
    if (m_textStep != 0 && taken > before + m_textStep)
        taken = before + m_textStep;
    if (taken >= m_textExpected || m_whole->hasEnded()) {
        // The read has ended: at the size the file had when it began, or
        // short of it (the file shrank, or a read error), where the text
        // then ends.
        ready = m_whole->waitFor(m_textExpected);
        if (taken >= ready) {
            taken = ready;
            m_textWhole = true;
        }
    }
    m_textSize = uint32_t(taken);
    return taken > before;
}

// --- Reading ---------------------------------------------------------------

bool PXMLParser::fail(PResult result)
{
    m_readResult = result;
    m_failed = true;
    m_currentElement = nullptr;
    return false;
}

PResult PXMLParser::readHeader()
{
    if (getConstructionResult() != P_OK || !m_token)
        return P_OUT_OF_MEMORY;
    releaseText();
    // The whole document is held in memory: the reader then knows how much
    // text is left, which bounds the sizes that loaders take from it. A big
    // file is read into its block on threads of their own while the reader
    // works on what has come; it is read as long as it was when its read
    // began (other streams, whose size may be a hint, are read to their
    // end first).
    const uint64_t raw = m_stream->getRawBytesLeft();
    const uint64_t held = raw != UINT64_MAX ? raw + m_stream->getBufferedBytes() : UINT64_MAX;
    if (m_stream->canReadRawAhead() && held != UINT64_MAX && held >= m_wholeReadThreshold && held != 0 &&
        held < UINT32_MAX) {
        m_whole = new (std::nothrow) PStreamWholeRead;
        if (m_whole && m_whole->start(m_stream, nullptr, 0, held)) {
            m_text = const_cast<uint8_t*>(m_whole->data());
            m_textWhole = false;
            m_textExpected = uint32_t(held);
        } else {
            delete m_whole;
            m_whole = nullptr;
        }
    }
    if (!m_whole) {
        m_text = static_cast<uint8_t*>(m_stream->readAll(&m_textSize, false));
        if (!m_text)
            return P_OUT_OF_MEMORY;
    }
    m_position = 0;
    m_readResult = P_OK;
    m_failed = false;
    m_pendingEnd = false;
    m_openDepth = 0;
    m_skipDepth = 0;
    static const uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    while (m_textSize < 3 && moreText()) {
    }
    if (m_textSize >= 3 && std::memcmp(m_text, kByteOrderMark, 3) == 0)
        m_position = 3;

    if (!nextElement(false) || !isCurrentElement(PSceneFileElements::xmlDeclarationClass()))
        return P_CORRUPT_DATA;
    if (!nextElement(false) || !isCurrentElement(PSceneFileElements::fileClass()))
        return P_CORRUPT_DATA;
    return P_OK;
}

bool PXMLParser::readToken()
{
    needText(uint64_t(m_position) + kTextWindow);
    for (;;) {
        const uint8_t* const text = m_text;
        const uint32_t size = m_textSize;
        uint32_t position = m_position;
        m_tokenText = "";
        m_tokenLength = 0;
        m_tokenQuoted = false;
        m_tokenCut = false;
        while (position < size && kByteKinds[text[position]] == kBlankByte)
            ++position;
        if (position >= size) {
            // A scan that meets the end of what has come waits for more
            // and starts again.
            if (moreText())
                continue;
            m_position = position;
            return false;
        }

        if (text[position] == '"') {
            // Inside quotes every byte is taken as it is, up to the closing one.
            ++position;
            const uint8_t* start = text + position;
            const void* quote = std::memchr(start, '"', size - position);
            if (!quote) {
                if (moreText())
                    continue;
                m_position = size;
                return fail(P_CORRUPT_DATA);
            }
            const uint32_t length = uint32_t(static_cast<const uint8_t*>(quote) - start);
            m_tokenText = reinterpret_cast<const char*>(start);
            m_tokenLength = length < kTokenCapacity ? length : kTokenCapacity;
            m_tokenCut = length > kTokenCapacity;
            m_position = position + length + 1;
            m_tokenQuoted = true;
            return true;
        }

        // Outside quotes a token ends at a blank or a quote (both left out) or
        // at "=" or ">" (both kept). A "<" begins the next token, so that
        // "1 2</DATA>" reads as two values and an end tag.
        const uint32_t start = position;
        // Most tokens end within sixteen bytes: where and how is read from the
        // bytes' marks at once. The first byte is neither blank nor quote, and
        // a "<" there is the token's own.
        uint32_t token = 0;
        if (findTokenEnd(text + start, text + size, &token)) {
            m_tokenText = reinterpret_cast<const char*>(text + start);
            m_tokenLength = token;
            m_position = start + token;
            return true;
        }
        for (;;) {
            position = uint32_t(skipPlainBytes(text + position, text + size) - text);
            if (position >= size)
                break;
            const uint8_t kind = kByteKinds[text[position]];
            if (kind == kBlankByte || kind == kQuoteByte || (kind == kOpenByte && position > start))
                break;
            ++position;
            if (kind == kClosingByte)
                break;
        }
        if (position >= size && moreText())
            continue;
        const uint32_t length = position - start;
        m_tokenText = reinterpret_cast<const char*>(text + start);
        m_tokenLength = length < kTokenCapacity ? length : kTokenCapacity;
        m_tokenCut = length > kTokenCapacity;
        m_position = position;
        return true;
    }
}

namespace {

// Where a name goes in a cache of kNameCacheSize entries: its length and a
// few of its bytes, mixed with what it is looked up in.
uint32_t cacheSlot(const void* owner, const char* name, uint32_t length, uint32_t slots)
{
    uint32_t hash = length * 0x9E3779B1u;
    if (length > 0)
        hash ^= uint32_t(uint8_t(name[0])) * 0x85EBCA77u ^ uint32_t(uint8_t(name[length - 1])) * 0xC2B2AE3Du ^
                uint32_t(uint8_t(name[length / 2])) * 0x27D4EB2Fu;
    hash ^= uint32_t(reinterpret_cast<uintptr_t>(owner) >> 4) * 0x165667B1u;
    return (hash ^ (hash >> 15)) & (slots - 1);
}

// Whether the n bytes at a and b are the same: names are short, and words
// of them compare faster than a call.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, uint32_t n)
{
    if (n >= 8) {
        uint64_t x = 0, y = 0;
        for (uint32_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y)
                return false;
        }
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        uint32_t x = 0, y = 0, z = 0, w = 0;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&z, a + n - 4, 4);
        std::memcpy(&w, b + n - 4, 4);
        return x == y && z == w;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The length of the name as a terminated text: up to its first zero byte.
uint32_t textLength(const char* name, uint32_t length)
{
    const void* zero = std::memchr(name, 0, length);
    return zero ? uint32_t(static_cast<const char*>(zero) - name) : length;
}

} // namespace

void PXMLParser::checkNameCaches()
{
    // What the registry found holds while its generation stands.
    const uint32_t generation = PClassDescriptor::getRegistryGeneration();
    if (generation == m_namesGeneration)
        return;
    m_namesGeneration = generation;
    for (CachedName& entry : m_elementNames)
        entry.found = nullptr;
    for (CachedName& entry : m_attributeNames)
        entry.found = nullptr;
}

const char* PXMLParser::terminatedName(const char* name, uint32_t length)
{
    // A name is at most a token long: it fits m_token.
    std::memcpy(m_token, name, length);
    m_token[length] = '\0';
    return m_token;
}

const PClassDescriptor* PXMLParser::findElementClass(const char* name, uint32_t length)
{
    checkNameCaches();
    // A cached name holds no zero byte: a name that matches one is whole.
    if (length <= kCachedNameLength) {
        const CachedName& entry = m_elementNames[cacheSlot(nullptr, name, length, kNameCacheSize)];
        if (entry.found && entry.length == length && sameBytes(entry.name, name, length))
            return static_cast<const PClassDescriptor*>(entry.found);
    }
    length = textLength(name, length);
    if (length > kCachedNameLength)
        return PClassDescriptor::findByElementName(terminatedName(name, length));
    CachedName& entry = m_elementNames[cacheSlot(nullptr, name, length, kNameCacheSize)];
    const PClassDescriptor* found = PClassDescriptor::findByElementName(terminatedName(name, length));
    if (found) {
        entry.owner = nullptr;
        entry.found = found;
        entry.length = uint8_t(length);
        std::memcpy(entry.name, name, length);
    }
    return found;
}

const PClassAttribute* PXMLParser::findTagAttribute(const char* name, uint32_t length)
{
    checkNameCaches();
    if (length <= kCachedNameLength) {
        const CachedName& entry = m_attributeNames[cacheSlot(m_tagClass, name, length, kNameCacheSize)];
        if (entry.found && entry.owner == m_tagClass && entry.length == length &&
            sameBytes(entry.name, name, length))
            return static_cast<const PClassAttribute*>(entry.found);
    }
    length = textLength(name, length);
    if (length > kCachedNameLength)
        return PClassDescriptor::findAttribute(m_tagClass, terminatedName(name, length));
    CachedName& entry = m_attributeNames[cacheSlot(m_tagClass, name, length, kNameCacheSize)];
    const PClassAttribute* found = PClassDescriptor::findAttribute(m_tagClass, terminatedName(name, length));
    if (found) {
        entry.owner = m_tagClass;
        entry.found = found;
        entry.length = uint8_t(length);
        std::memcpy(entry.name, name, length);
    }
    return found;
}

bool PXMLParser::beginTag(bool* closed, bool* selfClosed)
{
    clearPresentFlags();
    const char* name = m_tokenText + 1;
    uint32_t length = m_tokenLength - 1;
    *closed = length > 0 && name[length - 1] == '>';
    if (*closed)
        --length;
    // "<NAME/>": the writer never makes it, but it closes itself all the same.
    *selfClosed = *closed && length > 1 && name[length - 1] == '/' && name[0] != '/';
    if (*selfClosed)
        --length;
    const char first = length > 0 ? name[0] : '\0';
    m_tagIsEnd = first == '/';
    m_tagIsDeclaration = first == '?';

    if (m_tagIsEnd) {
        m_tagClass = PObject::endOfChildrenClass();
        // An end tag must close the element opened last: the same name.
        if (m_openDepth == 0)
            return fail(P_CORRUPT_DATA);
        const OpenName& open = m_openNames[m_openDepth - 1];
        if (open.length != length - 1 ||
            !sameBytes(reinterpret_cast<const char*>(m_text) + open.offset, name + 1, length - 1))
            return fail(P_CORRUPT_DATA);
        --m_openDepth;
        m_tagSkipped = m_skipDepth > 0;
        if (m_tagSkipped)
            --m_skipDepth;
        return true;
    }
    m_tagClass = m_tokenCut ? nullptr : findElementClass(name, length);
    if (m_tagIsDeclaration) {
        // "<?...?>" has no end: it never opens an element.
        m_tagSkipped = m_skipDepth > 0 || !m_tagClass;
        return true;
    }
    if (m_openDepth >= kMaxDepth)
        return fail(P_CORRUPT_DATA);
    m_openNames[m_openDepth++] = OpenName{uint32_t(reinterpret_cast<const uint8_t*>(name) - m_text), length};
    // An unknown element is passed over with everything inside it.
    if (m_skipDepth > 0)
        ++m_skipDepth;
    else if (!m_tagClass)
        m_skipDepth = 1;
    m_tagSkipped = m_skipDepth > 0;
    return true;
}

bool PXMLParser::finishTag(bool selfClosed, bool endMarkers)
{
    if (m_tagIsEnd) {
        if (m_tagSkipped || !endMarkers)
            return false;
        m_currentElement = m_tagClass;
        return true;
    }
    if (selfClosed && !m_tagIsDeclaration) {
        --m_openDepth;
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return false;
        }
        m_pendingEnd = true;
    }
    if (m_tagSkipped)
        return false;
    m_currentElement = m_tagClass;
    return true;
}

bool PXMLParser::nextElement(bool endMarkers)
{
    const bool pending = m_pendingEnd;
    m_pendingEnd = false;
    if (pending && endMarkers) {
        m_currentElement = PObject::endOfChildrenClass();
        return true;
    }
    m_currentElement = nullptr;
    if (!m_text)
        return fail(P_CORRUPT_DATA);
    if (m_failed)
        return false;

    TagState state = TagState::Outside;
    if (!m_generalOnly) {
        for (;;) {
            const StraightTag tag = readTagStraight(endMarkers);
            if (tag == StraightTag::Reported)
                return true;
            if (tag == StraightTag::Failed)
                return false;
            if (tag == StraightTag::InsideTag)
                state = TagState::InsideTag;
            if (tag != StraightTag::Passed)
                break;
        }
    }
    int32_t attribute = 0;
    for (;;) {
        if (!readToken()) {
            if (m_failed)
                return false;
            // The text ended inside a tag or with elements still open.
            if (state != TagState::Outside || m_openDepth != 0)
                return fail(P_CORRUPT_DATA);
            m_readResult = P_OK;
            return false;
        }
        const char last = m_tokenLength > 0 ? m_tokenText[m_tokenLength - 1] : '\0';
        switch (state) {
        case TagState::Outside: {
            if (!isTagToken()) {
                // A data value: read data takes the values that follow.
                if (m_skipDepth == 0)
                    return true;
                continue;
            }
            bool closed = false;
            bool selfClosed = false;
            if (!beginTag(&closed, &selfClosed))
                return false;
            if (!closed) {
                // The attributes and the tag's end in the writer's form
                // are taken straight from the text; the tokens from the
                // first that is not go through the states below.
                const AttributeRun run = m_generalOnly ? AttributeRun::Stopped : readAttributes(&selfClosed);
                if (run == AttributeRun::Failed)
                    return false;
                if (run == AttributeRun::Stopped) {
                    state = TagState::InsideTag;
                    continue;
                }
            }
            if (finishTag(selfClosed, endMarkers))
                return true;
            continue;
        }
        case TagState::InsideTag:
            // A value without a name, or a tag inside a tag.
            if (m_tokenQuoted || m_tokenText[0] == '<')
                return fail(P_CORRUPT_DATA);
            if (last == '>') {
                state = TagState::Outside;
                if (finishTag(m_tokenLength >= 2 && m_tokenText[m_tokenLength - 2] == '/', endMarkers))
                    return true;
                continue;
            }
            if (last == '=')
                --m_tokenLength;
            if (m_tokenLength == 0)
                continue;
            attribute = 0;
            if (!m_tagSkipped && !m_tagIsEnd && m_tagClass && !m_tokenCut) {
                const PClassAttribute* row = findTagAttribute(m_tokenText, m_tokenLength);
                attribute = row && row->index ? *row->index : 0;
            }
            state = TagState::AfterName;
            continue;
        case TagState::AfterName:
            // Values are always quoted; a lone "=" may stand between.
            if (!m_tokenQuoted) {
                if (m_tokenLength == 1 && m_tokenText[0] == '=')
                    continue;
                return fail(P_CORRUPT_DATA);
            }
            if (attribute > 0 && !storeValue(attribute))
                return false;
            state = TagState::InsideTag;
            continue;
        }
    }
}

PXMLParser::StraightTag PXMLParser::readTagStraight(bool endMarkers)
{
    // Only outside every skipped element, and only for tags whose token
    // ends within the bytes compared at once.
    const uint8_t* const text = m_text;
    const uint32_t size = m_textSize;
    uint32_t position = m_position;
    if (m_skipDepth != 0)
        return StraightTag::Stopped;
    while (position < size && kByteKinds[text[position]] == kBlankByte)
        ++position;
    if (position + 1 < size && text[position] == '<' && text[position + 1] == '/' && m_openDepth != 0) {
        // "</NAME>" closing the element opened last: its name, byte for
        // byte, and ">" right behind it.
        const OpenName& open = m_openNames[m_openDepth - 1];
        const uint32_t close = position + 2 + open.length;
        if (close < size && text[close] == '>' &&
            sameBytes(reinterpret_cast<const char*>(text) + open.offset,
                      reinterpret_cast<const char*>(text) + position + 2, open.length)) {
            clearPresentFlags();
            m_tagIsEnd = true;
            m_tagIsDeclaration = false;
            m_tagSkipped = false;
            m_tagClass = m_endOfChildren;
            --m_openDepth;
            m_position = close + 1;
            if (!endMarkers)
                return StraightTag::Passed;
            m_currentElement = m_tagClass;
            return StraightTag::Reported;
        }
    }
    uint32_t length = 0;
    if (position >= size || text[position] != '<' || !findTokenEnd(text + position, text + size, &length) ||
        length < 2)
        return StraightTag::Stopped;
    const uint8_t* const token = text + position;
    const bool closed = token[length - 1] == '>';
    if (token[1] == '/') {
        // "</NAME>", closing the element opened last.
        if (!closed || m_openDepth == 0)
            return StraightTag::Stopped;
        const OpenName& open = m_openNames[m_openDepth - 1];
        if (open.length != length - 3 || !sameBytes(reinterpret_cast<const char*>(text) + open.offset,
                                                    reinterpret_cast<const char*>(token) + 2, length - 3))
            return StraightTag::Stopped;
        clearPresentFlags();
        m_tagIsEnd = true;
        m_tagIsDeclaration = false;
        m_tagSkipped = false;
        m_tagClass = m_endOfChildren;
        --m_openDepth;
        m_position = position + length;
        if (!endMarkers)
            return StraightTag::Passed;
        m_currentElement = m_tagClass;
        return StraightTag::Reported;
    }
    // "<NAME" followed by a blank, or "<NAME>"; a declaration, a name that
    // closes itself or runs into another mark is left to the tokenizer.
    const uint32_t nameLength = closed ? length - 2 : length - 1;
    if (token[1] == '?' || nameLength == 0 || (closed && token[length - 2] == '/') ||
        (!closed && (position + length >= size || kByteKinds[text[position + length]] != kBlankByte)))
        return StraightTag::Stopped;
    clearPresentFlags();
    m_tagIsEnd = false;
    m_tagIsDeclaration = false;
    m_tagClass = findElementClass(reinterpret_cast<const char*>(token) + 1, nameLength);
    if (m_openDepth >= kMaxDepth) {
        fail(P_CORRUPT_DATA);
        return StraightTag::Failed;
    }
    m_openNames[m_openDepth++] = OpenName{position + 1, nameLength};
    if (!m_tagClass)
        m_skipDepth = 1;
    m_tagSkipped = !m_tagClass;
    m_position = position + length;
    bool selfClosed = false;
    if (!closed) {
        const AttributeRun run = readAttributes(&selfClosed);
        if (run == AttributeRun::Failed)
            return StraightTag::Failed;
        if (run == AttributeRun::Stopped)
            return StraightTag::InsideTag;
    }
    return finishTag(selfClosed, endMarkers) ? StraightTag::Reported : StraightTag::Passed;
}

PXMLParser::AttributeRun PXMLParser::readAttributes(bool* selfClosed)
{
    const uint8_t* const text = m_text;
    const uint32_t size = m_textSize;
    uint32_t position = m_position;
    for (;;) {
        // Every step starts where a token may start, inside the tag: the
        // general reading goes on from there when the step cannot be taken
        // here (m_position stands on it).
        while (position < size && kByteKinds[text[position]] == kBlankByte)
            ++position;
        m_position = position;
        if (position >= size)
            return AttributeRun::Stopped;
        const uint8_t first = text[position];
        if (first == '>') {
            // The token ">" ends the tag.
            m_position = position + 1;
            *selfClosed = false;
            return AttributeRun::Ended;
        }
        if (first == '/') {
            // The token "/>" ends the tag and closes the element.
            if (position + 1 >= size || text[position + 1] != '>')
                return AttributeRun::Stopped;
            m_position = position + 2;
            *selfClosed = true;
            return AttributeRun::Ended;
        }
        if (kByteKinds[first] != kPlainByte)
            return AttributeRun::Stopped;
        // The token "name=" and, right behind it, the quoted value. A long
        // name (which the tokenizer would cut) is left to it.
        const uint32_t nameAt = position;
        uint32_t length = 0;
        if (!findTokenEnd(text + nameAt, text + size, &length)) {
            const uint8_t* stop = skipPlainBytes(text + nameAt, text + size);
            length = uint32_t(stop - (text + nameAt)) + 1;
            if (stop >= text + size || length > kMaxFastName)
                return AttributeRun::Stopped;
        }
        const uint32_t equals = nameAt + length - 1;
        if (text[equals] != '=' || equals + 1 >= size || text[equals + 1] != '"')
            return AttributeRun::Stopped;
        const uint8_t* const value = text + equals + 2;
        const void* quote = std::memchr(value, '"', size - (equals + 2));
        if (!quote)
            return AttributeRun::Stopped;
        int32_t attribute = 0;
        if (!m_tagSkipped && !m_tagIsEnd && m_tagClass) {
            const PClassAttribute* row =
                findTagAttribute(reinterpret_cast<const char*>(text + nameAt), length - 1);
            attribute = row && row->index ? *row->index : 0;
        }
        const uint32_t valueLength = uint32_t(static_cast<const uint8_t*>(quote) - value);
        position = equals + 2 + valueLength + 1;
        if (attribute > 0) {
            m_tokenText = reinterpret_cast<const char*>(value);
            m_tokenLength = valueLength < kTokenCapacity ? valueLength : kTokenCapacity;
            m_tokenCut = valueLength > kTokenCapacity;
            m_tokenQuoted = true;
            m_position = position;
            if (!storeValue(attribute))
                return AttributeRun::Failed;
        }
    }
}

bool PXMLParser::storeValue(int32_t index)
{
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    uint8_t* slot = static_cast<uint8_t*>(makeSlot(index));
    if (row && !slot && (row->type == P_ATTRIBUTE_STRING || row->type == P_ATTRIBUTE_LINK))
        return fail(P_OUT_OF_MEMORY);
    if (!row || !slot)
        return true;
    const char* begin = m_tokenText;
    const char* end = m_tokenText + m_tokenLength;
    switch (row->type) {
    case P_ATTRIBUTE_STRING:
    case P_ATTRIBUTE_LINK: {
        // A text longer than a string value holds is refused, as the binary
        // reader refuses it: cutting a name or a link would load another
        // scene than the file's.
        bool whole = false;
        uint32_t length = 0;
        if (!unescape(reinterpret_cast<const uint8_t*>(begin), m_tokenLength, slot, kMaxStringLength, &length,
                      &whole) ||
            m_tokenCut || !whole)
            return fail(P_CORRUPT_DATA);
        slot[length] = '\0';
        break;
    }
    case P_ATTRIBUTE_INT: {
        int64_t value = 0;
        if (m_tokenCut || !parseInteger(begin, end, &value))
            return fail(P_CORRUPT_DATA);
        const uint32_t word = uint32_t(value);
        std::memcpy(slot, &word, 4);
        break;
    }
    case P_ATTRIBUTE_FLOAT:
    case P_ATTRIBUTE_FLOAT2:
    case P_ATTRIBUTE_FLOAT3:
    case P_ATTRIBUTE_FLOAT4: {
        // Every component is set, or the document is refused.
        float values[4] = {};
        const int count = row->type - P_ATTRIBUTE_FLOAT + 1;
        if (m_tokenCut || !parseFloats(begin, end, values, count))
            return fail(P_CORRUPT_DATA);
        std::memcpy(slot, values, sizeof(float) * size_t(count));
        break;
    }
    default:
        return fail(P_CORRUPT_DATA);
    }
    setPresent(index);
    return true;
}

PResult PXMLParser::readCharacters(uint8_t* destination, uint32_t size)
{
    needText(uint64_t(m_position) + kTextWindow);
    const void* quote = nullptr;
    const uint8_t* start = nullptr;
    for (;;) {
        while (m_position < m_textSize && isBlank(m_text[m_position]))
            ++m_position;
        if (m_position >= m_textSize && moreText())
            continue;
        if (m_position >= m_textSize || m_text[m_position] != '"')
            return P_CORRUPT_DATA;
        start = m_text + m_position + 1;
        quote = std::memchr(start, '"', m_textSize - m_position - 1);
        if (quote || !moreText())
            break;
    }
    if (!quote)
        return P_CORRUPT_DATA;
    const size_t length = size_t(static_cast<const uint8_t*>(quote) - start);
    // At most `size` characters; a shorter text leaves zeros behind it.
    uint32_t stored = 0;
    if (!unescape(start, length, destination, size, &stored))
        return P_CORRUPT_DATA;
    std::memset(destination + stored, 0, size - stored);
    m_position += uint32_t(length) + 2;
    return P_OK;
}

bool PXMLParser::valueSpan(const char** begin, const char** end)
{
    // The token is taken where it stands in the text when it is a plain
    // value; a tag, a quoted text or an over-long token goes through
    // readToken, which knows how each of them is refused.
    needText(uint64_t(m_position) + kTextWindow);
    uint32_t position = m_position;
    while (position < m_textSize && isBlank(m_text[position]))
        ++position;
    if (position < m_textSize && m_text[position] != '"' && m_text[position] != '<') {
        const uint32_t start = position;
        while (position < m_textSize) {
            const uint8_t c = m_text[position];
            if (isBlank(c) || c == '"' || (c == '<' && position > start))
                break;
            ++position;
            if (c == '=' || c == '>')
                break;
        }
        // A value cut by the end of what has come goes through readToken,
        // which waits for the rest.
        if (position - start <= kTokenCapacity && (position < m_textSize || m_textWhole)) {
            m_position = position;
            *begin = reinterpret_cast<const char*>(m_text + start);
            *end = reinterpret_cast<const char*>(m_text + position);
            return true;
        }
    }
    if (!readToken() || isTagToken() || m_tokenQuoted || m_tokenCut)
        return false;
    *begin = m_tokenText;
    *end = m_tokenText + m_tokenLength;
    return true;
}

bool PXMLParser::readValue(int32_t baseType, uint8_t* destination)
{
    if (baseType == kBaseFloat) {
        // A float in the writer's form that ends where a token ends is
        // taken straight from the text, once enough of it has come.
        needText(uint64_t(m_position) + kTextWindow);
        uint32_t position = m_position;
        while (position < m_textSize && isBlank(m_text[position]))
            ++position;
        while (!m_textWhole && uint64_t(position) + kValueLookahead > m_textSize) {
            moreText();
            while (position < m_textSize && isBlank(m_text[position]))
                ++position;
        }
        const char* text = reinterpret_cast<const char*>(m_text);
        const char* next = nullptr;
        float number = 0.0f;
        if (parseWriterFloat(text + position, text + m_textSize, &number, &next) &&
            (next == text + m_textSize || isBlank(uint8_t(*next)) || *next == '<' || *next == '"')) {
            std::memcpy(destination, &number, 4);
            m_position = uint32_t(next - text);
            return true;
        }
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!valueSpan(&begin, &end))
        return false;
    int64_t integer = 0;
    float number = 0.0f;
    switch (baseType) {
    case kBaseFloat:
        if (!parseFloat(begin, end, &number))
            return false;
        std::memcpy(destination, &number, 4);
        return true;
    case kBaseHalf: {
        if (!parseFloat(begin, end, &number))
            return false;
        const uint16_t half = floatToHalf(number);
        std::memcpy(destination, &half, 2);
        return true;
    }
    case kBaseUint:
    case kBaseInt: {
        if (!parseInteger(begin, end, &integer))
            return false;
        const uint32_t word = uint32_t(integer);
        std::memcpy(destination, &word, 4);
        return true;
    }
    case kBaseShort:
    case kBaseUshort:
    case kBaseShortun: {
        // The decimal value cut to its low 16 bits.
        if (!parseInteger(begin, end, &integer))
            return false;
        const uint16_t word = uint16_t(uint32_t(integer));
        std::memcpy(destination, &word, 2);
        return true;
    }
    case kBaseUchar:
        return parseHexByte(begin, end, destination);
    default:
        return false;
    }
}

PResult PXMLParser::readData(const PDataTypeInfo* type, void* destination, uint32_t count)
{
    if (!type || !destination)
        return P_NULL_POINTER;
    if (!isWritableType(type))
        return P_INVALID_ARGUMENT;
    if (!m_text || m_failed)
        return P_CORRUPT_DATA;
    m_currentElement = nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    const uint64_t size = uint64_t(count) * type->elementSize;
    if (type->componentType == kBaseChar) {
        if (size > UINT32_MAX)
            return P_CORRUPT_DATA;
        return readCharacters(bytes, uint32_t(size));
    }
    const uint64_t values = uint64_t(count) * type->componentCount;
    if (type->componentType == kBaseFloat)
        return readFloats(bytes, values) ? P_OK : P_CORRUPT_DATA;
    if (type->componentType == kBaseUchar)
        return readBytes(bytes, values) ? P_OK : P_CORRUPT_DATA;
    const uint32_t step = uint32_t(type->componentSize);
    for (uint64_t i = 0; i < values; ++i) {
        // A tag, a quoted text or the end of the document where a value
        // belongs, or a value that is no number of the type.
        if (!readValue(int32_t(type->componentType), bytes + i * step))
            return P_CORRUPT_DATA;
    }
    return P_OK;
}

namespace {

// Floats in the writer's form, each "d.ddddddddde+dd" (a sign in front
// allowed) and one or more blanks after it, read from `at` on while at
// least 48 bytes of text stand ahead, four at a time where 68 do: the run
// ends (leaving `at` on the value it did not take) at a value in any other
// form, at one that stands near a point halfway between two floats, and
// after the last of the `values`, where `at` stands right behind its text
// (as the reading of one value leaves it). The count taken.
[[gnu::always_inline]] inline uint64_t readWriterFloatRun(const uint8_t** position, const uint8_t* end,
                                                          uint8_t* destination, uint64_t values)
{
    uint64_t taken = 0;
#if defined(__SSE2__)
    const uint8_t* at = *position;
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    // Where digits stand: 0, 2..10, 13 and 14; marks stand at the others.
    const __m128i digitPlaces = _mm_setr_epi8(-1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, 0);
    // "." at 1, "e" at 11, "+" or "-" at 12, a space or a line end at 15.
    const __m128i marks = _mm_setr_epi8(0, '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'e', '+', 0, 0, ' ');
    const __m128i otherMarks = _mm_setr_epi8(0, '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'e', '-', 0, 0, '\n');
    // Digits to numbers: pairs of the low eight bytes d0 . d2 d3 | d4 d5 |
    // d6 d7 and of the high eight d8 d9 | d10 e | s e1 | e2 blank, then
    // pairs of those: d0 d2 d3, d4..d7, d8 d9 d10 and the exponent.
    const __m128i lowWeights = _mm_setr_epi16(1, 0, 10, 1, 10, 1, 10, 1);
    const __m128i highWeights = _mm_setr_epi16(10, 1, 1, 0, 0, 10, 1, 0);
    const __m128i pairWeights = _mm_setr_epi16(100, 1, 100, 1, 10, 1, 1, 1);
    // One value at `value` (past its sign): false when it is not in the
    // form or stands near a halfway point.
    const auto convert = [&](const uint8_t* value, float* number, bool negative) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value));
        const __m128i offsets = _mm_sub_epi8(bytes, zero);
        const __m128i digits =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(offsets, nine), offsets), digitPlaces);
        // Marks count only where they belong: a zero byte matches the
        // vectors' zeros at the digits' places.
        const __m128i punctuation = _mm_andnot_si128(
            digitPlaces, _mm_or_si128(_mm_cmpeq_epi8(bytes, marks), _mm_cmpeq_epi8(bytes, otherMarks)));
        if (_mm_movemask_epi8(_mm_or_si128(digits, punctuation)) != 0xFFFF)
            return false;
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(offsets, _mm_setzero_si128()), lowWeights);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(offsets, _mm_setzero_si128()), highWeights);
        const __m128i parts = _mm_madd_epi16(_mm_packs_epi32(low, high), pairWeights);
        uint64_t front = 0;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&front), parts);
        const uint64_t mantissa =
            (front & 0xFFFFFFFFu) * 10000000u + (front >> 32) * 1000u + uint64_t(_mm_extract_epi16(parts, 4));
        const int exponent = _mm_extract_epi16(parts, 6);
        const int scale = (value[12] == '-' ? -exponent : exponent) - 9;
        if (scale < -22 || scale > 22)
            return false;
        // As parseWriterFloat takes it: a zero mantissa gives zero.
        const double product = double(int64_t(mantissa)) * kPowersOfTen[scale + 22];
        if (isNearFloatHalfway(product))
            return false;
        *number = float(negative ? -product : product);
        return true;
    };
    // Values side by side, each at its place past its sign: whether each
    // is in the form (all bytes set), and its parts as `convert` makes them.
    const auto form = [&](__m128i bytes, __m128i offsets) {
        return _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(offsets, nine), offsets), digitPlaces),
                            _mm_andnot_si128(digitPlaces, _mm_or_si128(_mm_cmpeq_epi8(bytes, marks),
                                                                       _mm_cmpeq_epi8(bytes, otherMarks))));
    };
    const auto parts = [&](__m128i offsets) {
        return _mm_madd_epi16(
            _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(offsets, _mm_setzero_si128()), lowWeights),
                            _mm_madd_epi16(_mm_unpackhi_epi8(offsets, _mm_setzero_si128()), highWeights)),
            pairWeights);
    };
    // The value's power of ten as an index into kPowersOfTen, which must
    // lie within 0..44.
    const auto powerIndex = [](const uint8_t* value, __m128i valueParts) {
        const int exponent = _mm_extract_epi16(valueParts, 6);
        return (value[12] == '-' ? -exponent : exponent) + 13;
    };
    // Two values' products of mantissa and power, converted as `convert`
    // converts each: the mantissa's three parts are exact in doubles, and
    // so is their sum. The bits of the two products that stand within a
    // few units of a point halfway between two floats are set in *near.
    const __m128i halfwayMark = _mm_set1_epi32(int(8u - 0x10000000u));
    const __m128i droppedBits = _mm_set1_epi32(0x1FFFFFFF);
    const __m128i halfwayWidth = _mm_set1_epi32(17);
    const auto products = [&](__m128i oneParts, __m128i twoParts, int onePower, int twoPower, __m128i* near) {
        // [front parts of both, middle parts of both], [back parts, exponents].
        const __m128i fronts = _mm_unpacklo_epi32(oneParts, twoParts);
        const __m128d mantissas =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(fronts), _mm_set1_pd(1e7)),
                                  _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(fronts, 8)), _mm_set1_pd(1e3))),
                       _mm_cvtepi32_pd(_mm_unpackhi_epi32(oneParts, twoParts)));
        const __m128d product =
            _mm_mul_pd(mantissas, _mm_set_pd(kPowersOfTen[twoPower], kPowersOfTen[onePower]));
        *near = _mm_or_si128(
            *near,
            _mm_cmplt_epi32(_mm_and_si128(_mm_add_epi32(_mm_castpd_si128(product), halfwayMark), droppedBits),
                            halfwayWidth));
        return product;
    };
    // The two products as floats, each negated where its bit in `signs`
    // is set.
    const auto floats = [](__m128d product, uint64_t signs) {
        return _mm_cvtpd_ps(_mm_xor_pd(
            product, _mm_castsi128_pd(_mm_set_epi64x(int64_t(signs & 2) << 62, int64_t(signs & 1) << 63))));
    };
    const auto convertTwo = [&](const uint8_t* first, const uint8_t* second, uint64_t signs, uint8_t* out) {
        const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
        const __m128i oneOffsets = _mm_sub_epi8(one, zero);
        const __m128i twoOffsets = _mm_sub_epi8(two, zero);
        if (_mm_movemask_epi8(_mm_and_si128(form(one, oneOffsets), form(two, twoOffsets))) != 0xFFFF)
            return false;
        const __m128i oneParts = parts(oneOffsets);
        const __m128i twoParts = parts(twoOffsets);
        const int onePower = powerIndex(first, oneParts);
        const int twoPower = powerIndex(second, twoParts);
        if (unsigned(onePower) > 44u || unsigned(twoPower) > 44u)
            return false;
        __m128i near = _mm_setzero_si128();
        const __m128d product = products(oneParts, twoParts, onePower, twoPower, &near);
        if ((_mm_movemask_ps(_mm_castsi128_ps(near)) & 5) != 0)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(floats(product, signs)));
        return true;
    };
    // Four values, each followed by a space, as two pairs are converted.
    // Their form is checked byte by byte against the range each place
    // takes: a digit, its mark, "+" to "-" for the sign and the space. The
    // sign is weighed into the exponent's part as 200 for "-" (and 100 for
    // the "," between them, which leaves its power out of range).
    const __m128i placeBase =
        _mm_setr_epi8('0', '.', '0', '0', '0', '0', '0', '0', '0', '0', '0', 'e', '+', '0', '0', ' ');
    const __m128i placeRange = _mm_setr_epi8(9, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 2, 9, 9, 0);
    const __m128i signedHighWeights = _mm_setr_epi16(10, 1, 1, 0, 100, 10, 1, 0);
    const auto convertFour = [&](const uint8_t* const* value, uint64_t signs, uint8_t* out) {
        // Past the base of each place, digits stand as their numbers and
        // marks as zeros (which the parts weigh with zero).
        __m128i offsets[4];
        __m128i outside = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            offsets[k] = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(value[k])), placeBase);
            outside = _mm_or_si128(outside, _mm_subs_epu8(offsets[k], placeRange));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) != 0xFFFF)
            return false;
        __m128i valueParts[4];
        for (int k = 0; k < 4; ++k)
            valueParts[k] = _mm_madd_epi16(
                _mm_packs_epi32(
                    _mm_madd_epi16(_mm_unpacklo_epi8(offsets[k], _mm_setzero_si128()), lowWeights),
                    _mm_madd_epi16(_mm_unpackhi_epi8(offsets[k], _mm_setzero_si128()), signedHighWeights)),
                pairWeights);
        // The four exponents (200 more where negative) as indices into
        // kPowersOfTen: 13 + the exponent, within 0..44.
        const __m128i exponents = _mm_unpackhi_epi64(_mm_unpackhi_epi32(valueParts[0], valueParts[1]),
                                                     _mm_unpackhi_epi32(valueParts[2], valueParts[3]));
        const __m128i negative = _mm_cmpgt_epi32(exponents, _mm_set1_epi32(199));
        const __m128i index =
            _mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(exponents, negative), negative),
                          _mm_add_epi32(_mm_set1_epi32(13), _mm_and_si128(negative, _mm_set1_epi32(200))));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(44)),
                                           _mm_cmplt_epi32(index, _mm_setzero_si128()))) != 0)
            return false;
        __m128i near = _mm_setzero_si128();
        const __m128d low = products(valueParts[0], valueParts[1], _mm_cvtsi128_si32(index),
                                     _mm_extract_epi16(index, 2), &near);
        const __m128d high = products(valueParts[2], valueParts[3], _mm_extract_epi16(index, 4),
                                      _mm_extract_epi16(index, 6), &near);
        if ((_mm_movemask_ps(_mm_castsi128_ps(near)) & 5) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_castps_si128(_mm_movelh_ps(floats(low, signs), floats(high, signs >> 2))));
        return true;
    };
    // Each step takes four values, two or one, and stands past the last
    // one's text; past its blank and the blanks after it unless it was the
    // last of the values.
    while (taken < values && end - at >= 48) {
        const uint8_t* last = nullptr;
        if (values - taken >= 4 && end - at >= 4 * 17) {
            if ((at[0] != '-') & (at[16] != '-') & (at[32] != '-') & (at[48] != '-')) {
                // Without signs the four stand sixteen bytes apart: where
                // the next step starts is known before their bytes are read.
                const uint8_t* const value[4] = {at, at + 16, at + 32, at + 48};
                if (convertFour(value, 0, destination + taken * 4)) {
                    taken += 4;
                    last = value[3];
                }
            } else {
                // Each value's sign is one of the first bytes of the word
                // sixteen bytes past the value before: the words are read
                // at once, and the signs taken from them in turn.
                uint32_t words[3];
                std::memcpy(words, at + 16, 4);
                std::memcpy(words + 1, at + 32, 4);
                std::memcpy(words + 2, at + 48, 4);
                uint32_t shift = at[0] == '-';
                uint64_t signs = shift;
                const uint8_t* value[4] = {at + shift};
                for (int k = 1; k < 4; ++k) {
                    const uint32_t sign = uint8_t(words[k - 1] >> (8 * shift)) == '-';
                    signs |= uint64_t(sign) << k;
                    shift += sign;
                    value[k] = at + 16 * k + shift;
                }
                if (convertFour(value, signs, destination + taken * 4)) {
                    taken += 4;
                    last = value[3];
                }
            }
        }
        if (!last && values - taken >= 2) {
            uint16_t word = 0;
            std::memcpy(&word, at + 16, 2);
            const uint64_t firstSign = at[0] == '-';
            const uint8_t* const first = at + firstSign;
            const uint64_t secondSign = uint8_t(word >> (8 * firstSign)) == '-';
            const uint8_t* const second = first + 16 + secondSign;
            if (convertTwo(first, second, firstSign | secondSign << 1, destination + taken * 4)) {
                taken += 2;
                last = second;
            }
        }
        if (!last) {
            const bool negative = at[0] == '-';
            float number = 0.0f;
            if (!convert(at + negative, &number, negative))
                break;
            std::memcpy(destination + taken * 4, &number, 4);
            ++taken;
            last = at + negative;
        }
        at = last + 15;
        if (taken == values)
            break;
        while (at < end && kByteKinds[*at] == kBlankByte)
            ++at;
    }
    *position = at;
#else
    (void)position;
    (void)end;
    (void)destination;
    (void)values;
#endif
    return taken;
}

} // namespace

bool PXMLParser::readFloats(uint8_t* destination, uint64_t values)
{
    const uint8_t* const text = m_text;
    const uint8_t* end = text + m_textSize;
    const uint8_t* at = text + m_position;
    // The text's state is held here: stores into the destination may be
    // to any byte, so members would be read again at every value.
    bool whole = m_textWhole;
    const bool runs = !m_generalOnly;
    for (uint64_t i = 0; i < values; ++i) {
        if (!whole && end - at < kTextWindow) {
            needText(uint64_t(at - text) + kTextWindow);
            end = text + m_textSize;
            whole = m_textWhole;
        }
        while (at < end && isBlank(*at))
            ++at;
        if (runs && (whole || end - at >= kTextWindow)) {
            const uint64_t taken = readWriterFloatRun(&at, end, destination + i * 4, values - i);
            if (taken != 0) {
                i += taken - 1;
                continue;
            }
        }
        const char* next = nullptr;
        float number = 0.0f;
        if ((whole || end - at >= kValueLookahead) &&
            parseWriterFloat(reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(end), &number,
                             &next) &&
            endsValue(reinterpret_cast<const uint8_t*>(next), end)) {
            std::memcpy(destination + i * 4, &number, 4);
            at = reinterpret_cast<const uint8_t*>(next);
            continue;
        }
        m_position = uint32_t(at - text);
        if (!readValue(kBaseFloat, destination + i * 4))
            return false;
        at = text + m_position;
        end = text + m_textSize;
        whole = m_textWhole;
    }
    m_position = uint32_t(at - text);
    return true;
}

bool PXMLParser::readBytes(uint8_t* destination, uint64_t values)
{
    const uint8_t* const text = m_text;
    const uint8_t* end = text + m_textSize;
    const uint8_t* at = text + m_position;
    // The text's state is held here: stores into the destination may be
    // to any byte, so members would be read again at every value.
    bool whole = m_textWhole;
    const bool runs = !m_generalOnly;
    for (uint64_t i = 0; i < values; ++i) {
        if (!whole && end - at < kTextWindow) {
            needText(uint64_t(at - text) + kTextWindow);
            end = text + m_textSize;
            whole = m_textWhole;
        }
        while (at < end && isBlank(*at))
            ++at;
        // Values of one or two digits and a blank each, sixteen bytes at a
        // time where they stand so.
        if (runs) {
            const uint64_t taken = readWriterByteRun(&at, end, destination + i, values - i);
            if (taken != 0) {
                i += taken - 1;
                continue;
            }
        }
        // Mostly two digits and the blank the writer puts after them, which
        // goes with them unless the value is the last (the reader then
        // stands where the tokens leave it). Taken as such, the next
        // value's place is known before these bytes are read.
        if (end - at >= kValueLookahead && at[2] == ' ') {
            const uint8_t high = kHexDigits[at[0]];
            const uint8_t low = kHexDigits[at[1]];
            if ((high | low) < 16) {
                destination[i] = uint8_t(high << 4 | low);
                at += i + 1 < values ? 3 : 2;
                continue;
            }
        }
        // One or two hexadecimal digits that end where a value ends.
        const uint8_t high = at < end ? kHexDigits[*at] : 0xFF;
        if (high != 0xFF && (whole || end - at >= kValueLookahead)) {
            const uint8_t low = at + 1 < end ? kHexDigits[at[1]] : 0xFF;
            const uint8_t* next = low != 0xFF ? at + 2 : at + 1;
            if (endsValue(next, end)) {
                destination[i] = low != 0xFF ? uint8_t(high << 4 | low) : high;
                at = next;
                continue;
            }
        }
        m_position = uint32_t(at - text);
        if (!readValue(kBaseUchar, destination + i))
            return false;
        at = text + m_position;
        end = text + m_textSize;
        whole = m_textWhole;
    }
    m_position = uint32_t(at - text);
    return true;
}

// --- Runs read elsewhere ----------------------------------------------------

PResult PXMLParser::openPart(const PXMLParser& source, const uint8_t* start, uint32_t size)
{
    if (getConstructionResult() != P_OK || !m_token)
        return P_OUT_OF_MEMORY;
    releaseText();
    // The other reader's text may still be coming (its size is moved on by
    // the scans meanwhile): the part lies in what a scan has seen of it.
    if (!source.m_text || !start || start < source.m_text)
        return P_CORRUPT_DATA;
    m_text = const_cast<uint8_t*>(start);
    m_textSize = size;
    m_textBorrowed = true;
    m_generalOnly = source.m_generalOnly;
    m_position = 0;
    m_readResult = P_OK;
    m_failed = false;
    m_pendingEnd = false;
    m_openDepth = 0;
    m_skipDepth = 0;
    return P_OK;
}

bool PXMLParser::beginRunScan(PRunScan* scan)
{
    if (!m_text || m_failed || m_readResult != P_OK || m_pendingEnd || m_skipDepth != 0 || m_openDepth == 0)
        return false;
    scan->at = m_text + m_position;
    scan->remaining = 0;
    return true;
}

bool PXMLParser::moreScanText()
{
    // A step of the text at a time, so that the scan overlaps its read.
    return !m_textWhole && waitForText(uint64_t(m_textSize) + kTextWindow);
}

namespace {

// The first byte from `at` on that is "<", ">" or a quote, or `end`: most
// of an element's text is values without them, taken 64 bytes a step.
const uint8_t* findMark(const uint8_t* at, const uint8_t* end)
{
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('<');
    const __m128i close = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"');
    const auto marks = [&](const uint8_t* bytes) {
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(loaded, open), _mm_cmpeq_epi8(loaded, close)),
                            _mm_cmpeq_epi8(loaded, quote));
    };
    while (end - at >= 64) {
        const __m128i first = marks(at);
        const __m128i second = marks(at + 16);
        const __m128i third = marks(at + 32);
        const __m128i fourth = marks(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth))) != 0) {
            const uint64_t found = uint64_t(uint32_t(_mm_movemask_epi8(first))) |
                                   uint64_t(uint32_t(_mm_movemask_epi8(second))) << 16 |
                                   uint64_t(uint32_t(_mm_movemask_epi8(third))) << 32 |
                                   uint64_t(uint32_t(_mm_movemask_epi8(fourth))) << 48;
            return at + __builtin_ctzll(found);
        }
        at += 64;
    }
    while (end - at >= 16) {
        const int found = _mm_movemask_epi8(marks(at));
        if (found != 0)
            return at + __builtin_ctz(unsigned(found));
        at += 16;
    }
#endif
    while (at < end && *at != '<' && *at != '>' && *at != '"')
        ++at;
    return at;
}

} // namespace

const uint8_t* PXMLParser::scanElement(const uint8_t* at, uint32_t levels)
{
    // Start and end tags are counted as the tokenizer reads them: a quote
    // anywhere opens a text up to the next one, a tag runs from "<" to the
    // first ">" outside quotes. A declaration or comment, a "<" inside a
    // tag, or nesting past `levels` ends the scan.
    uint32_t depth = 0;
    const uint8_t* p = at;
    bool inTag = false;
    bool endTag = false;
    for (;;) {
        const uint8_t* const end = m_text + m_textSize;
        const uint8_t* const mark = findMark(p, end);
        // A mark whose text has not all come yet (its closing quote, the
        // byte after a "<") is looked at again once more has.
        p = mark;
        if (mark < end && *mark == '"') {
            const void* quote = std::memchr(mark + 1, '"', size_t(end - mark - 1));
            if (quote) {
                p = static_cast<const uint8_t*>(quote) + 1;
                continue;
            }
        } else if (mark + 1 < end && *mark == '<') {
            if (inTag || mark[1] == '?' || mark[1] == '!')
                return nullptr;
            inTag = true;
            endTag = mark[1] == '/';
            p = mark + 1;
            continue;
        } else if (mark < end && *mark == '>') {
            p = mark + 1;
            if (!inTag)
                continue;
            inTag = false;
            if (endTag) {
                if (depth == 0)
                    return nullptr;
                if (--depth == 0)
                    return p;
            } else {
                // A start tag opens one more level, even one that closes
                // itself ("<NAME/>" or "... />"), as the reader counts it.
                if (depth + 1 > levels)
                    return nullptr;
                if (mark[-1] != '/')
                    ++depth;
                else if (depth == 0)
                    return p;
            }
            continue;
        }
        if (!moreScanText())
            return nullptr;
    }
}

void PXMLParser::scanRun(PRunScan* scan, uint32_t bytes, bool (*accept)(const PClassDescriptor* type),
                         PElementRun* run)
{
    *run = PElementRun{};
    run->start = scan->at;
    // The elements of the run stand below every element open here: they may
    // nest as deep as the reader goes from there.
    const uint32_t levels = kMaxDepth - m_openDepth;
    const uint8_t* at = scan->at;
    while (run->size < bytes) {
        // The blanks, the tag's name and what ends it.
        while (!m_textWhole && m_text + m_textSize - at < kMaxFastName + 2 && moreScanText()) {
        }
        const uint8_t* const end = m_text + m_textSize;
        const uint8_t* tag = at;
        while (tag < end && isBlank(*tag))
            ++tag;
        if (end - tag < 2 || tag[0] != '<' || kByteKinds[tag[1]] != kPlainByte || tag[1] == '/' ||
            tag[1] == '?' || tag[1] == '!')
            break;
        const uint8_t* name = tag + 1;
        const uint8_t* nameEnd = name;
        while (nameEnd < end && kByteKinds[*nameEnd] == kPlainByte && *nameEnd != '/')
            ++nameEnd;
        if (nameEnd >= end || uint32_t(nameEnd - name) > kMaxFastName ||
            (!isBlank(*nameEnd) && *nameEnd != '>' && *nameEnd != '/'))
            break;
        const PClassDescriptor* type =
            findElementClass(reinterpret_cast<const char*>(name), uint32_t(nameEnd - name));
        if (!type || !accept(type))
            break;
        const uint8_t* elementEnd = scanElement(tag, levels);
        if (!elementEnd)
            break;
        if (run->count == 0)
            run->firstType = type;
        ++run->count;
        run->size = uint32_t(elementEnd - run->start);
        at = elementEnd;
    }
    scan->at = at;
}

void PXMLParser::passRun(const PElementRun& run)
{
    m_position = uint32_t(run.start - m_text) + run.size;
    m_currentElement = nullptr;
}

uint64_t PXMLParser::getElementBytesLeft() const
{
    return getInputBytesLeft();
}

uint64_t PXMLParser::getInputBytesLeft() const
{
    // While the text is coming, the size it will have.
    const uint32_t size = m_textWhole ? m_textSize : m_textExpected;
    return m_text ? 2 * uint64_t(size - m_position) : 0;
}

// --- Writing ---------------------------------------------------------------

PResult PXMLParser::put(const char* text, size_t length)
{
    if (length == 0)
        return P_OK;
    if (length > UINT32_MAX || !m_stream->write(text, uint32_t(length)))
        return P_SYSTEM_ERROR;
    return P_OK;
}

PResult PXMLParser::put(const char* text)
{
    return put(text, std::strlen(text));
}

// Writes the text with "&", "<", ">" and the double quote as entities, so
// that a value never ends its quotes or opens a tag.
PResult PXMLParser::putEscaped(const char* text, size_t length)
{
    size_t plain = 0;
    for (size_t at = 0; at < length; ++at) {
        const char* entity = nullptr;
        switch (text[at]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            continue;
        }
        PResult result = put(text + plain, at - plain);
        if (result == P_OK)
            result = put(entity);
        if (result != P_OK)
            return result;
        plain = at + 1;
    }
    return put(text + plain, length - plain);
}

PResult PXMLParser::closeStartTag()
{
    if (!m_tagOpen)
        return P_OK;
    m_tagOpen = false;
    return put(">\n");
}

PResult PXMLParser::writeHeader(bool)
{
    m_tagOpen = false;
    m_dataElement = nullptr;
    m_currentElement = nullptr;
    if (getConstructionResult() != P_OK)
        return P_OUT_OF_MEMORY;
    if (put(kDeclaration) != P_OK)
        return P_SYSTEM_ERROR;
    PResult result = beginElement(PSceneFileElements::fileClass());
    if (result != P_OK)
        return result;
    char version[32];
    versionText(kEngineVersion, version, sizeof(version));
    return writeAttribute(PSceneFileElements::s_versionAttribute, P_ATTRIBUTE_STRING, version);
}

PResult PXMLParser::beginElement(const PClassDescriptor* type)
{
    if (!type)
        return P_NULL_POINTER;
    if (!type->elementName || !type->elementName[0])
        return P_INSUFFICIENT_INFORMATION;
    PResult result = closeStartTag();
    if (result == P_OK)
        result = put("<");
    if (result == P_OK)
        result = put(type->elementName);
    if (result == P_OK)
        result = put(" ");
    if (result != P_OK)
        return result;
    m_dataElement = nullptr;
    m_tagOpen = true;
    m_currentElement = type;
    return P_OK;
}

PResult PXMLParser::writeValueText(int32_t type, const void* value)
{
    char buffer[32];
    if (type == P_ATTRIBUTE_STRING) {
        const char* text = static_cast<const char*>(value);
        return putEscaped(text, std::strlen(text));
    }
    if (type == P_ATTRIBUTE_INT) {
        int32_t number;
        std::memcpy(&number, value, 4);
        return put(buffer, formatInteger(number, buffer, sizeof(buffer)));
    }
    const int count = type - P_ATTRIBUTE_FLOAT + 1;
    float numbers[4];
    std::memcpy(numbers, value, sizeof(float) * size_t(count));
    PResult result = P_OK;
    for (int i = 0; i < count && result == P_OK; ++i) {
        if (i > 0)
            result = put(" ");
        if (result == P_OK)
            result = put(buffer, formatFloat(numbers[i], buffer, sizeof(buffer)));
    }
    return result;
}

PResult PXMLParser::writeAttributeValue(int32_t index, int32_t type, const void* value)
{
    if (!value)
        return P_NULL_POINTER;
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!m_tagOpen || !row || !row->name)
        return P_CORRUPT_DATA;
    if (type < P_ATTRIBUTE_INT || type > P_ATTRIBUTE_FLOAT4)
        return P_INSUFFICIENT_INFORMATION;
    // A reader keeps at most this many characters of a string; a longer one
    // would come back cut, so it is not written (as in binary files).
    if (type == P_ATTRIBUTE_STRING &&
        strnlen(static_cast<const char*>(value), kMaxStringLength + 1) > kMaxStringLength)
        return P_INVALID_ARGUMENT;
    PResult result = put(row->name);
    if (result == P_OK)
        result = put("=\"");
    if (result == P_OK)
        result = writeValueText(type, value);
    if (result == P_OK)
        result = put("\" ");
    return result;
}

PResult PXMLParser::writeLinkValue(int32_t index, int32_t tag, const PLinkProxyBase& link)
{
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!m_tagOpen || !row || !row->name)
        return P_CORRUPT_DATA;
    if (tag != P_ATTRIBUTE_LINK)
        return P_INSUFFICIENT_INFORMATION;
    // A target with noSave set is written as an empty text.
    PDynamicString text;
    bool noSave = false;
    const PResult formed = PLinkText::format(&text, link, m_database, &noSave);
    if (formed != P_OK)
        return formed;
    return writeAttributeValue(index, P_ATTRIBUTE_STRING, text.getText() ? text.getText() : "");
}

PResult PXMLParser::endElement()
{
    if (m_tagOpen) {
        m_tagOpen = false;
        m_currentElement = nullptr;
        return put(" />\n");
    }
    // An element whose data was written has content: it gets an end tag.
    if (!m_dataElement)
        return P_CORRUPT_DATA;
    const PClassDescriptor* type = m_dataElement;
    m_dataElement = nullptr;
    PResult result = put("</");
    if (result == P_OK)
        result = put(type->elementName);
    if (result == P_OK)
        result = put(">\n");
    return result;
}

PResult PXMLParser::endElementWithChildren(const PClassDescriptor* type)
{
    if (!type)
        return P_NULL_POINTER;
    if (!type->elementName || !type->elementName[0])
        return P_INSUFFICIENT_INFORMATION;
    PResult result = closeStartTag();
    m_dataElement = nullptr;
    m_currentElement = nullptr;
    if (result == P_OK)
        result = put("</");
    if (result == P_OK)
        result = put(type->elementName);
    if (result == P_OK)
        result = put(">\n");
    return result;
}

PResult PXMLParser::endDocument()
{
    return endElementWithChildren(PSceneFileElements::fileClass());
}

PResult PXMLParser::writeDataValue(int32_t baseType, const uint8_t* source, char* buffer, size_t bufferSize)
{
    size_t length = 0;
    switch (baseType) {
    case kBaseFloat: {
        float value;
        std::memcpy(&value, source, 4);
        length = formatFloat(value, buffer, bufferSize);
        break;
    }
    case kBaseHalf: {
        uint16_t half;
        std::memcpy(&half, source, 2);
        length = formatFloat(halfToFloat(half), buffer, bufferSize);
        break;
    }
    case kBaseUint:
    case kBaseInt: {
        // Unsigned words are written as their signed value.
        int32_t value;
        std::memcpy(&value, source, 4);
        length = formatInteger(value, buffer, bufferSize);
        break;
    }
    case kBaseShort:
    case kBaseShortun: {
        int16_t value;
        std::memcpy(&value, source, 2);
        length = formatInteger(value, buffer, bufferSize);
        break;
    }
    case kBaseUshort: {
        uint16_t value;
        std::memcpy(&value, source, 2);
        length = formatInteger(value, buffer, bufferSize);
        break;
    }
    case kBaseUchar:
        length = formatInteger(*source, buffer, bufferSize, 16);
        break;
    default:
        return P_INVALID_ARGUMENT;
    }
    buffer[length++] = ' ';
    return put(buffer, length);
}

PResult PXMLParser::writeData(const PDataTypeInfo* type, const void* source, uint32_t count)
{
    if (!type || !source)
        return P_NULL_POINTER;
    if (!isWritableType(type))
        return P_INVALID_ARGUMENT;
    PResult result = P_OK;
    if (m_tagOpen) {
        m_dataElement = m_currentElement;
        m_currentElement = nullptr;
        result = closeStartTag();
        if (result != P_OK)
            return result;
    } else if (!m_dataElement) {
        // Data belongs to an element.
        return P_CORRUPT_DATA;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    const uint64_t size = uint64_t(count) * type->elementSize;
    if (type->componentType == kBaseChar) {
        // The characters up to the first zero byte, never past the data.
        const size_t length = strnlen(reinterpret_cast<const char*>(bytes), size_t(size));
        result = put("\"");
        if (result == P_OK)
            result = putEscaped(reinterpret_cast<const char*>(bytes), length);
        if (result == P_OK)
            result = put("\"");
        return result;
    }
    const uint64_t values = uint64_t(count) * type->componentCount;
    const uint32_t perLine = valuesPerLine(type->componentType);
    const uint32_t step = uint32_t(type->componentSize);
    char buffer[40];
    for (uint64_t i = 0; i < values && result == P_OK; ++i) {
        if (i > 0 && i % perLine == 0)
            result = put("\n");
        if (result == P_OK)
            result =
                writeDataValue(int32_t(type->componentType), bytes + i * step, buffer, sizeof(buffer) - 1);
    }
    return result;
}

} // namespace Zaviz
