#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A path split into drive, folder, file name, base name and extension
/// (kind 13). '\' and '/' both separate. A path that starts with '/' has the
/// empty drive "" (present), so it counts as absolute; "C:" drives and URL
/// schemes ("http:") are drives too; every other path has no drive and no
/// folder (GetDrive null is how callers tell a relative path). Part setters
/// rebuild the whole text as drive + folder + file name. Used by one thread.
class FilePath : public Element {
public:
  static constexpr int kKind = Kind::FilePath;
  /// The whole text, null when never set.
  virtual const char* GetPath() = 0;
  /// Copies and splits text (null as the empty text). 0; 1 only when the
  /// copy cannot be made.
  virtual int SetPath(const char* text) = 0;
  /// Appends text to the whole text (no separator inserted) and splits
  /// again. 0; 1 when the copy cannot be made.
  virtual int AppendPath(const char* text) = 0;
  /// The parts; null when absent.
  virtual const char* GetDrive() = 0;
  virtual const char* GetFolder() = 0;
  virtual const char* GetFileName() = 0;
  virtual const char* GetBaseName() = 0;
  virtual const char* GetExtension() = 0;
  /// Set (null removes) or append to one part, then rebuild. The file-name
  /// setters split it into base name and extension again; the base-name and
  /// extension setters (give the extension with its '.') join them into the
  /// file name. 0; 1 when a String cannot be made.
  virtual int SetDrive(const char* text) = 0;
  virtual int AppendDrive(const char* text) = 0;
  virtual int SetFolder(const char* text) = 0;
  virtual int AppendFolder(const char* text) = 0;
  virtual int SetFileName(const char* text) = 0;
  virtual int AppendFileName(const char* text) = 0;
  virtual int SetBaseName(const char* text) = 0;
  virtual int AppendBaseName(const char* text) = 0;
  virtual int SetExtension(const char* text) = 0;
  virtual int AppendExtension(const char* text) = 0;
};

}  // namespace MRV2
