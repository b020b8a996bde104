// The flavours sxe-pack makes packages for, in one table: every command, and the help text,
// read a target's name, machine, stub and plug-in, path limits and name rules from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "elf_format.h"
#include "package/package_format.h"
#include "pe_format.h"

// Windows on x86 and x86-64, Linux on x86-64 (posix) and on 64-bit ARM (posix-arm64).
enum class Target { Win32, Win64, Posix, PosixArm64 };

struct Flavour {
    Target target;
    const char* name;   // as --target takes it, and the stub's folder in PREFIX/lib/sxe/
    const char* system; // as messages name it: "x86-64 Linux"
    // Windows: a PE image that carries its items as resources; else an ELF image with the
    // items appended.
    bool windows;
    uint16_t machine;         // the PE or ELF machine of the stub (and of a native program)
    uint16_t subsystem;       // Windows: the stub's PE subsystem; 0 for posix
    const char* stub;         // the installed stub's file name
    const char* pluginSuffix; // of a plug-in's file name, which is its codec's name before it
    bool zstd;                // a zstd plug-in exists (Debian builds no libzstd for Windows)
    size_t pathLimit;         // bytes of folder and entry name the launcher holds
    size_t programLimit;      // the same for the program's path
    bool windowsNames;        // Windows' name rules (entry_name.h)
    char separator;           // between a manifest name's parts
};

// One row a target, in the order of the Target values; a stub variant of a target (another
// subsystem, say) is a row of its own after it, found by FlavourOf's subsystem.
// the launcher's stores, less their terminators
inline constexpr size_t kWindowsPathLimit = kWindowsPathStore - 1;
inline constexpr size_t kWindowsProgramLimit = kWindowsTargetStore - 1;
inline constexpr size_t kPosixLimit = kPosixPathStore - 1;

inline constexpr Flavour kFlavours[] = {
    {Target::Win32, "win32", "32-bit (x86) Windows", true, kMachineI386, kSubsystemGui,
     "sxe-launcher.exe", ".dll", false, kWindowsPathLimit, kWindowsProgramLimit, true, '\\'},
    {Target::Win64, "win64", "64-bit (x86-64) Windows", true, kMachineAmd64, kSubsystemGui,
     "sxe-launcher.exe", ".dll", false, kWindowsPathLimit, kWindowsProgramLimit, true, '\\'},
    {Target::Posix, "posix", "x86-64 Linux", false, kElfMachineX86_64, 0, "sxe-launcher", ".so",
     true, kPosixLimit, kPosixLimit, false, '/'},
    {Target::PosixArm64, "posix-arm64", "64-bit ARM (aarch64) Linux", false, kElfMachineAArch64, 0,
     "sxe-launcher", ".so", true, kPosixLimit, kPosixLimit, false, '/'},
    // the Windows launchers for console programs, which a console waits for
    {Target::Win32, "win32", "32-bit (x86) Windows", true, kMachineI386, kSubsystemConsole,
     "sxe-launcher-console.exe", ".dll", false, kWindowsPathLimit, kWindowsProgramLimit, true,
     '\\'},
    {Target::Win64, "win64", "64-bit (x86-64) Windows", true, kMachineAmd64, kSubsystemConsole,
     "sxe-launcher-console.exe", ".dll", false, kWindowsPathLimit, kWindowsProgramLimit, true,
     '\\'},
};
// The first row of target, or the row of its variant for subsystem (that row's first else).
const Flavour& FlavourOf(Target target, uint16_t subsystem = 0);
// The installed file name of flavour's plug-in for codec (as --codec names it): "lzma.dll".
std::string PluginFile(const Flavour& flavour, const std::string& codec);
// The target that --target calls name; nullptr for none.
const Flavour* FlavourNamed(const std::string& name);
// The targets' names as text gives them: "win32, win64, posix or posix-arm64".
std::string FlavourNames();

inline const char* TargetName(Target target) {
    return FlavourOf(target).name;
}
inline bool IsWindows(Target target) {
    return FlavourOf(target).windows;
}
