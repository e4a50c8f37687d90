// Files beside the program.
#pragma once
#include <initializer_list>
#include "runtime/text.h"

namespace rt {

// Folder of the executable, without a trailing separator.
Text runDirectory();
// The executable's file name without its folder.
Text executableName();
// The path separator of the platform: "\" on Windows, "/" elsewhere.
const char* pathSeparator();

bool fileExists(const Text& path);
// True only when the system says there is nothing at the path (no file, no
// folder, or no folder on the way to it); false for a file, a folder, or a
// path the system cannot look at (no rights, a network folder gone...).
bool nothingAt(const Text& path);
bool deleteFile(const Text& path);
// Whole content; empty when missing or unreadable.
Bytes readFile(const Text& path);
// The same, telling an empty file from one that is missing or could not be
// read whole (false).
bool readFile(const Text& path, Bytes* content);
// The file's first bytes, at most count of them; empty when it is missing or
// unreadable.
Bytes readFileStart(const Text& path, std::size_t count);
// Creates or truncates the file and writes the arrays in turn. False for an
// empty path or a file that cannot be opened; folders are not created.
bool writeFile(const Text& path, std::initializer_list<const Bytes*> parts);
bool writeFile(const Text& path, const Bytes& content);
// writeFile, then the file's data is flushed to the disk before it returns
// (a file that is to replace another in one step must be whole first).
bool writeFileFlushed(const Text& path, const Bytes& content);
// Adds the bytes at the end of the file in one write, creating the file when
// it is missing (folders are not created). Other programs may append to the
// same file at the same time. False when it cannot be opened or written.
bool appendFile(const Text& path, const Bytes& content);
// The file's size in bytes; -1 when it is missing or no file.
long long fileSize(const Text& path);
// When the file was last written, in the system's own units (only compared
// with another reading of the same file); -1 when it is missing or no file.
long long fileWriteTime(const Text& path);
// Keeps the first `offset` bytes of an existing file, writes `tail` after
// them and ends the file there; bytes before offset are not written at all.
// False when the file is missing or cannot be opened for writing, or a write
// fails.
bool rewriteFileFrom(const Text& path, std::size_t offset, const Bytes& tail);
bool createFolder(const Text& path);
bool folderExists(const Text& path);
// Replaces target with source in one step (same folder), keeping what was set
// on target: its permissions, its owner and group where this user may set
// them, its attributes (hidden, system, archive) and, on Windows, its other
// streams. A missing target is made by moving source. A read-only target is
// left as it is (false). When it fails, target and source are both as they
// were.
bool replaceFile(const Text& source, const Text& target);
// replaceFile, tried again every 100 ms for up to heldWaitMilliseconds while
// another program holds target or source open without letting it be replaced
// (msgboard reading or writing it, a copy tool, a sync client).
bool replaceFileWhenFree(const Text& source, const Text& target, long long heldWaitMilliseconds);

// Writes content to path in one step: into temporary (a file in the same
// folder), flushed to the disk, which then replaces path (replaceFileWhenFree).
// "" when done; otherwise the reason, path as it was and no temporary
// file left behind.
Text writeFileReplacing(const Text& path, const Text& temporary, const Bytes& content, long long heldWaitMilliseconds);
// The reason a replace failed, for the operator: another program held the
// file (for heldWaitMilliseconds), or the system's words. Made right after
// the failed replaceFile(WhenFree).
Text replaceFailureText(const Text& path, long long heldWaitMilliseconds);

// Whether a file can be replaced now, before anything is written.
enum class Replaceable {
  Yes,       // it can, or it is missing
  ReadOnly,  // it has the read-only attribute (or may not be written here)
  Folder,    // a folder has its name
  Held,      // another program held it open for the whole wait
  Denied,    // the system refuses (lastFileErrorText says why)
};
// Waits up to heldWaitMilliseconds for a program that holds the file.
Replaceable replaceableNow(const Text& path, long long heldWaitMilliseconds);

// The system's words for why the last failed file operation of this thread
// failed (no trailing line break or full stop); "" when the system gives
// none.
Text lastFileErrorText();
// True when the last failed file operation of this thread failed because
// another program held the file open (a sharing or lock violation).
bool lastFileErrorWasHeld();

}  // namespace rt
