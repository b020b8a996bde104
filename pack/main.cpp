// sxe-pack's command line: makes, lists, checks and unpacks sxe packages for win32, win64,
// posix and posix-arm64. Every failure is thrown and reported here, as one line.
#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Each command's usage and what it does; the general help shows them all.
struct CommandHelp {
    // The command word as typed; FindCommand and main match it exactly.
    const char* name;
    // One or more lines, each ending in '\n', which Usage relies on to split and indent them.
    const char* usage;
    const char* text;
};

// The order here is the order of the general help, both in the usage lines and in the
// descriptions.
const CommandHelp kCommands[] = {
    {"create",
     "sxe-pack create [--target TARGET] [--codec inflate|lz|lzma|zstd]\n"
     "                [--block-size BYTES] [-C DIR] [--stub FILE] [--plugin FILE]\n"
     "                [--no-icon] [--console|--windowed] [--no-checks] [--quiet]\n"
     "                -o OUT [--] PROGRAM [FILE|DIR ...]\n",
     "Packs PROGRAM (started when the package runs) and the files and directories after it,\n"
     "named relative to DIR (default: the current directory), into OUT. Without --target the\n"
     "target is the program's (a PE or ELF image's machine; posix for a #! script), and is\n"
     "printed unless --quiet; with it, the program must be one that the target starts. A\n"
     "warning tells when names leave a Windows package under 100 bytes for its folder's path.\n"
     "Codecs: inflate (the default) stores zlib streams that a plug-in the package carries\n"
     "expands; every launcher runs such packages. Where the names outgrow its manifest\n"
     "(1,024 bytes, 255 a name) it takes the block layout instead, with a warning. lz stores\n"
     "SZDD data, which the launcher expands itself. lzma makes the smallest packages, for\n"
     "every target; zstd the fastest to expand, for Linux targets only. These two take the\n"
     "block layout: the files as one stream, cut into blocks of BYTES (K and M suffixes, 64K\n"
     "to 32M; default: the fewest blocks of one size) that the cores compress side by side;\n"
     "--block-size with inflate asks for that layout too. Packing holds about (cores + 2)\n"
     "blocks and an encoder for each core (lzma's some twelve times a block, zstd's some\n"
     "four and a half); SXE_PACK_THREADS=N packs on N threads instead.\n"
     "Windows packages take the program's icons and version information, so that the package\n"
     "looks like it, unless --no-icon. A Windows package of a console program (its PE header\n"
     "says so) starts from the console launcher, which a console waits for and which reports\n"
     "a failure on standard error; any other from the GUI launcher, which shows an error box;\n"
     "--console and --windowed choose. Every item carries check values, which the launcher\n"
     "compares before it uses one; --no-checks leaves them out (the format of older packages;\n"
     "for Windows targets and the items layout only: a posix package keeps its files'\n"
     "permission bits in the same table, the block layout its blocks' sizes). A file that\n"
     "changes while it is packed is refused.\n"},
    {"list", "sxe-pack list PACKAGE\n",
     "Lists the package's codec, layout (and its blocks) and entries with their stored and\n"
     "expanded sizes; ends nonzero, naming each, on anything the launcher would refuse.\n"},
    {"verify", "sxe-pack verify PACKAGE\n",
     "Expands every entry and compares it with the check values; ends nonzero, naming each,\n"
     "on anything the launcher would refuse.\n"},
    {"extract", "sxe-pack extract [--overwrite] PACKAGE DIR\n",
     "Unpacks the entries into DIR with the permission bits they record; existing files are\n"
     "kept unless --overwrite. A failure leaves nothing of what it wrote.\n"},
    {"assemble",
     "sxe-pack assemble [--target TARGET] [--stub FILE] [--no-checks] -o OUT\n"
     "                  [ID=FILE ...]\n",
     "Writes the given files as items ID unchanged, for building special packages by hand\n"
     "(the target: win32 unless given).\n"},
};

