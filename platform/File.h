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
//  - Whole-file replacement (FileReplacement): the new content goes to a
//    private sibling that is synced and takes the old file's place, mode
//    bits and, where this process may give them, owner and group only when
//    complete; all of it on the sibling's descriptor, in its folder held
//    open, never through a path that a link could redirect. A target this process may not write is refused. Root is held
//    to a file's mode bits like any other user when writing (no override).
//    A checked replacement (BeginChecked) also lets a caller decide which
//    existing files may be replaced, and puts a new file only where the name
//    is still free.
//  - The reason of the last failed write on this thread (LastWriteError),
//    as Win32's last-error value, so that a caller can name why a save
//    failed ("No space left on device").
//  - Path resolution of ".." and symbolic links for confinement checks, and
//    telling whether two paths name the same file.
//  - Folder listings that tell folders, symbolic links and hidden entries
//    (names starting with '.') apart, and removing a folder with all it
//    holds without following links.
// Dependencies: POSIX and Linux (flock, renameat2, O_PATH, syncfs,
// faccessat, posix_fadvise, realpath, the umask line of /proc/self/status).
#pragma once

#include <cstdint>
#include <functional>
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
  /// one is never truncated. Folders are refused (Failed); so is opening for
  /// writing a file whose mode bits do not let this process write it, also
  /// when the process is root.
  OpenResult Open(const char* path, int access, bool create, Hint hint = RandomAccess);
  /// Opens path for reading only when it is a regular file itself: a link
  /// as its last part is refused (Failed), as are folders, devices and
  /// pipes. Shares the file with other readers.
  OpenResult OpenRegularNoFollow(const char* path);
  /// Opens path for reading and writing with an exclusive lock only when it
  /// is a plain file itself, made when missing with create: a link as its
  /// last part is never followed (nothing is made at its target) and is
  /// refused (Failed), as are folders, devices, pipes and sockets
  /// (DescribeNonPlainEntry tells which). Write permission as Open judges it.
  OpenResult OpenPlainNoFollow(const char* path, bool create);
  bool IsOpen() const { return mFd >= 0; }
  /// Releases the lock and the descriptor. Safe on a closed file.
  void Close();
  /// Turns this open's exclusive lock into a shared one on the same
  /// descriptor, so the file is never left unlocked by this process. The
  /// OS makes the change in two steps: a process that tries to lock the
  /// file at that very moment may win it, which IsAt after this call shows
  /// when that process deleted the file. False when no shared lock could be
  /// taken.
  bool ShareLock();
  /// True when path (its last part not followed when a link) names this
  /// open file.
  bool IsAt(const char* path) const;
  /// The device and file numbers of the open file; false when closed.
  bool Identify(uint64_t* device, uint64_t* inode) const;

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
  friend std::string CreateSiblingTempFile(const char* path, File* file);
  friend bool WriteNewFile(const char* path, const void* buffer, int64_t length);
  friend class FileReplacement;
  /// As OpenPlainNoFollow, for path relative to the folder open at folder
  /// (or the working folder for AT_FDCWD).
  OpenResult OpenPlain(int folder, const char* path, int access, bool create);
  int mFd = -1;
};

/// True when a file, folder or link of that name exists (links are not
/// followed, so a dangling link exists).
bool PathExists(const char* path);

