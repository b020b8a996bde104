// Compressing a package's entries on every core, in chunks, from their files into the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package_file.h"
#include "progress.h"

enum class Codec { Inflate, Lz };

struct EntrySource {
    std::string path;
    uint64_t size = 0;
    uint32_t mode = 0;                        // permission bits to record (posix)
    std::filesystem::file_time_type modified; // before the first read
};

// The file at path as it is now, to be packed. Throws "PATH: reason" when it cannot be read.
EntrySource SourceOf(const std::filesystem::path& path);

// Throws "PATH: changed while it was packed" where the file's size or time of change are no
// longer those noted before its first read.
void CheckUnchanged(const EntrySource& source);

// Compresses each source, in order, into writer as items firstId, firstId + 1, ... and records
// in each item its expanded size, CRC-32 and mode. Files are read in chunks of 1 MiB that the
// threads compress side by side, also within one large file, and are written in order, so that
// memory stays bounded whatever the sizes. Throws "PATH: reason" for a file that cannot be read,
// has 4 GiB or more, or changes while it is read (its size, its time of change, or the bytes
// that two reads see).
void CompressEntries(const std::vector<EntrySource>& sources, Codec codec, uint32_t firstId,
                     ItemWriter* writer, Progress* progress);
