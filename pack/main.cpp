// sxe-pack's command line: makes, lists, checks and unpacks sxe packages for win32, win64,
// posix and posix-arm64. Every failure is thrown and reported here, as one line.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "create.h"
#include "extract.h"
#include "inspect.h"
#include "package/package_format.h"
#include "pack_error.h"
#include "platform.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  sxe-pack create [--target TARGET] [--codec inflate|lz] [-C DIR] [--stub FILE]\n"
    "                  [--plugin FILE] [--no-icon] [--console|--windowed] [--no-checks]\n"
    "                  [--quiet] -o OUT\n"
    "                  [--] PROGRAM [FILE|DIR ...]\n"
    "  sxe-pack list PACKAGE\n"
    "  sxe-pack verify PACKAGE\n"
    "  sxe-pack extract [--overwrite] PACKAGE DIR\n"
    "  sxe-pack --version\n"
    "  sxe-pack assemble [--target TARGET] [--stub FILE] [--no-checks] -o OUT\n"
    "                    [ID=FILE ...]\n"
    "\n"
    "TARGET: win32, win64 (Windows), posix (Linux on x86-64) or posix-arm64 (Linux on 64-bit\n"
    "ARM).\n"
    "create packs PROGRAM (started when the package runs) and the files and directories\n"
    "after it, named relative to DIR (default: the current directory). The default target is\n"
    "win32 and the default codec inflate (zlib streams, expanded by a plug-in that the package\n"
    "carries); lz stores SZDD data, which the launcher expands itself. A Windows package\n"
    "starts from the console launcher when PROGRAM is a console program, else from the GUI\n"
    "one; --console and --windowed choose. assemble writes the\n"
    "given files as items ID unchanged, for building special packages by hand. Packages carry\n"
    "check values of every item, which the launcher compares before it uses one; --no-checks\n"
    "leaves them out (the format of older packages). On a terminal, work that lasts more than\n"
    "a second shows its progress on standard error; --quiet keeps it silent.\n";

// Whether progress lines go to standard error: a terminal, and no --quiet.
bool g_showProgress = false;

Target ParseTarget(const std::string& v) {
    if (v == "win32")
        return Target::Win32;
    if (v == "win64")
        return Target::Win64;
    if (v == "posix")
        return Target::Posix;
    if (v == "posix-arm64")
        return Target::PosixArm64;
    throw UsageError("--target takes win32, win64, posix or posix-arm64, not " + v);
}

// An item id as assemble takes it: decimal digits alone, from 1 to the last item.
uint32_t ParseItemId(const std::string& text) {
    uint32_t id = 0;
    bool digits = !text.empty() && text.size() <= 5;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
        id = id * 10 + (uint32_t)(c - '0');
    }
    if (!digits || id == 0 || id > kLastItem)
        throw UsageError("item ids are numbers from 1 to " + std::to_string(kLastItem) + ", not " +
                         text);
    return id;
}

const char* ChecksWord(const Package& p) {
    switch (p.checks) {
    case Package::Checks::Sound:
        return "with check values";
    case Package::Checks::Damaged:
        return "with a damaged check table";
    default:
        return "without check values";
    }
}

// What is wrong with the package, a line each on standard error.
void ReportProblems(const std::string& package, const Inspection& o) {
    for (const std::string& p : o.problems)
        std::fprintf(stderr, "sxe-pack: %s: %s\n", package.c_str(), p.c_str());
}

int List(const std::vector<std::string>& args) {
    if (args.size() != 1)
        throw UsageError("list takes one PACKAGE");
    Inspection o = OpenPackage(args[0]);
    ExpandEntries(&o, "reading", g_showProgress);
    std::printf("%s: %s package, codec %s, %zu entries, %s\n", args[0].c_str(),
                TargetName(o.package.target), o.codec == Codec::Inflate ? "inflate" : "lz",
                o.entries.size(), ChecksWord(o.package));
    std::printf("%12s %12s  %s\n", "stored", "expanded", "entry");
    for (size_t k = 0; k < o.entries.size(); ++k) {
        auto item = o.package.items.find(EntryItem(k));
        std::string stored =
            item == o.package.items.end() ? "-" : std::to_string(item->second.size);
        std::string expanded = o.expanded[k].ok ? std::to_string(o.expanded[k].size) : "damaged";
        std::printf("%12s %12s  %s\n", stored.c_str(), expanded.c_str(), o.entries[k].c_str());
    }
    ReportProblems(args[0], o);
    return o.problems.empty() ? 0 : 1;
}

