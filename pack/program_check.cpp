// Telling a program's kind from its first bytes (see program_check.h).
#include "program_check.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "package/byte_order.h"
#include "pe_image.h"

namespace {

// What a PE image's headers take at most, as sxe-pack reads them.
constexpr size_t kHeadBytes = 64 << 10;
constexpr uint32_t kElfType = 16, kElfData = 5;
// e_type: an executable, or a shared object (as position-independent programs are)
constexpr uint16_t kElfExecutable = 2, kElfSharedObject = 3;
constexpr uint8_t kElfLittleEndian = 1;

bool IsWindowsKind(const ProgramKind& p) {
    return p.kind == ProgramKind::Pe;
}

// The flavour whose machine the program has, nullptr for none.
const Flavour* FlavourOfMachine(const ProgramKind& p) {
    for (const Flavour& f : kFlavours)
        if (f.windows == IsWindowsKind(p) && f.machine == p.machine)
            return &FlavourOf(f.target);
    return nullptr;
}

// "a program for x86-64 Linux", "a script", "an ELF image for machine 40".
std::string Described(const ProgramKind& p) {
    if (p.kind == ProgramKind::Script)
        return "a script (#!)";
    const Flavour* f = FlavourOfMachine(p);
    if (f != nullptr)
        return std::string(p.library ? "a library or object file" : "a program") + " for " +
               f->system;
    char machine[16];
    std::snprintf(machine, sizeof machine, "0x%x", p.machine);
    return std::string(IsWindowsKind(p) ? "a PE" : "an ELF") + " image for machine " + machine;
}

} // namespace

ProgramKind ReadProgramKind(InputFile& program) {
    std::vector<uint8_t> head =
        program.ReadRange(0, (size_t)std::min<uint64_t>(program.size(), kHeadBytes));
    ProgramKind p;
    if (head.size() >= 2 && head[0] == '#' && head[1] == '!') {
        p.kind = ProgramKind::Script;
        return p;
    }
    if (head.size() > kElfMachine + 2 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
        head[3] == 'F' && head[kElfData] == kElfLittleEndian) {
        p.kind = ProgramKind::Elf;
        p.machine = ReadLe16(head.data() + kElfMachine);
        // a shared library and a program look alike here; an object file does not
        const uint16_t type = ReadLe16(head.data() + kElfType);
        p.library = type != kElfExecutable && type != kElfSharedObject;
        return p;
    }
    if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') {
        PeImage image;
        try {
            image = PeImage::ParseHead(head, program.size());
        } catch (const PackError& e) {
            throw PackError(std::string("not a sound Windows executable (") + e.what() + ")");
        }
        p.kind = ProgramKind::Pe;
        p.machine = image.machine;
        p.library = (image.characteristics & kFileDll) != 0;
        p.subsystem = image.subsystem;
        return p;
    }
    throw PackError("neither a Windows (PE) nor a Linux (ELF) executable nor a script (#!): no "
                    "target can start it");
}

Target TargetOfProgram(const ProgramKind& p) {
    if (p.kind == ProgramKind::Script)
        return Target::Posix;
    const Flavour* f = FlavourOfMachine(p);
    if (f == nullptr)
        throw PackError(Described(p) + ", which no target starts (--target: " + FlavourNames() +
                        ")");
    return f->target;
}

void CheckProgramFor(const ProgramKind& p, const Flavour& flavour) {
    const bool fits = p.kind == ProgramKind::Script
                          ? !flavour.windows
                          : IsWindowsKind(p) == flavour.windows && p.machine == flavour.machine;
    if (!fits)
        throw PackError(Described(p) + ", which a " + flavour.name + " package cannot start");
    if (p.library)
        throw PackError(Described(p) + ", not a program: a package starts its first entry");
}
