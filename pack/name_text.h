// Entry names as Windows reads them: UTF-8 text, compared without regard to letter case.
#pragma once

#include <string>

// True when text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing beyond U+10FFFF.
bool IsUtf8(const std::string& text);

// text (UTF-8) with every letter in upper case, as Windows compares names: each character that
// has a single upper-case form in the scripts of Europe and beyond (Latin, Greek, Cyrillic,
// Armenian, Georgian, Glagolitic, Deseret, fullwidth forms, circled and Roman-numeral letters)
// is replaced by it; everything else stays as it is.
std::string UpperCaseName(const std::string& text);