int Verify(const std::vector<std::string>& args) {
    if (args.size() != 1)
        throw UsageError("verify takes one PACKAGE");
    Inspection o = OpenPackage(args[0]);
    ExpandEntries(&o, "checking", g_showProgress);
    ReportProblems(args[0], o);
    if (!o.problems.empty())
        return 1;
    if (o.package.checks == Package::Checks::None)
        std::printf("%s: no check values: only what expands could be checked (zlib streams "
                    "carry their own check; SZDD data and the plug-in none)\n",
                    args[0].c_str());
    uint64_t total = 0;
    for (const Expansion& e : o.expanded)
        total += e.size;
    std::printf("%s: ok, %zu entries, %llu bytes\n", args[0].c_str(), o.entries.size(),
                (unsigned long long)total);
    return 0;
}

int Create(const std::vector<std::string>& args) {
    CreateOptions options;
    options.showProgress = g_showProgress;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            options.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--target")
            options.target = ParseTarget(value());
        else if (a == "--codec") {
            const std::string& v = value();
            if (v != "inflate" && v != "lz")
                throw UsageError("--codec takes inflate or lz, not " + v);
            options.lz = v == "lz";
        } else if (a == "-C")
            options.base = value();
        else if (a == "-o")
            options.out = value();
        else if (a == "--stub")
            options.stub = value();
        else if (a == "--plugin")
            options.plugin = value();
        else if (a == "--no-icon")
            options.icon = false;
        else if (a == "--console")
            options.subsystem = WindowsSubsystem::Console;
        else if (a == "--windowed")
            options.subsystem = WindowsSubsystem::Windowed;
        else if (a == "--no-checks")
            options.checks = false;
        else
            throw UsageError("unknown option " + a + " (names beginning with - go after --)");
    }
    if (options.out.empty())
        throw UsageError("create needs -o OUT");
    if (options.inputs.empty())
        throw UsageError("create needs a PROGRAM");
    options.program = options.inputs[0];
    options.inputs.erase(options.inputs.begin());
    CreatePackage(options);
    return 0;
}

int Assemble(const std::vector<std::string>& args) {
    AssembleOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--target" || a == "--stub" || a == "-o") && i + 1 >= args.size())
            throw UsageError(a + " needs a value");
        if (a == "--target")
            options.target = ParseTarget(args[++i]);
        else if (a == "--stub")
            options.stub = args[++i];
        else if (a == "-o")
            options.out = args[++i];
        else if (a == "--no-checks")
            options.checks = false;
        else {
            size_t eq = a.find('=');
            if (eq == std::string::npos || eq == 0)
                throw UsageError("assemble takes items as ID=FILE, not " + a);
            options.items[ParseItemId(a.substr(0, eq))] = a.substr(eq + 1);
        }
    }
    if (options.out.empty())
        throw UsageError("assemble needs -o OUT");
    AssemblePackage(options);
    return 0;
}

int Extract(std::vector<std::string> args) {
    bool overwrite = false;
    auto flag = std::find(args.begin(), args.end(), "--overwrite");
    if (flag != args.end()) {
        overwrite = true;
        args.erase(flag);
    }
    if (args.size() != 2)
        throw UsageError("extract takes PACKAGE and DIR");
    ExtractPackage(args[0], args[1], overwrite, g_showProgress);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("sxe-pack %s\n", SXE_VERSION);
        return 0;
    }
    std::string command = args[0];
    args.erase(args.begin());
    // --quiet may stand anywhere before the end of the options
    auto end = std::find(args.begin(), args.end(), "--");
    auto quiet = std::find(args.begin(), end, "--quiet");
    g_showProgress = quiet == end && SysErrorOutputIsTerminal();
    if (quiet != end)
        args.erase(quiet);
    try {
        if (command == "create")
            return Create(args);
        if (command == "list")
            return List(args);
        if (command == "verify")
            return Verify(args);
        if (command == "extract")
            return Extract(args);
        if (command == "assemble")
            return Assemble(args);
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sxe-pack: %s; see sxe-pack --help\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // a PackError, or what the standard library throws of its own (no memory, say)
        std::fprintf(stderr, "sxe-pack: %s\n", e.what());
        return 1;
    }
}
