// The manifest reader (the text format is in package_format.h).
#include "manifest.h"

#include "platform.h"

bool ParseManifest(ManifestReader* reader, const unsigned char* text, uint32_t size) {
    if (size > kManifestSize)
        return false;
    for (uint32_t i = 0; i < size; ++i)
        reader->text[i] = text[i];
    reader->cursor = 0;
    reader->end = size;
    reader->line[0] = '\0';
    return true;
}

bool LoadManifest(ManifestReader* reader, const char* path) {
    // read into a store of its own first: a failed read leaves the loaded text as it was
    unsigned char text[kManifestSize];
    SysFile file = SysOpenForRead(path);
    if (file == kNoFile)
        return false;
    uint32_t size = 0, got = 0;
    bool read = SysGetFileSize(file, &size);
    if (read && size > kManifestSize) {
        read = false;
        SysSetLastError(0);
    }
    read = read && SysReadFile(file, text, size, &got);
    uint32_t error = SysLastError();
    SysCloseFile(file);
    SysSetLastError(error);
    return read && got == size && ParseManifest(reader, text, size);
}

void RewindManifest(ManifestReader* reader) {
    reader->cursor = 0;
}

uint32_t ManifestCursor(const ManifestReader* reader) {
    return reader->cursor;
}

bool ManifestAtEnd(const ManifestReader* reader) {
    return reader->cursor >= reader->end;
}

// Copies the line at offset into store; where it ends, or where a too long line starts, in
// *end. False, store empty, for a line longer than kLineSize - 1 bytes.
static bool CopyLine(const ManifestReader* reader, uint32_t offset, char* store, uint32_t* end) {
    uint32_t at = offset;
    uint32_t length = 0;
    while (at < reader->end && reader->text[at] != '\r' && reader->text[at] != '\n') {
        if (length == kLineSize - 1) {
            store[0] = '\0';
            *end = offset;
            return false;
        }
        store[length++] = (char)reader->text[at++];
    }
    store[length] = '\0';
    *end = at;
    return true;
}

bool ReadManifestLine(ManifestReader* reader) {
    uint32_t end;
    if (!CopyLine(reader, reader->cursor, reader->line, &end))
        return false;
    reader->cursor = end;
    if (!ManifestAtEnd(reader) && reader->text[reader->cursor] == '\r')
        ++reader->cursor;
    if (!ManifestAtEnd(reader) && reader->text[reader->cursor] == '\n')
        ++reader->cursor;
    return true;
}

bool ManifestLineAt(const ManifestReader* reader, uint32_t offset, char* store) {
    uint32_t end;
    return CopyLine(reader, offset <= reader->end ? offset : reader->end, store, &end);
}

bool AtManifestEndMarker(const ManifestReader* reader) {
    for (uint32_t i = 0; i < sizeof kManifestEndMarker; ++i)
        if (reader->line[i] != kManifestEndMarker[i])
            return false;
    return true;
}
