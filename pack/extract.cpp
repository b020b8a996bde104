// Unpacking a package's entries into a directory.
#include "extract.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "files.h"
#include "inspect.h"
#include "pack_error.h"

namespace fs = std::filesystem;

namespace {

// What extraction makes: directories, and files that took their names; removed again when it
// fails, the files first, then the directories deepest first.
struct MadeOutput {
    std::vector<fs::path> made;
    std::vector<fs::path> placed;
    bool keep = false;
    void Make(const fs::path& dir) {
        std::vector<fs::path> missing;
        std::error_code error;
        for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, error));
             p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path())
                break;
        }
        fs::create_directories(dir, error);
        made.insert(made.end(), missing.begin(), missing.end());
        if (error)
            throw PackError(dir.u8string() + ": cannot be made (" + error.message() + ")");
    }
    ~MadeOutput() {
        if (keep)
            return;
        std::error_code ignored;
        for (const fs::path& p : placed)
            fs::remove(p, ignored);
        // a directory's name is longer than its parent's
        std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
            return a.native().size() > b.native().size();
        });
        for (const fs::path& p : made)
            fs::remove(p, ignored); // removes empty directories only
    }
};

} // namespace

void ExtractPackage(const std::string& package, const std::string& directory, bool overwrite,
                    bool showProgress) {
    Inspection o = OpenPackage(package);
    for (const std::string& p : o.problems)
        throw PackError(package + ": " + p);
    fs::path dir = fs::u8path(directory);
    std::vector<fs::path> outs;
    for (const std::string& entry : o.entries) {
        std::string name = entry;
        // both are separators to the launcher, and the names passed its rule in OpenPackage
        std::replace(name.begin(), name.end(), '\\', '/');
        outs.push_back(dir / fs::u8path(name));
        std::error_code error;
        if (!overwrite && fs::exists(fs::symlink_status(outs.back(), error)))
            throw PackError(outs.back().u8string() + ": exists already (--overwrite replaces it)");
    }
    // Each entry goes to a temporary name beside its own; all take their names once every
    // one has expanded and checked out.
    MadeOutput made;
    std::vector<std::unique_ptr<OutputFile>> files(o.entries.size());
    ExpandEntries(&o, "unpacking", showProgress, [&](size_t k) -> ByteSink {
        if (k > 0 && files[k - 1])
            files[k - 1]->Close();
        made.Make(outs[k].parent_path());
        files[k] = std::make_unique<OutputFile>(outs[k].u8string());
        OutputFile* file = files[k].get();
        return [file](const uint8_t* bytes, size_t n) {
            file->Write(bytes, n);
            return true;
        };
    });
    for (const std::string& p : o.problems)
        throw PackError(package + ": " + p);
    // each with the permission bits the package records, as the launcher gives them; the
    // program can be started whatever it records
    for (size_t k = 0; k < files.size(); ++k) {
        uint32_t mode = o.modes[k];
        if (k == o.program)
            mode = mode != 0 ? mode | 0100 : kProgramMode;
        files[k]->Commit(mode);
        made.placed.push_back(outs[k]);
    }
    made.keep = true;
}
