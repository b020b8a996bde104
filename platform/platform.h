// The operating-system services that the launcher and the plug-in use, one routine per service.
// Every call to the system goes through here; platform/win32 and platform/posix implement it,
// and the build links exactly one of them. A test build (SXE_FAULTS) can make any single call
// fail; in a release build the fault points compile to nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform_defs.h" // per flavour: SXE_CODEC_CALL, kPathSeparator, the store sizes

// Sizes of the launcher's path stores, terminator included (per flavour: platform_defs.h).
enum {
    kMaxPath = kFlavourPathStore,     // package directory, temporary names, output paths, child
                                      // command line
    kShortStore = kFlavourTargetStore // launch target
};

// An open file; kNoFile when an open failed.
typedef intptr_t SysFile;
const SysFile kNoFile = -1;

// A loaded library; null when a load failed.
typedef void* SysModule;

// A started child process (platform_defs.h says what it holds). The platform fills it; the
// caller only passes it back.
struct SysProcess;

// --- The program -----------------------------------------------------------------------------

// What the flavour's entry point runs: the launcher's run, whose result is the process's exit
// code. The launcher defines it; the platform only calls it.
uint32_t RunLauncher(void);

// --- The process itself -------------------------------------------------------------------

// A folder's lock, as SysLockFolder took it.
typedef intptr_t SysFolderLock;

// Waits until no other run of a package in directory (ending in a separator) holds the folder's
// turn, then keeps others waiting, in *lock, until SysUnlockFolder or the end of this process:
// runs in one folder share its names, so they take turns to place and to remove entries. False
// when the lock cannot be had, or a request to stop comes while the run waits (the run then goes
// on without it).
bool SysLockFolder(const char* directory, SysFolderLock* lock);

// Lets the next run in the folder go ahead (a run that works elsewhere has no need to keep it).
// False when the lock is still held (the process keeps it until it ends).
bool SysUnlockFolder(SysFolderLock lock);

// From here on a request to stop (posix: SIGINT, SIGTERM, SIGHUP) no longer ends the process
// at once: it is held for SysStopRequested, and file writes fail while it is pending, so that
// the run can undo what it made. Windows: the console launcher lets Ctrl+C and Ctrl+Break pass
// to the program that shares its console, and outlives it.
void SysHoldStopRequests(void);

// The signal number of a held request to stop, or 0.
uint32_t SysStopRequested(void);

// The system's code for why the last call failed (errno, GetLastError), and setting it (the
// fault points give kFlavourFaultError, an input/output error).
uint32_t SysLastError(void);
void SysSetLastError(uint32_t error);

// Writes the system's text for error into store (size bytes); the empty text when it has none.
void SysErrorText(uint32_t error, char* store, uint32_t size);

// Writes one line of diagnosis where a developer or a script can read it: standard error on
// posix and in the console launcher on Windows, the debugger's output (OutputDebugStringA) and
// the error box on Windows.
void SysWriteDiagnosis(const char* line);

// True when the system takes and gives names, paths and command lines in UTF-8, as packages
// spell their names (Windows: when the process's code page is UTF-8, which the launcher's
// application manifest asks for and Windows 10 1903 and later grant; posix: always, names being
// bytes).
bool SysUsesUtf8Names(void);

// Writes the full path of the running executable into buffer (size bytes with the terminator).
// Returns its length, 0 on failure, or size when the path did not fit.
uint32_t SysGetModuleFileName(char* buffer, uint32_t size);

// Whether standard error reaches a terminal or console that a person watches (sxe-pack shows
// its progress there). The launcher does not use it.
bool SysErrorOutputIsTerminal(void);

// Shows the error box or writes the text to standard error (posix, and the console launcher on
// Windows). The Windows box appears when the diagnosis line that follows it is written
// (SysWriteDiagnosis), with that line beneath its text, and that call returns when it is
// dismissed.
void SysShowErrorBox(const char* text, const char* caption);

void SysSleep(uint32_t milliseconds);

// --- Files --------------------------------------------------------------------------------
// Paths are the system's own: Windows takes '\' or '/' between directories, posix '/' alone
// (there '\' is a byte of a name; the launcher writes a manifest name's separators as the
// system's, kPathSeparator).

