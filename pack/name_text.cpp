// Entry names as Windows reads them (see name_text.h).
#include "name_text.h"

#include <cstdint>
#include <iterator>

namespace {

// Decodes the character at text[*at] and moves *at past it. False for ill-formed UTF-8.
bool NextCharacter(const std::string& text, size_t* at, uint32_t* character) {
    // The bytes are read as unsigned, so the lead-byte comparisons below work even where char is
    // signed.
    auto byte = [&](size_t i) { return (uint8_t)text[i]; };
    uint8_t lead = byte(*at);
    // Sequence length from the lead byte. 0x80 to 0xC1 are continuation bytes, or leads that could
    // only give overlong two-byte forms, so they yield 0. Leads from 0xF5 up would pass U+10FFFF
    // and also yield 0.
    size_t length = lead < 0x80   ? 1
                    : lead < 0xC2 ? 0
                    : lead < 0xE0 ? 2
                    : lead < 0xF0 ? 3
                    : lead < 0xF5 ? 4
                                  : 0;
    // On failure *at is left unmoved, so UpperCaseName can still copy the byte at *at as it
    // stands.
    if (length == 0 || *at + length > text.size())
        return false;
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9: 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(*at + k) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(*at + k) & 0x3F);
    }
    // kLeast holds the smallest value each length may encode, so overlong forms are refused. E0 80
    // 80 decodes to 0, which is below 0x800.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    *at += length;
    *character = c;
    return true;
}

// Picks the shortest form for c: 0xE9 is below 0x800, so it becomes 0xC3 0xA9, the inverse of the
// trace in NextCharacter.
void AppendCharacter(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += (char)c;
    } else if (c < 0x800) {
        *out += (char)(0xC0 | (c >> 6));
        *out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += (char)(0xE0 | (c >> 12));
        *out += (char)(0x80 | ((c >> 6) & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    } else {
        *out += (char)(0xF0 | (c >> 18));
        *out += (char)(0x80 | ((c >> 12) & 0x3F));
        *out += (char)(0x80 | ((c >> 6) & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    }
}

// Lower-case letters and their upper-case forms: in [first, last], either every character maps
// to itself + offset (step 1), or the lower-case letters of upper/lower pairs do (step 2:
// first is a lower-case letter, and so is every second one after it).
struct CaseRange {
    uint32_t first, last;
    // Added to a matching character to give its upper-case form.
    int32_t offset;
    // A character matches only if its distance from first is a multiple of step.
    uint32_t step;
};

const CaseRange kCaseRanges[] = {
    {0x61, 0x7A, -32, 1},      {0xE0, 0xF6, -32, 1},       {0xF8, 0xFE, -32, 1},
    {0xFF, 0xFF, 0x79, 1},     {0x101, 0x12F, -1, 2},      {0x133, 0x137, -1, 2},
    {0x13A, 0x148, -1, 2},     {0x14B, 0x177, -1, 2},      {0x17A, 0x17E, -1, 2},
    {0x1CE, 0x1DC, -1, 2},     {0x1DF, 0x1EF, -1, 2},      {0x1F9, 0x21F, -1, 2},
    {0x223, 0x233, -1, 2},     {0x247, 0x24F, -1, 2},      {0x3AC, 0x3AC, -38, 1},
    {0x3AD, 0x3AF, -37, 1},    {0x3B1, 0x3C1, -32, 1},     {0x3C2, 0x3C2, -31, 1},
    {0x3C3, 0x3CB, -32, 1},    {0x3CC, 0x3CC, -64, 1},     {0x3CD, 0x3CE, -63, 1},
    {0x3D9, 0x3EF, -1, 2},     {0x430, 0x44F, -32, 1},     {0x450, 0x45F, -80, 1},
    {0x461, 0x481, -1, 2},     {0x48B, 0x4BF, -1, 2},      {0x4C2, 0x4CE, -1, 2},
    {0x4CF, 0x4CF, -15, 1},    {0x4D1, 0x52F, -1, 2},      {0x561, 0x586, -48, 1},
    {0x10D0, 0x10FA, 3008, 1}, {0x1E01, 0x1E95, -1, 2},    {0x1EA1, 0x1EFF, -1, 2},
    {0x2170, 0x217F, -16, 1},  {0x24D0, 0x24E9, -26, 1},   {0x2C30, 0x2C5F, -48, 1},
    {0xFF41, 0xFF5A, -32, 1},  {0x10428, 0x1044F, -40, 1},
};

// Scans the ranges in table order and applies the first match. For 0x103 in {0x101, 0x12F, -1, 2},
// (0x103 - 0x101) % 2 == 0, giving 0x102. 0x102 gives remainder 1 there and matches nothing else,
// so it is returned as it is.
uint32_t UpperCharacter(uint32_t c) {
    for (const CaseRange& r : kCaseRanges)
        if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0)
            return (uint32_t)((int32_t)c + r.offset);
    return c;
}

} // namespace

bool IsUtf8(const std::string& text) {
    uint32_t c = 0;
    // Empty text is true.
    for (size_t at = 0; at < text.size();)
        if (!NextCharacter(text, &at, &c))
            return false;
    return true;
}

std::string UpperCaseName(const std::string& text) {
    std::string out;
    uint32_t c = 0;
    for (size_t at = 0; at < text.size();) {
        size_t before = at;
        // A byte that starts no well-formed character is copied alone, and decoding resumes at the
        // next byte. For "\xC3a", 'a' is no continuation byte, so 0xC3 is copied, then 'a' decodes
        // and becomes 0x41.
        if (!NextCharacter(text, &at, &c)) { // not text: the byte as it is
            out += text[before];
            at = before + 1;
            continue;
        }
        AppendCharacter(UpperCharacter(c), &out);
    }
    return out;
}
