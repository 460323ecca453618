// Platform layer: many new files written as one.
//
// Serves unpacking many files at once (archive extraction): each file is
// written to a private temporary beside its destination; Commit syncs the
// file system once and then renames every temporary into place, so a
// finished batch is as durable as a sync per file would make it at the cost
// of one sync. Until then nothing at a destination has changed: Abandon
// (and the destructor) removes the temporaries and the folders the batch
// made. The batch keeps no descriptor per file: Commit opens each
// temporary again in its folder, never through a link, and puts it in
// place only when it is the very file made. Limitations: a rename that
// fails part-way through Commit (an I/O
// error after every temporary was written and synced) leaves the files
// renamed before it in place. Dependencies: POSIX and Linux (pathconf,
// syncfs).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"

namespace Platform {

class FileBatch {
public:
  /// Measures the length limits of the file system that holds folder (or
  /// its nearest existing parent).
  explicit FileBatch(const char* folder);
  ~FileBatch() { Abandon(); }
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  /// True when every part of path fits the name limit and the whole path
  /// the path limit; nothing is made.
  bool WithinLengthLimits(const char* path) const;
  /// Makes the missing folders above path's last part, remembering each
  /// for Abandon. False when one cannot be made.
  bool MakeFolders(const char* path);
  /// Starts the new content of path: a temporary beside it, opened for
  /// writing into *file, which the caller writes and closes. False when
  /// path may not be replaced (as FileReplacement::Begin) or the temporary
  /// cannot be made.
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
  /// folders this batch made.
  void Abandon();

private:
  long mNameLimit = 255;
  long mPathLimit = 4096;
  std::vector<std::unique_ptr<FileReplacement>> mFiles;
  std::vector<std::string> mMadeFolders;
  // One folder per file system the temporaries lie on, with its device.
  std::vector<std::pair<unsigned long, std::string>> mSyncFolders;
  // Sync ran since the last Add.
  bool mSynced = false;
};

}  // namespace Platform
