// Planning a package. The launcher makes every directory an entry needs and removes exactly
// those it made, so any order works: the program comes first, the rest as given.
#include "plan.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "name_text.h"
#include "package/entry_name.h"
#include "pack_error.h"

namespace fs = std::filesystem;

namespace {

// The name as a message can show it on one line, as text: control bytes, and in a name that is
// no UTF-8 every byte beyond ASCII, are written as escapes.
std::string Shown(const std::string& name) {
    static const char hex[] = "0123456789abcdef";
    const bool text = IsUtf8(name);
    std::string out;
    for (unsigned char c : name) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !text))
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            out += (char)c;
    }
    return out;
}

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
    throw PackError(Shown(name) + ": " + why);
}

// Refuses, naming the file, a name that the launcher would refuse for target, or (Windows) one
// that is no UTF-8, the only spelling of names that Windows packages have.
void CheckName(const std::string& given, const std::vector<std::string>& parts, Target target) {
    const bool windows = FlavourOf(target).windowsNames;
    if (windows && !IsUtf8(given))
        Refuse(given, "not UTF-8 text, which Windows packages spell their names in");
    std::string joined;
    for (const std::string& p : parts)
        joined += (joined.empty() ? "" : "/") + p;
    const EntryNameFault fault = CheckEntryName(joined.c_str(), windows);
    if (fault == kEntryNameDotOrBlankEnd)
        Refuse(given, "Windows cannot name a file that ends in a dot or a blank");
    if (fault == kEntryNameDevice) {
        for (const std::string& part : parts)
            if (IsWindowsDeviceName(part.data(), part.size())) {
                std::string stem = UpperCaseName(part.substr(0, part.find('.')));
                while (!stem.empty() && stem.back() == ' ')
                    stem.pop_back();
                Refuse(given, "Windows reserves the name " + stem + " for a device");
            }
    }
    if (fault != kEntryNameSound)
        Refuse(given, EntryNameFaultReason(fault));
}

// The components of a relative name, "." dropped; refuses what the launcher cannot take.
std::vector<std::string> Components(const std::string& given, Target target) {
    if (given.empty())
        Refuse("\"\"", "empty entry name");
    for (char c : given) {
        if (c == '\r' || c == '\n' || c == '\0')
            Refuse(given, "entry names cannot hold line ends");
    }
    if (given[0] == '/' || given[0] == '\\')
        Refuse(given, "absolute path: name files relative to -C DIR");
    if (given.size() >= 2 && given[1] == ':')
        Refuse(given, "a drive letter is not a relative name");
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&]() {
        if (part == "..")
            Refuse(given, "climbs out of the package directory with ..");
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    };
    for (char c : given) {
        if (c == '/' || (c == '\\' && FlavourOf(target).windowsNames))
            flush();
        else
            part += c;
    }
    flush();
    if (parts.empty())
        Refuse(given, "names no file");
    for (const std::string& p : parts)
        if (p.find('\\') != std::string::npos)
            Refuse(given, "the launcher takes \\ as a directory separator");
    CheckName(given, parts, target);
    return parts;
}

// The status of what the link at path points to; refuses, naming the link and its target, a
// link that points at nothing or into a loop of links.
void FollowLink(const fs::path& path, const std::string& name, fs::file_status* status) {
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    *status = fs::status(path, error);
    if (error && error.value() == ELOOP)
        Refuse(name, "a link to " + target.u8string() + " that leads round in a loop");
    if (!fs::exists(*status))
        Refuse(name, "a link to " + target.u8string() + ", which does not exist");
}

// Every file below directory (named name in the package), links followed as copies of what
// they point to, in name order. walking holds the real directories being walked, so that a
// link back to one of them is refused rather than followed for ever.
void Walk(const fs::path& directory, const std::string& name, std::vector<fs::path>* walking,
          std::vector<std::pair<std::string, fs::path>>* found) {
    std::error_code error;
    fs::path real = fs::canonical(directory, error);
    if (error)
        Refuse(name, "cannot be read (" + error.message() + ")");
    if (std::find(walking->begin(), walking->end(), real) != walking->end())
        Refuse(name, "a link back to a directory that holds it, " + real.u8string());
    walking->push_back(real);
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error); !error && it != fs::directory_iterator();
         it.increment(error))
        entries.push_back(*it);
    if (error)
        Refuse(name, "cannot be read (" + error.message() + ")");
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        std::string child = name + "/" + entry.path().filename().u8string();
        fs::file_status status = entry.symlink_status(error);
        if (fs::is_symlink(status))
            FollowLink(entry.path(), child, &status);
        if (fs::is_directory(status))
            Walk(entry.path(), child, walking, found);
        else
            found->emplace_back(child, entry.path());
    }
    walking->pop_back();
}

// The manifest's name for an entry: its components joined with the target's separator.
std::string JoinName(const std::vector<std::string>& parts, char separator) {
    std::string joined;
    for (const std::string& p : parts)
        joined += (joined.empty() ? "" : std::string(1, separator)) + p;
    return joined;
}

} // namespace

