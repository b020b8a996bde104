// Files and directories for unit tests.
#include "test_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// The steady-clock count and a process-wide atomic counter together keep two directories made in
// the same tick by this process apart.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() /
            ("sxe-unit-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload leaves a failed removal unreported instead of letting the destructor
    // throw.
    fs::remove_all(path_, ignored);
}

std::string ScratchDir::WithSeparator() const {
    return path_.string() + (char)fs::path::preferred_separator;
}

void WriteTestFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written when the
    // call returns. A failure to open goes unreported.
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string TestData(size_t size, uint32_t seed) {
    static const char* words[] = {"launcher ", "package ", "manifest ", "entry ", "\r\n", "zlib "};
    std::string out;
    // A 32-bit xorshift state seeded from seed, so the same seed always gives the same bytes.
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // One step in four emits a single byte taken from the state. The others emit one of the
        // six words, and the result is cut to exactly size.
        if (x % 4 == 0)
            out += (char)(x >> 8);
        else
            out += words[(x >> 4) % 6];
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> ElfStub(uint16_t machine) {
    std::vector<uint8_t> stub(64, 0);
    // The ELF magic followed by class 2 (64-bit), data 1 (little-endian) and version 1. The rest
    // of the 64 bytes stay zero.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(ident, ident + sizeof ident, stub.begin());
    // e_machine sits at offsets 18 and 19, low byte first.
    stub[18] = (uint8_t)machine;
    stub[19] = (uint8_t)(machine >> 8);
    return stub;
}
