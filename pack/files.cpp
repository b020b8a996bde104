// Files that sxe-pack reads in pieces and writes under a temporary name.
#include "files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace {

// Gives the text for the errno value of the failed call. Callers set errno to 0 just before that
// call, so a failure that sets no errno reads "unknown reason" rather than one left over from an
// earlier call.
std::string Reason() {
    return errno != 0 ? std::strerror(errno) : "unknown reason";
}

} // namespace

// The status is checked before opening. If the status cannot be read, exists() is false and the
// path goes on to the open, which then fails with errno's reason. The size is taken by seeking to
// the end. A stream that cannot report that position is refused as not a regular file.
InputFile::InputFile(const std::string& path) : path_(path) {
    // a FIFO or a device would block the open or the reads: refused before opening
    std::error_code error;
    fs::file_status status = fs::status(fs::u8path(path), error);
    if (fs::is_directory(status))
        throw PackError(path + ": is a directory, not a file");
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw PackError(path + ": not a regular file");
    errno = 0;
    in_.open(path, std::ios::binary);
    if (!in_)
        throw PackError(path + ": cannot be read (" + Reason() + ")");
    in_.seekg(0, std::ios::end);
    std::streamoff end = in_.tellg();
    if (!in_ || end < 0)
        throw PackError(path + ": cannot be read (not a regular file)");
    size_ = (uint64_t)end;
}

// An offset at or past the noted size returns 0 without touching the stream. clear() drops the eof
// and fail flags a previous short read left, since seekg does nothing while they are set. A short
// read at the end returns the count actually read; only a bad stream throws.
size_t InputFile::ReadAt(uint64_t offset, uint8_t* out, size_t n) {
    if (offset >= size_ || n == 0)
        return 0;
    in_.clear();
    in_.seekg((std::streamoff)offset);
    in_.read(reinterpret_cast<char*>(out), (std::streamsize)n);
    if (in_.bad())
        throw PackError(path_ + ": read error");
    return (size_t)in_.gcount();
}

// Throws if fewer than n bytes come back, for example when the file shrank after its size was
// noted in the constructor.
std::vector<uint8_t> InputFile::ReadRange(uint64_t offset, size_t n) {
    std::vector<uint8_t> bytes(n);
    if (ReadAt(offset, bytes.data(), n) != n)
        throw PackError(path_ + ": ends before its stated size");
    return bytes;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    InputFile file(path);
    return file.ReadRange(0, (size_t)file.size());
}

// The temporary name is opened with truncation, so a leftover of an earlier run is overwritten.
// Nothing touches path_ itself until Commit.
OutputFile::OutputFile(std::string path, const char* suffix)
    : path_(std::move(path)), temporary_(path_ + suffix) {
    errno = 0;
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw PackError(path_ + ": cannot be written (" + Reason() + ")");
}

// Unless Commit or Fail has already settled the file, the stream is closed and the temporary is
// removed, with errors ignored.
OutputFile::~OutputFile() {
    if (!committed_) {
        if (out_.is_open())
            out_.close();
        std::error_code ignored;
        fs::remove(fs::u8path(temporary_), ignored);
    }
}

// Removes the temporary and marks the file settled so the destructor does not try again, then
// always throws.
void OutputFile::Fail(const std::string& why) {
    out_.close();
    std::error_code ignored;
    fs::remove(fs::u8path(temporary_), ignored);
    committed_ = true; // nothing left to remove
    throw PackError(path_ + ": " + why);
}

// size_ counts only bytes appended here; WriteAt overwrites within them and leaves size_ as it is.
void OutputFile::Write(const uint8_t* bytes, size_t n) {
    out_.write(reinterpret_cast<const char*>(bytes), (std::streamsize)n);
    if (!out_)
        Fail("write failed (disk full?)");
    size_ += n;
}

// Seeks back to the end afterwards, so the next Write appends rather than overwriting what follows
// offset.
void OutputFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t n) {
    out_.seekp((std::streamoff)offset);
    out_.write(reinterpret_cast<const char*>(bytes), (std::streamsize)n);
    out_.seekp(0, std::ios::end);
    if (!out_)
        Fail("write failed");
}

// A second call returns at once. Closing flushes what is buffered, so a full disk can first show
// here.
void OutputFile::Close() {
    if (!out_.is_open())
        return;
    out_.close();
    if (!out_)
        Fail("write failed (disk full?)");
}

// The mode is masked to 0777. The rename runs only if setting the permissions succeeded. On any
// error Fail removes the temporary, and committed_ is set only after the rename succeeds.
void OutputFile::Commit(uint32_t mode) {
    Close();
    std::error_code error;
    if (mode != 0)
        fs::permissions(fs::u8path(temporary_), static_cast<fs::perms>(mode & 0777), error);
    if (!error)
        fs::rename(fs::u8path(temporary_), fs::u8path(path_), error);
    if (error)
        Fail("cannot be written (" + error.message() + ")");
    committed_ = true;
}
