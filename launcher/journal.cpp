// The run's journal, written a line a record: "F|T|D VOLUME INDEX BIRTH NAME", the identity in
// hexadecimal and the name relative to the package's folder, under a first line that marks the
// file as a journal. Each record is one write to a file opened for appending, so the workers
// write theirs side by side.
//
// A temporary file ('T') is recorded before it is made, by its name alone (the identity zero):
// the name was drawn for it, and nothing else has it (package_format.h). Replayed, such a name
// goes, with its codec's scratch file, where it is a regular file.
#include "journal.h"

#include "package/entry_name.h"
#include "package/package_format.h"
#include "text.h"

static const char kJournalMark[] = "sxe journal 1\n";

enum {
    kHexDigits = 16,
    kIdFields = 3, // volume, index, birth
    kNameAt = 2 + kIdFields * (kHexDigits + 1),
    kRecordSize = kNameAt + kMaxPath + 1,
    kReadBlock = 4096,
};

static void WriteHex(char* at, uint64_t value) {
    for (int i = kHexDigits - 1; i >= 0; --i, value >>= 4)
        at[i] = "0123456789abcdef"[value & 15];
}

static bool ReadHex(const char* at, uint64_t* value) {
    *value = 0;
    for (int i = 0; i < kHexDigits; ++i) {
        char c = at[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = (uint64_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (uint64_t)(c - 'a' + 10);
        else
            return false;
        *value = *value << 4 | digit;
    }
    return true;
}

// Writes one record; the name is path without the folder's part.
static bool WriteRecord(Run* run, char kind, const char* path, const SysFileId* id) {
    // what a run makes in its private folder goes with that folder
    if (run->journal == kNoFile || run->privateFolder[0] != '\0')
        return true;
    char record[kRecordSize];
    const uint64_t fields[kIdFields] = {id->volume, id->index, id->birth};
    record[0] = kind;
    for (int f = 0; f < kIdFields; ++f) {
        record[1 + f * (kHexDigits + 1)] = ' ';
        WriteHex(record + 2 + f * (kHexDigits + 1), fields[f]);
    }
    size_t length = kNameAt;
    record[length - 1] = ' ';
    record[length] = '\0';
    if (!AppendText(record, sizeof record, &length, path + run->journalFolderLength) ||
        !AppendText(record, sizeof record, &length, "\n")) {
        NoteFailure(run, "a name too long for the run's journal:", path, 0);
        return false;
    }
    uint32_t written = 0;
    if (!SysWriteFile(run->journal, record, (uint32_t)length, &written) || written != length)
        return Failed(run, "writing the run's journal", run->journalPath);
    return true;
}

// Reads a record of kind: the identity into *id; its name, or null where the line is no such
// record.
static const char* ReadRecord(const char* line, char kind, SysFileId* id) {
    uint64_t fields[kIdFields];
    if (line[0] != kind)
        return NULL;
    for (int f = 0; f < kIdFields; ++f)
        if (line[1 + f * (kHexDigits + 1)] != ' ' ||
            !ReadHex(line + 2 + f * (kHexDigits + 1), &fields[f]))
            return NULL;
    if (line[kNameAt - 1] != ' ' || line[kNameAt] == '\0')
        return NULL;
    id->volume = fields[0];
    id->index = fields[1];
    id->birth = fields[2];
    id->directory = kind == 'D';
    return line + kNameAt;
}

bool RecordMade(Run* run, char kind, const char* path, SysFileId* id) {
    if (!SysGetFileId(path, run->directoryLength, id)) {
        id->volume = id->index = id->birth = 0;
        id->directory = kind == 'D';
        return FailedBelow(run, "reading the identity of", path);
    }
    return WriteRecord(run, kind, path, id);
}

bool RecordTemporary(Run* run, const char* path) {
    SysFileId none = {0, 0, 0, false};
    return WriteRecord(run, 'T', path, &none);
}

bool RecordName(Run* run, const char* path, const SysFileId* id) {
    return WriteRecord(run, 'F', path, id);
}

bool StartJournal(Run* run) {
    run->journal = SysCreateNewForAppend(run->journalPath);
    if (run->journal == kNoFile)
        return false;
    run->journalFolderLength = run->directoryLength;
    uint32_t written = 0;
    if (SysWriteFile(run->journal, kJournalMark, sizeof kJournalMark - 1, &written) &&
        written == sizeof kJournalMark - 1)
        return true;
    uint32_t error = SysLastError();
    EndJournal(run);
    SysSetLastError(error);
    return false;
}

void EndJournal(Run* run) {
    if (run->journal == kNoFile)
        return;
    SysCloseFile(run->journal);
    run->journal = kNoFile;
    SysDeleteFile(run->journalPath);
}

// A journal read a line at a time.
struct JournalReader {
    SysFile file;
    char data[kReadBlock];
    uint32_t have;
    uint32_t at;
};

// The next line, its end cut off, in line (kRecordSize bytes); false at the end, on a failed
// read, or at a line too long for a record.
static bool NextLine(JournalReader* reader, char* line) {
    uint32_t length = 0;
    for (;;) {
        if (reader->at == reader->have) {
            if (!SysReadFile(reader->file, reader->data, sizeof reader->data, &reader->have) ||
                reader->have == 0)
                return false;
            reader->at = 0;
        }
        char c = reader->data[reader->at++];
        if (c == '\n') {
            line[length] = '\0';
            return true;
        }
        if (length + 1 == kRecordSize)
            return false;
        line[length++] = c;
    }
}

// Opens the journal at path and reads past its mark; false when it is no journal.
static bool OpenJournal(const char* path, JournalReader* reader) {
    reader->have = reader->at = 0;
    reader->file = SysOpenForRead(path);
    if (reader->file == kNoFile)
        return false;
    // a run under way, or a file another user put there: not a journal to replay
    if (SysHeldElsewhere(reader->file) || !SysOwnedByUser(reader->file)) {
        SysCloseFile(reader->file);
        return false;
    }
    char line[kRecordSize];
    char marked[kRecordSize + 1];
    if (NextLine(reader, line) && JoinText(marked, sizeof marked, line, "\n") &&
        TextEquals(marked, kJournalMark))
        return true;
    SysCloseFile(reader->file);
    return false;
}

// Removes the temporary file name in directory where it is a regular file; path is a store.
static void RemoveTemporary(const char* directory, const char* name, char* path, size_t folder) {
    SysFileId id;
    if (JoinText(path, kMaxPath, directory, name) && SysGetFileId(path, folder, &id) &&
        !id.directory)
        SysRemoveIfSame(path, folder, &id);
}

// Removes what the records of kind list in directory, each while it is what was made; the
// number removed in *removed. False when the journal cannot be read.
static bool RemoveListed(const char* directory, const char* journalPath, char kind,
                         uint32_t* removed) {
    *removed = 0;
    JournalReader reader;
    if (!OpenJournal(journalPath, &reader))
        return false;
    char line[kRecordSize];
    char path[kMaxPath];
    size_t folder = TextLength(directory);
    while (NextLine(&reader, line)) {
        SysFileId id;
        // only a name that an entry could have: none leads out of the folder
        const char* name = ReadRecord(line, kind, &id);
        if (name == NULL || CheckEntryName(name, kFlavourWindowsNames) != kEntryNameSound)
            continue;
        if (kind == 'T') {
            if (IsTemporaryName(name)) {
                RemoveTemporary(directory, name, path, folder);
                char scratch[kMaxPath];
                if (JoinText(scratch, sizeof scratch, name, kScratchSuffix))
                    RemoveTemporary(directory, scratch, path, folder);
            }
        } else if (JoinText(path, sizeof path, directory, name) &&
                   SysRemoveIfSame(path, folder, &id)) {
            ++*removed;
        }
    }
    SysCloseFile(reader.file);
    return true;
}

bool ClearKilledRun(const char* directory, const char* journalPath) {
    SysNameHolds holds = SysLookAtName(journalPath, TextLength(directory));
    if (holds == kNameFree)
        return true;
    uint32_t removed = 0;
    if (holds != kNameFile || !RemoveListed(directory, journalPath, 'F', &removed) ||
        !RemoveListed(directory, journalPath, 'T', &removed))
        return false;
    // the directories, deepest first: each pass removes those that the last one emptied
    do {
        if (!RemoveListed(directory, journalPath, 'D', &removed))
            return false;
    } while (removed != 0);
    return SysDeleteFile(journalPath);
}
