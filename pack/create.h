// Making packages: sxe-pack create from a program and its files, assemble from raw items.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package_file.h"

// Which Windows launcher a package starts from: the console one, which a console waits for and
// whose failures are told on standard error, or the GUI one, which shows the error box.
enum class WindowsSubsystem { FromProgram, Console, Windowed };

struct CreateOptions {
    std::optional<Target> target;                               // none: the program's
    WindowsSubsystem subsystem = WindowsSubsystem::FromProgram; // --console, --windowed
    // inflate, lz (the items layout; inflate takes the block layout for names that its manifest
    // cannot hold) or a block codec: lzma, zstd
    std::string codec = "inflate";
    uint32_t blockSize = 0;        // the block layout's; 0: the fewest blocks of one size
    bool icon = true;              // Windows: copy the program's icons and version information
    bool checks = true;            // check values of every item
    std::string base = ".";        // inputs are named relative to it
    std::string out, stub, plugin; // stub and plugin: empty for the installed ones
    std::string program;
    std::vector<std::string> inputs; // files and directories after the program
    bool showProgress = false;
};

// Plans, checks and writes the package; warnings go to standard error. Returns the target,
// which without options.target is the one that starts the program. Throws "PATH: reason",
// leaving nothing at out.
Target CreatePackage(const CreateOptions& options);

struct AssembleOptions {
    Target target = Target::Win32;
    bool checks = true;
    std::string out, stub;
    std::map<uint32_t, std::string> items; // id -> the file written as that item, unchanged
};

// Writes the given files as the package's items, for building special packages by hand.
void AssemblePackage(const AssembleOptions& options);
