// Unpacking a package's entries into a directory, as sxe-pack extract does.
#pragma once

#include <string>

// Expands every entry of package below directory, under its name in the manifest. Nothing
// takes its name before every entry has expanded and checked out; until then entries wait
// under temporary names, and a failure removes them and the directories made for them. An
// existing file is kept (the whole extraction refused) unless overwrite. Throws "PATH: reason".
void ExtractPackage(const std::string& package, const std::string& directory, bool overwrite,
                    bool showProgress);
