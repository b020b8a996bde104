// Making packages.
#include "create.h"

#include <cstdio>
#include <filesystem>

#include "block_codecs.h"
#include "block_layout.h"
#include "block_packer.h"
#include "entry_compressor.h"
#include "files.h"
#include "package/package_format.h"
#include "plan.h"
#include "program_check.h"
#include "platform.h"
#include "progress.h"
#include "szdd_encoder.h"
#include "zlib_stream.h"
#include "pack_error.h"
#include "pe_image.h"

namespace fs = std::filesystem;

namespace {

fs::path OwnDirectory() {
    char name[4096];
    uint32_t n = SysGetModuleFileName(name, sizeof name);
    if (n == 0 || n >= sizeof name)
        return fs::current_path();
    return fs::u8path(name).parent_path();
}

// The launcher stub that packages of flavour start from, unless one is given: the installed
// one, in PREFIX/lib/sxe/<target>/ beside PREFIX/bin.
std::string StubOrDefault(const Flavour& flavour, const std::string& stub) {
    if (!stub.empty())
        return stub;
    return (OwnDirectory().parent_path() / "lib" / "sxe" / flavour.name / flavour.stub).u8string();
}

// The stub, read and checked to be a launcher of ours for flavour; a Windows stub named on the
// command line may be either launcher of its target (mine: the subsystem it declares decides).
std::vector<uint8_t> ReadStub(const Flavour& flavour, const std::string& stub, bool mine) {
    std::vector<uint8_t> bytes = ReadWholeFile(stub);
    const Flavour* row = &flavour;
    if (mine && flavour.windows) {
        try {
            row = &FlavourOf(flavour.target, PeImage::Parse(bytes).subsystem);
        } catch (const PackError&) {
            // CheckStub says what is wrong with it
        }
    }
    try {
        CheckStub(*row, bytes);
    } catch (const PackError& e) {
        throw PackError(stub + ": " + e.what() + " (not a " + flavour.name + " launcher stub)");
    }
    return bytes;
}

// Whether the program at source declares the console subsystem in its PE header; anything else
// (a GUI program, a file that is no PE image) takes the GUI launcher.
bool IsConsoleProgram(const fs::path& source) {
    try {
        InputFile file(source.u8string());
        const ProgramKind kind = ReadProgramKind(file);
        return kind.kind == ProgramKind::Pe && kind.subsystem == kSubsystemConsole;
    } catch (const PackError&) {
        return false;
    }
}

// The launcher a package for target starts from: for Windows the console one for a console
// program and the GUI one otherwise, unless --console or --windowed chooses.
const Flavour& LauncherOf(Target target, WindowsSubsystem choice, const fs::path& program) {
    if (!IsWindows(target)) {
        if (choice != WindowsSubsystem::FromProgram)
            throw PackError(std::string("--console and --windowed choose a Windows launcher, not "
                                        "one for ") +
                            TargetName(target));
        return FlavourOf(target);
    }
    bool console = choice == WindowsSubsystem::Console ||
                   (choice == WindowsSubsystem::FromProgram && IsConsoleProgram(program));
    return FlavourOf(target, console ? kSubsystemConsole : kSubsystemGui);
}

// What the entries' files hold now: their sizes and permission bits.
std::vector<EntrySource> Sources(const Plan& plan, uint64_t* total) {
    std::vector<EntrySource> sources;
    *total = 0;
    for (const PlannedEntry& entry : plan.entries) {
        sources.push_back(SourceOf(entry.source));
        *total += sources.back().size;
    }
    return sources;
}

// The kind of the program at source, named shown in messages.
ProgramKind KindOf(const std::string& shown, const fs::path& source) {
    std::error_code error;
    if (!fs::exists(source, error))
        throw PackError(shown + ": no such file");
    InputFile file(source.u8string());
    try {
        return ReadProgramKind(file);
    } catch (const PackError& e) {
        throw PackError(shown + ": " + e.what());
    }
}

// The block codec that --codec names for target; nullptr for the items layout's codecs. Refuses
// zstd where the target's launcher or this sxe-pack has none, naming the codec that serves.
const BlockCodec* BlockCodecFor(const std::string& codec, Target target) {
    if (codec == "inflate" || codec == "lz")
        return nullptr;
    const Flavour& flavour = FlavourOf(target);
    if (codec == "zstd" && !flavour.zstd)
        throw PackError(
            "--codec zstd makes packages for Linux targets only; use --codec lzma for " +
            std::string(flavour.name));
    const BlockCodec* found = FindBlockCodec(codec);
    if (found == nullptr && codec == "zstd")
        throw PackError("--codec zstd: this sxe-pack is built without zstd (Debian builds none "
                        "for Windows); use --codec lzma");
    if (found == nullptr)
        throw UsageError("--codec takes inflate, lz, lzma or zstd, not " + codec);
    return found;
}

void Warn(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        std::fprintf(stderr, "sxe-pack: warning: %s\n", w.c_str());
}

} // namespace

