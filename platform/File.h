// Platform layer: files and folders.
//
// Stands in for the Win32 file calls the engine makes: CreateFileA with
// "share read", ReadFile / WriteFile / SetFilePointer / SetEndOfFile,
// GetFileSize, FindFirstFileA / FindNextFileA, CreateDirectoryA,
// RemoveDirectoryA, DeleteFileA and the run-time library's rename.
// Supports:
//  - Paths written with '\' as well as '/': every call turns '\' into '/'
//    before it reaches the OS. Names compare as the file system does (no
//    caseless fallback).
//  - Sharing: an open file holds an flock, shared for read-only opens and
//    exclusive for opens that may write, so two readers may share a file and
//    every other pair conflicts (OpenResult::SharingConflict). Like all
//    flock locks this binds only processes that lock.
//  - Files are opened without truncation and created when asked; sizes and
//    positions are 64-bit here, the engine narrows them.
//  - A rename that never replaces its target (as on Win32) and a separate
//    replacing rename meant only to put a finished save in place.
//  - Folder listings that tell folders, symbolic links and hidden entries
//    (names starting with '.') apart.
// Dependencies: POSIX and Linux (flock, renameat2, posix_fadvise).
#pragma once

#include <cstdint>
#include <string>

struct __dirstream;

namespace Platform {

/// The path as the OS sees it: every '\' turned into '/'.
std::string ToOsPath(const char* path);

/// An open file. Move-only; closes itself.
class File {
public:
  enum Access : int { ReadOnly = 1, WriteOnly = 2, ReadWrite = 3 };
  enum Hint : int { RandomAccess = 0, SequentialScan = 1 };
  enum class OpenResult : int {
    Ok = 0,
    NotFound,         // missing and not to be created
    SharingConflict,  // another open of the file holds a conflicting lock
    Failed,           // no access, bad path, out of descriptors...
  };

  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  /// Opens path with the given access (an open file is closed first). With
  /// create, a missing file is made (mode 0666 less the umask); an existing
  /// one is never truncated. Folders are refused (Failed).
  OpenResult Open(const char* path, int access, bool create, Hint hint = RandomAccess);
  bool IsOpen() const { return mFd >= 0; }
  /// Releases the lock and the descriptor. Safe on a closed file.
  void Close();

  /// Reads up to length bytes at the position; the count read (short only
  /// at the end of the file), or -1 on an error.
  int64_t Read(void* buffer, int64_t length);
  /// Writes length bytes at the position; the count written, or -1 when the
  /// first byte could not be written (a later failure gives a short count).
  int64_t Write(const void* buffer, int64_t length);
  /// Moves to an absolute position (beyond the end is allowed).
  bool Seek(int64_t position);
  /// The position, or -1.
  int64_t Tell();
  /// The size in bytes, or -1.
  int64_t Size();
  /// Cuts or extends the file to length bytes.
  bool Truncate(int64_t length);
  /// Flushes written data to the disk.
  bool Sync();

private:
  int mFd = -1;
};

/// True when a file, folder or link of that name exists (links are not
/// followed, so a dangling link exists).
bool PathExists(const char* path);
/// True when path names a folder (links followed).
bool IsFolder(const char* path);

enum class MakeFolderResult : int { Created = 0, AlreadyExists, Failed };
/// Creates one folder with mode (less the umask); an existing entry of that
/// name is AlreadyExists, never reused silently.
MakeFolderResult MakeFolder(const char* path, unsigned mode = 0777);
/// Removes an empty folder.
bool RemoveFolder(const char* path);
/// Deletes a file (or a link; never a folder).
bool DeleteFile(const char* path);
/// Renames from to to; fails when to exists (never replaces).
bool RenameNoReplace(const char* from, const char* to);
/// Renames from to to, atomically replacing an existing to. Only for putting
/// a finished save in place.
bool RenameReplace(const char* from, const char* to);

/// Creates a new hidden file next to path (".<name>.<random>.tmp" in the
/// same folder), opened for writing with an exclusive lock. Returns its path,
/// or an empty text when it cannot be made.
std::string CreateSiblingTempFile(const char* path, File* file);

/// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a folder, or a link to one
  bool isLink = false;    // a symbolic link (to anything)
  bool isHidden = false;  // the name starts with '.'
};

/// Lists one folder without "." and "..". Move-only; closes itself.
class FolderReader {
public:
  FolderReader() = default;
  ~FolderReader() { Close(); }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  /// Starts listing path; false when it cannot be listed.
  bool Open(const char* path);
  /// The next entry; false at the end.
  bool Next(FolderEntry* entry);
  void Close();

private:
  __dirstream* mDir = nullptr;
  std::string mPath;
};

}  // namespace Platform
