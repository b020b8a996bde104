// The flavour table (see flavour.h).
#include "flavour.h"

// A target's first row is its default, and a later row with the same target and a matching
// subsystem replaces it. Posix rows carry subsystem 0, so the default 0 picks them directly, while
// Windows falls back to the GUI row. Every Target value has a row, so first is set by the end.
const Flavour& FlavourOf(Target target, uint16_t subsystem) {
    const Flavour* first = nullptr;
    for (const Flavour& f : kFlavours) {
        if (f.target != target)
            continue;
        if (first == nullptr)
            first = &f;
        if (f.subsystem == subsystem)
            return f;
    }
    return *first;
}

std::string PluginFile(const Flavour& flavour, const std::string& codec) {
    return codec + flavour.pluginSuffix;
}

// Variant rows repeat their target's name, so a match always returns the target's first row.
const Flavour* FlavourNamed(const std::string& name) {
    for (const Flavour& f : kFlavours)
        if (name == f.name)
            return &FlavourOf(f.target);
    return nullptr;
}

// Only first rows are named. Each name is held back one step so the last can be joined with "or":
// four targets give "win32, win64, posix or posix-arm64".
std::string FlavourNames() {
    std::string names, last;
    for (const Flavour& f : kFlavours) {
        if (&FlavourOf(f.target) != &f)
            continue; // a variant
        if (!last.empty())
            names += (names.empty() ? "" : ", ") + last;
        last = f.name;
    }
    return names + " or " + last;
}
