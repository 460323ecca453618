#pragma once

#include "core/Element.h"

namespace MRV2 {

class ElementFilter;
class Iterator;

/// Walks a folder tree, reporting folders and files to callbacks and
/// optionally collecting their paths relative to the root as Strings
/// (kind 15). Hidden entries are those whose name starts with '.'. Symbolic
/// links to folders are reported as folders but never entered. Used by one
/// thread.
class FileSystemIterator : public Element {
public:
  static constexpr int kKind = Kind::FileSystemIterator;
  /// Called with the full path (folders end with '/') and the run's user
  /// data; a nonzero answer ends the listing of the folder being listed
  /// (the walk of its parents goes on).
  using Callback = int (*)(const char* fullPath, void* userData);

  /// The folder walked, ending with a separator ('/' or '\'); null when
  /// unset.
  virtual const char* GetRoot() = 0;
  virtual int SetRoot(const char* path) = 0;
  /// How many levels below the root are entered (0: the root folder only;
  /// default INT_MAX).
  virtual int GetMaxDepth() = 0;
  virtual int SetMaxDepth(int depth) = 0;
  /// -1 (default) reports folders at every level, else only folders found
  /// where the remaining depth equals level.
  virtual int GetFolderLevel() = 0;
  virtual int SetFolderLevel(int level) = 0;
  virtual Callback GetFileCallback() = 0;
  virtual int SetFileCallback(Callback callback) = 0;
  virtual Callback GetFolderCallback() = 0;
  virtual int SetFolderCallback(Callback callback) = 0;
  /// The walk. 0, or 1 without a root or when a String cannot be made.
  /// Folders that cannot be listed are passed over quietly.
  virtual int Run(void* userData) = 0;
  /// Only entries whose hidden attribute equals the flag are taken (0, the
  /// default: hidden ones are skipped; 1: only hidden ones are taken).
  virtual int GetMatchHidden() = 0;
  virtual int SetMatchHidden(int flag) = 0;
  /// Whether folders and files are reported (both 1 by default).
  virtual int GetReportFolders() = 0;
  virtual int SetReportFolders(int flag) = 0;
  virtual int GetReportFiles() = 0;
  virtual int SetReportFiles(int flag) = 0;
  /// Whether a run collects relative paths (0 by default).
  virtual int GetCollect() = 0;
  virtual int SetCollect(int flag) = 0;
  /// A file is reported only when its name is at least as long as the text
  /// and ends with it, ignoring case (an empty text rejects every file);
  /// null (the default) takes every file.
  virtual const char* GetExtensionFilter() = 0;
  virtual int SetExtensionFilter(const char* text) = 0;
  /// An iterator over the collected paths (Strings), with one reference for
  /// the caller, given back with ReleaseResults: without a filter an
  /// editable list iterator, with one a read-only iterator over the
  /// accepted Strings (the filter's reference passes with the call). Null
  /// when nothing was collected.
  virtual Iterator* GetResults(ElementFilter* filter) = 0;
  virtual int ReleaseResults(Iterator** iterator) = 0;
};

}  // namespace MRV2
