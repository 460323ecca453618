// Platform layer: many new files written as one.
//
// Serves unpacking many files at once (archive extraction) below one
// folder: each file is written to a private temporary beside its
// destination; Commit syncs the file system once and then renames every
// temporary into place, so a finished batch is as durable as a sync per
// file would make it at the cost of one sync. Until then nothing at a
// destination has changed: Abandon (and the destructor) removes the
// temporaries and the folders the batch made.
// The folders are walked by descriptor, never by path: the batch's folder
// is opened once (the folder a caller names, links in its path followed),
// and each folder below it is made and entered from the folder above it,
// never through a link; every temporary is made, checked and renamed in
// its folder held open. A folder part that is a symbolic link or no folder
// is refused (RefusedPart names it), so that whoever may change the folders
// meanwhile (the owner of a folder that root extracts into) can lead no
// file out of the batch's folder. One descriptor per folder serves the
// whole batch; beyond a share of the process's descriptor limit the least
// needed are closed and opened again, by descriptor, when used, and only
// while they are the very folders entered. The batch keeps no descriptor
// per file: Commit opens each temporary again in its folder, never through
// a link, and puts it in place only when it is the very file made.
// Limitations: a rename that fails part-way through Commit (an I/O error
// after every temporary was written and synced) leaves the files renamed
// before it in place. Dependencies: POSIX and Linux (pathconf, syncfs,
// O_PATH).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/File.h"

namespace Platform {

class FileBatch {
public:
  /// A batch that writes below folder (made, with the folders missing above
  /// it, by the first MakeFolders). Measures the length limits of the file
  /// system that holds folder (or its nearest existing parent); nothing is
  /// opened yet.
  explicit FileBatch(const char* folder);
  ~FileBatch() { Abandon(); }
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  /// True when every part of path fits the name limit and the whole path
  /// the path limit; nothing is made.
  bool WithinLengthLimits(const char* path) const;
  /// Makes the missing folders above path's last part, path being the
  /// batch's folder followed by a separator and parts that are neither "."
  /// nor "..", remembering each for Abandon. Each part is made and entered
  /// from the folder above it, never through a link. False when one cannot
  /// be made or entered, or is a link or no folder (RefusedPart then names
  /// it).
  bool MakeFolders(const char* path);
  /// Starts the new content of path (as MakeFolders takes it; its folders
  /// made already): a temporary beside it, opened for writing into *file,
  /// which the caller writes and closes. False when path may not be
  /// replaced (as FileReplacement::Begin), a folder on its way is a link or
  /// missing, or the temporary cannot be made.
  bool Add(const char* path, File* file);
  /// Syncs each file system holding temporaries once, changing nothing at a
  /// destination, so that a following Commit only renames (a caller may
  /// still give up in between). True when synced; false with every
  /// temporary and made folder removed, as Abandon does.
  bool Sync();
  /// Syncs as Sync does, unless Sync did since the last Add, then renames
  /// every temporary over its destination (which keeps its mode bits; a new
  /// file gets 0666 less the umask). True when all are in place; false with
  /// the rest removed.
  bool Commit();
  /// Removes the temporaries not yet in place and, deepest first, the empty
  /// folders this batch made (each only while it is the folder made).
  void Abandon();

  /// The folder part that the last refused MakeFolders, Add or Commit found
  /// to be a symbolic link or no folder: its path (the batch's folder as
  /// given, then '/' and the parts up to it); empty when none was.
  const std::string& RefusedPart() const { return mRefusedPart; }
  /// What stood at RefusedPart: PathKind::Link for a symbolic link (never
  /// followed), else what is no folder (PlainFile, Pipe...); Missing when
  /// none was refused.
  PathKind RefusedKind() const { return mRefusedKind; }

private:
  // A folder the batch entered: the batch's folder, those below it and,
  // while the batch's folder is made, those made above it; the first is
  // the nearest folder that existed, opened by its path.
  struct Folder {
    int parent = -1;   // index of the folder it was entered from
    std::string name;  // its name there (the first: its path)
    std::string path;  // for messages and work file names
    int fd = -1;       // open only to name files in it; -1 while closed
    uint64_t device = 0;
    uint64_t inode = 0;
    bool made = false;  // made by this batch
  };
  struct Pending {
    std::unique_ptr<FileReplacement> file;
    int folder;
  };

  /// Opens the batch's folder, making it and the folders missing above it
  /// with make; its index, or -1.
  int OpenTop(bool make);
  /// The index of the folder name inside the folder at parent (relative:
  /// its path below the batch's folder), entered (and made with make)
  /// unless known; -1 when it cannot be.
  int Enter(int parent, const std::string& relative, const std::string& name, bool make);
  /// The descriptor of a known folder, opened again (from its parent,
  /// never through a link) when it was closed, and only while it is the
  /// folder entered; -1 when it cannot be.
  int Descriptor(int index);
  /// Closes open folders, all but the first two and the ancestors of
  /// index, while more than the limit are open.
  void CloseSome(int index);
  /// Splits path below the batch's folder into folder parts and its last
  /// part; false for a path outside it or a part "." or "..".
  bool PartsOf(const char* path, std::vector<std::string>* parts) const;
  /// The folder that holds the file path names (its folders entered, made
  /// with make); -1 when it cannot be had.
  int FolderOf(const std::vector<std::string>& parts, bool make);
  /// Notes a part refused for what stands there (a link or no folder).
  void NoteRefusal(const std::string& path, PathKind found);
  void CloseFolders();

  long mNameLimit = 255;
  long mPathLimit = 4096;
  std::string mTop;  // the batch's folder as the OS sees it
  int mTopIndex = -1;
  std::vector<Folder> mFolders;
  std::unordered_map<std::string, int> mKnown;  // path below the top -> index
  int mOpen = 0;
  int mMaxOpen = 256;
  std::vector<Pending> mFiles;
  // One folder per file system the temporaries lie on.
  std::vector<int> mSyncFolders;
  unsigned mNewFileMode = 0;
  bool mModeKnown = false;
  // Sync ran since the last Add.
  bool mSynced = false;
  std::string mRefusedPart;
  PathKind mRefusedKind = PathKind::Missing;
};

/// For tests, in builds with assertions only: hook is called with a
/// folder's path just before a batch enters it, after making it (null:
/// none). Any thread.
void SetBeforeFolderEnterHook(void (*hook)(const char* folderPath));

}  // namespace Platform
