// The benchmark's limit: the least work a run of a posix package can take. It maps the package,
// inflates its zlib items from memory in 32 KiB passes into files beside it, runs the first
// one, waits, and deletes the files; no plug-in, no temporary files, no manifest file.
// Usage: limit PACKAGE
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/appended_format.h"
#include "package/package_format.h"

extern char** environ;

// Expands a whole zlib stream from memory in passes of the 32 KiB buffer. When text is given, each
// pass is appended to it and fd is ignored; otherwise each pass goes to fd. It returns true only
// when the stream reached its end.
static bool Inflate(const unsigned char* data, uint32_t size, int fd, std::string* text) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK)
        return false;
    s.next_in = const_cast<unsigned char*>(data);
    s.avail_in = size;
    unsigned char buffer[32768];
    int r;
    do {
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        // All input is offered at once, so each call fills as much of the buffer as it can. A
        // truncated stream soon makes no progress, inflate then gives an error status, and the
        // loop ends as a failure.
        r = inflate(&s, Z_NO_FLUSH);
        size_t n = sizeof buffer - s.avail_out;
        if (text != nullptr)
            text->append((const char*)buffer, n);
        else if (n > 0 && write(fd, buffer, n) != (ssize_t)n)
            r = Z_ERRNO;
    } while (r == Z_OK);
    inflateEnd(&s);
    return r == Z_STREAM_END;
}

int main(int argc, char** argv) {
    // Each failing step exits with its own code, 2 to 6.
    if (argc != 2)
        return 2;
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 3;
    auto* image = (const unsigned char*)mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    std::string dir(argv[1]);
    // Keeps everything up to and including the last '/', so "pkg/a.sxe" gives "pkg/". For a bare
    // "a.sxe", rfind gives npos, npos + 1 wraps to 0, and dir becomes empty.
    dir = dir.substr(0, dir.rfind('/') + 1);
    AppendedItem item;
    std::string manifest;
    if (FindAppendedItem(image, st.st_size, kManifestItem, &item) != kAppendedFound ||
        !Inflate(item.data, item.check.storedSize, -1, &manifest))
        return 4;
    std::vector<std::string> names;
    // Manifest lines end in CRLF. Reading stops at the end-marker line, and each name is joined to
    // the package's directory.
    for (size_t at = 0; at < manifest.size();) {
        size_t end = manifest.find("\r\n", at);
        std::string line = manifest.substr(at, end - at);
        if (line == kManifestEndMarker)
            break;
        names.push_back(dir + line);
        at = end + 2;
    }
    // Entry k is item kFirstEntryItem + k, so the manifest's order decides which item fills which
    // file.
    for (size_t k = 0; k < names.size(); ++k) {
        std::string d = names[k].substr(0, names[k].rfind('/'));
        // Its result is ignored, so an existing directory does not stop the run; only the open
        // below decides.
        mkdir(d.c_str(), 0777);
        // Mode 0755 lets names[0] be run by posix_spawn below.
        int out = open(names[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        if (out < 0 ||
            FindAppendedItem(image, st.st_size, kFirstEntryItem + (uint32_t)k, &item) !=
                kAppendedFound ||
            !Inflate(item.data, item.check.storedSize, out, nullptr))
            return 5;
        close(out);
    }
    pid_t pid;
    // The child's argument list is only its own path.
    char* child[] = {const_cast<char*>(names[0].c_str()), nullptr};
    int status = 0;
    if (posix_spawn(&pid, names[0].c_str(), nullptr, nullptr, child, environ) != 0 ||
        waitpid(pid, &status, 0) < 0)
        return 6;
    for (const std::string& name : names) {
        unlink(name.c_str());
        // rmdir removes a directory only once it is empty, so a directory shared by several files
        // goes with the last of them.
        rmdir(name.substr(0, name.rfind('/')).c_str());
    }
    // The child's exit status becomes the benchmark's own.
    return WEXITSTATUS(status);
}
