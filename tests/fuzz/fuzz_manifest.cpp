// Fuzz target: the manifest reader over arbitrary bytes, then both walks of a run over it; and
// sxe-pack's reading of the same text, which must find the entries that the launcher finds.
#include <stdlib.h>

#include <string>
#include <vector>

#include "pack/manifest_text.h"
#include "package/entry_name.h"
#include "package/manifest.h"

// One walk of a run; the lines before the end marker, and whether it was reached. A run gives
// up at the first line that does not fit (*fits false); a walk without an end marker ends once
// the reader stands at the end of the text.
static bool Walk(ManifestReader* reader, std::vector<std::string>* lines, bool* fits) {
    lines->clear();
    *fits = true;
    RewindManifest(reader);
    while (!ManifestAtEnd(reader)) {
        if (!ReadManifestLine(reader)) {
            *fits = false;
            return false;
        }
        if (AtManifestEndMarker(reader))
            return true;
        CheckEntryName(reader->line, true);
        lines->push_back(reader->line);
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static ManifestReader reader;
    if (!ParseManifest(&reader, data, (uint32_t)size))
        return 0;
    std::vector<std::string> extraction, cleanUp, split;
    bool fits = true, fitsAgain = true;
    bool marker = Walk(&reader, &extraction, &fits);
    bool markerAgain = Walk(&reader, &cleanUp, &fitsAgain);
    if (marker != markerAgain || fits != fitsAgain || extraction != cleanUp)
        abort();
    bool splitMarker = SplitManifest(std::string((const char*)data, size), &split);
    if (fits && (marker != splitMarker || extraction != split))
        abort();
    return 0;
}
