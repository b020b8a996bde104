// Making packages.
#include "create.h"

#include <cstdio>
#include <filesystem>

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

namespace fs = std::filesystem;

namespace {

fs::path OwnDirectory() {
    char name[4096];
    uint32_t n = SysGetModuleFileName(name, sizeof name);
    if (n == 0 || n >= sizeof name)
        return fs::current_path();
    return fs::u8path(name).parent_path();
}

// The launcher stub that packages for target start from, unless one is given: the installed
// one, in PREFIX/lib/sxe/<target>/ beside PREFIX/bin.
std::string StubOrDefault(Target target, const std::string& stub) {
    if (!stub.empty())
        return stub;
    const Flavour& flavour = FlavourOf(target);
    return (OwnDirectory().parent_path() / "lib" / "sxe" / flavour.name / flavour.stub).u8string();
}

// The stub, read and checked to be a launcher of ours for target.
std::vector<uint8_t> ReadStub(Target target, const std::string& stub) {
    std::vector<uint8_t> bytes = ReadWholeFile(stub);
    try {
        CheckStub(FlavourOf(target), bytes);
    } catch (const PackError& e) {
        throw PackError(stub + ": " + e.what() + " (not a " + TargetName(target) +
                        " launcher stub)");
    }
    return bytes;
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
    const std::string stub = StubOrDefault(target, options.stub);
    const std::string plugin =
        !options.plugin.empty()
            ? options.plugin
            : (fs::u8path(stub).parent_path() / FlavourOf(target).plugin).u8string();
    Plan plan = MakePlan(target, fs::u8path(options.base), options.program, options.inputs,
                         fs::u8path(options.out));
    const std::vector<uint8_t> stubBytes = ReadStub(target, stub);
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
    const bool lz = options.lz;
    const std::vector<uint8_t> pluginBytes = lz ? std::vector<uint8_t>() : ReadWholeFile(plugin);
    WritePackage(
        target, options.out, stubBytes,
        [&](ItemWriter* writer) {
            if (!lz)
                writer->Add(kPluginItem, SzddCompress(pluginBytes.data(), pluginBytes.size()));
            const uint8_t* manifest = reinterpret_cast<const uint8_t*>(plan.manifest.data());
            writer->Add(kManifestItem, lz ? SzddCompress(manifest, plan.manifest.size())
                                          : ZlibCompress(manifest, plan.manifest.size()));
            Progress progress("packing", total, options.showProgress);
            CompressEntries(sources, lz ? Codec::Lz : Codec::Inflate, kFirstEntryItem, writer,
                            &progress);
            progress.Finish();
        },
        options.checks, look, &plan.warnings);
    Warn(plan.warnings);
    return target;
}

void AssemblePackage(const AssembleOptions& options) {
    const std::vector<uint8_t> stubBytes =
        ReadStub(options.target, StubOrDefault(options.target, options.stub));
    std::vector<std::string> warnings;
    WritePackage(
        options.target, options.out, stubBytes,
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
