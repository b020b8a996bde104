// Reading a package back as the launcher would take it, for sxe-pack's list, verify and
// extract: the plug-in and the manifest first, then every entry expanded in a stream and
// compared with the check values. What is wrong with the package is gathered as problems;
// only a file that is no package at all, or has no manifest, throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_reader.h"
#include "entry_compressor.h"
#include "files.h"
#include "item_expander.h"
#include "package_file.h"
#include "zlib_stream.h"

// Items as messages name them: "item 3", and for entries "item 3 (name)".
std::string ItemName(uint32_t id);
uint32_t EntryItem(size_t k); // the item of the manifest's entry k (from 0)
std::string EntryName(size_t k, const std::string& name);

// How messages name entry k of an inspected package: by its item, or in the block layout,
// where entries are no items, by its name alone.
std::string EntryLabel(const struct Inspection& o, size_t k);

// The codec's name, as create's --codec takes it.
std::string CodecName(const struct Inspection& o);

struct Inspection {
    std::string path;
    std::unique_ptr<InputFile> file;
    Package package;
    Codec codec = Codec::Lz;              // of the items layout
    std::unique_ptr<BlockCatalog> blocks; // the block layout's catalog and codec, else null
    std::vector<std::string> entries;
    std::vector<uint32_t> modes;     // each entry's permission bits as recorded (0: the default)
    size_t program = 0;              // the entry that the launcher starts
    std::vector<Expansion> expanded; // one per entry, once expanded
    std::map<uint32_t, uint32_t> storedCrc;
    std::vector<std::string> problems;
};

// Reads the package's tables, plug-in and manifest. Throws "PATH: reason" for a file that is
// no package or has no manifest that expands.
Inspection OpenPackage(const std::string& path);

// Expands every entry in turn, handing entry k's bytes to sinkFor(k) when that gives a sink,
// then compares the check values. showProgress: a progress line for verb ("checking") on a
// terminal.
void ExpandEntries(Inspection* o, const char* verb, bool showProgress,
                   const std::function<ByteSink(size_t)>& sinkFor = nullptr);