std::string Thousands(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

Plan MakePlan(Target target, const fs::path& base, const std::string& program,
              const std::vector<std::string>& inputs, const fs::path& output) {
    std::error_code ignored;
    const fs::path outputReal = output.empty() ? fs::path() : fs::weakly_canonical(output, ignored);
    auto isOutput = [&](const fs::path& source) {
        std::error_code error;
        return !outputReal.empty() && fs::weakly_canonical(source, error) == outputReal;
    };
    Plan plan;
    const Flavour& flavour = FlavourOf(target);
    const char separator = flavour.separator;
    std::vector<std::vector<std::string>> names;
    std::vector<fs::path> sources;
    std::set<std::vector<std::string>> seen;

    auto addFile = [&](const std::vector<std::string>& parts, const fs::path& source,
                       const std::string& shown, bool given) {
        std::error_code error;
        if (isOutput(source)) {
            if (given)
                Refuse(shown, "is the package being written (-o)");
            plan.warnings.push_back(shown + ": left out: it is the package being written");
            return;
        }
        if (!fs::is_regular_file(source, error))
            Refuse(shown, "not a regular file");
        if (fs::file_size(source, error) > UINT32_MAX)
            Refuse(shown, "4 GiB or more: an item holds less");
        if (!seen.insert(parts).second)
            return;
        names.push_back(parts);
        sources.push_back(source);
    };
    auto addInput = [&](const std::string& given, bool isProgram) {
        std::vector<std::string> parts = Components(given, target);
        fs::path source = base;
        for (const std::string& p : parts)
            source /= fs::u8path(p);
        std::error_code error;
        fs::file_status status = fs::status(source, error);
        if (fs::is_symlink(fs::symlink_status(source, error)))
            FollowLink(source, given, &status);
        if (!fs::exists(status))
            Refuse(given, "no such file");
        if (fs::is_directory(status)) {
            if (isProgram)
                Refuse(given, "the program must be a file");
            std::vector<std::pair<std::string, fs::path>> found;
            std::vector<fs::path> walking;
            Walk(source, given, &walking, &found);
            for (const auto& [name, file] : found)
                addFile(Components(name, target), file, name, false);
            return;
        }
        addFile(parts, source, given, true);
    };
    addInput(program, true);
    for (const std::string& input : inputs)
        addInput(input, false);

    if (flavour.windowsNames) {
        // Windows names ignore letter case: two entries, or their directories, that differ
        // only in it would land on one file
        std::map<std::string, std::string> byUpper;
        for (const std::vector<std::string>& parts : names) {
            std::string prefix;
            for (const std::string& part : parts) {
                prefix += (prefix.empty() ? "" : "/") + part;
                auto [at, added] = byUpper.emplace(UpperCaseName(prefix), prefix);
                if (!added && at->second != prefix)
                    Refuse(prefix, "differs from " + at->second +
                                       " only in letter case, which Windows does not tell apart");
            }
        }
    }

    for (size_t k = 0; k < names.size(); ++k) {
        const std::string joined = JoinName(names[k], separator);
        // the launcher makes a path of the folder it runs in (a byte at least), a separator
        // and the name
        const size_t limit = (k == 0 ? flavour.programLimit : flavour.pathLimit) - 2;
        if (joined.size() > limit)
            Refuse(joined, "name of " + Thousands(joined.size()) +
                               " bytes; the launcher holds a path of " + Thousands(limit + 2) +
                               ", the folder it runs in included");
        if (plan.manifestFault.empty() && joined == kManifestEndMarker)
            plan.manifestFault = joined + ": a file named " + kManifestEndMarker +
                                 " would read as the manifest's end marker";
        if (plan.manifestFault.empty() && joined.size() > kLineLimit)
            plan.manifestFault = Shown(joined) + ": name of " + std::to_string(joined.size()) +
                                 " bytes; a manifest line holds " + Thousands(kLineLimit);
        plan.manifest += joined + "\r\n";
        plan.entries.push_back({joined, sources[k]});
    }
    plan.manifest += std::string(kManifestEndMarker) + "\r\n";
    if (plan.manifestFault.empty() && plan.manifest.size() > kManifestLimit)
        plan.manifestFault = "manifest: needs " + std::to_string(plan.manifest.size()) +
                             " bytes; the launcher holds " + Thousands(kManifestLimit);

    size_t longest = 0;
    for (const PlannedEntry& e : plan.entries)
        longest = std::max(longest, e.name.size());
    // the launcher joins folder and name with a separator
    size_t room =
        std::min(flavour.pathLimit - longest, flavour.programLimit - plan.entries[0].name.size()) -
        1;
    if (room < kFolderRoomWanted)
        plan.warnings.push_back("names are long: the package fails to run from a directory of "
                                "more than " +
                                std::to_string(room) + " characters (the longest is " +
                                std::to_string(longest) + " bytes)");
    return plan;
}
