// The fields of PE32 and PE32+ images that sxe-pack reads and writes, by name: offsets within
// their headers and tables, and the values that matter.
//
// Resource section: a tree of directories, types -> names -> languages -> data entries.
//   directory (16 bytes): characteristics, time stamp, major, minor (u32 u32 u16 u16), then
//     u16 number of named entries, u16 number of id entries; then 8-byte entries, named ones
//     first (sorted), then ids ascending.
//   entry: u32 name (high bit: offset of a name, else the id), u32 offset (high bit: offset of
//     a subdirectory, else of a data entry); offsets are relative to the section start.
//   data entry (16 bytes): u32 RVA of the data, u32 size, u32 code page, u32 reserved.
//   name: u16 length, then that many UTF-16 units, no terminator.
#pragma once

#include <cstdint>

// The DOS header: its size, and where it gives the PE header's offset.
constexpr uint32_t kDosHeaderSize = 0x40, kDosLfanew = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550; // "PE\0\0", then the COFF header
// The COFF header.
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kCoffMachine = 0, kCoffSections = 2, kCoffOptionalSize = 16, kCoffFlags = 18;
constexpr uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
constexpr uint16_t kFileDll = 0x2000; // in the COFF flags
// The optional header. The data directories follow its fields, which are wider in PE32+
// (64-bit image base and stack and heap sizes, no BaseOfData).
constexpr uint32_t kOptMagic = 0, kOptInitializedData = 8, kOptSectionAlign = 32,
                   kOptFileAlign = 36, kOptImageSize = 56, kOptHeadersSize = 60, kOptChecksum = 64,
                   kOptSubsystem = 68;
constexpr uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr uint16_t kSubsystemGui = 2, kSubsystemConsole = 3;
constexpr uint32_t kOptDirectoryCountPe32 = 92, kOptDirectoriesPe32 = 96;
constexpr uint32_t kOptDirectoryCountPe32Plus = 108, kOptDirectoriesPe32Plus = 112;
// Alignments that loaders take.
constexpr uint32_t kMaxFileAlignment = 0x10000, kMaxSectionAlignment = 0x10000000;
// A data directory entry: RVA (file offset for the certificate table), size.
constexpr uint32_t kDirectoryEntrySize = 8, kDirectoryAddress = 0, kDirectorySize = 4;
constexpr uint32_t kDirResource = 2, kDirCertificate = 4, kDirRelocation = 5;
constexpr uint32_t kDirectoriesNeeded = kDirRelocation + 1;
// A section header.
constexpr uint32_t kSectionHeaderSize = 40, kSectionNameSize = 8;
constexpr uint32_t kSectionName = 0, kSectionVirtualSize = 8, kSectionVirtualAddress = 12,
                   kSectionRawSize = 16, kSectionRawPointer = 20, kSectionCharacteristics = 36;
constexpr uint32_t kScnInitializedData = 0x40, kScnRead = 0x40000000;
// The resource tree (above).
constexpr uint32_t kResDirectorySize = 16, kResDirectoryNamed = 12, kResDirectoryIds = 14;
constexpr uint32_t kResEntrySize = 8, kResEntryName = 0, kResEntryOffset = 4;
constexpr uint32_t kResDataEntrySize = 16, kResDataRva = 0, kResDataSize = 4, kResDataCodePage = 8;
constexpr uint32_t kResHighBit = 0x80000000u; // a name's or a subdirectory's offset
constexpr uint32_t kResNameLength = 2;        // u16, then the UTF-16 units
constexpr uint32_t kResDataAlignment = 8;
