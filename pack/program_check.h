// What kind of program a package is to start, from its first bytes: a PE image, an ELF image
// or a script; and whether a target's launcher can start it.
#pragma once

#include <cstdint>

#include "files.h"
#include "flavour.h"

struct ProgramKind {
    enum Kind { Pe, Elf, Script } kind = Pe;
    uint16_t machine = 0;   // PE or ELF
    bool library = false;   // a DLL or a shared object without an entry point of its own
    uint16_t subsystem = 0; // PE: the subsystem its header declares (GUI, console)
};

// Reads the kind of program. Throws PackError with the reason (without the path) when it is
// none that any target starts.
ProgramKind ReadProgramKind(InputFile& program);

// The target that starts such a program: the flavour of its machine; a script's, posix.
// Throws PackError when no target runs its machine.
Target TargetOfProgram(const ProgramKind& program);

// Throws PackError, naming what the program is and what the target starts, when flavour's
// launcher cannot start it.
void CheckProgramFor(const ProgramKind& program, const Flavour& flavour);