/// What a path names, as a program that reads it or puts a file there
/// judges it. Every check of what stands at a path a user named goes
/// through JudgeEntry, JudgeReadPath or JudgeReplaceTarget.
enum class PathKind : int {
  Missing = 0,      // nothing of that name (a new file may take it)
  PlainFile,        // a plain file
  Folder,
  Pipe,
  Socket,
  Device,
  Link,             // a symbolic link, not followed (JudgeEntry only)
  LinkOutOfFolder,  // a link a replacement does not follow: it leads out of
                    // its own folder
  LinkLoop,         // a link that never ends in a name (a loop)
  ReadOnly,         // a plain file whose mode bits (root too is held to
                    // them) or file system do not let this process write it
  NameTooLong,      // a name or the whole path is longer than the file
                    // system takes
  Unreachable,      // cannot be looked at (a folder on the way that may not
                    // be searched, a part that is no folder)
};
/// What path itself names, its last part not followed (a link is Link,
/// also when it leads nowhere). *error, when given, gets the system's
/// error number for Unreachable (else 0).
PathKind JudgeEntry(const char* path, int* error = nullptr);
/// What path names for a reader: links are followed wherever they lead,
/// and one that leads to nothing is Missing. Never opens the path, so a
/// pipe without a writer is told at once.
PathKind JudgeReadPath(const char* path, int* error = nullptr);
/// What path names as the target of a replacement (FileReplacement::Begin
/// judges it the same way): a link as its last part is followed only to a
/// name in the link's own folder, and is LinkOutOfFolder otherwise; the
/// name it leads to is judged, Missing while nothing is there. A plain file
/// this process may not write is ReadOnly. Opens a plain file for writing
/// to judge it, without changing it.
PathKind JudgeReplaceTarget(const char* path, int* error = nullptr);
/// What path names, its last part not followed, when that is not a plain
/// file: "a symbolic link", "a folder", "a pipe", "a socket" or "a device";
/// null for a plain file or when nothing of that name can be found.
const char* DescribeNonPlainEntry(const char* path);
/// True when path names a folder (links followed).
bool IsFolder(const char* path);

enum class MakeFolderResult : int { Created = 0, AlreadyExists, Failed };
/// Creates one folder with mode (less the umask); an existing entry of that
/// name is AlreadyExists, never reused silently.
MakeFolderResult MakeFolder(const char* path, unsigned mode = 0777);
/// Removes an empty folder.
bool RemoveFolder(const char* path);

/// Opens a folder only to name files in it (the *at calls, BeginAt): a
/// descriptor, closed by the caller, that keeps naming the same folder
/// whatever later happens to its path. path is looked up in the folder open
/// at folder (AT_FDCWD: the working folder); with followLinks false its
/// last part is never followed. -1 when it is no folder or cannot be
/// opened, *found (when given) then telling what stands there: Link (not
/// followed), PlainFile, Pipe, Socket or Device for what is no folder,
/// Missing, NameTooLong, LinkLoop or Unreachable; Folder when opened.
int OpenFolderAt(int folder, const char* path, bool followLinks, PathKind* found = nullptr);
/// Creates the folder name in the folder open at folder with mode (less
/// the umask), as MakeFolder: an existing entry of that name is
/// AlreadyExists; a failure notes its reason as the last write error.
MakeFolderResult MakeFolderAt(int folder, const char* name, unsigned mode = 0777);
/// Removes the empty folder name from the folder open at folder, only
/// while name still names the folder of that device and inode (a link or
/// another folder put there stays).
bool RemoveFolderAt(int folder, const char* name, uint64_t device, uint64_t inode);
/// The mode bits a new file gets: 0666 less the process's umask, read
/// without changing it.
unsigned NewFileMode();
/// Deletes a file (or a link; never a folder).
bool DeleteFile(const char* path);
/// Renames from to to; fails when to exists (never replaces).
bool RenameNoReplace(const char* from, const char* to);
/// Writes a new file: the bytes go to a private file next to path, which
/// is synced, given mode 0666 less the umask (all on its descriptor) and
/// renamed to path without replacing, while its name still names it. False
/// when any step fails or the name is taken by then (a file, folder or link
/// of that name stays as it is); the private file never stays behind.
bool WriteNewFile(const char* path, const void* buffer, int64_t length);
/// Renames from to to, atomically replacing an existing to. Only for putting
/// a finished save in place.
bool RenameReplace(const char* from, const char* to);

/// Creates a new hidden file next to path (".<name>.<random>.tmp" in the
/// same folder, mode 0600; the name part cut so that the whole fits the
/// 255-byte name limit), opened for writing with an exclusive lock taken
/// on the descriptor that made it: the file is never found unlocked by a
/// process that locks before deleting.
/// Returns its path, or an empty text when it cannot be made.
std::string CreateSiblingTempFile(const char* path, File* file);

