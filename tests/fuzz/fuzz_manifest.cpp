// Fuzz target: the manifest reader over arbitrary bytes, then both walks of a run over it; and
// sxe-pack's reading of the same text, which must find the entries that the launcher finds.
#include <stdlib.h>

#include <string>
#include <vector>

#include "pack/manifest_text.h"
#include "package/manifest.h"

// One walk of a run; the lines before the end marker, and whether it was reached. A run gives
// up at the first line that does not fit (*fits false); a walk without an end marker ends once
// the reader stands at the end of the text.
static bool Walk(std::vector<std::string>* lines, bool* fits) {
    char directory[kLineSize];
    lines->clear();
    *fits = true;
    RewindManifest();
    while (!ManifestAtEnd()) {
        if (!ReadManifestLine()) {
            *fits = false;
            return false;
        }
        if (AtManifestEndMarker())
            return true;
        EntryDirectory(manifestLine, directory);
        lines->push_back(manifestLine);
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (!ParseManifest(data, (uint32_t)size))
        return 0;
    std::vector<std::string> extraction, cleanUp, split;
    bool fits = true, fitsAgain = true;
    bool marker = Walk(&extraction, &fits);
    bool markerAgain = Walk(&cleanUp, &fitsAgain);
    if (marker != markerAgain || fits != fitsAgain || extraction != cleanUp)
        abort();
    bool splitMarker = SplitManifest(std::string((const char*)data, size), &split);
    if (fits && (marker != splitMarker || extraction != split))
        abort();
    return 0;
}