Target CreatePackage(const CreateOptions& options) {
    std::optional<ProgramKind> kind;
    if (!options.target)
        kind = KindOf(options.program, fs::u8path(options.base) / fs::u8path(options.program));
    Target target;
    try {
        target = options.target ? *options.target : TargetOfProgram(*kind);
    } catch (const PackError& e) {
        throw PackError(options.program + ": " + e.what());
    }
    if (!options.checks && !IsWindows(target))
        throw UsageError("--no-checks is for Windows targets: a posix package keeps its files' "
                         "permission bits beside their check values");
    const bool windows = IsWindows(target);
    // a block size asks for the block layout, inflate's too
    const BlockCodec* blocks = options.codec == "inflate" && options.blockSize != 0
                                   ? &kInflateBlockCodec
                                   : BlockCodecFor(options.codec, target);
    if (blocks != nullptr && !options.checks)
        throw UsageError("--no-checks is for --codec inflate or lz: the block layout's check "
                         "values give its blocks' sizes");
    Plan plan = MakePlan(target, fs::u8path(options.base), options.program, options.inputs,
                         fs::u8path(options.out));
    if (!plan.manifestFault.empty() && blocks == nullptr) {
        // the block layout needs the check values that --no-checks leaves out
        if (options.codec == "lz" || !options.checks)
            throw PackError(plan.manifestFault + " (--codec " +
                            (options.checks ? "inflate or lzma" : "inflate without --no-checks") +
                            " takes such names, in the block layout)");
        blocks = &kInflateBlockCodec;
        plan.warnings.push_back("the items layout cannot hold these names (" + plan.manifestFault +
                                "): packed in the block layout, codec inflate");
    }
    const Flavour& launcher = LauncherOf(target, options.subsystem, plan.entries[0].source);
    const std::string stub = StubOrDefault(launcher, options.stub);
    const std::vector<uint8_t> stubBytes =
        ReadStub(launcher, stub,
                 !options.stub.empty() && options.subsystem == WindowsSubsystem::FromProgram);
    if (!kind)
        kind = KindOf(options.program, plan.entries[0].source);
    try {
        CheckProgramFor(*kind, FlavourOf(target));
    } catch (const PackError& e) {
        throw PackError(options.program + ": " + e.what());
    }
    ResourceTable look;
    if (options.icon && windows) {
        try {
            InputFile programFile(plan.entries[0].source.u8string());
            look = ProgramLook(programFile);
        } catch (const PackError& e) {
            plan.warnings.push_back(options.program + ": icon and version not copied (" + e.what() +
                                    ")");
        }
    }
    uint64_t total = 0;
    const std::vector<EntrySource> sources = Sources(plan, &total);
    const uint32_t blockSize =
        options.blockSize != 0 ? options.blockSize : EqualBlockSize(total, kMaxBlockSize);
    if (blocks != nullptr)
        CheckBlockLayout(plan, sources, blockSize);
    const bool lz = options.codec == "lz";
    const std::string plugin =
        !options.plugin.empty()
            ? options.plugin
            : (fs::u8path(stub).parent_path() /
               fs::u8path(PluginFile(launcher, blocks != nullptr ? blocks->name : "inflate")))
                  .u8string();
    const std::vector<uint8_t> pluginBytes = lz ? std::vector<uint8_t>() : ReadWholeFile(plugin);
    const PackageKind stored =
        blocks != nullptr
            ? PackageKind{blocks->id, kLayoutBlocks}
            : PackageKind{lz ? (uint32_t)kCodecIdLz : (uint32_t)kCodecIdInflate, kLayoutItems};
    WritePackage(
        target, options.out, stubBytes, stored,
        [&](ItemWriter* writer) {
            Progress progress("packing", total, options.showProgress);
            if (blocks != nullptr) {
                WriteBlockLayout(target, plan, sources, *blocks, blockSize, pluginBytes, writer,
                                 &progress);
            } else {
                if (!lz)
                    writer->Add(kPluginItem, SzddCompress(pluginBytes.data(), pluginBytes.size()));
                const uint8_t* manifest = reinterpret_cast<const uint8_t*>(plan.manifest.data());
                writer->Add(kManifestItem, lz ? SzddCompress(manifest, plan.manifest.size())
                                              : ZlibCompress(manifest, plan.manifest.size()));
                CompressEntries(sources, lz ? Codec::Lz : Codec::Inflate, kFirstEntryItem, writer,
                                &progress);
            }
            progress.Finish();
        },
        options.checks, look, &plan.warnings);
    Warn(plan.warnings);
    return target;
}

void AssemblePackage(const AssembleOptions& options) {
    const std::vector<uint8_t> stubBytes = ReadStub(
        FlavourOf(options.target), StubOrDefault(FlavourOf(options.target), options.stub), true);
    std::vector<std::string> warnings;
    // raw items: of the items layout, with the codec that the plug-in's presence tells
    const PackageKind kind{options.items.count(kPluginItem) ? (uint32_t)kCodecIdInflate
                                                            : (uint32_t)kCodecIdLz,
                           kLayoutItems};
    WritePackage(
        options.target, options.out, stubBytes, kind,
        [&](ItemWriter* writer) {
            for (const auto& [id, path] : options.items) {
                InputFile file(path);
                writer->Begin(id);
                file.ForEachBlock(0, file.size(), [&](const uint8_t* bytes, size_t n) {
                    writer->Append(bytes, n);
                });
                writer->End();
            }
        },
        options.checks, {}, &warnings);
    Warn(warnings);
}
