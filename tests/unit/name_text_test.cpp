// Entry names as Windows reads them: UTF-8 text, and letter case in every script.
#include <gtest/gtest.h>

#include "pack/name_text.h"

namespace {

TEST(NameText, TellsUtf8FromOtherBytes) {
    struct Case {
        const char* text;
        bool utf8;
    } cases[] = {
        {"plain.txt", true},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"caf\xE9", false},          // Latin-1
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong '/'
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80 stray", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

TEST(NameText, UpperCasesEveryScriptAsWindowsCompares) {
    struct Case {
        const char* text;
        const char* upper;
    } cases[] = {
        {"data/readme.txt", "DATA/README.TXT"},
        {"\xC3\xA4.txt", "\xC3\x84.TXT"},                         // ä -> Ä
        {"\xC3\xBF", "\xC5\xB8"},                                 // ÿ -> Ÿ
        {"\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",              // ωμέγα
         "\xCE\xA9\xCE\x9C\xCE\x88\xCE\x93\xCE\x91"},             // ΩΜΈΓΑ
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",      // привет
         "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"},     // ПРИВЕТ
        {"\xD1\x91", "\xD0\x81"},                                 // ё -> Ё
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"}, // no case: as it is
        {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                         // fullwidth a -> A
        {"caf\xE9", "CAF\xE9"},                                   // no text: bytes as they are
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpperCaseName(c.text), c.upper) << c.text;
}

} // namespace
