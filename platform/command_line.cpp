// Windows' command lines, as the launcher hands its own on to the packaged program. Plain text
// work without system calls, so that the tests check it on every host.
#include "command_line.h"

#include "text.h"

const char* FindArgumentTail(const char* commandLine) {
    const char* p = commandLine;
    bool quoted = *p == '"';
    if (quoted)
        ++p;
    for (;; ++p) {
        if (*p == '\0' || ((*p == ' ' || *p == '\t') && !quoted))
            return p;
        if (*p == '"')
            return p + 1;
    }
}

size_t CommandLineCharacters(const char* commandLine) {
    size_t units = 0;
    for (const unsigned char* p = (const unsigned char*)commandLine; *p != '\0'; ++p) {
        if ((*p & 0xC0) != 0x80) // not a continuation byte: a character starts here
            ++units;
        if (*p >= 0xF0) // a lead byte of four: a character that takes two units
            ++units;
    }
    return units;
}

bool BuildChildCommandLine(const char* target, const char* tail, char* store, size_t capacity) {
    size_t length = 0;
    store[0] = '\0';
    if (AppendText(store, capacity, &length, "\"") &&
        AppendText(store, capacity, &length, target) &&
        AppendText(store, capacity, &length, "\" ") && AppendText(store, capacity, &length, tail))
        return true;
    store[0] = '\0';
    return false;
}
