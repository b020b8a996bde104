// Files that sxe-pack reads in pieces and writes under a temporary name, so that inputs of any
// size pass through bounded memory and a failure leaves nothing at the output's name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pack_error.h"

// The pieces in which files are read and copied.
constexpr size_t kFileBlock = 1 << 20;

class InputFile {
  public:
    // Throws "PATH: reason" when path cannot be opened for reading or is no regular file.
    explicit InputFile(const std::string& path);
    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }
    // Reads up to n bytes at offset into out; fewer only where the file ends. Throws on a read
    // error.
    size_t ReadAt(uint64_t offset, uint8_t* out, size_t n);
    // Exactly n bytes at offset; throws when the file ends before them.
    std::vector<uint8_t> ReadRange(uint64_t offset, size_t n);
    // Calls take(bytes, count) for [offset, offset + size) in blocks of kFileBlock at most.
    template <typename Take> void ForEachBlock(uint64_t offset, uint64_t size, Take take) {
        std::vector<uint8_t> block((size_t)std::min<uint64_t>(size, kFileBlock));
        for (uint64_t done = 0; done < size;) {
            size_t n = (size_t)std::min<uint64_t>(size - done, kFileBlock);
            if (ReadAt(offset + done, block.data(), n) != n)
                throw PackError(path_ + ": ends before its stated size");
            take(block.data(), n);
            done += n;
        }
    }

  private:
    std::string path_;
    std::ifstream in_;
    uint64_t size_ = 0;
};

// The whole of a file that is known to be small (a launcher stub, the plug-in, a hand-made
// item). Throws "PATH: reason".
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The permission bits of a program that sxe-pack writes: rwxr-xr-x.
constexpr uint32_t kProgramMode = 0755;

// A file written under path + suffix, which takes path itself in Commit. Until then a failure
// or the destructor removes it.
class OutputFile {
  public:
    explicit OutputFile(std::string path, const char* suffix = ".sxe-part");
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }
    uint64_t size() const { return size_; }
    void Write(const uint8_t* bytes, size_t n);
    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
    // Overwrites bytes written before.
    void WriteAt(uint64_t offset, const uint8_t* bytes, size_t n);
    // Writes out what is buffered and closes the file; it keeps its temporary name.
    void Close();
    // Gives the file its own name, with the permission bits mode (0777 at most; 0 leaves the
    // system's default).
    void Commit(uint32_t mode);

  private:
    void Fail(const std::string& why);
    std::string path_, temporary_;
    std::ofstream out_;
    uint64_t size_ = 0;
    bool committed_ = false;
};
