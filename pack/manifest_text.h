// The manifest as sxe-pack reads it back from a package: the same grammar as the launcher's
// reader (package/manifest.h), on text of any length; a fuzz target holds the two to agree.
#pragma once

#include <string>
#include <vector>

// The entries of a manifest text up to its end marker; false when it has none. Each line ends
// at its first NUL byte, as the launcher reads it.
bool SplitManifest(const std::string& text, std::vector<std::string>* entries);