// Opens an existing regular file for reading with exclusive access. posix: a link at the name
// is not followed, and a FIFO, device or directory is refused without waiting on it.
SysFile SysOpenForRead(const char* path);

// Creates a file, or truncates an existing one, for writing with exclusive access.
SysFile SysCreateForWrite(const char* path);

// One read or write; true only when the call succeeded. *done receives the bytes moved.
bool SysReadFile(SysFile file, void* buffer, uint32_t count, uint32_t* done);
bool SysWriteFile(SysFile file, const void* buffer, uint32_t count, uint32_t* done);

// Opens an existing regular file that the run made for writes at chosen offsets, without a
// link at its name followed (posix). Several such opens of one file may be held at once, on
// several threads, each writing its own bytes of it.
SysFile SysOpenForWriteAt(const char* path);

// Writes count bytes at offset, leaving the file's position to no one: as SysWriteFile, the whole
// count unless the system refuses, a short *done telling why.
bool SysWriteFileAt(SysFile file, const void* buffer, uint32_t count, uint64_t offset,
                    uint32_t* done);

// The low 32 bits of the file's size, in *size; false (size 0) when the system cannot tell.
bool SysGetFileSize(SysFile file, uint32_t* size);

void SysCloseFile(SysFile file);
bool SysDeleteFile(const char* path);

// A number that differs from one process to the next, on this machine or another one sharing a
// folder: the clock and the process's id, for drawing temporary names.
uint64_t SysProcessSeed(void);

// Creates an empty file at path where nothing has that name yet (a link there is neither
// followed nor replaced). False otherwise, with the reason for SysLastError.
bool SysCreateNewFile(const char* path);

// True when error says that a name was taken already (posix EEXIST; Windows ERROR_FILE_EXISTS,
// ERROR_ALREADY_EXISTS).
bool SysIsNameTakenError(uint32_t error);

// True when error, the reason a file could not be made in a folder, says that nothing can be
// written there at all: read-only media or mounts, a folder of another user (posix: EROFS,
// EACCES, EPERM; Windows: access denied, write-protected media). A full disk is not such a
// reason.
bool SysIsUnwritableFolderError(uint32_t error);

// Makes a new folder that this user alone may use, in the user's temporary folder (posix:
// $TMPDIR, else /tmp; Windows: GetTempPathA's), and writes its full path, ending in a
// separator, into path (kMaxPath bytes). False when none could be made, with the temporary
// folder it was to go in, where known, in path (else path empty), for the diagnosis.
bool SysMakePrivateFolder(char* path);

// Calls on paths below the folder that a run works in take that folder's length: the first
// folder bytes of path (ending in a separator) name it as the user gave it, links and all; each
// directory level after them is entered only where it is a real directory, never through a
// link (posix: opened from the level above without following a link; Windows: held open,
// and so kept in its place, while the call works, and refused where it is a reparse point, a
// link or junction). A level that is a link fails the call with the error that
// SysIsLinkRefusedError names. The path's last name itself is never followed either.

// Creates one directory level; false when it could not be made (an existing one included).
bool SysCreateDirectory(const char* path, size_t folder);
bool SysRemoveDirectory(const char* path, size_t folder);

// True when error says that a directory level on a path's way is a link (SysCreateDirectory's
// note above).
bool SysIsLinkRefusedError(uint32_t error);

// Gives the file at from (in the folder itself) the name to, in the same file system, only
// where no file has that name yet: an existing file is never replaced. False, with from
// unchanged, otherwise.
bool SysPlaceFile(const char* from, const char* to, size_t folder);

// What a name holds, looked at without following a link there.
enum SysNameHolds {
    kNameFree,      // nothing: the name can be made
    kNameDirectory, // a directory (not a link to one)
    kNameFile,      // a regular file (not a link to one)
    kNameOther      // a link, a FIFO, a device, or what could not be looked at
};
SysNameHolds SysLookAtName(const char* path, size_t folder);

// A file's or directory's identity, which stays with it whatever its name: posix: device,
// inode and, where the file system keeps it, the time it was made; Windows: volume serial
// number, file index and, for a file, its creation time.
struct SysFileId {
    uint64_t volume;
    uint64_t index;
    uint64_t birth; // 0 where not kept
    bool directory; // else a regular file: a link, a FIFO or a device has no identity here
};