/// Puts a new content in place of a file as a whole. Begin checks the
/// target, opens its folder and makes a private work file (0600) there; the
/// caller writes the work file and closes it; Commit gives it the target's
/// mode bits (0666 less the umask for a new file) and renames it over the
/// target. From its making to its rename the work file is worked on through
/// descriptors only: its sync, owner and mode are set on its own
/// descriptor, never by its path, and it is renamed only while its name in
/// that folder still names it, so a link or another file put at its name
/// meanwhile is never changed nor put in place. A symbolic link at the path
/// is written through to the name it leads to when that name is in the
/// link's own folder (a new file is made there when it is missing, except
/// by BeginChecked), else refused; JudgeReplaceTarget tells what a refused
/// target is. The work file is removed by Abandon and by the destructor
/// unless committed. One object per replacement; not shared between threads.
class FileReplacement {
public:
  enum class Result : int {
    Ok = 0,
    InUse,    // another open of the target holds a lock
    Refused,  // exists and may not be written, not a plain file, or a link
              // that leads out of its folder or in a loop (a checked
              // replacement: also one that leads to nothing); or the check
              // of a checked replacement turned it down
    NoWorkFile,  // the target's folder does not let the work file be made
                 // (LastWriteError tells why: "Permission denied")
    Failed,      // bad path, or the target cannot be looked at
  };
  /// Tells whether an existing target may be replaced, given it opened for
  /// reading (not through a link, positioned at its start).
  using ExistingCheck = std::function<bool(File& existing)>;

  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Checks that path may be replaced and makes the work file; with work
  /// given, it is opened there for reading and writing with an exclusive
  /// lock (this object keeps a descriptor of its own, sharing that lock,
  /// until Commit or Abandon). An earlier replacement of this object is
  /// abandoned first.
  Result Begin(const char* path, File* work = nullptr);
  /// As Begin, for a target where only some files may be replaced: an
  /// existing target (a link's target for a link) is given to check and
  /// Refused unless it accepts it. Commit then puts the work file in place
  /// only while the very file checked is still there and check accepts it
  /// again, and for a target that was missing only while its name is still
  /// free (never replacing what took it meanwhile). check is kept until
  /// Commit or Abandon.
  Result BeginChecked(const char* path, ExistingCheck check, File* work = nullptr);
  /// What Begin (BeginChecked when check is given) would answer for path,
  /// judged without leaving anything: the work file's folder by its
  /// permissions for this process, and for root, whom the permissions do
  /// not bind, by an unnamed file made there (a named work file, removed at
  /// once, only on a file system that makes no unnamed files, such as
  /// /proc). LastWriteError tells why for NoWorkFile. A folder that takes a
  /// file may still run out of room: the save that follows then fails and
  /// keeps the old file.
  static Result Judge(const char* path, const ExistingCheck& check = nullptr);
  /// As Begin, for the file name in the folder open at folder: no path is
  /// looked up, the target is judged, the work file made and renamed by
  /// name in that very folder (a link at name is written through only to a
  /// name in the same folder). The descriptor stays the caller's: it is
  /// used, never closed, and must stay open until Commit or Abandon, or
  /// until LetGo, after which UseFolder gives the folder again.
  /// folderPath names the folder for WorkPath and TargetPath only.
  Result BeginAt(int folder, const char* name, const char* folderPath, File* work = nullptr);
  /// For a replacement begun with BeginAt and let go: folder, open again by
  /// the caller (and kept by it), for Commit or Abandon. False, and not
  /// used, unless it is the very folder BeginAt was given (device and
  /// inode).
  bool UseFolder(int folder);
  /// The mode bits Commit gives a new file (else 0666 less the umask, read
  /// at Commit): for a caller that makes many files at once.
  void SetNewFileMode(unsigned mode) { mNewFileMode = static_cast<int>(mode & 0777); }
  /// Closes this object's own descriptors of the work file and its folder
  /// (forgets the caller's folder after BeginAt), for a batch of more files
  /// than a process may hold open: Commit then opens both again by name
  /// (after BeginAt: the folder given by UseFolder), the work file never
  /// through a link, and goes on only when they are the very folder and
  /// file Begin made (device and inode).
  void LetGo();
  /// The work file's path (empty before Begin and after Commit/Abandon).
  const std::string& WorkPath() const { return mWorkPath; }
  /// The file that Commit replaces (the link's target for a link).
  const std::string& TargetPath() const { return mTargetPath; }
  /// Puts the closed work file in place: syncs it, gives it the replaced
  /// file's owner where this process may set it and its group where this
  /// process is a member of it (else this process owns it), its mode bits,
  /// and renames it over the target. A replaced
  /// file is a new file: hard links to the old one keep the old content.
  /// False, with the work file removed and the target as it was, when the
  /// sync fails, the target meanwhile became one this process may not
  /// write, the work file's name no longer names it, or the rename fails.
  bool Commit();
  /// As Commit, for a work file the caller already brought to the disk (a
  /// sync of its whole file system): no second sync.
  bool CommitSynced();
  /// Removes the work file; the target stays as it was.
  void Abandon();

private:
  Result Start(const char* path, File* work, bool make);
  /// Makes the work file for mTargetName in mFolder; Ok or NoWorkFile.
  Result MakeWork(File* work);
  bool Checked(uint64_t device, uint64_t inode);
  /// A descriptor of the work file: this object's own, or, after LetGo,
  /// opened again and proven to be it; -1 when it is gone.
  int WorkDescriptor();
  bool Finish(int work, bool sync);
  void CloseDescriptors();