// Linear search by exact name. Null for anything that is no command, such as an option given
// first; main then goes on and reports it as an unknown command.
const CommandHelp* FindCommand(const std::string& name) {
    for (const CommandHelp& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Builds the general help in three parts: every command's usage lines indented by two spaces, then
// the target table, then each command's name and description.
std::string Usage() {
    std::string text = "usage:\n";
    for (const CommandHelp& c : kCommands)
        for (const char* line = c.usage; *line != '\0';) {
            // Every usage string ends in '\n', so strchr finds each line's end and the loop stops
            // at the terminator. For example, create's four lines give four indented lines.
            const char* end = std::strchr(line, '\n');
            text += "  " + std::string(line, end + 1);
            line = end + 1;
        }
    text += "  sxe-pack --version\n  sxe-pack COMMAND --help\n\nTARGET, one of:\n";
    for (const Flavour& f : kFlavours)
        if (&FlavourOf(f.target) == &f) {
            std::string name = f.name;
            // Pads the name to 14 columns so the systems line up. For example, "win32" gets nine
            // spaces.
            text += "  " + name + std::string(14 - name.size(), ' ') + f.system + "\n";
        }
    text += "\n";
    for (const CommandHelp& c : kCommands)
        text += std::string(c.name) + ": " + c.text;
    text += "On a terminal, work that lasts more than a second shows its progress on standard\n"
            "error; --quiet keeps it silent.\n";
    return text;
}

// Whether progress lines go to standard error: a terminal, and no --quiet.
bool g_showProgress = false;
// Set in main from the first --quiet before "--". Besides hiding progress, it keeps create from
// printing the target it chose.
bool g_quiet = false;

Target ParseTarget(const std::string& v) {
    const Flavour* flavour = FlavourNamed(v);
    if (flavour == nullptr)
        throw UsageError("--target takes " + FlavourNames() + ", not " + v);
    return flavour->target;
}

// A block size as --block-size takes it: bytes, or with K or M for KiB or MiB, from the
// format's smallest block to its largest.
uint32_t ParseBlockSize(const std::string& text) {
    // The last character picks the scale and the rest must be decimal digits. For example, "256K"
    // gives 256 × 1024 = 262144, while "32" is 32 bytes, below the smallest block, and is refused.
    const char unit = text.empty() ? '\0' : text.back();
    const uint64_t scale = unit == 'K' || unit == 'k'   ? 1u << 10
                           : unit == 'M' || unit == 'm' ? 1u << 20
                                                        : 1;
    const std::string digits = scale == 1 ? text : text.substr(0, text.size() - 1);
    uint64_t size = 0;
    // At most 10 digits keeps size × 2^20 within 64 bits. Size is still computed when a character
    // is no digit, but valid then rejects it.
    bool valid = !digits.empty() && digits.size() <= 10;
    for (char c : digits) {
        valid = valid && c >= '0' && c <= '9';
        size = size * 10 + (uint64_t)(c - '0');
    }
    size *= scale;
    if (!valid || size < kMinBlockSize || size > kMaxBlockSize)
        throw UsageError("--block-size takes " + std::to_string(kMinBlockSize) + " (64K) to " +
                         std::to_string(kMaxBlockSize) + " (32M) bytes, not " + text);
    return (uint32_t)size;
}

// An item id as assemble takes it: decimal digits alone, from 1 to the last item.
uint32_t ParseItemId(const std::string& text) {
    uint32_t id = 0;
    // Five digits at most keep id within 32 bits. For example, "007" gives 7, while "0" and "x1"
    // are refused.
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

// Any checks state other than Sound and Damaged reads as "without check values".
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
    // Prefixed with the package path so each line stands alone, as main's error lines do.
    for (const std::string& p : o.problems)
        std::fprintf(stderr, "sxe-pack: %s: %s\n", package.c_str(), p.c_str());
}

// OpenPackage throws for a file that is no package. Everything else, damaged entries included,
// ends up in problems, so the listing is still printed and only the exit status reports them.
int List(const std::vector<std::string>& args) {
    if (args.size() != 1)
        throw UsageError("list takes one PACKAGE");
    Inspection o = OpenPackage(args[0]);
    ExpandEntries(&o, "reading", g_showProgress);
    std::string layout = ", layout items";
    // Only the block layout has a catalog, and "block"/"blocks" follows its count.
    if (o.blocks)
        layout = ", layout blocks (" + std::to_string(o.blocks->catalog.blockCount) +
                 (o.blocks->catalog.blockCount == 1 ? " block of " : " blocks of ") +
                 std::to_string(o.blocks->catalog.blockSize) + " bytes)";
    std::printf("%s: %s package, codec %s, %zu entries%s, %s\n", args[0].c_str(),
                TargetName(o.package.target), CodecName(o).c_str(), o.entries.size(),
                layout.c_str(), ChecksWord(o.package));
    std::printf("%12s %12s  %s\n", "stored", "expanded", "entry");
    for (size_t k = 0; k < o.entries.size(); ++k) {
        // in blocks, entries share their stored bytes
        auto item = o.blocks ? o.package.items.end() : o.package.items.find(EntryItem(k));
        std::string stored =
            item == o.package.items.end() ? "-" : std::to_string(item->second.size);
        // expanded holds one Expansion per entry after ExpandEntries, indexed like entries.
        std::string expanded = o.expanded[k].ok ? std::to_string(o.expanded[k].size) : "damaged";
        std::printf("%12s %12s  %s\n", stored.c_str(), expanded.c_str(), o.entries[k].c_str());
    }
    ReportProblems(args[0], o);
    return o.problems.empty() ? 0 : 1;
}

// Expands everything exactly as list does; the difference is that the ok line appears only when
// there is no problem at all.
int Verify(const std::vector<std::string>& args) {
    if (args.size() != 1)
        throw UsageError("verify takes one PACKAGE");
    Inspection o = OpenPackage(args[0]);
    ExpandEntries(&o, "checking", g_showProgress);
    ReportProblems(args[0], o);
    if (!o.problems.empty())
        return 1;
    // Reached only without problems. A package without check values still passes, so the note says
    // how little could be compared.
    if (o.package.checks == Package::Checks::None)
        std::printf("%s: no check values: only what expands could be checked (zlib streams "
                    "carry their own check; SZDD data and the plug-in none)\n",
                    args[0].c_str());
    // Every expansion is ok here, so the sizes add up to the whole expanded content.
    uint64_t total = 0;
    for (const Expansion& e : o.expanded)
        total += e.size;
    std::printf("%s: ok, %zu entries, %llu bytes\n", args[0].c_str(), o.entries.size(),
                (unsigned long long)total);
    return 0;
}

// Arguments that do not start with '-', plus "-" alone and the empty string, are inputs, so
// options and files may be mixed. After "--" every argument is an input, and the first input
// becomes PROGRAM.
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
        // Takes the argument after the option and moves i past it. When the option is last it
        // throws instead of reading past the end.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--target")
            options.target = ParseTarget(value());
        else if (a == "--codec") {
            const std::string& v = value();
            // The codec is checked here but stored as its name; CreatePackage gives the name its
            // meaning.
            if (v != "inflate" && v != "lz" && v != "lzma" && v != "zstd")
                throw UsageError("--codec takes inflate, lz, lzma or zstd, not " + v);
            options.codec = v;
        } else if (a == "--block-size")
            options.blockSize = ParseBlockSize(value());
        else if (a == "-C")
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
    // lz has no block layout, so a block size with it is refused before any input is read.
    if (options.blockSize != 0 && options.codec == "lz")
        throw UsageError("--block-size is for the block layout, which --codec lz does not take");
    if (options.out.empty())
        throw UsageError("create needs -o OUT");
    if (options.inputs.empty())
        throw UsageError("create needs a PROGRAM");
    // The program is taken out of inputs, so inputs holds only the files and directories packed
    // beside it.
    options.program = options.inputs[0];
    options.inputs.erase(options.inputs.begin());
    const Target target = CreatePackage(options);
    // With no --target, CreatePackage chose the target from the program, and the choice is
    // printed.
    if (!options.target && !g_quiet)
        std::printf("%s: a %s package, the target of its program\n", options.out.c_str(),
                    TargetName(target));
    return 0;
}

// No "--" handling: any argument that is not one of its four options must be ID=FILE. A repeated
// ID keeps the last FILE given.
int Assemble(const std::vector<std::string>& args) {
    AssembleOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Checked before the ++i below, so a trailing --target, --stub or -o is a usage error
        // rather than a read past the end.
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
            // eq == 0 refuses "=FILE" with this message instead of ParseItemId's. An empty FILE
            // after '=' passes through to AssemblePackage.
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

// Takes args by value so it can drop the flag. Only the first --overwrite is removed, so a second
// one leaves three arguments and is refused.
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
    // With no arguments the help goes to standard error and the exit is 2, like a usage error.
    // Asked for, it goes to standard output with 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(Usage().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // COMMAND --help, anywhere before the end of the options
    const CommandHelp* help = FindCommand(args[0]);
    // --help is honoured only before "--", so a file named --help after "--" is not taken as a
    // request for help.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    if (help != nullptr && std::find(args.begin(), optionsEnd, "--help") != optionsEnd) {
        std::printf("usage: %s\n%s", help->usage, help->text);
        return 0;
    }
    // Only as the first argument. Elsewhere, --version reaches the command's own parsing.
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("sxe-pack %s\n", SXE_VERSION);
        return 0;
    }
    std::string command = args[0];
    args.erase(args.begin());
    // --quiet may stand anywhere before the end of the options
    auto end = std::find(args.begin(), args.end(), "--");
    // Only the first --quiet before "--" is taken out. A second one stays in args for the command
    // to handle.
    auto quiet = std::find(args.begin(), end, "--quiet");
    g_quiet = quiet != end;
    // Progress lines need standard error to be a terminal, so redirected runs stay silent without
    // --quiet.
    g_showProgress = !g_quiet && SysErrorOutputIsTerminal();
    if (quiet != end)
        args.erase(quiet);
    // Exit status: 0 for success, 1 for a failure or for problems found by list and verify, 2 for
    // a usage error, which also points to --help.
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
