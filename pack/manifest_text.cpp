// The manifest as sxe-pack reads it back from a package.
#include "manifest_text.h"

#include "package/package_format.h"

bool SplitManifest(const std::string& text, std::vector<std::string>* entries) {
    size_t at = 0;
    entries->clear();
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        // the launcher holds each line as a C string: a NUL ends the name there
        std::string line = text.substr(at, end - at);
        line = line.substr(0, line.find('\0'));
        at = end;
        if (at < text.size() && text[at] == '\r')
            ++at;
        if (at < text.size() && text[at] == '\n')
            ++at;
        if (line == kManifestEndMarker)
            return true;
        entries->push_back(line);
    }
    return false;
}
