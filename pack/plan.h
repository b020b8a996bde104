// What goes into a package: entry names, their order and the manifest text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "package_file.h"
#include "pack_error.h"

struct PlannedEntry {
    std::string name;             // as the manifest holds it
    std::filesystem::path source; // the file to read
};

struct Plan {
    std::vector<PlannedEntry> entries; // the program first, the rest as given
    // The items layout's manifest, and why the launcher could not take it ("" when it can): the
    // block layout names its entries in its catalog, which holds them all the same.
    std::string manifest, manifestFault;
    std::vector<std::string> warnings;
};

// The launcher's limits that the items layout's manifest must keep: its stores, less their
// terminators.
constexpr size_t kManifestLimit = kManifestSize;
constexpr size_t kLineLimit = kLineSize - 1;

// A number as the messages give it: 1,024.
std::string Thousands(size_t n);
// The room for the folder a package runs in below which create warns: a folder of up to 100
// bytes ("C:\Users\somebody\AppData\Local\Programs\Vendor\Application\") should always
// work.
constexpr size_t kFolderRoomWanted = 100;

// Plans a package of program and inputs (files or directories, taken recursively), named
// relative to base. Throws PackError with "name: reason" for input that the launcher
// could not run in either layout; everything is checked before anything is written.
// output, when given, is the package being written: naming it as an input is refused, and met
// inside an input directory it is left out, with a warning.
Plan MakePlan(Target target, const std::filesystem::path& base, const std::string& program,
              const std::vector<std::string>& inputs, const std::filesystem::path& output = {});
