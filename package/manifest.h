// The manifest reader: a package's expanded manifest held in the reader's store and handed out
// line by line (the text format is in package_format.h). A run keeps one reader for both of its
// walks: the extraction, then the clean-up after RewindManifest.
#pragma once

#include <stdint.h>

#include "package_format.h"

struct ManifestReader {
    unsigned char text[kManifestSize];
    uint32_t cursor;      // offset of the next line's first byte
    uint32_t end;         // bytes of text held
    char line[kLineSize]; // the current line, NUL-terminated; valid until the next read
};

// Takes size bytes of text as the manifest and sets the cursor to its start. False, with the
// reader unchanged, when the text holds more than kManifestSize bytes.
bool ParseManifest(ManifestReader* reader, const unsigned char* text, uint32_t size);

// Reads the named file as the manifest, as ParseManifest takes text. False, with the reader
// unchanged and the system's reason kept, when the file cannot be opened, sized or read; false
// with the reason 0 when it holds more than kManifestSize bytes.
bool LoadManifest(ManifestReader* reader, const char* path);

// Sets the cursor back to the start of the loaded text.
void RewindManifest(ManifestReader* reader);

// Where the cursor stands, as an offset into the loaded text.
uint32_t ManifestCursor(const ManifestReader* reader);

// True when the cursor is at or beyond the end of the loaded text.
bool ManifestAtEnd(const ManifestReader* reader);

// Copies the next line into reader->line and moves the cursor past it and its line end. At the
// end of the text the line is empty, every time. False when the line is longer than
// kLineSize - 1 bytes: the line is then empty and the cursor stays before it.
bool ReadManifestLine(ManifestReader* reader);

// Copies the line that starts at offset (a cursor that ReadManifestLine once stood at) into
// store (kLineSize bytes), without moving the cursor: any thread may read lines this way while
// nobody reads with the cursor. False, store empty, when the line is longer than
// kLineSize - 1 bytes.
bool ManifestLineAt(const ManifestReader* reader, uint32_t offset, char* store);

// True when the current line is the end marker.
bool AtManifestEndMarker(const ManifestReader* reader);
