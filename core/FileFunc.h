#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The stateless file-system service (kind 14, a per-Core singleton). Paths
/// may use '\' or '/'. Results are 0 for success and 1 for failure unless
/// said otherwise. Any thread bound to the Core may call.
class FileFunc : public Element {
public:
  static constexpr int kKind = Kind::FileFunc;
  /// Whether the folder part of path (drive + folder) exists: 0 yes, 1 no;
  /// 0 without looking at the disk for a path without drive or folder.
  virtual int FolderExists(const char* path) = 0;
  /// Creates every missing folder of the folder part of path (its last part
  /// is a file name). 0 when the folder exists afterwards; 0 and nothing
  /// made for a relative path.
  virtual int MakeFolders(const char* path) = 0;
  /// Removes an empty folder.
  virtual int RemoveFolder(const char* path) = 0;
  /// 0 when a file, folder or link of that name exists, 1 otherwise.
  virtual int Exists(const char* path) = 0;
  /// Copies a file. The copy is written next to the destination and put in
  /// place only when complete, so a failed copy leaves an existing
  /// destination as it was. 1 when the source cannot be opened or fewer
  /// bytes than its size were read, the destination is in use or cannot be
  /// written (also an existing one whose mode bits forbid writing).
  virtual int Copy(const char* sourcePath, const char* destinationPath) = 0;
  /// Deletes a file (never a folder).
  virtual int Delete(const char* path) = 0;
  /// Renames a file or folder; fails when the target exists.
  virtual int Rename(const char* from, const char* to) = 0;
  /// Makes the file exist with length 0 (an existing one is emptied). 1 when
  /// it cannot be created or is in use.
  virtual int CreateEmpty(const char* path) = 0;
  /// Writes the file's whole content, replacing it only once every byte was
  /// written; the file keeps its mode bits, a new one gets 0666 less the
  /// umask, and a link is written through to its file in the same folder.
  /// 0 when all bytes were written; 1 when the file is in use, exists and
  /// may not be written, or is a link leading elsewhere.
  virtual int WriteAll(const char* path, const void* buffer, int length) = 0;
  /// Writes a new file of the buffer's bytes, put in place only when all
  /// were written and without replacing anything: 1 when the name is taken
  /// by then (the file, folder or link there stays as it was) or a write
  /// fails; no partial or work file is left behind. A new file gets 0666
  /// less the umask.
  virtual int WriteNew(const char* path, const void* buffer, int length) = 0;
  /// Reads a whole file into a new buffer of its size plus extra bytes (left
  /// unset for the caller), freed by the caller with free(). *length gets
  /// the file size. 1 when the file cannot be opened or sized, the buffer
  /// cannot be made, or fewer bytes arrive (then *buffer is null).
  virtual int ReadAll(const char* path, char** buffer, int* length, int extra) = 0;
};

}  // namespace MRV2