// The identity of what path names (a link there not followed). False when it cannot be had, or
// path names neither a regular file nor a directory.
bool SysGetFileId(const char* path, size_t folder, SysFileId* id);

// Removes the file, or the empty directory, at path only while it is the one id names, of the
// same kind (a birth of 0 in id matches any): what another put in its place, a link to
// anything included, stays. False when nothing was
// removed.
bool SysRemoveIfSame(const char* path, size_t folder, const SysFileId* id);

// Creates a new file at path for appending, only where the name is free (a link there is not
// followed). Each write of a line goes whole to its end, whichever thread writes it. While it
// stays open, this process holds it: see SysHeldElsewhere.
SysFile SysCreateNewForAppend(const char* path);

// True when a running process holds the file, as SysCreateNewForAppend's file is held while
// open (posix: a lock on it; Windows: a file open elsewhere cannot be opened as SysOpenForRead
// opens it, so never).
bool SysHeldElsewhere(SysFile file);

// True when the file belongs to the user this process runs as (posix); on Windows, always (its
// files' owners are not asked).
bool SysOwnedByUser(SysFile file);

// Makes the file startable as a program (posix: the owner-execute bit); nothing on Windows.
void SysMakeExecutable(const char* path);

// Gives the file the permission bits mode (posix; 0777 at most); true on Windows.
bool SysSetFileMode(const char* path, uint32_t mode);

// --- Threads ------------------------------------------------------------------------------

// A started thread (platform_defs.h says what it holds). The caller keeps it, unmoved, from
// SysStartThread until SysJoinThread.
struct SysThread;

// The processors that this process may run on: at least 1.
uint32_t SysProcessorCount(void);

// Starts routine(context) on a new thread of its own, with a stack of 1 MiB. False when no
// thread could be started.
bool SysStartThread(void (*routine)(void* context), void* context, SysThread* thread);

// Waits until the thread has ended, and lets it go.
void SysJoinThread(SysThread* thread);

// --- Memory (the plug-in's only allocations) ------------------------------------------------

// A zero-filled block of count bytes, or null.
void* SysAllocZeroed(size_t count);
void SysFree(void* block);

// --- Libraries ----------------------------------------------------------------------------

SysModule SysLoadLibrary(const char* path);
void* SysGetProcAddress(SysModule module, const char* name);
void SysFreeLibrary(SysModule module);

// --- Child processes -------------------------------------------------------------------------

// Starts the program at path with the launcher's own arguments, as the system hands them on:
// Windows: the launcher's command line with its program name replaced by the quoted path;
// posix: its argument vector with path as the first element. It inherits the launcher's
// environment, current directory, startup information and inheritable handles. True when it
// runs; SysLastError tells why not (Windows: ERROR_FILENAME_EXCED_RANGE when the command line
// does not fit the system's limit).
bool SysStartProcess(const char* path, SysProcess* process);

// Waits without a time limit for the process to end, and then for every process that it
// started, and they in turn, to end too: what they use of the package stays until then.
void SysWaitProcess(SysProcess* process);

// The ended process's exit code (posix: 128 + N for a process ended by signal N).
bool SysGetExitCode(SysProcess* process, uint32_t* code);

void SysCloseProcess(SysProcess* process);

// --- Fault points ----------------------------------------------------------------------------

#ifdef SXE_FAULTS
// True when the fault plan says that this call, of the routine named call, is to fail (see
// platform/fault.cpp).
bool SysFaultHere(const char* call);
// The routine whose call the plan failed first, for the diagnosis to name; null while none.
const char* SysFaultedCall(void);
#define SYS_FAULT_POINT(failure)                                                                   \
    do {                                                                                           \
        if (SysFaultHere(__func__)) {                                                              \
            failure;                                                                               \
        }                                                                                          \
    } while (0)
#else
#define SYS_FAULT_POINT(failure)                                                                   \
    do {                                                                                           \
    } while (0)
inline const char* SysFaultedCall(void) {
    return NULL;
}
#endif
// Whether this build has fault points: its runs then keep to one thread, so that the Nth call
// is the same call every time.
#ifdef SXE_FAULTS
const bool kFaultPointsBuilt = true;
#else
const bool kFaultPointsBuilt = false;
#endif
// The fault point of a routine without a result: a failed call does nothing.
#define SYS_FAULT_POINT_VOID() SYS_FAULT_POINT(return (void)0)