  std::string mWorkPath;
  std::string mTargetPath;
  std::string mFolderPath;  // the folder of both, as opened
  std::string mWorkName;    // the work file's name in that folder
  std::string mTargetName;  // the target's name in that folder
  int mFolder = -1;         // the folder, opened to name files in it
  bool mOwnFolder = true;   // mFolder is this object's to close (not BeginAt's)
  int mNewFileMode = -1;    // the mode of a new file, -1: from the umask
  int mWork = -1;           // this object's own descriptor of the work file
  uint64_t mFolderDevice = 0, mFolderInode = 0;
  uint64_t mWorkDevice = 0, mWorkInode = 0;
  ExistingCheck mCheck;  // empty unless begun with BeginChecked
  bool mExisted = false;
  uint64_t mDevice = 0;
  uint64_t mInode = 0;
};

/// Brings everything written to the file system that holds folder to the
/// disk (one sync for many files). False when it cannot be synced.
bool SyncFileSystemOf(const char* folder);
/// As SyncFileSystemOf, for the folder open at folder (any open of it).
bool SyncFileSystemAt(int folder);

/// What whole-file writes of this process did on the disk, for tests: work
/// files made, syncs (of a work file, or of a batch's file system), work
/// files renamed into place and work files removed. Counted only in builds
/// with assertions; release builds count nothing and answer zeros.
struct WorkFileCounts {
  long made = 0;
  long synced = 0;
  long renamed = 0;
  long removed = 0;
};
WorkFileCounts CountedWorkFiles();
/// For tests, in builds with assertions only: hook is called with the work
/// file's path once its content, owner and mode are set, just before the
/// check of its name and its rename into place (null: none). Any thread.
void SetBeforeRenameHook(void (*hook)(const char* workPath));

/// The system's error number (errno) of this thread's last failed write
/// here: making a folder, making or opening a file for writing, writing,
/// cutting or syncing it, or putting a finished file in place; 0 when none
/// failed since
/// ClearLastWriteError. Reads and look-ups never set it. Per thread.
int LastWriteError();
/// Forgets this thread's last write error. Call before the work whose
/// failure is to be explained.
void ClearLastWriteError();
/// Notes error as this thread's last write error: for a write that could
/// not start because the folder it goes into could not be entered.
void NoteLastWriteError(int error);

/// Resolves path to an absolute path without ".", ".." or symbolic links:
/// the longest part that exists is resolved by the file system (links
/// followed), the rest by its text. With keepLastLink, a link as the last
/// part is kept as it is. False for an empty path or a link loop.
bool ResolvePath(const char* path, std::string* resolved, bool keepLastLink = false);

/// True when a and b name the same file: the same object of the same file
/// system once links are followed (two spellings of a path, a link, a hard
/// link), or, when either does not exist, the same path once resolved.
bool SameFile(const char* a, const char* b);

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

/// The most folder levels below path that RemoveFolderTree enters.
constexpr int kMaxRemovedFolderDepth = 128;

/// Removes the folder at path with everything in it. Nothing is followed:
/// a link inside is removed as a link, and a path that is a link is left
/// alone (false). Folders nested deeper than kMaxRemovedFolderDepth below
/// path are left, and so is every folder above them. True when the folder
/// is gone.
bool RemoveFolderTree(const char* path);

}  // namespace Platform
